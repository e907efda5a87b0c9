#include "app/CLauncherApp.h"

#include "app/DeepLink.h"
#include "catalogue/CGameArray.h"
#include "catalogue/CatalogueSettings.h"
#include "diagnostics/CReportSource.h"
#include "diagnostics/ExceptionDlg.h"
#include "diagnostics/MemoryDump.h"
#include "platform/display/SdlDisplay.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/TerminationSignals.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryStore.h"
#include "platform/sync/InstanceLock.h"
#include "platform/text/Text.h"
#include "platform/window/WindowSystem.h"
#include "services/CGP_LogFile.h"
#include "ui/CLauncherDlg.h"

#include <csignal>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// "Exception.log" in the executable's folder.
std::wstring GetSessionLogPath()
{
    return platform::JoinPath(platform::GetFolderOf(platform::GetModuleFileName()), L"Exception.log");
}

// The window system on SDL's display; null with the reason in strError when there is none.
std::shared_ptr<platform::WindowSystem> StartWindowSystem(std::string& strError)
{
    std::unique_ptr<platform::DisplayDriver> pDriver = platform::OpenSdlDisplay(strError);
    return pDriver ? platform::WindowSystem::Start(std::move(pDriver)) : nullptr;
}

// The session log: "Exception.log" in the executable's folder, opened with its header.
std::shared_ptr<CGP_LogFile> OpenSessionLog()
{
    auto pLog = std::make_shared<CGP_LogFile>(GetSessionLogPath(), false);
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
int ReportLockFailure(const std::wstring& strWhy)
{
    std::fprintf(stderr, "brevanto-launcher: cannot take the single-instance lock: %s\n",
                 platform::ToUtf8(strWhy).c_str());
    auto pLog = OpenSessionLog();
    SessionLog()->WriteLine(L"Instance lock failed: " + strWhy);
    CloseSessionLog(pLog);
    return 1;
}

// A line in the session log of a process that is not the launcher (a second one with a link
// for the running one): appended as it is, without a session frame of its own.
void WriteLineToSessionLog(const std::wstring& strLine)
{
    CGP_LogFile log(GetSessionLogPath(), true);
    log.Open();
    log.WriteLine(strLine);
    log.Close();
}

// The command line the catalogue reads: the arguments without the link. A download link gives
// no "ID:": that would install without asking, and the window asks once it is up instead.
std::wstring CommandLineFor(const tagDeepLinkArguments& split)
{
    std::wstring strLine;
    for (const std::wstring& strArg : split.arrOthers) {
        if (!strLine.empty())
            strLine += L' ';
        strLine += strArg.empty() || strArg.find(L' ') != std::wstring::npos ? L'"' + strArg + L'"' : strArg;
    }
    return strLine;
}

// "left,top,right,bottom" in screen coordinates; empty when it does not read so.
platform::Rect ParseRect(const std::wstring& strText)
{
    int arrValues[4] = {};
    size_t nAt = 0;
    for (int i = 0; i < 4; ++i) {
        size_t nEnd = strText.find(L',', nAt);
        if ((i < 3) != (nEnd != std::wstring::npos))
            return {};
        const std::wstring strPart = strText.substr(nAt, nEnd == std::wstring::npos ? nEnd : nEnd - nAt);
        wchar_t* pEnd = nullptr;
        const long nValue = std::wcstol(strPart.c_str(), &pEnd, 10);
        if (strPart.empty() || *pEnd || nValue < -100000 || nValue > 100000)
            return {};
        arrValues[i] = static_cast<int>(nValue);
        nAt = nEnd + 1;
    }
    return platform::Rect{arrValues[0], arrValues[1], arrValues[2], arrValues[3]};
}

// What the error report reads of the crashed launcher, from the store and its folders: the
// report must not touch anything of the process that crashed.
class CReporterSource : public CReportSource
{
public:
    explicit CReporterSource(const std::wstring& strLauncherDir) : m_strLauncherDir(strLauncherDir)
    {
        m_strVersion = GetOwnVersionText().value_or(std::wstring());
        LoadSettings(m_arrGames, platform::JoinPath(m_strLauncherDir, L"download"), L"");
    }
    std::wstring GetLauncherDir() const override { return m_strLauncherDir; }
    std::wstring GetVersion() const override { return m_strVersion; }
    CGameArray& GetGames() override { return m_arrGames; }

private:
    std::wstring m_strLauncherDir;
    std::wstring m_strVersion;
    CGameArray m_arrGames;
};

} // namespace

CLauncherApp::CLauncherApp() : CLauncherApp([] { return std::make_unique<CLauncherDlg>(); }) {}

CLauncherApp::CLauncherApp(WindowFactory makeWindow) : m_makeWindow(std::move(makeWindow)) {}

int CLauncherApp::Run()
{
    const std::vector<std::wstring> arrArguments = platform::GetArguments();
    if (arrArguments.size() >= 2 && arrArguments[1] == kCrashReportSwitch)
        return RunCrashReporter(arrArguments);

    // SIGTERM and SIGINT close the main window as its close command does; one that comes
    // before the window is on screen is kept until it is, or ends the start-up here. After a
    // crash they reach the crash reporter, which then ends as "Don't send" does.
    auto pSignals = platform::TerminationSignals::Install([](int nSignal) {
        if (const int nReporter = MemoryDump::GetReporterPid())
            kill(nReporter, nSignal);
        else
            CLauncherDlg::RequestClose();
    });

    // A "brevanto://" link among the arguments (from a web page, through the desktop).
    const tagDeepLinkArguments split = SplitDeepLinkArguments(arrArguments);
    if (split.bHasLink && !split.link)
        std::fprintf(stderr, "brevanto-launcher: link refused: %s\n", platform::ToUtf8(split.strWhy).c_str());

    // The store says where games are installed and run from. Without a home folder it has no
    // place of the user's own, and a shared one would let another user choose those folders.
    if (platform::RegistryStore::GetDefaultPath().empty()) {
        std::fprintf(stderr, "brevanto-launcher: no home folder for the launcher's data: set HOME or "
                             "XDG_DATA_HOME\n");
        return 1;
    }

    // One launcher at a time. A second one ends at once and silently, after handing its link
    // to the running one.
    bool bAlreadyRunning = false;
    std::wstring strLockError;
    auto pInstanceLock = platform::InstanceLock::Acquire(kInstanceName, bAlreadyRunning, &strLockError);
    if (!pInstanceLock) {
        if (!bAlreadyRunning)
            return ReportLockFailure(strLockError);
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
    std::shared_ptr<platform::WindowSystem> pSystem = StartWindowSystem(strError);
    if (!pSystem) {
        std::fprintf(stderr, "brevanto-launcher: no display: %s\n", strError.c_str());
        SessionLog()->WriteLine(L"No display: " + platform::FromUtf8(strError));
        nExitCode = 1;
    } else if (CLauncherDlg::IsCloseRequested()) {
        SessionLog()->WriteLine(L"Closed before the main window");
    } else {
        pSystem->SetLog([](const std::wstring& strLine) { SessionLog()->Write(strLine); });
        std::unique_ptr<CLauncherDlg> pDlg = m_makeWindow();
        pDlg->GetCore().strCommandLine = split.bHasLink ? CommandLineFor(split) : platform::GetCommandLine();
        if (split.bHasLink) {
            SessionLog()->WriteLine(split.link ? L"Deep link: " + DeepLinkForLog(split.strLink)
                                               : L"Deep link refused: " + DeepLinkForLog(split.strLink) +
                                                     L": " + split.strWhy);
        }
        if (split.link && split.link->nKind == tagDeepLink::Kind::Game)
            pDlg->strStartGameId = split.link->strId;
        if (split.link && split.link->nKind == tagDeepLink::Kind::Download)
            pDlg->strStartDownloadLinkId = split.link->strId;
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
    // The crash capture is armed for the modal run only. A crash inside it leaves the dump and
    // starts this same program as the crash reporter, which the damaged process waits for
    // before it ends.
    MemoryDump memoryDump("launcher", {},
                          tagCrashReporter{kOwnProgram, {platform::ToUtf8(kCrashReportSwitch)}});
    memoryDump.Run([&dlg] { dlg.DoModal(); });
}

int CLauncherApp::RunCrashReporter(const std::vector<std::wstring>& arrArguments)
{
    // program, the switch, the dump's path, the crashed window's rectangle
    const std::wstring strDumpPath = arrArguments.size() > 2 ? arrArguments[2] : std::wstring();
    const platform::Rect rcOwner = arrArguments.size() > 3 ? ParseRect(arrArguments[3]) : platform::Rect{};
    const std::wstring strLauncherDir = platform::GetFolderOf(strDumpPath);
    if (strDumpPath.empty() || strLauncherDir.empty()) {
        std::fprintf(stderr, "brevanto-launcher: %s needs the dump's path\n",
                     platform::ToUtf8(kCrashReportSwitch).c_str());
        return 1;
    }

    // What the report says of the launcher: its folder, its version and its catalogue, read
    // from the store, where the crashed launcher kept it. Read before the session log is
    // joined, so the catalogue's own log lines stay out of it.
    CReporterSource source(strLauncherDir);

    // The crashed launcher's session goes on here and ends with its footer.
    auto pLog = std::make_shared<CGP_LogFile>(GetSessionLogPath(), false);
    pLog->OpenContinued();
    SetSessionLog(pLog);

    std::string strError;
    std::shared_ptr<platform::WindowSystem> pSystem = StartWindowSystem(strError);
    if (!pSystem) {
        std::fprintf(stderr, "brevanto-launcher: no display for the error report: %s\n", strError.c_str());
        SessionLog()->Write(L"MemoryDump::topLevelFilter:")->Write(strDumpPath)->Write(L"\n");
        SessionLog()->WriteLine(L"No display: " + platform::FromUtf8(strError));
    } else {
        pSystem->SetLog([](const std::wstring& strLine) { SessionLog()->Write(strLine); });
        // A termination request ends the dialog as "Don't send" does.
        auto pSignals = platform::TerminationSignals::Install([](int) { ExceptionDlg::RequestClose(); });
        MemoryDump::topLevelFilter(strDumpPath, source, rcOwner);
        pSignals.reset();
    }

    CloseSessionLog(pLog);
    if (pSystem)
        pSystem->Stop();
    // A report still being sent after "Cancel" is cut off here, as when the process ends.
    std::fflush(nullptr);
    _exit(MemoryDump::kExitAfterCrash);
}
