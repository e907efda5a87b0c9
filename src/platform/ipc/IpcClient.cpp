/*
 * Sends one message to a window's socket and waits for its one reply, under a single deadline set
 * when the call starts. SendIpcMessage takes the path from GetIpcSocketPath, connects (retrying
 * while the listener's queue is full), checks the peer's user, then writes the fixed-size request
 * and reads the fixed-size reply. Sockets are non-blocking, and every wait goes through WaitFor,
 * which passes a suspension point at least every kWaitSliceMs. ScopedSocket closes the connection
 * on every return after connecting.
 */
#include "platform/ipc/IpcClient.h"

#include "platform/ipc/IpcProtocol.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A wait wakes this often to pass a suspension point.
constexpr int kWaitSliceMs = 100;
// A listener whose queue is full is asked again after this pause.
constexpr uint32_t kConnectRetryMs = 10;

// Turns an errno value into its text through std::generic_category, converted from UTF-8.
std::wstring ErrorText(int nErrno)
{
    return FromUtf8(std::generic_category().message(nErrno));
}

// Owns one descriptor and closes it when destroyed, so every early return in SendIpcMessage
// releases the socket; copying is deleted so the descriptor is closed exactly once.
class ScopedSocket
{
public:
    explicit ScopedSocket(int hSocket) : m_hSocket(hSocket) {}
    ~ScopedSocket() { close(m_hSocket); }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;

    int Get() const { return m_hSocket; }

private:
    int m_hSocket;
};

// Waits until hSocket reports one of nEvents (or an error, which the next call then shows);
// false once the deadline has passed.
bool WaitFor(int hSocket, short nEvents, Clock::time_point deadline)
{
    for (;;) {
        SuspensionPoint();
        // Rounding up keeps a wait alive until the deadline has truly passed: 0.4 ms left becomes
        // 1 ms, not 0.
        auto nLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (nLeft <= 0)
            return false;
        pollfd pfd{hSocket, nEvents, 0};
        // Each poll is capped at one slice: with 2500 ms left it waits 100 ms, then the loop
        // passes SuspensionPoint again and recomputes.
        int nReady = poll(&pfd, 1, static_cast<int>(std::min<decltype(nLeft)>(nLeft, kWaitSliceMs)));
        // A poll error other than EINTR also returns true, so the caller's next send or recv
        // reports the real error; a timed-out slice or EINTR loops.
        if (nReady > 0 || (nReady < 0 && errno != EINTR))
            return true;
    }
}

// Only EAGAIN, a full listen queue, is retried, every kConnectRetryMs until the deadline; success
// and every other failure return at once, with nErrno from the last attempt.
int Connect(const std::wstring& strPath, Clock::time_point deadline, int& nErrno)
{
    for (;;) {
        int hSocket = ConnectIpcSocket(strPath, nErrno);
        if (hSocket >= 0 || nErrno != EAGAIN || Clock::now() >= deadline)
            return hSocket;
        Sleep(kConnectRetryMs);
    }
}

std::wstring DescribeConnectError(const std::wstring& strTitle, const std::wstring& strPath, int nErrno)
{
    // ENOENT and ECONNREFUSED both mean nobody listens, so they share one message.
    switch (nErrno) {
    case ENOENT:
    case ECONNREFUSED:
        return FormatW(L"no window titled \"%ls\" is running (nothing listens at %ls)", strTitle.c_str(),
                       strPath.c_str());
    case EAGAIN:
        return FormatW(L"the window titled \"%ls\" accepts no connection (%ls is busy)", strTitle.c_str(),
                       strPath.c_str());
    default:
        return FormatW(L"cannot reach the window titled \"%ls\" at %ls: %ls", strTitle.c_str(),
                       strPath.c_str(), ErrorText(nErrno).c_str());
    }
}

// A socket that another user put at our path must not hear our messages (root may: it can
// reach every folder anyway).
bool IsPeerTrusted(int hSocket)
{
    ucred cred{};
    socklen_t nSize = sizeof(cred);
    // SO_PEERCRED gives the user of the process at the other end; when it cannot be read, the peer
    // counts as untrusted.
    if (getsockopt(hSocket, SOL_SOCKET, SO_PEERCRED, &cred, &nSize) != 0)
        return false;
    return cred.uid == geteuid() || cred.uid == 0;
}

bool SendAll(int hSocket, const uint8_t* pData, size_t nSize, Clock::time_point deadline, int& nErrno)
{
    while (nSize > 0) {
        // MSG_DONTWAIT keeps each call from blocking past the deadline; MSG_NOSIGNAL turns a
        // vanished peer into EPIPE here instead of SIGPIPE.
        ssize_t n = send(hSocket, pData, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            pData += n;
            nSize -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            nErrno = errno;
            return false;
        }
        // The socket buffer is full: wait until it takes more, or give up with ETIMEDOUT at the
        // deadline.
        if (!WaitFor(hSocket, POLLOUT, deadline)) {
            nErrno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

// Reads exactly nSize bytes. nErrno is 0 when the peer closed first, ETIMEDOUT at the deadline.
bool RecvAll(int hSocket, uint8_t* pData, size_t nSize, Clock::time_point deadline, int& nErrno)
{
    while (nSize > 0) {
        ssize_t n = recv(hSocket, pData, nSize, MSG_DONTWAIT);
        if (n > 0) {
            pData += n;
            nSize -= static_cast<size_t>(n);
            continue;
        }
        // recv returning 0 is an orderly close before all nSize bytes arrived.
        if (n == 0) {
            nErrno = 0;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            nErrno = errno;
            return false;
        }
        if (!WaitFor(hSocket, POLLIN, deadline)) {
            nErrno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<intptr_t> SendIpcMessage(const std::wstring& strTitle, uint32_t nMessage, uintptr_t wParam,
                                       intptr_t lParam, std::wstring* pstrError)
{
    std::wstring strIgnored;
    // With no pstrError, messages go to strIgnored, so the code below can assign strError
    // unconditionally.
    std::wstring& strError = pstrError ? *pstrError : strIgnored;
    if (strTitle.empty()) {
        strError = L"no window title given";
        return std::nullopt;
    }
    // One deadline covers connecting, sending and receiving together, so the whole call lasts at
    // most kIpcSendTimeoutMs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kIpcSendTimeoutMs);
    // On failure GetIpcSocketPath has already put the reason in strError.
    const std::wstring strPath = GetIpcSocketPath(strTitle, &strError);
    if (strPath.empty())
        return std::nullopt;
    const wchar_t* pszTitle = strTitle.c_str();

    int nErrno = 0;
    int hSocket = Connect(strPath, deadline, nErrno);
    if (hSocket < 0) {
        strError = DescribeConnectError(strTitle, strPath, nErrno);
        return std::nullopt;
    }
    ScopedSocket socket(hSocket);
    // Checked before anything is sent, so another user's socket hears nothing.
    if (!IsPeerTrusted(hSocket)) {
        strError = FormatW(L"%ls belongs to another user; nothing was sent", strPath.c_str());
        return std::nullopt;
    }

    IpcRequest request;
    request.nMessage = nMessage;
    request.wParam = wParam;
    request.lParam = lParam;
    IpcRequestBytes requestBytes = EncodeIpcRequest(request);
    if (!SendAll(hSocket, requestBytes.data(), requestBytes.size(), deadline, nErrno)) {
        strError =
            FormatW(L"cannot send to the window titled \"%ls\": %ls", pszTitle, ErrorText(nErrno).c_str());
        return std::nullopt;
    }

    // The reply is exactly kIpcReplySize bytes and RecvAll must fill all of them.
    IpcReplyBytes replyBytes{};
    if (!RecvAll(hSocket, replyBytes.data(), replyBytes.size(), deadline, nErrno)) {
        // The seconds are kIpcSendTimeoutMs / 1000, so 10000 ms reads as 10 s.
        if (nErrno == ETIMEDOUT)
            strError = FormatW(L"the window titled \"%ls\" did not answer within %d s", pszTitle,
                               kIpcSendTimeoutMs / 1000);
        else if (nErrno == 0)
            strError =
                FormatW(L"the window titled \"%ls\" closed the connection without an answer", pszTitle);
        else
            strError = FormatW(L"no answer from the window titled \"%ls\": %ls", pszTitle,
                               ErrorText(nErrno).c_str());
        return std::nullopt;
    }
    std::wstring strProblem;
    std::optional<IpcReply> reply = DecodeIpcReply(replyBytes, &strProblem);
    if (!reply) {
        strError = FormatW(L"bad answer from the window titled \"%ls\": %ls", pszTitle, strProblem.c_str());
        return std::nullopt;
    }
    // An UnsupportedVersion reply, and a Handled reply from a server of another version, are both
    // refused with the two versions named.
    if (reply->status != IpcStatus::Handled || reply->nVersion != kIpcVersion) {
        strError = FormatW(L"the window titled \"%ls\" speaks message version %u, this program version %u",
                           pszTitle, reply->nVersion, kIpcVersion);
        return std::nullopt;
    }
    return reply->nResult;
}

} // namespace platform
