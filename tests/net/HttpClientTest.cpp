// Suite: threaded
#include "net/HttpClient.h"

#include "net/NetTimings.h"
#include "platform/digest/Base64.h"
#include "platform/digest/Sha256.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"
#include "support/CFakeWorkerOwner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;
using testing_support::WriteFile;

namespace {

// The query of the first request for game 12's trial installer. FirstRequest appends the resume
// flag to it.
const std::string kQuery = "cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=trialinstaller";
// The header lines and blank line that end every request the client sends to its default host. A
// request to another host differs only in the Host line, as the "own host" case shows.
const std::string kTail =
    "User-Agent: Brevanto Game Launcher\r\nHost: www.brevanto.games\r\nAccept: */*\r\n\r\n";

// The direct form of the first request. The flag is "0" when no partial file exists and "1" when
// one does, even an empty one, as the "direct, empty file" case expects.
std::string FirstRequest(const std::string& strFlag)
{
    return "GET /" + kQuery + "&resume=" + strFlag + " HTTP/1.0\r\n" + kTail;
}

// The direct form of each request after a redirect or a break: the path, then an open-ended Range
// from nOffset. For example, RangeRequest("files/x", 19) is "GET /files/x HTTP/1.0\r\nRange:
// bytes=19-\r\n" followed by kTail.
std::string RangeRequest(const std::string& strPath, size_t nOffset)
{
    return "GET /" + strPath + " HTTP/1.0\r\nRange: bytes=" + std::to_string(nOffset) + "-\r\n" + kTail;
}

// Bytes that differ at every position, so a misplaced byte shows.
std::string Pattern(size_t nSize)
{
    std::string data(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

size_t HeadSize(const ScriptedAnswer& answer)
{
    // The offset where the body starts. Adding a body byte count to it gives the point in the
    // answer's bytes at which a cut or a pause takes effect.
    return answer.strBytes.find("\r\n\r\n") + 4;
}

// The same answer with one more header line after its status line.
ScriptedAnswer WithHeader(ScriptedAnswer answer, const std::string& strLine)
{
    // The line goes right after the first "\r\n", that is, after the status line and before the
    // other headers, so it always lands inside the head.
    answer.strBytes.insert(answer.strBytes.find("\r\n") + 2, strLine + "\r\n");
    return answer;
}

std::string DigestHeader(const std::string& strData)
{
    // The value is the base64 of the 32 raw digest bytes, not a hex string. This is the form the
    // client's parser accepts.
    platform::Sha256Digest digest = platform::Sha256Of(strData);
    return "Digest: sha-256=" + platform::EncodeBase64(std::string_view(
                                    reinterpret_cast<const char*>(digest.data()), digest.size()));
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every case depends on the fixture's server, so SetUp stops at once if it could not
        // listen.
        ASSERT_TRUE(m_server.IsListening());
        // Short timings let broken and silent connections be noticed within a test. TearDown
        // passes {} to reset them.
        SetNetTimingsForTests({20, 20, 300});
        m_owner.strDownloadDir = platform::FromUtf8(m_dir / "download");
        // The game's folder must exist beforehand, because the client writes into it.
        ASSERT_TRUE(platform::CreateFolders(m_owner.strDownloadDir + L"/12"));
        // DownloadFile reaches the download folder, the proxy settings, the game records and the
        // launcher-update state through this owner pointer.
        m_request.pOwner = &m_owner;
        m_request.SetQuery(platform::FromUtf8(kQuery));
    }
    void TearDown() override { SetNetTimingsForTests({}); }

    // Defaults to game 12's trial installer and returns the client's kDownload result code.
    int Download(const std::wstring& strGameId = L"12", const std::wstring& strFile = L"trialinstaller")
    {
        return DownloadFile(&m_request, strGameId, strFile);
    }
    // Paths are relative to the download folder. Game files live under their game ID, and the
    // launcher file lives directly in the folder.
    std::string FilePath(const std::string& strName = "12/trialinstaller") const
    {
        return m_dir / ("download/" + strName);
    }
    bool FileExists(const std::string& strName = "12/trialinstaller") const
    {
        return std::filesystem::exists(FilePath(strName));
    }
    // A catalogue record for game 12, owned by the test.
    tagGames* AddGame()
    {
        m_pOwnedGame = std::make_unique<tagGames>();
        m_pGame = m_pOwnedGame.get();
        CopyToFixed(m_pGame->szID, L"12");
        m_owner.arrGames.Add(m_pGame);
        return m_pGame;
    }
    void Remove() { m_owner.arrGames.TakeAll(); }

    // m_dir and m_server are declared before the ScopedEnv members that use them, so member
    // initialisation order has them ready first.
    testing_support::TempDir m_dir;
    ScriptedHttpServer m_server;
    // Registry values go to a file inside the temporary folder, so stored sizes never outlive the
    // test.
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    // Both the default server and the proxy at proxy.lan:3128 resolve to m_server, so direct and
    // proxied requests reach the same script.
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO",
                          m_server.ConnectTo() + "," + m_server.ConnectTo("proxy.lan", 3128)};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    CFakeWorkerOwner m_owner;
    tagRequest m_request;
    std::unique_ptr<tagGames> m_pOwnedGame;
    tagGames* m_pGame = nullptr;
};

TEST_F(HttpClientTest, SendsTheRequestBytesDirectAndThroughTheProxy)
{
    const std::string strFile = Pattern(3000);
    struct Case
    {
        const char* pszName;
        bool bProxy;
        const char* pszHost; // BREVANTO_SERVER_HOST, or null for the default
        int nExisting;       // bytes of a partial file, or -1 for none
        std::string strFirst;
        std::string strRange;
    } cases[] = {
        {"direct, no file", false, nullptr, -1, FirstRequest("0"), RangeRequest("files/12/setup.bin", 0)},
        {"direct, empty file", false, nullptr, 0, FirstRequest("1"), RangeRequest("files/12/setup.bin", 0)},
        {"proxy, partial file", true, nullptr, 700,
         "GET http://brevanto.games/" + kQuery + "&resume=1 HTTP/1.0\r\n" + kTail,
         "GET http://brevanto.games/files/12/setup.bin HTTP/1.0\r\nRange: bytes=700-\r\n" + kTail},
        {"direct, own host", false, "example.org", -1,
         "GET /" + kQuery +
             "&resume=0 HTTP/1.0\r\nUser-Agent: Brevanto Game Launcher\r\n"
             "Host: www.example.org\r\nAccept: */*\r\n\r\n",
         "GET /files/12/setup.bin HTTP/1.0\r\nRange: bytes=0-\r\nUser-Agent: Brevanto Game Launcher\r\n"
         "Host: www.example.org\r\nAccept: */*\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo() + "," +
                                                       server.ConnectTo("proxy.lan", 3128) + "," +
                                                       server.ConnectTo("www.example.org"));
        // The host variable is set only for the case that names one. The other cases keep the
        // fixture's value.
        std::unique_ptr<ScopedEnv> host;
        if (c.pszHost)
            host = std::make_unique<ScopedEnv>("BREVANTO_SERVER_HOST", c.pszHost);
        m_owner.bProxyEnable = c.bProxy;
        m_owner.strProxyHost = L"proxy.lan";
        m_owner.nPort = c.bProxy ? 3128 : 80;
        // The file from the previous case is removed, so "no file" really starts without one.
        std::filesystem::remove(FilePath());
        if (c.nExisting >= 0)
            WriteFile(FilePath(), strFile.substr(0, static_cast<size_t>(c.nExisting)));
        // No file (-1) and an empty file (0) both resume at 0, while 700 existing bytes resume at
        // 700. The scripted 206 starts at that same offset.
        size_t nOffset = c.nExisting > 0 ? static_cast<size_t>(c.nExisting) : 0;
        server.Script(
            {ScriptedAnswer::Redirect("../files/12/setup.bin"), ScriptedAnswer::Partial(strFile, nOffset)});

        EXPECT_EQ(Download(), kDownloadDone);
        EXPECT_EQ(ReadFile(FilePath()), strFile);
        if (c.nExisting < 0) {
            // The mode is checked only for a file the call created itself.
            EXPECT_EQ(testing_support::FileMode(FilePath()), 0600) << "a new download is its user's alone";
        }
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], c.strFirst);
        EXPECT_EQ(requests[1], c.strRange);
    }
}

// The Location's first three characters are dropped and the rest is asked of the same server as a
// path. The host in that URL is never contacted, and the file still arrives whole.
TEST_F(HttpClientTest, RedirectKeepsOnlyThePathAndTheSameServer)
{
    const std::string strFile = Pattern(500);
    m_server.Script({ScriptedAnswer::Redirect("http://elsewhere.example:8080/files/a"),
                     ScriptedAnswer::Partial(strFile, 0)});
    EXPECT_EQ(Download(), kDownloadDone);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], RangeRequest("p://elsewhere.example:8080/files/a", 0));
    EXPECT_EQ(ReadFile(FilePath()), strFile);
}

// For the first request, 403 and 504 count as connection problems. 500, 404, 301, garbage and an
// immediate close count as server errors. For "updatelauncher", a 200 or an unexpected status such
// as 418 ends with kDownloadDone. In every case no file is written and no launcher update is
// flagged.
TEST_F(HttpClientTest, FirstAnswerStatusGivesTheResultCode)
{
    struct Case
    {
        const char* pszFile;
        ScriptedAnswer answer;
        int nResult;
    } cases[] = {
        {"trialinstaller", ScriptedAnswer::Status("500 Internal Server Error"), kDownloadServerError},
        {"trialinstaller", ScriptedAnswer::Status("404 Not Found"), kDownloadServerError},
        {"trialinstaller", ScriptedAnswer::Status("403 Forbidden"), kDownloadConnectionProblem},
        {"trialinstaller", ScriptedAnswer::Status("504 Gateway Timeout"), kDownloadConnectionProblem},
        {"trialinstaller", ScriptedAnswer::Status("301 Moved"), kDownloadServerError},
        {"trialinstaller", ScriptedAnswer{"garbage without a status\r\n\r\n"}, kDownloadServerError},
        {"trialinstaller", ScriptedAnswer{}, kDownloadServerError}, // closes at once
        {"updatelauncher", ScriptedAnswer::Ok("new launcher bytes"), kDownloadDone},
        {"updatelauncher", ScriptedAnswer::Status("418 Teapot"), kDownloadDone},
        {"updatelauncher", ScriptedAnswer::Status("404 Not Found"), kDownloadServerError},
        {"updatelauncher", ScriptedAnswer::Status("504 Gateway Timeout"), kDownloadConnectionProblem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszFile) + ": " + c.answer.strBytes);
        m_server.Script({c.answer});
        // The launcher download uses an empty game ID, and its file sits directly in the download
        // folder.
        const bool bLauncher = std::string(c.pszFile) == "updatelauncher";
        EXPECT_EQ(Download(bLauncher ? L"" : L"12", platform::FromUtf8(c.pszFile)), c.nResult);
        EXPECT_FALSE(FileExists(bLauncher ? "updatelauncher" : "12/trialinstaller"));
        EXPECT_FALSE(m_owner.bLauncherUpdate);
    }
}

// The range answer maps 403 and 504 to connection problems as the first answer does, but 418, junk
// and a close are server errors here. The six-byte "prefix" file stays byte for byte, ready for a
// later resume.
TEST_F(HttpClientTest, RangeAnswerStatusGivesTheResultCodeAndKeepsThePartialFile)
{
    struct Case
    {
        ScriptedAnswer answer;
        int nResult;
    } cases[] = {
        {ScriptedAnswer::Status("500 Internal Server Error"), kDownloadServerError},
        {ScriptedAnswer::Status("404 Not Found"), kDownloadServerError},
        {ScriptedAnswer::Status("403 Forbidden"), kDownloadConnectionProblem},
        {ScriptedAnswer::Status("504 Gateway Timeout"), kDownloadConnectionProblem},
        {ScriptedAnswer::Status("418 Teapot"), kDownloadServerError},
        {ScriptedAnswer{"\x01\x02 binary junk\r\n\r\n"}, kDownloadServerError},
        {ScriptedAnswer{}, kDownloadServerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.strBytes);
        // The partial file is rewritten in every case, so each range request asks from byte 6.
        WriteFile(FilePath(), "prefix");
        m_server.Script({ScriptedAnswer::Redirect("../files/x"), c.answer});
        EXPECT_EQ(Download(), c.nResult);
        EXPECT_EQ(ReadFile(FilePath()), "prefix");
    }
}

// "stale partial bytes" is 19 bytes, so the first range asks from 19. The 416 makes the client
// drop those bytes and ask again from 0, and that third answer gives the whole file.
TEST_F(HttpClientTest, RangeNotSatisfiableStartsTheFileAgain)
{
    const std::string strFile = Pattern(2000);
    WriteFile(FilePath(), "stale partial bytes");
    m_server.Script({ScriptedAnswer::Redirect("../files/x"),
                     ScriptedAnswer::Status("416 Range Not Satisfiable"),
                     ScriptedAnswer::Partial(strFile, 0)});
    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], RangeRequest("files/x", 19));
    EXPECT_EQ(requests[2], RangeRequest("files/x", 0));
}

// With no partial file the range already starts at 0, so a 416 leaves nothing to restart. The call
// ends after the redirect and one range request.
TEST_F(HttpClientTest, RangeNotSatisfiableForTheWholeFileIsAServerError)
{
    m_server.Script(
        {ScriptedAnswer::Redirect("../files/x"), ScriptedAnswer::Status("416 Range Not Satisfiable")});
    EXPECT_EQ(Download(), kDownloadServerError);
    EXPECT_EQ(m_server.RequestCount(), 2u);
}

// The stored ContentLen, the whole size from an earlier call, is compared with the total the range
// answer announces. If 4000 equals the stored value, the 1000 bytes on disk are resumed after 2
// requests. If 9999 is stored, they are discarded and a third request starts at 0. Either way
// ContentLen becomes 4000, and nTotalKB is 4000/1000 = 4.
TEST_F(HttpClientTest, InstallerOfAnotherSizeIsFetchedAgainFromTheStart)
{
    AddGame();
    const std::string strFile = Pattern(4000);
    struct Case
    {
        const char* pszName;
        uint32_t nStored;
        size_t nRequests;
    } cases[] = {{"same total resumes", 4000, 2}, {"other total restarts", 9999, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CGP_Registry key(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\12");
        ASSERT_TRUE(key.CreateKeyAllPerm());
        ASSERT_TRUE(key.WriteDword(L"ContentLen", c.nStored));
        // The partial bytes match the new file only when the total matched.
        WriteFile(FilePath(), c.nStored == 4000 ? strFile.substr(0, 1000) : std::string(1000, 'x'));
        // A fresh server per case means its request count covers only this case.
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script({ScriptedAnswer::Redirect("../files/x"), ScriptedAnswer::Partial(strFile, 1000),
                       ScriptedAnswer::Partial(strFile, 0)});

        EXPECT_EQ(Download(), kDownloadDone);
        EXPECT_EQ(ReadFile(FilePath()), strFile);
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), c.nRequests);
        EXPECT_EQ(requests.back(), RangeRequest("files/x", c.nRequests == 2 ? 1000 : 0));
        uint32_t nStored = 0;
        EXPECT_TRUE(key.ReadDword(L"ContentLen", nStored));
        EXPECT_EQ(nStored, 4000u);
        EXPECT_EQ(m_pGame->nTotalKB, 4);
    }
}

// Each range answer starts at arrCuts[i] and closes after arrCuts[i+1] - arrCuts[i] body bytes.
// For example, the second answer carries bytes 1 to 89999 and then closes, and the last one sends
// from 200000 to the end. The five requests check that every resume starts exactly at the file's
// length, even after a single byte.
TEST_F(HttpClientTest, StreamBrokenThreeTimesIsResumedThreeTimes)
{
    const std::string strFile = Pattern(250000);
    const size_t arrCuts[] = {0, 1, 90000, 200000};
    std::vector<ScriptedAnswer> script{ScriptedAnswer::Redirect("../files/x")};
    for (size_t i = 0; i + 1 < std::size(arrCuts); ++i) {
        ScriptedAnswer answer = ScriptedAnswer::Partial(strFile, arrCuts[i]);
        script.push_back(answer.CutAfter(HeadSize(answer) + arrCuts[i + 1] - arrCuts[i]));
    }
    script.push_back(ScriptedAnswer::Partial(strFile, arrCuts[3]));
    m_server.Script(script);

    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    for (size_t i = 0; i < std::size(arrCuts); ++i)
        EXPECT_EQ(requests[i + 1], RangeRequest("files/x", arrCuts[i]));
}

// A record that was in an error state must lose the error once the download finishes. 345678 bytes
// report as 345 KB, both in total and received, with 100 percent.
TEST_F(HttpClientTest, ProgressGoesIntoTheRecordAndClearsItsError)
{
    tagGames* pGame = AddGame();
    pGame->bDownloading = true;
    pGame->SetError(L"Server error");
    const std::string strFile = Pattern(345678);
    ScriptedAnswer answer = ScriptedAnswer::Partial(strFile, 0);
    answer.nPauseAfter = HeadSize(answer) + 1000; // so that at least one chunk follows the head
    answer.nPauseMs = 50;
    m_server.Script({ScriptedAnswer::Redirect("../files/x"), answer});

    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(pGame->nPercent, 100);
    EXPECT_EQ(pGame->nTotalKB, 345);
    EXPECT_EQ(pGame->nReceivedKB, 345);
    EXPECT_FALSE(pGame->HasError());
}

// The stop request ends the call in each of its requests, at once, whether or not the record
// still says it downloads (a cancelled update clears that first): before a request is sent,
// while the server keeps silent before its head or in the middle of the body, and while bytes
// trickle in. The partial file keeps what had arrived, for a later resume.
TEST_F(HttpClientTest, StopEndsTheCallInEveryRequestWhateverTheDownloadingFlag)
{
    SetNetTimingsForTests({20, 20, 5000}); // a stall is far shorter than the silence limit
    tagGames* pGame = AddGame();
    const std::string strFile = Pattern(300000);
    // The range answer starts at 1000, matching the 1000 bytes written to the file before each
    // case.
    ScriptedAnswer range = ScriptedAnswer::Partial(strFile, 1000);
    // A short file, so that a client that does not stop is done within seconds.
    ScriptedAnswer dripping = ScriptedAnswer::Partial(strFile.substr(0, 8000), 1000);
    // The body comes at full speed for its first 5000 bytes and slowly after that. The file
    // therefore reaches 6000 bytes (1000 + 5000), and the stop at 6100 falls while bytes are still
    // arriving.
    dripping.nDripAfter = HeadSize(dripping) + 5000;
    dripping.nDripMs = 2;
    struct Case
    {
        const char* pszName;
        bool bDownloading;
        std::vector<ScriptedAnswer> script;
        size_t nStopAtSize; // 0: stop before the call
        size_t nRequests;   // requests that reach the server before the stop
    } cases[] = {
        {"stopped before the call", false, {}, 0, 0},
        {"silent before the head",
         false,
         {ScriptedAnswer::Redirect("../files/x"), range.SilentAfter(0)},
         1000,
         2},
        {"stalled body",
         false,
         {ScriptedAnswer::Redirect("../files/x"), range.SilentAfter(HeadSize(range) + 5000)},
         6000,
         2},
        {"stalled body while downloading",
         true,
         {ScriptedAnswer::Redirect("../files/x"), range.SilentAfter(HeadSize(range) + 5000)},
         6000,
         2},
        {"bytes still arriving", false, {ScriptedAnswer::Redirect("../files/x"), dripping}, 6100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script(c.script);
        WriteFile(FilePath(), strFile.substr(0, 1000));
        pGame->bDownloading = c.bDownloading;
        // Only the first case sets bStop before the call. The others clear it here, so the
        // previous iteration's stop does not end this call at once.
        pGame->bStop = c.nStopAtSize == 0;
        // The stop comes from another thread once the transfer has reached the point of the case.
        std::thread stopper([&] {
            testing_support::WaitUntil([&] {
                return server.RequestCount() >= c.nRequests &&
                       platform::GetFileSize(platform::FromUtf8(FilePath())).value_or(0) >= c.nStopAtSize;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pGame->bStop = true;
        });
        const int nResult = Download();
        // The thread captures by reference, so it is joined before any check and before the case's
        // server and record state move on.
        stopper.join();
        EXPECT_EQ(nResult, kDownloadStopped);
        EXPECT_EQ(server.RequestCount(), c.nRequests);
        const std::string strPartial = ReadFile(FilePath());
        // The file keeps at least the 1000 bytes that preceded the call, plus the bytes counted
        // before the stop. It is shorter than the whole file and is an exact prefix of it, so
        // nothing was misplaced.
        EXPECT_GE(strPartial.size(), std::max<size_t>(c.nStopAtSize, 1000));
        EXPECT_LT(strPartial.size(), strFile.size());
        EXPECT_EQ(strPartial, strFile.substr(0, strPartial.size()));
    }
}

// An answer that carries no byte replaces nothing: a "206" or a "200" with "Content-Length: 0"
// to a resume leaves the partial file byte for byte. It is complete only when nothing says the
// file is longer; an installer whose stored size is larger stays partial for the next call.
TEST_F(HttpClientTest, EmptyAnswerToAResumeLeavesThePartialFileAsItWas)
{
    AddGame();
    const std::string strPartial = Pattern(1000);
    // These answers announce a body of zero bytes. One is a plain 200, the other a 206.
    const ScriptedAnswer empty200{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"};
    const ScriptedAnswer empty206{"HTTP/1.0 206 Partial Content\r\nContent-Length: 0\r\n\r\n"};
    struct Case
    {
        const char* pszName;
        const wchar_t* pszFile;
        std::optional<uint32_t> nStoredSize;
        std::vector<ScriptedAnswer> script;
        int nResult;
    } cases[] = {
        {"asset, 206 to the range",
         L"thumbimg",
         {},
         {ScriptedAnswer::Redirect("../files/x"), empty206},
         kDownloadDone},
        {"asset, 200 to the range",
         L"thumbimg",
         {},
         {ScriptedAnswer::Redirect("../files/x"), empty200},
         kDownloadDone},
        {"asset, 200 to the first request", L"thumbimg", {}, {empty200}, kDownloadDone},
        {"installer of that size",
         L"trialinstaller",
         1000,
         {ScriptedAnswer::Redirect("../x"), empty200},
         kDownloadDone},
        {"installer that is longer", L"trialinstaller", 5000, {empty200}, kDownloadServerError},
        {"installer that is longer, after a redirect",
         L"trialinstaller",
         5000,
         {ScriptedAnswer::Redirect("../x"), empty200},
         kDownloadServerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script(c.script);
        CGP_Registry key(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\12");
        ASSERT_TRUE(key.CreateKeyAllPerm());
        // An asset has no stored size, so 0 is written and must still read 0 afterwards.
        ASSERT_TRUE(key.WriteDword(L"ContentLen", c.nStoredSize.value_or(0)));
        const std::string strName = "12/" + platform::ToUtf8(c.pszFile);
        WriteFile(FilePath(strName), strPartial);
        // For an installer, a stored size of 5000 against 1000 bytes on disk makes the empty
        // answer a server error, while a stored size of 1000 counts as complete. The thumbimg
        // asset is complete either way.
        EXPECT_EQ(Download(L"12", c.pszFile), c.nResult);
        EXPECT_EQ(ReadFile(FilePath(strName)), strPartial);
        // Every scripted answer is used and nothing more is asked for, so an empty answer never
        // leads to a retry.
        EXPECT_EQ(server.RequestCount(), c.script.size());
        uint32_t nStored = 0;
        EXPECT_TRUE(key.ReadDword(L"ContentLen", nStored));
        EXPECT_EQ(nStored, c.nStoredSize.value_or(0)); // the size of the whole file stays
    }
}

// Answers that a careless client would mishandle or turn into a damaged file.
TEST_F(HttpClientTest, AwkwardAnswersGiveAClearResultAndAConsistentFile)
{
    const std::string strFile = Pattern(60000);
    const std::string strPartial = strFile.substr(0, 100);
    ScriptedAnswer split = ScriptedAnswer::Partial(strFile, 100);
    // The head arrives in two reads, 60 ms apart.
    split.nPauseAfter = 12; // the status line arrives on its own
    split.nPauseMs = 60;
    ScriptedAnswer longer = ScriptedAnswer::Partial(strFile, 100);
    // Bytes after the announced length must not reach the file, which still ends up equal to
    // strFile.
    longer.strBytes += "trailing bytes beyond the announced length";
    // 600 characters after "../" are more than the 511 the redirect path allows.
    const std::string strTooLongPath = "../" + std::string(600, 'a');
    struct Case
    {
        const char* pszName;
        std::vector<ScriptedAnswer> script;
        int nResult;
        std::string strFileAfter;
        size_t nRequests;
    } cases[] = {
        {"head over several reads", {ScriptedAnswer::Redirect("../x"), split}, kDownloadDone, strFile, 2},
        {"302 without Location",
         {{"HTTP/1.0 302 Found\r\nContent-Length: 0\r\n\r\n"}},
         kDownloadServerError,
         strPartial,
         1},
        {"Location too short", {ScriptedAnswer::Redirect("..")}, kDownloadServerError, strPartial, 1},
        {"Location too long",
         {ScriptedAnswer::Redirect(strTooLongPath)},
         kDownloadServerError,
         strPartial,
         1},
        {"Location with a line break",
         {{"HTTP/1.0 302 Found\r\nLocation: ../a\nHost: x\r\n\r\n"}},
         kDownloadServerError,
         strPartial,
         1},
        {"no Content-Length",
         {ScriptedAnswer::Redirect("../x"), {"HTTP/1.0 206 Partial\r\n\r\nbody"}},
         kDownloadServerError,
         strPartial,
         2},
        {"negative Content-Length",
         {ScriptedAnswer::Redirect("../x"), {"HTTP/1.0 206 Partial\r\nContent-Length: -5\r\n\r\nbody"}},
         kDownloadServerError,
         strPartial,
         2},
        {"Content-Length not a number",
         {ScriptedAnswer::Redirect("../x"), {"HTTP/1.0 206 Partial\r\nContent-Length: 12ab\r\n\r\nbody"}},
         kDownloadServerError,
         strPartial,
         2},
        {"Content-Length of 2 GiB",
         {ScriptedAnswer::Redirect("../x"),
          {"HTTP/1.0 206 Partial\r\nContent-Length: 2147483648\r\n\r\nbody"}},
         kDownloadServerError,
         strPartial,
         2},
        {"range ignored",
         {ScriptedAnswer::Redirect("../x"), ScriptedAnswer::Ok(strFile)},
         kDownloadDone,
         strFile,
         2},
        {"206 for another range",
         {ScriptedAnswer::Redirect("../x"), ScriptedAnswer::Partial(strFile, 50),
          ScriptedAnswer::Partial(strFile, 0)},
         kDownloadDone,
         strFile,
         3},
        {"body longer than announced", {ScriptedAnswer::Redirect("../x"), longer}, kDownloadDone, strFile, 2},
        {"header flood",
         {ScriptedAnswer::Redirect("../x"), {"HTTP/1.0 206 Partial\r\n" + std::string(70000, 'h')}},
         kDownloadServerError,
         strPartial,
         2},
        {"first answer 200 to a resume", {ScriptedAnswer::Ok(strFile)}, kDownloadDone, strFile, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        // The same 100-byte partial file precedes every case, so each "kept" expectation compares
        // against strPartial.
        WriteFile(FilePath(), strPartial);
        server.Script(c.script);
        EXPECT_EQ(Download(), c.nResult);
        EXPECT_EQ(ReadFile(FilePath()), c.strFileAfter);
        EXPECT_EQ(server.RequestCount(), c.nRequests);
    }
}

// The first answer is a 200 with no redirect, cut after 1234 body bytes. With no redirected path
// to use, the resume repeats the query itself with "&resume=1" and a Range from 1234.
TEST_F(HttpClientTest, ResumeAfterAFirst200RepeatsTheQueryWithARange)
{
    const std::string strFile = Pattern(5000);
    ScriptedAnswer first = ScriptedAnswer::Ok(strFile);
    m_server.Script({first.CutAfter(HeadSize(first) + 1234), ScriptedAnswer::Partial(strFile, 1234)});
    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], RangeRequest(kQuery + "&resume=1", 1234));
}

// Silence after 3000 body bytes is handled like a closed connection. The client resumes at 3000
// and finishes the file.
TEST_F(HttpClientTest, SilentConnectionCountsAsBroken)
{
    const std::string strFile = Pattern(8000);
    ScriptedAnswer answer = ScriptedAnswer::Partial(strFile, 0);
    m_server.Script({ScriptedAnswer::Redirect("../x"), answer.SilentAfter(HeadSize(answer) + 3000),
                     ScriptedAnswer::Partial(strFile, 3000)});
    EXPECT_EQ(Download(), kDownloadDone);
    EXPECT_EQ(ReadFile(FilePath()), strFile);
    EXPECT_EQ(m_server.Requests().back(), RangeRequest("x", 3000));
}

// The range answer sends nothing and stays open, so the call ends as a connection problem. The log
// must hold that exact line.
TEST_F(HttpClientTest, SilentRangeAnswerIsAConnectionProblemAndLogged)
{
    testing_support::ScopedLog log(m_dir / "session.log");
    ScriptedAnswer silent;
    silent.bHoldOpen = true;
    m_server.Script({ScriptedAnswer::Redirect("../x"), silent});
    EXPECT_EQ(Download(), kDownloadConnectionProblem);
    // The log is ended before its file is read.
    log.End();
    EXPECT_NE(ReadFile(m_dir / "session.log").find("recv SOCKET_ERROR 302\r\n"), std::string::npos);
}

// A ".." in the game ID or the file name is refused before any connection is made, and nothing is
// written outside the download folder.
TEST_F(HttpClientTest, BadGameIdOrFileNameSendsNothing)
{
    EXPECT_EQ(Download(L"../12", L"trialinstaller"), kDownloadServerError);
    EXPECT_EQ(Download(L"12", L"../../escape"), kDownloadServerError);
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape"));
}

// The launcher query uses game ID 0 and an empty game ID for the file. The copy of m_request is
// captured by value, so the thread works on its own request. Following the comment below, the
// thread is stored in the owner before its first Resume. The call then announces the update once,
// parks after the redirect's one request without writing a file, and continues only on the second
// Resume.
TEST_F(HttpClientTest, LauncherRedirectSuspendsTheUpdateThreadUntilResumed)
{
    SetNetTimingsForTests({20, 100, 300});
    const std::string strFile = Pattern(120000);
    m_server.Script({ScriptedAnswer::Redirect("../files/launcher.bin"), ScriptedAnswer::Partial(strFile, 0)});
    std::wstring strQuery = L"cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=0&action=updatelauncher";
    m_request.SetQuery(strQuery);
    tagRequest request = m_request;
    // Stored before the thread runs, as the window does it: created suspended, then resumed.
    m_owner.hUpdateThread = platform::Thread::Create(
        [request] { return static_cast<uint32_t>(DownloadFile(&request, L"", L"updatelauncher")); },
        platform::ThreadPriority::Normal, true);
    ASSERT_TRUE(m_owner.hUpdateThread);
    m_owner.hUpdateThread->Resume();

    // Parked at its start until the resume takes effect, so wait for the announcement as well.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return m_owner.bLauncherUpdate && m_owner.hUpdateThread->IsParked(); }));
    EXPECT_EQ(m_owner.nAnnouncements, 1);
    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_FALSE(FileExists("updatelauncher"));

    m_owner.hUpdateThread->Resume(); // the user asked for the update
    ASSERT_TRUE(m_owner.hUpdateThread->Wait(10000));
    uint32_t nResult = 99;
    EXPECT_TRUE(m_owner.hUpdateThread->GetExitCode(nResult));
    EXPECT_EQ(nResult, static_cast<uint32_t>(kDownloadDone));
    // After the second resume the whole file is written, with 100 percent, through a range request
    // from 0.
    EXPECT_EQ(ReadFile(FilePath("updatelauncher")), strFile);
    EXPECT_EQ(m_owner.nUpdatePercent, 100);
    std::vector<std::string> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], RangeRequest("files/launcher.bin", 0));
    uint32_t nStored = 0;
    // The launcher's size is stored under the top key, with no game ID below it, and equals the
    // 120000 bytes received.
    CGP_Registry key(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher");
    EXPECT_TRUE(key.Open() && key.ReadDword(L"ContentLen", nStored));
    EXPECT_EQ(nStored, strFile.size());
}

TEST_F(HttpClientTest, LauncherRedirectIsAnnouncedOnlyOnce)
{
    // An update already announced is not announced again, so the call goes on without parking.
    m_owner.bLauncherUpdate = true;
    const std::string strFile = Pattern(100);
    m_server.Script({ScriptedAnswer::Redirect("../l"), ScriptedAnswer::Partial(strFile, 0)});
    EXPECT_EQ(Download(L"", L"updatelauncher"), kDownloadDone); // no update thread: it would park here
    EXPECT_EQ(m_owner.nAnnouncements, 0);
}

TEST_F(HttpClientTest, TextAnswerIsReadWholeWithoutAResumeFlag)
{
    // Text answers go through DownloadToMemory. Its first request carries the query unchanged,
    // with no resume flag and no Range. A body over 1023 bytes is read whole, and a body with no
    // Content-Length is read up to the close. An answer cut once is fetched again whole. A
    // non-200, 70000 bytes or an immediate close gives nullopt.
    const std::string strLong = Pattern(5000);
    ScriptedAnswer cut = ScriptedAnswer::Ok(strLong);
    struct Case
    {
        const char* pszName;
        std::vector<ScriptedAnswer> script;
        std::optional<std::string> strBody;
        size_t nRequests;
    } cases[] = {
        {"short", {ScriptedAnswer::Ok("12,13,14")}, "12,13,14", 1},
        {"longer than 1023 bytes", {ScriptedAnswer::Ok(strLong)}, strLong, 1},
        {"cut once", {cut.CutAfter(HeadSize(cut) + 10), ScriptedAnswer::Ok(strLong)}, strLong, 2},
        {"not 200", {ScriptedAnswer::Status("404 Not Found")}, std::nullopt, 1},
        {"no Content-Length: up to the close", {{"HTTP/1.0 200 OK\r\n\r\n12,13"}}, "12,13", 1},
        {"longer than 64 KB", {ScriptedAnswer::Ok(std::string(70000, '1'))}, std::nullopt, 1},
        {"closed at once", {ScriptedAnswer{}}, std::nullopt, 1},
    };
    m_request.SetQuery(L"cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12,13&action=relatedlist");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script(c.script);
        EXPECT_EQ(DownloadToMemory(&m_request), c.strBody);
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), c.nRequests);
        EXPECT_EQ(requests[0],
                  "GET /cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12,13&action=relatedlist "
                  "HTTP/1.0\r\n" +
                      kTail);
    }
}

// A request's length limit holds against what the server announces, whether the file comes in
// one answer or is resumed; nothing of a refused file stays on disk, and the body of an answer
// that is refused is never read.
TEST_F(HttpClientTest, FileLongerThanTheRequestAllowsIsRefusedAndDeleted)
{
    const std::string strFile = Pattern(4000);
    // 100000000 bytes are announced, and the body never ends. The refusal must come from the
    // announced length alone, with one request and without reading that body.
    ScriptedAnswer huge{"HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n"};
    huge.strEndless = Pattern(1000);
    struct Case
    {
        const char* pszName;
        size_t nPartial; // bytes of strFile on disk before the call
        uint64_t nMaxLength;
        std::vector<ScriptedAnswer> script;
        int nResult;
        size_t nRequests;
    } cases[] = {
        {"as long as allowed", 0, 4000, {ScriptedAnswer::Ok(strFile)}, kDownloadDone, 1},
        {"one byte more", 0, 3999, {ScriptedAnswer::Ok(strFile)}, kDownloadTooLarge, 1},
        {"100 MB announced, sent without end", 0, 4000, {huge}, kDownloadTooLarge, 1},
        {"range answer after a redirect",
         0,
         3999,
         {ScriptedAnswer::Redirect("../x"), ScriptedAnswer::Partial(strFile, 0)},
         kDownloadTooLarge,
         2},
        {"resumed past the limit",
         1000,
         3999,
         {ScriptedAnswer::Redirect("../x"), ScriptedAnswer::Partial(strFile, 1000)},
         kDownloadTooLarge,
         2},
        {"partial file longer than allowed", 3000, 2000, {}, kDownloadTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        testing_support::ScopedLog log(m_dir / "session.log");
        // The file from the previous case is removed, so cases with nPartial 0 start without one.
        std::filesystem::remove(FilePath("12/thumbimg"));
        if (c.nPartial > 0)
            WriteFile(FilePath("12/thumbimg"), strFile.substr(0, c.nPartial));
        server.Script(c.script);
        // m_request is shared by all cases, so each case sets its own limit.
        m_request.nMaxLength = c.nMaxLength;
        EXPECT_EQ(Download(L"12", L"thumbimg"), c.nResult);
        EXPECT_EQ(server.RequestCount(), c.nRequests);
        log.End();
        if (c.nResult == kDownloadDone) {
            EXPECT_EQ(ReadFile(FilePath("12/thumbimg")), strFile);
            continue;
        }
        EXPECT_FALSE(FileExists("12/thumbimg"));
        EXPECT_NE(ReadFile(m_dir / "session.log").find("deleted: "), std::string::npos);
    }
}

// A text answer's limit also holds for one without a length, whose end is the close.
TEST_F(HttpClientTest, TextAnswerLongerThanTheRequestAllowsIsRefused)
{
    ScriptedAnswer endless{"HTTP/1.0 200 OK\r\n\r\n"};
    // "12," repeats with no length and no end, so only the 100-byte limit can end the read.
    endless.strEndless = "12,";
    struct Case
    {
        const char* pszName;
        ScriptedAnswer answer;
        std::optional<std::string> strBody;
    } cases[] = {
        {"as long as allowed", ScriptedAnswer::Ok(std::string(100, '1')), std::string(100, '1')},
        {"longer, announced", ScriptedAnswer::Ok(std::string(101, '1')), std::nullopt},
        {"longer, up to the close", {"HTTP/1.0 200 OK\r\n\r\n" + std::string(101, '1')}, std::nullopt},
        {"without end", endless, std::nullopt},
    };
    // A limit of 100 allows a body of 100 bytes and refuses 101 bytes, whether they are announced
    // or read up to the close.
    m_request.nMaxLength = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script({c.answer});
        EXPECT_EQ(DownloadToMemory(&m_request), c.strBody);
        EXPECT_EQ(server.RequestCount(), 1u);
    }
}

// An installer is checked whole against the digest its last answer announced; only a readable
// SHA-256 that does not match throws the file away. The check covers the bytes an earlier call
// left on disk as well as those this call wrote, and only the file the answers finally made.
TEST_F(HttpClientTest, InstallerIsKeptOnlyWhenItsAnnouncedDigestMatches)
{
    testing_support::ScopedLog log(m_dir / "session.log");
    const std::string strFile = Pattern(150000);
    // Pattern(150001) begins with the same 150000 bytes as strFile, so strOther is strFile shifted
    // by one byte, with one more byte at the end. It has the same length and differs at every
    // position.
    const std::string strOther = Pattern(150001).substr(1);
    // This answer carries the whole file's digest and is cut after 70000 body bytes, so the digest
    // arrives with an answer that does not finish the file.
    ScriptedAnswer cut = WithHeader(ScriptedAnswer::Partial(strFile, 0), DigestHeader(strFile));
    struct Case
    {
        const char* pszName;
        const char* pszFile;
        std::vector<ScriptedAnswer> script;
        int nResult;
        bool bKept;
        const char* pszLog;        // a line the log must hold, or null
        std::string strExisting{}; // the partial file an earlier call left, when there is one
    } cases[] = {
        {"matching",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 0), DigestHeader(strFile))},
         kDownloadDone,
         true,
         nullptr},
        {"other bytes",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 0), DigestHeader(strOther))},
         kDownloadServerError,
         false,
         "Digest mismatch: installer discarded"},
        {"whole file over a broken stream",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"), cut.CutAfter(HeadSize(cut) + 70000),
          WithHeader(ScriptedAnswer::Partial(strFile, 70000), DigestHeader(strFile))},
         kDownloadDone,
         true,
         nullptr},
        {"resumed from an earlier call's partial file",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 70000), DigestHeader(strFile))},
         kDownloadDone,
         true,
         nullptr,
         strFile.substr(0, 70000)},
        {"an earlier call's partial file damaged on disk",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 70000), DigestHeader(strFile))},
         kDownloadServerError,
         false,
         "Digest mismatch: installer discarded",
         strOther.substr(0, 70000)},
        {"whole file again after a broken stream",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"), cut.CutAfter(HeadSize(cut) + 70000),
          WithHeader(ScriptedAnswer::Ok(strFile), DigestHeader(strFile))},
         kDownloadDone,
         true,
         nullptr},
        {"first answer 200",
         "trialinstaller",
         {WithHeader(ScriptedAnswer::Ok(strFile), DigestHeader(strOther))},
         kDownloadServerError,
         false,
         nullptr},
        {"unknown algorithm",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 0), "Digest: md5=AAAA")},
         kDownloadDone,
         true,
         "Digest ignored: no sha-256 value (unknown algorithm)"},
        {"malformed value",
         "trialinstaller",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 0), "Digest: sha-256=not*base64")},
         kDownloadDone,
         true,
         "Digest ignored: sha-256 value is not base64"},
        {"not an installer",
         "thumbimg",
         {ScriptedAnswer::Redirect("../x"),
          WithHeader(ScriptedAnswer::Partial(strFile, 0), DigestHeader(strOther))},
         kDownloadDone,
         true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        const std::string strName = "12/" + std::string(c.pszFile);
        // The previous case's file is removed, so it cannot act as a partial file for this case.
        // Only cases with strExisting write one back.
        std::filesystem::remove(FilePath(strName));
        if (!c.strExisting.empty()) {
            std::filesystem::create_directories(FilePath("12"));
            testing_support::WriteFile(FilePath(strName), c.strExisting);
        }
        server.Script(c.script);
        EXPECT_EQ(Download(L"12", platform::FromUtf8(c.pszFile)), c.nResult);
        // A kept file must equal strFile exactly, and a discarded one must be gone from disk.
        if (c.bKept) {
            EXPECT_EQ(ReadFile(FilePath(strName)), strFile);
        } else {
            EXPECT_FALSE(FileExists(strName));
        }
        if (c.pszLog) {
            EXPECT_NE(ReadFile(m_dir / "session.log").find(c.pszLog), std::string::npos);
        }
    }
}

} // namespace
