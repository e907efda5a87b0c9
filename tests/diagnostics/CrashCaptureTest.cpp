// The real launcher crashed on purpose in a child process (test-launcher-crash, which honours the
// window's test-only crash message), headless, against the real brevanto-server: the dump, the
// log lines, the "Application error" dialog answered by the test, the upload the server stores,
// and a launcher that then ends the ordinary way.

#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/DialogTemplate.h"
#include "platform/window/Message.h"
#include "support/BrevantoServerProcess.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <regex>
#include <thread>

#include <sys/stat.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

const std::wstring kTitle = L"Brevanto Games";
const std::wstring kDialogTitle = L"Application error";
constexpr UINT kTestCrash = WM_APP + 0x40;

// The one report the server under root stored, or an empty path.
std::string StoredReportIn(const TempDir& root)
{
    std::string strReport;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / "reports", error)) {
        if (entry.path().filename().string()[0] != '.')
            strReport = entry.path().string();
    }
    return strReport;
}

class CrashCaptureTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.IsRunning());
        ASSERT_TRUE(CopyFile(FromUtf8(testing_support::BinPath("test-launcher-crash")), Launcher()));
        ASSERT_TRUE(MakeExecutable(Launcher()));
    }

    std::wstring Launcher() const { return FromUtf8(m_dir / "test-launcher-crash"); }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    std::unique_ptr<Process> Start(const std::wstring& strParameters = L"") const
    {
        return Process::Start(
            ProcessStartInfo{Launcher(), strParameters, FromUtf8(m_dir.Path()), ShowMode::Normal});
    }

    static bool WaitForWindow(const std::wstring& strTitle)
    {
        return testing_support::WaitUntil([&] { return SendIpcMessage(strTitle, WM_NULL, 0, 0).has_value(); },
                                          std::chrono::seconds(20));
    }

    // Crashes the launcher's window thread in the chosen way and answers the dialog with the
    // button; returns the launcher's exit code.
    uint32_t CrashAndAnswer(Process& launcher, uintptr_t nFault, uint32_t nButton)
    {
        // The crash message never gets its answer: the sender waits on a thread of its own.
        auto crash =
            std::async(std::launch::async, [nFault] { SendIpcMessage(kTitle, kTestCrash, nFault, 0); });
        EXPECT_TRUE(WaitForWindow(kDialogTitle)) << Log();
        SendIpcMessage(kDialogTitle, WM_COMMAND, MakeWParam(nButton, BN_CLICKED), 0);
        EXPECT_TRUE(launcher.Wait(60000));
        crash.wait();
        uint32_t nCode = 99;
        EXPECT_TRUE(launcher.GetExitCode(nCode));
        return nCode;
    }

    std::string StoredReport() const { return StoredReportIn(m_root); }

    TempDir m_root;
    testing_support::BrevantoServerProcess m_server{m_root.Path()};
    TempDir m_dir;
    TempDir m_runtime;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
};

void ExpectOrdinaryEnd(const std::string& strLog)
{
    EXPECT_TRUE(std::regex_search(strLog, std::regex("END SESSION: [^\r\n]+\r\n-{57}\r\n$"))) << strLog;
}

} // namespace

TEST_F(CrashCaptureTest, CrashLeavesADumpTheDebuggerReadsAndSendUploadsTheReport)
{
    auto pLauncher = Start();
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow(kTitle));
    // An illegal instruction inside the window's message handler.
    EXPECT_EQ(CrashAndAnswer(*pLauncher, 5, 3), 0u);

    const std::string strDumpPath = m_dir / "launcher.dmp";
    const std::string strLog = Log();
    size_t nSetUp = strLog.find("MemoryDump::MemoryDumplauncher\n");
    size_t nModal = strLog.find("Do modal CLauncherDlg\r\n");
    size_t nCrash = strLog.find("MemoryDump::topLevelFilter:" + strDumpPath + "\n");
    EXPECT_NE(nSetUp, std::string::npos) << strLog;
    EXPECT_LT(nModal, nSetUp) << "set up right before the modal run";
    EXPECT_NE(nCrash, std::string::npos) << strLog;
    ExpectOrdinaryEnd(strLog);

    // The debugger opens the dump with the launcher and finds the crashing handler.
    auto result = testing_support::Run(
        {"/usr/bin/lldb", "--batch", "-c", strDumpPath, ToUtf8(Launcher()), "-o", "thread backtrace"});
    EXPECT_NE(result.strOut.find("CTestLauncherDlg::OnTestCrash"), std::string::npos)
        << result.strOut << result.strErr;
    EXPECT_NE(result.strOut.find("signal SIGILL"), std::string::npos) << result.strOut;

    // The server stored the report: the files on disk, unpacked, and the fields.
    std::string strReport = StoredReport();
    ASSERT_FALSE(strReport.empty());
    EXPECT_EQ(ReadFile(strReport + "/launcher.dmp"), ReadFile(strDumpPath));
    EXPECT_EQ(ReadFile(strReport + "/ext.log"), ReadFile(m_dir / "ext.log"));
    EXPECT_EQ(ReadFile(strReport + "/project_id.txt"), "81");
    EXPECT_EQ(ReadFile(strReport + "/email.txt"), "");
    // The report log ends with the session log as it was when the report was written.
    std::string strExt = ReadFile(m_dir / "ext.log");
    EXPECT_EQ(strExt.rfind("Windows Version: ", 0), 0u) << strExt;
    EXPECT_NE(strExt.find("Exception (" + (m_dir / "ext.log") + ")\r\n"), std::string::npos);
    EXPECT_NE(strExt.find("MemoryDump::topLevelFilter:"), std::string::npos);
}

// The kernel puts the launcher's arguments and environment at the top of its main stack, the
// stack the dump copies; a token there must reach neither the dump nor the report the server
// stores, and the dump is the user's alone.
TEST_F(CrashCaptureTest, ReportCarriesNeitherTheArgumentsNorTheEnvironment)
{
    std::random_device random;
    const std::string strArgument = "argument-secret-" + std::to_string(random()) + std::to_string(random());
    const std::string strEnvironment =
        "environment-secret-" + std::to_string(random()) + std::to_string(random());
    ScopedEnv secret("BREVANTO_TEST_ACCESS_TOKEN", strEnvironment);
    auto pLauncher = Start(L"--token=" + FromUtf8(strArgument));
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(WaitForWindow(kTitle));
    EXPECT_EQ(CrashAndAnswer(*pLauncher, 5, 3), 0u);

    const std::string strDumpPath = m_dir / "launcher.dmp";
    struct stat info
    {
    };
    ASSERT_EQ(lstat(strDumpPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat((m_dir / "ext.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The server may still be storing what it received when the launcher has ended.
    std::string strReport;
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !(strReport = StoredReport()).empty(); })) << Log();
    std::vector<std::string> arrFiles = {strDumpPath, m_dir / "ext.log"};
    for (const auto& entry : std::filesystem::directory_iterator(strReport))
        arrFiles.push_back(entry.path().string());
    for (const std::string& strFile : arrFiles) {
        SCOPED_TRACE(strFile);
        const std::string strData = ReadFile(strFile);
        EXPECT_EQ(strData.find(strArgument), std::string::npos);
        EXPECT_EQ(strData.find(strEnvironment), std::string::npos);
    }
    EXPECT_EQ(ReadFile(strReport + "/launcher.dmp"), ReadFile(strDumpPath));
}

// Other faults, answered with "Don't send": a dump of the right kind, nothing uploaded, and the
// same ordinary end.
TEST_F(CrashCaptureTest, EveryFaultOfTheWindowThreadEndsTheLauncherCleanly)
{
    struct Case
    {
        const char* pszName;
        uintptr_t nFault;
        const char* pszSignal;
    } cases[] = {
        {"abort", 1, "SIGABRT"},
        {"an exception nothing catches", 2, "SIGABRT"},
        {"SIGBUS", 4, "SIGBUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove(m_dir / "Exception.log");
        std::filesystem::remove(m_dir / "launcher.dmp");
        auto pLauncher = Start();
        ASSERT_TRUE(pLauncher);
        ASSERT_TRUE(WaitForWindow(kTitle));
        EXPECT_EQ(CrashAndAnswer(*pLauncher, c.nFault, IDCANCEL), 0u);
        EXPECT_NE(Log().find("MemoryDump::topLevelFilter:"), std::string::npos) << Log();
        ExpectOrdinaryEnd(Log());
        EXPECT_FALSE(std::filesystem::exists(m_dir / "ext.log"));
        auto result = testing_support::Run({"/usr/bin/lldb", "--batch", "-c", m_dir / "launcher.dmp",
                                            ToUtf8(Launcher()), "-o", "thread backtrace"});
        EXPECT_NE(result.strOut.find(std::string("signal ") + c.pszSignal), std::string::npos)
            << result.strOut;
        EXPECT_NE(result.strOut.find("OnTestCrash"), std::string::npos) << result.strOut;
    }
    EXPECT_EQ(StoredReport(), "");
}

namespace {

// The states of the window thread that a crash can meet, each of which once ended in a second
// fault, a deadlock or a lost click.
struct CrashState
{
    const char* pszName;
    uintptr_t nFault;     // the test crash message's wParam
    const char* pszFrame; // a frame the dump's backtrace shows
};

const CrashState kCrashStates[] = {
    {"NullWriteInAHandler", 0, "OnTestCrash"},     {"FaultInEveryPaint", 6, "OnPaint"},
    {"FaultUnderTheBannerLock", 7, "OnTestCrash"}, {"HeapDamageTheAllocatorAbortsOn", 8, "DamageTheHeap"},
    {"FaultDuringADrag", 9, "OnTestCrash"},
};

// The real launcher on a real X server with a window manager, a game downloading slowly from the
// demo catalogue, crashed in one of the states; the user answers the dialog with the pointer and
// the keyboard.
class CrashStateTest : public ::testing::TestWithParam<CrashState>
{
public:
    void SetUp() override
    {
        if (!m_x.IsRunning())
            GTEST_SKIP() << m_x.Why();
        ASSERT_TRUE(m_server.IsRunning());
        ASSERT_TRUE(CopyFile(FromUtf8(testing_support::BinPath("test-launcher-crash")), Launcher()));
        ASSERT_TRUE(MakeExecutable(Launcher()));
    }

    std::wstring Launcher() const { return FromUtf8(m_dir / "test-launcher-crash"); }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    // Game 12 of the demo catalogue, with reports stored in a folder of this test's.
    static std::string CopyDemoGame(const TempDir& root)
    {
        const std::filesystem::path game =
            std::filesystem::path(testing_support::BrevantoServerProcess::DemoRoot()) / "games" / "12";
        std::filesystem::create_directories(root / "games/12");
        for (const char* pszFile :
             {"banner.png", "brief.txt", "feature.png", "game.ini", "setup-12.bin", "thumb.png"})
            std::filesystem::copy_file(game / pszFile, std::filesystem::path(root / "games/12") / pszFile);
        return root.Path();
    }

    // Clicks at the centre of a control of the dialog, given in dialog units.
    static bool ClickControl(std::pair<int, int> origin, int x, int y, int cx, int cy)
    {
        const Rect rc = DialogUnitsToPixels(x, y, cx, cy);
        return testing_support::XvfbSession::ClickAt(origin.first + rc.left + rc.Width() / 2,
                                                     origin.second + rc.top + rc.Height() / 2);
    }

    static bool Type(const std::string& strText)
    {
        return testing_support::XvfbSession::XDoTool({"type", "--delay", "30", strText});
    }

    std::string StoredReport() const { return StoredReportIn(m_root); }

    testing_support::XvfbSession m_x;
    TempDir m_root;
    // Slow enough that the download is still running when the crash comes.
    testing_support::BrevantoServerProcess m_server{CopyDemoGame(m_root), 64 * 1024};
    TempDir m_dir;
    TempDir m_runtime;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_games{"XDG_DATA_HOME", m_dir / "data"};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "x11"};
};

} // namespace

TEST_P(CrashStateTest, EndsWithDumpDialogTypedReportLogLineAndFooter)
{
    const CrashState& state = GetParam();
    auto pLauncher =
        Process::Start(ProcessStartInfo{Launcher(), L"", FromUtf8(m_dir.Path()), ShowMode::Normal});
    ASSERT_TRUE(pLauncher);
    ASSERT_TRUE(testing_support::WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); },
                                           std::chrono::seconds(20)));
    // A download runs: its row repaints while the dialog is up.
    ASSERT_EQ(SendIpcMessage(kTitle, 0x4C8, 12, 0), std::optional<LRESULT>(1));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return m_server.CountRequests("trialinstaller") > 0; },
                                           std::chrono::seconds(20)))
        << Log();

    const auto nStart = std::chrono::steady_clock::now();
    auto crash = std::async(std::launch::async, [&] { SendIpcMessage(kTitle, kTestCrash, state.nFault, 0); });
    std::optional<std::pair<int, int>> origin;
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            return (origin = testing_support::XvfbSession::WindowPosition("Application error")).has_value();
        },
        std::chrono::seconds(30)))
        << Log();
    // A click into each field, the text typed, then "Send".
    ASSERT_TRUE(ClickControl(*origin, 7, 59, 247, 14));
    ASSERT_TRUE(Type("player@example.org"));
    ASSERT_TRUE(ClickControl(*origin, 7, 89, 247, 47));
    ASSERT_TRUE(Type("it crashed while downloading"));
    ASSERT_TRUE(ClickControl(*origin, 152, 140, 50, 14));

    ASSERT_TRUE(pLauncher->Wait(60000)) << "the launcher hangs: " << Log();
    crash.wait();
    const auto nTook = std::chrono::steady_clock::now() - nStart;
    uint32_t nCode = 99;
    EXPECT_TRUE(pLauncher->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    RecordProperty("seconds_to_end",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(nTook).count()));

    const std::string strDumpPath = m_dir / "launcher.dmp";
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("MemoryDump::topLevelFilter:" + strDumpPath + "\n"), std::string::npos) << strLog;
    ExpectOrdinaryEnd(strLog);

    auto result = testing_support::Run(
        {"/usr/bin/lldb", "--batch", "-c", strDumpPath, ToUtf8(Launcher()), "-o", "thread backtrace"});
    EXPECT_NE(result.strOut.find(state.pszFrame), std::string::npos) << result.strOut << result.strErr;

    // The report the server stored holds what the user typed.
    const std::string strReport = StoredReport();
    ASSERT_FALSE(strReport.empty()) << strLog;
    EXPECT_EQ(ReadFile(strReport + "/email.txt"), "player@example.org");
    EXPECT_EQ(ReadFile(strReport + "/description.txt"), "it crashed while downloading");
    EXPECT_EQ(ReadFile(strReport + "/launcher.dmp"), ReadFile(strDumpPath));
}

INSTANTIATE_TEST_SUITE_P(EveryState, CrashStateTest, ::testing::ValuesIn(kCrashStates),
                         [](const auto& testInfo) { return std::string(testInfo.param.pszName); });
