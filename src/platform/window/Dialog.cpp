/*
 * Builds a dialog from a DialogTemplate and runs it modally or modeless. CreateDialogFont narrows
 * the template's font until TextsFit finds that every static text fits its rectangle.
 * CreateFromTemplate then creates the hidden dialog window and one child per template control,
 * which m_arrTemplateControls owns. It calls OnInitDialog and only then shows the dialog. DoModal
 * and CreateModeless both go through CreateFromTemplate; DoModal then runs the nested loop and
 * tears the window and its controls down. Enter, Escape and WM_CLOSE are turned into the IDOK and
 * IDCANCEL paths, which end in EndDialog.
 */
#include "platform/window/Dialog.h"

#include "platform/gdi/Canvas.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/StockControls.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <cassert>

namespace platform {

namespace {

// Any class other than these three gets a plain Window, so every template control gets an object
// and an id that GetDlgItem and SubclassDlgItem can find.
std::unique_ptr<Window> MakeStockControl(const std::wstring& strClass)
{
    if (EqualsClass(strClass, L"BUTTON"))
        return std::make_unique<PushButton>();
    if (EqualsClass(strClass, L"STATIC"))
        return std::make_unique<StaticControl>();
    if (EqualsClass(strClass, L"EDIT"))
        return std::make_unique<EditControl>();
    // A class the dialog supplies itself: a plain window holds the place until SubclassDlgItem.
    return std::make_unique<Window>();
}

// True when every static text of the template fits its rectangle in the font, wrapped at words
// as the static control draws it.
bool TextsFit(const DialogTemplate& dialogTemplate, const Font& font)
{
    MemoryCanvas measure;
    measure.SelectFont(font);
    for (const DialogControlTemplate& control : dialogTemplate.arrControls) {
        // Other classes, icon statics (the low four style bits equal SS_ICON) and empty texts have
        // nothing to measure.
        if (!EqualsClass(control.strClass, L"STATIC") || (control.nStyle & 0xF) == SS_ICON ||
            control.strText.empty())
            continue;
        const Rect rcControl = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy);
        // The width is the control's and the height starts at zero, so DT_CALCRECT wraps at that
        // width and reports the height the text needs.
        Rect rc{0, 0, rcControl.Width(), 0};
        const unsigned nPrefix = (control.nStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0u;
        measure.DrawText(control.strText, rc, DT_WORDBREAK | DT_CALCRECT | nPrefix);
        // A single word wider than the control leaves rc wider than the control, which also counts
        // as not fitting.
        if (rc.Width() > rcControl.Width() || rc.Height() > rcControl.Height())
            return false;
    }
    return true;
}

} // namespace

Font CreateDialogFont(const DialogTemplate& dialogTemplate)
{
    FontDescription desc{dialogTemplate.strFont, DialogFontHeight(dialogTemplate.nPointSize)};
    Font font = Font::Create(desc);
    // Semi-condensed first (a condensed face of the family where the machine has one), then a
    // little narrower at a time; below three quarters text gets hard to read, so it stops there.
    for (int nStretch : {87, 85, 83, 81, 79, 77, 75}) {
        // The test at the top checks the font made in the previous pass. The last one, at 75, is
        // returned untested even if texts still overflow. A null font stops the narrowing and is
        // returned as it is.
        if (font.IsNull() || TextsFit(dialogTemplate, font))
            break;
        desc.nStretch = nStretch;
        font = Font::Create(desc);
    }
    return font;
}

// m_template is a reference, so the template must outlive the dialog.
Dialog::Dialog(const DialogTemplate& dialogTemplate, Window* pParent)
    : m_template(dialogTemplate), m_pParentWindow(pParent)
{
}

Dialog::~Dialog()
{
    // Destroys the window of a modeless dialog when its object goes.
    DestroyWindow();
}

const MessageMap& Dialog::GetMessageMap() const
{
    static const MessageMap map(&Window::GetMessageMap(),
                                {
                                    OnMessage(WM_COMMAND, &Dialog::OnCommandMessage),
                                    OnMessage(WM_KEYDOWN, &Dialog::OnKeyDown),
                                    OnSignal(WM_CLOSE, &Dialog::OnClose),
                                });
    return map;
}

bool Dialog::CreateFromTemplate(Window* pParent)
{
    m_font = CreateDialogFont(m_template);
    SetFont(&m_font, false);
    Rect rc = DialogUnitsToPixels(m_template.x, m_template.y, m_template.cx, m_template.cy);
    uint32_t nStyle = m_template.nStyle;
    // Only a top-level or parentless dialog is placed by InitialRect; a child dialog keeps the
    // template's position inside its parent.
    if (!(nStyle & WS_CHILD) || !pParent)
        rc = InitialRect(rc, pParent ? pParent->GetTopLevel() : nullptr);
    // Controls come first and the dialog shows itself after OnInitDialog, as templates expect.
    if (!Create(pParent, rc, nStyle & ~WS_VISIBLE, m_template.nId, m_template.strCaption))
        return false;
    for (const DialogControlTemplate& control : m_template.arrControls) {
        std::unique_ptr<Window> pControl = MakeStockControl(control.strClass);
        Rect rcControl = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy);
        // A control whose Create fails is dropped, so its id is later not found.
        if (pControl->Create(this, rcControl, control.nStyle | WS_CHILD, control.nId, control.strText))
            m_arrTemplateControls.push_back(std::move(pControl));
    }
    // OnInitDialog may destroy the window. The handle, which is never reused, is looked up
    // afterwards to tell whether the dialog still exists.
    HWND hSelf = GetSafeHwnd();
    OnInitDialog();
    if (!WindowSystem::Get() || !WindowSystem::Get()->Lookup(hSelf))
        return false;
    if (nStyle & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return true;
}

Rect Dialog::InitialRect(const Rect& rcTemplate, Window* pOwner) const
{
    auto pSystem = WindowSystem::Get();
    // Without a window system, a 1024 x 768 screen is assumed.
    const Size screen = pSystem ? pSystem->GetDriver().GetScreenSize() : Size{1024, 768};
    Rect rcOver{0, 0, screen.cx, screen.cy};
    // Centring is over SetCenterRect's rectangle first, then over a visible, non-minimised owner,
    // else over the whole screen.
    if (m_rcCenter)
        rcOver = *m_rcCenter;
    else if (pOwner && pOwner->IsWindowVisible() && !pOwner->IsIconic())
        rcOver = pOwner->GetWindowRect();
    const Size size = rcTemplate.GetSize();
    // For example, a 300 x 200 dialog on a 1024 x 768 screen opens at (362, 284).
    int x = rcOver.left + (rcOver.Width() - size.cx) / 2;
    int y = rcOver.top + (rcOver.Height() - size.cy) / 2;
    // Wholly on the screen; where it is larger than the screen, its top-left corner shows.
    x = std::max(0, std::min(x, screen.cx - size.cx));
    y = std::max(0, std::min(y, screen.cy - size.cy));
    return Rect::FromSize(x, y, size.cx, size.cy);
}

int Dialog::DoModal()
{
    // A dialog runs one modal loop at a time; a release build refuses a second one.
    assert(!IsCreated() && "DoModal on a dialog that is open already");
    if (IsCreated())
        return -1;
    // The dialog is created under the parent's top-level window, not under the parent itself.
    if (!CreateFromTemplate(m_pParentWindow ? m_pParentWindow->GetTopLevel() : nullptr))
        return -1;
    // A modal dialog is shown even if its template lacks WS_VISIBLE, since the loop waits on it.
    if (!(GetStyle() & WS_VISIBLE))
        ShowWindow(SW_SHOW);
    int nResult = RunModalLoop();
    DestroyWindow();
    // Without this, a second DoModal would append a second set of controls after the old ones.
    m_arrTemplateControls.clear();
    return nResult;
}

bool Dialog::CreateModeless(Window* pParent)
{
    return !IsCreated() && CreateFromTemplate(pParent);
}

bool Dialog::SubclassDlgItem(uint32_t nId, Window& control)
{
    // Only placeholders that were not yet replaced are found. A control that is already created is
    // refused.
    auto it = std::find_if(m_arrTemplateControls.begin(), m_arrTemplateControls.end(),
                           [nId](const auto& pControl) { return pControl->GetDlgCtrlID() == nId; });
    if (it == m_arrTemplateControls.end() || control.IsCreated())
        return false;
    Window& placeholder = **it;
    // When the placeholder is not among the children, nIndex equals the size, and the control goes
    // at the end.
    size_t nIndex = static_cast<size_t>(std::find(m_arrChildren.begin(), m_arrChildren.end(), &placeholder) -
                                        m_arrChildren.begin());
    // Rectangle, style and text are copied before the placeholder is destroyed. If Create then
    // fails, the template's control is gone all the same.
    Rect rc = placeholder.GetWindowRectInParent();
    uint32_t nStyle = placeholder.GetStyle();
    std::wstring strText = placeholder.GetWindowText();
    placeholder.DestroyWindow();
    m_arrTemplateControls.erase(it);
    // The control is created hidden and shown only once it is back in the placeholder's slot.
    if (!control.Create(this, rc, nStyle & ~WS_VISIBLE, nId, strText))
        return false;
    // Keep the template's order, which is the controls' z-order.
    std::erase(m_arrChildren, &control);
    m_arrChildren.insert(
        m_arrChildren.begin() + static_cast<ptrdiff_t>(std::min(nIndex, m_arrChildren.size())), &control);
    if (nStyle & WS_VISIBLE)
        control.ShowWindow(SW_SHOW);
    return true;
}

Dialog::OutsideMessageFilter Dialog::GetOutsideMessageFilter() const
{
    // Beyond the messages every program may send, other programs may send only WM_COMMAND.
    return [](UINT nMsg) { return IsOpenToEveryProgram(nMsg) || nMsg == WM_COMMAND; };
}

LRESULT Dialog::OnCommandMessage(WPARAM wParam, LPARAM)
{
    // Only button clicks count. OK and Cancel go through the virtual OnOK and OnCancel, so a
    // subclass decides what they do.
    if (HighWord(wParam) != BN_CLICKED)
        return 0;
    if (LowWord(wParam) == IDOK)
        OnOK();
    else if (LowWord(wParam) == IDCANCEL)
        OnCancel();
    return 0;
}

LRESULT Dialog::OnKeyDown(WPARAM wParam, LPARAM)
{
    // Enter and Escape are sent back to the dialog as clicked IDOK and IDCANCEL commands, so they
    // take the same WM_COMMAND path as the buttons. Other keys go to the parent, whose result is
    // returned.
    if (wParam == VK_RETURN)
        SendMessage(WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
    else if (wParam == VK_ESCAPE)
        SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
    else if (GetParent())
        return GetParent()->SendMessage(WM_KEYDOWN, wParam, 0);
    return 0;
}

void Dialog::OnClose()
{
    OnCancel();
}

void Dialog::OnDefaultPaint(Canvas& dc)
{
    // Fills the whole client area with the button-face grey.
    dc.FillSolidRect(GetClientRect(), kDialogBackground);
}

} // namespace platform
