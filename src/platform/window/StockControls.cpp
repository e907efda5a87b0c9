/*
 * Draws and drives the three stock controls that dialogs are built from: static text or an icon,
 * push buttons and a single-line edit. Each control paints itself in OnDefaultPaint and reports to
 * its parent by sending messages to it: a button sends WM_COMMAND BN_CLICKED, and keys a control
 * does not use are sent on as WM_KEYDOWN, so the dialog sees Enter and Escape. The edit keeps its
 * caret and anchor as character indices into the window text, and GetSel orders the two. Every
 * edit of the text goes through ReplaceSelection, which honours the length limit and then moves
 * the caret with MoveCaret.
 */
#include "platform/window/StockControls.h"

#include "platform/gdi/Canvas.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace platform {

namespace {

constexpr COLORREF kFace = 0xE1E1E1;
constexpr COLORREF kFacePressed = 0xF7E4CC;
constexpr COLORREF kBorder = 0xADADAD;
constexpr COLORREF kBorderDefault = 0xD77800;
constexpr COLORREF kGrayText = 0x6D6D6D;
constexpr COLORREF kHighlight = 0xD77800;
constexpr COLORREF kHighlightText = 0xFFFFFF;
constexpr uintptr_t kCaretTimer = 1;
constexpr uint32_t kCaretBlink = 530;
constexpr int kEditTextTop = 5;

} // namespace

bool EqualsClass(std::wstring_view a, std::wstring_view b)
{
    return EqualsNoCase(a, b);
}

void StaticControl::SetIcon(const Image* pIcon)
{
    m_pIcon = pIcon;
    Invalidate();
}

void StaticControl::OnDefaultPaint(Canvas& dc)
{
    uint32_t nStyle = GetStyle();
    // The low four bits select the kind. SS_ICON is checked first because its value also matches
    // the two alignment bits tested below.
    if ((nStyle & 0xF) == SS_ICON) {
        // A null icon paints nothing, so the parent's background shows through.
        if (m_pIcon)
            dc.DrawImage(0, 0, *m_pIcon);
        return;
    }
    // Text always wraps at words; only the horizontal alignment and prefix handling vary with the
    // style.
    unsigned nFormat = DT_WORDBREAK;
    if ((nStyle & 0x3) == SS_CENTER)
        nFormat |= DT_CENTER;
    else if ((nStyle & 0x3) == SS_RIGHT)
        nFormat |= DT_RIGHT;
    if (nStyle & SS_NOPREFIX)
        nFormat |= DT_NOPREFIX;
    dc.SetBkMode(BackgroundMode::Transparent);
    dc.SetTextColor(IsWindowEnabled() ? 0x000000 : kGrayText);
    Rect rc = GetClientRect();
    dc.DrawText(GetWindowText(), rc, nFormat);
}

const MessageMap& PushButton::GetMessageMap() const
{
    // A double click is treated as a second press, so a quick second click still presses the
    // button and can click it.
    static const MessageMap map(&Window::GetMessageMap(),
                                {
                                    OnMouse(WM_LBUTTONDOWN, &PushButton::OnLButtonDown),
                                    OnMouse(WM_LBUTTONDBLCLK, &PushButton::OnLButtonDown),
                                    OnMouse(WM_LBUTTONUP, &PushButton::OnLButtonUp),
                                    OnMouse(WM_MOUSEMOVE, &PushButton::OnMouseMove),
                                    OnMessage(WM_KEYDOWN, &PushButton::OnKeyDown),
                                });
    return map;
}

void PushButton::OnLButtonDown(UINT, Point)
{
    // The mouse is captured so the release arrives here even when it happens outside the button.
    m_bPressed = true;
    m_bInside = true;
    SetCapture();
    Invalidate();
}

void PushButton::OnMouseMove(UINT, Point pt)
{
    bool bInside = GetClientRect().Contains(pt);
    // The inside flag is tracked only while pressed. IsPressed needs both flags, so dragging out
    // draws the button raised, and dragging back in draws it pressed again.
    if (m_bPressed && bInside != m_bInside) {
        m_bInside = bInside;
        Invalidate();
    }
}

void PushButton::OnLButtonUp(UINT, Point pt)
{
    if (!m_bPressed)
        return;
    m_bPressed = false;
    ReleaseCapture();
    Invalidate();
    // The button clicks only when it is released over itself; releasing outside cancels the press.
    if (GetClientRect().Contains(pt))
        Click();
}

LRESULT PushButton::OnKeyDown(WPARAM wParam, LPARAM lParam)
{
    // Space always clicks. Enter clicks only a button without BS_DEFPUSHBUTTON; on the default
    // button Enter goes to the parent, which handles it as the dialog's Enter.
    if (wParam == ' ' || (wParam == VK_RETURN && (GetStyle() & BS_DEFPUSHBUTTON) == 0)) {
        Click();
        return 0;
    }
    return GetParent() ? GetParent()->SendMessage(WM_KEYDOWN, wParam, lParam) : 0;
}

void PushButton::Click()
{
    // With no parent the click goes nowhere. The parent receives the control id and BN_CLICKED in
    // wParam and the button's handle in lParam.
    if (Window* pParent = GetParent())
        pParent->SendMessage(WM_COMMAND, MakeWParam(GetDlgCtrlID(), BN_CLICKED),
                             static_cast<LPARAM>(GetSafeHwnd()));
}

void PushButton::OnDefaultPaint(Canvas& dc)
{
    Rect rc = GetClientRect();
    dc.FillSolidRect(rc, IsPressed() ? kFacePressed : kFace);
    // The highlighted border marks both the default button and the focused one.
    bool bDefault = (GetStyle() & BS_DEFPUSHBUTTON) != 0 || GetFocus() == this;
    dc.FrameRect(rc, bDefault ? kBorderDefault : kBorder);
    dc.SetBkMode(BackgroundMode::Transparent);
    dc.SetTextColor(IsWindowEnabled() ? 0x000000 : kGrayText);
    // The label shifts by one pixel while pressed, so the button looks pushed in.
    if (IsPressed())
        rc.Offset(1, 1);
    dc.DrawText(GetWindowText(), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

const MessageMap& EditControl::GetMessageMap() const
{
    static const MessageMap map(&Window::GetMessageMap(),
                                {
                                    OnMouse(WM_LBUTTONDOWN, &EditControl::OnLButtonDown),
                                    OnMouse(WM_MOUSEMOVE, &EditControl::OnMouseMove),
                                    OnMouse(WM_LBUTTONUP, &EditControl::OnLButtonUp),
                                    OnMessage(WM_KEYDOWN, &EditControl::OnKeyDown),
                                    OnMessage(WM_CHAR, &EditControl::OnChar),
                                    platform::OnTimer(&EditControl::OnTimer),
                                    OnSignal(WM_SETFOCUS, &EditControl::OnSetFocus),
                                    OnSignal(WM_KILLFOCUS, &EditControl::OnKillFocus),
                                });
    return map;
}

const Font& EditControl::CurrentFont() const
{
    // The fallback is built once, on the first call, and serves every edit that has no font set.
    static const Font fallback = Font::GetDefault();
    return GetFont() ? *GetFont() : fallback;
}

std::pair<size_t, size_t> EditControl::GetSel() const
{
    return {std::min(m_nAnchor, m_nCaret), std::max(m_nAnchor, m_nCaret)};
}

void EditControl::SetSel(size_t nStart, size_t nEnd)
{
    size_t nLength = GetWindowText().size();
    // Both ends are clamped to the text length. The anchor takes nStart and the caret nEnd, so a
    // reversed pair leaves the caret at the front; GetSel still returns them in order.
    m_nAnchor = std::min(nStart, nLength);
    m_nCaret = std::min(nEnd, nLength);
    Invalidate();
}

void EditControl::MoveCaret(size_t nPos, bool bExtend)
{
    m_nCaret = std::min(nPos, GetWindowText().size());
    if (!bExtend)
        m_nAnchor = m_nCaret;
    // The caret is shown at once after every move, whatever phase the blink timer was in.
    m_bCaretOn = true;
    Invalidate();
}

void EditControl::ReplaceSelection(std::wstring_view text)
{
    auto [nStart, nEnd] = GetSel();
    std::wstring strText = GetWindowText();
    // The room is the limit minus the length that remains once the selection is removed, and never
    // less than zero. For example, with a limit of 10, 8 characters and 2 of them selected, 6
    // remain, so 4 characters of the new text fit. When the remainder already exceeds a lowered
    // limit, the room is 0 and nothing is inserted.
    size_t nRoom = m_nLimit - std::min(m_nLimit, strText.size() - (nEnd - nStart));
    text = text.substr(0, nRoom);
    strText.replace(nStart, nEnd - nStart, text);
    SetWindowText(strText);
    MoveCaret(nStart + text.size(), false);
}

size_t EditControl::HitTestText(int x) const
{
    const std::wstring& strText = GetWindowText();
    // The text is drawn at 2 - m_nScroll, so this turns the client x into a position within the
    // text.
    int nTarget = x - 2 + m_nScroll;
    for (size_t i = 0; i < strText.size(); ++i) {
        int nLeft = CurrentFont().GetTextWidth(std::wstring_view(strText).substr(0, i));
        int nRight = CurrentFont().GetTextWidth(std::wstring_view(strText).substr(0, i + 1));
        // The click lands before character i when it is left of that character's midpoint. For
        // example, with characters 6 pixels wide and a target of 8, character 0 has its midpoint
        // at 3 and fails; character 1 spans 6 to 12 with midpoint 9, so the result is 1.
        if (nTarget < (nLeft + nRight) / 2)
            return i;
    }
    // A click past the last midpoint puts the caret at the end.
    return strText.size();
}

void EditControl::OnLButtonDown(UINT nFlags, Point pt)
{
    SetFocus();
    // Shift on the press extends the existing selection instead of starting a new one.
    MoveCaret(HitTestText(pt.x), (nFlags & MK_SHIFT) != 0);
    m_bSelecting = true;
    SetCapture();
}

void EditControl::OnMouseMove(UINT, Point pt)
{
    if (m_bSelecting)
        MoveCaret(HitTestText(pt.x), true);
}

void EditControl::OnLButtonUp(UINT, Point)
{
    if (m_bSelecting) {
        m_bSelecting = false;
        ReleaseCapture();
    }
}

LRESULT EditControl::OnKeyDown(WPARAM wParam, LPARAM lParam)
{
    bool bShift = false; // the display reports modifiers with the mouse only; Shift+arrows extend later
    size_t nLength = GetWindowText().size();
    switch (wParam) {
    case VK_LEFT:
        MoveCaret(m_nCaret > 0 ? m_nCaret - 1 : 0, bShift);
        return 0;
    case VK_RIGHT:
        MoveCaret(m_nCaret + 1, bShift);
        return 0;
    case VK_HOME:
        MoveCaret(0, bShift);
        return 0;
    case VK_END:
        MoveCaret(nLength, bShift);
        return 0;
    case VK_BACK:
        // With no selection, Backspace first widens the selection by one character to the left, so
        // the empty replacement deletes that character. At index 0 nothing is selected and the
        // text stays as it is.
        if (m_nAnchor == m_nCaret && m_nCaret > 0)
            m_nAnchor = m_nCaret - 1;
        ReplaceSelection(L"");
        return 0;
    case VK_DELETE:
        // Delete widens the selection by one character to the right instead, unless the caret is
        // at the end.
        if (m_nAnchor == m_nCaret && m_nCaret < nLength)
            m_nAnchor = m_nCaret + 1;
        ReplaceSelection(L"");
        return 0;
    default:
        // Enter, Escape and the rest belong to the dialog.
        return GetParent() ? GetParent()->SendMessage(WM_KEYDOWN, wParam, lParam) : 0;
    }
}

LRESULT EditControl::OnChar(WPARAM wParam, LPARAM)
{
    auto ch = static_cast<wchar_t>(wParam);
    // Control characters below 0x20 and 0x7F are not inserted; Backspace and Delete arrive through
    // OnKeyDown instead.
    if (ch >= 0x20 && ch != 0x7F)
        ReplaceSelection(std::wstring_view(&ch, 1));
    return 0;
}

void EditControl::OnTimer(uintptr_t nIdEvent)
{
    // Only the caret timer toggles the caret; any other timer id is ignored.
    if (nIdEvent == kCaretTimer) {
        m_bCaretOn = !m_bCaretOn;
        Invalidate();
    }
}

void EditControl::OnSetFocus()
{
    m_bCaretOn = true;
    // The blink timer runs only while the edit has the focus, and OnKillFocus stops it.
    SetTimer(kCaretTimer, kCaretBlink);
    Invalidate();
}

void EditControl::OnKillFocus()
{
    KillTimer(kCaretTimer);
    m_bCaretOn = false;
    Invalidate();
}

void EditControl::OnDefaultPaint(Canvas& dc)
{
    Rect rc = GetClientRect();
    dc.FillSolidRect(rc, IsWindowEnabled() ? 0xFFFFFF : 0xF0F0F0);
    dc.FrameRect(rc, GetFocus() == this ? kBorderDefault : 0x7A7A7A);
    const std::wstring& strText = GetWindowText();
    const Font& font = CurrentFont();
    int nTextHeight = font.GetMetrics().nHeight;
    // Centred in a box of one line's height; in a taller box the one line stays at its top.
    int nTop = std::clamp((rc.Height() - nTextHeight) / 2, 0, kEditTextTop);

    // Keep the caret inside the box.
    int nCaretX = font.GetTextWidth(std::wstring_view(strText).substr(0, m_nCaret));
    // The text area leaves 2 pixels on each side. For example, with the caret 300 pixels into the
    // text and a box 204 pixels wide, the inner width is 200 and the scroll becomes 100, so the
    // caret sits at the right edge.
    int nInner = std::max(1, rc.Width() - 4);
    if (nCaretX - m_nScroll > nInner)
        m_nScroll = nCaretX - nInner;
    // A caret left of the visible part scrolls the text back so the caret is at the left edge.
    if (nCaretX < m_nScroll)
        m_nScroll = nCaretX;

    // The guard restores the clip, font and colours when painting ends, so the parent's later
    // painting is not affected.
    Canvas::StateGuard guard(dc);
    // Text is clipped inside the 1-pixel frame, so scrolled text never covers the border.
    dc.IntersectClipRect(Rect{1, 1, rc.right - 1, rc.bottom - 1});
    dc.SelectFont(font);
    int x = 2 - m_nScroll;
    auto [nStart, nEnd] = GetSel();
    std::wstring_view view(strText);
    dc.SetBkMode(BackgroundMode::Transparent);
    dc.SetTextColor(0x000000);
    // The text is drawn in three runs: before the selection, the selection on the highlight
    // colour, and after it. Each run starts where the previous one's measured width ends.
    dc.TextOut(x, nTop, view.substr(0, nStart));
    int xSel = x + font.GetTextWidth(view.substr(0, nStart));
    if (nEnd > nStart) {
        int nSelWidth = font.GetTextWidth(view.substr(nStart, nEnd - nStart));
        dc.FillSolidRect(Rect::FromSize(xSel, nTop, nSelWidth, nTextHeight), kHighlight);
        dc.SetTextColor(kHighlightText);
        dc.TextOut(xSel, nTop, view.substr(nStart, nEnd - nStart));
        dc.SetTextColor(0x000000);
        xSel += nSelWidth;
    }
    dc.TextOut(xSel, nTop, view.substr(nEnd));
    // The caret is drawn only while the blink phase is on and this edit has the focus.
    if (m_bCaretOn && GetFocus() == this)
        dc.DrawLine(Point{nCaretX - m_nScroll + 2, nTop}, Point{nCaretX - m_nScroll + 2, nTop + nTextHeight},
                    0x000000);
}

} // namespace platform
