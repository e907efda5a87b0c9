// Links from web pages: the forms taken and refused, and the real launcher receiving them, from
// a second process while it runs and on its own command line when it starts, asking the user
// before a download link installs anything.

#include "app/DeepLink.h"

#include "catalogue/CatalogueSettings.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/LauncherProcessTest.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"
#include "ui/CdialogUninstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::XvfbSession;

TEST(DeepLinkTest, OnlyDownloadAndGameLinksWithAPlainIdAreTaken)
{
    struct Case
    {
        const wchar_t* pszLink;
        bool bTaken;
        tagDeepLink::Kind nKind;
        const wchar_t* pszId;
    } cases[] = {
        {L"brevanto://download/12", true, tagDeepLink::Kind::Download, L"12"},
        {L"brevanto://game/12", true, tagDeepLink::Kind::Game, L"12"},
        {L"BREVANTO://download/7", true, tagDeepLink::Kind::Download, L"7"},
        {L"brevanto://download/123456789", true, tagDeepLink::Kind::Download, L"123456789"},
        {L"brevanto://download/1234567890", false, {}, L""},
        {L"brevanto://download/", false, {}, L""},
        {L"brevanto://download/0", false, {}, L""},
        {L"brevanto://download/012", false, {}, L""},
        {L"brevanto://download/-12", false, {}, L""},
        {L"brevanto://download/+12", false, {}, L""},
        {L"brevanto://download/12/", false, {}, L""},
        {L"brevanto://download/12?x=1", false, {}, L""},
        {L"brevanto://download/12#top", false, {}, L""},
        {L"brevanto://download/12;rm -rf ~", false, {}, L""},
        {L"brevanto://download/$(reboot)", false, {}, L""},
        {L"brevanto://download/ID:5", false, {}, L""},
        {L"brevanto://download/../12", false, {}, L""},
        {L"brevanto://Download/12", false, {}, L""},
        {L"brevanto://play/12", false, {}, L""},
        {L"brevanto:download/12", false, {}, L""},
        {L"http://download/12", false, {}, L""},
        {L"brevanto://download/１２", false, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pszLink)));
        std::wstring strWhy;
        std::optional<tagDeepLink> link = ParseDeepLink(c.pszLink, &strWhy);
        ASSERT_EQ(link.has_value(), c.bTaken);
        if (link) {
            EXPECT_EQ(link->nKind, c.nKind);
            EXPECT_EQ(link->strId, c.pszId);
        } else {
            EXPECT_FALSE(strWhy.empty());
        }
    }
}

// The first link is taken out of the arguments; the others stay, and a refused link never
// reaches what the catalogue reads.
TEST(DeepLinkTest, LinkIsTakenOutOfTheArguments)
{
    tagDeepLinkArguments split = SplitDeepLinkArguments(
        {L"brevanto-launcher", L"-x", L"brevanto://download/ID:5", L"brevanto://game/3"});
    EXPECT_TRUE(split.bHasLink);
    EXPECT_FALSE(split.link);
    EXPECT_EQ(split.strLink, L"brevanto://download/ID:5");
    EXPECT_EQ(split.arrOthers, (std::vector<std::wstring>{L"brevanto-launcher", L"-x"}));
    EXPECT_FALSE(SplitDeepLinkArguments({L"brevanto-launcher", L"ID:12"}).bHasLink);
    EXPECT_EQ(DeepLinkForLog(L"brevanto://x\r\ny"), L"brevanto://x??y");
}

namespace {

constexpr auto kWait = std::chrono::seconds(30);
const std::wstring kQuestion = CdialogUninstall::kWindowText;

class DeepLinkLauncherTest : public testing_support::LauncherProcessTest
{
protected:
    std::unique_ptr<Process> StartLauncher(const std::wstring& strArgument)
    {
        return Process::StartArgs({Launcher(), strArgument});
    }
    void StartRunning(const std::wstring& strArgument)
    {
        m_pLauncher = StartLauncher(strArgument);
        ASSERT_TRUE(m_pLauncher);
        ASSERT_TRUE(WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); },
                              std::chrono::seconds(20)));
    }
    // A second launcher with the link: its exit code.
    uint32_t RunSecond(const std::wstring& strLink)
    {
        std::unique_ptr<Process> pSecond = StartLauncher(strLink);
        uint32_t nCode = 99;
        if (!pSecond || !pSecond->Wait(30000) || !pSecond->GetExitCode(nCode))
            return 99;
        return nCode;
    }
    static uint32_t Installed(const std::wstring& strId) { return ReadGameValue(strId, kValueInstalled); }
    static bool HasGameKey(const std::wstring& strId)
    {
        return CGP_Registry(RegistryRoot::LocalMachine, GetGameKeyPath(strId)).Open();
    }

    // The launcher's question dialog, found by its window text.
    static bool IsQuestionOpen() { return SendIpcMessage(kQuestion, WM_NULL, 0, 0).has_value(); }
    bool WaitForQuestion() const
    {
        return WaitUntil([] { return IsQuestionOpen(); }, kWait);
    }
    // The user's answer: the question's Yes (IDOK) or No (IDCANCEL).
    static void Answer(unsigned nButton)
    {
        SendIpcMessage(kQuestion, WM_COMMAND, MakeWParam(nButton, BN_CLICKED), 0);
    }
    bool LogHas(const std::string& strText) const { return Log().find(strText) != std::string::npos; }
};

} // namespace

// With a launcher running, a second process hands it a download link and ends; the launcher
// fetches the game's briefing and asks by name, and only Yes downloads and installs. A second
// link while the question is open is refused, a game link shows the game, a refused link hands
// over nothing, and 0x4C8 from a local program still starts a download without a question.
TEST_F(DeepLinkLauncherTest, RunningLauncherAsksBeforeALinkFromASecondProcessInstalls)
{
    StartRunning(L"");
    EXPECT_EQ(RunSecond(L"brevanto://download/12"), 0u);
    ASSERT_TRUE(WaitForQuestion()) << Log();
    EXPECT_GE(m_server.CountRequests("gameid=12&action=briefdesc"), 1u);
    EXPECT_TRUE(LogHas("Deep link question: Do you want to download and install Star Hopper?")) << Log();

    EXPECT_EQ(RunSecond(L"brevanto://download/27"), 0u);
    EXPECT_TRUE(WaitUntil([&] { return LogHas("Deep link refused: brevanto://download/27: "); }, kWait))
        << Log();
    // Nothing has been asked for or written while the question waits.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(IsQuestionOpen());
    EXPECT_EQ(m_server.CountRequests("action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"12"));
    EXPECT_FALSE(HasGameKey(L"27"));

    Answer(IDOK);
    EXPECT_TRUE(WaitUntil([] { return Installed(L"12") == 1; }, std::chrono::seconds(60))) << Log();
    EXPECT_TRUE(LogHas("OnMessage_Nsis_Start_download\r\nID:12\r\n"));
    EXPECT_FALSE(IsQuestionOpen());

    EXPECT_EQ(RunSecond(L"brevanto://game/12"), 0u);
    EXPECT_TRUE(LogHas("OnMessage_Boot_open_tab\r\nID:12\r\n"));

    EXPECT_EQ(RunSecond(L"brevanto://download/27;touch pwned"), 1u);
    EXPECT_TRUE(LogHas("Deep link refused: brevanto://download/27;touch pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "pwned"));

    // An installer's request asks nothing: the download is under way at once.
    EXPECT_EQ(SendIpcMessage(kTitle, 0x4C8, 45, 0), 1);
    EXPECT_EQ(ReadGameValue(L"45", kValueLoading), 1u);
    EXPECT_FALSE(IsQuestionOpen());
    // Game 27 was never asked for, whatever the banner showed.
    EXPECT_EQ(m_server.CountRequests("gameid=27&action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"27"));
}

// Without a running launcher, a download link starts it and the window asks once it is up; No
// writes nothing and starts nothing. A game without a briefing is asked about by its id. A
// refused link starts the launcher without asking for anything.
TEST_F(DeepLinkLauncherTest, LinkOnTheCommandLineOfTheFirstLauncherAsksAndNoDoesNothing)
{
    StartRunning(L"brevanto://download/ID:31");
    EXPECT_TRUE(LogHas("Deep link refused: brevanto://download/ID:31")) << Log();
    SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_pLauncher->Wait(30000));
    EXPECT_FALSE(HasGameKey(L"31"));

    StartRunning(L"brevanto://download/31");
    EXPECT_TRUE(LogHas("Deep link: brevanto://download/31"));
    ASSERT_TRUE(WaitForQuestion()) << Log();
    EXPECT_TRUE(LogHas("Deep link question: Do you want to download and install Sky Lanterns?")) << Log();
    Answer(IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return LogHas("Deep link declined ID:31"); }, kWait)) << Log();

    // No briefing on the server: the question names the id.
    EXPECT_EQ(RunSecond(L"brevanto://download/987"), 0u);
    ASSERT_TRUE(WaitForQuestion()) << Log();
    EXPECT_TRUE(LogHas("Deep link question: Do you want to download and install game 987?")) << Log();
    Answer(IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return LogHas("Deep link declined ID:987"); }, kWait)) << Log();

    std::this_thread::sleep_for(std::chrono::seconds(2));
    SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_pLauncher->Wait(30000));
    m_pLauncher.reset();
    EXPECT_EQ(m_server.CountRequests("action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"31"));
    EXPECT_FALSE(HasGameKey(L"987"));
    std::wstring strOrder;
    CGP_Registry(RegistryRoot::LocalMachine, kLauncherKeyPath).ReadString(kValueOrder, strOrder);
    EXPECT_EQ(strOrder.find(L"31"), std::wstring::npos);
    EXPECT_FALSE(LogHas("DownloadInstallThread")) << Log();
}

namespace {

// The same launcher on a real X server with a window manager, where the question is answered
// with the pointer as a user answers it.
class DeepLinkPointerTest : public DeepLinkLauncherTest
{
protected:
    // The buttons' places in the question's window, in pixels, as its setup moves them there.
    static constexpr platform::Rect kYes{85, 180, 147, 213};
    static constexpr platform::Rect kNo{170, 180, 232, 213};

    static std::optional<std::pair<int, int>> QuestionPosition()
    {
        return XvfbSession::WindowPosition(ToUtf8(kQuestion));
    }
    // Clicks the middle of a button until the question has closed: a click may come before the
    // window takes the pointer, and then lands on nothing.
    static bool ClickUntilAnswered(const platform::Rect& rc)
    {
        return WaitUntil(
            [&] {
                if (std::optional<std::pair<int, int>> pos = QuestionPosition())
                    XvfbSession::ClickAt(pos->first + rc.left + rc.Width() / 2,
                                         pos->second + rc.top + rc.Height() / 2);
                return WaitUntil([] { return !IsQuestionOpen(); }, std::chrono::milliseconds(1500));
            },
            kWait);
    }

    XvfbSession m_x;
    ScopedEnv m_x11Video{"SDL_VIDEODRIVER", "", true};
};

} // namespace

// A download link on the command line: nothing is asked for or written while the question is
// up; a click on No ends it with nothing done, and after a second link a click on Yes is what
// starts the download.
TEST_F(DeepLinkPointerTest, OnlyAClickOnYesStartsTheDownload)
{
    if (!m_x.IsRunning())
        GTEST_SKIP() << m_x.Why();
    StartRunning(L"brevanto://download/12");
    ASSERT_TRUE(WaitUntil([] { return QuestionPosition().has_value(); }, kWait)) << Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_server.CountRequests("action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"12"));

    ASSERT_TRUE(ClickUntilAnswered(kNo)) << Log();
    EXPECT_TRUE(WaitUntil([&] { return LogHas("Deep link declined ID:12"); }, kWait)) << Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_server.CountRequests("action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"12"));

    EXPECT_EQ(RunSecond(L"brevanto://download/12"), 0u);
    ASSERT_TRUE(WaitUntil([] { return QuestionPosition().has_value(); }, kWait)) << Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_server.CountRequests("action=trialinstaller"), 0u);
    EXPECT_FALSE(HasGameKey(L"12"));
    ASSERT_TRUE(ClickUntilAnswered(kYes)) << Log();
    EXPECT_TRUE(WaitUntil([] { return Installed(L"12") == 1; }, std::chrono::seconds(60))) << Log();
    EXPECT_GE(m_server.CountRequests("gameid=12&action=trialinstaller"), 1u);
    EXPECT_TRUE(LogHas("OnMessage_Nsis_Start_download\r\nID:12\r\n")) << Log();
    // Yes is not taken as a second No.
    const std::string strLog = Log();
    EXPECT_EQ(strLog.find("Deep link declined ID:12", strLog.find("Deep link declined ID:12") + 1),
              std::string::npos)
        << strLog;
}
