#pragma once

// The crash capture: a fatal signal on the guarded thread while the guarded run is on (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, which is also where a C++ exception that nothing caught ends)
// writes "launcher.dmp" into the dump folder, jumps back to Run on a clean stack, writes the log
// line "MemoryDump::topLevelFilter:" with the dump's path and shows the error report dialog; Run
// then returns as after a normal end of the run.
//
// The dump is written inside the signal handler, on an alternate stack of its own, with plain
// system calls and memory from mmap. The other threads are stopped for it with a real-time
// signal: each one's handler hands over its registers and waits until the dump is done, so its
// stack holds still while it is copied. The log line and the dialog need the heap and locks, so
// they come after the jump, out of the signal handler.
//
// Anything else keeps its old handling: a fault on another thread, a fault before or after the
// guarded run, a second fault once the first has been caught, and a fault inside the handler
// itself (its signals are blocked there, so the kernel ends the process).
//
// Thread rules: construct, Run and destroy on the thread that runs the window (the guarded
// thread). One MemoryDump at a time; one caught crash per process.

#include <functional>
#include <string>

namespace platform {
class Window;
}
class CReportSource;

class MemoryDump
{
public:
    static constexpr const wchar_t* kDumpName = L"launcher.dmp";

    // The set-up: keeps the application name and writes "MemoryDump::MemoryDump" with the name
    // to the session log. The dump goes to strFolder (the executable's folder by default).
    explicit MemoryDump(const char* pszAppName, const std::wstring& strFolder = {});
    // Takes the handlers out again.
    ~MemoryDump();
    MemoryDump(const MemoryDump&) = delete;
    MemoryDump& operator=(const MemoryDump&) = delete;

    // Runs fnRun with the guard armed. After a caught crash calls fnAfterCrash with the dump's
    // path on the guarded thread's own stack. Returns 0 either way.
    int Run(const std::function<void()>& fnRun, const std::function<void(const std::wstring&)>& fnAfterCrash);

    // What follows a caught crash: the log line with the dump's path, then the error report
    // dialog, owned by pOwner (may be null), run modally. Returns 1.
    static int topLevelFilter(const std::wstring& strDumpPath, CReportSource& source,
                              platform::Window* pOwner);

    // Where the guarded window is on the screen, so the error report dialog of a crash opens
    // centred over it. Call it whenever the window moves; any thread, safe to read at a crash.
    static void SetOwnerRect(int nLeft, int nTop, int nRight, int nBottom);

    const std::string& GetAppName() const { return szAppName; }
    const std::wstring& GetDumpPath() const { return m_strDumpPath; }

private:
    std::string szAppName;
    std::wstring m_strDumpPath;
};
