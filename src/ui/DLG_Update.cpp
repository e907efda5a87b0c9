/*
 * Shows the update download window: a skinned body animation, a wrapped line of text and a
 * progress bar whose position is read from the shared atomic percent at every paint. A 100 ms
 * timer invalidates the window so the bar follows the worker's writes without any message from it.
 * Both close buttons route to OnCancel. OnInitDialog subclasses the template's buttons, creates
 * the bar, arms the timer and places the window over its owner, and only then checks g_pUpdateDlg
 * for an end requested before the modal loop began.
 */
#include "ui/DLG_Update.h"

#include "controls/CCustomMemDC.h"
#include "controls/DrawingHelpers.h"
#include "platform/window/PaintDC.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"
#include "ui/CdialogUninstall.h"

// OnInitDialog asks this holder for an end the worker requested before this window existed.
COpenDialog<DLG_Update> g_pUpdateDlg;

namespace {

using platform::COLORREF;
using platform::Rect;

constexpr COLORREF kKey = 0xFF00FF;
constexpr COLORREF kHoverCaption = 0xB6FFFF;

} // namespace

// Only references are kept, so the percent and the font must outlive the dialog.
DLG_Update::DLG_Update(platform::Window* pParent, const std::atomic<int32_t>& nUpdatePercent,
                       const platform::Font& fontBold)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_UPDATE), pParent),
      m_nUpdatePercent(nUpdatePercent), m_fontBold(fontBold)
{
}

DLG_Update::~DLG_Update()
{
    // Destroying the window here, in the body, ends painting while the pictures, bar and buttons
    // are still alive.
    DestroyWindow();
}

const platform::MessageMap& DLG_Update::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(), {
                                      platform::OnPaint(&DLG_Update::OnPaint),
                                      platform::OnTimer(&DLG_Update::OnTimer),
                                      platform::OnNotify(BMPBN_CLICKED, kCloseId, &DLG_Update::OnClose),
                                      platform::OnNotify(BMPBN_CLICKED, kCloseBoxId, &DLG_Update::OnClose),
                                  });
    return map;
}

bool DLG_Update::OnInitDialog()
{
    Dialog::OnInitDialog();
    ApplyDialogOutline(*this);
    pAnimation = std::make_unique<CPictureEx>(this);
    // A picture that fails to load stays allocated but unstarted; OnPaint still calls Draw on it.
    if (pAnimation->LoadFromResource(resources::IDP_DIALOG_BODY, resources::kTypeGif))
        pAnimation->Start();
    // The games list draws its bars in this frame; the dialog repaints every 100 ms anyway.
    auto load = [this](uint32_t nId) {
        auto pPicture = std::make_unique<CPictureEx>(this);
        if (pPicture->LoadFromResource(nId, resources::kTypeGif)) {
            pPicture->SetInvalidateOwner(false);
            pPicture->Start();
        }
        return pPicture;
    };
    pFrameBack = load(158);
    pFrameBusy = load(159);
    if (btnClose.SubclassDlgItem(kCloseId, *this)) {
        btnClose.SetImages(resources::IDP_DIALOG_BUTTON, resources::kTypeGif,
                           resources::IDP_DIALOG_BUTTON_HOVER, resources::kTypeGif,
                           resources::IDP_DIALOG_BUTTON, resources::kTypeGif);
        btnClose.SetTransparentColor(kKey);
        btnClose.SetCaption(resources::LoadString(resources::IDS_CLOSE_UPDATE));
        btnClose.SetTextMargins(-10, -7, 0, 0);
        btnClose.SetHoverTextColor(kHoverCaption);
        btnClose.MoveWindow(Rect{125, 180, 187, 213});
    }
    if (btnCloseBox.SubclassDlgItem(kCloseBoxId, *this)) {
        btnCloseBox.SetImages(resources::IDP_CLOSE_BOX, resources::kTypeGif, resources::IDP_CLOSE_BOX_HOVER,
                              resources::kTypeGif, resources::IDP_CLOSE_BOX_PRESSED, resources::kTypeGif);
        btnCloseBox.MoveWindow(Rect{290, 10, 313, 33});
    }
    // With bOwnerPainted set, the bar is drawn by OnPaint through PaintAt into the buffered DC
    // rather than by its own window.
    if (progressUpdate.Create(this, Rect{120, 34, 194, 58}, platform::WS_CHILD | platform::WS_VISIBLE,
                              kProgressId)) {
        progressUpdate.bOwnerPainted = true;
        progressUpdate.SetBarRange(0, 100);
        progressUpdate.SetBarPos(0);
        progressUpdate.SetGradient(0x00B400, 0x00FF00);
        progressUpdate.SetTextFormat(L"%d%%", CProgressCtrlX::kTextPercent);
        progressUpdate.clrTextBar = 0xFFFFFF;
        progressUpdate.clrTextEmpty = 0xFFFFFF;
        progressUpdate.pTextFont = &m_fontBold;
        progressUpdate.SetFont(&m_fontBold, true);
    }
    SetTimer(kRepaintTimer, kRepaintInterval);
    PlaceOverOwner(*this, GetOwner(), kWidth, kHeight);
    // The worker may have finished before the loop began.
    if (std::optional<int> nResult = g_pUpdateDlg.PendingEnd(this))
        EndDialog(*nResult);
    return true;
}

void DLG_Update::OnPaint()
{
    platform::PaintDC paintDC(this);
    CCustomMemDC dc(&paintDC);
    // Drawing order sets the layering: the body first, then the text, the frame and the bar, with
    // the busy indicator last and on top.
    if (pAnimation)
        pAnimation->Draw(dc, kKey);
    DrawWrappedText(dc, resources::LoadString(resources::IDS_DOWNLOADING_UPDATE), 280, m_fontBold, 20, 50, 2,
                    0x000000, 0);
    // Read once per paint: if the worker stores 37, the bar shows 37% within about 100 ms, at the
    // next timer-driven repaint.
    progressUpdate.SetBarPos(m_nUpdatePercent.load());
    if (pFrameBack && pFrameBack->IsLoaded())
        pFrameBack->DrawAt(dc, kKey, 80, 101);
    if (progressUpdate.IsCreated())
        progressUpdate.PaintAt(dc, 120, 110);
    if (pFrameBusy && pFrameBusy->IsLoaded())
        pFrameBusy->DrawAt(dc, kKey, 85, 107);
}

void DLG_Update::OnTimer(uintptr_t)
{
    Invalidate(false);
    SetTimer(kRepaintTimer, kRepaintInterval);
}

void DLG_Update::OnClose(platform::NMHDR*, platform::LRESULT*)
{
    // Both close buttons end the dialog the same way as Cancel.
    OnCancel();
}
