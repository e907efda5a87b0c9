// Suite: threaded
#include "net/RefreshWorkers.h"

#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "services/CGP_Registry.h"
#include "support/CFakeWorkerOwner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;

namespace {

// Registry key under LocalMachine that ReadListIdBanner reads from, and under which the
// related-list test creates one subkey per game.
const std::wstring kKey = L"SOFTWARE\\Brevanto Launcher";

// Every picture asset is served with these bytes, and saved files are compared against them byte
// for byte.
std::string Picture()
{
    return ReadFile(std::string(BREVANTO_TEST_FIXTURES) + "/net/picture.png");
}

// The four assets of a game as the server keeps them.
void AddAssets(std::map<std::string, std::string>& arrFiles, const std::string& strId)
{
    // Map keys take the form "<id>/<name>", which is how ServeFiles is given the files to answer
    // with.
    for (const char* pszName : {"thumbimg", "featureimg", "bannerimg"})
        arrFiles[strId + "/" + pszName] = Picture();
    // The brief holds a name and a text joined by "&&". For id 12 it reads "Game 12&&About game
    // 12", which the first test expects back as "Game 12" from GetName and "About game 12" from
    // GetBrief.
    arrFiles[strId + "/briefdesc"] = "Game " + strId + "&&About game " + strId;
}

// Each test gets a temporary directory, a scripted HTTP server that the client reaches through
// environment variables, a registry file inside the directory, and a fake owner whose game array
// points at games kept alive in m_arrOwned.
class RefreshWorkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops at once if the server could not listen, since every request in these tests is sent
        // to it.
        ASSERT_TRUE(m_server.IsListening());
        // Timing values used while the tests run; TearDown passes an empty set so they do not stay
        // in force afterwards.
        SetNetTimingsForTests({10, 10, 2000});
        m_owner.strDownloadDir = platform::FromUtf8(m_dir / "download");
        // This value is sent as the version key of every query, as the expected request lines
        // show.
        m_owner.strVersion = L"1.0.0.1";
        // The download folder lives inside the temporary directory, so each test starts with no
        // asset files on disk.
        ASSERT_TRUE(platform::CreateFolders(m_owner.strDownloadDir));
    }
    void TearDown() override
    {
        SetNetTimingsForTests({});
        // m_arrOwned is declared after m_owner and so is destroyed first. Taking the games out
        // here keeps the owner's array from pointing at games that are about to be freed.
        m_owner.arrGames.TakeAll();
    }

    tagGames* AddGame(const wchar_t* pszId)
    {
        // The fixture owns the game; the owner's array only receives the raw pointer.
        m_arrOwned.push_back(std::make_unique<tagGames>());
        CopyToFixed(m_arrOwned.back()->szID, pszId);
        m_owner.arrGames.Add(m_arrOwned.back().get());
        return m_arrOwned.back().get();
    }
    // Runs LoadGameInfo on the calling thread, with a request whose query is the bare game id, and
    // returns once the load is done.
    void LoadInfo(const wchar_t* pszId)
    {
        tagRequest request;
        request.pOwner = &m_owner;
        request.SetQuery(pszId);
        LoadGameInfo(&request);
    }
    // The tests expect a finished asset under its name plus "_s", and no file left under the bare
    // name.
    std::string AssetPath(const std::string& strId, const std::string& strName) const
    {
        return m_dir / ("download/" + strId + "/" + strName);
    }
    std::wstring ReadListIdBanner()
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kKey);
        // "(missing)" stays only when the key cannot be opened, so a test can tell an absent key
        // from an empty stored list.
        std::wstring strValue = L"(missing)";
        if (key.Open())
            key.ReadString(L"ListIdBanner", strValue);
        return strValue;
    }
    // Runs the banner worker once on this thread, with a request that carries the owner and
    // nothing else.
    void RunBanner() { LoadGameBanner(std::make_unique<tagRequest>(tagRequest{&m_owner, {}})); }
    std::wstring BannerId() const
    {
        // Copying the shared pointer keeps the game alive while its id is read, even if a worker
        // replaces the slot at the same time.
        std::shared_ptr<tagGames> pBanner = m_owner.pBannerGame.Get();
        return pBanner ? std::wstring(pBanner->szID) : L"(none)";
    }

    // Declaration order matters here: the registry and connect-to variables are built from m_dir
    // and m_server, which must already exist.
    testing_support::TempDir m_dir;
    ScriptedHttpServer m_server;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    CFakeWorkerOwner m_owner;
    std::vector<std::unique_ptr<tagGames>> m_arrOwned;
};

TEST_F(RefreshWorkersTest, LoadGameInfoFetchesTheFourAssetsOnceAndLoadsTheRecord)
{
    std::map<std::string, std::string> arrFiles;
    AddAssets(arrFiles, "12");
    m_server.SetHandler(ScriptedHttpServer::ServeFiles(arrFiles));
    tagGames* pGame = AddGame(L"12");

    // First load: every asset is fetched, saved under its "_s" name and read into the record.
    LoadInfo(L"12");
    EXPECT_TRUE(pGame->bAssetsLoaded);
    EXPECT_EQ(pGame->GetName(), L"Game 12");
    EXPECT_EQ(pGame->GetBrief(), L"About game 12");
    for (const char* pszName : {"thumbimg", "featureimg", "bannerimg", "briefdesc"}) {
        EXPECT_EQ(ReadFile(AssetPath("12", std::string(pszName) + "_s")),
                  arrFiles["12/" + std::string(pszName)]);
        EXPECT_FALSE(std::filesystem::exists(AssetPath("12", pszName)));
    }
    std::vector<std::string> requests = m_server.Requests();
    // Each asset takes two requests, so four assets make 4 × 2 = 8. The first request is the
    // thumbnail query, which carries the version, the game id, the action and resume=0.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
              "GET /cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=12&action=thumbimg&resume=0 HTTP/1.0");

    // Complete files are never fetched again, even for a record whose assets are not loaded.
    pGame->bAssetsLoaded = false;
    LoadInfo(L"12");
    // The count stays at 8 while the flag is set again, so the second load works from the "_s"
    // files already on disk.
    EXPECT_EQ(m_server.RequestCount(), 8u);
    EXPECT_TRUE(pGame->bAssetsLoaded);
}

TEST_F(RefreshWorkersTest, FailedAssetFetchesShowTheirErrorAndGiveUpAfterTwentyAttempts)
{
    struct Case
    {
        const char* pszStatus;
        const wchar_t* pszError;
    } cases[] = {{"404 Not Found", L"Server error"}, {"403 Forbidden", L"Connection problems"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszStatus);
        // Each case gets its own server, so the fixture's server receives nothing, and the inner
        // connect-to variable points the client at this server for the case's scope only.
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.SetHandler([&](const std::string&) { return ScriptedAnswer::Status(c.pszStatus); });
        tagGames* pGame = AddGame(L"31");
        LoadInfo(L"31");
        // Four assets, each tried 20 times before giving up: 4 × 20 = 80 requests.
        EXPECT_EQ(server.RequestCount(), 4u * 20u);
        // A 404 shows "Server error" while a 403 shows "Connection problems", so the message
        // follows the status rather than just the fact of failure.
        EXPECT_EQ(pGame->GetError(), c.pszError);
        EXPECT_FALSE(pGame->bAssetsLoaded);
        // The next case adds game 31 again, so the array is emptied first.
        m_owner.arrGames.TakeAll();
    }
}

// A GIF of 35 bytes whose screen and only image are 8192 x 8192: 256 MiB for each, if decoded.
std::string HugeScreenGif()
{
    std::string gif("GIF89a\x00\x20\x00\x20\x80\x00\x00", 13);
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string(",\x00\x00\x00\x00\x00\x20\x00\x20\x00", 10);
    gif += std::string("\x02\x02\x44\x01\x00;", 6);
    return gif;
}

// What this process has held at most since ResetPeakMemory, and holds now, in kB.
int64_t StatusKb(const char* pszField)
{
    const std::string strStatus = ReadFile("/proc/self/status");
    const size_t nAt = strStatus.find(pszField);
    // Parses the number after the field name and its colon. For "VmRSS:\t  2048 kB" the result is
    // 2048, because atoll skips the blanks and stops at " kB". A field that is not found gives -1.
    return nAt == std::string::npos ? -1 : std::atoll(strStatus.c_str() + nAt + std::strlen(pszField) + 1);
}
bool ResetPeakMemory()
{
    // On Linux, writing 5 to clear_refs resets the peak resident size, so a VmHWM read afterwards
    // covers only what happens after the reset.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    // False if the write failed; the peak would then still include earlier work, so the test
    // stops.
    return clear.good();
}

// Asset files far larger than a game's pictures and briefing, from a few bytes that declare a
// huge picture to a file of 100 MB: none of them is decoded or kept, they cost the process no
// memory to speak of, and they are not asked for again in the same run.
TEST_F(RefreshWorkersTest, OversizeAssetsAreDeletedLoggedAndNotFetchedAgain)
{
    const std::string strGif = HugeScreenGif();
    ASSERT_EQ(strGif.size(), 35u);
    const std::string strPng = ReadFile(std::string(BREVANTO_TEST_FIXTURES) + "/net/picture-8192x8192.png");
    ASSERT_FALSE(strPng.empty());
    std::map<std::string, std::string> arrFiles = {
        {"91/featureimg", strGif},
        {"91/bannerimg", strPng},
        {"91/briefdesc", "Huge&&" + std::string(1024 * 1024, 'x')},
    };
    auto serve = ScriptedHttpServer::ServeFiles(arrFiles);
    m_server.SetHandler([serve](const std::string& strRequest) {
        if (testing_support::QueryValue(strRequest, "action") != "thumbimg")
            return serve(strRequest);
        // The thumbnail answer announces 100,000,000 bytes and is given endless 64 KiB filler. The
        // test passes only if the worker gives up on that file without reading it through.
        ScriptedAnswer huge{"HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n"};
        huge.strEndless = std::string(64 * 1024, 'x');
        return huge;
    });
    tagGames* pGame = AddGame(L"91");
    testing_support::ScopedLog log(m_dir / "session.log");

    ASSERT_TRUE(ResetPeakMemory());
    const int64_t nBeforeKb = StatusKb("VmRSS");
    LoadInfo(L"91");
    // The peak is read right after the load, so it covers everything the load held at any one
    // time.
    const int64_t nPeakKb = StatusKb("VmHWM");
    ASSERT_GT(nBeforeKb, 0);
    // 50 × 1024 kB is 50 MiB, far below the 100 MB thumbnail or a single decoded huge picture.
    EXPECT_LT(nPeakKb - nBeforeKb, 50 * 1024);

    EXPECT_FALSE(pGame->bAssetsLoaded);
    for (const char* pszName : {"thumbimg", "featureimg", "bannerimg", "briefdesc"}) {
        SCOPED_TRACE(pszName);
        EXPECT_FALSE(std::filesystem::exists(AssetPath("91", pszName)));
        EXPECT_FALSE(std::filesystem::exists(AssetPath("91", std::string(pszName) + "_s")));
    }
    // One request each for the file announced too long, the redirect and the range request for
    // the others; none again at the next refresh.
    const size_t nRequests = m_server.RequestCount();
    // One request for the thumbnail plus two for each of the other three assets: 1 + 3 × 2 = 7.
    EXPECT_EQ(nRequests, 7u);
    LoadInfo(L"91");
    // A second load sends nothing, so the oversize verdict is remembered for the rest of the run.
    EXPECT_EQ(m_server.RequestCount(), nRequests);

    // Logging is ended first, so the whole session log can be read below.
    log.End();
    const std::string strLog = ReadFile(m_dir / "session.log");
    for (const char* pszName : {"thumbimg", "featureimg", "bannerimg", "briefdesc"})
        EXPECT_NE(strLog.find(std::string("too large, not fetched again: ") +
                              platform::ToUtf8(m_owner.strDownloadDir) + "/91/" + pszName),
                  std::string::npos)
            << pszName;
}

TEST_F(RefreshWorkersTest, BadGameIdFetchesNothing)
{
    // A path-like id and an empty id are both refused before any request is sent.
    LoadInfo(L"../12");
    LoadInfo(L"");
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(RefreshWorkersTest, TwoWorkersOnOneGameFetchEachFileOnce)
{
    std::map<std::string, std::string> arrFiles;
    AddAssets(arrFiles, "12");
    auto serve = ScriptedHttpServer::ServeFiles(arrFiles);
    // Slow answers, so that the two workers overlap.
    m_server.SetHandler([serve](const std::string& strRequest) {
        ScriptedAnswer answer = serve(strRequest);
        // The pause falls at half of each answer's bytes, so every download is still in transfer
        // when the other thread reaches it.
        answer.nPauseAfter = answer.strBytes.size() / 2;
        answer.nPauseMs = 30;
        return answer;
    });
    tagGames* pGame = AddGame(L"12");
    tagRequest request{&m_owner, {}};
    request.SetQuery(L"12");
    // Each thread gets its own copy of the request, but both copies name the same owner and the
    // same game id.
    auto worker = [request] {
        LoadGameInfo(&request);
        return 0u;
    };
    std::unique_ptr<platform::Thread> first = platform::Thread::Create(worker);
    std::unique_ptr<platform::Thread> second = platform::Thread::Create(worker);
    ASSERT_TRUE(first && second);
    // A thread that does not finish within the wait fails the test instead of hanging it.
    ASSERT_TRUE(first->Wait(20000) && second->Wait(20000));

    // Still 8 requests, the same as one worker alone, so no file was downloaded twice.
    EXPECT_EQ(m_server.RequestCount(), 8u);
    EXPECT_TRUE(pGame->bAssetsLoaded);
    for (const char* pszName : {"thumbimg", "featureimg", "bannerimg", "briefdesc"})
        EXPECT_EQ(ReadFile(AssetPath("12", std::string(pszName) + "_s")),
                  arrFiles["12/" + std::string(pszName)]);
}

TEST_F(RefreshWorkersTest, BannerRotatesThroughTheRelatedGames)
{
    std::map<std::string, std::string> arrFiles;
    for (const char* pszId : {"21", "22", "23"})
        AddAssets(arrFiles, pszId);
    auto serve = ScriptedHttpServer::ServeFiles(arrFiles);
    m_server.SetHandler([serve](const std::string& strRequest) {
        // The related list names 21, 22 and 23; every other request is answered with an asset from
        // the map.
        if (strRequest.find("action=relatedlist") != std::string::npos)
            return ScriptedAnswer::Ok("21,22,23");
        return serve(strRequest);
    });
    struct Step
    {
        const wchar_t* pszShown;
        const wchar_t* pszStored;
    } steps[] = {{L"21", L"21"}, {L"22", L"21,22"}, {L"23", L"21,22,23"}, {L"21", L""}, {L"21", L"21"}};
    for (const Step& step : steps) {
        RunBanner();
        EXPECT_EQ(BannerId(), step.pszShown);
        EXPECT_EQ(ReadListIdBanner(), step.pszStored);
    }
    std::shared_ptr<tagGames> pBanner = m_owner.pBannerGame.Get();
    ASSERT_TRUE(pBanner);
    // The banner left at the end has its assets loaded and its name taken from its brief.
    EXPECT_TRUE(pBanner->bAssetsLoaded);
    EXPECT_EQ(pBanner->GetName(), L"Game 21");
}

TEST_F(RefreshWorkersTest, BannerDisappearsWithoutRelatedGames)
{
    // pOld goes into the slot first and is then replaced, so its use count at the end shows
    // whether the slot let go of it.
    auto pOld = std::make_shared<tagGames>();
    m_owner.pBannerGame.Set(pOld);
    struct Case
    {
        const char* pszName;
        ScriptedAnswer answer;
    } cases[] = {
        {"error body", ScriptedAnswer::Ok("Error: unknown version")},
        {"not found", ScriptedAnswer::Status("404 Not Found")},
        {"nothing but junk", ScriptedAnswer::Ok(",../x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A fresh game goes in each case, so an empty slot cannot carry over from the previous
        // case.
        m_owner.pBannerGame.Set(std::make_shared<tagGames>());
        // This answer is the only reply to the related-list request; with no usable id in it, the
        // slot must end up empty.
        m_server.Script({c.answer});
        RunBanner();
        EXPECT_TRUE(m_owner.pBannerGame.IsEmpty());
    }
    EXPECT_EQ(pOld.use_count(), 1); // a painter's copy outlives the slot
}

TEST_F(RefreshWorkersTest, RelatedListSendsTheDetailGameThenTheGameKeys)
{
    // Three subkeys are created, but only the numeric ones, 5 and 7, appear among the game ids
    // sent.
    for (const wchar_t* pszId : {L"5", L"7", L"not-a-game"}) {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kKey + L"\\" + pszId);
        ASSERT_TRUE(key.CreateKeyAllPerm());
    }
    struct Case
    {
        const wchar_t* pszDetail;
        const char* pszGameIds;
    } cases[] = {
        {L"", "5,7"},
        {L"7", "7,5"},
        {L"9", "9,5"}, // as many ids as game keys: the detail game takes a key's place
    };
    // The detail game comes first and is not repeated: detail "7" gives "7,5", not "7,5,7". With
    // no detail game the keys are sent in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszGameIds);
        m_owner.SetDetailGameId(c.pszDetail);
        // A server for each case, so each case sees exactly one request.
        ScriptedHttpServer server;
        ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());
        server.Script({ScriptedAnswer::Ok("5,7,")});
        tagBannerLists lists;
        UpdateListGameBannerList(m_owner, lists);
        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The whole request is compared, headers included, so any change to the request line or to
        // a header fails here.
        EXPECT_EQ(requests[0],
                  "GET /cgi-bin/launcher_data.pl?version=1.0.0.1&gameid=" + std::string(c.pszGameIds) +
                      "&action=relatedlist HTTP/1.0\r\nUser-Agent: Brevanto Game Launcher\r\n"
                      "Host: www.brevanto.games\r\nAccept: */*\r\n\r\n");
        // The trailing comma in "5,7," adds no empty id.
        EXPECT_EQ(lists.arrRelatedIds, (std::vector<std::wstring>{L"5", L"7"}));
    }
}

// HTTP/1.0 lets a server end the body by closing the connection; a web server in front of a
// script drops "Content-Length" at will.
TEST_F(RefreshWorkersTest, RelatedListWithoutLengthIsReadUntilTheServerCloses)
{
    struct Case
    {
        const char* pszName;
        std::string strAnswer;
        std::vector<std::wstring> arrIds;
    } cases[] = {
        {"no length, closed", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n5,7,", {L"5", L"7"}},
        {"no length, body in later reads",
         "HTTP/1.0 200 OK\r\n\r\n5" + std::string(30000, ' ') + ",9",
         {L"5", L"9"}},
        {"no length, too long", "HTTP/1.0 200 OK\r\n\r\n" + std::string(70000, ','), {}},
        {"bad length", "HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n5,7", {}},
        {"length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", {}},
    };
    // The 30000 spaces push ",9" past the first read, and the spaces do not stay on the 5. The
    // body of 70000 commas is refused as too long, and an unreadable or zero length gives no ids.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_server.Script({ScriptedAnswer{c.strAnswer}});
        tagBannerLists lists;
        UpdateListGameBannerList(m_owner, lists);
        EXPECT_EQ(lists.arrRelatedIds, c.arrIds);
    }
}

TEST_F(RefreshWorkersTest, CutAnswerWithLengthIsAskedAgain)
{
    ScriptedAnswer whole = ScriptedAnswer::Ok("5,7");
    // The first answer stops one byte short of its Content-Length and the second is whole. The
    // client asks once more and takes the whole answer.
    m_server.Script({whole.CutAfter(whole.strBytes.size() - 1), whole});
    tagBannerLists lists;
    UpdateListGameBannerList(m_owner, lists);
    EXPECT_EQ(lists.arrRelatedIds, (std::vector<std::wstring>{L"5", L"7"}));
    EXPECT_EQ(m_server.RequestCount(), 2u);
}

// An empty answer is no picture: the file stays partial, and the next refresh asks again.
TEST_F(RefreshWorkersTest, EmptyAssetIsFetchedAgainByTheNextRefresh)
{
    std::map<std::string, std::string> arrFiles;
    AddAssets(arrFiles, "12");
    // The thumbnail is answered with an empty body; the other three assets are normal.
    arrFiles["12/thumbimg"] = "";
    m_server.SetHandler(ScriptedHttpServer::ServeFiles(arrFiles));
    LoadInfo(L"12");
    EXPECT_FALSE(platform::FileExists(platform::FromUtf8(AssetPath("12", "thumbimg_s"))));
    EXPECT_TRUE(platform::FileExists(platform::FromUtf8(AssetPath("12", "featureimg_s"))));

    // The server now has a real picture for the thumbnail, which the next load must pick up.
    arrFiles["12/thumbimg"] = Picture();
    m_server.SetHandler(ScriptedHttpServer::ServeFiles(arrFiles));
    const size_t nBefore = m_server.RequestCount();
    LoadInfo(L"12");
    EXPECT_EQ(ReadFile(AssetPath("12", "thumbimg_s")), Picture());
    // Only the missing picture was asked for: its query and the redirect's range request.
    EXPECT_EQ(m_server.RequestCount() - nBefore, 2u);
}

TEST_F(RefreshWorkersTest, BannerWorkersTakeTurns)
{
    std::map<std::string, std::string> arrFiles;
    for (const char* pszId : {"21", "22"})
        AddAssets(arrFiles, pszId);
    auto serve = ScriptedHttpServer::ServeFiles(arrFiles);
    m_server.SetHandler([serve](const std::string& strRequest) {
        ScriptedAnswer answer = strRequest.find("action=relatedlist") != std::string::npos
                                    ? ScriptedAnswer::Ok("21,22")
                                    : serve(strRequest);
        // Every answer starts after 5 ms of silence, which widens the window in which two runs
        // could overlap.
        answer.nSilenceMs = 5;
        return answer;
    });
    auto banner = [this] { return LoadGameBanner(std::make_unique<tagRequest>(tagRequest{&m_owner, {}})); };
    // Both threads run at the lowest priority with the same owner; only the order of their runs
    // can differ.
    std::unique_ptr<platform::Thread> first =
        platform::Thread::Create(banner, platform::ThreadPriority::Lowest);
    std::unique_ptr<platform::Thread> second =
        platform::Thread::Create(banner, platform::ThreadPriority::Lowest);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Wait(20000) && second->Wait(20000));
    // Overlapping runs would both have chosen 21.
    EXPECT_EQ(ReadListIdBanner(), L"21,22");
    EXPECT_EQ(BannerId(), L"22");
}

} // namespace
