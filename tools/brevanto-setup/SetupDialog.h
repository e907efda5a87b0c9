#pragma once

// The installer's window, for an install without "/S": the folder, Install and Cancel, and a
// progress bar with the current step. Install runs one step of the installation per timer tick
// on the window thread, so the window repaints between steps and no thread is involved.
//
// Thread rules: window thread only.

#include "LauncherSetup.h"

#include "controls/CProgressCtrlX.h"
#include "platform/window/Dialog.h"
#include "platform/window/StockControls.h"

#include <memory>
#include <optional>
#include <string>

// The dialog keeps a reference to its template, so the template lives in a base that is made
// before the dialog.
struct tagSetupTemplate
{
    platform::DialogTemplate dlgTemplate;
};

class CSetupDialog : private tagSetupTemplate, public platform::Dialog
{
public:
    static constexpr uint32_t IDC_FOLDER = 1001;
    static constexpr uint32_t IDC_PROGRESS = 1002;
    static constexpr uint32_t IDC_STATUS = 1003;
    static constexpr wchar_t kTitle[] = L"Brevanto Games Setup";

    CSetupDialog(std::wstring strFolder, std::shared_ptr<const CSetupPayload> pPayload);

    // After the modal run: true when the installation finished; otherwise the reason.
    bool IsInstalled() const { return m_bInstalled; }
    const std::wstring& GetError() const { return m_strError; }

protected:
    const platform::MessageMap& GetMessageMap() const override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnTimer(uintptr_t nIdEvent);
    void ShowStatus(const std::wstring& strText);

    std::wstring m_strFolder;
    std::shared_ptr<const CSetupPayload> m_pPayload;
    CProgressCtrlX m_progress;
    std::unique_ptr<CLauncherSetup> m_pSetup;
    size_t m_nStep = 0;
    bool m_bInstalled = false;
    std::wstring m_strError = L"cancelled";
};
