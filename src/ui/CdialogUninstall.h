#pragma once

// The launcher's skinned yes/no question: a heading and a question, both wrapped and centred,
// over an animated background, with "Yes" (IDOK), "No" and a close box (both IDCANCEL). It asks
// before a game is removed, before a download or a pending update is abandoned, before a game
// update is installed and before a game a web link asks for is downloaded. The window is shaped
// by outline 185 and placed 320 x 230 pixels, centred horizontally on its owner and 50 pixels
// above the owner's vertical centre. Its window text (never drawn: the window has no caption) is
// kWindowText, so that programs that drive the launcher, such as its tests, can find it.
//
// Using it: make it, put it in g_pUninstallDlg, fill the heading, the question and the two fonts,
// DoModal, act on IDOK, clear g_pUninstallDlg. A request from outside (messages 0x4C8 and 0x4C9)
// ends an open question with 0 through g_pUninstallDlg.End(0): a "no".
//
// Thread rules: window thread, like every dialog; g_pUninstallDlg as COpenDialog says.

#include "controls/CBmpButton.h"
#include "controls/CPictureEx.h"
#include "platform/gdi/Font.h"
#include "platform/window/Dialog.h"
#include "ui/COpenDialog.h"

#include <cstdint>
#include <memory>
#include <string>

class CdialogUninstall : public platform::Dialog
{
public:
    static constexpr uint32_t kYesId = 1;
    static constexpr uint32_t kNoId = 2;
    static constexpr uint32_t kCloseBoxId = 1025;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 230;
    static constexpr wchar_t kWindowText[] = L"Brevanto Games question";

    // pOwner: the window it is placed over and that it disables while it runs (the main window).
    explicit CdialogUninstall(platform::Window* pOwner = nullptr);
    ~CdialogUninstall() override;

    std::wstring strTitle;
    std::wstring strMessage;
    // The heading's and the question's fonts, kept alive by the caller; the dialog's font when
    // none is given.
    const platform::Font* pTitleFont = nullptr;
    const platform::Font* pMessageFont = nullptr;

    CBmpButton& GetYesButton() { return btnYes; }
    CBmpButton& GetNoButton() { return btnNo; }
    CBmpButton& GetCloseBox() { return btnCloseBox; }

protected:
    bool OnInitDialog() override;
    const platform::MessageMap& GetMessageMap() const override;
    void OnPaint();
    void OnYes(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnNo(platform::NMHDR* pHeader, platform::LRESULT* pResult);

private:
    std::unique_ptr<CPictureEx> pAnimation;
    CBmpButton btnYes;
    CBmpButton btnNo;
    CBmpButton btnCloseBox;
};

// The confirmation in use, if any.
extern COpenDialog<CdialogUninstall> g_pUninstallDlg;

// Shared by the two skinned dialogs: the outline 185 as the window's shape, and the place of a
// 320 x 230 window over its owner (centred, 50 pixels above the middle).
void ApplyDialogOutline(platform::Window& dialog);
void PlaceOverOwner(platform::Window& dialog, const platform::Window* pOwner, int nWidth, int nHeight);
