/*
 * Shows a modal message box: a caption bar, an optional icon, wrapped text and a row of one or two
 * buttons. MakeTemplate measures the text and caption in pixels with the template's font and lays
 * them out as a DialogTemplate in dialog units. MessageBoxWindow runs that template through
 * Dialog::DoModal and paints the caption, the white content, the grey button band and the icon
 * itself. Open boxes are kept in a static list: each registers in OnInitDialog and is removed on
 * WM_DESTROY and in its destructor, so GetOpen returns the newest one. Boxes run only on the
 * window thread; anywhere else MessageBox returns 0 without showing anything.
 */
#include "platform/window/MessageBox.h"

#include "platform/gdi/Canvas.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/StockControls.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// The layout, in dialog units.
constexpr int kMargin = 8;
// The height of the caption bar the box paints itself.
constexpr int kCaptionCy = 14;
constexpr int kIconCx = 22; // 33 x 32 pixels: room for a 32-pixel icon
constexpr int kIconCy = 20;
constexpr int kIconGap = 6;
constexpr int kButtonCx = 50;
constexpr int kButtonCy = 14;
constexpr int kButtonGap = 4;
constexpr int kBandPadding = 6; // above and below the buttons, on the grey band

// Icons are drawn as a 32-pixel square from the icon control's top-left corner.
constexpr int kIconSize = 32; // pixels

constexpr COLORREF kContentColor = 0xFFFFFF;
constexpr COLORREF kCaptionColor = 0x6E4A2B;
constexpr COLORREF kCaptionTextColor = 0xFFFFFF;
constexpr COLORREF kFrameColor = 0x7A7A7A;
constexpr COLORREF kIconRed = 0x2D2DD9;
constexpr COLORREF kIconBlue = 0xD0661A;
constexpr COLORREF kIconYellow = 0x00C4FF;

// A button's command id, which is also the box's result, and its label.
struct BoxButton
{
    UINT nId;
    const wchar_t* pszText;
};

// The button set of a type; the sets we do not offer fall back to OK alone.
std::vector<BoxButton> ButtonsOf(UINT nType)
{
    // Any type other than these two, including unknown bits within the mask, gets OK alone.
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO:
        return {{IDYES, L"Yes"}, {IDNO, L"No"}};
    default:
        return {{IDOK, L"OK"}};
    }
}

std::vector<MessageBoxWindow*>& OpenBoxes()
{
    // Boxes are appended as they open, so a nested box comes last.
    static std::vector<MessageBoxWindow*> arrOpen;
    return arrOpen;
}

// Pixels to dialog units, rounded up, so a box in dialog units holds what was measured.
int PixelsToUnitsX(int nPixels)
{
    // Rounding up: 100 pixels give (400 + 5) / 6 = 67 units across.
    return (nPixels * 4 + 5) / 6;
}
int PixelsToUnitsY(int nPixels)
{
    // For example, 26 pixels give (208 + 12) / 13 = 16 units down.
    return (nPixels * 8 + 12) / 13;
}

// The template's font as Dialog makes it.
Font TemplateFont(const DialogTemplate& dlg, int nWeight = kFontWeightNormal)
{
    return Font::Create(FontDescription{dlg.strFont, DialogFontHeight(dlg.nPointSize), 0, nWeight});
}

Size MeasureText(const Font& font, const std::wstring& strText, int nWidth, unsigned nFormat)
{
    MemoryCanvas measure;
    measure.SelectFont(font);
    Rect rc{0, 0, nWidth, 0};
    measure.DrawText(strText, rc, nFormat | DT_CALCRECT);
    // Empty text still gets one line's height.
    return Size{rc.Width(), std::max(rc.Height(), font.GetMetrics().nHeight)};
}

// The whole box in dialog units: caption bar, icon and text side by side, then the button band.
DialogTemplate MakeTemplate(const std::wstring& strText, const std::wstring& strCaption, UINT nType)
{
    DialogTemplate dlg;
    dlg.nStyle = WS_POPUP | WS_VISIBLE;
    // An empty caption is replaced by "Error".
    dlg.strCaption = strCaption.empty() ? L"Error" : strCaption;
    bool bIcon = (nType & MB_ICONMASK) != 0;

    // The text wraps at kMessageBoxTextWidth pixels. Its measured size, converted to units
    // rounding up, becomes the text control's size, so the text fits it.
    Size textSize = MeasureText(TemplateFont(dlg), strText, kMessageBoxTextWidth, DT_WORDBREAK | DT_NOPREFIX);
    int nTextCx = PixelsToUnitsX(textSize.cx);
    int nTextCy = PixelsToUnitsY(textSize.cy);
    int nContentCx = (bIcon ? kIconCx + kIconGap : 0) + nTextCx;
    // The content band is as tall as the taller of the icon and the text; both are centred in it
    // further down.
    int nContentCy = std::max(bIcon ? kIconCy : 0, nTextCy);

    std::vector<BoxButton> arrButtons = ButtonsOf(nType);
    int nButtons = static_cast<int>(arrButtons.size());
    // Two buttons need 2 * 50 + 4 = 104 units.
    int nRowCx = nButtons * kButtonCx + (nButtons - 1) * kButtonGap;
    // The caption is measured bold on one line. Its width counts only up to the widest possible
    // content, and a longer caption is cut with an ellipsis when painted.
    int nCaptionCx = PixelsToUnitsX(
        MeasureText(TemplateFont(dlg, kFontWeightBold), dlg.strCaption, 0, DT_SINGLELINE | DT_NOPREFIX).cx);
    int nMaxContentCx = kIconCx + kIconGap + PixelsToUnitsX(kMessageBoxTextWidth);
    // For example, a 60-unit text without an icon, one 50-unit button and a 40-unit caption give a
    // width of 60 + 16 = 76 units.
    dlg.cx = std::max({nContentCx, nRowCx, std::min(nCaptionCx, nMaxContentCx)}) + 2 * kMargin;

    int yContent = kCaptionCy + kMargin;
    // With a 20-unit content band, yContent is 14 + 8 = 22, yButtons is 22 + 20 + 8 + 6 = 56, and
    // cy is 56 + 14 + 6 = 76.
    int yButtons = yContent + nContentCy + kMargin + kBandPadding;
    dlg.cy = yButtons + kButtonCy + kBandPadding;

    int xText = kMargin;
    if (bIcon) {
        // The icon static has no text; it only reserves the place where OnDefaultPaint draws the
        // icon.
        dlg.arrControls.push_back({L"STATIC", L"", MessageBoxWindow::kIconId, kMargin,
                                   yContent + (nContentCy - kIconCy) / 2, kIconCx, kIconCy, WS_VISIBLE});
        xText += kIconCx + kIconGap;
    }
    // SS_NOPREFIX matches the DT_NOPREFIX used when measuring, so '&' is drawn and counted alike.
    dlg.arrControls.push_back({L"STATIC", strText, MessageBoxWindow::kTextId, xText,
                               yContent + (nContentCy - nTextCy) / 2, nTextCx, nTextCy,
                               uint32_t{WS_VISIBLE} | SS_LEFT | SS_NOPREFIX});
    int x = (dlg.cx - nRowCx) / 2;
    for (const BoxButton& button : arrButtons) {
        uint32_t nStyle = WS_VISIBLE | WS_TABSTOP;
        // The first button of the set, OK or Yes, is the default one, and Enter returns it.
        if (button.nId == arrButtons[0].nId)
            nStyle |= BS_DEFPUSHBUTTON;
        dlg.arrControls.push_back(
            {L"BUTTON", button.pszText, button.nId, x, yButtons, kButtonCx, kButtonCy, nStyle});
        x += kButtonCx + kButtonGap;
    }
    return dlg;
}

// Scan lines of a disc or an upward triangle filling the square at rc's top-left.
void FillDisc(Canvas& dc, const Rect& rc, int nSize, COLORREF nColor)
{
    // Each row's half-width comes from the circle at the row's middle. With size 32, row 0 has dy
    // = -15.5 and half-width sqrt(15.75), about 3.97, so it fills pixels 12 to 20.
    double dRadius = nSize / 2.0;
    for (int y = 0; y < nSize; ++y) {
        double dy = y + 0.5 - dRadius;
        double dHalf = std::sqrt(std::max(0.0, dRadius * dRadius - dy * dy));
        int xFrom = static_cast<int>(std::lround(dRadius - dHalf));
        int xTo = static_cast<int>(std::lround(dRadius + dHalf));
        dc.FillSolidRect(Rect{rc.left + xFrom, rc.top + y, rc.left + xTo, rc.top + y + 1}, nColor);
    }
}

void FillTriangle(Canvas& dc, const Rect& rc, int nSize, COLORREF nColor)
{
    double dRadius = nSize / 2.0;
    // Row 0 stays empty. The half-width grows linearly to the radius at the last row. With size
    // 32, row 1 has a half-width of 16/31 and fills pixels 15 to 17.
    for (int y = 1; y < nSize; ++y) {
        double dHalf = dRadius * y / (nSize - 1);
        int xFrom = static_cast<int>(std::lround(dRadius - dHalf));
        int xTo = static_cast<int>(std::lround(dRadius + dHalf));
        dc.FillSolidRect(Rect{rc.left + xFrom, rc.top + y, rc.left + xTo, rc.top + y + 1}, nColor);
    }
}

} // namespace

int MessageBox(Window* pOwner, const std::wstring& strText, const std::wstring& strCaption, UINT nType)
{
    auto pSystem = WindowSystem::Get();
    if (!pSystem || !pSystem->IsWindowThread())
        return 0;
    DialogTemplate dlg = MakeTemplate(strText, strCaption, nType);
    // The focus is kept by handle rather than by pointer. FromHandle yields nothing for a window
    // that was destroyed while the box was open.
    Window* pFocus = Window::GetFocus();
    HWND hFocus = pFocus ? pFocus->GetSafeHwnd() : 0;
    int nResult;
    {
        // The inner scope destroys the box, removing it from the open list, before the focus is
        // restored.
        MessageBoxWindow box(dlg, nType, pOwner);
        nResult = box.DoModal();
    }
    // The box took the focus; it goes back to where it was, if that window is still there.
    if (Window* pStill = Window::FromHandle(hFocus))
        pStill->SetFocus();
    // DoModal's -1 for a box that could not be created becomes 0.
    return nResult < 0 ? 0 : nResult;
}

void MessageBeep(UINT)
{
    // The type is ignored: every call makes the same beep, and only on the window thread.
    auto pSystem = WindowSystem::Get();
    if (pSystem && pSystem->IsWindowThread())
        pSystem->GetDriver().Beep();
}

MessageBoxWindow::MessageBoxWindow(const DialogTemplate& dialogTemplate, UINT nType, Window* pOwner)
    : Dialog(dialogTemplate, pOwner), m_nType(nType)
{
}

MessageBoxWindow::~MessageBoxWindow()
{
    // Erasing is a no-op when OnDestroy has already removed the box.
    std::erase(OpenBoxes(), this);
}

MessageBoxWindow* MessageBoxWindow::GetOpen()
{
    return OpenBoxes().empty() ? nullptr : OpenBoxes().back();
}

UINT MessageBoxWindow::GetDefaultButton() const
{
    return ButtonsOf(m_nType).front().nId;
}

const MessageMap& MessageBoxWindow::GetMessageMap() const
{
    // Chains to Dialog's map. This class's own WM_COMMAND and WM_KEYDOWN handlers serve its boxes,
    // and WM_DESTROY takes the box off the open list.
    static const MessageMap map(&Dialog::GetMessageMap(),
                                {
                                    OnMessage(WM_COMMAND, &MessageBoxWindow::OnCommandMessage),
                                    OnMessage(WM_KEYDOWN, &MessageBoxWindow::OnKeyDown),
                                    OnSignal(WM_DESTROY, &MessageBoxWindow::OnDestroy),
                                });
    return map;
}

bool MessageBoxWindow::OnInitDialog()
{
    OpenBoxes().push_back(this);
    // The caption font is the dialog font, including any narrowing, made bold. The glyph font has
    // a fixed face and size for the icon marks.
    FontDescription caption = GetDialogFont().GetDescription();
    caption.nWeight = kFontWeightBold;
    m_fontCaption = Font::Create(caption);
    m_fontGlyph = Font::Create(FontDescription{L"Verdana", -22, 0, kFontWeightBold});
    if (Window* pDefault = GetDlgItem(GetDefaultButton()))
        pDefault->SetFocus();
    // Only boxes with an icon beep.
    if (m_nType & MB_ICONMASK)
        MessageBeep(m_nType);
    return true;
}

void MessageBoxWindow::OnDestroy()
{
    std::erase(OpenBoxes(), this);
}

LRESULT MessageBoxWindow::OnCommandMessage(WPARAM wParam, LPARAM)
{
    UINT nId = LowWord(wParam);
    // Only clicks with an id from the type's set end the box. For example, an IDCANCEL command
    // sent to a Yes/No box does nothing.
    if (HighWord(wParam) != BN_CLICKED)
        return 0;
    for (const BoxButton& button : ButtonsOf(m_nType)) {
        if (button.nId == nId)
            EndDialog(static_cast<int>(nId));
    }
    return 0;
}

LRESULT MessageBoxWindow::OnKeyDown(WPARAM wParam, LPARAM)
{
    // Unlike Dialog, Enter and Escape call OnOK and OnCancel directly instead of sending
    // WM_COMMAND.
    if (wParam == VK_RETURN)
        OnOK();
    else if (wParam == VK_ESCAPE)
        OnCancel();
    return 0;
}

void MessageBoxWindow::OnOK()
{
    EndDialog(static_cast<int>(GetDefaultButton()));
}

void MessageBoxWindow::OnCancel()
{
    // Yes/No has no way out but its answers.
    if (GetDlgItem(IDCANCEL))
        EndDialog(IDCANCEL);
    else if (GetDefaultButton() == IDOK)
        EndDialog(IDOK);
}

void MessageBoxWindow::OnDefaultPaint(Canvas& dc)
{
    Rect rc = GetClientRect();
    dc.FillSolidRect(rc, kContentColor);
    // The grey band starts kBandPadding units above the default button and runs to the bottom at
    // full width. Without a default button there is no band.
    if (Window* pButton = GetDlgItem(GetDefaultButton())) {
        int yBand =
            pButton->GetWindowRectInParent().top - DialogUnitsToPixels(0, 0, 0, kBandPadding).Height();
        dc.FillSolidRect(Rect{0, yBand, rc.right, rc.bottom}, kDialogBackground);
    }

    Rect rcCaption = DialogUnitsToPixels(0, 0, 0, kCaptionCy);
    rcCaption.right = rc.right;
    dc.FillSolidRect(rcCaption, kCaptionColor);
    Rect rcCaptionText = rcCaption;
    // The caption text is inset by kMargin on both sides.
    rcCaptionText.Inflate(-DialogUnitsToPixels(0, 0, kMargin, 0).Width(), 0);
    {
        // The guard limits the font and colour changes to this block.
        Canvas::StateGuard guard(dc);
        if (!m_fontCaption.IsNull())
            dc.SelectFont(m_fontCaption);
        dc.SetBkMode(BackgroundMode::Transparent);
        dc.SetTextColor(kCaptionTextColor);
        dc.DrawText(GetWindowText(), rcCaptionText,
                    DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }

    // The icon is drawn over the icon control's area after the fills, and the frame goes on top of
    // everything.
    if (Window* pIcon = GetDlgItem(kIconId))
        DrawIcon(dc, pIcon->GetWindowRectInParent());
    dc.FrameRect(rc, kFrameColor);
}

void MessageBoxWindow::DrawIcon(Canvas& dc, const Rect& rc) const
{
    Rect rcIcon = Rect::FromSize(rc.left, rc.top, kIconSize, kIconSize);
    Canvas::StateGuard guard(dc);
    dc.SetBkMode(BackgroundMode::Transparent);
    if (!m_fontGlyph.IsNull())
        dc.SelectFont(m_fontGlyph);
    const unsigned nGlyphFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    switch (m_nType & MB_ICONMASK) {
    case MB_ICONERROR:
        FillDisc(dc, rcIcon, kIconSize, kIconRed);
        // The cross as two strokes three pixels thick.
        for (int d = -1; d <= 1; ++d) {
            dc.DrawLine(Point{rcIcon.left + 10 + d, rcIcon.top + 10},
                        Point{rcIcon.left + 23 + d, rcIcon.top + 23}, 0xFFFFFF);
            dc.DrawLine(Point{rcIcon.left + 22 + d, rcIcon.top + 10},
                        Point{rcIcon.left + 9 + d, rcIcon.top + 23}, 0xFFFFFF);
        }
        break;
    case MB_ICONEXCLAMATION: {
        FillTriangle(dc, rcIcon, kIconSize, kIconYellow);
        // Black on yellow: a white mark would hardly show.
        Rect rcGlyph = rcIcon;
        // The mark is lowered 6 pixels, towards the triangle's wide lower part.
        rcGlyph.top += 6;
        dc.SetTextColor(0x000000);
        dc.DrawText(L"!", rcGlyph, nGlyphFormat);
        break;
    }
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION: {
        FillDisc(dc, rcIcon, kIconSize, kIconBlue);
        Rect rcGlyph = rcIcon;
        dc.SetTextColor(0xFFFFFF);
        // Question and information share the blue disc; only the glyph differs.
        dc.DrawText((m_nType & MB_ICONMASK) == MB_ICONQUESTION ? L"?" : L"i", rcGlyph, nGlyphFormat);
        break;
    }
    // A box without an icon type draws nothing here.
    default:
        break;
    }
}

} // namespace platform
