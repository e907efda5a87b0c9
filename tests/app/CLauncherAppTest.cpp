// The real launcher, started as a child process, headless (SDL's dummy driver), from a copy in
// a folder of its own, so its session log and instance lock belong to this test alone.

#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "services/CGP_Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

const std::wstring kTitle = L"Brevanto Games";

class LauncherAppTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(CopyFile(FromUtf8(testing_support::BinPath("brevanto-launcher")), Launcher()));
        ASSERT_TRUE(MakeExecutable(Launcher()));
    }

    std::wstring Launcher() const { return FromUtf8(m_dir / "brevanto-launcher"); }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    std::unique_ptr<Process> Start(const std::wstring& strParameters = L"") const
    {
        return Process::Start(
            ProcessStartInfo{Launcher(), strParameters, FromUtf8(m_dir.Path()), ShowMode::Normal});
    }
    // The same with its standard error in the file "stderr" beside it.
    std::unique_ptr<Process> StartWithStderr(const std::wstring& strParameters = L"") const
    {
        // The folder is a temporary one without blanks, so the path needs no quoting.
        std::wstring strCommand = L"-c \"exec $0 $1 2>stderr\" " + Launcher() + L" " + strParameters;
        return Process::Start(
            ProcessStartInfo{L"/bin/sh", strCommand, FromUtf8(m_dir.Path()), ShowMode::Normal});
    }
    std::string Stderr() const { return ReadFile(m_dir / "stderr"); }

    // Waits until the launcher's window answers messages from other programs.
    static bool WaitForWindow()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (SendIpcMessage(kTitle, WM_NULL, 0, 0))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static int Count(const std::string& strText, const std::string& strWhat)
    {
        int nCount = 0;
        for (size_t nPos = 0; (nPos = strText.find(strWhat, nPos)) != std::string::npos;
             nPos += strWhat.size())
            ++nCount;
        return nCount;
    }

    // The log ends with the session's footer and its framing line.
    static void ExpectFooterAtTheEnd(const std::string& strLog)
    {
        EXPECT_TRUE(std::regex_search(strLog, std::regex("END SESSION: [^\r\n]+\r\n-{57}\r\n$"))) << strLog;
    }

    static void ExpectOneClosedSession(const std::string& strLog)
    {
        EXPECT_EQ(Count(strLog, "BEGIN SESSION: "), 1) << strLog;
        EXPECT_NE(strLog.find("Do modal CLauncherDlg\r\n"), std::string::npos) << strLog;
        ExpectFooterAtTheEnd(strLog);
    }

    TempDir m_dir;
    TempDir m_runtime;
    // The launcher's store lives with it, and its server requests end at a closed local port.
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", "www.brevanto.games:80:127.0.0.1:1"};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
};

} // namespace

TEST_F(LauncherAppTest, SecondLauncherEndsSilentlyAndCloseMessageEndsTheFirst)
{
    auto pFirst = Start();
    ASSERT_TRUE(pFirst);
    ASSERT_TRUE(WaitForWindow());

    auto pSecond = Start();
    ASSERT_TRUE(pSecond);
    ASSERT_TRUE(pSecond->Wait(20000));
    uint32_t nCode = 99;
    ASSERT_TRUE(pSecond->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    EXPECT_EQ(Count(Log(), "BEGIN SESSION: "), 1);

    EXPECT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
    ASSERT_TRUE(pFirst->Wait(20000));
    ASSERT_TRUE(pFirst->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    ExpectOneClosedSession(Log());
}

TEST_F(LauncherAppTest, TerminationSignalClosesTheWindowAndFramesTheLog)
{
    auto pLauncher = Start();
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow());
    kill(pLauncher->GetPid(), SIGTERM);
    ASSERT_TRUE(pLauncher->Wait(20000));
    uint32_t nCode = 99;
    ASSERT_TRUE(pLauncher->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    ExpectOneClosedSession(Log());
}

TEST_F(LauncherAppTest, MissingDisplayIsReportedAndTheLogStillEnds)
{
    ScopedEnv noVideo("SDL_VIDEODRIVER", "no-such-driver");
    auto result = testing_support::Run({ToUtf8(Launcher())});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(Count(result.strErr, "\n"), 1) << result.strErr;
    EXPECT_NE(result.strErr.find("no display"), std::string::npos) << result.strErr;
    EXPECT_EQ(Count(Log(), "BEGIN SESSION: "), 1);
    ExpectFooterAtTheEnd(Log());
}

TEST_F(LauncherAppTest, CatalogueIsLoadedFromTheStoreAndItsOrderSavedAtClose)
{
    // Game 5 is a pending download named in the stored order; game 12 comes from the command line.
    {
        CGP_Registry game(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\5");
        ASSERT_TRUE(game.CreateKeyAllPerm());
        ASSERT_TRUE(game.WriteByte(L"installed", 0));
        ASSERT_TRUE(game.WriteByte(L"loading", 1));
        CGP_Registry launcher(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher");
        ASSERT_TRUE(launcher.Create());
        ASSERT_TRUE(launcher.WriteString(L"Order", L"5 "));
    }

    auto pLauncher = Start(L"ID:12");
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow());
    EXPECT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
    ASSERT_TRUE(pLauncher->Wait(20000));

    EXPECT_NE(Log().find("games count:2\r\n"), std::string::npos) << Log();
    CGP_Registry launcher(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher");
    ASSERT_TRUE(launcher.Open());
    std::wstring strOrder, strExecutable;
    EXPECT_TRUE(launcher.ReadString(L"Order", strOrder));
    EXPECT_EQ(strOrder, L"12 5 ");
    EXPECT_TRUE(launcher.ReadString(L"", strExecutable));
    EXPECT_EQ(strExecutable, Launcher());

    // The command-line game was asked for: its key says a download is pending.
    CGP_Registry game(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\12");
    ASSERT_TRUE(game.Open());
    uint8_t nInstalled = 9, nLoading = 9;
    EXPECT_TRUE(game.ReadByte(L"installed", nInstalled));
    EXPECT_TRUE(game.ReadByte(L"loading", nLoading));
    EXPECT_EQ(nInstalled, 0);
    EXPECT_EQ(nLoading, 1);
}

namespace {

// A write transaction on the store from outside, as an installer's would be: the launcher's own
// writes wait for it.
class StoreWriteLock
{
public:
    explicit StoreWriteLock(const std::string& strPath)
    {
        if (sqlite3_open(strPath.c_str(), &m_pDb) == SQLITE_OK)
            m_bHeld = sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreWriteLock()
    {
        Release();
        sqlite3_close(m_pDb);
    }
    bool IsHeld() const { return m_bHeld; }
    void Release()
    {
        if (m_bHeld)
            sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        m_bHeld = false;
    }

private:
    sqlite3* m_pDb = nullptr;
    bool m_bHeld = false;
};

} // namespace

// Every way a start can go: the launcher ends with the right code, says why when it must, and
// leaves a framed log and the stored order behind.
TEST_F(LauncherAppTest, StartUpEndsCleanlyWhateverHappens)
{
    struct Case
    {
        const char* pszName;
        // Prepares the machine; may hand back a launcher that runs already.
        std::function<std::unique_ptr<Process>(LauncherAppTest&)> arrange;
        // Done while the launcher under test runs.
        std::function<void(LauncherAppTest&, Process&)> act;
        uint32_t nExitCode;
        const char* pszStderr; // null: nothing on stderr
        const char* pszLog;    // a line the log must hold
        bool bWindow;          // a window ran, and the order was saved
    } cases[] = {
        {"lock file that cannot be opened",
         [](LauncherAppTest& test) {
             std::filesystem::create_directory(test.m_runtime / "Brevanto Launcher.lock");
             return std::unique_ptr<Process>();
         },
         nullptr, 1, "cannot take the single-instance lock", "Instance lock failed: ", false},
        {"second launcher",
         [](LauncherAppTest& test) {
             auto pFirst = test.Start();
             EXPECT_TRUE(pFirst && WaitForWindow());
             return pFirst;
         },
         nullptr, 0, nullptr, nullptr, false},
        {"SIGTERM before the window exists", [](LauncherAppTest&) { return std::unique_ptr<Process>(); },
         [](LauncherAppTest& test, Process& launcher) {
             // The launcher's first write waits for the store: the window is not up yet.
             StoreWriteLock lock(test.m_dir / "registry.db");
             ASSERT_TRUE(lock.IsHeld());
             ASSERT_TRUE(testing_support::WaitUntil(
                 [&] { return test.Log().find("Get Params Proxy\r\n") != std::string::npos; }));
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             kill(launcher.GetPid(), SIGTERM);
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             EXPECT_EQ(test.Log().find("Sets Loaded"), std::string::npos) << "the store did not hold it up";
         },
         0, nullptr, "Do modal CLauncherDlg\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_runtime / "Brevanto Launcher.lock");
        std::filesystem::remove(m_dir / "Exception.log");
        {
            CGP_Registry game(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\5");
            ASSERT_TRUE(game.CreateKeyAllPerm());
            ASSERT_TRUE(game.WriteByte(L"installed", 0));
            ASSERT_TRUE(game.WriteByte(L"loading", 1));
            CGP_Registry launcher(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher");
            ASSERT_TRUE(launcher.Create());
            ASSERT_TRUE(launcher.WriteString(L"Order", L"5 "));
        }
        std::unique_ptr<Process> pFirst = c.arrange(*this);

        auto pLauncher = StartWithStderr(L"ID:12");
        ASSERT_TRUE(pLauncher);
        if (c.act)
            c.act(*this, *pLauncher);
        ASSERT_TRUE(pLauncher->Wait(30000));
        uint32_t nCode = 99;
        ASSERT_TRUE(pLauncher->GetExitCode(nCode));
        EXPECT_EQ(nCode, c.nExitCode);
        if (c.pszStderr) {
            EXPECT_EQ(Count(Stderr(), "\n"), 1) << Stderr();
            EXPECT_NE(Stderr().find(c.pszStderr), std::string::npos) << Stderr();
        } else {
            EXPECT_EQ(Stderr(), "");
        }
        if (c.pszLog) {
            EXPECT_NE(Log().find(c.pszLog), std::string::npos) << Log();
        }

        if (pFirst) {
            EXPECT_EQ(Count(Log(), "BEGIN SESSION: "), 1) << "the second launcher wrote to the log";
            EXPECT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
            EXPECT_TRUE(pFirst->Wait(20000));
        } else if (c.pszLog) {
            ExpectFooterAtTheEnd(Log());
        }

        CGP_Registry launcher(RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher");
        std::wstring strOrder;
        EXPECT_TRUE(launcher.Open() && launcher.ReadString(L"Order", strOrder));
        // The command-line game goes first when a window ran; the stored order is never lost.
        EXPECT_EQ(strOrder, c.bWindow ? L"12 5 " : L"5 ");
    }
}

// The banner worker hangs in a name lookup (offline, a slow resolver) when the user closes the
// launcher; the lookup fails only after the window is gone. The worker parks in the lookup, so
// nothing is freed under it: the launcher ends at once with a framed log, and the late failure
// touches nothing (the sanitizer build turns a use after free into a failed exit).
TEST_F(LauncherAppTest, CloseWhileTheBannerWorkerHangsInANameLookup)
{
    const std::wstring strProgram = FromUtf8(m_dir / "test-launcher-slow-resolver");
    ASSERT_TRUE(CopyFile(FromUtf8(testing_support::BinPath("test-launcher-slow-resolver")), strProgram));
    ASSERT_TRUE(MakeExecutable(strProgram));
    ScopedEnv noConnectTo("BREVANTO_CONNECT_TO", "", true);

    auto pLauncher =
        Process::Start(ProcessStartInfo{strProgram, L"", FromUtf8(m_dir.Path()), ShowMode::Normal});
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return std::filesystem::exists(m_dir / "lookup-started"); }));
    EXPECT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
    ASSERT_TRUE(pLauncher->Wait(30000));
    uint32_t nCode = 99;
    ASSERT_TRUE(pLauncher->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    ExpectOneClosedSession(Log());
    EXPECT_EQ(Log().find("kept"), std::string::npos) << Log();
}
