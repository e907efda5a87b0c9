// The system proxy against a recording server on loopback: every case resolves the settings
// from the store's values and an environment, then sends a real request with them, so the bytes
// on the wire show which form (direct or proxy) each case ends up with.
#include "net/SystemProxy.h"

#include "net/HttpClient.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "support/CFakeWorkerOwner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;

namespace {

// The request path the launcher asks for. Both expected forms below end with the same tail of
// headers, so only the request line tells direct from proxied.
const std::string kQuery = "cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=relatedlist";
const std::string kTail =
    "User-Agent: Brevanto Game Launcher\r\nHost: www.brevanto.games\r\nAccept: */*\r\n\r\n";
// The origin form sends only the path, as a request straight to the server does.
const std::string kDirect = "GET /" + kQuery + " HTTP/1.0\r\n" + kTail;
// The absolute form a proxy needs puts a full http URL on the request line, while the headers stay
// as in the direct form.
const std::string kThroughProxy = "GET http://brevanto.games/" + kQuery + " HTTP/1.0\r\n" + kTail;

TEST(SystemProxyTest, EnvironmentFormsAndPrecedenceGiveTheRequestBytes)
{
    testing_support::TempDir dir;
    ScopedEnv host("BREVANTO_SERVER_HOST", "", true);
    // The resolver's notes go to this log, which the cases with pszLog search. It lives in dir, so
    // it outlasts each loop pass and collects lines from every case.
    testing_support::ScopedLog log(dir / "session.log");

    struct Case
    {
        const char* pszName;
        // Two fields in brace order: the enable flag, then one host:port string. Both {} and {0,
        // ...} let the environment decide, as the nothing-set and store-off cases show.
        tagStoreProxy store;
        std::map<std::string, std::string> env;
        const wchar_t* pszHost; // the proxy expected, or empty for a direct connection
        // The port expected: 80 for every direct case, and 80 when a proxy value names no port.
        uint16_t nPort;
        const char* pszLog; // a line the session log must hold, or null
    } cases[] = {
        {"nothing set", {}, {}, L"", 80, nullptr},
        {"host:port",
         {},
         {{"http_proxy", "proxy.lan:3128"}},
         L"proxy.lan",
         3128,
         "http_proxy: proxy.lan:3128"},
        {"scheme and slash", {}, {{"http_proxy", "http://proxy.lan:3128/"}}, L"proxy.lan", 3128, nullptr},
        {"upper case",
         {},
         {{"HTTP_PROXY", "HTTP://proxy.lan:8080"}},
         L"proxy.lan",
         8080,
         "HTTP_PROXY: proxy"},
        {"lower case wins",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"HTTP_PROXY", "other.lan:1"}},
         L"proxy.lan",
         3128,
         nullptr},
        {"no port", {}, {{"http_proxy", "http://proxy.lan/"}}, L"proxy.lan", 80, nullptr},
        {"store wins",
         {1, L"store-proxy.lan:9000"},
         {{"http_proxy", "proxy.lan:3128"}},
         L"store-proxy.lan",
         9000,
         nullptr},
        {"store off",
         {0, L"store-proxy.lan:9000"},
         {{"http_proxy", "proxy.lan:3128"}},
         L"proxy.lan",
         3128,
         nullptr},
        {"empty",
         {},
         {{"http_proxy", ""}, {"HTTP_PROXY", "proxy.lan:3128"}},
         L"",
         80,
         "http_proxy ignored: empty"},
        {"port too big",
         {},
         {{"http_proxy", "proxy.lan:70000"}},
         L"",
         80,
         "http_proxy ignored: port out of range or not a number"},
        {"port 0", {}, {{"http_proxy", "proxy.lan:0"}}, L"", 80, nullptr},
        {"port not a number", {}, {{"http_proxy", "proxy.lan:31a8"}}, L"", 80, nullptr},
        {"empty port", {}, {{"http_proxy", "proxy.lan:"}}, L"", 80, nullptr},
        {"other scheme",
         {},
         {{"http_proxy", "https://proxy.lan:3128"}},
         L"",
         80,
         "http_proxy ignored: scheme not supported"},
        {"credentials",
         {},
         {{"http_proxy", "http://user:pw@proxy.lan:3128"}},
         L"",
         80,
         "http_proxy ignored: credentials not supported"},
        {"a path", {}, {{"http_proxy", "proxy.lan:3128/x"}}, L"", 80, nullptr},
        {"shell characters",
         {},
         {{"http_proxy", "proxy.lan;reboot:3128"}},
         L"",
         80,
         "http_proxy ignored: malformed host"},
        {"no host", {}, {{"http_proxy", "http://:3128"}}, L"", 80, nullptr},
        {"no_proxy names the domain",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"no_proxy", "localhost, brevanto.games"}},
         L"",
         80,
         "no_proxy names the server: direct"},
        {"no_proxy with a dot",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"no_proxy", ".Brevanto.Games"}},
         L"",
         80,
         nullptr},
        {"no_proxy star", {}, {{"http_proxy", "proxy.lan:3128"}, {"NO_PROXY", "*"}}, L"", 80, nullptr},
        {"no_proxy on port 80",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"no_proxy", "www.brevanto.games:80"}},
         L"",
         80,
         nullptr},
        {"no_proxy other port",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"no_proxy", "www.brevanto.games:8080"}},
         L"proxy.lan",
         3128,
         nullptr},
        {"no_proxy not at a dot",
         {},
         {{"http_proxy", "proxy.lan:3128"}, {"no_proxy", "evo.games,example.org"}},
         L"proxy.lan",
         3128,
         nullptr},
    };
    // The table shows the rules. http_proxy beats HTTP_PROXY, and an enabled store beats both. An
    // empty http_proxy is ignored without falling back to HTTP_PROXY. no_proxy sends the request
    // direct when an entry is *, or the server name or a suffix of it starting at a dot, compared
    // without regard to case, and carrying a port only if that port is 80. evo.games does not
    // match brevanto.games because the match must start at a dot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Only the case's map is consulted, never the real environment. A missing name gives
        // nullopt, while a present empty value gives an empty string, which is the difference the
        // empty case rests on.
        EnvironmentGetter getEnv = [&c](const char* pszName) -> std::optional<std::string> {
            auto it = c.env.find(pszName);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        tagProxySettings settings = ResolveProxySettings(c.store, getEnv);
        // An empty expected host means the case ends up with a direct connection.
        const bool bProxy = *c.pszHost != L'\0';
        EXPECT_EQ(settings.bProxyEnable != 0, bProxy);
        EXPECT_EQ(settings.strProxyHost, c.pszHost);
        EXPECT_EQ(settings.nPort, c.nPort);

        // The request goes where the settings say, and only there: the server stands in for
        // the expected address alone.
        ScriptedHttpServer server;
        ASSERT_TRUE(server.IsListening());
        // Direct cases connect to the server's own name on port 80, and proxied ones connect to
        // the proxy's host and port.
        const std::string strTarget =
            bProxy ? platform::ToUtf8(c.pszHost) : std::string("www.brevanto.games");
        // Only strTarget at nPort is mapped to the loopback server. So if the store-wins case went
        // direct instead of through store-proxy.lan:9000, its request would not reach this server.
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo(strTarget, c.nPort));
        // One scripted answer, whose body the download must return unchanged.
        server.Script({ScriptedAnswer::Ok("12,13")});
        CFakeWorkerOwner owner;
        // The resolved settings reach the download only through this owner, which the request
        // points at, so each field is copied across.
        owner.bProxyEnable = settings.bProxyEnable != 0;
        owner.strProxyHost = settings.strProxyHost;
        owner.nPort = settings.nPort;
        tagRequest request;
        request.pOwner = &owner;
        request.SetQuery(platform::FromUtf8(kQuery));
        EXPECT_EQ(DownloadToMemory(&request), std::optional<std::string>("12,13"));
        std::vector<std::string> requests = server.Requests();
        // Exactly one request must arrive, so a retry or a second connection also fails the case.
        ASSERT_EQ(requests.size(), 1u);
        // The comparison is byte for byte, headers included.
        EXPECT_EQ(requests[0], bProxy ? kThroughProxy : kDirect);
        // Null means the case checks no log line. Otherwise the line is searched for as a
        // substring, and the whole log is printed on failure.
        if (c.pszLog) {
            EXPECT_NE(ReadFile(dir / "session.log").find(c.pszLog), std::string::npos)
                << ReadFile(dir / "session.log");
        }
    }
}

// The store's own value is read as the launcher always has: one host:port pair.
TEST(SystemProxyTest, StoreValueIsOneHostAndPortPair)
{
    // Answers nullopt for every name, so only the store value counts.
    EnvironmentGetter none = [](const char*) { return std::optional<std::string>(); };
    tagProxySettings settings = ResolveProxySettings({1, L"proxy.lan:8080"}, none);
    EXPECT_EQ(settings.bProxyEnable, 1u);
    EXPECT_EQ(settings.strProxyHost, L"proxy.lan");
    EXPECT_EQ(settings.nPort, 8080);
    // Without a colon the store value keeps the whole string as host and leaves the port 0. An
    // environment value with no port gets 80 instead.
    settings = ResolveProxySettings({1, L"proxy.lan"}, none);
    EXPECT_EQ(settings.strProxyHost, L"proxy.lan");
    EXPECT_EQ(settings.nPort, 0);
}

} // namespace

namespace {

// Under TLS the proxy is the one for https URLs, and no_proxy's ports are the TLS port's.
TEST(SystemProxyTest, UnderTlsTheHttpsProxyIsTaken)
{
    testing_support::TempDir dir;
    ScopedEnv host("BREVANTO_SERVER_HOST", "", true);
    // Takes the plain-HTTP switch out of play, so the resolver works as it does under TLS.
    ScopedEnv tls("BREVANTO_PLAIN_HTTP", "", true);
    testing_support::ScopedLog log(dir / "session.log");
    struct Case
    {
        const char* pszName;
        std::map<std::string, std::string> env;
        const wchar_t* pszHost; // the proxy expected, or empty for a direct connection
        // Direct cases still expect 80 here, not the TLS port.
        uint16_t nPort;
    } cases[] = {
        {"https_proxy", {{"https_proxy", "http://proxy.lan:3128"}}, L"proxy.lan", 3128},
        {"upper case", {{"HTTPS_PROXY", "proxy.lan:8080"}}, L"proxy.lan", 8080},
        {"http_proxy alone is not for TLS", {{"http_proxy", "proxy.lan:3128"}}, L"", 80},
        {"lower case wins",
         {{"https_proxy", "proxy.lan:3128"}, {"HTTPS_PROXY", "other.lan:1"}, {"http_proxy", "plain.lan:2"}},
         L"proxy.lan",
         3128},
        {"no_proxy on port 443",
         {{"https_proxy", "proxy.lan:3128"}, {"no_proxy", "www.brevanto.games:443"}},
         L"",
         80},
        {"no_proxy on port 80 is another port",
         {{"https_proxy", "proxy.lan:3128"}, {"no_proxy", "www.brevanto.games:80"}},
         L"proxy.lan",
         3128},
    };
    // https_proxy beats HTTPS_PROXY, and both beat http_proxy, which on its own leaves the
    // connection direct. A no_proxy entry with a port matches only when that port is 443.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EnvironmentGetter getEnv = [&c](const char* pszName) -> std::optional<std::string> {
            auto it = c.env.find(pszName);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // An empty store leaves the choice to the environment alone. This test checks only the
        // settings and sends no request.
        tagProxySettings settings = ResolveProxySettings({}, getEnv);
        EXPECT_EQ(settings.bProxyEnable != 0, *c.pszHost != L'\0');
        EXPECT_EQ(settings.strProxyHost, c.pszHost);
        EXPECT_EQ(settings.nPort, c.nPort);
    }
}

} // namespace
