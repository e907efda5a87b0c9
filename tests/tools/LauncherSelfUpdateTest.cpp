// The launcher's self-update as a user meets it, with real processes throughout: the launcher
// installed by brevanto-setup into a temporary data folder, the demo server offering the newer
// launcher of the demo catalogue, a real pointer on Xvfb clicking the update notice, the
// downloaded self-contained installer replacing the running launcher, and the new launcher
// running in its place.
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/version/FileVersion.h"
#include "platform/window/Message.h"
#include "support/BrevantoServerProcess.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::XvfbSession;

namespace {

namespace fs = std::filesystem;

const std::wstring kTitle = L"Brevanto Games";
constexpr auto kWait = std::chrono::seconds(60);
// The middle of the update notice, in window pixels.
constexpr int kNoticeX = 110, kNoticeY = 536;

bool LauncherAnswers()
{
    return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value();
}

size_t Count(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1))
        ++nCount;
    return nCount;
}

// The version the demo catalogue's launcher.ini offers.
std::string OfferedVersion()
{
    const std::string strIni =
        ReadFile(testing_support::BrevantoServerProcess::DemoRoot() + "/launcher/launcher.ini");
    std::smatch match;
    return std::regex_search(strIni, match, std::regex("updateversion=([0-9.]+)")) ? match[1].str()
                                                                                   : std::string();
}

// The head of the server's answer to the launcher's check for a newer launcher.
std::string AskForNewerLauncher(uint16_t nPort, const std::string& strVersion)
{
    const int hSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strAnswer;
    if (connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string strRequest = "GET /cgi-bin/launcher_data.pl?version=" + strVersion +
                                       "&gameid=0&action=updatelauncher&resume=0 HTTP/1.0\r\n"
                                       "Host: www.brevanto.games\r\n\r\n";
        if (send(hSocket, strRequest.data(), strRequest.size(), 0) ==
            static_cast<ssize_t>(strRequest.size())) {
            char buffer[4096];
            for (ssize_t n; (n = recv(hSocket, buffer, sizeof(buffer), 0)) > 0;)
                strAnswer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(hSocket);
    return strAnswer.substr(0, strAnswer.find("\r\n\r\n"));
}

// Every other test and the plain demo run expect no launcher update from the demo catalogue.
TEST(DemoLauncherOfferTest, NewerLauncherIsOfferedOnlyWhenTheServerIsAskedTo)
{
    const std::string strNew = OfferedVersion();
    ASSERT_FALSE(strNew.empty());
    for (bool bOffer : {false, true}) {
        SCOPED_TRACE(bOffer);
        ScopedEnv offer("BREVANTO_OFFER_LAUNCHER_UPDATE", "1", !bOffer);
        testing_support::BrevantoServerProcess server;
        ASSERT_TRUE(server.IsRunning());
        const std::string strAnswer = AskForNewerLauncher(server.GetPort(), "1.0.0.1");
        if (bOffer)
            EXPECT_NE(strAnswer.find("\r\nLocation: ../launcher/brevanto-setup-" + strNew), std::string::npos)
                << strAnswer;
        else
            EXPECT_EQ(strAnswer.substr(0, 12), "HTTP/1.1 200") << strAnswer;
        // The newer launcher itself is never offered again.
        EXPECT_EQ(AskForNewerLauncher(server.GetPort(), strNew).substr(0, 12), "HTTP/1.1 200");
    }
}

class LauncherSelfUpdateTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Whatever launcher still runs, old or new, is closed.
        if (LauncherAnswers())
            SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitUntil([] { return !LauncherAnswers(); }, kWait));
        if (m_pOld)
            m_pOld->Wait(30000);
    }

    std::string Folder() const { return m_data / "Brevanto Launcher"; }
    std::string Log() const { return ReadFile(Folder() + "/Exception.log"); }

    XvfbSession m_x;
    TempDir m_data;
    TempDir m_config;
    TempDir m_runtime;
    TempDir m_store;
    ScopedEnv m_dataEnv{"XDG_DATA_HOME", m_data.Path()};
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.Path()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_store / "registry.db"};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "", true};
    ScopedEnv m_parameters{"BREVANTO_PARAMETERS", "", true};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    ScopedEnv m_gameUpdates{"BREVANTO_OFFER_UPDATES", "", true};
    // Set before the server starts: it reads the offer once.
    ScopedEnv m_offer{"BREVANTO_OFFER_LAUNCHER_UPDATE", "1"};
    testing_support::BrevantoServerProcess m_server;
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    std::unique_ptr<Process> m_pOld;
};

TEST_F(LauncherSelfUpdateTest, ClickOnTheNoticeEndsWithTheNewLauncherRunning)
{
    if (!m_x.IsRunning())
        GTEST_SKIP() << m_x.Why();
    ASSERT_TRUE(m_server.IsRunning());
    const std::string strNew = OfferedVersion();
    const std::optional<FileVersion> oldVersion =
        GetFileVersion(FromUtf8(testing_support::BinPath("brevanto-launcher")));
    ASSERT_TRUE(oldVersion);
    ASSERT_FALSE(strNew.empty()) << "the demo catalogue offers no launcher";
    ASSERT_NE(ToUtf8(oldVersion->ToString()), strNew);

    // Installed outside the default folder: the update must find it there.
    RunResult install =
        testing_support::Run({testing_support::BinPath("brevanto-setup"), "/S", "/D=" + Folder()});
    ASSERT_EQ(install.nExitCode, 0) << install.strErr;
    m_pOld =
        Process::Start(ProcessStartInfo{FromUtf8(Folder() + "/brevanto-launcher"), L"", FromUtf8(Folder())});
    ASSERT_TRUE(m_pOld);
    ASSERT_TRUE(WaitUntil(LauncherAnswers, kWait));
    std::pair<int, int> pos{0, 0};
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto found = XvfbSession::WindowPosition("Brevanto Games");
            pos = found.value_or(pos);
            return found.has_value();
        },
        kWait));
    const std::regex oldBegin(
        "BEGIN SESSION: " + std::regex_replace(ToUtf8(oldVersion->ToString()), std::regex("\\."), "\\.") +
        " ");
    EXPECT_TRUE(std::regex_search(Log(), oldBegin)) << Log();

    // The server answered the check with its redirect; the notice shows a few seconds later.
    // Until then a click lands on the window's background, which does nothing, so the pointer
    // clicks the notice's place until the launcher takes the click.
    ASSERT_TRUE(WaitUntil([&] { return m_server.CountRequests("updatelauncher") > 0; }, kWait));
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Log().find("Update Launcher\r\n") != std::string::npos)
                return true;
            XvfbSession::ClickAt(pos.first + kNoticeX, pos.second + kNoticeY);
            return WaitUntil([&] { return Log().find("Update Launcher\r\n") != std::string::npos; },
                             std::chrono::milliseconds(1500));
        },
        kWait))
        << Log();

    // The download ends, the installer replaces the launcher and closes the old one, which ends
    // as after its own close command.
    ASSERT_TRUE(m_pOld->Wait(120000)) << "the old launcher still runs\n" << Log();
    uint32_t nCode = 99;
    EXPECT_TRUE(m_pOld->GetExitCode(nCode));
    EXPECT_EQ(nCode, 0u);
    const std::string strBegin = "BEGIN SESSION: " + strNew + " ";
    ASSERT_TRUE(WaitUntil([&] { return Log().find(strBegin) != std::string::npos; }, kWait)) << Log();
    EXPECT_EQ(Count(Log(), "BEGIN SESSION: "), 2u) << Log();
    EXPECT_LT(Log().find("launcher installer started"), Log().find(strBegin)) << Log();
    ASSERT_TRUE(WaitUntil(LauncherAnswers, kWait));

    const std::optional<FileVersion> installed = GetFileVersion(FromUtf8(Folder() + "/brevanto-launcher"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(ToUtf8(installed->ToString()), strNew);
    EXPECT_FALSE(fs::exists(m_data / "brevanto/launcher")) << "installed into the default folder as well";
    // The new launcher asks again and is told it is the newest.
    EXPECT_TRUE(WaitUntil([&] { return m_server.CountRequests("updatelauncher") >= 2; }, kWait));
}

} // namespace
