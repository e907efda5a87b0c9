#include "platform/socket/Socket.h"

#include "platform/socket/TlsSession.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The longest a blocking call waits before it passes a suspension point.
constexpr int kWaitSliceMs = 100;
// The longest Close waits to hand TLS's close notice to a peer that takes nothing.
constexpr uint32_t kCloseNoticeLimitMs = 1000;

std::atomic<NameResolver> g_pResolverForTests{nullptr};

int CallResolver(const std::string& strName, const std::string& strPort, const addrinfo& hints,
                 addrinfo*& pList)
{
    NameResolver pResolver = g_pResolverForTests.load();
    return (pResolver ? pResolver : &getaddrinfo)(strName.c_str(), strPort.c_str(), &hints, &pList);
}

// One name lookup, shared by the thread that asked for it and the thread that does it, so
// either may go first: a worker suspended while it waits leaves the lookup to finish alone.
struct NameLookup
{
    std::mutex lock;
    std::condition_variable done;
    bool bDone = false;
    int nResult = EAI_FAIL;
    addrinfo* pList = nullptr;

    ~NameLookup()
    {
        if (pList)
            freeaddrinfo(pList);
    }
};

// The resolver has no way to be interrupted and may block for as long as the system's resolver
// likes (offline, a slow server). It runs on a thread of its own while the caller waits in
// slices with a suspension point between them, so a worker suspended at teardown parks here
// instead of waking up later on a window that is gone.
int ResolveName(const std::string& strName, const std::string& strPort, const addrinfo& hints,
                addrinfo*& pList, const std::atomic<bool>* pbStop)
{
    // An address needs no lookup and no thread: with AI_NUMERICHOST the resolver never blocks.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (getaddrinfo(strName.c_str(), strPort.c_str(), &numeric, &pList) == 0)
        return 0;

    auto pLookup = std::make_shared<NameLookup>();
    try {
        std::thread([pLookup, strName, strPort, hints] {
            addrinfo* pFound = nullptr;
            int nResult = CallResolver(strName, strPort, hints, pFound);
            std::lock_guard guard(pLookup->lock);
            pLookup->nResult = nResult;
            pLookup->pList = pFound;
            pLookup->bDone = true;
            pLookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAI_AGAIN; // no thread to be had: as if the resolver were busy
    }
    for (;;) {
        {
            std::unique_lock guard(pLookup->lock);
            if (pLookup->done.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs),
                                       [&] { return pLookup->bDone; })) {
                pList = std::exchange(pLookup->pList, nullptr);
                return pLookup->nResult;
            }
        }
        // A stopped caller leaves the lookup behind: it owns nothing of the caller's.
        if (pbStop && *pbStop)
            return EAI_AGAIN;
        SuspensionPoint();
    }
}

struct ConnectEntry
{
    std::wstring strFromHost; // empty: any host
    std::optional<uint16_t> nFromPort;
    std::wstring strToHost; // empty: keep the host
    std::optional<uint16_t> nToPort;
};

std::wstring_view StripBrackets(std::wstring_view strHost)
{
    if (strHost.size() >= 2 && strHost.front() == L'[' && strHost.back() == L']')
        return strHost.substr(1, strHost.size() - 2);
    return strHost;
}

std::wstring_view Trim(std::wstring_view text)
{
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t'))
        text.remove_suffix(1);
    return text;
}

// A host field at nPos: "[address]" or the text up to the next ':'.
bool ReadHostField(std::wstring_view entry, size_t& nPos, std::wstring& strHost)
{
    if (nPos < entry.size() && entry[nPos] == L'[') {
        size_t nClose = entry.find(L']', nPos);
        if (nClose == std::wstring_view::npos || nClose == nPos + 1)
            return false;
        strHost = entry.substr(nPos + 1, nClose - nPos - 1);
        nPos = nClose + 1;
        return true;
    }
    size_t nEnd = std::min(entry.find(L':', nPos), entry.size());
    strHost = entry.substr(nPos, nEnd - nPos);
    nPos = nEnd;
    return true;
}

// A port field at nPos: empty (nullopt) or a number from 1 to 65535.
bool ReadPortField(std::wstring_view entry, size_t& nPos, std::optional<uint16_t>& nPort)
{
    size_t nEnd = std::min(entry.find(L':', nPos), entry.size());
    std::wstring_view digits = entry.substr(nPos, nEnd - nPos);
    nPos = nEnd;
    nPort.reset();
    if (digits.empty())
        return true;
    if (digits.size() > 5)
        return false;
    uint32_t nValue = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return false;
        nValue = nValue * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (nValue == 0 || nValue > 65535)
        return false;
    nPort = static_cast<uint16_t>(nValue);
    return true;
}

bool ReadColon(std::wstring_view entry, size_t& nPos)
{
    if (nPos >= entry.size() || entry[nPos] != L':')
        return false;
    ++nPos;
    return true;
}

// "HOST1:PORT1:HOST2:PORT2"; nullopt when the entry is malformed.
std::optional<ConnectEntry> ParseEntry(std::wstring_view entry)
{
    ConnectEntry parsed;
    size_t nPos = 0;
    if (!ReadHostField(entry, nPos, parsed.strFromHost) || !ReadColon(entry, nPos) ||
        !ReadPortField(entry, nPos, parsed.nFromPort) || !ReadColon(entry, nPos) ||
        !ReadHostField(entry, nPos, parsed.strToHost) || !ReadColon(entry, nPos) ||
        !ReadPortField(entry, nPos, parsed.nToPort) || nPos != entry.size())
        return std::nullopt;
    return parsed;
}

enum class Wait
{
    Ready, // ready, or with an error that the next call will report
    Failed,
    TimedOut,
    Stopped,
};

bool IsSet(const std::atomic<bool>* pbStop)
{
    return pbStop && *pbStop;
}

// Waits until the socket is ready for events, in slices with a suspension point between them,
// for at most nBudgetMs of waiting in all (0xFFFFFFFF: no limit), and not past the stop flag.
Wait WaitReady(int hSocket, short nEvents, uint32_t nBudgetMs, const std::atomic<bool>* pbStop)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration waited{};
    for (;;) {
        if (IsSet(pbStop))
            return Wait::Stopped;
        pollfd pfd{hSocket, nEvents, 0};
        const Clock::time_point start = Clock::now();
        int n = poll(&pfd, 1, kWaitSliceMs);
        if (n > 0)
            return Wait::Ready;
        if (n < 0 && errno != EINTR)
            return Wait::Failed;
        waited += Clock::now() - start;
        if (nBudgetMs != 0xFFFFFFFF && waited >= std::chrono::milliseconds(nBudgetMs))
            return Wait::TimedOut;
        SuspensionPoint();
    }
}

// Connects to one address within nLimitMs; the connected socket in blocking mode, or -1.
int ConnectToAddress(const addrinfo& address, uint32_t nLimitMs, const std::atomic<bool>* pbStop)
{
    int hSocket =
        socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (hSocket < 0)
        return -1;
    // Non-blocking only while connecting, so the wait can pass suspension points.
    if (connect(hSocket, address.ai_addr, address.ai_addrlen) != 0) {
        int nError = 0;
        socklen_t nLength = sizeof(nError);
        if ((errno != EINPROGRESS && errno != EINTR) ||
            WaitReady(hSocket, POLLOUT, nLimitMs, pbStop) != Wait::Ready ||
            getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0 || nError != 0) {
            close(hSocket);
            return -1;
        }
    }
    int nFlags = fcntl(hSocket, F_GETFL);
    if (nFlags < 0 || fcntl(hSocket, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        close(hSocket);
        return -1;
    }
    return hSocket;
}

struct AddressListFree
{
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

} // namespace

ConnectTarget ResolveConnectTarget(const std::wstring& strHost, uint16_t nPort, std::wstring_view strOverride)
{
    const std::wstring_view strBareHost = StripBrackets(strHost);
    size_t nStart = 0;
    while (nStart <= strOverride.size()) {
        size_t nComma = std::min(strOverride.find(L',', nStart), strOverride.size());
        std::optional<ConnectEntry> entry = ParseEntry(Trim(strOverride.substr(nStart, nComma - nStart)));
        nStart = nComma + 1;
        if (!entry)
            continue;
        if (!entry->strFromHost.empty() && !EqualsNoCase(entry->strFromHost, strBareHost))
            continue;
        if (entry->nFromPort && *entry->nFromPort != nPort)
            continue;
        return {entry->strToHost.empty() ? strHost : entry->strToHost, entry->nToPort.value_or(nPort)};
    }
    return {strHost, nPort};
}

Socket::Socket(int hSocket, const std::atomic<bool>* pbStop) : m_hSocket(hSocket), m_pbStop(pbStop) {}

Socket::~Socket()
{
    Close();
}

void SetNameResolverForTests(NameResolver pResolver)
{
    g_pResolverForTests = pResolver;
}

std::unique_ptr<Socket> Socket::Connect(const std::wstring& strHost, uint16_t nPort, uint32_t nConnectLimitMs,
                                        const std::atomic<bool>* pbStop)
{
    SuspensionPoint();
    const ConnectTarget target = ResolveConnectTarget(strHost, nPort, GetEnv("BREVANTO_CONNECT_TO"));
    const std::string strName = ToUtf8(StripBrackets(target.strHost));
    if (strName.empty() || target.nPort == 0)
        return nullptr;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // IPv4 and IPv6, in the order the resolver prefers
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    if (ResolveName(strName, std::to_string(target.nPort), hints, pList, pbStop) != 0)
        return nullptr;
    std::unique_ptr<addrinfo, AddressListFree> list(pList);

    for (const addrinfo* p = list.get(); p && !IsSet(pbStop); p = p->ai_next) {
        int hSocket = ConnectToAddress(*p, nConnectLimitMs, pbStop);
        if (hSocket >= 0)
            return std::unique_ptr<Socket>(new Socket(hSocket, pbStop));
        SuspensionPoint();
    }
    return nullptr;
}

bool Socket::StartTls(const std::wstring& strServerName, const std::atomic<bool>* pbCancel)
{
    m_strTlsProblem.clear();
    if (m_hSocket < 0 || m_pTls) {
        m_strTlsProblem = m_pTls ? "TLS already started" : "not connected";
        return false;
    }
    // With a flag to look at, the handshake's reads wait in short slices; each slice that passes
    // in silence counts towards the receive limit.
    const uint32_t nLimitMs = m_nReceiveTimeoutMs;
    if (pbCancel)
        m_nReceiveTimeoutMs = std::min<uint32_t>(nLimitMs, kWaitSliceMs);
    uint64_t nSilentMs = 0;
    auto keepWaiting = [&] {
        nSilentMs += m_nReceiveTimeoutMs;
        return pbCancel && !*pbCancel && (nLimitMs == kNoLimit || nSilentMs < nLimitMs);
    };
    m_pTls = TlsSession::Start(*this, ToUtf8(strServerName), keepWaiting, m_strTlsProblem);
    m_nReceiveTimeoutMs = nLimitMs;
    if (pbCancel && *pbCancel && !m_pTls)
        m_strTlsProblem = "stopped during the TLS handshake";
    if (!m_pTls) {
        Close();
        return false;
    }
    return true;
}

bool Socket::SendAll(const void* pData, size_t nSize)
{
    if (m_hSocket < 0)
        return false;
    if (m_pTls)
        return m_pTls->Send(pData, nSize);
    return SendPlain(pData, nSize);
}

bool Socket::SendPlain(const void* pData, size_t nSize)
{
    SuspensionPoint();
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0) {
        // Once stopped, not another byte goes out.
        if (IsSet(m_pbStop))
            return false;
        // MSG_NOSIGNAL: a peer that has gone away is an error result, not SIGPIPE.
        ssize_t n = send(m_hSocket, p, nSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            nSize -= static_cast<size_t>(n);
            if (nSize > 0)
                SuspensionPoint();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitReady(m_hSocket, POLLOUT, m_nSendTimeoutMs, m_pbStop) != Wait::Ready)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int Socket::Recv(void* pBuffer, size_t nSize)
{
    if (m_hSocket < 0)
        return -1;
    if (nSize == 0)
        return 0;
    nSize = std::min<size_t>(nSize, INT_MAX);
    if (m_pTls)
        return m_pTls->Recv(pBuffer, nSize);
    bool bSilent = false;
    return RecvPlain(pBuffer, nSize, bSilent);
}

int Socket::RecvPlain(void* pBuffer, size_t nSize, bool& bSilent)
{
    bSilent = false;
    SuspensionPoint();
    for (;;) {
        ssize_t n = recv(m_hSocket, pBuffer, nSize, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        Wait wait = WaitReady(m_hSocket, POLLIN, m_nReceiveTimeoutMs, m_pbStop);
        if (wait != Wait::Ready) {
            bSilent = wait == Wait::TimedOut;
            return -1;
        }
    }
}

void Socket::ShutdownSend()
{
    if (m_hSocket < 0)
        return;
    if (m_pTls)
        m_pTls->SendCloseNotice();
    else
        shutdown(m_hSocket, SHUT_WR);
}

void Socket::Close()
{
    if (m_pTls) {
        // The close notice tells the server that nothing was cut; a peer that takes nothing
        // more is not waited on for long.
        m_nSendTimeoutMs = std::min<uint32_t>(m_nSendTimeoutMs, kCloseNoticeLimitMs);
        m_pTls->SendCloseNotice();
        m_pTls.reset();
    }
    if (m_hSocket >= 0) {
        close(m_hSocket);
        m_hSocket = -1;
    }
}

void Socket::Abort()
{
    m_pTls.reset();
    if (m_hSocket >= 0) {
        // A zero linger time makes close() drop the send queue and reset the connection.
        linger drop{1, 0};
        setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &drop, sizeof(drop));
        close(m_hSocket);
        m_hSocket = -1;
    }
}

} // namespace platform
