/*
 * Turns the report's parts into one upload and sends it. CaptureUtf8 clamps the user's text,
 * Compress packs the log and the dump with zlib, and BuildReportRequest lays the packed parts and
 * the text out as a multipart/form-data body under an HTTP/1.1 head. PostReportRequest then
 * connects through OpenServerConnection and pushes the finished bytes, so a request is built whole
 * before any sending starts.
 */
#include "diagnostics/ReportUpload.h"

#include "platform/text/Text.h"

#include <memory>
#include <string_view>

#include <zlib.h>

namespace {

// kMaxCharacters caps the text before conversion and kMaxBytes caps the UTF-8 after it; both
// limits apply.
constexpr size_t kMaxCharacters = 511;
constexpr size_t kMaxBytes = 512;
// Also used as the silence limit while connecting, so each wait of the connection stage is bounded
// by the same 10 s.
constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr uint32_t kSendStallMs = 10000; // a send that moves nothing for this long fails

std::string Delimiter()
{
    return std::string("--") + kReportBoundary + "\r\n";
}

std::string Disposition(const char* pszName)
{
    return std::string("Content-Disposition: form-data; name=\"") + pszName + "\"\r\n";
}

} // namespace

std::string CaptureUtf8(const std::wstring& strText)
{
    // find gives npos when the text holds no zero, so min falls back to 511; L"ab\0cd" becomes
    // L"ab".
    std::wstring strCut = strText.substr(0, std::min(strText.find(L'\0'), kMaxCharacters));
    std::string strUtf8 = platform::ToUtf8(strCut);
    // Example: 200 three-byte characters make 600 bytes; index 512 and 511 are continuation bytes,
    // 510 starts a character, so 510 bytes (170 whole characters) remain.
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
    // compressBound is zlib's worst case for this input, so one compress call always has room;
    // compress then writes the real length back into nLength.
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
                               const std::string& strPackedDump, const std::string& strTarget)
{
    // Locals, not globals: a report thread may still be sending while the process ends.
    const std::string kCrLf = "\r\n";
    const std::string kDelimiter = Delimiter();
    const std::string strOctets = "Content-Type: application/octet-stream\r\n";
    std::string strBody;
    // Parts go out in a fixed order: project_id, email, log, description, dump. The two binary
    // parts carry an octet-stream type, and every part's content starts after a blank line.
    strBody += kDelimiter + Disposition("project_id") + kCrLf + kReportProjectId + kCrLf;
    strBody += kDelimiter + Disposition("email") + kCrLf + strEmail + kCrLf;
    strBody += kDelimiter + Disposition("log") + strOctets + kCrLf;
    strBody += strPackedLog;
    strBody += kCrLf + kDelimiter + Disposition("description") + kCrLf + strDescription + kCrLf;
    strBody += kDelimiter + Disposition("dump") + strOctets + kCrLf;
    strBody += strPackedDump;
    // The final boundary ends in "--", which closes the multipart body.
    strBody += kCrLf + "--" + kReportBoundary + "--" + kCrLf;

    std::string strHead = "POST " + strTarget + " HTTP/1.1" + kCrLf;
    strHead += "Accept: */*" + kCrLf;
    strHead += std::string("Content-Type: multipart/form-data; boundary=") + kReportBoundary + kCrLf;
    strHead += "User-Agent: Brevanto Games Launcher" + kCrLf;
    strHead += "Host: " + strHost + kCrLf;
    // Counts the body only and is taken after the body is complete, so the body must not change
    // after this line.
    strHead += "Content-Length: " + std::to_string(strBody.size()) + kCrLf;
    strHead += "Cache-Control: no-cache" + kCrLf;
    strHead += kCrLf;
    return strHead + strBody;
}

std::string ReportTarget(const tagServerSettings& settings)
{
    // kReportPath without its leading '/' is what RequestTarget is given.
    return RequestTarget(settings, std::string(kReportPath).substr(1));
}

bool PostReportRequest(const tagServerSettings& settings, const std::string& strRequest,
                       const std::atomic<bool>* pbStop)
{
    // The report holds the user's log and memory: under TLS it goes only to the server it names.
    tagConnectOptions options;
    options.nConnectLimitMs = kConnectTimeoutMs;
    options.nSilenceLimitMs = kConnectTimeoutMs;
    options.pbStop = pbStop;
    options.bStopEveryWait = true;
    std::unique_ptr<platform::Socket> pSocket = OpenServerConnection(settings, options);
    if (!pSocket)
        return false;
    pSocket->SetSendTimeout(kSendStallMs);
    // SendAll's result is kept, and the stop flag is still checked afterwards, so a stop during a
    // successful send still ends in false.
    const bool bSent = pSocket->SendAll(strRequest.data(), strRequest.size());
    // A cancelled report is cut off, and what the system still holds of it is dropped.
    if (pbStop && *pbStop) {
        pSocket->Abort();
        return false;
    }
    // Reached only when no stop was requested; the send side is closed even when the send failed,
    // and the answer is never read.
    pSocket->ShutdownSend();
    return bSent;
}
