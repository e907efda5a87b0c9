// Suite: threaded
#include "services/CGP_LogFile.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Line that opens and closes every framed session: 57 dashes followed by CRLF.
const std::string kFraming = std::string(57, '-') + "\r\n";
// The C locale's short date and time with seconds, three spaces apart.
const std::string kDateTime = R"(\d\d/\d\d/\d\d   \d\d:\d\d:\d\d)";

// Each test gets its own empty folder and the C locale, so the banner's date and time take the
// fixed form kDateTime matches; the log takes wide paths, so Path converts the UTF-8 one.
class LogFileTest : public ::testing::Test
{
protected:
    ScopedEnv m_locale{"LC_ALL", "C"};
    TempDir m_dir;
    std::string m_strPath = m_dir / "Exception.log";
    std::wstring Path() const { return platform::FromUtf8(m_strPath); }
};

// Splits on CRLF alone; a final piece without CRLF is kept and a trailing CRLF adds no empty line,
// so "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strText.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2)
        lines.push_back(strText.substr(nStart, nEnd - nStart));
    if (nStart < strText.size())
        lines.push_back(strText.substr(nStart));
    return lines;
}

} // namespace

// The inner block destroys the log before the file is read, which writes the END SESSION line and
// the closing dashes; with the second argument false the session is framed, and each Write returns
// the log so calls chain.
TEST_F(LogFileTest, SessionIsFramedWithVersionAndDateTime)
{
    {
        CGP_LogFile log(Path(), false, std::wstring(L"1.2.3.4"));
        log.Open();
        log.Write(L"LoadSettings")->Write(L"\r\n")->Write(L"ID:")->WriteInt(42)->Write(L"\r\n");
    }
    // Dots in the version are escaped so the regex matches them literally.
    std::regex expected(kFraming + "BEGIN SESSION: 1\\.2\\.3\\.4 " + kDateTime +
                        "\r\nLoadSettings\r\nID:42\r\nEND SESSION: 1\\.2\\.3\\.4 " + kDateTime + "\r\n" +
                        kFraming);
    EXPECT_TRUE(std::regex_match(ReadFile(m_strPath), expected)) << ReadFile(m_strPath);
}

TEST_F(LogFileTest, WithoutVersionTheFramingHasOnlyTheDateTime)
{
    {
        CGP_LogFile log(Path(), false, std::nullopt);
        log.Open();
    }
    std::regex expected(kFraming + "BEGIN SESSION: " + kDateTime + "\r\nEND SESSION: " + kDateTime + "\r\n" +
                        kFraming);
    EXPECT_TRUE(std::regex_match(ReadFile(m_strPath), expected)) << ReadFile(m_strPath);
}

TEST_F(LogFileTest, TheRunningExecutablesVersionIsInTheHeader)
{
    {
        // Without the version argument the header carries the running executable's version, which
        // the test expects to be 1.0.0.1.
        CGP_LogFile log(Path(), false);
        log.Open();
    }
    EXPECT_TRUE(
        std::regex_search(ReadFile(m_strPath), std::regex("BEGIN SESSION: 1\\.0\\.0\\.1 " + kDateTime)));
}

TEST_F(LogFileTest, SecondSessionIsAppended)
{
    for (const wchar_t* pszRun : {L"first", L"second"}) {
        CGP_LogFile log(Path(), false, std::nullopt);
        log.Open();
        log.Write(pszRun)->Write(L"\r\n");
    }
    // Each framed session is five lines (dashes, BEGIN, text, END, dashes), so two sessions give
    // ten with the texts at indexes 2 and 7, showing the second Open appended rather than
    // truncated.
    std::vector<std::string> lines = SplitLines(ReadFile(m_strPath));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "first");
    EXPECT_EQ(lines[7], "second");
}

// Open keeps an existing file of up to 100000 bytes and appends to it; only a larger file is
// started afresh, after which it begins with the framing line.
TEST_F(LogFileTest, SizeRuleAtOpenIsGreaterThan)
{
    struct Case
    {
        size_t nExisting;
        bool bKept;
    } cases[] = {{99999, true}, {100000, true}, {100001, false}, {250000, false}};
    for (const Case& c : cases) {
        WriteFile(m_strPath, std::string(c.nExisting, 'o'));
        {
            CGP_LogFile log(Path(), false, std::nullopt);
            log.Open();
        }
        std::string strText = ReadFile(m_strPath);
        EXPECT_EQ(strText.compare(0, c.nExisting, std::string(c.nExisting, 'o')) == 0, c.bKept)
            << c.nExisting;
        if (!c.bKept) {
            EXPECT_EQ(strText.substr(0, kFraming.size()), kFraming) << c.nExisting;
        }
    }
}

TEST_F(LogFileTest, WritePastTheLimitStartsTheFileAfreshWithoutHeader)
{
    CGP_LogFile log(Path(), true, std::nullopt);
    log.Open();
    log.Write(std::wstring(100000, L'x'));
    log.Write(L"y"); // the position is exactly 100000: not over it
    EXPECT_EQ(ReadFile(m_strPath).size(), 100001u);
    // The position is now 100001, over the limit, so this write empties the file first and puts no
    // header back.
    log.Write(L"piece")->Write(L"\r\n");
    EXPECT_EQ(ReadFile(m_strPath), "piece\r\n");
}

// The crash reporter ends the session of the launcher that crashed from a process of its own,
// while the launcher's workers may still write: neither writer overwrites the other's lines, on a
// new file as on an old one, and after the file was started afresh.
TEST_F(LogFileTest, ASecondWriterOfTheSameFileIsNeverOverwritten)
{
    // Each case starts with no file and then sets up its situation: an old line already present,
    // or a position past the limit so that the first line makes log start the file afresh.
    for (const char* pszCase : {"new file", "existing file", "started afresh"}) {
        SCOPED_TRACE(pszCase);
        std::filesystem::remove(m_strPath);
        if (std::string(pszCase) == "existing file")
            WriteFile(m_strPath, "old\r\n");
        CGP_LogFile log(Path(), true, std::nullopt);
        log.Open();
        if (std::string(pszCase) == "started afresh")
            log.Write(std::wstring(100001, L'x'));
        log.WriteLine(L"first");
        CGP_LogFile other(Path(), false, std::nullopt);
        // OpenContinued writes no BEGIN line, so this writer's only framing is the footer its
        // Close adds; its line must land at the file's real end, even just after log emptied the
        // file.
        other.OpenContinued();
        other.WriteLine(L"other");
        log.WriteLine(L"second");
        other.Close();
        // log has its banner off and is still open, so the END line and dashes in the expected
        // text come from other.Close.
        const std::string strOld = std::string(pszCase) == "existing file" ? "old\r\n" : "";
        EXPECT_TRUE(std::regex_match(
            ReadFile(m_strPath),
            std::regex(strOld + "first\r\nother\r\nsecond\r\nEND SESSION: " + kDateTime + "\r\n" + kFraming)))
            << ReadFile(m_strPath);
    }
}

TEST_F(LogFileTest, NoBannerWritesOnlyThePieces)
{
    {
        // With the second argument true neither header nor footer is written, even when a version
        // is given.
        CGP_LogFile log(Path(), true, std::wstring(L"1.0.0.1"));
        log.Open();
        log.Write(L"Processor")->Write(L"\r\n");
    }
    EXPECT_EQ(ReadFile(m_strPath), "Processor\r\n");
}

TEST_F(LogFileTest, NullTextWritesNothingAndChainsOn)
{
    CGP_LogFile log(Path(), true, std::nullopt);
    log.Open();
    EXPECT_EQ(log.Write(nullptr), &log);
    // The cast selects the const wchar_t* overload explicitly; the null write adds nothing and
    // still returns the log for the next call.
    log.Write(static_cast<const wchar_t*>(nullptr))->Write(L"after");
    EXPECT_EQ(ReadFile(m_strPath), "after");
}

TEST_F(LogFileTest, IntegersAndWideTextAreWrittenAsText)
{
    CGP_LogFile log(Path(), true, std::nullopt);
    log.Open();
    // INT_MIN and INT_MAX check that WriteInt prints the whole range in decimal with its sign.
    log.WriteInt(0)->Write(L" ")->WriteInt(-17)->Write(L" ")->WriteInt(INT_MIN)->Write(L" ")->WriteInt(
        INT_MAX);
    log.Write(L" \u0418\u0433\u0440\u0430 \u00E9");
    // The wide text lands in the file as its UTF-8 bytes.
    EXPECT_EQ(ReadFile(m_strPath), "0 -17 -2147483648 2147483647 \xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xC3\xA9");
}

TEST_F(LogFileTest, UnwritableFolderLeavesAnInertWriter)
{
    // The folder is never created, so Open cannot make the file; every later call still returns
    // the log and nothing appears on disk.
    std::wstring strPath = platform::FromUtf8(m_dir / "missing folder/Exception.log");
    CGP_LogFile log(strPath, false, std::nullopt);
    log.Open();
    EXPECT_EQ(log.Write(L"ignored")->WriteInt(1), &log);
    log.Close();
    EXPECT_FALSE(std::ifstream(platform::ToUtf8(strPath)).good());
}

TEST_F(LogFileTest, PathWithSpacesAndNonAscii)
{
    std::string strPath = m_dir / "Brevanto Игры/Exception.log";
    // The folder is created first, since the log does not create missing folders.
    std::filesystem::create_directory(m_dir / "Brevanto Игры");
    {
        CGP_LogFile log(platform::FromUtf8(strPath), true, std::nullopt);
        log.Open();
        log.Write(L"ok");
    }
    EXPECT_EQ(ReadFile(strPath), "ok");
}

TEST_F(LogFileTest, TheLogIsReadableByItsOwnerAlone)
{
    // With the umask cleared, the mode checked below is the one the log asks for itself, both for
    // a file made by Open and one made by OpenContinued.
    testing_support::ScopedUmask noMask(0);
    for (bool bContinued : {false, true}) {
        const std::string strPath = m_dir / (bContinued ? "continued.log" : "new.log");
        CGP_LogFile log(platform::FromUtf8(strPath), true, std::nullopt);
        bContinued ? log.OpenContinued() : log.Open();
        log.Write(L"line");
        log.Close();
        EXPECT_EQ(ReadFile(strPath), "line");
        EXPECT_EQ(testing_support::FileMode(strPath), 0600) << strPath;
    }

    // One that an older launcher left open to all is closed to others and keeps its lines.
    const std::string strOld = m_dir / "old.log";
    WriteFile(strOld, "old\r\n");
    // The old file is opened to group and others before Open, which must bring it back to 0600 and
    // append after its line.
    ASSERT_EQ(chmod(strOld.c_str(), 0644), 0);
    CGP_LogFile log(platform::FromUtf8(strOld), true, std::nullopt);
    log.Open();
    log.Write(L"new");
    log.Close();
    EXPECT_EQ(ReadFile(strOld), "old\r\nnew");
    EXPECT_EQ(testing_support::FileMode(strOld), 0600);
}

// A link left at the log's path is not followed: the file it names stays as it was, and the log
// is not written.
TEST_F(LogFileTest, ALinkAtTheLogsPathIsNotFollowed)
{
    const std::string strTarget = m_dir / "notes.txt";
    WriteFile(strTarget, "the user's own notes");
    const std::string strPath = m_dir / "link.log";
    // The link at the log's path names another file, whose content must survive Open, Write and
    // Close unchanged.
    ASSERT_EQ(symlink(strTarget.c_str(), strPath.c_str()), 0);
    CGP_LogFile log(platform::FromUtf8(strPath), true, std::nullopt);
    log.Open();
    log.Write(L"line");
    log.Close();
    EXPECT_EQ(ReadFile(strTarget), "the user's own notes");
}

// Each writer logs whole lines in single calls; no line may be torn by another thread's piece.
TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveInsideAPiece)
{
    // Six threads write 400 lines each; with two framing lines on each side the file must hold 6 *
    // 400 + 4 = 2404 lines.
    constexpr int kThreads = 6, kLines = 400;
    {
        CGP_LogFile log(Path(), false, std::nullopt);
        log.Open();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                std::wstring strLine =
                    L"thread " + std::to_wstring(t) + L" " + std::wstring(30, L'a' + t) + L"\r\n";
                for (int i = 0; i < kLines; ++i)
                    log.Write(strLine);
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    std::vector<std::string> lines = SplitLines(ReadFile(m_strPath));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 4));
    std::vector<int> counts(kThreads);
    for (size_t i = 2; i + 2 < lines.size(); ++i) {
        // "thread " is seven characters, so index 7 holds the writer's digit, from which the whole
        // expected line is rebuilt.
        int t = lines[i][7] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(lines[i],
                  "thread " + std::to_string(t) + " " + std::string(30, static_cast<char>('a' + t)));
        ++counts[static_cast<size_t>(t)];
    }
    // Equal counts show that no line was lost, besides none being torn.
    for (int nCount : counts)
        EXPECT_EQ(nCount, kLines);
}

// Workers still write while the main thread closes the log: the footer is the last thing in the
// file, whole, and nothing follows it.
TEST_F(LogFileTest, CloseDuringWritesLeavesTheFooterLastAndWhole)
{
    // The workers share this object and keep writing through it before and after Close.
    auto pLog = std::make_shared<CGP_LogFile>(Path(), false, std::nullopt);
    pLog->Open();
    std::atomic<bool> bStop{false};
    std::atomic<int> nWrites{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!bStop.load()) {
                pLog->Write(L"worker piece\r\n");
                nWrites.fetch_add(1);
            }
        });
    }
    // Waits for 300 writes so that Close happens while the workers are busy, then snapshots the
    // file.
    while (nWrites.load() < 300)
        std::this_thread::yield();
    pLog->Close();
    std::string strAtClose = ReadFile(m_strPath);
    // 300 more writes after Close must leave the file exactly as it was at Close.
    while (nWrites.load() < 600)
        std::this_thread::yield();
    bStop = true;
    for (auto& thread : threads)
        thread.join();

    std::string strText = ReadFile(m_strPath);
    EXPECT_EQ(strText, strAtClose);
    std::vector<std::string> lines = SplitLines(strText);
    ASSERT_GE(lines.size(), 4u);
    // SplitLines drops the last CRLF, so the final element is the dashes and the one before it is
    // the END line.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex("END SESSION: " + kDateTime)));
    EXPECT_EQ(lines.back(), std::string(57, '-'));
    for (size_t i = 2; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i], "worker piece");
}

TEST_F(LogFileTest, SessionLogIsInertUntilSetAndAfterCleared)
{
    // Before a log is set, SessionLog still returns an object whose calls chain but write nothing.
    SessionLog()->Write(L"nowhere")->WriteInt(1);
    {
        // ScopedLog sets the session log for its scope and clears it at the end; the file holds
        // only the line written inside, with no framing.
        testing_support::ScopedLog log(m_strPath, std::nullopt);
        SessionLog()->Write(L"Do modal CLauncherDlg")->Write(L"\r\n");
        EXPECT_EQ(SessionLog(), log.Log());
    }
    SessionLog()->Write(L"after shutdown");
    EXPECT_EQ(ReadFile(m_strPath), "Do modal CLauncherDlg\r\n");
}
