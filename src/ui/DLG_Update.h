#pragma once

// The small skinned window shown while the launcher downloads a new version of itself:
// "Downloading update..." and a progress bar fed by the main window's nUpdatePercent, repainted
// ten times a second. The update worker ends it through g_pUpdateDlg once the file is complete;
// "Close" and the close box end it earlier (IDCANCEL), and the caller then parks the worker:
// the download pauses where it is.
//
// Using it: make it with the main window as parent, put it in g_pUpdateDlg, DoModal, clear
// g_pUpdateDlg. An end the worker asks before the loop has begun is taken when it starts.
//
// Thread rules: window thread, like every dialog; nUpdatePercent is written by the worker and
// read at each paint; g_pUpdateDlg as COpenDialog says.

#include "controls/CBmpButton.h"
#include "controls/CPictureEx.h"
#include "controls/CProgressCtrlX.h"
#include "platform/gdi/Font.h"
#include "platform/window/Dialog.h"
#include "ui/COpenDialog.h"

#include <atomic>
#include <cstdint>
#include <memory>

class DLG_Update : public platform::Dialog
{
public:
    static constexpr uint32_t kCloseId = 2;
    static constexpr uint32_t kCloseBoxId = 1025;
    static constexpr uint32_t kProgressId = 4500;
    static constexpr uintptr_t kRepaintTimer = 1;
    static constexpr uint32_t kRepaintInterval = 100; // ms
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 230;

    // pParent: the main window, whose nUpdatePercent and bold Arial font (the text's and the
    // bar's) the dialog shows; both outlive it.
    DLG_Update(platform::Window* pParent, const std::atomic<int32_t>& nUpdatePercent,
               const platform::Font& fontBold);
    ~DLG_Update() override;

    const CProgressCtrlX& GetProgress() const { return progressUpdate; }
    CBmpButton& GetCloseButton() { return btnClose; }
    CBmpButton& GetCloseBox() { return btnCloseBox; }

protected:
    bool OnInitDialog() override;
    const platform::MessageMap& GetMessageMap() const override;
    void OnPaint();
    void OnTimer(uintptr_t nIdEvent);
    void OnClose(platform::NMHDR* pHeader, platform::LRESULT* pResult);

private:
    const std::atomic<int32_t>& m_nUpdatePercent;
    const platform::Font& m_fontBold;
    CProgressCtrlX progressUpdate;
    std::unique_ptr<CPictureEx> pAnimation;
    // The progress frame of the games list's rows (158) and its busy indicator (159).
    std::unique_ptr<CPictureEx> pFrameBack;
    std::unique_ptr<CPictureEx> pFrameBusy;
    CBmpButton btnClose;
    CBmpButton btnCloseBox;
};

// The update dialog while it is open.
extern COpenDialog<DLG_Update> g_pUpdateDlg;
