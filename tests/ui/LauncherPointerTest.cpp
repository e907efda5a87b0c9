// The real launcher on a real X server with a window manager, driven by a real pointer
// (xdotool): a row's Play and remove buttons, the tabs, the banner's Download button, minimise
// and restore, dragging, and close. The launcher answers a probe message with what it shows.

#include "catalogue/CatalogueSettings.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/CTestLauncherDlg.h"
#include "support/LauncherProcessTest.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"
#include "ui/CLauncherDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::XvfbSession;

namespace {

constexpr auto kWait = std::chrono::seconds(30);

class LauncherPointerTest : public testing_support::LauncherProcessTest
{
protected:
    LauncherPointerTest() : LauncherProcessTest("test-launcher-probe") {}

    void SetUp() override
    {
        if (!m_x.IsRunning())
            GTEST_SKIP() << m_x.Why();
        LauncherProcessTest::SetUp();
    }

    // An installed game whose program ends at once, with the demo game's pictures.
    void AddInstalledGame(const std::string& strId)
    {
        const std::string strAssets = m_dir / ("download/" + strId);
        const std::string strGame = m_dir / ("games/" + strId);
        std::filesystem::create_directories(strAssets);
        std::filesystem::create_directories(strGame);
        const std::string strDemo = BrevantoServerProcessRoot() + "/games/" + strId + "/";
        for (const char* pszName : {"thumb", "feature", "banner"})
            std::filesystem::copy_file(strDemo + pszName + ".png", strAssets + "/" + pszName + "img_s");
        testing_support::WriteFile(strAssets + "/briefdesc_s", "Star Hopper&&A game for the pointer.");
        testing_support::WriteFile(strAssets + "/trialinstaller_c", "");
        testing_support::WriteFile(strGame + "/game", "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(MakeExecutable(FromUtf8(strGame + "/game")));
        CGP_Registry key(RegistryRoot::LocalMachine, GetGameKeyPath(FromUtf8(strId)));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteString(L"", FromUtf8(strGame)) &&
                    key.WriteString(kValueLaunchFile, L"game") && key.WriteByte(kValueInstalled, 1));
        CGP_Registry launcher(RegistryRoot::LocalMachine, kLauncherKeyPath);
        ASSERT_TRUE(launcher.CreateKeyAllPerm() && launcher.WriteString(kValueOrder, FromUtf8(strId + " ")));
    }
    static std::string BrevantoServerProcessRoot()
    {
        return testing_support::BrevantoServerProcess::DemoRoot();
    }

    void Start()
    {
        m_pLauncher = Process::Start(ProcessStartInfo{Launcher(), L"", FromUtf8(m_dir.Path())});
        ASSERT_TRUE(m_pLauncher);
        ASSERT_TRUE(WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); }, kWait));
        ASSERT_TRUE(WaitUntil([&] { return Locate(); }, kWait));
    }

    // Where the window manager has put the window.
    bool Locate()
    {
        auto pos = XvfbSession::WindowPosition("Brevanto Games");
        if (pos)
            m_pos = *pos;
        return pos.has_value();
    }

    static LRESULT Probe(WPARAM wParam = 0)
    {
        return SendIpcMessage(kTitle, CTestLauncherDlg::WM_TEST_PROBE, wParam, 0).value_or(-1);
    }
    static bool ProbeHas(LRESULT nFlags) { return (Probe() & nFlags) == nFlags; }
    static bool ProbeLacks(LRESULT nFlags) { return (Probe() & nFlags) == 0; }

    bool Click(int x, int y) { return XvfbSession::ClickAt(m_pos.first + x, m_pos.second + y); }

    XvfbSession m_x;
    // A real X server here, not the headless driver of the other launcher tests.
    ScopedEnv m_realVideo{"SDL_VIDEODRIVER", "", true};
    std::pair<int, int> m_pos{0, 0};
};

} // namespace

TEST_F(LauncherPointerTest, RowTabAndBannerButtonsDoWhatTheySay)
{
    AddInstalledGame("12");
    Start();
    using D = CTestLauncherDlg;

    // Play on the game's row: the game runs and ends, and its page thanks the player.
    ASSERT_TRUE(Click(21 + 460 + 55, 76 + 33 + 3 + 28 + 20));
    ASSERT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeGamePageShown | D::kProbeGameTabShown); }, kWait))
        << Log();
    EXPECT_NE(Log().find("PlayNow\r\nID:12\r\n"), std::string::npos);
    EXPECT_TRUE(ProbeHas(D::kProbeAllTabLatched));

    // The tabs.
    ASSERT_TRUE(Click(632, 49));
    EXPECT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeListShown | D::kProbeGameTabLatched); }, kWait));
    EXPECT_TRUE(ProbeLacks(D::kProbeGamePageShown | D::kProbeAllTabLatched));
    ASSERT_TRUE(Click(467, 49));
    EXPECT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeGamePageShown | D::kProbeAllTabLatched); }, kWait));
    ASSERT_TRUE(Click(632, 49));
    EXPECT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeListShown); }, kWait));

    // The row's remove button asks first: "No" keeps the game, another program's 0x4C9 ends the
    // question as a no, and "Yes" removes it (its folder has no uninstaller to run).
    const int nRemoveX = 21 + 610 + 19, nRemoveY = 76 + 33 + 3 + 26 + 20;
    const std::pair<int, int> yes{215 + 116, 137 + 196}, no{215 + 201, 137 + 196};
    auto installed = [] { return ReadGameValue(L"12", kValueInstalled); };
    ASSERT_TRUE(Click(nRemoveX, nRemoveY));
    EXPECT_TRUE(WaitUntil([&] { return Log().find("Uninstall\r\nID:12\r\n") != std::string::npos; }, kWait))
        << Log();
    ASSERT_TRUE(Click(no.first, no.second));
    ASSERT_TRUE(Click(nRemoveX, nRemoveY));
    EXPECT_TRUE(
        WaitUntil([] { return SendIpcMessage(kTitle, CLauncherDlg::WM_BOOT_OPEN_TAB, 12, 0) == 1; }, kWait));
    EXPECT_EQ(installed(), 1u);
    // 0x4C9 also brought the window to the front: minimised and restored.
    ASSERT_TRUE(WaitUntil([] { return ProbeLacks(D::kProbeIconic); }, kWait));
    ASSERT_TRUE(WaitUntil([&] { return Locate(); }, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Click(nRemoveX, nRemoveY));
    ASSERT_TRUE(Click(yes.first, yes.second));
    EXPECT_TRUE(WaitUntil([&] { return installed() == 0; }, kWait)) << Log();

    // The banner's Download button takes the advertised game into the list and installs it.
    ASSERT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeDownloadShown); }, kWait)) << Log();
    ASSERT_TRUE(Click(627, 471));
    ASSERT_TRUE(
        WaitUntil([&] { return Log().find("OnBnClickedButtonUpdate\r\nID:") != std::string::npos; }, kWait));
    const std::string strLog = Log();
    const size_t nAt = strLog.find("OnBnClickedButtonUpdate\r\nID:") + 28;
    const std::wstring strId = FromUtf8(strLog.substr(nAt, strLog.find('\r', nAt) - nAt));
    ASSERT_FALSE(strId.empty());
    EXPECT_TRUE(
        WaitUntil([&] { return ReadGameValue(strId, kValueInstalled) == 1; }, std::chrono::seconds(60)))
        << Log();
}

TEST_F(LauncherPointerTest, MinimiseRestoreDragAndClose)
{
    Start();
    using D = CTestLauncherDlg;

    // Minimised, the window leaves the screen; another program's 0x4C9 for a known game would
    // bring it back, and so does the window manager's activation.
    ASSERT_TRUE(Click(657, 12));
    ASSERT_TRUE(WaitUntil([] { return ProbeHas(D::kProbeIconic); }, kWait));
    EXPECT_FALSE(XvfbSession::WindowPosition("Brevanto Games"));
    std::string strWindow;
    ASSERT_TRUE(XvfbSession::XDoTool({"search", "--name", "^Brevanto Games$"}, &strWindow));
    strWindow.erase(strWindow.find('\n'));
    ASSERT_TRUE(XvfbSession::XDoTool({"windowactivate", strWindow}));
    ASSERT_TRUE(WaitUntil([] { return ProbeLacks(D::kProbeIconic); }, kWait));
    ASSERT_TRUE(WaitUntil([&] { return Locate(); }, kWait));

    // A drag by the background moves the window by exactly the pointer's movement.
    const auto start = m_pos;
    const std::string x0 = std::to_string(start.first + 300), y0 = std::to_string(start.second + 12);
    ASSERT_TRUE(XvfbSession::XDoTool({"mousemove", x0,
                                      y0,          "sleep",
                                      "0.2",       "mousedown",
                                      "1",         "sleep",
                                      "0.2",       "mousemove_relative",
                                      "--",        "30",
                                      "20",        "sleep",
                                      "0.2",       "mousemove_relative",
                                      "--",        "-10",
                                      "25",        "sleep",
                                      "0.2",       "mouseup",
                                      "1",         "sleep",
                                      "0.3"}));
    EXPECT_TRUE(WaitUntil(
        [&] { return Locate() && m_pos == std::make_pair(start.first + 20, start.second + 45); }, kWait))
        << m_pos.first << "," << m_pos.second;
    EXPECT_TRUE(ProbeLacks(D::kProbeDragging));

    // A release away from where the window could follow ends the drag: the pointer then moves
    // without the window.
    const auto before = m_pos;
    ASSERT_TRUE(XvfbSession::XDoTool(
        {"mousemove", std::to_string(before.first + 300), std::to_string(before.second + 12), "sleep", "0.2",
         "mousedown", "1", "sleep", "0.2", "mousemove", "5", "5", "mouseup", "1", "sleep", "0.3"}));
    EXPECT_TRUE(ProbeLacks(D::kProbeDragging));
    ASSERT_TRUE(Locate());
    const auto dropped = m_pos;
    ASSERT_TRUE(XvfbSession::XDoTool(
        {"mousemove", "900", "900", "sleep", "0.3", "mousemove", "950", "980", "sleep", "0.3"}));
    ASSERT_TRUE(Locate());
    EXPECT_EQ(m_pos, dropped);

    // Close ends the launcher, which writes its footer.
    ASSERT_TRUE(Click(702, 12));
    ASSERT_TRUE(m_pLauncher->Wait(30000));
    uint32_t nCode = 99;
    EXPECT_TRUE(m_pLauncher->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    m_pLauncher.reset();
    EXPECT_NE(Log().find("OnStaticExit"), std::string::npos);
    EXPECT_NE(Log().find("END SESSION"), std::string::npos);
}
