#include "app/CLauncherApp.h"

#include "app/CGP_LogFile.h"
#include "app/DeepLink.h"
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

// A line in the session log of a process that is not the launcher (a second one with a link
// for the running one): appended as it is, without a session frame of its own.
void WriteLineToSessionLog(const std::wstring& strLine)
{
    std::wstring strFolder = platform::GetFolderOf(platform::GetModuleFileName());
    CGP_LogFile log(platform::JoinPath(strFolder, L"Exception.log"), true);
    log.Open();
    log.WriteLine(strLine);
    log.Close();
}

// The command line the catalogue reads: the arguments without the link, and "ID:" with the id
// for a download link.
std::wstring CommandLineFor(const tagDeepLinkArguments& split)
{
    std::wstring strLine;
    for (const std::wstring& strArg : split.arrOthers) {
        if (!strLine.empty())
            strLine += L' ';
        strLine += strArg.empty() || strArg.find(L' ') != std::wstring::npos ? L'"' + strArg + L'"' : strArg;
    }
    if (split.link && split.link->nKind == tagDeepLink::Kind::Download)
        strLine += L" ID:" + split.link->strId;
    return strLine;
}

} // namespace

int CLauncherApp::Run()
{
    // SIGTERM and SIGINT close the main window as its close command does; one that comes
    // before the window is on screen is kept until it is, or ends the start-up here.
    auto pSignals = platform::TerminationSignals::Install([](int) { CLauncherDlg::RequestClose(); });

    // A "brevanto://" link among the arguments (from a web page, through the desktop).
    const tagDeepLinkArguments split = SplitDeepLinkArguments(platform::GetArguments());
    if (split.bHasLink && !split.link)
        std::fprintf(stderr, "brevanto-launcher: link refused: %s\n", platform::ToUtf8(split.strWhy).c_str());

    // One launcher at a time. A second one ends at once and silently, after handing its link
    // to the running one.
    bool bAlreadyRunning = false;
    int nLockError = 0;
    auto pInstanceLock = platform::InstanceLock::Acquire(kInstanceName, bAlreadyRunning, &nLockError);
    if (!pInstanceLock) {
        if (!bAlreadyRunning)
            return ReportLockFailure(kInstanceName, nLockError);
        if (split.bHasLink && !split.link) {
            WriteLineToSessionLog(L"Deep link refused: " + DeepLinkForLog(split.strLink) + L": " +
                                  split.strWhy);
            return 1;
        }
        if (split.link && !HandOverDeepLink(*split.link, kLinkHandOverMs)) {
            std::fprintf(stderr, "brevanto-launcher: the running launcher did not take the link\n");
            return 1;
        }
        return 0;
    }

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
        pDlg->strCommandLine = split.bHasLink ? CommandLineFor(split) : platform::GetCommandLine();
        if (split.bHasLink) {
            SessionLog()->WriteLine(split.link ? L"Deep link: " + DeepLinkForLog(split.strLink)
                                               : L"Deep link refused: " + DeepLinkForLog(split.strLink) +
                                                     L": " + split.strWhy);
        }
        if (split.link && split.link->nKind == tagDeepLink::Kind::Game)
            pDlg->strStartGameId = split.link->strId;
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
