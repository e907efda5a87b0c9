// brevanto-setup: installs the launcher for the user who runs it, or removes it.
//
//   brevanto-setup [/S] [/uninstall] [/payload=DIR] [/D=FOLDER]
//
// The launcher's programs come from DIR, else from inside this program's own file when it
// carries them (SetupPayload.h), else from beside it. A damaged or incomplete installer installs
// nothing.
//
// Switches in SetupSwitches.h, what is installed where in LauncherSetup.h. Without "/S" an
// installation shows a small window; "/S" installs without one, as the launcher's self-update
// runs it. Exit code 0 on success; 1 with a message on stderr otherwise; 2 for bad switches.

#include "LauncherSetup.h"
#include "SetupDialog.h"
#include "SetupSwitches.h"

#include "platform/display/SdlDisplay.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/window/WindowSystem.h"

#include <cstdio>

namespace {

constexpr char kUsage[] = "Usage: brevanto-setup [/S] [/uninstall] [/payload=DIR] [/D=FOLDER]\n";

int Fail(const std::wstring& strMessage)
{
    std::fprintf(stderr, "brevanto-setup: %s\n", platform::ToUtf8(strMessage).c_str());
    return 1;
}

int Uninstall(const tagSetupSwitches& switches)
{
    std::wstring strError;
    std::optional<std::wstring> strFolder = ResolveUninstallFolder(switches.strFolder, strError);
    if (!strFolder)
        return Fail(strError);
    if (!switches.bSilent)
        std::printf("Removing the Brevanto Games launcher from %s\n", platform::ToUtf8(*strFolder).c_str());
    if (!UninstallLauncher(*strFolder, strError))
        return Fail(strError);
    if (!switches.bSilent)
        std::printf("Done. The games and their settings were left in place.\n");
    return 0;
}

int InstallWithWindow(const std::wstring& strFolder, std::shared_ptr<const CSetupPayload> pPayload)
{
    std::string strDisplayError;
    std::unique_ptr<platform::DisplayDriver> pDriver = platform::OpenSdlDisplay(strDisplayError);
    std::shared_ptr<platform::WindowSystem> pSystem =
        pDriver ? platform::WindowSystem::Start(std::move(pDriver)) : nullptr;
    if (!pSystem)
        return Fail(L"no display (" + platform::FromUtf8(strDisplayError) +
                    L"); /S installs without a window");
    bool bInstalled = false;
    std::wstring strError;
    {
        CSetupDialog dlg(strFolder, std::move(pPayload));
        dlg.DoModal();
        bInstalled = dlg.IsInstalled();
        strError = dlg.GetError();
    }
    pSystem->Stop();
    return bInstalled ? 0 : Fail(strError);
}

} // namespace

int main(int argc, char** argv)
{
    std::wstring strError;
    std::optional<tagSetupSwitches> switches = ParseSetupSwitches(GetParameterString(argc, argv), strError);
    if (!switches) {
        Fail(strError);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (switches->bUninstall)
        return Uninstall(*switches);

    std::optional<CSetupPayload> payload = CSetupPayload::OpenThisProgram(switches->strPayload, strError);
    if (!payload)
        return Fail(strError);
    auto pPayload = std::make_shared<const CSetupPayload>(std::move(*payload));
    std::optional<std::wstring> strFolder = ResolveInstallFolder(switches->strFolder, strError);
    if (!strFolder)
        return Fail(strError);
    if (!switches->bSilent)
        return InstallWithWindow(*strFolder, std::move(pPayload));
    CLauncherSetup setup(*strFolder, std::move(pPayload));
    if (!setup.Install())
        return Fail(setup.GetError());
    return 0;
}
