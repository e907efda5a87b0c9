/*
 * Turns the constructor's arguments into a platform::CrashGuardSetup (dump path, reporter command
 * line, fallback log line, exit code) and owns the guard built from it. Run, SetOwnerRect and
 * GetReporterPid pass straight through to the guard. topLevelFilter is the reporter process's
 * half: it logs the dump path and shows the error report dialog.
 */
#include "diagnostics/MemoryDump.h"

#include "diagnostics/ExceptionDlg.h"
#include "platform/crash/CrashGuard.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"

MemoryDump::MemoryDump(const char* pszAppName, const std::wstring& strFolder,
                       const tagCrashReporter& reporter)
    : szAppName(pszAppName)
{
    SessionLog()->Write(L"MemoryDump::MemoryDump")->Write(platform::FromUtf8(szAppName))->Write(L"\n");
    // With no folder given, the dump goes beside the running executable.
    std::wstring strDumpFolder =
        strFolder.empty() ? platform::GetFolderOf(platform::GetModuleFileName()) : strFolder;
    m_strDumpPath = platform::JoinPath(strDumpFolder, kDumpName);
    std::string strNative = platform::ToNativePath(m_strDumpPath);

    platform::CrashGuardSetup setup;
    // The dump path is set only when a folder is known. With an empty folder, the set-up's own
    // default dump path is left in place.
    if (!strDumpFolder.empty())
        setup.strDumpPath = strNative;
    // Example: a program "/opt/rep" with arguments {"-q"} gives {"/opt/rep", "-q", "<dump path>"}.
    // With an empty program, no argument list is built.
    if (!reporter.strProgram.empty()) {
        setup.arrReporterArguments.push_back(reporter.strProgram);
        setup.arrReporterArguments.insert(setup.arrReporterArguments.end(), reporter.arrArguments.begin(),
                                          reporter.arrArguments.end());
        setup.arrReporterArguments.push_back(strNative);
    }
    // The line the crash leaves in the session log when no reporter runs.
    setup.strFallbackLogPath = platform::ToNativePath(SessionLog()->GetPath());
    // Written to the session log's file by the crash side when no reporter could be run.
    setup.strFallbackLine =
        "MemoryDump::topLevelFilter:" + strNative + "\nMemoryDump: no crash reporter ran\r\n";
    setup.nExitCode = kExitAfterCrash;
    m_pGuard = std::make_unique<platform::CrashGuard>(setup);
}

MemoryDump::~MemoryDump() = default;

int MemoryDump::Run(const std::function<void()>& fnRun)
{
    m_pGuard->Run(fnRun);
    return 0;
}

int MemoryDump::topLevelFilter(const std::wstring& strDumpPath, CReportSource& source,
                               const platform::Rect& rcOwner)
{
    SessionLog()->Write(L"MemoryDump::topLevelFilter:")->Write(strDumpPath)->Write(L"\n");
    ExceptionDlg dlg(source, nullptr);
    // A rectangle of zero width or height means no owner was recorded, so the dialog keeps its
    // default place.
    if (rcOwner.Width() > 0 && rcOwner.Height() > 0)
        dlg.SetCenterRect(rcOwner);
    dlg.DoModal();
    // 1 is returned whatever button closed the dialog and whether or not the report went out.
    return 1;
}

void MemoryDump::SetOwnerRect(int nLeft, int nTop, int nRight, int nBottom)
{
    platform::CrashGuard::SetOwnerRect(nLeft, nTop, nRight, nBottom);
}

int MemoryDump::GetReporterPid()
{
    return platform::CrashGuard::GetReporterPid();
}
