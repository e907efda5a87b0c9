// Suite: threaded
// A hostile publisher server against the download path, one table of cases: ids and names
// that would leave the download folder, heads without end, ranges and lengths that lie,
// redirect loops and answers that trickle in. Each case is fetched the way the download worker
// fetches a game's files (a catalogue record, the worker's query, a store in the temporary
// folder) from a scripted server on loopback. Every case must end with a clear result in
// bounded time and requests, and nothing may change outside the download folder, the store
// and the session log.
#include "net/HttpClient.h"

#include "catalogue/GameRecords.h"
#include "net/NetTimings.h"
#include "net/ServerQueries.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "support/CFakeWorkerOwner.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScriptedAnswer;
using testing_support::ScriptedHttpServer;
using testing_support::WriteFile;

namespace {

constexpr size_t kNone = std::string::npos;
constexpr size_t kFileSize = 30000;

// Bytes that differ at every position, so a misplaced byte shows; any length, so a server can
// make up more of the "same" file than there is.
std::string Pattern(size_t nFirst, size_t nCount)
{
    std::string data(nCount, '\0');
    for (size_t i = 0; i < nCount; ++i)
        data[i] = static_cast<char>(((nFirst + i) * 131 + (nFirst + i) / 251) & 0xFF);
    return data;
}

const std::string& RealFile()
{
    static const std::string strFile = Pattern(0, kFileSize);
    return strFile;
}

ScriptedAnswer Raw(std::string strBytes)
{
    return {std::move(strBytes)};
}

// A 206 answer with the given header lines (each ending in CRLF) and body.
ScriptedAnswer Partial206(const std::string& strHeaders, const std::string& strBody)
{
    return Raw("HTTP/1.0 206 Partial Content\r\n" + strHeaders + "\r\n" + strBody);
}

// The Content-Range ("bytes FIRST-LAST/TOTAL") and Content-Length lines of a 206, as given.
std::string RangeHeaders(size_t nFirst, size_t nLast, size_t nTotal, size_t nLength)
{
    return "Content-Range: bytes " + std::to_string(nFirst) + "-" + std::to_string(nLast) + "/" +
           std::to_string(nTotal) + "\r\nContent-Length: " + std::to_string(nLength) + "\r\n";
}

size_t HeadSize(const ScriptedAnswer& answer)
{
    return answer.strBytes.find("\r\n\r\n") + 4;
}

// An answer whose text after strStart never ends.
ScriptedAnswer Endless(const std::string& strStart, const std::string& strRepeated)
{
    ScriptedAnswer answer = Raw(strStart);
    answer.strEndless = strRepeated;
    return answer;
}

// The offset of a range request, or nullopt for a request without a range.
std::optional<size_t> RangeOffset(const std::string& strRequest)
{
    size_t nPos = strRequest.find("\r\nRange: bytes=");
    if (nPos == std::string::npos)
        return std::nullopt;
    return std::stoul(strRequest.substr(nPos + 15));
}

// A server whose every range request is answered by answerAt(offset); the first request gets
// the redirect.
ScriptedHttpServer::Handler AnswerRanges(std::function<ScriptedAnswer(size_t)> answerAt)
{
    return [answerAt = std::move(answerAt)](const std::string& strRequest) {
        std::optional<size_t> nOffset = RangeOffset(strRequest);
        return nOffset ? answerAt(*nOffset) : ScriptedAnswer::Redirect("../files/12/setup.bin");
    };
}

// The real file from nFirst, cut after nBody bytes of its body.
ScriptedAnswer CutPartial(size_t nFirst, size_t nBody)
{
    ScriptedAnswer answer = ScriptedAnswer::Partial(RealFile(), nFirst);
    return answer.CutAfter(HeadSize(answer) + nBody);
}

enum class FileAfter
{
    Untouched, // nothing at all changed on disk (the call was refused before it began)
    AsBefore,  // the target holds what it held before (or is still missing)
    Whole,     // the target is the real file
    Prefix,    // the target is missing or a prefix of the real file (nFileSize long, if given)
};

struct HostileCase
{
    std::string strName{};
    std::vector<ScriptedAnswer> script{};
    ScriptedHttpServer::Handler handler{}; // once the script is used up; none closes at once
    int nResult = kDownloadDone;
    FileAfter nFile = FileAfter::Whole;
    size_t nMaxRequests = 0;
    size_t nPartial = kNone;        // bytes of the real file on disk before the call
    size_t nFileSize = kNone;       // for Prefix: the exact size expected
    std::wstring strGameId = L"12"; // "{root}" stands for the test's temporary folder
    std::wstring strFileName = L"trialinstaller";
    uint32_t nStopAfterMs = 0; // the user removes the game this long after the call began
    uint32_t nSilenceLimitMs = 1000;
};

// Test names say which case failed; the whole record would print as bytes.
void PrintTo(const HostileCase& c, std::ostream* pStream)
{
    *pStream << c.strName;
}

std::vector<HostileCase> IdAndNameCases()
{
    std::vector<HostileCase> cases;
    auto refused = [&cases](std::string strName, std::wstring strId, std::wstring strFileName) {
        cases.push_back({.strName = std::move(strName),
                         .nResult = kDownloadServerError,
                         .nFile = FileAfter::Untouched,
                         .nMaxRequests = 0,
                         .strGameId = std::move(strId),
                         .strFileName = std::move(strFileName)});
    };
    refused("IdClimbingOut", L"../../x", L"trialinstaller");
    refused("IdDigitsThenClimbingOut", L"12/../../etc", L"trialinstaller");
    refused("IdAbsolutePath", L"{root}/abs", L"trialinstaller");
    refused("IdPercentEncodedDots", L"%2e%2e", L"trialinstaller");
    refused("IdPercentEncodedSlash", L"12%2f..%2f..", L"trialinstaller");
    refused("IdWithNulThenPath", std::wstring(L"12\0/../../x", 11), L"trialinstaller");
    refused("IdOfFullWidthDigits", L"\uFF11\uFF12", L"trialinstaller");
    refused("NameClimbingOut", L"12", L"../../../../escape");
    refused("NameWithSlash", L"12", L"sub/trialinstaller");
    refused("NameDotDot", L"12", L"..");
    refused("NameAbsolutePath", L"12", L"{root}/abs");
    refused("NameEmpty", L"12", L"");
    return cases;
}

std::vector<HostileCase> Cases()
{
    const std::string& strFile = RealFile();
    const ScriptedAnswer redirect = ScriptedAnswer::Redirect("../files/12/setup.bin");
    std::string strManyHeaders;
    for (int i = 0; i < 3000; ++i)
        strManyHeaders += "X-F: 1\r\n";
    std::string strMegabytes;
    while (strMegabytes.size() < 4 * 1024 * 1024)
        strMegabytes += "X-Filler: " + std::string(100, 'f') + "\r\n";
    ScriptedAnswer drippingHead = Endless("HTTP/1.0 206 Partial Content\r\n", "X-Drip: 1\r\n");
    drippingHead.nDripMs = 20;
    ScriptedAnswer drippingTail = ScriptedAnswer::Partial(strFile, kFileSize - 100);
    drippingTail.nDripAfter = HeadSize(drippingTail);
    drippingTail.nDripMs = 5;
    ScriptedAnswer drippingForEver = ScriptedAnswer::Partial(strFile, 1000);
    drippingForEver.nDripAfter = HeadSize(drippingForEver);
    drippingForEver.nDripMs = 20;
    ScriptedAnswer pausingTooLong = ScriptedAnswer::Partial(strFile, 1000);
    pausingTooLong.nDripAfter = HeadSize(pausingTooLong) + 10;
    pausingTooLong.nDripMs = 1500;

    const char szBinaryStatus[] = "HTTP/1.0 \xff\x00\x80\x01 x\r\n\r\nbody";
    const std::string strBinaryStatus(szBinaryStatus, sizeof(szBinaryStatus) - 1);

    std::vector<HostileCase> cases = IdAndNameCases();
    std::vector<HostileCase> more = {
        // Names and places the server names: only ever a path on the same server.
        {.strName = "LocationClimbingOut",
         .script = {ScriptedAnswer::Redirect("../../../../../../escape/x"),
                    ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 2},
        {.strName = "LocationOnAnotherHost",
         .script = {ScriptedAnswer::Redirect("http://evil.example:8080/../../x"),
                    ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 2},
        {.strName = "FileNameInTheAnswer",
         .script = {redirect,
                    Partial206("Content-Disposition: attachment; filename=\"../../../../escape\"\r\n" +
                                   RangeHeaders(0, kFileSize - 1, kFileSize, kFileSize),
                               strFile)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 2},

        // Heads too long to be answers: refused after a bounded read, the partial file kept.
        {.strName = "HeadOfMegabytes",
         .script = {Raw("HTTP/1.0 200 OK\r\n" + strMegabytes + "Content-Length: 30000\r\n\r\n" + strFile)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 1},
        {.strName = "HeaderLineWithoutEnd",
         .script = {redirect, Endless("HTTP/1.0 206 Partial Content\r\nX-Long: ", std::string(4096, 'a'))},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "HeadersWithoutEnd",
         .script = {redirect, Endless("HTTP/1.0 206 Partial Content\r\n", "X-Filler: 1\r\n")},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "ThousandsOfHeadersThenTheFile",
         .script = {redirect, Partial206(strManyHeaders +
                                             RangeHeaders(1000, kFileSize - 1, kFileSize, kFileSize - 1000),
                                         strFile.substr(1000))},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "BinaryStatusLine",
         .script = {redirect, Raw(strBinaryStatus)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},

        // A 206 for a range other than the one asked for.
        {.strName = "RangeBehindTheFile",
         .script = {redirect, ScriptedAnswer::Partial(strFile, 500), ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 3,
         .nPartial = 1000},
        {.strName = "RangeAheadOfTheFile",
         .script = {redirect, ScriptedAnswer::Partial(strFile, 3000), ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 3,
         .nPartial = 1000},
        {.strName = "RangePastTheEnd",
         .script = {redirect, Partial206(RangeHeaders(40000, 40999, 41000, 1000), Pattern(40000, 1000)),
                    ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 3,
         .nPartial = 1000},
        {.strName = "WrongRangeForTheWholeFile",
         .script = {redirect, ScriptedAnswer::Partial(strFile, 100)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2},
        {.strName = "RangeAlwaysWrong",
         .handler = AnswerRanges([&strFile](size_t nOffset) {
             return ScriptedAnswer::Partial(strFile, std::min(nOffset + 7, kFileSize));
         }),
         .nResult = kDownloadServerError,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 3,
         .nPartial = 1000},
        // Progress from byte 0, then a refusal of every resume: each round restarts the file.
        {.strName = "RestartAfter416Forever",
         .handler = AnswerRanges([](size_t nOffset) {
             return nOffset == 0 ? CutPartial(0, 100) : ScriptedAnswer::Status("416 Range Not Satisfiable");
         }),
         .nResult = kDownloadServerError,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 12,
         .nPartial = 1000},
        {.strName = "RestartAfterWrongRangeForever",
         .handler = AnswerRanges([&strFile](size_t nOffset) {
             return nOffset == 0 ? CutPartial(0, 100) : ScriptedAnswer::Partial(strFile, nOffset - 50);
         }),
         .nResult = kDownloadServerError,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 12,
         .nPartial = 1000},

        // Lengths that lie.
        {.strName = "LengthBiggerThanTheFileEveryTime",
         .handler = AnswerRanges([&strFile](size_t nOffset) {
             const size_t nClaimed = 2 * kFileSize;
             return Partial206(RangeHeaders(nOffset, nClaimed - 1, nClaimed, nClaimed - nOffset),
                               nOffset < kFileSize ? strFile.substr(nOffset) : std::string());
         }),
         .nResult = kDownloadConnectionProblem,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 23,
         .nFileSize = kFileSize},
        {.strName = "LengthBiggerThenCloseThenHonest",
         .script = {redirect,
                    Partial206(RangeHeaders(0, 2 * kFileSize - 1, 2 * kFileSize, 2 * kFileSize),
                               strFile.substr(0, 12000)),
                    Partial206(RangeHeaders(12000, kFileSize - 1, kFileSize, kFileSize - 12000),
                               strFile.substr(12000)),
                    ScriptedAnswer::Partial(strFile, 0)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 4},
        {.strName = "LengthSmallerThanTheBody",
         .script = {Raw("HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n" + strFile)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 1,
         .nFileSize = 10000},
        {.strName = "LengthSmallerThanItsRange",
         .script = {redirect,
                    Partial206(RangeHeaders(1000, kFileSize - 1, kFileSize, 10000), strFile.substr(1000))},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "RangeEndingBeforeTheFile",
         .script = {redirect,
                    Partial206(RangeHeaders(1000, 1999, kFileSize, 1000), strFile.substr(1000, 1000))},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "LengthNegative",
         .script = {redirect, Partial206("Content-Length: -5\r\n", "body")},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "LengthNotANumber",
         .script = {redirect, Partial206("Content-Length: 3e4\r\n", strFile)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "TwoDifferentLengths",
         .script = {Raw("HTTP/1.0 200 OK\r\nContent-Length: 100\r\nContent-Length: 30000\r\n\r\n" + strFile)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 1},
        {.strName = "TheSameLengthTwice",
         .script = {Raw("HTTP/1.0 200 OK\r\nContent-Length: 30000\r\nContent-Length: 30000\r\n\r\n" +
                        strFile)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 1},
        // Every answer announces a file 1000 bytes longer than where the last one broke off.
        {.strName = "TotalMovingWithEveryResume",
         .handler = AnswerRanges([](size_t nOffset) {
             return Partial206(RangeHeaders(nOffset, nOffset + 999, nOffset + 1000, 1000),
                               Pattern(nOffset, 100));
         }),
         .nResult = kDownloadServerError,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 12,
         .strFileName = L"thumbimg"},

        // Redirects: one is followed, to the same server; a second one is an error.
        {.strName = "RedirectToItself",
         .script = {ScriptedAnswer::Redirect("../cgi-bin/launcher_data.pl?gameid=12&action=trialinstaller"),
                    ScriptedAnswer::Redirect("../cgi-bin/launcher_data.pl?gameid=12&action=trialinstaller"),
                    ScriptedAnswer::Partial(strFile, 1000)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "RedirectBackAndForth",
         .script = {ScriptedAnswer::Redirect("../b"), ScriptedAnswer::Redirect("../a"),
                    ScriptedAnswer::Redirect("../b"), ScriptedAnswer::Partial(strFile, 1000)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "MovedPermanently",
         .script = {Raw("HTTP/1.0 301 Moved Permanently\r\nLocation: ../files/12/setup.bin\r\n\r\n"),
                    ScriptedAnswer::Partial(strFile, 1000)},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 1,
         .nPartial = 1000},

        // Answers that trickle in.
        {.strName = "HeadDrippingWithoutEnd",
         .script = {redirect, drippingHead},
         .nResult = kDownloadServerError,
         .nFile = FileAfter::AsBefore,
         .nMaxRequests = 2,
         .nPartial = 1000},
        {.strName = "BodyDrippingWithinTheSilenceLimit",
         .script = {redirect, drippingTail},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 2,
         .nPartial = kFileSize - 100,
         .nSilenceLimitMs = 3000},
        {.strName = "BodyPausingLongerThanTheSilenceLimit",
         .script = {redirect, pausingTooLong, ScriptedAnswer::Partial(strFile, 1010)},
         .nResult = kDownloadDone,
         .nFile = FileAfter::Whole,
         .nMaxRequests = 3,
         .nPartial = 1000},
        {.strName = "BodyDrippingUntilTheUserRemovesTheGame",
         .script = {redirect, drippingForEver},
         .nResult = kDownloadStopped,
         .nFile = FileAfter::Prefix,
         .nMaxRequests = 2,
         .nPartial = 1000,
         .nStopAfterMs = 500},
    };
    for (HostileCase& c : more)
        cases.push_back(std::move(c));
    return cases;
}

// Every file and folder below a root with its size and time of change.
using TreeSnapshot = std::map<std::string, std::pair<int64_t, int64_t>>;

TreeSnapshot Snapshot(const std::string& strRoot)
{
    TreeSnapshot tree;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(strRoot, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        const bool bFolder = entry.is_directory(ec);
        const int64_t nSize = bFolder ? -1 : static_cast<int64_t>(entry.file_size(ec));
        const int64_t nTime = entry.last_write_time(ec).time_since_epoch().count();
        tree[entry.path().string()] = {nSize, bFolder ? 0 : nTime};
    }
    return tree;
}

class HostileServerTest : public ::testing::TestWithParam<HostileCase>
{
protected:
    void SetUp() override
    {
        SetNetTimingsForTests({20, 20, GetParam().nSilenceLimitMs, 10});
        // Deep inside the temporary folder, so that a path climbing out of the download folder
        // still lands where the snapshot sees it.
        m_strDownload = m_dir / "home/user/.local/share/brevanto/download";
        ASSERT_TRUE(std::filesystem::create_directories(m_strDownload + "/12"));
        m_owner.strVersion = L"1.0.0.1";
        m_owner.strDownloadDir = platform::FromUtf8(m_strDownload);
        m_log.emplace(m_dir / "session.log");
        // The record the download worker runs for, as it stands while the installer arrives.
        m_pGame = CreateGameRecord(L"12", m_owner.strDownloadDir);
        ASSERT_TRUE(m_pGame);
        m_pGame->bDownloading = true;
        m_owner.arrGames.Add(m_pGame.get());
    }

    void TearDown() override
    {
        m_owner.arrGames.TakeAll();
        m_log.reset();
        SetNetTimingsForTests({});
    }

    std::wstring Expand(const std::wstring& strText) const
    {
        std::wstring strResult = strText;
        size_t nPos = strResult.find(L"{root}");
        if (nPos != std::wstring::npos)
            strResult.replace(nPos, 6, platform::FromUtf8(m_dir.Path()));
        return strResult;
    }

    // Runs the download on a thread of its own. A call that has not ended after a generous
    // while hangs, and one that keeps asking far beyond the case's bound loops; either is
    // reported, and the server's end then breaks it so that the test can go on.
    int RunDownload(const HostileCase& c, std::unique_ptr<ScriptedHttpServer>& pServer)
    {
        tagRequest request;
        request.pOwner = &m_owner;
        request.SetQuery(BuildServerQuery(m_owner.strVersion, Expand(c.strGameId), Expand(c.strFileName)));
        const std::wstring strId = Expand(c.strGameId);
        const std::wstring strName = Expand(c.strFileName);
        std::packaged_task<int()> task([&] { return DownloadFile(&request, strId, strName); });
        std::future<int> result = task.get_future();
        std::thread worker(std::move(task));
        if (c.nStopAfterMs > 0 &&
            result.wait_for(std::chrono::milliseconds(c.nStopAfterMs)) == std::future_status::timeout)
            m_pGame->bStop = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
            const size_t nRequests = pServer->RequestCount();
            const bool bLooping = nRequests > c.nMaxRequests + 100;
            if (bLooping || std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << (bLooping ? "the download loops: " : "the download did not end: ")
                              << nRequests << " requests so far";
                pServer.reset();
                break;
            }
        }
        worker.join();
        return result.get();
    }

    testing_support::TempDir m_dir;
    std::string m_strDownload;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    CFakeWorkerOwner m_owner;
    std::optional<testing_support::ScopedLog> m_log;
    std::unique_ptr<tagGames> m_pGame;
};

TEST_P(HostileServerTest, EndsClearlyAndWritesOnlyIntoTheDownloadFolder)
{
    const HostileCase& c = GetParam();
    auto pServer = std::make_unique<ScriptedHttpServer>();
    ASSERT_TRUE(pServer->IsListening());
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", pServer->ConnectTo());
    const std::string strTarget = m_strDownload + "/12/" + platform::ToUtf8(c.strFileName);
    if (c.nPartial != kNone)
        WriteFile(strTarget, RealFile().substr(0, c.nPartial));
    const std::optional<std::string> strBefore =
        std::filesystem::is_regular_file(strTarget) ? std::optional(ReadFile(strTarget)) : std::nullopt;
    const TreeSnapshot before = Snapshot(m_dir.Path());
    pServer->Script(c.script);
    if (c.handler)
        pServer->SetHandler(c.handler);

    EXPECT_EQ(RunDownload(c, pServer), c.nResult);

    const size_t nRequests = pServer ? pServer->RequestCount() : kNone;
    EXPECT_LE(nRequests, c.nMaxRequests);
    if (pServer) {
        // A request goes to the publisher's server and names it, wherever a redirect pointed.
        for (const std::string& strRequest : pServer->Requests())
            EXPECT_NE(strRequest.find("\r\nHost: www.brevanto.games\r\n"), std::string::npos) << strRequest;
    }

    // Nothing outside the download folder, the store and the session log changed.
    const TreeSnapshot after = Snapshot(m_dir.Path());
    auto allowed = [&](const std::string& strPath) {
        if (strPath == m_dir / "session.log")
            return true;
        if (c.nFile == FileAfter::Untouched)
            return false;
        return strPath.rfind(m_strDownload + "/", 0) == 0 || strPath.rfind(m_dir / "registry.db", 0) == 0;
    };
    for (const auto& [strPath, info] : after) {
        auto it = before.find(strPath);
        if ((it == before.end() || it->second != info) && !allowed(strPath))
            ADD_FAILURE() << "written outside the download folder: " << strPath;
    }
    for (const auto& [strPath, info] : before) {
        if (!after.count(strPath) && !allowed(strPath))
            ADD_FAILURE() << "removed outside the download folder: " << strPath;
    }

    const bool bExists = std::filesystem::is_regular_file(strTarget);
    const std::string strAfter = bExists ? ReadFile(strTarget) : std::string();
    switch (c.nFile) {
    case FileAfter::Untouched: // the snapshot has said it all
        break;
    case FileAfter::AsBefore:
        EXPECT_EQ(bExists, strBefore.has_value());
        EXPECT_TRUE(strAfter == strBefore.value_or("")) << "the partial file changed";
        break;
    case FileAfter::Whole:
        EXPECT_TRUE(strAfter == RealFile()) << strAfter.size() << " bytes, not the real file";
        break;
    case FileAfter::Prefix:
        EXPECT_TRUE(strAfter == RealFile().substr(0, strAfter.size())) << "not a prefix of the real file";
        if (c.nFileSize != kNone) {
            EXPECT_TRUE(bExists);
            EXPECT_EQ(strAfter.size(), c.nFileSize);
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServerTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& item) {
                             return item.param.strName;
                         });

} // namespace
