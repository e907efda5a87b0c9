// The real launcher, headless, against the real brevanto-server with the demo catalogue: other
// programs ask it for games with message 0x4C8, or the command line names one, and the demo
// installers install them into the games folder.

#include "catalogue/CatalogueSettings.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "services/CGP_Registry.h"
#include "support/LauncherProcessTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

using namespace platform;
using testing_support::BrevantoServerProcess;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;

namespace {

constexpr uint32_t kStartDownload = 0x4C8;

class LauncherDialogTest : public testing_support::LauncherProcessTest
{
protected:
    void Start(const std::wstring& strParameters = L"")
    {
        m_pLauncher = Process::Start(ProcessStartInfo{Launcher(), strParameters, FromUtf8(m_dir.Path())});
        ASSERT_TRUE(m_pLauncher);
        ASSERT_TRUE(WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); },
                              std::chrono::seconds(20)));
    }

    // Installed by the launcher (its worker's record) and by the demo installer (its files
    // and the key's values) alike.
    bool IsInstalled(const std::wstring& strId) const
    {
        std::wstring strLaunchFile;
        CGP_Registry key(RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        return ReadGameValue(strId, kValueInstalled) == 1 && key.Open() &&
               key.ReadString(kValueLaunchFile, strLaunchFile) &&
               std::filesystem::exists(m_dir / ("download/" + ToUtf8(strId) + "/trialinstaller_c"));
    }
};

} // namespace

// Message 0x4C8 for a new game downloads and installs it; for an installed or a pending game it
// only brings the window forward; id 0 and what is not a game id are refused.
TEST_F(LauncherDialogTest, StartDownloadMessageHandlesNewPendingInstalledAndBadGames)
{
    Start();
    struct Case
    {
        const char* pszName;
        uintptr_t wParam;
        intptr_t nResult;
    } cases[] = {
        {"id 0", 0, 0},
        {"not a game id", 4294967296ull, 0},
        {"new game", 12, 1},
        {"asked twice", 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(SendIpcMessage(kTitle, kStartDownload, c.wParam, 0), c.nResult);
    }
    ASSERT_TRUE(WaitUntil([&] { return IsInstalled(L"12"); }, std::chrono::seconds(60))) << Log();
    EXPECT_EQ(ReadGameValue(L"12", kValueLoading), 0u);

    // A game another program has asked for already (its key says it is loading) is left to the
    // worker that has it; an installed one is shown, not fetched again.
    {
        CGP_Registry key(RegistryRoot::LocalMachine, GetGameKeyPath(L"27"));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueLoading, 1));
    }
    EXPECT_EQ(SendIpcMessage(kTitle, kStartDownload, 27, 0), 1);
    EXPECT_EQ(SendIpcMessage(kTitle, kStartDownload, 12, 0), 1);
    // A round trip through the window: both messages have been handled.
    EXPECT_TRUE(SendIpcMessage(kTitle, WM_NULL, 0, 0));
    EXPECT_EQ(m_server.CountRequests("gameid=27&action=trialinstaller"), 0u);
    EXPECT_EQ(m_server.CountRequests("gameid=12&action=trialinstaller"), 1u);
    EXPECT_EQ(ReadGameValue(L"27", kValueInstalled), 99u);
}

TEST_F(LauncherDialogTest, CommandLineGameIsDownloadedAndInstalled)
{
    Start(L"ID:31");
    ASSERT_TRUE(WaitUntil([&] { return IsInstalled(L"31"); }, std::chrono::seconds(60))) << Log();
    EXPECT_NE(Log().find("DownloadInstallThread"), std::string::npos);
}

// Other programs' messages through brevanto-send, as a game's starter or installer would send
// them: 0x4C9 answers whether the game is known, 0x4CA and 0x4CB answer 1 and 0, and 0x4C8 for
// an installed game shows it as 0x4C9 does.
TEST_F(LauncherDialogTest, BrevantoSendGetsEachMessagesAnswer)
{
    Start(L"ID:12");
    ASSERT_TRUE(WaitUntil([&] { return IsInstalled(L"12"); }, std::chrono::seconds(60))) << Log();
    auto send = [](const std::string& strMessage, const std::string& strParam) {
        testing_support::RunResult result =
            testing_support::Run({testing_support::BinPath("brevanto-send"), strMessage, strParam});
        return result.nExitCode == 0 ? result.strOut : "exit " + std::to_string(result.nExitCode);
    };
    struct Case
    {
        const char* pszMessage;
        const char* pszParam;
        const char* pszAnswer;
    } cases[] = {
        {"0x4C9", "12", "1\n"}, {"0x4C9", "99", "0\n"}, {"0x4C9", "0", "0\n"},  {"0x4CA", "0", "1\n"},
        {"0x4CB", "0", "0\n"},  {"0x4C8", "0", "0\n"},  {"0x4C8", "12", "1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszMessage) + " " + c.pszParam);
        EXPECT_EQ(send(c.pszMessage, c.pszParam), c.pszAnswer);
    }
    // The installed game was shown, not fetched again.
    const std::string strLog = Log();
    const size_t nStart = strLog.rfind("OnMessage_Nsis_Start_download\r\nID:12\r\n");
    ASSERT_NE(nStart, std::string::npos);
    EXPECT_NE(strLog.find("OnMessage_Boot_open_tab\r\nID:12\r\n", nStart), std::string::npos);
    EXPECT_EQ(m_server.CountRequests("gameid=12&action=trialinstaller"), 1u);
}

// Other programs reach the window only with what they are meant to send. Every other number of
// the private ranges, with parameters that would be pointers if the window read them, is refused
// with a log line before it reaches the window; the public messages get a garbage lParam, which
// they never read. The launcher answers on and writes no dump.
TEST_F(LauncherDialogTest, MessagesFromOtherProgramsBeyondThePublicOnesAreRefused)
{
    Start();
    constexpr uintptr_t kGarbage = 0x4141414141414141;
    auto isPublic = [](uint32_t nMessage) { return nMessage >= 0x4C8 && nMessage <= 0x4CC; };
    std::vector<uint32_t> arrMessages{WM_COMMAND};
    for (uint32_t nMessage = 0x400; nMessage <= 0x4FF; ++nMessage)
        arrMessages.push_back(nMessage);
    for (uint32_t nMessage = WM_APP; nMessage <= WM_APP + 0x100; ++nMessage)
        arrMessages.push_back(nMessage);
    for (uint32_t nMessage : arrMessages) {
        const uintptr_t wParam = isPublic(nMessage) ? 0 : kGarbage;
        const std::optional<intptr_t> nAnswer =
            SendIpcMessage(kTitle, nMessage, wParam, static_cast<intptr_t>(kGarbage));
        ASSERT_TRUE(nAnswer) << "message 0x" << std::hex << nMessage;
        if (!isPublic(nMessage)) {
            EXPECT_EQ(*nAnswer, 0) << "message 0x" << std::hex << nMessage;
        }
    }
    EXPECT_EQ(SendIpcMessage(kTitle, WM_NULL, 0, 0), 0);
    EXPECT_FALSE(m_pLauncher->Wait(0)) << "the launcher ended";
    EXPECT_FALSE(std::filesystem::exists(m_dir / "launcher.dmp"));
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("message 0x8002 from another program refused"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("message 0x111 from another program refused"), std::string::npos);
    EXPECT_EQ(strLog.find("message 0x4C8 from another program refused"), std::string::npos);
}
