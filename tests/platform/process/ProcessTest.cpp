// Suite: threaded
#include "platform/process/Process.h"

#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

using namespace platform;
using testing_support::BinPath;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::WaitUntil;

namespace {

// What test-helper-child saw: single values by key, its arguments in order.
struct ChildReport
{
    // Every key=value line other than arg lands here, so a key the child writes twice keeps only
    // its later value.
    std::map<std::string, std::string> values;
    // Each arg= line in the order it was written, so empty and repeated arguments both survive.
    std::vector<std::string> args;
};

// Reads the report line by line and splits each line at its first '='. For example, "arg=x=y"
// gives key arg and value "x=y", and a line with no '=' becomes a key with an empty value.
ChildReport ParseReport(const std::string& strText)
{
    ChildReport report;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine)) {
        size_t nEquals = strLine.find('=');
        std::string strKey = strLine.substr(0, nEquals);
        std::string strValue = nEquals == std::string::npos ? "" : strLine.substr(nEquals + 1);
        if (strKey == "arg")
            report.args.push_back(strValue);
        else
            report.values[strKey] = strValue;
    }
    return report;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie); '\0' once the process is gone.
char ProcessState(int nPid)
{
    // The command name inside the parentheses may itself contain ')' or spaces, so the search
    // takes the last ')'. The state follows one space later: "12 (a) b) S 1" gives 'S'.
    std::string strStat = ReadFile("/proc/" + std::to_string(nPid) + "/stat");
    size_t nParen = strStat.rfind(')');
    // Text with no ')' or nothing after it, such as an empty read, gives '\0'. The size check
    // keeps nParen + 2 inside the string.
    return nParen == std::string::npos || nParen + 2 >= strStat.size() ? '\0' : strStat[nParen + 2];
}

// Kills a long-running child when a test ends early, so no failure leaves one behind.
struct KillOnExit
{
    int nPid;
    ~KillOnExit()
    {
        // '\0' means there is no /proc entry, and a zombie has already ended. Only a process in
        // any other state is sent SIGKILL.
        char chState = ProcessState(nPid);
        if (chState != '\0' && chState != 'Z')
            kill(nPid, SIGKILL);
    }
};

// Runs test-helper-child with the environment of the fixture; every test gets its own folder.
class ProcessTest : public ::testing::Test
{
protected:
    // Only the program path and the parameter text are filled in; every other field keeps the
    // ProcessStartInfo default. The child learns where to write its report from the variable the
    // fixture sets.
    ProcessStartInfo ChildInfo(const std::wstring& strParameters = L"") const
    {
        ProcessStartInfo info;
        info.strFile = FromUtf8(BinPath("test-helper-child"));
        info.strParameters = strParameters;
        return info;
    }

    // Starts the child, waits for it and returns what it reported.
    ChildReport RunChild(const ProcessStartInfo& info)
    {
        // Removing the old report first means a report from an earlier case in the same test is
        // never read as this one's.
        std::filesystem::remove(m_strReport);
        std::unique_ptr<Process> process = Process::Start(info);
        // Non-fatal checks are used because gtest's ASSERT macros only work in functions that
        // return void, and this one returns a ChildReport.
        EXPECT_TRUE(process);
        if (!process)
            return ChildReport();
        // A child that is still running at the limit fails the check, but its report is read
        // anyway.
        EXPECT_TRUE(process->Wait(20000));
        return ParseReport(ReadFile(m_strReport));
    }

    // Members are built in declaration order. The temporary folder therefore exists before the
    // report path is formed inside it, and the variable pointing the child at that path is set
    // last, for the fixture's whole lifetime.
    TempDir m_dir;
    std::string m_strReport = m_dir / "report.txt";
    ScopedEnv m_reportEnv{"BREVANTO_TEST_CHILD_REPORT", m_strReport};
};

} // namespace

TEST_F(ProcessTest, ParametersReachTheChildSplitAndWhole)
{
    // Runs of spaces and tabs separate arguments and vanish at the ends. Quotes group text and are
    // removed, with the text on both sides joining, so a"b c"d gives one argument "ab cd". An
    // empty pair gives an empty argument, and an unclosed quote runs to the end.
    struct Case
    {
        std::wstring strParameters;
        std::vector<std::string> args;
    } cases[] = {
        {L"", {}},
        {L"/S", {"/S"}},
        {L"  a \t b  ", {"a", "b"}},
        {L"\"My Games\" x", {"My Games", "x"}},
        {L"a\"b c\"d", {"ab cd"}},
        {L"a \"\" b", {"a", "", "b"}},
        {L"\"unterminated text", {"unterminated text"}},
        {L"C:\\path\\ x\\\\y", {"C:\\path\\", "x\\\\y"}}, // backslashes without a quote stay
        {L"\\\"quoted\\\"", {"\"quoted\""}},              // \" is a literal quote
        {L"\\\\\"a b\\\\\"", {"\\a b\\"}},                // \\" is a backslash, then grouping
        {L"\\\\\\\"x", {"\\\"x"}},                        // \\\" is a backslash and a quote
        {L"/S /D=/tmp/My Games", {"/S", "/D=/tmp/My", "Games"}},
        {L"\u0418\u0433\u0440\u044B \"\u65E5 \u672C\"",
         {"\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B", "\xE6\x97\xA5 \xE6\x9C\xAC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.strParameters));
        // The splitting function is checked on its own for the argument count, separately from
        // what the started child actually received.
        EXPECT_EQ(SplitParameters(c.strParameters).size(), c.args.size());
        ChildReport report = RunChild(ChildInfo(c.strParameters));
        EXPECT_EQ(report.args, c.args);
        // The child gets both the split arguments and the whole parameter text unchanged, the
        // latter in its parameters variable.
        EXPECT_EQ(report.values["parameters"], ToUtf8(c.strParameters));
    }
}

TEST_F(ProcessTest, CommandLineIsRebuiltWithProgramFirstAndSpacesQuoted)
{
    // The expected text puts the program path first, requotes "My Games" because of its space, and
    // keeps the empty argument as a pair of quotes.
    ChildReport report = RunChild(ChildInfo(L"ID:12 \"My Games\" \"\""));
    EXPECT_EQ(report.values["commandline"], BinPath("test-helper-child") + " ID:12 \"My Games\" \"\"");
}

TEST_F(ProcessTest, ChildInheritsEnvironmentAndGetsFreshShowAndParameters)
{
    // The store path set here is meant to reach the child unchanged through the inherited
    // environment.
    ScopedEnv registry("BREVANTO_REGISTRY", m_dir / "registry.db");
    // Stale show and parameter values in the parent's environment must be replaced by what Start
    // sets, not passed through. That holds for every show mode in the loop below.
    ScopedEnv staleParameters("BREVANTO_PARAMETERS", "stale");
    ScopedEnv staleShow("BREVANTO_SHOW", "stale");
    struct Case
    {
        ShowMode nShow;
        const char* pszName;
    } cases[] = {{ShowMode::Hide, "hide"},
                 {ShowMode::Normal, "normal"},
                 {ShowMode::Minimized, "minimized"},
                 {ShowMode::Maximized, "maximized"}};
    for (const Case& c : cases) {
        ProcessStartInfo info = ChildInfo(L"/S");
        // Each ShowMode is reported by the child as its lower-case name, so four runs cover all
        // four modes.
        info.nShow = c.nShow;
        ChildReport report = RunChild(info);
        EXPECT_EQ(report.values["show"], c.pszName);
        EXPECT_EQ(report.values["parameters"], "/S");
        EXPECT_EQ(report.values["registry"], m_dir / "registry.db");
    }
}

TEST_F(ProcessTest, WorkingFolderWithSpaceAndNonAsciiCharacters)
{
    // The folder name has a space and non-ASCII UTF-8 bytes, so the working folder must survive
    // the wide-to-UTF-8 round trip and must not be split.
    std::string strFolder = m_dir / "My \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";
    ASSERT_TRUE(std::filesystem::create_directory(strFolder));
    ProcessStartInfo info = ChildInfo();
    info.strDirectory = FromUtf8(strFolder);
    EXPECT_EQ(RunChild(info).values["cwd"], strFolder);
}

// Covers normal exit codes as they are, and a death by signal reported as 128 plus the signal
// number: signal 15 gives 143.
TEST_F(ProcessTest, ExitCodesAndDeathBySignal)
{
    struct Case
    {
        const char* pszVariable;
        const char* pszValue;
        uint32_t nExpected;
    } cases[] = {
        {"BREVANTO_TEST_CHILD_EXIT", "0", 0},
        {"BREVANTO_TEST_CHILD_EXIT", "1", 1},
        {"BREVANTO_TEST_CHILD_EXIT", "42", 42},
        {"BREVANTO_TEST_CHILD_SIGNAL", "15", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszVariable) + "=" + c.pszValue);
        // The variable is set for one iteration only, so each case's child sees just its own
        // instruction.
        ScopedEnv env(c.pszVariable, c.pszValue);
        std::unique_ptr<Process> process = Process::Start(ChildInfo());
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->Wait(20000));
        // 999 matches no expected code, so a GetExitCode that left it untouched would fail the
        // comparison.
        uint32_t nCode = 999;
        EXPECT_TRUE(process->GetExitCode(nCode));
        EXPECT_EQ(nCode, c.nExpected);
    }
}

TEST_F(ProcessTest, ChildDoesNotInheritBlockedOrIgnoredSignals)
{
    // The child sends itself SIGTERM. If it kept a blocked mask or an ignored disposition from the
    // parent, it would survive the signal and exit normally instead of giving 143.
    ScopedEnv selfKill("BREVANTO_TEST_CHILD_SIGNAL", "15");
    for (bool bBlock : {true, false}) {
        SCOPED_TRACE(bBlock ? "blocked" : "ignored");
        sigset_t term, oldMask;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        struct sigaction ignore
        {
        }, oldAction{};
        ignore.sa_handler = SIG_IGN;
        // pthread_sigmask changes only this thread's mask, which is the mask a child started from
        // this thread inherits. sigaction in the other branch changes the disposition for the
        // whole process.
        if (bBlock)
            pthread_sigmask(SIG_BLOCK, &term, &oldMask);
        else
            sigaction(SIGTERM, &ignore, &oldAction);

        std::unique_ptr<Process> process = Process::Start(ChildInfo());

        // The parent's mask and handler are restored right after Start and before any ASSERT. A
        // failed check therefore cannot leave the test process blocking or ignoring SIGTERM.
        if (bBlock)
            pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        else
            sigaction(SIGTERM, &oldAction, nullptr);
        ASSERT_TRUE(process);
        ASSERT_TRUE(process->Wait(20000));
        uint32_t nCode = 0;
        EXPECT_TRUE(process->GetExitCode(nCode));
        // 143 shows the child really died of SIGTERM, so Start cleared both the inherited block
        // and the inherited ignore.
        EXPECT_EQ(nCode, 128u + SIGTERM);
    }
}

TEST_F(ProcessTest, NothingToRunGivesNull)
{
    std::string strGarbage = m_dir / "garbage.bin";
    // The length is given explicitly as 17 bytes. The content is no script and no format a loader
    // knows, even after Start adds execute bits.
    WriteFile(strGarbage, std::string("\x01\x02 not a program", 17));
    // With PATH set to the temporary folder, the bare name test-helper-child cannot be found.
    ScopedEnv path("PATH", m_dir.Path());
    struct Case
    {
        const char* pszWhat;
        std::string strFile;
        std::string strDirectory;
    } cases[] = {
        {"empty name", "", ""},
        {"missing file", m_dir / "missing", ""},
        {"a folder", m_dir.Path(), ""},
        {"no such program in PATH", "test-helper-child", ""},
        {"not a program even when executable", strGarbage, ""},
        {"missing working folder", BinPath("test-helper-child"), m_dir / "missing"},
    };
    for (const Case& c : cases) {
        ProcessStartInfo info;
        info.strFile = FromUtf8(c.strFile);
        info.strDirectory = FromUtf8(c.strDirectory);
        // Start and ShellExecute must both refuse every case, including the last one, where the
        // program exists but the working folder does not.
        EXPECT_FALSE(Process::Start(info)) << c.pszWhat;
        EXPECT_FALSE(ShellExecute(info)) << c.pszWhat;
    }
    // A missing report proves that the helper never ran, not even in the missing-working-folder
    // case, where it would otherwise have written one.
    EXPECT_FALSE(std::filesystem::exists(m_strReport)) << "nothing may have run";
}

TEST_F(ProcessTest, ProgramWithoutExecuteBitsIsMadeExecutableAndRuns)
{
    std::string strCopy = m_dir / "installer";
    std::filesystem::copy_file(BinPath("test-helper-child"), strCopy);
    // 0640 has no execute bit at all, so Start must add the bits itself before running the copy.
    ASSERT_EQ(chmod(strCopy.c_str(), 0640), 0);

    ProcessStartInfo info = ChildInfo(L"/S");
    info.strFile = FromUtf8(strCopy);
    EXPECT_EQ(RunChild(info).args, std::vector<std::string>{"/S"});

    struct stat st
    {
    };
    ASSERT_EQ(stat(strCopy.c_str(), &st), 0);
    // The three execute bits are ORed onto the old mode: 0640 | 0111 = 0751.
    EXPECT_EQ(st.st_mode & 07777, 0751u) << "execute bits on top of the old mode";
}

TEST_F(ProcessTest, WaitTimesOutOnARunningChildAndSeesItsKill)
{
    // The child sleeps for an hour, so it is certainly still running during the short wait below.
    ScopedEnv sleep("BREVANTO_TEST_CHILD_SLEEP", "3600000");
    std::unique_ptr<Process> process = Process::Start(ChildInfo());
    ASSERT_TRUE(process);
    // If an ASSERT ends the test before the kill below, the guard still kills the child.
    KillOnExit guard{process->GetPid()};

    uint32_t nCode = 999;
    EXPECT_FALSE(process->Wait(50));
    // While the child runs there is no exit code, and nCode must keep its sentinel.
    EXPECT_FALSE(process->GetExitCode(nCode));
    EXPECT_EQ(nCode, 999u);

    kill(process->GetPid(), SIGKILL);
    ASSERT_TRUE(process->Wait());
    EXPECT_TRUE(process->GetExitCode(nCode));
    // SIGKILL is signal 9, so the expected code is 137.
    EXPECT_EQ(nCode, 128u + SIGKILL);
}

TEST_F(ProcessTest, WorkerWaitingOnAChildCanBeSuspendedAndResumed)
{
    ScopedEnv sleep("BREVANTO_TEST_CHILD_SLEEP", "3600000");
    // The Process is shared because the worker's lambda keeps its own reference, keeping it alive
    // for as long as the worker needs it.
    std::shared_ptr<Process> process = Process::Start(ChildInfo());
    ASSERT_TRUE(process);
    const int nPid = process->GetPid();
    KillOnExit guard{nPid};
    // The flag is shared with the worker through a shared_ptr rather than by reference to this
    // stack frame. It is set just before Wait, so seeing it means the worker is about to block.
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Thread> worker = Thread::Create([process, waiting] {
        waiting->store(true);
        uint32_t nCode = 0;
        // The worker's own exit code becomes 137 if Wait and GetExitCode succeed, and 999
        // otherwise.
        return process->Wait() && process->GetExitCode(nCode) ? nCode : 999u;
    });
    ASSERT_TRUE(worker);
    ASSERT_TRUE(WaitUntil([&] { return waiting->load(); }));

    // Suspend alone does not show that the worker has stopped, so IsParked is polled afterwards.
    worker->Suspend();
    ASSERT_TRUE(WaitUntil([&] { return worker->IsParked(); }));
    kill(nPid, SIGKILL);
    // The child stays a zombie because the parked worker does not collect it.
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(nPid) == 'Z'; }));
    EXPECT_TRUE(worker->IsParked());
    EXPECT_FALSE(worker->HasEnded());

    // After Resume, the worker collects the zombie and returns its code, which the thread then
    // reports as its own exit code.
    worker->Resume();
    ASSERT_TRUE(worker->Wait(20000));
    uint32_t nCode = 0;
    EXPECT_TRUE(worker->GetExitCode(nCode));
    EXPECT_EQ(nCode, 128u + SIGKILL);
}

TEST_F(ProcessTest, DestroyingARunningProcessLeavesNoZombie)
{
    ScopedEnv sleep("BREVANTO_TEST_CHILD_SLEEP", "3600000");
    std::unique_ptr<Process> process = Process::Start(ChildInfo());
    ASSERT_TRUE(process);
    const int nPid = process->GetPid();
    KillOnExit guard{nPid};

    // Destroying the Process must return at once, without killing the child or waiting for it.
    process.reset(); // would hang for the child's hour if it waited
    // A process state other than '\0' means the child still has a /proc entry and is still running
    // after its Process was destroyed.
    EXPECT_NE(ProcessState(nPid), '\0') << "the child runs on";
    kill(nPid, SIGKILL);
    // The child must vanish entirely rather than stay a zombie, so something reaps it even though
    // no Process object is left.
    EXPECT_TRUE(WaitUntil([&] { return ProcessState(nPid) == '\0'; }));
}

TEST_F(ProcessTest, ShellExecuteRunsWithoutAHandleAndLeavesNoZombie)
{
    // ShellExecute gives only success or failure, with no handle to wait on, so the report file is
    // polled instead.
    ASSERT_TRUE(ShellExecute(ChildInfo(L"/S x")));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_strReport); }));
    ChildReport report = ParseReport(ReadFile(m_strReport));
    EXPECT_EQ(report.args, (std::vector<std::string>{"/S", "x"}));
    // The pid comes from the child's own report, the only place this test can learn it.
    const int nPid = std::stoi(report.values["pid"]);
    // The child must disappear entirely, which means it was reaped without anyone calling Wait.
    EXPECT_TRUE(WaitUntil([&] { return ProcessState(nPid) == '\0'; }));
}

TEST_F(ProcessTest, OpenUrlHandsTheUrlToXdgOpenAlone)
{
    std::string strBin = m_dir / "bin";
    std::string strOut = m_dir / "opened.txt";
    ASSERT_TRUE(std::filesystem::create_directory(strBin));
    // The fake opener records its first argument and its argument count. It writes to a .part file
    // and then renames it, so the test never reads a file that is only half written.
    WriteFile(strBin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$#\" > \"" + strOut +
                                        ".part\" && /bin/mv \"" + strOut + ".part\" \"" + strOut + "\"\n");
    ASSERT_EQ(chmod((strBin + "/xdg-open").c_str(), 0755), 0);

    {
        // This PATH has no opener at all, so OpenUrl must fail instead of reporting success.
        ScopedEnv path("PATH", m_dir.Path()); // no xdg-open there
        EXPECT_FALSE(OpenUrl(L"https://example.com/"));
    }
    ScopedEnv path("PATH", strBin);
    // An empty URL and one starting with "--" are refused before anything runs, which the missing
    // output file below confirms.
    for (const wchar_t* pszBad : {L"", L"--manual"})
        EXPECT_FALSE(OpenUrl(pszBad)) << ToUtf8(pszBad);
    EXPECT_FALSE(std::filesystem::exists(strOut));

    // A space and quotes inside the URL must reach the opener as a single argument, which is why
    // the recorded count is 1.
    EXPECT_TRUE(OpenUrl(L"https://example.com/a b?q=\"x\""));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(strOut); }));
    EXPECT_EQ(ReadFile(strOut), "https://example.com/a b?q=\"x\"|1");
}

TEST_F(ProcessTest, StartArgsHandsEveryArgumentOverUnchangedWithoutAShell)
{
    // This stale value is in the parent's environment, yet the child must report it as "(unset)".
    // StartArgs therefore removes it rather than passing it on.
    ScopedEnv staleParameters("BREVANTO_PARAMETERS", "stale");
    // These arguments hold quotes, shell substitution, separators, backticks, an empty string, a
    // trailing backslash, a percent placeholder and non-ASCII text. Each must arrive exactly as
    // written.
    const std::vector<std::wstring> args = {
        L"a b",       L"\"quoted\"", L"$(touch pwned)",           L"x;y|z&`w`", L"",
        L"C:\\dir\\", L"%u",         L"\u0418\u0433\u0440\u044B",
    };
    // argv[0] is the program itself, and everything after it reaches the child as its arguments.
    std::vector<std::wstring> argv{FromUtf8(BinPath("test-helper-child"))};
    argv.insert(argv.end(), args.begin(), args.end());
    std::unique_ptr<Process> process = Process::StartArgs(argv);
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->Wait(20000));

    ChildReport report = ParseReport(ReadFile(m_strReport));
    std::vector<std::string> expected;
    for (const std::wstring& strArg : args)
        expected.push_back(ToUtf8(strArg));
    EXPECT_EQ(report.args, expected);
    EXPECT_EQ(report.values["parameters"], "(unset)") << "Start's variables are not passed on";
    EXPECT_EQ(report.values["show"], "(unset)");
}

TEST_F(ProcessTest, StartArgsSaysWhyNothingRan)
{
    // The script is valid but has no execute bit. Unlike Start, StartArgs must not add one, so it
    // fails with EACCES and the mode stays 0644.
    std::string strPlain = m_dir / "plain";
    WriteFile(strPlain, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(strPlain.c_str(), 0644), 0);
    // An executable file with no #! line gets ENOEXEC. If it were handed to /bin/sh, it would
    // create the pwned file checked at the end.
    std::string strNoShebang = m_dir / "no-shebang";
    WriteFile(strNoShebang, "touch " + (m_dir / "pwned") + "\n");
    ASSERT_EQ(chmod(strNoShebang.c_str(), 0755), 0);
    // PATH points only at the temporary folder, so looking up the bare helper name gives ENOENT.
    ScopedEnv path("PATH", m_dir.Path());
    struct Case
    {
        const char* pszWhat;
        std::vector<std::wstring> args;
        // This is the errno value StartArgs must report through its second argument. An argument
        // containing a NUL cannot become a C string, which gives EINVAL.
        int nErrno;
    } cases[] = {
        {"no arguments", {}, ENOENT},
        {"not in PATH", {L"test-helper-child"}, ENOENT},
        {"missing file", {FromUtf8(m_dir / "missing")}, ENOENT},
        {"missing folder", {FromUtf8(m_dir / "missing/program")}, ENOENT},
        {"below a file", {FromUtf8(strPlain + "/program")}, ENOTDIR},
        {"not executable, and not made so", {FromUtf8(strPlain)}, EACCES},
        {"a folder", {FromUtf8(m_dir.Path())}, EACCES},
        {"a script without #!, never handed to a shell", {FromUtf8(strNoShebang)}, ENOEXEC},
        {"a NUL inside an argument",
         {FromUtf8(BinPath("test-helper-child")), std::wstring(L"a\0b", 3)},
         EINVAL},
    };
    for (const Case& c : cases) {
        int nErrno = 0;
        EXPECT_FALSE(Process::StartArgs(c.args, &nErrno)) << c.pszWhat;
        EXPECT_EQ(nErrno, c.nErrno) << c.pszWhat;
    }
    struct stat st
    {
    };
    ASSERT_EQ(stat(strPlain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "pwned"));
    // No report means the helper never ran, not even in the NUL case, whose first argument names
    // the real helper.
    EXPECT_FALSE(std::filesystem::exists(m_strReport));
}

TEST_F(ProcessTest, ReadProgramOutputReturnsTheOutputOfAProgramThatSucceeds)
{
    struct Case
    {
        const char* pszWhat;
        std::string strScript;
        size_t nMaxBytes;
        // This is the text decoded from UTF-8, or nullopt when the program fails, is killed, or
        // cannot be started.
        std::optional<std::wstring> expected;
    } cases[] = {
        {"text", "printf 'firefox.desktop\\n'", 100, L"firefox.desktop\n"},
        {"UTF-8", "printf '\\320\\230\\320\\263'", 100, L"\u0418\u0433"},
        {"nothing", "true", 100, L""},
        {"more than wanted is read and dropped", "head -c 300000 /dev/zero | tr '\\000' a", 10,
         L"aaaaaaaaaa"},
        {"a failure", "printf 'half'; exit 3", 100, std::nullopt},
        {"killed by a signal", "kill -TERM $$", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(ReadProgramOutput({L"/bin/sh", L"-c", FromUtf8(c.strScript)}, 20000, c.nMaxBytes),
                  c.expected);
    }
    // Without the third argument the default output limit applies, and a program that does not
    // exist gives nullopt.
    EXPECT_EQ(ReadProgramOutput({FromUtf8(m_dir / "missing")}, 20000), std::nullopt);
}

TEST_F(ProcessTest, ReadProgramOutputGivesUpOnAProgramThatHangsAndKillsIt)
{
    std::string strPidFile = m_dir / "pid";
    struct Case
    {
        const char* pszWhat;
        std::string strScript;
    } cases[] = {
        {"silent", "echo $$ > " + strPidFile + "; exec sleep 3600"},
        {"output closed, still running", "echo $$ > " + strPidFile + "; exec sleep 3600 >/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::filesystem::remove(strPidFile);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadProgramOutput({L"/bin/sh", L"-c", FromUtf8(c.strScript)}, 300), std::nullopt);
        // The limit passed is 300, so returning well within five seconds shows the hour-long sleep
        // was not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile(strPidFile).empty(); }));
        const int nPid = std::stoi(ReadFile(strPidFile));
        KillOnExit guard{nPid};
        // The process must disappear entirely, which means it was both killed and reaped.
        EXPECT_TRUE(WaitUntil([&] { return ProcessState(nPid) == '\0'; })) << "killed and reaped";
    }
}

TEST_F(ProcessTest, OpenUrlAndWaitReportsWhatXdgOpenAnswered)
{
    std::string strBin = m_dir / "bin";
    std::string strOut = m_dir / "opened.txt";
    std::string strPidFile = m_dir / "pid";
    ASSERT_TRUE(std::filesystem::create_directory(strBin));
    // The fake opener records its pid, its first argument and its argument count. It then either
    // sleeps when FAKE_SLEEP is set or exits with FAKE_EXIT, which defaults to 0.
    WriteFile(strBin + "/xdg-open", "#!/bin/sh\necho $$ > " + strPidFile +
                                        "\nprintf '%s|%s' \"$1\" \"$#\" > " + strOut +
                                        "\n[ -n \"$FAKE_SLEEP\" ] && exec /bin/sleep \"$FAKE_SLEEP\"\n" +
                                        "exit \"${FAKE_EXIT:-0}\"\n");
    ASSERT_EQ(chmod((strBin + "/xdg-open").c_str(), 0755), 0);
    {
        ScopedEnv path("PATH", m_dir.Path());
        // With no opener on PATH, the result is nullopt rather than an exit code.
        EXPECT_EQ(OpenUrlAndWait(L"https://example.com/", 20000), std::nullopt) << "no xdg-open";
    }
    ScopedEnv path("PATH", strBin);
    for (const wchar_t* pszBad : {L"", L"--manual"})
        EXPECT_EQ(OpenUrlAndWait(pszBad, 20000), std::nullopt) << ToUtf8(pszBad);
    EXPECT_FALSE(std::filesystem::exists(strOut));

    // The opener's exit code comes back unchanged, including the non-zero values 2 and 4.
    for (uint32_t nCode : {0u, 2u, 4u}) {
        ScopedEnv exitCode("FAKE_EXIT", std::to_string(nCode));
        EXPECT_EQ(OpenUrlAndWait(L"https://example.com/a b?q=\"x\"", 20000), nCode);
        EXPECT_EQ(ReadFile(strOut), "https://example.com/a b?q=\"x\"|1");
    }

    // An opener that stays (as some do until the browser ends) has found its program.
    ScopedEnv exitCode("FAKE_EXIT", "4");
    ScopedEnv sleep("FAKE_SLEEP", "3600");
    // The opener would exit with 4, but it is still sleeping when the limit of 200 ends. The
    // result is then 0, not that code.
    EXPECT_EQ(OpenUrlAndWait(L"https://example.com/", 200), 0u);
    // Since the script exec's into sleep, this pid is the sleeping process, and the guard kills it
    // when the test ends.
    const int nPid = std::stoi(ReadFile(strPidFile));
    KillOnExit guard{nPid};
}
