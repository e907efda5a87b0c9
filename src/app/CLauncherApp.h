#pragma once

// The application object: one launcher at a time, a framed session log, the modal main window
// under a guard, and the shutdown in its order.
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLauncherDlg;

class CLauncherApp
{
public:
    // The name of the single-instance lock.
    static constexpr const wchar_t* kInstanceName = L"Brevanto Launcher";
    // How long a second launcher waits for the running one's window to take its link.
    static constexpr uint32_t kLinkHandOverMs = 10000;
    // The switch that starts the program as the crash reporter of a launcher that crashed:
    //   brevanto-launcher --crash-report DUMP LEFT,TOP,RIGHT,BOTTOM
    // It writes the crash's log line, asks for the error report, sends it, and ends the crashed
    // launcher's session log with its footer.
    static constexpr const wchar_t* kCrashReportSwitch = L"--crash-report";
    // This program, however it was started or replaced since.
    static constexpr const char* kOwnProgram = "/proc/self/exe";

    // What makes the main window: the launcher's own, or a test program's subclass of it.
    using WindowFactory = std::function<std::unique_ptr<CLauncherDlg>()>;

    CLauncherApp();
    explicit CLauncherApp(WindowFactory makeWindow);

    // Runs the launcher; returns the process exit code: 0 after a normal run, after SIGTERM or
    // SIGINT, and for a second launcher, which ends at once (handing a "brevanto://" link to the
    // running one); 1 when there is no display, the single-instance lock cannot be taken for any
    // other reason, or a second launcher's link was refused or not taken (with a line on stderr).
    int Run();

private:
    // Sets up the crash capture and runs the window modally inside the guard.
    void RunMainWindow(CLauncherDlg& dlg);
    // The crash reporter's run: ends the process, or returns 1 when its arguments are wrong.
    int RunCrashReporter(const std::vector<std::wstring>& arrArguments);

    const WindowFactory m_makeWindow;
};
