#pragma once

// The crash capture: a fatal signal on the guarded thread while the guarded run is on (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, which is also where a C++ exception that nothing caught ends)
// writes "launcher.dmp" into the dump folder, then starts the crash reporter, a fresh program
// given on set-up, waits for it to end and ends the process. The dump is a new file only its
// owner may read, and it holds neither the program's arguments nor its environment.
//
// The signal side (the handlers, the parked threads, the reporter's start) is
// platform::CrashGuard; this object gives it the paths, the reporter's command line and the
// log's fallback line, and runs the reporter's dialog side. The reporter (the log line, the error
// report dialog, the session's footer) runs in a process of its own.
//
// Thread rules: construct, Run and destroy on the thread that runs the window (the guarded
// thread). One MemoryDump at a time. SetOwnerRect and GetReporterPid: any thread.

#include "platform/gdi/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CReportSource;

namespace platform {
class CrashGuard;
}

// The program a crash starts: its path and its arguments after the program name. The dump's
// path and the guarded window's screen rectangle ("left,top,right,bottom", or "0,0,0,0" when
// it was never set) are appended when it starts.
struct tagCrashReporter
{
    std::string strProgram;
    std::vector<std::string> arrArguments;
};

class MemoryDump
{
public:
    static constexpr const wchar_t* kDumpName = L"launcher.dmp";
    // How the process ends after the reporter: as after a normal close.
    static constexpr int kExitAfterCrash = 0;

    // The set-up: keeps the application name and writes "MemoryDump::MemoryDump" with the name
    // to the session log. The dump goes to strFolder (the executable's folder by default); a
    // crash starts reporter, if it names a program.
    explicit MemoryDump(const char* pszAppName, const std::wstring& strFolder = {},
                        const tagCrashReporter& reporter = {});
    // Takes the handlers out again.
    ~MemoryDump();
    MemoryDump(const MemoryDump&) = delete;
    MemoryDump& operator=(const MemoryDump&) = delete;

    // Runs fnRun with the guard armed and returns 0 when it returns. A crash inside it never
    // comes back: the process ends with kExitAfterCrash once the reporter has ended.
    int Run(const std::function<void()>& fnRun);

    // The reporter's side of a caught crash: the log line "MemoryDump::topLevelFilter:" with the
    // dump's path, then the error report dialog run modally, centred over rcOwner when it is not
    // empty. Returns 1.
    static int topLevelFilter(const std::wstring& strDumpPath, CReportSource& source,
                              const platform::Rect& rcOwner);

    // Where the guarded window is on the screen, so the error report dialog of a crash opens
    // centred over it. Call it whenever the window moves; safe to read at a crash.
    static void SetOwnerRect(int nLeft, int nTop, int nRight, int nBottom);
    // The running reporter's process id, 0 when none runs: a termination request that reaches
    // the damaged process is passed on to it.
    static int GetReporterPid();

private:
    std::string szAppName;
    std::wstring m_strDumpPath;
    std::unique_ptr<platform::CrashGuard> m_pGuard;
};
