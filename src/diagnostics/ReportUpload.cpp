#include "diagnostics/ReportUpload.h"

#include "platform/socket/Socket.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr size_t kMaxCharacters = 511;
constexpr size_t kMaxBytes = 512;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kSendStallMs = 10000; // a send that moves nothing for this long fails

std::string Delimiter()
{
    return std::string("--") + kReportBoundary + "\r\n";
}

std::string Disposition(const char* pszName)
{
    return std::string("Content-Disposition: form-data; name=\"") + pszName + "\"\r\n";
}

// A connection with the time limit on connect; -1 when none is made.
int ConnectWithin(const addrinfo& address, int nTimeoutMs)
{
    int hSocket = socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (hSocket < 0)
        return -1;
    if (connect(hSocket, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            close(hSocket);
            return -1;
        }
        pollfd wait{hSocket, POLLOUT, 0};
        int nError = 0;
        socklen_t nLength = sizeof(nError);
        int nReady;
        do {
            nReady = poll(&wait, 1, nTimeoutMs);
        } while (nReady < 0 && errno == EINTR);
        if (nReady <= 0 || getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0 || nError != 0) {
            close(hSocket);
            return -1;
        }
    }
    return hSocket;
}

// Sends every byte on the non-blocking socket; false when the peer fails or takes nothing for
// kSendStallMs.
bool SendAll(int hSocket, const std::string& strData)
{
    size_t nSent = 0;
    while (nSent < strData.size()) {
        ssize_t n = send(hSocket, strData.data() + nSent, strData.size() - nSent, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd wait{hSocket, POLLOUT, 0};
        int nReady = poll(&wait, 1, kSendStallMs);
        if (nReady == 0 || (nReady < 0 && errno != EINTR))
            return false;
    }
    return true;
}

} // namespace

std::string CaptureUtf8(const std::wstring& strText)
{
    std::wstring strCut = strText.substr(0, std::min(strText.find(L'\0'), kMaxCharacters));
    std::string strUtf8 = platform::ToUtf8(strCut);
    if (strUtf8.size() > kMaxBytes) {
        size_t nEnd = kMaxBytes;
        // Back to the first byte of the character that does not fit whole.
        while (nEnd > 0 && (static_cast<unsigned char>(strUtf8[nEnd]) & 0xC0) == 0x80)
            --nEnd;
        strUtf8.resize(nEnd);
    }
    return strUtf8;
}

std::optional<std::string> Compress(const std::string& strData, int& nError)
{
    uLongf nLength = compressBound(static_cast<uLong>(strData.size()));
    std::string strOut(nLength, '\0');
    nError = compress(reinterpret_cast<Bytef*>(strOut.data()), &nLength,
                      reinterpret_cast<const Bytef*>(strData.data()), static_cast<uLong>(strData.size()));
    if (nError != Z_OK)
        return std::nullopt;
    strOut.resize(nLength);
    return strOut;
}

std::string BuildReportRequest(const std::string& strHost, const std::string& strEmail,
                               const std::string& strDescription, const std::string& strPackedLog,
                               const std::string& strPackedDump)
{
    // Locals, not globals: a report thread may still be sending while the process ends.
    const std::string kCrLf = "\r\n";
    const std::string kDelimiter = Delimiter();
    const std::string strOctets = "Content-Type: application/octet-stream\r\n";
    std::string strBody;
    strBody += kDelimiter + Disposition("project_id") + kCrLf + kReportProjectId + kCrLf;
    strBody += kDelimiter + Disposition("email") + kCrLf + strEmail + kCrLf;
    strBody += kDelimiter + Disposition("log") + strOctets + kCrLf;
    strBody += strPackedLog;
    strBody += kCrLf + kDelimiter + Disposition("description") + kCrLf + strDescription + kCrLf;
    strBody += kDelimiter + Disposition("dump") + strOctets + kCrLf;
    strBody += strPackedDump;
    strBody += kCrLf + "--" + kReportBoundary + "--" + kCrLf;

    std::string strHead = std::string("POST ") + kReportPath + " HTTP/1.1" + kCrLf;
    strHead += "Accept: */*" + kCrLf;
    strHead += std::string("Content-Type: multipart/form-data; boundary=") + kReportBoundary + kCrLf;
    strHead += "User-Agent: Brevanto Games Launcher" + kCrLf;
    strHead += "Host: " + strHost + kCrLf;
    strHead += "Content-Length: " + std::to_string(strBody.size()) + kCrLf;
    strHead += "Cache-Control: no-cache" + kCrLf;
    strHead += kCrLf;
    return strHead + strBody;
}

bool PostReportRequest(const std::string& strHost, const std::string& strRequest)
{
    platform::ConnectTarget target = platform::ResolveConnectTarget(platform::FromUtf8(strHost), 80,
                                                                    platform::GetEnv("BREVANTO_CONNECT_TO"));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    const std::string strPort = std::to_string(target.nPort);
    if (getaddrinfo(platform::ToUtf8(target.strHost).c_str(), strPort.c_str(), &hints, &pList) != 0 || !pList)
        return false;
    int hSocket = -1;
    for (addrinfo* p = pList; p && hSocket < 0; p = p->ai_next)
        hSocket = ConnectWithin(*p, kConnectTimeoutMs);
    freeaddrinfo(pList);
    if (hSocket < 0)
        return false;
    bool bSent = SendAll(hSocket, strRequest);
    shutdown(hSocket, SHUT_WR);
    close(hSocket);
    return bSent;
}
