#include "diagnostics/ExceptionDlg.h"

#include "diagnostics/CReportSource.h"
#include "diagnostics/MemoryDump.h"
#include "diagnostics/ReportUpload.h"
#include "net/ServerHost.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "services/CGP_LogFile.h"

#include <cstdio>

namespace {

// The longest the dialog waits at its end for a stopped thread: one in a network wait ends within
// a fraction of a second, one still packing a large dump a little later.
constexpr uint32_t kStoppedThreadWaitMs = 10000;

void EndDialogOf(platform::HWND hDialog)
{
    platform::PostMessage(hDialog, ExceptionDlg::WM_REPORT_DONE);
}

} // namespace

uint32_t SendReportThread(const tagReportJob& job)
{
    // The thread's first step: the report log.
    WriteReportLog(job.contents);

    auto log = platform::ReadFileBytes(GetReportLogPath(job.contents.strLauncherDir));
    auto dump =
        platform::ReadFileBytes(platform::JoinPath(job.contents.strLauncherDir, MemoryDump::kDumpName));
    if (!log || !dump) {
        SessionLog()->WriteLine(L"SendReportThread: no report log or no dump, nothing sent");
        EndDialogOf(job.hDialog);
        return 1;
    }
    int nError = 0;
    std::optional<std::string> packedDump = Compress(*dump, nError);
    std::optional<std::string> packedLog = packedDump ? Compress(*log, nError) : std::nullopt;
    if (!packedDump || !packedLog) {
        SessionLog()->Write(L"SendReportThread compress error: ")->WriteIntLine(nError);
        std::fprintf(stderr, "%s error: %d\n", "compress", nError);
        EndDialogOf(job.hDialog);
        return 1;
    }
    const tagServerSettings settings = MakeServerSettings(job.proxy);
    std::string strRequest = BuildReportRequest(job.strHost, job.strEmail, job.strDescription, *packedLog,
                                                *packedDump, ReportTarget(settings));
    bool bSent = !job.bStop && PostReportRequest(settings, strRequest, &job.bStop);
    if (job.bStop)
        SessionLog()->WriteLine(L"SendReportThread: cancelled, the report was not sent");
    else if (!bSent)
        SessionLog()->WriteLine(L"SendReportThread: the report could not be sent");
    EndDialogOf(job.hDialog);
    return bSent ? 0 : 1;
}

ExceptionDlg::ExceptionDlg(CReportSource& source, platform::Window* pParent)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_EXCEPTION), pParent), m_source(source)
{
    std::span<const uint8_t> icon = resources::FindResource(resources::IDP_ICON, resources::kTypeIcon);
    if (auto image = platform::Image::Decode(icon.data(), icon.size()))
        m_imgIcon = std::move(*image);
}

std::atomic<platform::HWND> ExceptionDlg::s_hOpenDialog{0};

void ExceptionDlg::RequestClose()
{
    if (platform::HWND hDialog = s_hOpenDialog.load())
        platform::PostMessage(hDialog, platform::WM_CLOSE);
}

ExceptionDlg::~ExceptionDlg()
{
    s_hOpenDialog.store(0);
    // A thread that was told to stop has its connection reset before it ends; one that does not end
    // in time is left to the end of the process. A thread that still sends runs on by itself; it
    // holds nothing of the dialog's.
    if (m_pStoppedThread && !m_pStoppedThread->Wait(kStoppedThreadWaitMs))
        SessionLog()->WriteLine(L"ExceptionDlg: the cancelled report thread did not end");
    hSendThread.reset();
    DestroyWindow();
}

const platform::MessageMap& ExceptionDlg::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(),
        {
            platform::OnCommand(kIdSend, &ExceptionDlg::OnSend),
            platform::OnCommand(kIdDontSend, &ExceptionDlg::OnDontSend),
            platform::OnMessage(WM_REPORT_DONE, &ExceptionDlg::OnReportDone),
            // Enter presses the default button, "Send"; other keys go on to the dialog's own
            // handling.
            [](platform::Window& window, platform::UINT nMsg, platform::WPARAM wParam, platform::LPARAM,
               platform::LRESULT& lResult) {
                if (nMsg != platform::WM_KEYDOWN || wParam != platform::VK_RETURN)
                    return false;
                auto& dlg = static_cast<ExceptionDlg&>(window);
                if (dlg.btnSend.IsWindowEnabled())
                    dlg.OnSend();
                lResult = 0;
                return true;
            },
        });
    return map;
}

bool ExceptionDlg::OnInitDialog()
{
    // The controls of the template, bound to the members.
    SubclassDlgItem(kIdEmail, editEmail);
    SubclassDlgItem(kIdDescription, editDescription);
    SubclassDlgItem(kIdSend, btnSend);
    SubclassDlgItem(kIdDontSend, btnDontSend);
    s_hOpenDialog.store(GetSafeHwnd());
    editEmail.SetLimitText(511);
    editDescription.SetLimitText(511);
    // The template's icon control shows the application icon.
    for (platform::Window* pChild : GetChildren()) {
        auto* pStatic = dynamic_cast<platform::StaticControl*>(pChild);
        if (pStatic && (pStatic->GetStyle() & 0xF) == platform::SS_ICON && !m_imgIcon.IsNull())
            pStatic->SetIcon(&m_imgIcon);
    }
    return true;
}

void ExceptionDlg::OnSend()
{
    if (hSendThread)
        return;
    strEmail = CaptureUtf8(editEmail.GetWindowText());
    strDescription = CaptureUtf8(editDescription.GetWindowText());
    btnSend.EnableWindow(false);

    auto pJob = std::make_shared<tagReportJob>();
    pJob->contents = GatherReportContents(m_source);
    pJob->strEmail = strEmail;
    pJob->strDescription = strDescription;
    pJob->strHost = platform::ToUtf8(GetServerHost());
    pJob->proxy = ReadProxySettings();
    pJob->hDialog = GetSafeHwnd();
    m_pJob = pJob;
    hSendThread = platform::Thread::Create([pJob] { return SendReportThread(*pJob); },
                                           platform::ThreadPriority::Lowest);
    if (!hSendThread) {
        SessionLog()->WriteLine(L"ExceptionDlg::OnSend: no sending thread");
        EndDialog(0);
        return;
    }
    btnSend.SetWindowText(L"Sending...");
    btnDontSend.SetWindowText(L"Cancel");
}

void ExceptionDlg::OnDontSend()
{
    // A thread that still sends is told to stop; the dialog ends at once and waits for it only
    // when it is destroyed.
    if (hSendThread) {
        m_pJob->bStop = true;
        m_pStoppedThread = std::move(hSendThread);
    }
    EndDialog(platform::IDCANCEL);
}

platform::LRESULT ExceptionDlg::OnReportDone(platform::WPARAM, platform::LPARAM)
{
    hSendThread.reset();
    EndDialog(0);
    return 0;
}
