#pragma once

// The signal side of crash capture: a fatal signal on the guarded thread while the guarded run is
// on (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, which is also where a C++ exception that nothing
// caught ends) writes a minidump, then starts the crash reporter, waits for it to end and ends
// the process.
//
// Nothing of the damaged process runs again after the fault: the dump is written inside the
// signal handler, on an alternate stack of its own, with plain system calls and memory from
// mmap, and the reporter is started with a raw fork and execve whose arguments were made on
// set-up. A fault inside a paint, under a lock, inside the allocator or in the middle of a drag
// therefore cannot fault again, deadlock or lose the reporter's input: the reporter runs in a
// process of its own. The other threads are stopped for the dump with a real-time signal: each
// one's handler hands over its registers and waits until the dump is written, so its stack holds
// still while it is copied; then they stay parked until the process ends.
//
// Anything else keeps its old handling: a fault on another thread, a fault before or after the
// guarded run, and a fault inside the handler itself (its signals are blocked there, so the
// kernel ends the process).
//
// Thread rules: construct, Run and destroy on the guarded thread. One CrashGuard at a time.
// SetOwnerRect and GetReporterPid: any thread.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Everything a crash needs, given before the guard is armed: the crash itself allocates nothing
// and formats nothing but the owner's rectangle.
struct CrashGuardSetup
{
    // Where the dump goes: a new file that only its owner may read, made after whatever stood
    // at the path is removed (a link there is never followed). Empty: no dump.
    std::string strDumpPath;
    // The reporter's command line, its program first; the owner's rectangle
    // ("left,top,right,bottom", "0,0,0,0" when it was never set) is appended when it starts.
    // Empty: no reporter.
    std::vector<std::string> arrReporterArguments;
    // strFallbackLine is appended to this file when no reporter could run. Empty: nothing is.
    std::string strFallbackLogPath;
    std::string strFallbackLine;
    // How the process ends once the reporter has ended.
    int nExitCode = 0;
};

class CrashGuard
{
public:
    // Lays the set-up out in static storage and installs the handlers. Arguments that do not fit
    // that storage leave the part they belong to out (no dump, no reporter, no fallback line).
    explicit CrashGuard(const CrashGuardSetup& setup);
    // Takes the handlers out again.
    ~CrashGuard();
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;

    // Runs fnRun with the guard armed for the calling thread. A crash inside it never comes back.
    void Run(const std::function<void()>& fnRun);

    // Where the guarded window is on the screen, for the reporter's last argument. Safe to read
    // at a crash.
    static void SetOwnerRect(int nLeft, int nTop, int nRight, int nBottom);
    // The running reporter's process id, 0 when none runs.
    static int GetReporterPid();
};

} // namespace platform
