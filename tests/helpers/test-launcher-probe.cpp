// The real launcher that answers a test's probe message: which page and tabs it shows, whether
// it is minimised or being dragged, and where its window stands. Tests that drive it with a real
// pointer on an X server read its state this way.

#include "app/CLauncherApp.h"
#include "ui/CLauncherDlg.h"

int main()
{
    CLauncherDlg::EnableProbeMessage();
    CLauncherApp app;
    return app.Run();
}
