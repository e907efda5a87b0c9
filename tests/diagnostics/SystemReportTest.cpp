// The report log: its system lines (labels, order, units, rounding), the per-game blocks read
// from a real store file, and the raw copy of the session log at its end.

#include "diagnostics/SystemReport.h"
#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// One MiB, the unit that every memory figure in the report is divided by.
constexpr uint64_t kMiB = 1024 * 1024;

// These facts exercise each rounding rule: 2^47 minus 4096 bytes of virtual memory rounds up to
// 134217728 Mb, and 128 extra available bytes round up to 1537. One extra byte stays at 1536.
tagSystemFacts SampleFacts()
{
    tagSystemFacts facts;
    facts.strWindowsVersion = L"Debian GNU/Linux 12 (bookworm)  Linux 6.1.0 #1 SMP x86_64";
    facts.strDirectXVersion = L"X11 :0";
    facts.nProcessorMhz = 2894;
    facts.nTotalPhys = 1536 * kMiB;
    facts.nTotalVirtual = (uint64_t(1) << 47) - 4096;
    facts.nAvailPhys = 1536 * kMiB + 128;
    facts.nAvailVirtual = 1536 * kMiB + 1;
    facts.strLanguage = L"German";
    facts.strVideoAdapter = L"Intel Corporation [0x8086:0x46a6] (i915)";
    // This is 513 MiB less one byte, yet kSampleLines expects "512 Mb", so the video figures are
    // not rounded up the way the other memory figures are.
    facts.nTotalVideo = 512 * kMiB + kMiB - 1;
    facts.nFreeVideo = 3 * kMiB;
    return facts;
}

// This is the exact text that FormatSystemLines(SampleFacts()) must produce: eleven
// CRLF-terminated lines with fixed labels in a fixed order.
const char kSampleLines[] = "Windows Version: Debian GNU/Linux 12 (bookworm)  Linux 6.1.0 #1 SMP x86_64\r\n"
                            "DirectX Version: X11 :0\r\n"
                            "Processor: 2894 Mhz\r\n"
                            "Total phys: 1536 Mb\r\n"
                            "Total Virtual: 134217728 Mb\r\n"
                            "Avail phys: 1537 Mb\r\n"
                            "Avail Virtual: 1536 Mb\r\n"
                            "LOCALE: German\r\n"
                            "Video Adapter: Intel Corporation [0x8086:0x46a6] (i915)\r\n"
                            "Total Video memory: 512 Mb\r\n"
                            "Free Video memory: 3 Mb\r\n";

} // namespace

// MegabytesRoundedUp goes through single precision, so near 1536 MiB (1610612736 bytes) the float
// step is 128 bytes. That is why one extra byte still gives 1536 and 128 extra bytes give 1537.
TEST(SystemReportTest, MegabytesAreRoundedUpAfterSinglePrecision)
{
    // Each case pairs a byte count with the megabyte figure the report must print for it.
    struct Case
    {
        uint64_t nBytes;
        int32_t nMegabytes;
    } cases[] = {
        {0, 0},
        {1, 1},
        {kMiB, 1},
        {kMiB + 1, 2},
        {1536 * kMiB, 1536},
        // Single precision steps by 128 bytes here: one byte more rounds back to 1536 MiB.
        {1536 * kMiB + 1, 1536},
        {1536 * kMiB + 128, 1537},
        {uint64_t(4096) * kMiB, 4096},
        // Beyond 32 bits, as Linux counts.
        {uint64_t(64) * 1024 * kMiB, 65536},
    };
    // The byte count is streamed with each failure, so a failing case names its input.
    for (const Case& c : cases)
        EXPECT_EQ(MegabytesRoundedUp(c.nBytes), c.nMegabytes) << c.nBytes;
}

TEST(SystemReportTest, SystemLinesKeepTheirLabelsOrderAndUnits)
{
    // Each line is joined with CRLF before the UTF-8 comparison, matching the line ends in
    // kSampleLines.
    std::wstring strJoined;
    for (const std::wstring& strLine : FormatSystemLines(SampleFacts()))
        strJoined += strLine + L"\r\n";
    EXPECT_EQ(platform::ToUtf8(strJoined), kSampleLines);

    // Where the system does not tell the video figures, only their labels are left.
    tagSystemFacts facts;
    // Default-constructed facts must still yield all eleven lines, so the report layout never
    // shifts.
    std::vector<std::wstring> arrLines = FormatSystemLines(facts);
    ASSERT_EQ(arrLines.size(), 11u);
    // The last three lines are the video ones, at indices 8 to 10.
    EXPECT_EQ(arrLines[8], L"Video Adapter: ");
    EXPECT_EQ(arrLines[9], L"Total Video memory: ");
    EXPECT_EQ(arrLines[10], L"Free Video memory: ");
}

TEST(SystemReportTest, LanguageIsTheEnglishNameOfTheLocalesLanguage)
{
    // Territory, encoding and @modifier are dropped. "C", "POSIX" and an empty locale count as
    // English, and an unknown code is returned as it stands.
    struct Case
    {
        const char* pszLocale;
        const wchar_t* pszName;
    } cases[] = {
        {"en_US.UTF-8", L"English"},
        {"de_DE.UTF-8", L"German"},
        {"ru_RU", L"Russian"},
        {"pt_BR.UTF-8", L"Portuguese"},
        {"sr_RS@latin", L"Serbian"},
        {"C", L"English"},
        {"POSIX", L"English"},
        {"C.UTF-8", L"English"},
        {"", L"English"},
        {"tlh_XX", L"tlh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageNameOfLocale(c.pszLocale), c.pszName) << c.pszLocale;
}

TEST(SystemReportTest, MachineFactsComeFromTheSystem)
{
    tagSystemFacts facts = ReadSystemFacts();
    // The version string, as read from the real machine, must use the same double space before the
    // kernel name as the sample.
    EXPECT_NE(facts.strWindowsVersion.find(L"  Linux "), std::wstring::npos)
        << platform::ToUtf8(facts.strWindowsVersion);
    EXPECT_GT(facts.nTotalPhys, 0u);
    EXPECT_LE(facts.nAvailPhys, facts.nTotalPhys);
    EXPECT_LE(facts.nAvailVirtual, facts.nTotalVirtual);
#if defined(__x86_64__)
    // A clock between 100 MHz and 20 GHz: the cycle counter was measured against real time.
    EXPECT_GT(facts.nProcessorMhz, 100);
    EXPECT_LT(facts.nProcessorMhz, 20000);
#endif
    // A zero in either argument gives 0 MHz instead of a measured figure.
    EXPECT_EQ(MeasureCpuMhz(0, 50), 0);
    EXPECT_EQ(MeasureCpuMhz(1, 0), 0);
}

TEST(SystemReportTest, ReportLogHoldsTheLinesTheGamesAndTheSessionLog)
{
    TempDir dir;
    // The registry store is redirected to a file in the temporary folder, so the game keys below
    // are real entries that the report reads back.
    ScopedEnv registry("BREVANTO_REGISTRY", dir / "registry.db");
    {
        CGP_Registry game(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\12");
        ASSERT_TRUE(game.Create());
        ASSERT_TRUE(game.WriteString(L"version", L"1.0.3"));
        // The default (empty-named) value holds the game's install path, which the report prints
        // after "Path: ".
        ASSERT_TRUE(game.WriteString(L"", L"/home/user/Games/Twelve"));
    }
    // The session log as it is on disk, framing, odd bytes and all, is copied untouched.
    const std::string strSession = "----\r\nBEGIN SESSION: 1.2.3.4 x\r\nLoadSettings\r\n\xff\x00 tail";
    testing_support::WriteFile(dir / "Exception.log", strSession);
    // An older report is replaced whole.
    testing_support::WriteFile(dir / "ext.log", std::string(5000, 'o'));

    tagReportContents contents;
    contents.strLauncherDir = platform::FromUtf8(dir.Path());
    contents.strVersion = L"1.2.3.4";
    // Game 12 has a key, but game 7 has none, so its version and path come out empty. The UTF-8
    // conversion of the wide name is checked in the expected bytes.
    contents.arrGames = {{L"Twelve Ж", L"12"}, {L"Seven", L"7"}};
    WriteReportLog(contents, SampleFacts());

    // A line of 32 dashes follows the launcher version and each game block.
    const std::string strDashes(32, '-');
    // After the last dashes come an empty line, the report's own path in parentheses, and then the
    // session log byte for byte, including the embedded NUL.
    const std::string strExpected =
        std::string(kSampleLines) + "Launcher version: 1.2.3.4\r\n" + strDashes +
        "\r\n"
        "Twelve \xD0\x96\r\nID: 12\r\nversion: 1.0.3\r\nPath: /home/user/Games/Twelve\r\n" +
        strDashes +
        "\r\n"
        "Seven\r\nID: 7\r\nversion: \r\nPath: \r\n" +
        strDashes + "\r\n\r\nException (" + (dir / "ext.log") + ")\r\n" + strSession;
    EXPECT_EQ(ReadFile(dir / "ext.log"), strExpected);
    // The key of the game that had none is made.
    CGP_Registry seven(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\7");
    // Open succeeds only because writing the report created the missing key for game 7.
    EXPECT_TRUE(seven.Open());
}

TEST(SystemReportTest, EmptyCatalogueWithoutASessionLog)
{
    TempDir dir;
    ScopedEnv registry("BREVANTO_REGISTRY", dir / "registry.db");
    tagReportContents contents;
    contents.strLauncherDir = platform::FromUtf8(dir.Path());
    WriteReportLog(contents, SampleFacts());
    EXPECT_EQ(ReadFile(dir / "ext.log"), std::string(kSampleLines) + "Launcher version: \r\n" +
                                             std::string(32, '-') + "\r\n\r\nException (" +
                                             (dir / "ext.log") + ")\r\n");
}

TEST(SystemReportTest, ReportLogIsANewFileOfTheOwnersAndNeverFollowsALink)
{
    // What stands at the report log's path beforehand; strOther is a file of the user's that
    // must stay as it is.
    struct Case
    {
        const char* pszName;
        std::function<void(const std::string& strReport, const std::string& strOther)> fnPlant;
    } cases[] = {
        {"an older report anyone may read",
         [](const std::string& strReport, const std::string&) {
             testing_support::WriteFile(strReport, "older report");
             // The report must end up with mode 0600 even though the older file was
             // world-readable.
             chmod(strReport.c_str(), 0644);
         }},
        {"a link to another file",
         [](const std::string& strReport, const std::string& strOther) {
             ASSERT_EQ(symlink(strOther.c_str(), strReport.c_str()), 0);
         }},
        {"a link to a file not there yet",
         [](const std::string& strReport, const std::string& strOther) {
             // A dangling link must not lead to a file being created at its target.
             ASSERT_EQ(symlink((strOther + ".new").c_str(), strReport.c_str()), 0);
         }},
        {"a hard link to another file",
         [](const std::string& strReport, const std::string& strOther) {
             // A hard link shares the user's file, so writing in place would change notes.txt.
             ASSERT_EQ(link(strOther.c_str(), strReport.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        ScopedEnv registry("BREVANTO_REGISTRY", dir / "registry.db");
        testing_support::WriteFile(dir / "Exception.log", "LoadSettings\r\n");
        const std::string strOther = dir / "notes.txt";
        testing_support::WriteFile(strOther, "the user's own notes");
        chmod(strOther.c_str(), 0644);
        c.fnPlant(dir / "ext.log", strOther);

        tagReportContents contents;
        contents.strLauncherDir = platform::FromUtf8(dir.Path());
        WriteReportLog(contents, SampleFacts());

        struct stat info
        {
        };
        // lstat is used so that a link left at the path is seen as a link rather than followed.
        ASSERT_EQ(lstat((dir / "ext.log").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const std::string strReport = ReadFile(dir / "ext.log");
        // An rfind at position 0 that returns 0 means the report starts with the system lines.
        EXPECT_EQ(strReport.rfind(kSampleLines, 0), 0u) << strReport;
        EXPECT_TRUE(strReport.ends_with(")\r\nLoadSettings\r\n")) << strReport;
        EXPECT_EQ(ReadFile(strOther), "the user's own notes");
        EXPECT_FALSE(std::filesystem::exists(strOther + ".new"));
    }
}

TEST(SystemReportTest, ReportLogThatCannotBeMadeIsLeftOutWithALogLine)
{
    TempDir dir;
    ScopedEnv registry("BREVANTO_REGISTRY", dir / "registry.db");
    // Log lines are captured into Exception.log, which the check below searches.
    testing_support::ScopedLog log(dir / "Exception.log");
    // A folder stands where the report log goes, and a folder is never removed for it.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "ext.log"));

    tagReportContents contents;
    contents.strLauncherDir = platform::FromUtf8(dir.Path());
    WriteReportLog(contents, SampleFacts());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ext.log"));
    // The failure is reported in a single CRLF-terminated log line that names the full path.
    EXPECT_NE(log.Text().find("WriteReportLog: cannot create " + (dir / "ext.log") + "\r\n"),
              std::string::npos)
        << log.Text();
}
