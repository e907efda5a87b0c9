/*
 * Serves the catalogue over HTTP/1.1, in plain TCP or TLS, with one thread per connection. Listen
 * builds the optional TLS context and the listening socket. Run polls that socket together with a
 * stop descriptor, and Accept starts a thread that runs a Session for each client. ReapFinished
 * joins finished threads and closes their sockets. A Session reads request heads and sends each
 * one to Dispatch: GET and HEAD go to the launcher query or to catalogue files, and POST goes to
 * the error report store. Finish then sends and logs the answer. The connection list is shared
 * under m_lock and the digest cache under m_digestLock.
 */
#include "HttpServer.h"

#include "LauncherQuery.h"

#include "platform/digest/Base64.h"
#include "platform/digest/Sha256.h"
#include "platform/fs/Descriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/sendfile.h>

#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace server {

namespace {

// A request head, up to its blank line, must end within this many bytes; otherwise ReadHead
// answers 431.
constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr const char* kQueryPath = "/cgi-bin/launcher_data.pl";
constexpr const char* kReportPath = "/cgi-bin/error_reporting.pl";

// Any status not listed gets "Unknown" as its reason phrase.
const char* ReasonPhrase(int nStatus)
{
    switch (nStatus) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Unknown";
    }
}

// The type is chosen from the suffix of the canonical file path, case-sensitively, so "A.PNG" is
// sent as application/octet-stream.
std::string ContentTypeOf(const std::string& strFile)
{
    auto EndsWith = [&](const char* pszSuffix) {
        std::string strSuffix(pszSuffix);
        return strFile.size() >= strSuffix.size() &&
               strFile.compare(strFile.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
    };
    if (EndsWith(".png"))
        return "image/png";
    if (EndsWith(".txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Dot segments never name a catalogue file; they are refused outright rather than resolved.
bool HasDotSegment(const std::string& strPath)
{
    // Empty segments ("//") are refused as well. For example, "/games/12/../x" holds "/../" and
    // gets a 400.
    return strPath.find("/../") != std::string::npos || strPath.find("/./") != std::string::npos ||
           strPath.ends_with("/..") || strPath.ends_with("/.") || strPath.find("//") != std::string::npos;
}

std::string PeerName(const sockaddr_storage& address)
{
    char szHost[INET6_ADDRSTRLEN] = "?";
    uint16_t nPort = 0;
    // Any family other than AF_INET is read as IPv6. The port is converted to host order, and IPv6
    // hosts are bracketed as "[host]:port".
    if (address.ss_family == AF_INET) {
        const auto* pIn = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &pIn->sin_addr, szHost, sizeof(szHost));
        nPort = ntohs(pIn->sin_port);
        return std::string(szHost) + ":" + std::to_string(nPort);
    }
    const auto* pIn6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &pIn6->sin6_addr, szHost, sizeof(szHost));
    nPort = ntohs(pIn6->sin6_port);
    return "[" + std::string(szHost) + "]:" + std::to_string(nPort);
}

} // namespace

// One connection, from its first byte to its close, on the connection's own thread.
class HttpServer::Session
{
public:
    // Both references must outlive the Session; it lives on the stack of the connection's thread.
    Session(HttpServer& server, Connection& connection) : m_server(server), m_connection(connection) {}

    ~Session()
    {
        if (m_pTls) {
            // Writes go through the buffer BIO, so the close notice only leaves once FlushTls
            // runs.
            if (m_bTlsUsable && SSL_shutdown(m_pTls) >= 0) // the close notice: nothing was cut
                FlushTls();
            SSL_free(m_pTls);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run()
    {
        if (m_server.m_pTlsContext && !StartTls())
            return;
        for (;;) {
            std::string strHead;
            if (!ReadHead(strHead))
                return;
            // The request line is kept before parsing so that even a refused head can be logged.
            std::string strRequestLine = strHead.substr(0, strHead.find_first_of("\r\n"));
            std::string strReason;
            auto request = ParseRequestHead(strHead, strReason);
            if (!request) {
                HttpAnswer answer = HttpAnswer::Text(400, "Bad request: " + strReason + "\n", strReason);
                answer.bClose = true;
                Finish(strRequestLine, answer, nullptr);
                return;
            }
            HttpAnswer answer = Dispatch(*request);
            // The connection is kept only when the client asks for it and the answer does not
            // demand a close. The result is written back to bClose so that Finish sends the
            // matching Connection header.
            bool bKeepAlive = request->WantsKeepAlive() && !answer.bClose;
            answer.bClose = !bKeepAlive;
            if (!Finish(strRequestLine, answer, &*request) || !bKeepAlive)
                return;
        }
    }

private:
    enum class Fill
    {
        Data,
        Closed,
        Timeout,
    };

    // The TLS handshake, within the idle time (the socket's receive limit while it lasts).
    bool StartTls()
    {
        const int nIdleMs = m_server.m_options.nIdleTimeoutMs;
        // For example, 2500 ms gives {2 s, 500000 µs}.
        timeval timeout{nIdleMs / 1000, (nIdleMs % 1000) * 1000};
        // SSL_accept blocks in reads on the socket, so this receive limit is what bounds the
        // handshake.
        setsockopt(m_connection.hSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ERR_clear_error();
        m_pTls = SSL_new(m_server.m_pTlsContext);
        if (m_pTls && AttachSocket() && SSL_accept(m_pTls) == 1) {
            m_bTlsUsable = true;
            return true;
        }
        char szReason[256] = "connection closed";
        if (unsigned long nError = ERR_get_error())
            ERR_error_string_n(nError, szReason, sizeof(szReason));
        ERR_clear_error();
        m_server.m_log.Write(m_connection.strPeer, "", 0, 0,
                             std::string("TLS handshake failed: ") + szReason);
        return false;
    }

    // The socket under m_pTls: read as it is, written through a buffer that SendAll empties. A
    // file chunk then leaves in one send, where OpenSSL would send each 16 KiB record alone.
    bool AttachSocket()
    {
        BIO* pSocket = BIO_new_socket(m_connection.hSocket, BIO_NOCLOSE);
        BIO* pBuffer = BIO_new(BIO_f_buffer());
        if (!pSocket || !pBuffer || BIO_set_write_buffer_size(pBuffer, kTlsWriteBuffer) != 1) {
            BIO_free(pSocket);
            BIO_free(pBuffer);
            return false;
        }
        // SSL_set_bio takes one reference for each BIO it is given. pSocket is passed both as the
        // read BIO and inside the write chain, so it needs a second reference.
        BIO_up_ref(pSocket); // one reference for the reading side, one for the buffer's chain
        SSL_set_bio(m_pTls, pSocket, BIO_push(pBuffer, pSocket));
        return true;
    }

    // Sends what the write buffer holds; the handshake empties it by itself.
    bool FlushTls() { return BIO_flush(SSL_get_wbio(m_pTls)) == 1; }

    // Receives more bytes into m_strBuffer, waiting at most the idle time.
    Fill Receive()
    {
        // Bytes that TLS has decrypted already would never wake poll.
        if (!m_pTls || SSL_pending(m_pTls) == 0) {
            pollfd entry{m_connection.hSocket, POLLIN, 0};
            int nReady = 0;
            do {
                // Interrupted polls are retried; a return of 0 means the idle time passed with
                // nothing received.
                nReady = poll(&entry, 1, m_server.m_options.nIdleTimeoutMs);
            } while (nReady < 0 && errno == EINTR);
            if (nReady == 0)
                return Fill::Timeout;
        }
        char buffer[64 * 1024];
        ssize_t nRead = 0;
        if (m_pTls) {
            size_t nTlsRead = 0;
            if (!m_bTlsUsable || SSL_read_ex(m_pTls, buffer, sizeof(buffer), &nTlsRead) != 1) {
                // A client's close notice is answered with ours; anything else ends TLS as it is.
                m_bTlsUsable = m_bTlsUsable && SSL_get_error(m_pTls, 0) == SSL_ERROR_ZERO_RETURN;
                ERR_clear_error();
                return Fill::Closed;
            }
            nRead = static_cast<ssize_t>(nTlsRead);
        } else {
            do {
                nRead = recv(m_connection.hSocket, buffer, sizeof(buffer), 0);
            } while (nRead < 0 && errno == EINTR);
        }
        // A return of 0 means the peer closed its side.
        if (nRead <= 0)
            return Fill::Closed;
        m_strBuffer.append(buffer, static_cast<size_t>(nRead));
        return Fill::Data;
    }

    // The next request head, without its blank line; false when the connection is to close
    // (answered and logged already where that was due).
    bool ReadHead(std::string& strHead)
    {
        for (;;) {
            size_t nCrlf = m_strBuffer.find("\r\n\r\n");
            size_t nLf = m_strBuffer.find("\n\n");
            // Whichever terminator comes first wins. For example, "GET / HTTP/1.1\r\n\r\n" has
            // "\r\n\r\n" at 14 and no "\n\n", so the head is 14 bytes and 18 are erased. A
            // terminator found at or past 16 KiB does not count.
            size_t nEnd = std::min(nCrlf, nLf);
            if (nEnd != std::string::npos && nEnd < kMaxHeadBytes) {
                strHead = m_strBuffer.substr(0, nEnd);
                m_strBuffer.erase(0, nEnd + (nEnd == nCrlf ? 4 : 2));
                return true;
            }
            if (m_strBuffer.size() >= kMaxHeadBytes) {
                HttpAnswer answer = HttpAnswer::Text(431, "Request head too large\n", "head over 16 KiB");
                answer.bClose = true;
                Finish(m_strBuffer.substr(0, m_strBuffer.find_first_of("\r\n")), answer, nullptr);
                return false;
            }
            Fill fill = Receive();
            if (fill == Fill::Data)
                continue;
            // A keep-alive connection that ends or idles between requests is normal.
            if (m_strBuffer.empty())
                return false;
            // Only the first line of the partial head goes into the log.
            std::string strLine = m_strBuffer.substr(0, m_strBuffer.find_first_of("\r\n"));
            if (fill == Fill::Timeout) {
                HttpAnswer answer = HttpAnswer::Text(408, "Request head incomplete\n", "head timed out");
                answer.bClose = true;
                Finish(strLine, answer, nullptr);
            } else {
                m_server.m_log.Write(m_connection.strPeer, strLine, 0, 0, "client closed mid-head");
            }
            return false;
        }
    }

    HttpAnswer Dispatch(const HttpRequest& request)
    {
        // Every POST goes to ReceiveReport, which refuses any path but the report path itself.
        if (request.strMethod == "POST")
            return ReceiveReport(request);
        if (request.strMethod != "GET" && request.strMethod != "HEAD") {
            HttpAnswer answer = HttpAnswer::Text(405, "Method not allowed\n", "method not allowed");
            answer.arrHeaders.emplace_back("Allow", "GET, HEAD, POST");
            answer.bClose = true;
            return answer;
        }
        HttpAnswer answer = AnswerGet(request);
        // A body we did not read would be taken for the next request.
        if (request.Header("transfer-encoding") || request.Header("content-length").value_or("0") != "0")
            answer.bClose = true;
        // A request whose target carried a host is served the same way; it is only marked in the
        // log note.
        if (!request.strHostInForm.empty())
            answer.strNote += (answer.strNote.empty() ? "" : "; ") + std::string("proxy form");
        return answer;
    }

    HttpAnswer AnswerGet(const HttpRequest& request)
    {
        // The query path is matched exactly and answered before the dot-segment check; a query
        // that fails to parse gets a 400 whose body starts with "E ".
        if (request.strPath == kQueryPath) {
            auto query = ParseQuery(request.strRawQuery);
            if (!query)
                return HttpAnswer::Text(400, "E bad escape in the query", "bad escape in the query");
            return AnswerLauncherQuery(m_server.m_catalogue, *query);
        }
        if (HasDotSegment(request.strPath))
            return HttpAnswer::Text(400, "Bad path\n", "dot segment in the path");
        auto file = m_server.m_catalogue.FindFile(request.strPath);
        if (!file)
            return HttpAnswer::Text(404, "Not found\n", "no such file");
        HttpAnswer answer;
        answer.strFile = *file;
        answer.strContentType = ContentTypeOf(*file);
        // Only installers, the launcher's or any game's trialinstaller, get the Digest header.
        answer.bDigest = m_server.IsInstaller(request.strPath);
        return answer;
    }

    HttpAnswer ReceiveReport(const HttpRequest& request)
    {
        // A status of 200 stands for "not refused yet". The checks run in order (path,
        // Transfer-Encoding, missing length, bad length, size limit), and the first failure wins.
        HttpAnswer refusal;
        if (request.strPath != kReportPath)
            refusal = HttpAnswer::Text(404, "Not found\n", "POST to an unknown path");
        else if (request.Header("transfer-encoding"))
            refusal = HttpAnswer::Text(501, "Chunked bodies are not supported\n", "transfer-encoding");
        auto length = request.Header("content-length");
        uint64_t nLength = 0;
        if (refusal.nStatus == 200 && !length)
            refusal = HttpAnswer::Text(411, "Content-Length required\n", "no Content-Length");
        if (refusal.nStatus == 200) {
            // For example, "Content-Length: 1234" becomes "bytes=1234-", whose nFirst is 1234. An
            // empty header value is refused on its own as well.
            auto range = ParseRange("bytes=" + *length + "-"); // the same strict decimal reading
            if (!range || length->empty())
                refusal = HttpAnswer::Text(400, "Bad Content-Length\n", "bad Content-Length");
            else if ((nLength = range->nFirst) > m_server.m_options.nMaxBodyBytes)
                refusal = HttpAnswer::Text(413, "Report too large\n", "body over the limit");
        }
        if (refusal.nStatus != 200) {
            refusal.bClose = true;
            return refusal;
        }
        // 100 Continue is sent only to HTTP/1.1 clients that sent Expect and whose body has not
        // already arrived in full.
        if (request.nMinorVersion >= 1 && request.Header("expect") && m_strBuffer.size() < nLength) {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            SendAll(kContinue, sizeof(kContinue) - 1, 0);
        }
        // Part of the body may already be in m_strBuffer from reading the head.
        while (m_strBuffer.size() < nLength) {
            if (Receive() != Fill::Data) {
                HttpAnswer answer =
                    HttpAnswer::Text(400, "Body shorter than announced\n",
                                     "body ended after " + std::to_string(m_strBuffer.size()) + " of " +
                                         std::to_string(nLength) + " bytes");
                answer.bClose = true;
                return answer;
            }
        }
        std::string strExtra;
        if (m_strBuffer.size() > nLength)
            strExtra = "; body longer than announced, " + std::to_string(m_strBuffer.size() - nLength) +
                       " bytes ignored";
        // Only the announced bytes are stored. Clearing the buffer and closing means any extra
        // bytes are never parsed as a request.
        HttpAnswer answer = m_server.m_reports.Store(request.Header("content-type").value_or(""),
                                                     std::string_view(m_strBuffer).substr(0, nLength));
        answer.strNote += strExtra;
        answer.bClose = true;
        m_strBuffer.clear();
        return answer;
    }

    bool SendAll(const char* pData, size_t nSize, int nFlags)
    {
        // nFlags applies only to plain sockets; on TLS, each write is flushed through the buffer
        // BIO before this returns.
        if (m_pTls) {
            size_t nWritten = 0;
            if (nSize == 0 ||
                (m_bTlsUsable && SSL_write_ex(m_pTls, pData, nSize, &nWritten) == 1 && FlushTls()))
                return true;
            m_bTlsUsable = false;
            ERR_clear_error();
            return false;
        }
        while (nSize > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
            // Partial sends are looped until every byte is out.
            ssize_t nSent = send(m_connection.hSocket, pData, nSize, MSG_NOSIGNAL | nFlags);
            if (nSent < 0 && errno == EINTR)
                continue;
            if (nSent <= 0)
                return false;
            pData += nSent;
            nSize -= static_cast<size_t>(nSent);
        }
        return true;
    }

    bool SendFile(int hFile, uint64_t nOffset, uint64_t nCount, uint64_t& nSentTotal)
    {
        auto offset = static_cast<off_t>(nOffset);
        // A rate limit sends a tenth of a second's bytes, then waits out the rest of the tenth.
        const uint64_t nRate = m_server.m_options.nRateBytesPerSec;
        // For example, 1000000 bytes/s gives chunks of 100000 bytes with a 100 ms pause before
        // each chunk after the first. A rate below 10 still sends at least 1 byte per chunk.
        // Without a rate limit, a chunk is at most 1 GiB.
        const uint64_t nMaxChunk = nRate ? std::max<uint64_t>(nRate / 10, 1) : (1u << 30);
        while (nCount > 0) {
            // The pause is skipped for the first chunk because Finish passes nSentTotal in as 0.
            if (nRate && nSentTotal > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            size_t nChunk = static_cast<size_t>(std::min<uint64_t>(nCount, nMaxChunk));
            ssize_t nSent = m_pTls ? SendFileChunkOverTls(hFile, offset, nChunk)
                                   : sendfile(m_connection.hSocket, hFile, &offset, nChunk);
            if (nSent < 0 && errno == EINTR)
                continue;
            if (nSent <= 0)
                return false; // the client left, stalled past the idle time, or the file shrank
            nCount -= static_cast<uint64_t>(nSent);
            nSentTotal += static_cast<uint64_t>(nSent);
        }
        return true;
    }

    // sendfile for TLS: a chunk read at offset (moved on by what was read) and sent in records.
    ssize_t SendFileChunkOverTls(int hFile, off_t& offset, size_t nChunk)
    {
        // The buffer is sized once to 256 KiB and reused for every chunk of the session.
        m_fileBuffer.resize(kTlsFileChunk);
        const ssize_t nRead = platform::ReadAllAt(hFile, m_fileBuffer.data(), std::min(nChunk, kTlsFileChunk),
                                                  static_cast<uint64_t>(offset));
        if (nRead <= 0 || !SendAll(m_fileBuffer.data(), static_cast<size_t>(nRead), 0))
            return -1;
        offset += nRead;
        return nRead;
    }

    // Turns a file answer into its status and range; the file stays open in hFile.
    void PrepareFile(const HttpRequest* pRequest, HttpAnswer& answer, int& hFile, uint64_t& nOffset,
                     uint64_t& nCount)
    {
        // A file replaced since it was looked up must still be a plain file: no link is followed
        // and a pipe or device never blocks the connection.
        hFile = open(answer.strFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info
        {
        };
        // If the file opened but is not regular, hFile stays open; Finish closes it, and the 404
        // status keeps it from being sent.
        if (hFile < 0 || fstat(hFile, &info) != 0 || !S_ISREG(info.st_mode)) {
            answer = HttpAnswer::Text(404, "Not found\n", "file cannot be opened");
            return;
        }
        auto nSize = static_cast<uint64_t>(info.st_size);
        nOffset = 0;
        nCount = nSize;
        answer.arrHeaders.emplace_back("Accept-Ranges", "bytes");
        // The digest is computed before the range is applied, so it covers the whole file even in
        // a 206 answer.
        if (answer.bDigest) {
            std::string strDigest = m_server.FileDigest(hFile);
            if (strDigest.empty()) {
                close(hFile);
                hFile = -1;
                answer = HttpAnswer::Text(500, "File cannot be read\n", "file cannot be read for its digest");
                return;
            }
            answer.arrHeaders.emplace_back("Digest", "sha-256=" + strDigest);
        }
        auto rangeHeader = pRequest ? pRequest->Header("range") : std::nullopt;
        // An empty file has no satisfiable range; it is sent whole (empty) instead, so a client
        // resuming at 0 is not sent into a loop of 416 answers.
        if (!rangeHeader || nSize == 0)
            return;
        auto range = ParseRange(*rangeHeader);
        if (!range || range->nFirst >= nSize) {
            std::string strNote = range ? "range past the end" : "bad range";
            answer = HttpAnswer::Text(416, "Requested range not satisfiable\n", strNote);
            answer.arrHeaders.emplace_back("Content-Range", "bytes */" + std::to_string(nSize));
            return;
        }
        // For example, with size 1000, "bytes=200-" and "bytes=200-5000" both give offset 200,
        // last 999, count 800 and "bytes 200-999/1000".
        uint64_t nLast = std::min(range->nLast.value_or(nSize - 1), nSize - 1);
        nOffset = range->nFirst;
        nCount = nLast - nOffset + 1;
        answer.nStatus = 206;
        answer.arrHeaders.emplace_back("Content-Range", "bytes " + std::to_string(nOffset) + "-" +
                                                            std::to_string(nLast) + "/" +
                                                            std::to_string(nSize));
    }

    // Sends the answer and writes its log line; false when the connection failed.
    bool Finish(const std::string& strRequestLine, HttpAnswer& answer, const HttpRequest* pRequest)
    {
        int hFile = -1;
        uint64_t nOffset = 0;
        uint64_t nCount = answer.strBody.size();
        if (!answer.strFile.empty())
            PrepareFile(pRequest, answer, hFile, nOffset, nCount);
        // A 404, 416 or 500 set by PrepareFile sends its text body rather than the file.
        bool bFile = hFile >= 0 && (answer.nStatus == 200 || answer.nStatus == 206);
        if (!bFile)
            nCount = answer.strBody.size();
        // HEAD gets the same headers and Content-Length as GET but no body, so 0 bytes are logged
        // as sent.
        bool bHead = pRequest && pRequest->strMethod == "HEAD";

        std::string strHeader = "HTTP/1.1 " + std::to_string(answer.nStatus) + " " +
                                ReasonPhrase(answer.nStatus) +
                                "\r\nServer: brevanto-server\r\nContent-Type: " + answer.strContentType +
                                "\r\nContent-Length: " + std::to_string(nCount) + "\r\n";
        for (const auto& [strName, strValue] : answer.arrHeaders)
            strHeader += strName + ": " + strValue + "\r\n";
        strHeader += answer.bClose ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";

        uint64_t nSent = 0;
        bool bOk = false;
        if (bHead) {
            bOk = SendAll(strHeader.data(), strHeader.size(), 0);
        } else if (bFile) {
            // MSG_MORE holds the headers back on a plain socket so they leave together with the
            // first file bytes.
            bOk = SendAll(strHeader.data(), strHeader.size(), nCount ? MSG_MORE : 0) &&
                  SendFile(hFile, nOffset, nCount, nSent);
        } else {
            strHeader += answer.strBody; // one send: status, headers and a short body arrive together
            bOk = SendAll(strHeader.data(), strHeader.size(), 0);
            nSent = bOk ? answer.strBody.size() : 0;
        }
        if (hFile >= 0)
            close(hFile);
        std::string strNote = answer.strNote;
        if (!bOk)
            strNote += (strNote.empty() ? "" : "; ") + std::string("client gone mid-answer");
        // The logged byte count covers body bytes only, never headers.
        m_server.m_log.Write(m_connection.strPeer, strRequestLine, answer.nStatus, nSent, strNote);
        return bOk;
    }

    // 256 KiB is 16 records of 16384 bytes, so the write buffer below is 262144 + 16 × 64 = 263168
    // bytes.
    static constexpr size_t kTlsFileChunk = 256 * 1024;
    // A file chunk in its records, with room for their headers and tags.
    static constexpr int kTlsWriteBuffer = kTlsFileChunk + kTlsFileChunk / 16384 * 64;

    HttpServer& m_server;
    Connection& m_connection;
    std::string m_strBuffer; // bytes received and not yet used
    SSL* m_pTls = nullptr;
    bool m_bTlsUsable = false; // the handshake is done and no TLS call has failed since
    std::vector<char> m_fileBuffer;
};

HttpServer::HttpServer(const Catalogue& catalogue, RequestLog& log, ErrorReportStore& reports,
                       ServerOptions options)
    : m_catalogue(catalogue), m_log(log), m_reports(reports), m_options(std::move(options))
{
}

HttpServer::~HttpServer()
{
    // Shuts down every connection still open and joins its thread before the listening socket and
    // TLS context go away.
    ReapFinished(true);
    if (m_hListen >= 0)
        close(m_hListen);
    SSL_CTX_free(m_pTlsContext);
}

bool HttpServer::Listen(std::string& strError)
{
    // The TLS context is built only once, even if Listen is called again after it.
    if (!m_options.strTlsCertificate.empty() && !m_pTlsContext) {
        m_pTlsContext = SSL_CTX_new(TLS_server_method());
        if (!m_pTlsContext || SSL_CTX_set_min_proto_version(m_pTlsContext, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate_chain_file(m_pTlsContext, m_options.strTlsCertificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_pTlsContext, m_options.strTlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(m_pTlsContext) != 1) {
            char szReason[256] = "no TLS context";
            if (unsigned long nError = ERR_get_error())
                ERR_error_string_n(nError, szReason, sizeof(szReason));
            ERR_clear_error();
            strError =
                "cannot use " + m_options.strTlsCertificate + " and " + m_options.strTlsKey + ": " + szReason;
            return false;
        }
    }
    std::string strHost = m_options.strListen;
    // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" (brackets then
    // stripped) and port "8080". An empty host binds the wildcard address through AI_PASSIVE.
    size_t nColon = strHost.rfind(':');
    if (nColon == std::string::npos) {
        strError = "--listen wants ADDR:PORT, got " + strHost;
        return false;
    }
    std::string strPort = strHost.substr(nColon + 1);
    strHost.resize(nColon);
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    if (int nError =
            getaddrinfo(strHost.empty() ? nullptr : strHost.c_str(), strPort.c_str(), &hints, &pList)) {
        strError = "cannot resolve " + m_options.strListen + ": " + gai_strerror(nError);
        return false;
    }
    // Only the first address getaddrinfo returns is used.
    int hSocket = socket(pList->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int nOne = 1;
    bool bOk = hSocket >= 0 && setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne)) == 0 &&
               bind(hSocket, pList->ai_addr, pList->ai_addrlen) == 0 && listen(hSocket, 1024) == 0;
    freeaddrinfo(pList);
    if (!bOk) {
        strError = "cannot listen on " + m_options.strListen + ": " + std::strerror(errno);
        if (hSocket >= 0)
            close(hSocket);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t nLength = sizeof(bound);
    getsockname(hSocket, reinterpret_cast<sockaddr*>(&bound), &nLength);
    std::string strBound = PeerName(bound);
    // The port is read back from the bound socket, so a requested port 0 yields the one the kernel
    // chose.
    m_nPort = static_cast<uint16_t>(std::stoi(strBound.substr(strBound.rfind(':') + 1)));
    m_hListen = hSocket;
    m_log.Note("listening on " + strBound);
    return true;
}

void HttpServer::Run(int hStopFd)
{
    pollfd entries[2] = {{m_hListen, POLLIN, 0}, {hStopFd, POLLIN, 0}};
    for (;;) {
        // The 500 ms timeout makes finished connections get reaped at least twice a second even
        // without new clients.
        int nReady = poll(entries, 2, 500);
        if (nReady < 0 && errno != EINTR)
            break;
        // Any event on the stop descriptor ends the loop, readable or not.
        if (entries[1].revents)
            break;
        if (entries[0].revents & POLLIN)
            Accept();
        ReapFinished(false);
    }
    // Closing the listener before the final reap means no new connection can arrive while the
    // others are being shut down.
    close(m_hListen);
    m_hListen = -1;
    ReapFinished(true);
    m_log.Note("stopped");
}

void HttpServer::Accept()
{
    sockaddr_storage address{};
    socklen_t nLength = sizeof(address);
    // Transient errors (EAGAIN, EINTR, ECONNABORTED) are dropped without a log line.
    int hSocket = accept4(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength, SOCK_CLOEXEC);
    if (hSocket < 0) {
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
            m_log.Note(std::string("accept failed: ") + std::strerror(errno));
        return;
    }
    // A client that stops reading is dropped after the idle time instead of holding a thread.
    timeval timeout{m_options.nIdleTimeoutMs / 1000, (m_options.nIdleTimeoutMs % 1000) * 1000};
    setsockopt(hSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    auto pConnection = std::make_unique<Connection>();
    pConnection->hSocket = hSocket;
    pConnection->strPeer = PeerName(address);
    // pRaw stays valid for the whole thread because the Connection is freed only in ReapFinished,
    // after its thread is joined.
    Connection* pRaw = pConnection.get();
    try {
        pRaw->thread = std::thread([this, pRaw] {
            // A request that cannot be served (out of memory on a huge upload) ends its own
            // connection, never the server.
            try {
                Session(*this, *pRaw).Run();
            } catch (const std::exception& error) {
                m_log.Note(pRaw->strPeer + ": connection dropped: " + error.what());
            }
            // Only the owner thread closes the descriptor, after the join: a number closed here
            // could be reused by another open before Run's shutdown pass reaches it.
            shutdown(pRaw->hSocket, SHUT_RDWR);
            // bDone is set last, after the shutdown, so ReapFinished never joins a thread that is
            // still using the socket.
            pRaw->bDone.store(true);
        });
    } catch (const std::system_error& error) {
        m_log.Write(pRaw->strPeer, "", 0, 0, std::string("no thread for the connection: ") + error.what());
        // No thread owns the socket on this path, so it is closed here and the Connection is
        // discarded.
        close(hSocket);
        return;
    }
    // A thread may finish before this push. That is harmless, because reaping only reads bDone
    // under the same lock after the push.
    std::lock_guard<std::mutex> guard(m_lock);
    m_arrConnections.push_back(std::move(pConnection));
}

bool HttpServer::IsInstaller(const std::string& strUrlPath) const
{
    // The installers are the launcher's URL and every game's trialinstaller; only these get a
    // Digest.
    if (!m_catalogue.GetLauncherUrl().empty() && m_catalogue.GetLauncherUrl() == strUrlPath)
        return true;
    for (const CatalogueGame& game : m_catalogue.GetGames()) {
        auto it = game.mapFiles.find("trialinstaller");
        if (it != game.mapFiles.end() && it->second == strUrlPath)
            return true;
    }
    return false;
}

std::string HttpServer::FileDigest(int hFile)
{
    struct stat info
    {
    };
    if (fstat(hFile, &info) != 0)
        return {};
    // The cache key is device, inode, size and change time. A file rewritten in place normally
    // changes its size or ctime, so it misses the cache and is hashed again.
    const std::array<uint64_t, 5> key = {
        static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
        static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_ctim.tv_sec),
        static_cast<uint64_t>(info.st_ctim.tv_nsec)};
    {
        // The lock covers only the map, not the hashing: two threads may hash the same file at
        // once, and both store the same value.
        std::lock_guard<std::mutex> guard(m_digestLock);
        auto it = m_mapDigests.find(key);
        if (it != m_mapDigests.end())
            return it->second;
    }
    // Read with pread, so the file's own position (and the sendfile that follows) is untouched.
    platform::Sha256 hash;
    std::vector<char> buffer(1 << 16);
    off_t nOffset = 0;
    for (;;) {
        const ssize_t nRead =
            platform::ReadAllAt(hFile, buffer.data(), buffer.size(), static_cast<uint64_t>(nOffset));
        if (nRead < 0)
            return {};
        if (nRead == 0)
            break;
        hash.Update(buffer.data(), static_cast<size_t>(nRead));
        nOffset += nRead;
    }
    platform::Sha256Digest digest = hash.Finish();
    std::string strDigest =
        platform::EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    std::lock_guard<std::mutex> guard(m_digestLock);
    m_mapDigests[key] = strDigest;
    return strDigest;
}

void HttpServer::ReapFinished(bool bAll)
{
    std::list<std::unique_ptr<Connection>> arrFinished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_arrConnections.begin(); it != m_arrConnections.end();) {
            auto next = std::next(it);
            // Shutting every socket down first wakes each blocked thread, so the joins below can
            // finish.
            if (bAll) {
                // Wakes a thread blocked in poll, recv or send on this connection.
                shutdown((*it)->hSocket, SHUT_RDWR);
            }
            if (bAll || (*it)->bDone.load())
                arrFinished.splice(arrFinished.end(), m_arrConnections, it);
            it = next;
        }
    }
    // Threads are joined and sockets closed after the lock is released; only then is each
    // descriptor number freed.
    for (auto& pConnection : arrFinished) {
        if (pConnection->thread.joinable())
            pConnection->thread.join();
        close(pConnection->hSocket);
    }
}

} // namespace server
