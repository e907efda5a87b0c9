// The real launcher that answers a test's probe message: which page and tabs it shows, whether
// it is minimised or being dragged, and where its window stands. Tests that drive it with a real
// pointer on an X server read its state this way (see CTestLauncherDlg).

#include "app/CLauncherApp.h"
#include "support/CTestLauncherDlg.h"

#include <memory>

int main()
{
    CLauncherApp app([] { return std::make_unique<CTestLauncherDlg>(); });
    return app.Run();
}
