/*
 * Implements the skinned yes/no question and two helpers it shares with the other skinned dialog:
 * shaping a window by the outline bitmap and placing it over its owner. OnInitDialog sets the
 * window text, the shape, the animated background and the three buttons, places the dialog, and
 * then takes any end request that g_pUninstallDlg recorded before the modal loop began. OnPaint
 * draws the animation first and then the heading and the question over it. Yes ends through OnOK;
 * No and the close box both end through OnCancel.
 */
#include "ui/CdialogUninstall.h"

#include "controls/DrawingHelpers.h"
#include "platform/image/Image.h"
#include "platform/window/PaintDC.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"

COpenDialog<CdialogUninstall> g_pUninstallDlg;

namespace {

using platform::COLORREF;
using platform::Rect;

constexpr COLORREF kKey = 0xFF00FF;
constexpr COLORREF kHoverCaption = 0xB6FFFF;

} // namespace

void ApplyDialogOutline(platform::Window& dialog)
{
    std::span<const uint8_t> data =
        resources::FindResource(resources::IDP_DIALOG_OUTLINE, resources::kTypeBitmap);
    auto outline = platform::Image::Decode(data.data(), data.size());
    // When the resource cannot be decoded, the window keeps its rectangular shape.
    if (!outline)
        return;
    // Every pixel that is not white belongs to the window.
    if (auto region = BitmapToRegion(*outline, 0xFFFFFF, 1))
        dialog.SetWindowRgn(std::move(*region), true);
}

void PlaceOverOwner(platform::Window& dialog, const platform::Window* pOwner, int nWidth, int nHeight)
{
    // Without an owner, or with one whose window is not yet created, the dialog centres on its own
    // current rectangle. Example: an owner at left 100 and top 50, sized 750 x 604, with a 320 x
    // 230 dialog gives left = (750 - 320) * 0.5 + 100 = 315 and top = (604 - 230) * 0.5 + 50 - 50
    // = 187.
    Rect rcOwner = pOwner && pOwner->IsCreated() ? pOwner->GetWindowRect() : dialog.GetWindowRect();
    const int nLeft = static_cast<int>((rcOwner.Width() - nWidth) * 0.5 + rcOwner.left);
    const int nTop = static_cast<int>((rcOwner.Height() - nHeight) * 0.5 + rcOwner.top - 50);
    dialog.MoveWindow(nLeft, nTop, nWidth, nHeight, true);
}

CdialogUninstall::CdialogUninstall(platform::Window* pOwner)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_UNINSTALL), pOwner)
{
}

CdialogUninstall::~CdialogUninstall()
{
    // The buttons paint with their pictures, and the background with its own: windows first.
    DestroyWindow();
}

const platform::MessageMap& CdialogUninstall::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(), {
                                      platform::OnPaint(&CdialogUninstall::OnPaint),
                                      platform::OnNotify(BMPBN_CLICKED, kYesId, &CdialogUninstall::OnYes),
                                      platform::OnNotify(BMPBN_CLICKED, kNoId, &CdialogUninstall::OnNo),
                                      platform::OnNotify(BMPBN_CLICKED, kCloseBoxId, &CdialogUninstall::OnNo),
                                  });
    return map;
}

bool CdialogUninstall::OnInitDialog()
{
    Dialog::OnInitDialog();
    SetWindowText(kWindowText);
    ApplyDialogOutline(*this);
    pAnimation = std::make_unique<CPictureEx>(this);
    if (pAnimation->LoadFromResource(resources::IDP_DIALOG_BODY, resources::kTypeGif))
        pAnimation->Start();
    struct tagSetup
    {
        CBmpButton* pButton;
        uint32_t nId;
        uint32_t nCaption;
        int nMarginLeft;
        Rect rc;
    };
    // Yes and No differ only in id, caption, left text margin (-15 and -20) and their fixed
    // rectangle in the same row.
    for (const tagSetup& setup :
         {tagSetup{&btnYes, kYesId, resources::IDS_YES, -15, Rect{85, 180, 147, 213}},
          tagSetup{&btnNo, kNoId, resources::IDS_NO, -20, Rect{170, 180, 232, 213}}}) {
        // A control missing from the template is skipped, and the next button is still set up.
        if (!setup.pButton->SubclassDlgItem(setup.nId, *this))
            continue;
        setup.pButton->SetImages(resources::IDP_DIALOG_BUTTON, resources::kTypeGif,
                                 resources::IDP_DIALOG_BUTTON_HOVER, resources::kTypeGif,
                                 resources::IDP_DIALOG_BUTTON, resources::kTypeGif);
        setup.pButton->SetCaption(resources::LoadString(setup.nCaption));
        setup.pButton->SetTextMargins(setup.nMarginLeft, -6, 0, 0);
        setup.pButton->SetHoverTextColor(kHoverCaption);
        setup.pButton->MoveWindow(setup.rc);
    }
    if (btnCloseBox.SubclassDlgItem(kCloseBoxId, *this)) {
        btnCloseBox.SetImages(resources::IDP_CLOSE_BOX, resources::kTypeGif, resources::IDP_CLOSE_BOX_HOVER,
                              resources::kTypeGif, resources::IDP_CLOSE_BOX_PRESSED, resources::kTypeGif);
        btnCloseBox.MoveWindow(Rect{290, 10, 313, 33});
    }
    // Placement comes before the pending end is taken, so a dialog that is ended at once has still
    // been moved over its owner.
    PlaceOverOwner(*this, GetOwner(), kWidth, kHeight);
    // A request from outside that came before the loop began.
    if (std::optional<int> nResult = g_pUninstallDlg.PendingEnd(this))
        EndDialog(*nResult);
    return true;
}

void CdialogUninstall::OnPaint()
{
    platform::PaintDC dc(this);
    if (pAnimation)
        pAnimation->Draw(dc, kKey);
    // Wrapped and centred; a long heading takes several lines.
    platform::Canvas::StateGuard guard(dc);
    DrawWrappedText(dc, strTitle, 280, pTitleFont ? *pTitleFont : GetDialogFont(), 20, 40, 2, 0x000000, 0);
    DrawWrappedText(dc, strMessage, 180, pMessageFont ? *pMessageFont : GetDialogFont(), 70, 90, 2, 0x000000,
                    0);
}

void CdialogUninstall::OnYes(platform::NMHDR*, platform::LRESULT*)
{
    OnOK();
}

void CdialogUninstall::OnNo(platform::NMHDR*, platform::LRESULT*)
{
    OnCancel();
}
