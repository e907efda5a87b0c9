// Suite: threaded
// The download and install worker over HTTPS from the real brevanto-server (--tls-cert) with a
// real installer: through a real tinyproxy that opens CONNECT tunnels, with tinyproxy refusing
// the tunnel, and with the TLS stream cut in the middle of the installer's body by a relay.
#include "lifecycle/DownloadInstallThread.h"

#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "resources/StringTable.h"
#include "support/BrevantoServerProcess.h"
#include "support/LifecycleFixture.h"
#include "support/LoopbackListener.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing_support::BrevantoServerProcess;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// A port free on loopback a moment ago.
uint16_t FreeLoopbackPort()
{
    int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength);
    close(hSocket);
    return ntohs(address.sin_port);
}

bool Accepts(uint16_t nPort)
{
    const int hSocket = testing_support::ConnectLoopback(nPort);
    if (hSocket >= 0)
        close(hSocket);
    return hSocket >= 0;
}

// tinyproxy in the foreground on a free loopback port, with a config file in a folder of its
// own that allows tunnels to the ports given and nowhere else; its log says what it was asked.
class CTinyProxy
{
public:
    explicit CTinyProxy(const std::vector<uint16_t>& arrConnectPorts)
    {
        m_nPort = FreeLoopbackPort();
        std::string strConfig = "Listen 127.0.0.1\nPort " + std::to_string(m_nPort) +
                                "\nAllow 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"" +
                                (m_dir / "tinyproxy.log") + "\"\n";
        for (uint16_t nConnectPort : arrConnectPorts)
            strConfig += "ConnectPort " + std::to_string(nConnectPort) + "\n";
        WriteFile(m_dir / "tinyproxy.conf", strConfig);
        m_pProcess = platform::Process::StartArgs(
            {L"/usr/bin/tinyproxy", L"-d", L"-c", platform::FromUtf8(m_dir / "tinyproxy.conf")});
        m_bRunning = m_pProcess && WaitUntil([&] { return Accepts(m_nPort); });
    }
    ~CTinyProxy()
    {
        if (!m_pProcess)
            return;
        kill(m_pProcess->GetPid(), SIGTERM);
        m_pProcess->Wait(10000);
    }

    bool IsRunning() const { return m_bRunning; }
    uint16_t GetPort() const { return m_nPort; }
    std::string LogText() const { return ReadFile(m_dir / "tinyproxy.log"); }

private:
    TempDir m_dir;
    uint16_t m_nPort = 0;
    std::unique_ptr<platform::Process> m_pProcess;
    bool m_bRunning = false;
};

// Forwards loopback connections to nTargetPort, bytes as they come; the first connection that
// carries more than nCutAfter bytes towards the client is cut there, with a reset: a TLS stream
// that ends without its close notice.
class CCutRelay
{
public:
    CCutRelay(uint16_t nTargetPort, size_t nCutAfter) : m_nTargetPort(nTargetPort), m_nCutAfter(nCutAfter) {}

    uint16_t GetPort() const { return m_listener.GetPort(); }
    bool HasCut() const { return m_bCut; }

private:
    void Relay(int hClient)
    {
        testing_support::RelayToLoopback(hClient, m_nTargetPort, m_listener, [this](size_t nToClient) {
            return nToClient <= m_nCutAfter || m_bCut.exchange(true);
        });
        close(hClient);
    }

    uint16_t m_nTargetPort;
    size_t m_nCutAfter;
    std::atomic<bool> m_bCut{false};
    testing_support::LoopbackListener m_listener{[this](int hClient) { Relay(hClient); }}; // last: ends first
};

// The installer: records each run and a copy of itself; the padding makes its body long enough
// to be cut in the middle.
std::string InstallerScript()
{
    std::string strScript = "#!/bin/sh\necho run >> \"$BREVANTO_TEST_DIR/installer-runs\"\n"
                            "cp \"$0\" \"$BREVANTO_TEST_DIR/installer-copy\"\nexit 0\n";
    const std::string strLine = "# padding padding padding padding padding padding padding padding\n";
    while (strScript.size() + strLine.size() <= 600000)
        strScript += strLine;
    return strScript;
}

class DownloadInstallHttpsTest : public testing_support::LifecycleFixture<>
{
public:
    void SetUp() override
    {
        LifecycleFixture::SetUp();
        if (HasFatalFailure())
            return;
        ServeGame12(m_strInstaller);
        m_pServer = std::make_unique<BrevantoServerProcess>(m_root.Path(), 0, true);
        ASSERT_TRUE(m_pServer->IsRunning());
        ConnectTo(m_pServer->ConnectTo());
    }

    void UseProxy(const CTinyProxy& proxy)
    {
        m_owner.bProxyEnable = true;
        m_owner.strProxyHost = L"127.0.0.1";
        m_owner.nPort = proxy.GetPort();
    }
    // Waits for the worker to end; it clears its handle only when the game is installed.
    static bool WaitForEnd(const std::shared_ptr<platform::Thread>& hThread)
    {
        return hThread && hThread->Wait(30000);
    }
    void ExpectInstalledOnce(const tagGames& game)
    {
        EXPECT_TRUE(game.bInstalled);
        EXPECT_EQ(ReadFile(m_dir / "installer-runs"), "run\n");
        EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
    }
    std::string LogText()
    {
        m_log.End();
        return ReadFile(m_dir / "session.log");
    }

    const std::string m_strInstaller = InstallerScript();
    testing_support::ScopedLog m_log{m_dir / "session.log"};
    ScopedEnv m_tls{"BREVANTO_PLAIN_HTTP", "", true};
    ScopedEnv m_caFile{"BREVANTO_CA_FILE", testing_support::TlsTestServer::CaFile()};
    ScopedEnv m_testDir{"BREVANTO_TEST_DIR", m_dir.Path()};
};

// The proxy is asked for a tunnel to where the server's port 443 is mapped (the loopback server),
// and the whole game arrives through it; the certificate is still checked against the server's
// name (a wrong one is refused in the client's own tests).
TEST_F(DownloadInstallHttpsTest, GameIsInstalledThroughTinyproxysTunnel)
{
    CTinyProxy proxy({443, m_pServer->GetPort()});
    ASSERT_TRUE(proxy.IsRunning());
    UseProxy(proxy);

    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitForEnd(Worker(*pGame)));
    ExpectInstalledOnce(*pGame);
    EXPECT_EQ(m_pServer->CountRequests("action=trialinstaller"), 1u);
    EXPECT_NE(proxy.LogText().find("CONNECT 127.0.0.1:" + std::to_string(m_pServer->GetPort())),
              std::string::npos)
        << proxy.LogText();
}

TEST_F(DownloadInstallHttpsTest, TinyproxyRefusingTheTunnelShowsConnectionProblemsAndFetchesNothing)
{
    CTinyProxy proxy({443});
    ASSERT_TRUE(proxy.IsRunning());
    UseProxy(proxy);

    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    const std::wstring strProblem = resources::LoadString(resources::IDS_CONNECTION_PROBLEMS);
    ASSERT_TRUE(WaitUntil([&] { return pGame->GetError() == strProblem; }));
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    StopGameWorker(*pGame);
    ASSERT_TRUE(WaitForEnd(hThread));

    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(m_pServer->CountRequests("GET "), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "download/12/trialinstaller"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-runs"));
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find("proxy tunnel refused: 403"), std::string::npos) << strLog;
    EXPECT_NE(proxy.LogText().find("Refused CONNECT method on port"), std::string::npos);
}

// The TLS stream breaks in the middle of the installer's body, without its close notice: the
// next request asks for the rest by a byte range, and the installer that runs, once, is the
// server's byte for byte.
TEST_F(DownloadInstallHttpsTest, InstallerCutInTheMiddleOfItsTlsStreamIsResumed)
{
    CCutRelay relay(m_pServer->GetPort(), m_strInstaller.size() / 2);
    ConnectTo("www.brevanto.games:443:127.0.0.1:" + std::to_string(relay.GetPort()));

    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitForEnd(Worker(*pGame)));
    EXPECT_TRUE(relay.HasCut());
    ExpectInstalledOnce(*pGame);
    // Two answers for the installer: the first was cut, the second sent only the rest of it.
    const std::vector<std::string> arrLines = m_pServer->RequestLines("GET /games/12/setup.sh");
    ASSERT_EQ(arrLines.size(), 2u);
    const size_t nStatus = arrLines[1].find("\" 206 ");
    ASSERT_NE(nStatus, std::string::npos) << arrLines[1];
    const size_t nRest = std::stoul(arrLines[1].substr(nStatus + 6));
    EXPECT_GT(nRest, 0u);
    EXPECT_LT(nRest, m_strInstaller.size());
}

} // namespace
