// Links from web pages: the forms taken and refused, and the real launcher receiving them, from
// a second process while it runs and on its own command line when it starts.

#include "app/DeepLink.h"

#include "app/CGP_Registry.h"
#include "catalogue/CatalogueSettings.h"
#include "catalogue/RegistryNames.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "support/LauncherProcessTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;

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
};

} // namespace

// With a launcher running, a second process hands it the link as 0x4C8 or 0x4C9 and ends; a
// refused link is logged and hands over nothing.
TEST_F(DeepLinkLauncherTest, RunningLauncherReceivesTheLinkFromASecondProcess)
{
    StartRunning(L"");
    EXPECT_EQ(RunSecond(L"brevanto://download/12"), 0u);
    EXPECT_NE(Log().find("OnMessage_Nsis_Start_download\r\nID:12\r\n"), std::string::npos) << Log();
    EXPECT_TRUE(WaitUntil([] { return Installed(L"12") == 1; }, std::chrono::seconds(60))) << Log();

    EXPECT_EQ(RunSecond(L"brevanto://game/12"), 0u);
    EXPECT_NE(Log().find("OnMessage_Boot_open_tab\r\nID:12\r\n"), std::string::npos);

    EXPECT_EQ(RunSecond(L"brevanto://download/27;touch pwned"), 1u);
    EXPECT_NE(Log().find("Deep link refused: brevanto://download/27;touch pwned"), std::string::npos);
    // (The banner may advertise game 27 and log its id; no request for it may come.)
    EXPECT_EQ(Log().find("OnMessage_Nsis_Start_download\r\nID:27"), std::string::npos);
    EXPECT_EQ(m_server.CountRequests("gameid=27&action=trialinstaller"), 0u);
    EXPECT_EQ(Installed(L"27"), 99u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "pwned"));
}

// Without one, a download link starts the launcher as "ID:" would, and a refused link starts
// it without asking for anything.
TEST_F(DeepLinkLauncherTest, LinkOnTheCommandLineOfTheFirstLauncher)
{
    StartRunning(L"brevanto://download/ID:31");
    EXPECT_NE(Log().find("Deep link refused: brevanto://download/ID:31"), std::string::npos) << Log();
    SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
    ASSERT_TRUE(m_pLauncher->Wait(30000));
    EXPECT_EQ(Installed(L"31"), 99u);

    StartRunning(L"brevanto://download/31");
    EXPECT_NE(Log().find("Deep link: brevanto://download/31"), std::string::npos);
    EXPECT_TRUE(WaitUntil([] { return Installed(L"31") == 1; }, std::chrono::seconds(60))) << Log();
}
