/*
 * Implements the bitmap push button. A message map routes paint, mouse, timer and cursor messages
 * to handlers that move m_nState, m_bPressed and m_bLatched and then repaint. Drawing goes through
 * DrawAt, fed by PictureFor and GetCaptionColor, so WM_PAINT and an owner's own painting draw the
 * same way. Until SetImages runs, every picture is empty. Two timers share OnTimer: the hover
 * timer ends Hover once the pointer is gone, and the blink timer steps the caption colour using
 * the replaceable clock.
 */
#include "controls/CBmpButton.h"

#include "controls/CPictureEx.h"
#include "platform/window/Dialog.h"
#include "platform/window/MessageMap.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowSystem.h"

#include <chrono>
#include <initializer_list>

namespace {

// Truncating the count to 32 bits makes it wrap about every 49.7 days. OnBlinkTimer only ever
// subtracts two readings, so the wrap does no harm.
uint32_t SteadyMilliseconds()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

platform::Font MakeCaptionFont()
{
    platform::FontDescription desc;
    desc.strFace = L"Verdana";
    desc.nHeight = 18;
    desc.nWeight = platform::kFontWeightBold;
    desc.nCharSet = platform::kRussianCharSet;
    return platform::Font::Create(desc);
}

} // namespace

CBmpButton::CBmpButton()
    : m_pPicNormal(std::make_unique<CPictureEx>(this)), m_pPicHover(std::make_unique<CPictureEx>(this)),
      m_pPicPressed(std::make_unique<CPictureEx>(this)), m_pPicDisabled(std::make_unique<CPictureEx>(this)),
      m_font(MakeCaptionFont()), m_clock(SteadyMilliseconds)
{
    // The second press of a double click must arrive as WM_LBUTTONDBLCLK, which the button
    // swallows: that is what makes a double click one click and one release.
    SetWantsDoubleClicks(true);
}

CBmpButton::~CBmpButton()
{
    // While the derived object still exists, so WM_DESTROY meets this class's handlers.
    DestroyWindow();
}

const platform::MessageMap& CBmpButton::GetMessageMap() const
{
    using namespace platform;
    // Built once on first use and shared by every button; messages not listed fall through to the
    // base window's map. WM_LBUTTONDBLCLK gets a raw handler that returns 0 and does nothing,
    // which is what swallows it.
    static const MessageMap map(&Window::GetMessageMap(),
                                {
                                    platform::OnPaint(&CBmpButton::OnPaint),
                                    OnMouse(WM_LBUTTONDOWN, &CBmpButton::OnLButtonDown),
                                    OnMouse(WM_LBUTTONUP, &CBmpButton::OnLButtonUp),
                                    OnMessage(WM_LBUTTONDBLCLK, &CBmpButton::OnLButtonDblClk),
                                    OnMouse(WM_MOUSEMOVE, &CBmpButton::OnMouseMove),
                                    platform::OnTimer(&CBmpButton::OnTimer),
                                    OnMessage(WM_SETCURSOR, &CBmpButton::OnSetCursor),
                                });
    return map;
}

bool CBmpButton::Create(const std::wstring& strCaption, uint32_t nStyle, const platform::Rect& rect,
                        platform::Window* pParent, uint32_t nId)
{
    if (!pParent || !pParent->IsCreated())
        return false;
    return platform::Window::Create(pParent, rect, nStyle | platform::WS_CHILD, nId, strCaption);
}

bool CBmpButton::SubclassDlgItem(uint32_t nId, platform::Dialog& dialog)
{
    return dialog.SubclassDlgItem(nId, *this);
}

bool CBmpButton::SetImages(int nNormal, std::string_view strNormalType, int nHover,
                           std::string_view strHoverType, int nPressed, std::string_view strPressedType,
                           int nDisabled, std::string_view strDisabledType)
{
    // A negative id or a failed load unloads the picture, so nothing left from an earlier
    // SetImages call keeps drawing; only a loaded picture is started.
    auto load = [&](CPictureEx& picture, int nId, std::string_view strType) {
        if (nId < 0 || !picture.LoadFromResource(static_cast<uint32_t>(nId), strType)) {
            picture.Unload();
            return false;
        }
        picture.Start();
        return true;
    };
    const bool bNormal = load(*m_pPicNormal, nNormal, strNormalType);
    bool bAll = bNormal;
    // A state that shows the normal picture (its id below 0, or the normal id and type again)
    // draws the normal picture itself: one copy and, for an animated picture, one animation
    // instead of up to four running side by side.
    const CPictureEx** ppShown[] = {&m_pShownHover, &m_pShownPressed, &m_pShownDisabled};
    CPictureEx* pOwn[] = {m_pPicHover.get(), m_pPicPressed.get(), m_pPicDisabled.get()};
    const int arrIds[] = {nHover, nPressed, nDisabled};
    const std::string_view arrTypes[] = {strHoverType, strPressedType, strDisabledType};
    for (size_t i = 0; i < 3; ++i) {
        // Example: SetImages(10, "GIF", -1, "GIF", 11, "GIF", 10, "GIF") points hover and disabled
        // at the normal picture and loads 11 for pressed. The result is true only when 10 and 11
        // both loaded, since a shared state counts as loaded exactly when the normal picture did.
        if (arrIds[i] < 0 || (arrIds[i] == nNormal && arrTypes[i] == strNormalType)) {
            pOwn[i]->Unload();
            *ppShown[i] = m_pPicNormal.get();
            bAll = bNormal && bAll;
        } else {
            *ppShown[i] = pOwn[i];
            bAll = load(*pOwn[i], arrIds[i], arrTypes[i]) && bAll;
        }
    }
    Invalidate();
    return bAll;
}

void CBmpButton::SetLoopPause(float nLoopPause)
{
    for (CPictureEx* pPicture :
         {m_pPicNormal.get(), m_pPicHover.get(), m_pPicPressed.get(), m_pPicDisabled.get()})
        pPicture->SetLoopPause(nLoopPause);
}

const CPictureEx& CBmpButton::PictureFor(State state) const
{
    switch (state) {
    case State::Pressed:
        return *m_pShownPressed;
    case State::Hover:
        // m_bLatched, which only SetReleased changes, picks between the pressed and the normal
        // picture here; in toggle mode the hover picture is never drawn.
        if (m_bToggle)
            return m_bLatched ? *m_pShownPressed : *m_pPicNormal;
        return *m_pShownHover;
    case State::Disabled:
        return *m_pShownDisabled;
    case State::Normal:
        break;
    }
    return *m_pPicNormal;
}

platform::COLORREF CBmpButton::GetCaptionColor() const
{
    if (m_nState == State::Hover)
        return m_nHoverTextColor.value_or(m_nTextColor);
    return m_bBlinking ? m_nBlinkColor : m_nTextColor;
}

void CBmpButton::DrawAt(platform::Canvas& dc, int x, int y) const
{
    platform::Canvas::StateGuard guard(dc);
    const CPictureEx& picture = PictureFor(m_nState);
    dc.SetBkMode(platform::BackgroundMode::Transparent);
    platform::Rect rc = GetClientRect();
    rc.Offset(x, y);
    // The picture is drawn whole, also where it is larger than the button's window (the list's
    // row buttons are); the caption stops at the rectangle its margins give, since text drawn
    // without DT_NOCLIP is clipped to its rectangle. The button's own paint is clipped to its
    // window anyway.
    picture.DrawAt(dc, m_nTransparent, x, y);
    if (m_strCaption.empty())
        return;
    dc.SelectFont(m_pFontOverride ? *m_pFontOverride : m_font);
    dc.SetTextColor(GetCaptionColor());
    // Example: margins (4, 2, -4, 0) on a 100 by 30 button drawn at (0, 0) give the caption the
    // rectangle left -4, top -2, right 96, bottom 30.
    rc.left -= m_nMarginLeft;
    rc.top -= m_nMarginTop;
    rc.right += m_nMarginRight;
    rc.bottom += m_nMarginBottom;
    dc.DrawText(m_strCaption, rc, 0);
}

void CBmpButton::OnPaint()
{
    if (m_bPaintedByOwner)
        return;
    platform::PaintDC dc(this);
    DrawAt(dc, 0, 0);
}

void CBmpButton::SetReleased(bool bReleased)
{
    // The state is set directly and no notification goes out, so the parent hears nothing of an
    // owner's latch or unlatch.
    m_bLatched = !bReleased;
    m_nState = bReleased ? State::Normal : State::Pressed;
    Invalidate();
}

void CBmpButton::SetState(State state)
{
    m_nState = state;
    Invalidate();
}

void CBmpButton::SetCaption(std::wstring_view strCaption)
{
    m_strCaption.assign(strCaption.substr(0, kMaxCaption));
    Invalidate();
}

void CBmpButton::SetTextMargins(int nLeft, int nTop, int nRight, int nBottom)
{
    m_nMarginLeft = nLeft;
    m_nMarginTop = nTop;
    m_nMarginRight = nRight;
    m_nMarginBottom = nBottom;
}

void CBmpButton::SetClock(Clock clock)
{
    // An empty function falls back to the steady clock, so m_clock() is never called empty and
    // OnBlinkTimer cannot throw std::bad_function_call.
    m_clock = clock ? std::move(clock) : Clock(SteadyMilliseconds);
}

bool CBmpButton::StartBlink(float nMilliseconds)
{
    // The timer is requested first, so a button without a window returns false with its blink
    // state untouched. Calling this again while blinking restarts the countdown from nMilliseconds
    // and the colour from kBlinkColorA.
    if (!SetTimer(kBlinkTimer, kBlinkInterval))
        return false;
    m_bBlinking = true;
    m_nBlinkRemaining = nMilliseconds;
    m_nBlinkLastTime = m_clock();
    m_nBlinkColorA = kBlinkColorA;
    m_nBlinkColorB = kBlinkColorB;
    m_nBlinkColor = m_nBlinkColorA;
    Invalidate();
    return true;
}

bool CBmpButton::SetTooltip(const wchar_t* pszText)
{
    if (!pszText || !m_toolTip.AddTool(*this, pszText))
        return false;
    m_toolTip.SetTipBkColor(0xFFFFFF);
    m_toolTip.SetTipTextColor(0x000000);
    return true;
}

void CBmpButton::Notify(platform::UINT nCode)
{
    NMBMPBUTTON nm;
    nm.pData = m_pData;
    NotifyParent(nm.hdr, nCode);
}

void CBmpButton::OnLButtonDown(platform::UINT, platform::Point)
{
    if (m_bInactive)
        return;
    // m_bPressed is set even in toggle mode, where the state stays as it is and no BMPBN_PUSHED
    // goes out, so the release that follows still reports BMPBN_CLICKED.
    m_bPressed = true;
    if (m_bToggle)
        return;
    m_nState = State::Pressed;
    // Before the notification: its handler may destroy the button.
    Invalidate();
    Notify(BMPBN_PUSHED);
}

void CBmpButton::OnLButtonUp(platform::UINT, platform::Point)
{
    if (m_bInactive)
        return;
    // State and m_bPressed are settled before Notify, which comes last, as in OnLButtonDown,
    // because its handler may destroy the button.
    m_nState = State::Hover;
    Invalidate();
    platform::UINT nCode = m_bPressed ? BMPBN_CLICKED : BMPBN_RELEASED;
    m_bPressed = false;
    Notify(nCode);
}

platform::LRESULT CBmpButton::OnLButtonDblClk(platform::WPARAM, platform::LPARAM)
{
    return 0;
}

void CBmpButton::OnMouseMove(platform::UINT, platform::Point)
{
    if (m_bInactive)
        return;
    // The early return means repeated moves over the button neither repaint nor restart the hover
    // timer. A press outside toggle mode keeps Pressed until the release or a tick with the
    // pointer outside.
    if (m_nState == State::Hover || (m_nState == State::Pressed && !m_bToggle))
        return;
    m_nState = State::Hover;
    Invalidate();
    SetTimer(kHoverTimer, kHoverInterval);
}

void CBmpButton::OnTimer(uintptr_t nIdEvent)
{
    if (nIdEvent == kHoverTimer)
        OnHoverTimer();
    else if (nIdEvent == kBlinkTimer)
        OnBlinkTimer();
}

bool CBmpButton::IsPointerInside() const
{
    // The button sees no message once the pointer has left it, so it asks where the pointer is.
    auto pSystem = platform::WindowSystem::Get();
    if (!pSystem)
        return false;
    // The cursor position is in screen coordinates, hence ScreenToClient before the test against
    // the client rectangle. Without a window system the pointer counts as outside, so the next
    // tick ends Hover.
    return GetClientRect().Contains(ScreenToClient(pSystem->GetDriver().GetCursorPos()));
}

void CBmpButton::OnHoverTimer()
{
    if (IsPointerInside())
        return;
    // Clearing m_bPressed here is what turns a release after the pointer comes back into
    // BMPBN_RELEASED instead of BMPBN_CLICKED. The next mouse move over the button starts the
    // timer again.
    m_nState = m_bToggle && m_bLatched ? State::Pressed : State::Normal;
    m_bPressed = false;
    KillTimer(kHoverTimer);
    Invalidate();
}

void CBmpButton::OnBlinkTimer()
{
    if (!m_bBlinking) {
        KillTimer(kBlinkTimer);
        return;
    }
    uint32_t nNow = m_clock();
    // Unsigned subtraction works modulo 2^32: a last reading of 4294967040 and a current one of
    // 256 give 512 ms. Example: StartBlink(3000) with ticks exactly 600 ms apart leaves 2400,
    // 1800, 1200 and 600, swapping the colour at each of them, then 0 at the fifth tick, which
    // ends the blink.
    m_nBlinkRemaining -= static_cast<float>(nNow - m_nBlinkLastTime);
    m_nBlinkLastTime = nNow;
    if (m_nBlinkRemaining > 0) {
        m_nBlinkColor = m_nBlinkColor == m_nBlinkColorA ? m_nBlinkColorB : m_nBlinkColorA;
    } else {
        KillTimer(kBlinkTimer);
        m_bBlinking = false;
    }
    Invalidate();
}

platform::LRESULT CBmpButton::OnSetCursor(platform::WPARAM wParam, platform::LPARAM lParam)
{
    // Returning 1 marks the message handled without setting any cursor.
    if (m_bInactive)
        return 1;
    // DefWindowProc offers WM_SETCURSOR to the parent first, which is how a button without a
    // cursor of its own lets the parent choose one.
    if (!m_hCursor)
        return DefWindowProc(platform::WM_SETCURSOR, wParam, lParam);
    if (auto pSystem = platform::WindowSystem::Get())
        pSystem->GetDriver().SetCursor(*m_hCursor);
    return 1;
}
