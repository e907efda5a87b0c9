/*
 * Runs an installation from a dialog. Install resolves the folder, creates a CLauncherSetup and
 * starts a 50 ms timer; each tick runs one step, advances the progress bar and shows the next
 * step's label. A failing step shows its error and enables Install and the folder again for
 * another try. After the last step the dialog is marked installed and ends with IDOK. Cancel stops
 * the timer between steps and ends with IDCANCEL, leaving m_strError at its initial text.
 */
#include "SetupDialog.h"

#include "platform/window/Message.h"
#include "platform/window/MessageMap.h"

namespace {

constexpr uintptr_t kStepTimer = 1;
constexpr uint32_t kStepIntervalMs = 50;

// The folder edit starts with the folder given to the constructor; the progress static gets no
// text here and is subclassed in OnInitDialog.
platform::DialogTemplate MakeTemplate(const std::wstring& strFolder)
{
    using namespace platform;
    DialogTemplate dlg;
    dlg.nStyle = WS_POPUP | WS_VISIBLE;
    dlg.cx = 260;
    dlg.cy = 96;
    dlg.strCaption = CSetupDialog::kTitle;
    dlg.arrControls = {
        {L"STATIC", L"Install the Brevanto Games launcher into:", 1000, 8, 8, 244, 10, WS_VISIBLE},
        {L"EDIT", strFolder, CSetupDialog::IDC_FOLDER, 8, 20, 244, 12, WS_VISIBLE | WS_TABSTOP},
        {L"STATIC", L"", CSetupDialog::IDC_PROGRESS, 8, 40, 244, 12, WS_VISIBLE},
        {L"STATIC", L"", CSetupDialog::IDC_STATUS, 8, 56, 244, 10, WS_VISIBLE},
        {L"BUTTON", L"Install", IDOK, 148, 74, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {L"BUTTON", L"Cancel", IDCANCEL, 202, 74, 50, 14, WS_VISIBLE | WS_TABSTOP},
    };
    return dlg;
}

} // namespace

// Bases are built before members, so MakeTemplate reads strFolder before it is moved into
// m_strFolder.
CSetupDialog::CSetupDialog(std::wstring strFolder, std::shared_ptr<const CSetupPayload> pPayload)
    : tagSetupTemplate{MakeTemplate(strFolder)}, platform::Dialog(dlgTemplate),
      m_strFolder(std::move(strFolder)), m_pPayload(std::move(pPayload))
{
}

const platform::MessageMap& CSetupDialog::GetMessageMap() const
{
    static const platform::MessageMap map(&platform::Dialog::GetMessageMap(),
                                          {
                                              platform::OnTimer(&CSetupDialog::OnTimer),
                                          });
    return map;
}

bool CSetupDialog::OnInitDialog()
{
    // The bar shows percent text in the dialog's font over the range 0 to 100, which OnTimer
    // fills.
    SubclassDlgItem(IDC_PROGRESS, m_progress);
    m_progress.SetTextFormat(L"%d%%", CProgressCtrlX::kTextPercent);
    m_progress.pTextFont = &GetDialogFont();
    m_progress.SetBarRange(0, 100);
    m_progress.SetBarPos(0);
    return true;
}

void CSetupDialog::ShowStatus(const std::wstring& strText)
{
    if (platform::Window* pStatus = GetDlgItem(IDC_STATUS))
        pStatus->SetWindowText(strText);
}

void CSetupDialog::OnOK()
{
    // m_pSetup is set only while steps run, so pressing Install again during a run does nothing.
    if (m_pSetup)
        return; // already installing
    std::wstring strError;
    platform::Window* pFolder = GetDlgItem(IDC_FOLDER);
    std::optional<std::wstring> strFolder =
        ResolveInstallFolder(pFolder ? pFolder->GetWindowText() : m_strFolder, strError);
    if (!strFolder) {
        ShowStatus(strError);
        return;
    }
    m_pSetup = std::make_unique<CLauncherSetup>(*strFolder, m_pPayload);
    m_nStep = 0;
    for (uint32_t nId : {uint32_t{platform::IDOK}, uint32_t{IDC_FOLDER}}) {
        if (platform::Window* pControl = GetDlgItem(nId))
            pControl->EnableWindow(false);
    }
    ShowStatus(m_pSetup->GetStepLabel(0));
    SetTimer(kStepTimer, kStepIntervalMs);
}

void CSetupDialog::OnCancel()
{
    // Between two steps the installation can still stop: nothing is in place before the files
    // are put there together.
    KillTimer(kStepTimer);
    EndDialog(platform::IDCANCEL);
}

void CSetupDialog::OnTimer(uintptr_t nIdEvent)
{
    if (nIdEvent != kStepTimer || !m_pSetup)
        return;
    const size_t nSteps = m_pSetup->GetStepCount();
    if (!m_pSetup->RunStep(m_nStep)) {
        KillTimer(kStepTimer);
        m_strError = m_pSetup->GetError();
        ShowStatus(m_strError);
        // Dropping the setup lets the next Install start a fresh one from step 0.
        m_pSetup.reset();
        if (platform::Window* pInstall = GetDlgItem(platform::IDOK))
            pInstall->EnableWindow(true);
        if (platform::Window* pFolder = GetDlgItem(IDC_FOLDER))
            pFolder->EnableWindow(true);
        return;
    }
    ++m_nStep;
    // Shows the share of steps finished: after the third of 8 steps, m_nStep is 3 and 3*100/8
    // gives 37 percent.
    m_progress.SetBarPos(static_cast<int32_t>(m_nStep * 100 / nSteps));
    m_progress.Invalidate();
    if (m_nStep < nSteps) {
        ShowStatus(m_pSetup->GetStepLabel(m_nStep));
        return;
    }
    KillTimer(kStepTimer);
    m_bInstalled = true;
    m_strError.clear();
    EndDialog(platform::IDOK);
}
