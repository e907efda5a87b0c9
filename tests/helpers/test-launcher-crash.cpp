// The real launcher whose window takes the test-only crash message: WM_TEST_CRASH makes the
// window thread fault in the way its wParam picks (see CTestLauncherDlg).

#include "app/CLauncherApp.h"
#include "support/CTestLauncherDlg.h"

#include <memory>
#include <unistd.h>

int main()
{
    CLauncherApp app([] { return std::make_unique<CTestLauncherDlg>(); });
    const int nExitCode = app.Run();
    // The frames a caught crash abandons keep what they had allocated (a pending message, the
    // loop's closures); the leak check at exit would report them, so the program ends here,
    // after its ordinary shutdown.
    _exit(nExitCode);
}
