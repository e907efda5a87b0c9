// The crash capture in a forked child: each case arms the guard, faults in its own way and ends;
// the test reads what the child left behind: the dump, and a note from the reporter program the
// crash starts (a shell here), which the crashed child waits for.

#include "diagnostics/MemoryDump.h"

#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

std::atomic<bool> g_bWorkerStop{false};
// An address the compiler cannot see is null: a store through a pointer it knows is null may be
// dropped altogether.
volatile std::uintptr_t g_nNull = 0;

// The undefined-behaviour sanitizer would stop these faults before they happen.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void CrashWithNullWrite()
{
    *reinterpret_cast<volatile int*>(g_nNull) = 7;
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] void CrashWithDivision()
{
    // Both operands unknown: 1 / x alone compiles to a comparison, without a division.
    volatile int nOne = 1;
    volatile int nZero = 0;
    volatile int nValue = nOne / nZero;
    (void)nValue;
}

[[gnu::noinline]] void CrashWithException()
{
    throw std::runtime_error("nobody catches this");
}

// Runs fnChild in a forked child and returns its wait status. It runs on a thread of its own,
// outside the test's frames, where nothing catches an exception.
int RunInChild(const std::function<void()>& fnChild)
{
    pid_t nPid = fork();
    if (nPid == 0) {
        // No core files from the children that are meant to die.
        struct rlimit noCore
        {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &noCore);
        std::thread(fnChild).join();
        _exit(0);
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    return nStatus;
}

// A reporter that notes its arguments (the dump's path and the owner's rectangle) in
// strFolder/after-crash, after a pause long enough to show that the crashed process waits.
tagCrashReporter NotingReporter(const std::string& strFolder)
{
    return tagCrashReporter{
        "/bin/sh", {"-c", "sleep 0.3; printf '%s|%s' \"$1\" \"$2\" > \"$0/after-crash\"", strFolder}};
}

// A child that keeps one worker thread sleeping, arms the guard and runs fnCrash under it. A
// crash ends it from inside the guard once the reporter is done; if the guard's run returns
// without a crash it ends with 3.
void GuardedChild(const std::string& strFolder, const std::function<void()>& fnCrash)
{
    std::thread worker([] {
        while (!g_bWorkerStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    {
        MemoryDump memoryDump("test", platform::FromUtf8(strFolder), NotingReporter(strFolder));
        MemoryDump::SetOwnerRect(10, 20, 760, 624);
        memoryDump.Run(fnCrash);
    }
    g_bWorkerStop = true;
    worker.join();
    _exit(3);
}

uint32_t Read32(const std::string& strData, size_t nOffset)
{
    uint32_t nValue = 0;
    if (nOffset + 4 <= strData.size())
        std::memcpy(&nValue, strData.data() + nOffset, 4);
    return nValue;
}

// The stream directory of a dump: type -> (offset, size).
std::map<uint32_t, std::pair<uint32_t, uint32_t>> Streams(const std::string& strDump)
{
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> mapStreams;
    uint32_t nCount = Read32(strDump, 8), nDirectory = Read32(strDump, 12);
    for (uint32_t i = 0; i < nCount; ++i) {
        size_t nEntry = nDirectory + i * 12;
        mapStreams[Read32(strDump, nEntry)] = {Read32(strDump, nEntry + 8), Read32(strDump, nEntry + 4)};
    }
    return mapStreams;
}

} // namespace

TEST(MemoryDumpTest, CrashOnTheGuardedThreadLeavesADumpAndRunsTheReporter)
{
    struct Case
    {
        const char* pszName;
        std::function<void()> fnCrash;
        int nSignal;
    } cases[] = {
        {"null write", CrashWithNullWrite, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"exception nothing catches", CrashWithException, SIGABRT},
        {"division by zero", CrashWithDivision, SIGFPE},
        {"SIGBUS", [] { std::raise(SIGBUS); }, SIGBUS},
        {"illegal instruction", [] { __builtin_trap(); }, SIGILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        int nStatus = RunInChild([&] { GuardedChild(dir.Path(), c.fnCrash); });
        ASSERT_TRUE(WIFEXITED(nStatus)) << "signal " << WTERMSIG(nStatus);
        EXPECT_EQ(WEXITSTATUS(nStatus), MemoryDump::kExitAfterCrash);
        // The reporter ran, with the dump and the window's place, before the child ended.
        EXPECT_EQ(ReadFile(dir / "after-crash"), dir / "launcher.dmp" + "|10,20,760,624");

        std::string strDump = ReadFile(dir / "launcher.dmp");
        ASSERT_GE(strDump.size(), 32u);
        EXPECT_EQ(strDump.substr(0, 4), "MDMP");
        auto mapStreams = Streams(strDump);
        for (uint32_t nType : {3u, 4u, 5u, 6u, 7u, 0x47670004u, 0x47670008u, 0x47670009u})
            EXPECT_EQ(mapStreams.count(nType), 1u) << std::hex << nType;
        // No command line: the arguments stay out of the dump.
        EXPECT_EQ(mapStreams.count(0x47670006u), 0u);
        // The exception: the signal, on the thread that faulted, which is listed first.
        uint32_t nException = mapStreams[6].first;
        EXPECT_EQ(Read32(strDump, nException + 8), static_cast<uint32_t>(c.nSignal));
        uint32_t nThreads = mapStreams[3].first;
        // Every thread of the child: its main thread, the guarded one and the worker.
        EXPECT_EQ(Read32(strDump, nThreads), 3u);
        EXPECT_EQ(Read32(strDump, nThreads + 4), Read32(strDump, nException));
        // The maps stream is the process's own.
        auto [nMaps, nMapsSize] = mapStreams[0x47670009];
        EXPECT_NE(strDump.substr(nMaps, nMapsSize).find("diagnostics_tests"), std::string::npos);
    }
}

TEST(MemoryDumpTest, DebuggerShowsTheCrashingFunction)
{
    TempDir dir;
    int nStatus = RunInChild([&] { GuardedChild(dir.Path(), CrashWithNullWrite); });
    ASSERT_TRUE(WIFEXITED(nStatus));
    auto result =
        testing_support::Run({"/usr/bin/lldb", "--batch", "-c", dir / "launcher.dmp",
                              testing_support::BinPath("diagnostics_tests"), "-o", "thread backtrace all"});
    EXPECT_NE(result.strOut.find("CrashWithNullWrite"), std::string::npos) << result.strOut << result.strErr;
    EXPECT_NE(result.strOut.find("stop reason = signal SIGSEGV"), std::string::npos) << result.strOut;
    // The worker's frames come from its own registers, handed over while it was parked.
    EXPECT_NE(result.strOut.find("thread #2"), std::string::npos) << result.strOut;
}

// Faults the guard does not take keep their old handling: the process dies of the signal and
// leaves no dump.
TEST(MemoryDumpTest, CrashesOutsideTheGuardedRunKeepTheirHandling)
{
    struct Case
    {
        const char* pszName;
        std::function<void(const std::string&)> fnChild;
        int nSignal;
    } cases[] = {
        {"before the run",
         [](const std::string& strFolder) {
             MemoryDump memoryDump("test", platform::FromUtf8(strFolder));
             CrashWithNullWrite();
         },
         SIGSEGV},
        {"after the run",
         [](const std::string& strFolder) {
             MemoryDump memoryDump("test", platform::FromUtf8(strFolder));
             memoryDump.Run([] {});
             std::abort();
         },
         SIGABRT},
        {"on a worker thread during the run",
         [](const std::string& strFolder) {
             MemoryDump memoryDump("test", platform::FromUtf8(strFolder));
             memoryDump.Run([] { std::thread([] { CrashWithNullWrite(); }).join(); });
         },
         SIGSEGV},
        {"a sent signal on a worker thread",
         [](const std::string& strFolder) {
             MemoryDump memoryDump("test", platform::FromUtf8(strFolder));
             memoryDump.Run([] { std::thread([] { std::raise(SIGBUS); }).join(); });
         },
         SIGBUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        int nStatus = RunInChild([&] { c.fnChild(dir.Path()); });
#if defined(__SANITIZE_ADDRESS__)
        // The old handling is the sanitizer's, where it has one: a report, then a failed exit or,
        // with abort_on_error, an abort.
        EXPECT_TRUE(WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) == c.nSignal || WTERMSIG(nStatus) == SIGABRT
                                         : WEXITSTATUS(nStatus) != 0)
            << nStatus;
#else
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "exit " << WEXITSTATUS(nStatus);
        EXPECT_EQ(WTERMSIG(nStatus), c.nSignal);
#endif
        EXPECT_FALSE(std::filesystem::exists(dir / "launcher.dmp"));
    }
}

TEST(MemoryDumpTest, UnwritableFolderGivesNoDumpButTheReporterStillRuns)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    int nStatus = RunInChild([&] {
        std::thread([] {}).join();
        MemoryDump memoryDump("test", platform::FromUtf8(dir / "locked"), NotingReporter(dir.Path()));
        memoryDump.Run(CrashWithNullWrite);
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), MemoryDump::kExitAfterCrash);
    EXPECT_FALSE(std::filesystem::exists(dir / "locked/launcher.dmp"));
    EXPECT_EQ(ReadFile(dir / "after-crash"), dir / "locked/launcher.dmp" + "|0,0,0,0");
}

// A reporter that cannot start (gone, or not a program): the crash still ends the process the
// ordinary way, and the session log says what happened.
TEST(MemoryDumpTest, AReporterThatCannotStartLeavesALogLineAndTheProcessStillEnds)
{
    TempDir dir;
    testing_support::WriteFile(dir / "not-a-program", "just text");
    for (const std::string& strProgram : {dir / "missing", dir / "not-a-program"}) {
        SCOPED_TRACE(strProgram);
        std::filesystem::remove(dir / "Exception.log");
        int nStatus = RunInChild([&] {
            auto pLog = std::make_shared<CGP_LogFile>(platform::FromUtf8(dir / "Exception.log"), true);
            pLog->Open();
            SetSessionLog(pLog);
            MemoryDump memoryDump("test", platform::FromUtf8(dir.Path()), tagCrashReporter{strProgram, {}});
            memoryDump.Run(CrashWithNullWrite);
            _exit(3);
        });
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), MemoryDump::kExitAfterCrash);
        EXPECT_EQ(ReadFile(dir / "Exception.log"),
                  "MemoryDump::MemoryDumptest\nMemoryDump::topLevelFilter:" + dir / "launcher.dmp" +
                      "\nMemoryDump: no crash reporter ran\r\n");
    }
}

TEST(MemoryDumpTest, AnOlderDumpIsReplaced)
{
    TempDir dir;
    testing_support::WriteFile(dir / "launcher.dmp", std::string(50 * 1024 * 1024, 'x'));
    int nStatus = RunInChild([&] { GuardedChild(dir.Path(), CrashWithNullWrite); });
    ASSERT_TRUE(WIFEXITED(nStatus));
    std::string strDump = ReadFile(dir / "launcher.dmp");
    EXPECT_EQ(strDump.substr(0, 4), "MDMP");
    EXPECT_EQ(strDump.find("xxxxxxxx"), std::string::npos);
}
