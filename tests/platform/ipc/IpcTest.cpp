// Suite: threaded
#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcProtocol.h"
#include "platform/ipc/IpcServer.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::IpcServer;
using platform::SendIpcMessage;
using platform::ToUtf8;

using testing_support::OpenDescriptors;

namespace {

// Default window title for the fixture's server and senders; SocketPath turns it into the socket
// file's path under the test's runtime folder.
const std::wstring kTitle = L"Brevanto Games";
constexpr auto kPatience = std::chrono::seconds(10); // how long a test waits for something to happen

// One handler invocation as the server saw it, plus the thread it ran on, so tests can check that
// values arrived unchanged and that the handler ran off the caller's thread.
struct Call
{
    uint32_t nMessage = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::thread::id thread;
};

// Works in unsigned arithmetic so overflow wraps modulo 2^N instead of being signed overflow, then
// casts back; e.g. (12, 0) gives 24 and (7, -40) gives 14 - 40 = -26.
intptr_t Expected(uintptr_t wParam, intptr_t lParam)
{
    return static_cast<intptr_t>(wParam * 2 + static_cast<uintptr_t>(lParam)); // wraps like the handler
}

// What a server's handler and log saw, read safely from the test thread. The handler answers
// wParam * 2 + lParam; with a gate closed it waits at the gate first.
class Recorder
{
public:
    // The lambda captures this, so the Recorder must outlive any server using it. The call is
    // recorded under the mutex, and the lock is released before m_entered is set and the gate is
    // waited on, so the test thread can read Calls() while a handler is held at the gate.
    IpcServer::Handler Handler()
    {
        return [this](uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_arrCalls.push_back({nMessage, wParam, lParam, std::this_thread::get_id()});
            }
            m_entered.Set();
            m_gate.Wait(platform::kInfinite);
            return Expected(wParam, lParam);
        };
    }

    // Appends each server log line under the same mutex the handler uses, since the server calls
    // it from its own thread.
    IpcServer::Log Log()
    {
        return [this](const std::wstring& strLine) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrLines.push_back(strLine);
        };
    }

    // Returns a copy so the caller can iterate without holding the lock while the server keeps
    // recording.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrCalls;
    }

    // Joins every logged line with a trailing newline; with nothing logged the result is "", which
    // tests compare against to show a clean exchange.
    std::string Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string strAll;
        for (const std::wstring& strLine : m_arrLines)
            strAll += ToUtf8(strLine) + "\n";
        return strAll;
    }

    // Polls the joined log every 10 ms until the fragment appears or kPatience passes, returning
    // false on timeout; needed because log lines are written on the server thread after the sender
    // has already seen the connection close.
    bool WaitForLine(const std::string& strFragment)
    {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (Lines().find(strFragment) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Starts open, so the handler passes straight through; a test calls Reset() to hold handlers
    // and Set() to release them.
    platform::Event m_gate{true, true};
    // Set by each handler call after it has recorded the call, so a test can wait until the server
    // is inside the handler.
    platform::Event m_entered{false, false};

private:
    // Guards both vectors, which the server thread writes and the test thread reads.
    std::mutex m_mutex;
    std::vector<Call> m_arrCalls;
    std::vector<std::wstring> m_arrLines;
};

// Every test gets a runtime folder of its own.
class IpcTest : public ::testing::Test
{
protected:
    // Uses EXPECT rather than ASSERT because ASSERT cannot return a value; callers ASSERT on the
    // returned pointer, and the error text is printed when Start fails.
    std::unique_ptr<IpcServer> StartServer(const std::wstring& strTitle = kTitle)
    {
        std::wstring strError;
        auto server = IpcServer::Start(strTitle, m_recorder.Handler(), m_recorder.Log(), &strError);
        EXPECT_TRUE(server) << ToUtf8(strError);
        return server;
    }

    // Declared before m_env, which points XDG_RUNTIME_DIR at this folder, so every socket path in
    // a test lands in its own folder and the variable is restored before the folder goes.
    testing_support::TempDir m_dir;
    testing_support::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_dir.Path()};
    Recorder m_recorder;
};

// The result depends on XDG_RUNTIME_DIR and TMPDIR at the moment of the call, so tests that change
// them get the matching path.
std::string SocketPath(const std::wstring& strTitle = kTitle)
{
    return ToUtf8(platform::GetIpcSocketPath(strTitle));
}

// Appends the low nBytes of nValue, least significant first; e.g. 0x4C8 with 4 bytes appends C8 04
// 00 00.
void PutLe(std::string& strBytes, uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        strBytes.push_back(static_cast<char>(nValue >> (8 * i)));
}

// A request written out by hand, so the tests pin the bytes on the wire independently of the
// code that encodes them.
std::string RequestBytes(uint32_t nMessage, uint64_t wParam, int64_t lParam, uint32_t nVersion = 1,
                         uint32_t nMagic = 0x4D565242, uint32_t nReserved = 0)
{
    // 32 bytes: four 4-byte fields (magic, version, message, reserved), then wParam and lParam as
    // 8 bytes each, lParam's two's complement bits kept by the cast. The defaults give a valid
    // request; tests override version, magic or reserved to make bad ones.
    std::string strBytes;
    PutLe(strBytes, nMagic, 4);
    PutLe(strBytes, nVersion, 4);
    PutLe(strBytes, nMessage, 4);
    PutLe(strBytes, nReserved, 4);
    PutLe(strBytes, wParam, 8);
    PutLe(strBytes, static_cast<uint64_t>(lParam), 8);
    return strBytes;
}

// 24 bytes: magic, version, status, a zero field, then the 8-byte result; tests pair status 0 with
// a handler result and status 1 with a version refusal.
std::string ReplyBytes(uint32_t nStatus, int64_t nResult, uint32_t nVersion = 1)
{
    std::string strBytes;
    PutLe(strBytes, 0x4D565242, 4);
    PutLe(strBytes, nVersion, 4);
    PutLe(strBytes, nStatus, 4);
    PutLe(strBytes, 0, 4);
    PutLe(strBytes, static_cast<uint64_t>(nResult), 8);
    return strBytes;
}

// A connection made by hand, for what a well-behaved sender never does.
class RawConnection
{
public:
    // The path is cut to leave room for the terminating zero; on a failed connect the socket is
    // closed and the handle set to -1, so IsOpen() reports false.
    explicit RawConnection(const std::string& strPath)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, strPath.c_str(), sizeof(address.sun_path) - 1);
        m_hSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(m_hSocket);
            m_hSocket = -1;
        }
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool IsOpen() const { return m_hSocket >= 0; }

    // True only when the whole buffer went out in one call; MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    bool Send(const std::string& strBytes)
    {
        return send(m_hSocket, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(strBytes.size());
    }

    // A half close: the server reads end of stream and can act at once, while this side can still
    // read a reply.
    void ShutdownWrite() { shutdown(m_hSocket, SHUT_WR); }

    // Everything the server sends until it closes the connection; nullopt when it stays open.
    std::optional<std::string> ReadUntilClosed()
    {
        // Polls in 100 ms slices until kPatience; recv returning 0 or failing with ECONNRESET
        // counts as closed and returns what arrived, possibly "", which tells "closed without a
        // reply" apart from nullopt. Other errors keep the loop going.
        std::string strReceived;
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_hSocket, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            char buf[256];
            ssize_t n = recv(m_hSocket, buf, sizeof(buf), 0);
            if (n > 0)
                strReceived.append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno == ECONNRESET)
                return strReceived;
        }
        return std::nullopt;
    }

    // Resetting the handle makes a second Close(), including the destructor's, do nothing.
    void Close()
    {
        if (m_hSocket >= 0)
            close(m_hSocket);
        m_hSocket = -1;
    }

private:
    int m_hSocket = -1;
};

// A socket file that nobody listens on, as a crashed launcher leaves it.
void MakeStaleSocket(const std::string& strPath)
{
    // Binding creates the socket file; closing without unlinking leaves it with no listener. A
    // failed ASSERT here ends only this helper, though the test is still marked failed.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, strPath.c_str(), sizeof(address.sun_path) - 1);
    int hSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    close(hSocket);
    struct stat st
    {
    };
    ASSERT_EQ(lstat(strPath.c_str(), &st), 0);
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
}

} // namespace

TEST_F(IpcTest, RoundTripCarriesExactValuesAndRunsTheHandlerOnTheServerThread)
{
    struct Case
    {
        uint32_t nMessage;
        uintptr_t wParam;
        intptr_t lParam;
    };
    // Zero, the extremes of every field and values with the top bit set, so any truncation or sign
    // mix-up on the wire shows in the reply or the recorded call.
    const Case arrCases[] = {
        {0x0010, 0, 0},
        {0x04C8, 12, 0},
        {0x8001, 7, -40},
        {0xFFFFFFFF, UINTPTR_MAX, INTPTR_MIN},
        {0x0111, 0x0123456789ABCDEF, INTPTR_MAX},
        {0x0400, 0x8000000000000000, -1},
    };
    auto server = StartServer();
    ASSERT_TRUE(server);
    // Sends one at a time, so handler calls arrive in case order and can be compared by index
    // below.
    for (const Case& c : arrCases) {
        std::wstring strError;
        std::optional<intptr_t> result = SendIpcMessage(kTitle, c.nMessage, c.wParam, c.lParam, &strError);
        ASSERT_TRUE(result) << ToUtf8(strError);
        EXPECT_EQ(*result, Expected(c.wParam, c.lParam)) << c.nMessage;
    }
    std::vector<Call> arrCalls = m_recorder.Calls();
    ASSERT_EQ(arrCalls.size(), std::size(arrCases));
    for (size_t i = 0; i < arrCalls.size(); ++i) {
        EXPECT_EQ(arrCalls[i].nMessage, arrCases[i].nMessage);
        EXPECT_EQ(arrCalls[i].wParam, arrCases[i].wParam);
        EXPECT_EQ(arrCalls[i].lParam, arrCases[i].lParam);
        // The handler must run on the server's thread, never on the sender's.
        EXPECT_NE(arrCalls[i].thread, std::this_thread::get_id());
    }
    // A valid exchange writes nothing to the log.
    EXPECT_EQ(m_recorder.Lines(), "");
}

// The bytes on the wire, written by hand: a sender built from other sources must still agree.
TEST_F(IpcTest, HandWrittenRequestGetsTheExpectedReplyBytes)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    RawConnection conn(SocketPath());
    ASSERT_TRUE(conn.IsOpen());
    // wParam has bits in both 32-bit halves and lParam is negative; the reply must carry status 0
    // and 2 * 0x100000001 - 3 = 0x1FFFFFFFF.
    ASSERT_TRUE(conn.Send(RequestBytes(0x4C8, 0x100000001, -3)));
    EXPECT_EQ(conn.ReadUntilClosed(), ReplyBytes(0, 0x200000002 - 3));
    ASSERT_EQ(m_recorder.Calls().size(), 1u);
    EXPECT_EQ(m_recorder.Calls()[0].lParam, -3);
}

// Titles that only differ in characters a file name cannot hold still get sockets of their own.
TEST_F(IpcTest, WindowsWithDifferentTitlesDoNotMix)
{
    // Titles differing only in a separator, its replacement character, a newline or non-ASCII
    // text; each must still get a socket of its own.
    const std::wstring arrTitles[] = {L"Brevanto Games", L"Brevanto Games 2", L"A/B", L"A_B",
                                      L"A\nB",           L"Игры Бреванто"};
    std::vector<std::unique_ptr<IpcServer>> arrServers;
    // Recorders sit behind unique_ptr so their addresses, captured by the handlers, stay fixed as
    // the vector grows.
    std::vector<std::unique_ptr<Recorder>> arrRecorders;
    for (const std::wstring& strTitle : arrTitles) {
        arrRecorders.push_back(std::make_unique<Recorder>());
        std::wstring strError;
        arrServers.push_back(IpcServer::Start(strTitle, arrRecorders.back()->Handler(),
                                              arrRecorders.back()->Log(), &strError));
        ASSERT_TRUE(arrServers.back()) << ToUtf8(strTitle) << ": " << ToUtf8(strError);
    }
    for (size_t i = 0; i < std::size(arrTitles); ++i) {
        std::wstring strError;
        // Title i gets message 0x400 + i, wParam i and lParam 0, so its answer is 2 * i; the check
        // below then demands exactly that one call per recorder.
        EXPECT_EQ(SendIpcMessage(arrTitles[i], 0x400 + static_cast<uint32_t>(i), i, 0, &strError),
                  static_cast<intptr_t>(2 * i))
            << ToUtf8(strError);
    }
    for (size_t i = 0; i < std::size(arrTitles); ++i) {
        std::vector<Call> arrCalls = arrRecorders[i]->Calls();
        ASSERT_EQ(arrCalls.size(), 1u) << ToUtf8(arrTitles[i]);
        EXPECT_EQ(arrCalls[0].nMessage, 0x400 + i);
    }
}

TEST_F(IpcTest, SocketPathLivesInTheRuntimeFolderOrInThePrivateFolder)
{
    // With XDG_RUNTIME_DIR set, the file sits directly in it, named from a fixed prefix, the title
    // and ".sock".
    EXPECT_EQ(SocketPath(), m_dir.Path() + "/brevanto-Brevanto Games.sock");
    // An empty title has no path at all.
    EXPECT_EQ(platform::GetIpcSocketPath(L""), L"");

    // Without a usable runtime folder, the path falls back to a per-user folder under TMPDIR named
    // with the uid, which must be created with mode 0700.
    testing_support::TempDir temp;
    testing_support::ScopedEnv tmpdir("TMPDIR", temp.Path());
    const std::string strPrivate = temp / ("brevanto-" + std::to_string(getuid()));
    const std::string strFallback = strPrivate + "/brevanto-Brevanto Games.sock";
    {
        testing_support::ScopedEnv unset("XDG_RUNTIME_DIR", "", true);
        EXPECT_EQ(SocketPath(), strFallback);
        EXPECT_EQ(testing_support::FileMode(strPrivate), 0700);
    }
    // A relative runtime folder, or one that does not exist, is unusable and falls back the same
    // way.
    for (const std::string& strUnusable : {std::string("relative/dir"), m_dir / "missing"}) {
        testing_support::ScopedEnv env("XDG_RUNTIME_DIR", strUnusable);
        EXPECT_EQ(SocketPath(), strFallback) << strUnusable;
    }

    // A replaced character never leaves a separator or a control character in the name.
    std::string strName = std::filesystem::path(SocketPath(L"../x/\x01y")).filename().string();
    // The filename must hold neither '/' nor the control character; the explicit length keeps
    // "\x01" in the set.
    EXPECT_EQ(strName.find_first_of(std::string("/\x01", 2)), std::string::npos) << strName;
    // The parent stays the runtime folder, so "../" in a title cannot move the file elsewhere.
    EXPECT_EQ(std::filesystem::path(SocketPath(L"../x/\x01y")).parent_path().string(), m_dir.Path());
}

// sockaddr_un holds 107 bytes of path; longer titles are cut (whole characters) and told apart by a hash.
TEST_F(IpcTest, LongTitlesGetDistinctPathsThatFitASocketAddress)
{
    // 200 two-byte UTF-8 characters make 400 bytes, far past the limit; the titles differ only in
    // their last character, so a cut alone would make them collide.
    const std::wstring strLong(200, L'Ж');
    const std::string strA = SocketPath(strLong + L"A");
    const std::string strB = SocketPath(strLong + L"B");
    EXPECT_NE(strA, strB);
    for (const std::string& strPath : {strA, strB}) {
        EXPECT_LE(strPath.size(), sizeof(sockaddr_un::sun_path) - 1);
        // Cutting at whole characters keeps the path valid UTF-8.
        EXPECT_TRUE(platform::IsValidUtf8(strPath)) << strPath;
        EXPECT_EQ(strPath.rfind(m_dir.Path(), 0), 0u) << strPath;
    }

    auto server = StartServer(strLong + L"A");
    ASSERT_TRUE(server);
    std::wstring strError;
    // 2 * 2 + 3 = 7 from A's server; B's path must not reach it.
    EXPECT_EQ(SendIpcMessage(strLong + L"A", 1, 2, 3, &strError), 7) << ToUtf8(strError);
    EXPECT_FALSE(SendIpcMessage(strLong + L"B", 1, 2, 3));
}

TEST_F(IpcTest, NoSuchWindowGivesNulloptWithAClearError)
{
    std::wstring strError;
    EXPECT_FALSE(SendIpcMessage(L"Nobody Home", 0x10, 0, 0, &strError));
    EXPECT_NE(ToUtf8(strError).find("no window titled \"Nobody Home\" is running"), std::string::npos)
        << ToUtf8(strError);

    // A stale socket file (nobody listening) reads the same.
    MakeStaleSocket(SocketPath(L"Nobody Home"));
    // A connect refused on a leftover socket file must read like a missing one.
    EXPECT_FALSE(SendIpcMessage(L"Nobody Home", 0x10, 0, 0, &strError));
    EXPECT_NE(ToUtf8(strError).find("no window titled"), std::string::npos) << ToUtf8(strError);

    EXPECT_FALSE(SendIpcMessage(L"", 0x10, 0, 0, &strError));
    EXPECT_NE(strError, L"");
    // With no error pointer the call still fails, writing no message.
    EXPECT_FALSE(SendIpcMessage(L"Nobody Home", 0x10, 0, 0)); // no error wanted: nothing written
}

TEST_F(IpcTest, StaleSocketFileIsReplacedAndTheNewOneIsPrivate)
{
    MakeStaleSocket(SocketPath());
    auto server = StartServer();
    ASSERT_TRUE(server);
    // 5 * 2 + 1 = 11 shows the new server took over the stale path.
    EXPECT_EQ(SendIpcMessage(kTitle, 0x10, 5, 1), 11);

    struct stat st
    {
    };
    ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The new socket file is lstat'ed, so a link would not pass, and must allow only its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IpcTest, TakenPathMakesStartFailAndLosesNothing)
{
    auto first = StartServer();
    ASSERT_TRUE(first);
    std::wstring strError;
    // A second Start on a title that is already served must fail rather than take the path over.
    EXPECT_FALSE(IpcServer::Start(
        kTitle, [](uint32_t, uintptr_t, intptr_t) { return intptr_t{-1}; }, nullptr, &strError));
    EXPECT_NE(ToUtf8(strError).find("already listens"), std::string::npos) << ToUtf8(strError);
    // 1 * 2 + 0 = 2 comes from the first server's handler; the refused one would answer -1.
    EXPECT_EQ(SendIpcMessage(kTitle, 1, 1, 0), 2); // still the first server
    first.reset();

    // Something that is not a socket stays where it is, untouched.
    testing_support::WriteFile(SocketPath(), "not a socket");
    // A regular file in the socket's place makes Start fail and keeps its contents.
    EXPECT_FALSE(IpcServer::Start(kTitle, m_recorder.Handler(), nullptr, &strError));
    EXPECT_NE(ToUtf8(strError).find("is not a socket"), std::string::npos) << ToUtf8(strError);
    EXPECT_EQ(testing_support::ReadFile(SocketPath()), "not a socket");

    EXPECT_FALSE(IpcServer::Start(L"", m_recorder.Handler(), nullptr, &strError));
    EXPECT_NE(strError, L"");
}

TEST_F(IpcTest, MalformedRequestsAreDroppedAndTheServerServesOn)
{
    const std::string strValid = RequestBytes(0x10, 1, 2);
    struct Case
    {
        const char* pszName;
        std::string strBytes;
        bool bShutdownWrite; // the sender says it is done: the server need not wait for the deadline
        const char* pszLogged;
    };
    // The short request half closes so the server can judge it at once; the others carry at least
    // 32 bytes, enough to decide without waiting for the deadline.
    const Case arrCases[] = {
        {"short", strValid.substr(0, 10), true, "short request (10 of 32 bytes)"},
        {"wrong magic", RequestBytes(0x10, 1, 2, 1, 0x50545448), false, "wrong magic number"},
        {"oversized garbage", std::string(4096, 'x'), false, "more than the 32 bytes"},
        {"request with a tail", strValid + "tail", false, "more than the 32 bytes"},
        {"reserved field set", RequestBytes(0x10, 1, 2, 1, 0x4D565242, 7), false, "reserved field"},
    };
    auto server = StartServer();
    ASSERT_TRUE(server);
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        RawConnection conn(SocketPath());
        ASSERT_TRUE(conn.IsOpen());
        ASSERT_TRUE(conn.Send(c.strBytes));
        if (c.bShutdownWrite)
            conn.ShutdownWrite();
        // Each bad request ends with the connection closed and no bytes sent back.
        EXPECT_EQ(conn.ReadUntilClosed(), "") << "closed without a reply";
        EXPECT_TRUE(m_recorder.WaitForLine(c.pszLogged)) << m_recorder.Lines();
        // A valid request after each bad one gets 3 * 2 + 4 = 10, so the server keeps serving.
        EXPECT_EQ(SendIpcMessage(kTitle, 0x11, 3, 4), 10);
    }
    std::vector<Call> arrCalls = m_recorder.Calls();
    ASSERT_EQ(arrCalls.size(), std::size(arrCases));
    // Only the valid follow-ups reached the handler: one call per case, each with message 0x11.
    for (const Call& call : arrCalls)
        EXPECT_EQ(call.nMessage, 0x11u);
}

// A request of another version gets a refusal that says which version the server speaks.
TEST_F(IpcTest, RequestOfAnotherVersionIsRefusedWithoutCallingTheHandler)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    RawConnection conn(SocketPath());
    ASSERT_TRUE(conn.Send(RequestBytes(0x10, 1, 2, 2)));
    // The refusal carries status 1, the server's version 1 and a zero result.
    EXPECT_EQ(conn.ReadUntilClosed(), ReplyBytes(1, 0, 1));
    EXPECT_TRUE(m_recorder.WaitForLine("version 2"));
    EXPECT_TRUE(m_recorder.Calls().empty());
}

TEST_F(IpcTest, SilentSenderHoldsUpNobodyAndIsDroppedAtTheDeadline)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    // One connection sends nothing and the other 20 of the 32 bytes; both stay open while the
    // others are served.
    RawConnection silent(SocketPath());
    RawConnection halfway(SocketPath());
    ASSERT_TRUE(silent.IsOpen() && halfway.IsOpen());
    ASSERT_TRUE(halfway.Send(RequestBytes(0x10, 1, 2).substr(0, 20)));

    for (int i = 0; i < 3; ++i) {
        std::wstring strError;
        EXPECT_EQ(SendIpcMessage(kTitle, 0x10, 1, i, &strError), 2 + i) << ToUtf8(strError);
        // Served while the silent ones still wait: a server that read connections one after the
        // other would drop them at their deadline first. (A local exchange takes microseconds;
        // the deadline is seconds away.)
        if (i == 0) {
            EXPECT_EQ(m_recorder.Lines(), "");
        }
    }
    // ReadUntilClosed waits up to kPatience, so both connections must be dropped within that time
    // for these to pass.
    EXPECT_EQ(silent.ReadUntilClosed(), "");
    EXPECT_EQ(halfway.ReadUntilClosed(), "");
    // The log names how many bytes each dropped sender had delivered.
    EXPECT_TRUE(m_recorder.WaitForLine("sent 0 of 32 bytes")) << m_recorder.Lines();
    EXPECT_TRUE(m_recorder.WaitForLine("sent 20 of 32 bytes")) << m_recorder.Lines();
}

// Without MSG_NOSIGNAL the reply to a departed sender would raise SIGPIPE and end this process.
TEST_F(IpcTest, SenderThatLeavesBeforeTheReplyDoesNoHarm)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    // Closes the gate so the handler blocks after recording the call.
    m_recorder.m_gate.Reset();
    {
        RawConnection conn(SocketPath());
        ASSERT_TRUE(conn.Send(RequestBytes(0x4C8, 1, 0)));
        // Waits until the server is inside the handler; leaving the block then closes the
        // connection before any reply is sent.
        ASSERT_TRUE(m_recorder.m_entered.Wait(10000));
    }
    // Releases the handler, so the server writes its reply to a connection whose peer is gone.
    m_recorder.m_gate.Set();
    EXPECT_TRUE(m_recorder.WaitForLine("left before its reply")) << m_recorder.Lines();
    // 2 * 2 = 4 shows the server survived and still serves.
    EXPECT_EQ(SendIpcMessage(kTitle, 0x10, 2, 0), 4);
}

// While the handler is busy, other senders queue up and are answered in turn.
TEST_F(IpcTest, SendersFromManyThreadsAllGetTheirOwnAnswer)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    // 8 threads times 20 requests; each expects 2 * t + i, and a failed send (nullopt) counts as
    // wrong too.
    constexpr int kThreads = 8, kEach = 20;
    std::atomic<int> nWrong{0};
    std::vector<std::thread> arrThreads;
    for (int t = 0; t < kThreads; ++t) {
        arrThreads.emplace_back([t, &nWrong] {
            for (int i = 0; i < kEach; ++i) {
                if (SendIpcMessage(kTitle, 0x400, static_cast<uintptr_t>(t), i) != 2 * t + i)
                    ++nWrong;
            }
        });
    }
    for (std::thread& thread : arrThreads)
        thread.join();
    EXPECT_EQ(nWrong.load(), 0);
    // Every one of the 8 * 20 = 160 requests reached the handler exactly once.
    EXPECT_EQ(m_recorder.Calls().size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(IpcTest, DestructionStopsServingRemovesTheSocketAndFreesTheTitle)
{
    auto server = StartServer();
    ASSERT_TRUE(server);
    RawConnection silent(SocketPath()); // pending when the server goes: must not delay the end
    ASSERT_TRUE(silent.IsOpen());
    // Destruction must return despite the pending connection, remove the socket file and close
    // that connection.
    server.reset();

    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
    EXPECT_EQ(silent.ReadUntilClosed(), "");
    std::wstring strError;
    EXPECT_FALSE(SendIpcMessage(kTitle, 0x10, 0, 0, &strError));
    EXPECT_NE(ToUtf8(strError).find("no window titled"), std::string::npos);

    // The same title can be served again at once: 4 * 2 = 8.
    auto again = StartServer();
    ASSERT_TRUE(again);
    EXPECT_EQ(SendIpcMessage(kTitle, 0x10, 4, 0), 8);
}

// A server whose file was taken over must not remove its successor's socket on the way out.
TEST_F(IpcTest, DestructionLeavesAReplacementSocketAlone)
{
    auto old = StartServer();
    ASSERT_TRUE(old);
    // Unlinking the old server's file lets a new server bind the same path while the old one still
    // runs.
    ASSERT_EQ(unlink(SocketPath().c_str()), 0);
    Recorder newRecorder;
    auto replacement = IpcServer::Start(kTitle, newRecorder.Handler());
    ASSERT_TRUE(replacement);
    old.reset();

    // 4 * 2 + 1 = 9 from the replacement's recorder shows the old server's destruction left the
    // new file in place.
    EXPECT_EQ(SendIpcMessage(kTitle, 0x10, 4, 1), 9);
    EXPECT_EQ(newRecorder.Calls().size(), 1u);
}

// Games and installers started by the launcher must not inherit the listening socket.
TEST_F(IpcTest, ServerDescriptorsAreCloseOnExec)
{
    // Descriptors open before the server, so only ones made since are checked.
    std::set<int> arrBefore = OpenDescriptors();
    auto server = StartServer();
    ASSERT_TRUE(server);
    RawConnection pending(SocketPath());
    // One byte makes the server accept and hold the connection while it waits for the rest.
    ASSERT_TRUE(pending.Send("x"));                   // now accepted and waiting for more
    // This answer comes after the accept above, so the accepted connection's descriptor exists by
    // the time the list is taken.
    ASSERT_EQ(SendIpcMessage(kTitle, 0x10, 0, 0), 0); // served after the accept above
    int nNew = 0;
    for (int hFile : OpenDescriptors()) {
        if (arrBefore.count(hFile) != 0)
            continue;
        // F_GETFD fails on a descriptor already closed by the time it is checked.
        int nFlags = fcntl(hFile, F_GETFD);
        if (nFlags < 0)
            continue; // the directory listing's own descriptor
        ++nNew;
        EXPECT_NE(nFlags & FD_CLOEXEC, 0) << "descriptor " << hFile;
    }
    EXPECT_GE(nNew, 2); // at least the listener and the wake-up descriptor
}

// The sender's side of a broken exchange: a fake window that answers wrongly or not at all.
TEST_F(IpcTest, BrokenExchangesGiveClearErrors)
{
    struct Case
    {
        const char* pszName;
        std::string strReply;
        const char* pszError;
    };
    const Case arrCases[] = {
        {"closes without an answer", "", "closed the connection without an answer"},
        {"answers garbage", std::string(24, 'z'), "wrong magic number"},
        {"answers in part", ReplyBytes(0, 5).substr(0, 12), "closed the connection without an answer"},
        {"speaks another version", ReplyBytes(1, 0, 2), "speaks message version 2"},
        {"unknown status", ReplyBytes(9, 0), "unknown status 9"},
    };
    for (const Case& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        // Each case binds a listener of its own at the "Fake" path and unlinks it afterwards, so
        // the next case can bind the same path.
        const std::string strPath = SocketPath(L"Fake");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, strPath.c_str(), sizeof(address.sun_path) - 1);
        int hListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(hListen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(hListen, 4), 0);
        std::string strReceived;
        // The fake reads at most the 32-byte request, or until the sender closes, then sends the
        // case's canned reply and closes the connection.
        std::thread fake([&] {
            int hConn = accept(hListen, nullptr, nullptr);
            char buf[32];
            size_t nHave = 0;
            ssize_t n;
            // Stopping at 32 bytes keeps the fake from waiting for an end of stream the sender
            // only sends after reading its reply.
            while (nHave < sizeof(buf) && (n = recv(hConn, buf + nHave, sizeof(buf) - nHave, 0)) > 0)
                nHave += static_cast<size_t>(n);
            strReceived.assign(buf, nHave);
            send(hConn, c.strReply.data(), c.strReply.size(), MSG_NOSIGNAL);
            close(hConn);
        });
        std::wstring strError;
        EXPECT_FALSE(SendIpcMessage(L"Fake", 0x4C8, 12, -1, &strError));
        // Joined before the listener closes, so the fake has finished using it.
        fake.join();
        close(hListen);
        unlink(strPath.c_str());
        EXPECT_NE(ToUtf8(strError).find(c.pszError), std::string::npos) << ToUtf8(strError);
        // Whatever the reply, the sender wrote exactly the hand-written request bytes, with lParam
        // -1.
        EXPECT_EQ(strReceived, RequestBytes(0x4C8, 12, -1));
    }
}

// Neither end uses a private folder that fails its check: the server does not listen there and the
// sender sends nothing, each with a reason that names the folder.
TEST_F(IpcTest, APlantedPrivateFolderStopsBothEnds)
{
    testing_support::TempDir temp;
    testing_support::ScopedEnv tmpdir("TMPDIR", temp.Path());
    testing_support::ScopedEnv unset("XDG_RUNTIME_DIR", "", true);
    const std::string strPrivate = temp / ("brevanto-" + std::to_string(getuid()));
    // Plants the per-user fallback folder as a symbolic link to another folder.
    ASSERT_EQ(symlink(m_dir.Path().c_str(), strPrivate.c_str()), 0);

    std::wstring strError;
    EXPECT_FALSE(IpcServer::Start(kTitle, m_recorder.Handler(), m_recorder.Log(), &strError));
    EXPECT_NE(strError.find(platform::FromUtf8(strPrivate) + L" is a symbolic link"), std::wstring::npos)
        << ToUtf8(strError);
    // Start must fail before creating anything, so the link's target stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Path())) << "nothing is made through the link";

    strError.clear();
    // The sender must refuse the same folder before sending anything, with the same reason.
    EXPECT_FALSE(SendIpcMessage(kTitle, 0x400, 0, 0, &strError));
    EXPECT_NE(strError.find(platform::FromUtf8(strPrivate) + L" is a symbolic link"), std::wstring::npos)
        << ToUtf8(strError);
}
