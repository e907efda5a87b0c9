// Suite: threaded
#include "net/HttpClient.h"

#include "catalogue/tagGames.h"

#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/CFakeWorkerOwner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"
#include "support/TunnelProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;
using testing_support::TlsTestServer;
using testing_support::TunnelProxy;

namespace {

const std::string kQuery = "cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=trialinstaller";
const std::string kTail =
    "User-Agent: Brevanto Game Launcher\r\nHost: www.brevanto.games\r\nAccept: */*\r\n\r\n";

std::string Pattern(size_t nSize)
{
    std::string data(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

// The publisher's files over TLS, answered as ScriptedHttpServer::ServeFiles answers them.
TlsTestServer::Handler ServeFilesOverTls(std::map<std::string, std::string> arrFiles)
{
    ScriptedHttpServer::Handler serve = ScriptedHttpServer::ServeFiles(std::move(arrFiles));
    return
        [serve](const std::string& strRequest) { return TlsTestServer::Answer{serve(strRequest).strBytes}; };
}

class HttpsClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetNetTimingsForTests({20, 20, 5000});
        m_owner.strDownloadDir = platform::FromUtf8(m_dir / "download");
        ASSERT_TRUE(platform::CreateFolders(m_owner.strDownloadDir + L"/12"));
        m_request.pOwner = &m_owner;
        m_request.SetQuery(platform::FromUtf8(kQuery));
    }
    void TearDown() override { SetNetTimingsForTests({}); }

    int Download() { return DownloadFile(&m_request, L"12", L"trialinstaller"); }
    std::string FilePath() const { return m_dir / "download/12/trialinstaller"; }
    // Sets the owner's proxy to proxy.lan:3128 and gives the BREVANTO_CONNECT_TO entry that
    // sends it to proxy.
    std::string UseProxy(const TunnelProxy& proxy)
    {
        m_owner.bProxyEnable = true;
        m_owner.strProxyHost = L"proxy.lan";
        m_owner.nPort = 3128;
        return "proxy.lan:3128:127.0.0.1:" + std::to_string(proxy.GetPort());
    }
    std::string LogText()
    {
        m_log.End();
        return ReadFile(m_dir / "session.log");
    }

    testing_support::TempDir m_dir;
    testing_support::ScopedLog m_log{m_dir / "session.log"};
    ScopedEnv m_tls{"BREVANTO_PLAIN_HTTP", "", true};
    ScopedEnv m_caFile{"BREVANTO_CA_FILE", TlsTestServer::CaFile()};
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    CFakeWorkerOwner m_owner;
    tagRequest m_request;
};

TEST_F(HttpsClientTest, DownloadsOverTlsOnPort443WithTheSameRequests)
{
    const std::string strFile = Pattern(200000);
    TlsTestServer server;
    server.SetHandler(ServeFilesOverTls({{"12/trialinstaller", strFile}}));
    // Only port 443 leads to the server: a plain connection to port 80 would find nothing.
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo() + ",www.brevanto.games:80:127.0.0.1:1");

    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    EXPECT_EQ(
        server.Requests(),
        (std::vector<std::string>{"GET /" + kQuery + "&resume=0 HTTP/1.0\r\n" + kTail,
                                  "GET /files/12/trialinstaller HTTP/1.0\r\nRange: bytes=0-\r\n" + kTail}));
}

TEST_F(HttpsClientTest, ARefusedCertificateIsAConnectionProblemAndSendsNothing)
{
    struct Case
    {
        const char* pszCertificate;
        bool bTrustTestCa;
        const char* pszLogged;
    } cases[] = {
        {"stranger.pem", true, "self-signed"},
        {"other-host.pem", true, "mismatch"},
        {"server.pem", false, "local issuer"},
        {"expired.pem", true, "expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCertificate);
        TlsTestServer server(c.pszCertificate);
        server.SetHandler(ServeFilesOverTls({{"12/trialinstaller", "abc"}}));
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        ScopedEnv caFile("BREVANTO_CA_FILE", TlsTestServer::CaFile(), !c.bTrustTestCa);
        EXPECT_EQ(Download(), kDownloadConnectionProblem);
        EXPECT_EQ(server.Requests().size(), 0u);
        EXPECT_FALSE(std::filesystem::exists(FilePath()));
        EXPECT_EQ(DownloadToMemory(&m_request), std::nullopt);
    }
    const std::string strLog = LogText();
    for (const Case& c : cases)
        EXPECT_NE(strLog.find(c.pszLogged), std::string::npos) << strLog;
}

// The real server speaking plain HTTP where TLS is expected answers the handshake's first bytes
// as a bad request: the handshake fails, and nothing of the answer is taken as the file.
TEST_F(HttpsClientTest, APlainServerOnTheTlsPortIsRefused)
{
    testing_support::BrevantoServerProcess plain;
    ASSERT_TRUE(plain.IsRunning());
    ScopedEnv connectTo("BREVANTO_CONNECT_TO",
                        "www.brevanto.games:443:127.0.0.1:" + std::to_string(plain.GetPort()));
    EXPECT_EQ(Download(), kDownloadConnectionProblem);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_EQ(DownloadToMemory(&m_request), std::nullopt);
    EXPECT_EQ(plain.CountRequests("action=trialinstaller"), 0u);
    EXPECT_NE(LogText().find("TLS"), std::string::npos);
}

// The launcher key's "PlainHttp" = 1 speaks plain HTTP on port 80 to a publisher without TLS;
// any other value, or none, keeps TLS, and a TLS failure never falls back to port 80.
TEST_F(HttpsClientTest, PlainHttpOnlyWhenTheStoreSaysSo)
{
    const std::string strFile = Pattern(5000);
    ScriptedHttpServer plain;
    plain.SetHandler(ScriptedHttpServer::ServeFiles({{"12/trialinstaller", strFile}}));
    TlsTestServer refused("stranger.pem");
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", plain.ConnectTo() + "," + refused.ConnectTo());
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    ASSERT_TRUE(key.Create());

    for (std::optional<uint32_t> nValue :
         {std::optional<uint32_t>{}, std::optional<uint32_t>{0}, std::optional<uint32_t>{2}}) {
        if (nValue) {
            ASSERT_TRUE(key.WriteDword(kValuePlainHttp, *nValue));
        }
        EXPECT_EQ(Download(), kDownloadConnectionProblem);
    }
    EXPECT_EQ(plain.Requests().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));

    ASSERT_TRUE(key.WriteDword(kValuePlainHttp, 1));
    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    EXPECT_EQ(refused.Requests().size(), 0u);
}

TEST_F(HttpsClientTest, ATextAnswerWithoutLengthIsWholeOnlyWithTheCloseNotice)
{
    TlsTestServer server;
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
    server.SetHandler(
        [](const std::string&) { return TlsTestServer::Answer{"HTTP/1.0 200 OK\r\n\r\n12,13"}; });
    EXPECT_EQ(DownloadToMemory(&m_request), "12,13");

    // Cut without the notice every time: the answer may be missing its end, so it is never taken.
    server.SetHandler([](const std::string&) {
        return TlsTestServer::Answer{"HTTP/1.0 200 OK\r\n\r\n12,13", false};
    });
    EXPECT_EQ(DownloadToMemory(&m_request), std::nullopt);
    EXPECT_GT(server.Requests().size(), 2u) << "a cut answer is asked for again";
}

TEST_F(HttpsClientTest, AProxyCarriesTheTlsStreamThroughATunnel)
{
    const std::string strFile = Pattern(30000);
    TlsTestServer server;
    server.SetHandler(ServeFilesOverTls({{"12/trialinstaller", strFile}}));
    TunnelProxy proxy(server.GetPort(), "HTTP/1.0 200 Connection established\r\n\r\n");
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", UseProxy(proxy));

    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    const std::string strConnect =
        "CONNECT www.brevanto.games:443 HTTP/1.0\r\nHost: www.brevanto.games:443\r\n"
        "User-Agent: Brevanto Game Launcher\r\n\r\n";
    EXPECT_EQ(proxy.Heads(), (std::vector<std::string>{strConnect, strConnect}));
    // Inside the tunnel the server is asked as it would be directly: the proxy sees no path.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0], "GET /" + kQuery + "&resume=0 HTTP/1.0\r\n" + kTail);
}

// A mapping of the server's port 443 is the proxy's to follow: the CONNECT line names the mapped
// place, and the TLS inside still checks the certificate against the server's name.
TEST_F(HttpsClientTest, ATunnelLeadsWhereTheServerIsMappedWithTheServersNameChecked)
{
    struct Case
    {
        const char* pszCertificate;
        int nResult;
    } cases[] = {
        {"server.pem", kDownloadDone},
        {"other-host.pem", kDownloadConnectionProblem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCertificate);
        std::filesystem::remove(FilePath());
        TlsTestServer server(c.pszCertificate);
        server.SetHandler(ServeFilesOverTls({{"12/trialinstaller", "abc"}}));
        TunnelProxy proxy(server.GetPort(), "HTTP/1.0 200 Connection established\r\n\r\n");
        const std::string strTarget = "127.0.0.2:" + std::to_string(server.GetPort());
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", UseProxy(proxy) + ",www.brevanto.games:443:127.0.0.2:" +
                                                       std::to_string(server.GetPort()));

        EXPECT_EQ(Download(), c.nResult);
        ASSERT_FALSE(proxy.Heads().empty());
        EXPECT_EQ(proxy.Heads()[0], "CONNECT " + strTarget + " HTTP/1.0\r\nHost: " + strTarget +
                                        "\r\nUser-Agent: Brevanto Game Launcher\r\n\r\n");
        EXPECT_EQ(server.Requests().size(), c.nResult == kDownloadDone ? 2u : 0u);
    }
}

// A refusal is logged as one with or without the page that explains it; a "200" with bytes
// after its head is no tunnel to trust.
TEST_F(HttpsClientTest, ARefusedTunnelIsAConnectionProblem)
{
    struct Case
    {
        const char* pszAnswer;
        const char* pszLogged;
    } cases[] = {
        {"HTTP/1.0 403 Forbidden\r\n\r\n", "proxy tunnel refused: 403"},
        {"HTTP/1.0 407 Proxy Authentication Required\r\nContent-Type: text/html\r\n\r\n<p>denied</p>",
         "proxy tunnel refused: 407"},
        {"HTTP/1.0 200 Connection established\r\n\r\nHTTP/1.0 200 OK\r\n", "proxy tunnel: no clean answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAnswer);
        TlsTestServer server;
        TunnelProxy proxy(server.GetPort(), c.pszAnswer);
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", UseProxy(proxy));
        EXPECT_EQ(Download(), kDownloadConnectionProblem);
        EXPECT_EQ(server.HandshakeCount(), 0);
    }
    const std::string strLog = LogText();
    for (const Case& c : cases)
        EXPECT_NE(strLog.find(c.pszLogged), std::string::npos) << c.pszLogged;
}

// A server that takes the connection and never answers the handshake holds the worker only
// until the stop request: the silence limit here is far longer than the test may run.
TEST_F(HttpsClientTest, AStopEndsAHandshakeTheServerNeverAnswers)
{
    SetNetTimingsForTests({20, 20, 600000});
    ScriptedHttpServer silent; // reads no request (a ClientHello has no empty line) and stays silent
    ScriptedAnswer hold;
    hold.bHoldOpen = true;
    silent.Script({hold});
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", silent.ConnectTo("www.brevanto.games", 443));
    tagGames game;
    CopyToFixed(game.szID, L"12");
    m_owner.arrGames.Add(&game);

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        game.bStop = true;
    });
    EXPECT_EQ(Download(), kDownloadStopped);
    stopper.join();
    m_owner.arrGames.TakeAll();
    EXPECT_NE(LogText().find("stopped during the TLS handshake"), std::string::npos);
}

// The publisher's own server over TLS: the installer arrives whole and matches the digest the
// server announced, and a client that refuses the certificate is in the server's log.
TEST_F(HttpsClientTest, TheRealServerServesAnInstallerOverTls)
{
    testing_support::BrevantoServerProcess server({}, 0, true);
    ASSERT_TRUE(server.IsRunning());
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());

    std::optional<tagFileDigest> digest;
    ASSERT_EQ(DownloadProgram(&m_request, L"12", L"trialinstaller", digest), kDownloadDone);
    ASSERT_TRUE(digest);
    EXPECT_GT(digest->nLength, 0u);
    EXPECT_EQ(std::filesystem::file_size(FilePath()), digest->nLength);
    EXPECT_EQ(server.CountRequests("action=trialinstaller"), 1u);

    ScopedEnv untrusted("BREVANTO_CA_FILE", "", true);
    EXPECT_EQ(DownloadToMemory(&m_request), std::nullopt);
    EXPECT_TRUE(
        testing_support::WaitUntil([&] { return server.CountRequests("TLS handshake failed") == 1; }));
}

} // namespace
