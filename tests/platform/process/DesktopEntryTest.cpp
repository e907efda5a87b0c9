/*
 * Tests desktop entry handling: splitting Exec lines by their quoting rules, parsing the main
 * group of a desktop file, building an argument vector from an Exec line and a target, listing
 * application folders from the XDG data variables, finding an entry by id across them, and asking
 * xdg-mime for the default application. Each test points XDG_DATA_HOME and XDG_DATA_DIRS at
 * folders inside its own temporary folder, so only entries the test writes are found. Command
 * building is checked with a target full of shell metacharacters, which must arrive as one
 * unchanged argument.
 */
#include "platform/process/DesktopEntry.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

using Args = std::vector<std::wstring>;

// A target that a shell would split, expand and run pieces of.
const std::wstring kNastyTarget = L"http://x/a b;$(touch pwned)'\"`id`|&%u";

// A data home and a data folder of its own for every test, so the machine's entries stay out.
class DesktopEntryTest : public ::testing::Test
{
protected:
    // Members are initialized in declaration order before this body runs, so both paths and both
    // environment variables are in place; the applications folders exist even for tests that write
    // no entry.
    DesktopEntryTest()
    {
        std::filesystem::create_directories(m_strHome + "/applications");
        std::filesystem::create_directories(m_strShared + "/applications");
    }

    // The relative name may contain subfolders, which are created first.
    void PutEntry(const std::string& strFolder, const std::string& strRelative, const std::string& strText)
    {
        std::filesystem::path path = strFolder + "/applications/" + strRelative;
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path.string(), strText);
    }

    // Reduces a lookup to one comparable value: the raw Exec string, or nullopt when Find gives no
    // usable entry.
    std::optional<std::wstring> ExecOf(const std::wstring& strId)
    {
        std::optional<DesktopEntry> entry = DesktopEntry::Find(strId);
        return entry ? std::optional<std::wstring>(entry->GetExec()) : std::nullopt;
    }

    TempDir m_dir;
    // Depends on m_dir being declared first; the ScopedEnv members below likewise need these
    // strings.
    std::string m_strHome = m_dir / "home";
    std::string m_strShared = m_dir / "shared";
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_strHome};
    ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_strShared};
};

} // namespace

TEST_F(DesktopEntryTest, ExecLinesSplitByTheirQuotingRules)
{
    struct Case
    {
        std::wstring strExec;
        std::optional<Args> expected;
    } cases[] = {
        {L"firefox %u", Args{L"firefox", L"%u"}},
        {L"  a \t b\n c  ", Args{L"a", L"b", L"c"}},
        {L"\"/opt/My Browser/run\" --new-tab %U", Args{L"/opt/My Browser/run", L"--new-tab", L"%U"}},
        // Inside quotes a backslash makes " ` $ \ literal, and stays before anything else.
        {L"app \"say \\\"hi\\\" \\`x\\` \\$HOME \\\\ \\n\"", Args{L"app", L"say \"hi\" `x` $HOME \\ \\n"}},
        {L"app \"\" x", Args{L"app", L"", L"x"}},
        {L"a\"b c\"d", Args{L"ab cd"}},
        {L"app 'single quotes' are\\ plain", Args{L"app", L"'single", L"quotes'", L"are\\", L"plain"}},
        {L"", Args{}},
        {L"app \"unclosed %u", std::nullopt},
    };
    // Spaces, tabs and newlines separate arguments; double quotes join adjacent text into one
    // argument ("a\"b c\"d" gives "ab cd"), an unclosed quote gives nullopt, and an empty line
    // gives no arguments. Single quotes and backslashes outside double quotes are plain
    // characters.
    for (const Case& c : cases)
        EXPECT_EQ(SplitExecLine(c.strExec), c.expected) << ToUtf8(c.strExec);
}

TEST_F(DesktopEntryTest, ParseReadsTheFirstExecOfTheDesktopEntryGroupUnescaped)
{
    std::optional<DesktopEntry> entry = DesktopEntry::Parse("# a browser\n"
                                                            "[Desktop Action new-window]\n"
                                                            "Exec=wrong-group %u\n"
                                                            "\n"
                                                            "[Desktop Entry]\r\n"
                                                            "Type=Application\n"
                                                            "Name=Web\n"
                                                            "Exec[de]=wrong-locale\n"
                                                            "Exec = \"/opt/My\\sBrowser\" \"\\\\$HOME\" %u\n"
                                                            "Exec=second\n"
                                                            "[Desktop Entry]\n"
                                                            "Exec=group-again\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetExec(), L"\"/opt/My Browser\" \"\\$HOME\" %u");
    // The Exec quoting rules then turn the remaining \$ into $, and %u becomes the target.
    EXPECT_EQ(entry->BuildCommand(L"http://x/"), (Args{L"/opt/My Browser", L"$HOME", L"http://x/"}));

    struct Case
    {
        const char* pszWhat;
        std::string strText;
    } unusable[] = {
        {"empty", ""},
        {"no Exec", "[Desktop Entry]\nName=Web\n"},
        {"empty Exec", "[Desktop Entry]\nExec=\n"},
        {"Exec in another group", "[Desktop Action x]\nExec=app %u\n"},
        {"Exec before any group", "Exec=app %u\n[Desktop Entry]\nName=Web\n"},
        {"hidden", "[Desktop Entry]\nExec=app %u\nHidden=true\n"},
        {"a link, not a program", "[Desktop Entry]\nType=Link\nExec=app %u\n"},
    };
    // Each of these yields no entry at all, rather than one with an empty command.
    for (const Case& c : unusable)
        EXPECT_FALSE(DesktopEntry::Parse(c.strText)) << c.pszWhat;
}

TEST_F(DesktopEntryTest, CommandsCarryTheTargetAsOneArgumentInPlaceOfTheFieldCode)
{
    // A short alias so the case table stays readable.
    const std::wstring& t = kNastyTarget;
    struct Case
    {
        std::wstring strExec;
        std::wstring strTarget;
        Args expected;
    } cases[] = {
        {L"firefox %u", t, {L"firefox", t}},
        {L"browser %U", t, {L"browser", t}},
        {L"browser %F --extra", t, {L"browser", t, L"--extra"}},
        {L"browser --url=%u", t, {L"browser", L"--url=" + t}},
        {L"\"/opt/My Browser/run\" \"%f\"", t, {L"/opt/My Browser/run", t}},
        // Other field codes go, and an argument that held nothing else goes with them.
        {L"browser %i --name %c %k %d %D %n %N %v %m %u", t, {L"browser", L"--name", t}},
        {L"browser --percent=100%% %u", t, {L"browser", L"--percent=100%", t}},
        // Without a file or URL code the target comes last.
        {L"browser --new-window", t, {L"browser", L"--new-window", t}},
        {L"flatpak run --file-forwarding org.example.Browser @@u %u @@",
         t,
         {L"flatpak", L"run", L"--file-forwarding", L"org.example.Browser", L"@@u", t, L"@@"}},
        {L"browser \"\" %u", L"http://x/", {L"browser", L"", L"http://x/"}},
        // Nothing to run.
        {L"browser \"unclosed %u", t, {}},
        {L"%i %u", t, {}},
        {L"", t, {}},
        // A target a program would take for an option.
        {L"browser %u", L"--remote-debugging-port=9222", {}},
    };
    // Each Exec line is wrapped in a minimal entry; a failed Parse and an empty result both mean
    // nothing to run. The target replaces %u inside an argument ("--url=" + target), %% becomes %,
    // and a target starting with "--" is refused.
    for (const Case& c : cases) {
        std::optional<DesktopEntry> entry = DesktopEntry::Parse("[Desktop Entry]\nExec=" + ToUtf8(c.strExec));
        Args args = entry ? entry->BuildCommand(c.strTarget) : Args{};
        EXPECT_EQ(args, c.expected) << ToUtf8(c.strExec);
    }
}

TEST_F(DesktopEntryTest, ApplicationFoldersFollowTheBaseDirectoryRules)
{
    struct Case
    {
        const char* pszWhat;
        std::optional<std::string> strDataHome;
        std::optional<std::string> strDataDirs;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"both set", "/data", "/a:/b", {L"/data/applications", L"/a/applications", L"/b/applications"}},
        {"defaults",
         std::nullopt,
         std::nullopt,
         {L"/home/u/.local/share/applications", L"/usr/local/share/applications",
          L"/usr/share/applications"}},
        {"empty values are defaults",
         "",
         "",
         {L"/home/u/.local/share/applications", L"/usr/local/share/applications",
          L"/usr/share/applications"}},
        {"relative entries are ignored",
         "data",
         "rel:/a::/b/",
         {L"/home/u/.local/share/applications", L"/a/applications", L"/b/applications"}},
    };
    // HOME is fixed so the default data home is predictable.
    ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // The third argument unsets the variable when the case has no value; an empty value must
        // behave the same. Relative entries and empty list members are dropped, and "/b/" still
        // gives "/b/applications".
        ScopedEnv dataHome("XDG_DATA_HOME", c.strDataHome.value_or(""), !c.strDataHome);
        ScopedEnv dataDirs("XDG_DATA_DIRS", c.strDataDirs.value_or(""), !c.strDataDirs);
        EXPECT_EQ(GetApplicationFolders(), c.expected) << c.pszWhat;
    }
}

TEST_F(DesktopEntryTest, FindTakesTheFirstFolderThatHoldsTheId)
{
    PutEntry(m_strHome, "mine.desktop", "[Desktop Entry]\nExec=home-browser %u\n");
    PutEntry(m_strShared, "mine.desktop", "[Desktop Entry]\nExec=shared-browser %u\n");
    PutEntry(m_strShared, "theirs.desktop", "[Desktop Entry]\nExec=shared-only %u\n");
    // A hidden entry in the user's folder ends the search, so the shared one is never used.
    PutEntry(m_strHome, "deleted.desktop", "[Desktop Entry]\nExec=x %u\nHidden=true\n");
    PutEntry(m_strShared, "deleted.desktop", "[Desktop Entry]\nExec=still-here %u\n");
    // An entry in a subfolder is found by the id with '-' in place of '/'.
    PutEntry(m_strShared, "kde4/konqbrowser.desktop", "[Desktop Entry]\nExec=konqueror %u\n");
    // 2 << 20 makes a comment line of 2 MiB; an entry this large is not found.
    PutEntry(m_strShared, "big.desktop",
             "[Desktop Entry]\nExec=big %u\n#" + std::string(2 << 20, 'x') + "\n");

    struct Case
    {
        std::wstring strId;
        std::optional<std::wstring> expected;
    } cases[] = {
        {L"mine.desktop", L"home-browser %u"},
        {L"theirs.desktop", L"shared-only %u"},
        {L"deleted.desktop", std::nullopt}, // the user's hidden entry overrides the system's
        {L"kde4-konqbrowser.desktop", L"konqueror %u"},
        {L"missing.desktop", std::nullopt},
        {L"big.desktop", std::nullopt},
        // Not plain desktop file ids.
        {L"", std::nullopt},
        {L".desktop", std::nullopt},
        {L"mine", std::nullopt},
        {L"../applications/mine.desktop", std::nullopt},
        {L"/etc/passwd.desktop", std::nullopt},
    };
    // The last five ids are not plain file names ending in ".desktop", so Find refuses them
    // without touching the folders.
    for (const Case& c : cases)
        EXPECT_EQ(ExecOf(c.strId), c.expected) << ToUtf8(c.strId);
}

TEST_F(DesktopEntryTest, DefaultApplicationIsWhatXdgMimeAnswers)
{
    std::string strBin = m_dir / "bin";
    std::string strArgs = m_dir / "args.txt";
    std::filesystem::create_directories(strBin);
    // The fake writes its arguments one per line to args.txt, prints FAKE_ANSWER through printf,
    // so "\\n" in an answer becomes a real newline, and exits with FAKE_EXIT.
    WriteFile(strBin + "/xdg-mime", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                        strArgs + "\nprintf \"$FAKE_ANSWER\"\nexit \"${FAKE_EXIT:-0}\"\n");
    ASSERT_EQ(chmod((strBin + "/xdg-mime").c_str(), 0755), 0);
    ScopedEnv path("PATH", strBin);

    struct Case
    {
        const char* pszAnswer;
        const char* pszExit;
        std::wstring expected;
    } cases[] = {
        {"firefox.desktop\\n", "0", L"firefox.desktop"},
        {"  chromium.desktop  \\r\\n", "0", L"chromium.desktop"},
        {"a.desktop;b.desktop;\\n", "0", L"a.desktop"},
        {"firefox.desktop\\nsecond.desktop\\n", "0", L"firefox.desktop"},
        {"", "0", L""},
        {"firefox.desktop\\n", "1", L""},
        {"../../bin/evil.desktop\\n", "0", L""},
        {"firefox\\n", "0", L""},
    };
    // The answer is trimmed and only its first id, before ';' or a newline, is taken; a failing
    // exit, an empty answer, a path or a name without ".desktop" gives "".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAnswer);
        ScopedEnv answer("FAKE_ANSWER", c.pszAnswer);
        ScopedEnv exitCode("FAKE_EXIT", c.pszExit);
        EXPECT_EQ(QueryDefaultApplication(L"text/html"), c.expected);
        // The query is made with exactly these three arguments.
        EXPECT_EQ(ReadFile(strArgs), "query\ndefault\ntext/html\n");
    }

    // With no xdg-mime on PATH the result is "" as well.
    ScopedEnv noPath("PATH", m_dir / "nothing-here");
    EXPECT_EQ(QueryDefaultApplication(L"text/html"), L"");
}
