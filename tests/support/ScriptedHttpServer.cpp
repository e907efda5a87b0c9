/*
 * Serves scripted HTTP answers on a loopback port. AcceptLoop waits for connections and starts one
 * Serve thread per client, recording each thread with a done flag so that finished ones can be
 * joined early. Serve reads one request head, takes the next scripted answer or the handler's, and
 * sends it through AnswerSender, which applies the silence, pause, cut, drip, endless and
 * hold-open settings. Every wait polls in short slices and checks m_bStop, so setting that flag in
 * the destructor lets all threads finish before they are joined. The ScriptedAnswer builders
 * produce complete HTTP/1.0 texts, and ServeFiles builds a handler that maps request paths onto a
 * file map.
 */
#include "support/ScriptedHttpServer.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Cap on the request head: a client that never sends the empty line is answered after 64 KiB
// instead of being read forever.
constexpr size_t kMaxRequest = 65536;

// Waits up to nMs for the socket to become readable, looking at the stop flag every 50 ms.
bool WaitReadable(int hSocket, const std::atomic<bool>& bStop, int nMs)
{
    // A negative nMs waits with no deadline, until the socket is readable or the server stops; the
    // deadline is still computed but never checked then.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!bStop) {
        pollfd pfd{hSocket, POLLIN, 0};
        if (poll(&pfd, 1, 50) > 0)
            return true;
        if (nMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

void SleepUnlessStopped(uint32_t nMs, const std::atomic<bool>& bStop)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!bStop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Sends all bytes; false once the client has gone away or the server stops. A client that
// stops reading does not hold the server: the wait for room looks at the stop flag.
bool SendAll(int hSocket, const char* p, size_t nSize, const std::atomic<bool>& bStop)
{
    while (nSize > 0) {
        // MSG_DONTWAIT keeps send from blocking on a full buffer, so the poll below can look at
        // the stop flag every 50 ms; MSG_NOSIGNAL turns a vanished client into an error instead of
        // SIGPIPE.
        ssize_t n = send(hSocket, p, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd pfd{hSocket, POLLOUT, 0};
            poll(&pfd, 1, 50);
            if (bStop)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        p += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

// Sends the pieces of one answer in order: whole, or from byte nDripAfter on one byte at a
// time, nDripMs after the byte before it.
class AnswerSender
{
public:
    AnswerSender(int hSocket, const ScriptedAnswer& answer, const std::atomic<bool>& bStop)
        : m_hSocket(hSocket), m_nDripMs(answer.nDripMs), m_nDripAfter(answer.nDripAfter), m_bStop(bStop)
    {
    }

    bool Send(const char* p, size_t nSize)
    {
        if (m_bStop)
            return false;
        // Only bytes before nDripAfter that have not yet gone out, counted across calls, are sent
        // whole. Example: nDripAfter 10, 6 bytes sent by an earlier call, a call of 8 bytes sends
        // 4 whole and drips the other 4.
        size_t nWhole =
            m_nDripMs == 0 ? nSize : std::min(nSize, m_nDripAfter - std::min(m_nDripAfter, m_nSent));
        if (!SendAll(m_hSocket, p, nWhole, m_bStop))
            return false;
        m_nSent += nWhole;
        for (size_t i = nWhole; i < nSize; ++i) {
            // No sleep before the very first byte of the answer, so a drip that starts at byte 0
            // begins at once.
            if (m_nSent > 0)
                SleepUnlessStopped(m_nDripMs, m_bStop);
            if (m_bStop || !SendAll(m_hSocket, p + i, 1, m_bStop))
                return false;
            ++m_nSent;
        }
        return true;
    }

private:
    int m_hSocket;
    uint32_t m_nDripMs;
    size_t m_nDripAfter;
    const std::atomic<bool>& m_bStop;
    size_t m_nSent = 0;
};

std::string WithLength(const std::string& strStatusLine, const std::string& strBody,
                       const std::string& strExtraHeaders = {})
{
    // Extra headers must each end with CRLF, since they go straight before Content-Length.
    return strStatusLine + "\r\n" + strExtraHeaders + "Content-Length: " + std::to_string(strBody.size()) +
           "\r\n\r\n" + strBody;
}

} // namespace

ScriptedAnswer ScriptedAnswer::Ok(const std::string& strBody)
{
    return {WithLength("HTTP/1.0 200 OK", strBody)};
}

ScriptedAnswer ScriptedAnswer::Partial(const std::string& strFile, size_t nFirst)
{
    // An nFirst at or past the end gives an empty body while the Content-Range still names nFirst
    // as its start; an empty file gives the end index 0 instead of size() - 1 wrapping below zero.
    std::string strBody = nFirst < strFile.size() ? strFile.substr(nFirst) : std::string();
    std::string strRange = "Content-Range: bytes " + std::to_string(nFirst) + "-" +
                           std::to_string(strFile.empty() ? 0 : strFile.size() - 1) + "/" +
                           std::to_string(strFile.size()) + "\r\n";
    return {WithLength("HTTP/1.0 206 Partial Content", strBody, strRange)};
}

ScriptedAnswer ScriptedAnswer::Redirect(const std::string& strLocation)
{
    return {"HTTP/1.0 302 Found\r\nLocation: " + strLocation + "\r\nContent-Length: 0\r\n\r\n"};
}

ScriptedAnswer ScriptedAnswer::Status(const std::string& strCodeAndReason)
{
    // With no Content-Length, the client learns where the empty body ends only from the close.
    return {"HTTP/1.0 " + strCodeAndReason + "\r\n\r\n"};
}

ScriptedAnswer ScriptedAnswer::CutAfter(size_t nBytes) const
{
    ScriptedAnswer cut = *this;
    cut.nCloseAfter = nBytes;
    return cut;
}

ScriptedAnswer ScriptedAnswer::SilentAfter(size_t nBytes) const
{
    // Built on CutAfter, so only the first nBytes go out before the connection turns silent.
    ScriptedAnswer silent = CutAfter(nBytes);
    silent.bHoldOpen = true;
    return silent;
}

ScriptedHttpServer::ScriptedHttpServer()
{
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    // Any failing step leaves m_hListen at -1 and starts no thread; IsListening reports this and
    // the destructor's checks rely on it.
    if (m_hListen < 0 || bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_hListen, 64) != 0 ||
        getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        if (m_hListen >= 0)
            close(m_hListen);
        m_hListen = -1;
        return;
    }
    m_nPort = ntohs(address.sin_port);
    m_acceptThread = std::thread(&ScriptedHttpServer::AcceptLoop, this);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The accept thread is stopped and joined before the connection list is taken, so nothing can
    // be added after the swap; the join happens outside the lock because Serve threads take m_lock
    // in NextAnswer.
    m_bStop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<Connection> arrConnections;
    {
        std::lock_guard guard(m_lock);
        arrConnections.swap(m_arrConnections);
    }
    for (Connection& connection : arrConnections)
        connection.thread.join();
    if (m_hListen >= 0)
        close(m_hListen);
}

void ScriptedHttpServer::Script(std::vector<ScriptedAnswer> arrAnswers)
{
    std::lock_guard guard(m_lock);
    for (ScriptedAnswer& answer : arrAnswers)
        m_arrScript.push_back(std::move(answer));
}

void ScriptedHttpServer::SetHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

std::vector<std::string> ScriptedHttpServer::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_arrRequests;
}

size_t ScriptedHttpServer::RequestCount() const
{
    std::lock_guard guard(m_lock);
    return m_arrRequests.size();
}

std::string ScriptedHttpServer::ConnectTo(const std::string& strHost, uint16_t nPort) const
{
    return strHost + ":" + std::to_string(nPort) + ":127.0.0.1:" + std::to_string(m_nPort);
}

void ScriptedHttpServer::AcceptLoop()
{
    while (!m_bStop) {
        if (!WaitReadable(m_hListen, m_bStop, 100))
            continue;
        int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (hClient < 0)
            continue;
        // Reaps threads of earlier connections each time a new one arrives; the new entry is
        // pushed afterwards, so it is never examined here.
        JoinFinishedConnections();
        // The flag is held by shared pointer because the Connection entry moves between vectors
        // while its thread may still run.
        auto pDone = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard guard(m_lock);
        m_arrConnections.push_back({std::thread([this, hClient, pDone] {
                                        Serve(hClient);
                                        *pDone = true;
                                    }),
                                    pDone});
    }
}

// A client that keeps reconnecting would otherwise pile up a finished thread per connection.
void ScriptedHttpServer::JoinFinishedConnections()
{
    std::vector<Connection> arrFinished;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_arrConnections.begin(); it != m_arrConnections.end();) {
            if (*it->pDone) {
                // The done flag is set only after Serve returns, so joining these waits at most
                // for the thread to exit.
                arrFinished.push_back(std::move(*it));
                it = m_arrConnections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Connection& connection : arrFinished)
        connection.thread.join();
}

ScriptedAnswer ScriptedHttpServer::NextAnswer(const std::string& strRequest)
{
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        m_arrRequests.push_back(strRequest);
        // Script entries are used once each, in order, and come before the handler; the request is
        // recorded in either case.
        if (m_nNextAnswer < m_arrScript.size())
            return m_arrScript[m_nNextAnswer++];
        // The handler is copied and called outside the lock, so a slow handler holds nothing and a
        // handler can call the server's locked methods.
        handler = m_handler;
    }
    if (handler)
        return handler(strRequest);
    return {}; // close at once
}

void ScriptedHttpServer::Serve(int hClient)
{
    std::string strRequest;
    char buffer[4096];
    // The request is whatever arrived before the empty line, 64 KiB, a 10 s silence, a stop or a
    // close; whichever ends it, it is recorded and answered.
    while (strRequest.find("\r\n\r\n") == std::string::npos && strRequest.size() < kMaxRequest) {
        if (!WaitReadable(hClient, m_bStop, 10000))
            break;
        ssize_t n = recv(hClient, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        strRequest.append(buffer, static_cast<size_t>(n));
    }
    ScriptedAnswer answer = NextAnswer(strRequest);
    SleepUnlessStopped(answer.nSilenceMs, m_bStop);
    // An nCloseAfter of npos means no cut. Example: 100 bytes with nPauseAfter 40 and nCloseAfter
    // 70 sends 40, waits nPauseMs, sends 30, then closes.
    size_t nSend = std::min(answer.nCloseAfter, answer.strBytes.size());
    size_t nFirst = std::min(answer.nPauseAfter, nSend);
    AnswerSender sender(hClient, answer, m_bStop);
    bool bSent = sender.Send(answer.strBytes.data(), nFirst);
    if (bSent && nFirst < nSend) {
        SleepUnlessStopped(answer.nPauseMs, m_bStop);
        bSent = sender.Send(answer.strBytes.data() + nFirst, nSend - nFirst);
    }
    // The endless text starts only after the whole scripted text (never after a cut) and repeats
    // until a send fails; bSent is then cleared so hold-open never follows it.
    if (bSent && nSend == answer.strBytes.size() && !answer.strEndless.empty()) {
        while (sender.Send(answer.strEndless.data(), answer.strEndless.size())) {
        }
        bSent = false;
    }
    // A recv of 0 or less marks the client's close and ends the wait.
    if (bSent && answer.bHoldOpen) {
        // Silent until the client gives up (or the server stops).
        while (WaitReadable(hClient, m_bStop, -1) && recv(hClient, buffer, sizeof(buffer), 0) > 0) {
        }
    }
    close(hClient);
}

std::string QueryValue(const std::string& strRequest, const std::string& strKey)
{
    // Only the request line is searched. Example: "GET /x?gameid=7&action=run HTTP/1.0" gives "7"
    // for gameid, the value stopping at '&' or the space.
    std::string strLine = strRequest.substr(0, strRequest.find("\r\n"));
    // The leading '?' or '&' stops a key from matching the tail of a longer one, such as "id"
    // inside "gameid".
    for (char cBefore : {'?', '&'}) {
        size_t nPos = strLine.find(cBefore + strKey + "=");
        if (nPos == std::string::npos)
            continue;
        // Skips the separator, the key and the '='.
        nPos += strKey.size() + 2;
        size_t nEnd = strLine.find_first_of("& ", nPos);
        return strLine.substr(nPos, nEnd == std::string::npos ? std::string::npos : nEnd - nPos);
    }
    return {};
}

ScriptedHttpServer::Handler ScriptedHttpServer::ServeFiles(std::map<std::string, std::string> arrFiles)
{
    return [arrFiles = std::move(arrFiles)](const std::string& strRequest) -> ScriptedAnswer {
        if (strRequest.find("launcher_data.pl?") != std::string::npos) {
            std::string strKey = QueryValue(strRequest, "gameid") + "/" + QueryValue(strRequest, "action");
            if (!arrFiles.count(strKey))
                return ScriptedAnswer::Status("404 Not Found");
            return ScriptedAnswer::Redirect("../files/" + strKey);
        }
        size_t nStart = strRequest.find("/files/");
        // The file key runs from after "/files/" to the next space, which ends the path in the
        // request line.
        size_t nEnd = strRequest.find(' ', nStart);
        if (nStart == std::string::npos || nEnd == std::string::npos)
            return ScriptedAnswer::Status("404 Not Found");
        auto it = arrFiles.find(strRequest.substr(nStart + 7, nEnd - nStart - 7));
        if (it == arrFiles.end())
            return ScriptedAnswer::Status("404 Not Found");
        size_t nRange = strRequest.find("\r\nRange: bytes=");
        if (nRange == std::string::npos)
            return ScriptedAnswer::Ok(it->second);
        // stoul reads the leading digits of "bytes=N-...", so only the range start is used; a
        // start equal to the size is allowed and yields an empty 206.
        size_t nFirst = std::stoul(strRequest.substr(nRange + 15));
        if (nFirst > it->second.size())
            return ScriptedAnswer::Status("416 Range Not Satisfiable");
        return ScriptedAnswer::Partial(it->second, nFirst);
    };
}

} // namespace testing_support
