// Suite: threaded
#include "platform/socket/Socket.h"

#include "platform/thread/Thread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

using namespace platform;
using testing_support::ScopedEnv;

namespace {

constexpr int kPatienceMs = 10000;

// Polls a condition for up to ten seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string Pattern(size_t nSize, uint32_t nSeed)
{
    std::string bytes(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<char>((i * 131 + nSeed + i / 256) & 0xFF);
    return bytes;
}

// The server side, written with plain POSIX calls so it shares no code with what it tests.
bool ReadExactly(int hSocket, std::string& out, size_t nSize)
{
    char buffer[65536];
    while (out.size() < nSize) {
        ssize_t n = recv(hSocket, buffer, std::min(sizeof(buffer), nSize - out.size()), 0);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool WriteAll(int hSocket, const std::string& data)
{
    size_t nDone = 0;
    while (nDone < data.size()) {
        ssize_t n = send(hSocket, data.data() + nDone, data.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

// A TCP listener on an ephemeral loopback port that serves one connection on its own thread.
class Listener
{
public:
    // AF_INET listens on 127.0.0.1, AF_INET6 on ::1. IsOpen() is false when that is not possible
    // (no IPv6 on the machine); bListen false binds the port without listening.
    explicit Listener(int nFamily, bool bListen = true)
    {
        m_hSocket = socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t nLength = 0;
        if (nFamily == AF_INET) {
            auto* p = reinterpret_cast<sockaddr_in*>(&address);
            p->sin_family = AF_INET;
            p->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            nLength = sizeof(sockaddr_in);
        } else {
            auto* p = reinterpret_cast<sockaddr_in6*>(&address);
            p->sin6_family = AF_INET6;
            p->sin6_addr = in6addr_loopback;
            nLength = sizeof(sockaddr_in6);
        }
        if (m_hSocket < 0 || bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), nLength) != 0 ||
            (bListen && listen(m_hSocket, 4) != 0) ||
            getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            return;
        m_nPort = ntohs(nFamily == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_hSocket >= 0)
            close(m_hSocket);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool IsOpen() const { return m_nPort != 0; }
    uint16_t Port() const { return m_nPort; }

    // Accepts one connection (waiting up to ten seconds) and hands it to handler on the
    // listener's thread; the connection is closed when handler returns.
    void Serve(std::function<void(int hClient)> handler)
    {
        m_thread = std::thread([this, handler = std::move(handler)] {
            pollfd pfd{m_hSocket, POLLIN, 0};
            if (poll(&pfd, 1, kPatienceMs) != 1)
                return;
            int hClient = accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (hClient < 0)
                return;
            timeval timeout{kPatienceMs / 1000, 0}; // a broken test must not hang the server
            setsockopt(hClient, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            setsockopt(hClient, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
            handler(hClient);
            close(hClient);
        });
    }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_hSocket = -1;
    uint16_t m_nPort = 0;
    std::thread m_thread;
};

} // namespace

TEST(ConnectTo, OverrideTextRedirectsTheFirstMatchingEntry)
{
    struct Case
    {
        const wchar_t* pszOverride;
        const wchar_t* pszHost;
        uint16_t nPort;
        ConnectTarget expected;
    } cases[] = {
        {L"", L"www.example.test", 80, {L"www.example.test", 80}},
        {L"www.example.test:80:127.0.0.1:8080", L"www.example.test", 80, {L"127.0.0.1", 8080}},
        {L"WWW.Example.TEST:80:127.0.0.1:8080", L"www.example.test", 80, {L"127.0.0.1", 8080}},
        {L"www.example.test:80:127.0.0.1:8080", L"www.example.test", 443, {L"www.example.test", 443}},
        {L"www.example.test:80:127.0.0.1:8080", L"example.test", 80, {L"example.test", 80}},
        {L":80:127.0.0.1:8080", L"any.host", 80, {L"127.0.0.1", 8080}},
        {L"www.example.test::127.0.0.1:8080", L"www.example.test", 443, {L"127.0.0.1", 8080}},
        {L"::127.0.0.1:", L"any.host", 81, {L"127.0.0.1", 81}},
        {L"www.example.test:80::8080", L"www.example.test", 80, {L"www.example.test", 8080}},
        {L"www.example.test:80:[::1]:9000", L"www.example.test", 80, {L"::1", 9000}},
        {L"[::1]:80:[fe80::2]:", L"::1", 80, {L"fe80::2", 80}},
        {L"[::1]:80:h:1", L"[::1]", 80, {L"h", 1}},
        {L"a:80:first:1,a:80:second:2", L"a", 80, {L"first", 1}},
        {L"b:80:other:1, a:80:second:2 ", L"a", 80, {L"second", 2}},
        // Malformed entries are skipped, the good one after them still counts.
        {L"garbage,a:99999:x:1,a:80:x:0,a:8o:x:1,a:80:[::1:5,a:80:x:1:2,a:80:x,,a:80:good:7",
         L"a",
         80,
         {L"good", 7}},
        {L"a:80:[]:1", L"a", 80, {L"a", 80}},
    };
    for (const Case& c : cases) {
        ConnectTarget target = ResolveConnectTarget(c.pszHost, c.nPort, c.pszOverride);
        EXPECT_EQ(target.strHost, c.expected.strHost) << c.pszOverride;
        EXPECT_EQ(target.nPort, c.expected.nPort) << c.pszOverride;
    }
}

TEST(Socket, OverrideReachesLoopbackListenerAndBytesArriveUnchanged)
{
    struct Family
    {
        int nFamily;
        const char* pszAddress;
    } families[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "[::1]"}};
    // Large enough that sending takes many partial writes.
    const std::string request = Pattern(3 * 1024 * 1024, 1);
    const std::string reply = Pattern(1024 * 1024 + 17, 2);
    for (const Family& family : families) {
        Listener listener(family.nFamily);
        if (!listener.IsOpen()) {
            ASSERT_NE(family.nFamily, AF_INET) << "cannot listen on 127.0.0.1";
            std::cout << "no IPv6 loopback here; only IPv4 checked\n";
            continue;
        }
        SCOPED_TRACE(family.pszAddress);
        std::string received;
        listener.Serve([&](int hClient) {
            if (ReadExactly(hClient, received, request.size()))
                WriteAll(hClient, reply);
        });
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", "www.example.test:80:" + std::string(family.pszAddress) +
                                                       ":" + std::to_string(listener.Port()));

        std::unique_ptr<Socket> socket = Socket::Connect(L"www.example.test", 80);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(socket->SendAll(request.data(), request.size()));
        std::string answer;
        char buffer[10000];
        int n = 0;
        while ((n = socket->Recv(buffer, sizeof(buffer))) > 0)
            answer.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(n, 0); // the server closed after its reply
        EXPECT_EQ(socket->Recv(buffer, sizeof(buffer)), 0);
        listener.Join();
        EXPECT_TRUE(received == request) << "the server got " << received.size() << " bytes";
        EXPECT_TRUE(answer == reply) << "the client got " << answer.size() << " bytes";
    }
}

TEST(Socket, RefusedConnectionGivesNull)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    // A port that is bound but not listening refuses, and nobody else can take it meanwhile.
    Listener bound(AF_INET, false);
    ASSERT_TRUE(bound.IsOpen());
    EXPECT_FALSE(Socket::Connect(L"127.0.0.1", bound.Port()));
}

TEST(Socket, UnresolvableHostGivesNull)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    EXPECT_FALSE(Socket::Connect(L"no-such-host.invalid", 80));
    EXPECT_FALSE(Socket::Connect(L"", 80));
}

TEST(Socket, PeerClosingGivesRecvZeroAndSendFailsWithoutSignal)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.IsOpen());
    listener.Serve([](int hClient) { WriteAll(hClient, "bye"); });
    std::unique_ptr<Socket> socket = Socket::Connect(L"127.0.0.1", listener.Port());
    ASSERT_TRUE(socket);

    char buffer[16];
    std::string got;
    int n = 0;
    while ((n = socket->Recv(buffer, sizeof(buffer))) > 0)
        got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "bye");
    listener.Join();

    // The first send to a closed peer may still be accepted locally; the peer's reset makes a
    // later one fail, and without MSG_NOSIGNAL that would kill the test with SIGPIPE.
    const std::string data(1000, 'x');
    EXPECT_TRUE(WaitFor([&] { return !socket->SendAll(data.data(), data.size()); }));

    socket->Close();
    socket->Close();
    EXPECT_EQ(socket->Recv(buffer, sizeof(buffer)), -1);
    EXPECT_FALSE(socket->SendAll("x", 1));
}

// A peer that takes nothing: with a send limit, SendAll gives up instead of waiting for ever, and
// the sending side can still be ended so the peer sees the end of what arrived.
TEST(Socket, SendLimitEndsASendThePeerDoesNotTake)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.IsOpen());
    std::atomic<bool> bRelease{false};
    listener.Serve([&](int) {
        while (!bRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::unique_ptr<Socket> socket = Socket::Connect(L"127.0.0.1", listener.Port(), 5000);
    ASSERT_TRUE(socket);
    socket->SetSendTimeout(300);
    // Far more than the two sides' buffers hold.
    const std::string data(64 << 20, 'x');
    EXPECT_FALSE(socket->SendAll(data.data(), data.size()));
    socket->ShutdownSend();
    bRelease = true;
    listener.Join();
}

// Another thread's stop flag ends a send the peer does not take, and every later wait; Abort then
// drops what the system still queues, so the peer sees a reset after far less than was sent.
TEST(Socket, AStopFlagEndsTheWaitsAndAbortDropsWhatIsQueued)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.IsOpen());
    std::atomic<bool> bRelease{false};
    size_t nReceived = 0;
    int nEndError = 0;
    listener.Serve([&](int hClient) {
        while (!bRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char buffer[65536];
        ssize_t n;
        while ((n = recv(hClient, buffer, sizeof(buffer), 0)) > 0)
            nReceived += static_cast<size_t>(n);
        nEndError = n < 0 ? errno : 0;
    });
    std::atomic<bool> bStop{false};
    std::unique_ptr<Socket> socket = Socket::Connect(L"127.0.0.1", listener.Port(), 5000, &bStop);
    ASSERT_TRUE(socket);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bStop = true;
    });
    const std::string data(64 << 20, 'x'); // far more than the two sides' buffers hold
    EXPECT_FALSE(socket->SendAll(data.data(), data.size()));
    stopper.join();
    char byte = 0;
    EXPECT_EQ(socket->Recv(&byte, 1), -1);
    socket->Abort();
    bRelease = true;
    listener.Join();
    EXPECT_LT(nReceived, data.size());
    EXPECT_EQ(nEndError, ECONNRESET);

    EXPECT_FALSE(Socket::Connect(L"127.0.0.1", listener.Port(), 5000, &bStop)) << "stopped before it began";
}

TEST(Socket, SuspendedWorkerParksInRecvAndReceivesAfterResume)
{
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.IsOpen());
    std::atomic<bool> bSendNow{false};
    std::atomic<bool> bSent{false};
    listener.Serve([&](int hClient) {
        if (!WaitFor([&] { return bSendNow.load(); }))
            return;
        bSent = WriteAll(hClient, "late data");
        // Stay connected until the worker has read, so only the data can end its Recv.
        std::string rest;
        ReadExactly(hClient, rest, 1);
    });

    std::atomic<bool> bInRecv{false};
    std::mutex lock;
    std::string received;
    const uint16_t nPort = listener.Port();
    std::unique_ptr<Thread> worker = Thread::Create([&]() -> uint32_t {
        std::unique_ptr<Socket> socket = Socket::Connect(L"127.0.0.1", nPort);
        if (!socket)
            return 1;
        bInRecv = true;
        char buffer[64];
        int n = socket->Recv(buffer, sizeof(buffer));
        if (n <= 0)
            return 2;
        {
            std::lock_guard<std::mutex> guard(lock);
            received.assign(buffer, static_cast<size_t>(n));
        }
        socket->SendAll("!", 1);
        return 0;
    });
    ASSERT_TRUE(worker);
    // Whatever happens below, the worker must be done before the locals it uses go away.
    struct FinishWorker
    {
        Thread& thread;
        ~FinishWorker()
        {
            while (thread.Resume() > 1) {
            }
            thread.Wait(kPatienceMs * 2);
        }
    } finish{*worker};
    ASSERT_TRUE(WaitFor([&] { return bInRecv.load(); }));
    // Give the worker time to enter its wait; parking at Recv's first suspension point would
    // pass as well, but this way the test normally parks it in the middle of the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    worker->Suspend();
    EXPECT_TRUE(WaitFor([&] { return worker->IsParked(); }));
    bSendNow = true;
    ASSERT_TRUE(WaitFor([&] { return bSent.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(worker->IsParked()) << "data arriving must not wake a suspended worker";
    EXPECT_FALSE(worker->HasEnded());

    worker->Resume();
    ASSERT_TRUE(worker->Wait(kPatienceMs));
    uint32_t nExitCode = 99;
    EXPECT_TRUE(worker->GetExitCode(nExitCode));
    EXPECT_EQ(nExitCode, 0u);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(received, "late data");
}
