#include "app/CLauncherApp.h"

#include "app/CGP_LogFile.h"
#include "diagnostics/CReportSource.h"
#include "diagnostics/MemoryDump.h"
#include "platform/display/SdlDisplay.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/TerminationSignals.h"
#include "platform/process/Process.h"
#include "platform/sync/InstanceLock.h"
#include "platform/text/Text.h"
#include "platform/window/WindowSystem.h"
#include "ui/CLauncherDlg.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The session log: "Exception.log" in the executable's folder, opened with its header.
std::shared_ptr<CGP_LogFile> OpenSessionLog()
{
    std::wstring strFolder = platform::GetFolderOf(platform::GetModuleFileName());
    auto pLog = std::make_shared<CGP_LogFile>(platform::JoinPath(strFolder, L"Exception.log"), false);
    SetSessionLog(pLog);
    pLog->Open();
    return pLog;
}

void CloseSessionLog(const std::shared_ptr<CGP_LogFile>& pLog)
{
    SetSessionLog(nullptr);
    pLog->Close();
}

// A failure to take the lock that is not another launcher: the user is told, not left guessing.
int ReportLockFailure(const std::wstring& strName, int nError)
{
    const std::string strWhy = std::strerror(nError);
    const std::string strPath = platform::ToUtf8(platform::InstanceLock::GetLockPath(strName));
    std::fprintf(stderr, "brevanto-launcher: cannot take the single-instance lock %s: %s\n", strPath.c_str(),
                 strWhy.c_str());
    auto pLog = OpenSessionLog();
    SessionLog()->WriteLine(L"Instance lock failed: " + platform::FromUtf8(strPath) + L": " +
                            platform::FromUtf8(strWhy));
    CloseSessionLog(pLog);
    return 1;
}

} // namespace

int CLauncherApp::Run()
{
    // SIGTERM and SIGINT close the main window as its close command does; one that comes
    // before the window is on screen is kept until it is, or ends the start-up here.
    auto pSignals = platform::TerminationSignals::Install([](int) { CLauncherDlg::RequestClose(); });

    // One launcher at a time. A second one ends at once and silently.
    bool bAlreadyRunning = false;
    int nLockError = 0;
    auto pInstanceLock = platform::InstanceLock::Acquire(kInstanceName, bAlreadyRunning, &nLockError);
    if (!pInstanceLock)
        return bAlreadyRunning ? 0 : ReportLockFailure(kInstanceName, nLockError);

    // The session log, framed, next to the executable.
    std::shared_ptr<CGP_LogFile> pLog = OpenSessionLog();

    int nExitCode = 0;
    std::string strError;
    std::unique_ptr<platform::DisplayDriver> pDriver = platform::OpenSdlDisplay(strError);
    std::shared_ptr<platform::WindowSystem> pSystem;
    if (pDriver)
        pSystem = platform::WindowSystem::Start(std::move(pDriver));
    if (!pSystem) {
        std::fprintf(stderr, "brevanto-launcher: no display: %s\n", strError.c_str());
        SessionLog()->WriteLine(L"No display: " + platform::FromUtf8(strError));
        nExitCode = 1;
    } else if (CLauncherDlg::IsCloseRequested()) {
        SessionLog()->WriteLine(L"Closed before the main window");
    } else {
        pSystem->SetLog([](const std::wstring& strLine) { SessionLog()->Write(strLine); });
        auto pDlg = std::make_unique<CLauncherDlg>();
        pDlg->strCommandLine = platform::GetCommandLine();
        SessionLog()->WriteLine(L"Do modal CLauncherDlg");
        RunMainWindow(*pDlg);

        // Shutdown, in its order: the window ("Order" saved, workers at rest, records freed)
        // while the lock is still held, then the log's footer, then the lock.
        if (!pDlg->Shutdown()) {
            // A worker that did not park may still use the window: it is left to the end of
            // the process rather than freed under that worker.
            SessionLog()->WriteLine(L"Main window kept for a running worker");
            [[maybe_unused]] CLauncherDlg* pKept = pDlg.release();
        }
        pDlg.reset();
    }

    CloseSessionLog(pLog);
    pInstanceLock.reset();
    pSignals.reset();
    if (pSystem)
        pSystem->Stop();
    return nExitCode;
}

void CLauncherApp::RunMainWindow(CLauncherDlg& dlg)
{
    // What the error report reads from the window: its folder, version and catalogue.
    class CLauncherReportSource : public CReportSource
    {
    public:
        explicit CLauncherReportSource(CLauncherDlg& dlg) : m_dlg(dlg) {}
        std::wstring GetLauncherDir() const override
        {
            return m_dlg.strLauncherDir.empty() ? platform::GetFolderOf(platform::GetModuleFileName())
                                                : m_dlg.strLauncherDir;
        }
        std::wstring GetVersion() const override { return m_dlg.strVersion; }
        CGameArray& GetGames() override { return m_dlg.arrGames; }

    private:
        CLauncherDlg& m_dlg;
    };

    // The crash capture is armed for the modal run only. A crash inside it leaves the dump and
    // the error report dialog, and the run ends as after a normal close.
    MemoryDump memoryDump("launcher");
    CLauncherReportSource source(dlg);
    memoryDump.Run(
        [&dlg] { dlg.DoModal(); },
        [&](const std::wstring& strDumpPath) { MemoryDump::topLevelFilter(strDumpPath, source, &dlg); });
}
