// The real launcher with its test-only crash message switched on: WM_TEST_CRASH makes the window
// thread fault in the way its wParam picks.

#include "app/CLauncherApp.h"
#include "ui/CLauncherDlg.h"

#include <unistd.h>

int main()
{
    CLauncherDlg::EnableCrashMessage();
    CLauncherApp app;
    const int nExitCode = app.Run();
    // The frames a caught crash abandons keep what they had allocated (a pending message, the
    // loop's closures); the leak check at exit would report them, so the program ends here,
    // after its ordinary shutdown.
    _exit(nExitCode);
}
