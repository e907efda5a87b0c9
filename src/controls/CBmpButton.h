#pragma once

// The launcher's push button: four pictures (normal, hover, pressed, disabled) from the program's
// "GIF" resources with an optional caption on top, a hand cursor, a tooltip, and clicks reported
// to the parent as WM_NOTIFY with an NMBMPBUTTON record (never as WM_COMMAND BN_CLICKED). A
// button can latch (toggle mode), can let its owner paint it (DrawAt), and can make its caption
// blink for a while.
//
// How the button follows the mouse. "pressed" is the pressed flag; the events are WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK and the ticks of the hover timer (id 1, every
// 200 ms), at which the button looks where the pointer is now. The first row that matches
// applies. An inactive button ignores the mouse messages (its timers still run).
//
//   state            event               condition             next     sent            also
//   ---------------  ------------------  --------------------  -------  --------------  --------------------
//   Normal/Disabled  mouse move          -                     Hover    -               start timer
//   Pressed          mouse move          toggle set            Hover    -               start timer
//   Pressed/Hover    mouse move          otherwise             (same)   -               -
//   any              button down         toggle clear          Pressed  BMPBN_PUSHED    pressed=1
//   any              button down         toggle set            (same)   -               pressed=1
//   any              button up           pressed               Hover    BMPBN_CLICKED   pressed=0
//   any              button up           not pressed           Hover    BMPBN_RELEASED  -
//   any              double click        -                     (same)   -               swallowed
//   any              timer tick          pointer inside        (same)   -               -
//   any              timer tick          out, toggle, latched  Pressed  -               pressed=0, stop timer
//   any              timer tick          out, otherwise        Normal   -               pressed=0, stop timer
//   any              SetReleased(true)   -                     Normal   -               latched=0
//   any              SetReleased(false)  -                     Pressed  -               latched=1
//
// The button never captures the mouse: a release goes to whatever window is under the pointer.
// Hence a press, a walk outside long enough for a tick, a return and a release is not a click:
//
//   pointer                          state    pressed  sent
//   moves onto the button            Hover    0        -
//   left button down                 Pressed  1        BMPBN_PUSHED
//   leaves; the timer ticks outside  Normal   0        -
//   comes back                       Hover    0        -
//   left button up                   Hover    0        BMPBN_RELEASED
//
// And a double click is one click and one release (the second press arrives as WM_LBUTTONDBLCLK):
//
//   left button down                 Pressed  1        BMPBN_PUSHED
//   left button up                   Hover    0        BMPBN_CLICKED
//   second press (WM_LBUTTONDBLCLK)  Hover    0        -
//   left button up                   Hover    0        BMPBN_RELEASED
//
// The picture each state shows:
//
//   state     toggle clear   toggle set
//   Normal    normal         normal
//   Pressed   pressed        pressed
//   Hover     hover          pressed when latched, else normal
//   Disabled  disabled       disabled
//
// Disabled is set only by owners (SetState); a mouse move over an active button still takes it to
// Hover, so an owner that wants it to stay also makes the button inactive.
//
// The caption is drawn in the hover text colour in Hover (the normal text colour until an owner
// sets one), else in the blink colour while blinking, else in the normal text colour.
//
// Thread rules: window thread only, every method. StartBlink included: a worker that wants a
// button to blink asks the window thread to do it (a posted message to the main window).

#include "platform/gdi/Canvas.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Geometry.h"
#include "platform/window/DisplayDriver.h"
#include "platform/window/Message.h"
#include "platform/window/ToolTip.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CPictureEx;

namespace platform {
class Dialog;
}

// The codes of the button's WM_NOTIFY (wParam = the button's control id, lParam = &NMBMPBUTTON).
inline constexpr platform::UINT BMPBN_CLICKED = 1229;  // released on the button after a press on it
inline constexpr platform::UINT BMPBN_PUSHED = 1230;   // pressed on the button, toggle mode off
inline constexpr platform::UINT BMPBN_RELEASED = 1231; // released on it without a press on it

// The record of a button's notification. Receivers cast the NMHDR* they get to this type and read
// it during the call only.
struct NMBMPBUTTON
{
    platform::NMHDR hdr;   // hwndFrom, idFrom, code
    void* pData = nullptr; // the button's data (SetData)
};

class CBmpButton : public platform::Window
{
public:
    enum class State : int32_t
    {
        Normal = 0,
        Pressed = 1,
        Hover = 2,
        Disabled = 3,
    };

    static constexpr uintptr_t kHoverTimer = 1;
    static constexpr uint32_t kHoverInterval = 200; // ms
    static constexpr uintptr_t kBlinkTimer = 2;
    static constexpr uint32_t kBlinkInterval = 600; // ms
    static constexpr platform::COLORREF kBlinkColorA = 0x619C5B;
    static constexpr platform::COLORREF kBlinkColorB = 0xFFFFFF;
    static constexpr platform::COLORREF kDefaultTransparent = 0xFF00FF;
    // Longest caption kept; longer ones are cut.
    static constexpr size_t kMaxCaption = 511;

    // Milliseconds from any fixed point, wrapping at 2^32 (what the blink measures time with).
    using Clock = std::function<uint32_t()>;

    CBmpButton();
    ~CBmpButton() override;

    // Makes the button a child of pParent. strCaption becomes the window text; the caption drawn
    // on the button is SetCaption's. False without a live parent.
    bool Create(const std::wstring& strCaption, uint32_t nStyle, const platform::Rect& rect,
                platform::Window* pParent, uint32_t nId);
    // Takes the place of the dialog's template control nId (its id, rectangle, style, window text
    // and z-order), the way a dialog binds its button members when it initialises.
    bool SubclassDlgItem(uint32_t nId, platform::Dialog& dialog);

    // Loads the four pictures from the program's resources and starts each that loaded (an
    // animated one then repaints the button after each frame). An id below 0 for hover, pressed
    // or disabled means the normal id and type. A picture that does not load stays empty and
    // draws nothing; a button without pictures is an invisible hot area that still works.
    // True when all four loaded.
    bool SetImages(int nNormal, std::string_view strNormalType, int nHover = -1,
                   std::string_view strHoverType = "GIF", int nPressed = -1,
                   std::string_view strPressedType = "GIF", int nDisabled = -1,
                   std::string_view strDisabledType = "GIF");

    // Paints the button with its top-left corner at (x, y) of dc: the state's picture, whole,
    // then the caption, clipped to the button's rectangle grown by the text margins. dc's state
    // is left as it was.
    void DrawAt(platform::Canvas& dc, int x, int y) const;

    // Toggle mode: released unlatches the button (Normal), otherwise it latches (Pressed).
    void SetReleased(bool bReleased);

    // Blinks the caption between kBlinkColorA and kBlinkColorB every kBlinkInterval ms for
    // nMilliseconds of the clock, then shows the normal colour again. False when the button has
    // no window (it could not tick).
    bool StartBlink(float nMilliseconds);
    bool IsBlinking() const { return m_bBlinking; }

    // Registers the button with its tooltip: text in black on white beside the pointer when it
    // rests on the button. Again with another text replaces the text. False for a null text or a
    // button without a window.
    bool SetTooltip(const wchar_t* pszText);
    const platform::ToolTip& GetToolTip() const { return m_toolTip; }

    // What the owner sets.
    void SetTransparentColor(platform::COLORREF nColor) { m_nTransparent = nColor; }
    void SetData(void* pData) { m_pData = pData; }
    void* GetData() const { return m_pData; }
    void SetToggle(bool bToggle) { m_bToggle = bToggle; }
    bool IsToggle() const { return m_bToggle; }
    // An inactive button ignores the mouse and leaves the cursor alone.
    void SetInactive(bool bInactive) { m_bInactive = bInactive; }
    // Kept up to kMaxCaption characters; lines break only at line breaks.
    void SetCaption(std::wstring_view strCaption);
    const std::wstring& GetCaption() const { return m_strCaption; }
    // Added to the button's rectangle for the caption: left - nLeft, top - nTop, right + nRight,
    // bottom + nBottom (negative values move an edge inward).
    void SetTextMargins(int nLeft, int nTop, int nRight, int nBottom);
    void SetTextColor(platform::COLORREF nColor) { m_nTextColor = nColor; }
    void SetHoverTextColor(platform::COLORREF nColor) { m_nHoverTextColor = nColor; }
    // Used for the caption instead of the own font while set; the owner keeps it alive.
    void SetFontOverride(const platform::Font* pFont) { m_pFontOverride = pFont; }
    // Extra repetitions of the first frame after each pass of an animated picture, for every
    // picture of the button, loaded or still to come: the face rests between its passes and does
    // not repaint the button while it rests.
    void SetLoopPause(float nLoopPause);
    // The button's own WM_PAINT then draws nothing: the owner draws it with DrawAt.
    void SetPaintedByOwner(bool bPaintedByOwner) { m_bPaintedByOwner = bPaintedByOwner; }
    // The cursor over the button (the hand by default); none lets the parent choose.
    void SetCursor(std::optional<platform::CursorKind> cursor) { m_hCursor = cursor; }
    // Sets the state directly (Disabled is only ever set this way) and repaints.
    void SetState(State state);

    State GetState() const { return m_nState; }
    bool IsPressed() const { return m_bPressed; }
    bool IsLatched() const { return m_bLatched; }
    // The time source of the blink; a steady millisecond clock by default.
    void SetClock(Clock clock);

protected:
    const platform::MessageMap& GetMessageMap() const override;

private:
    const CPictureEx& PictureFor(State state) const;
    platform::COLORREF GetCaptionColor() const;
    void Notify(platform::UINT nCode);
    bool IsPointerInside() const;

    void OnPaint();
    void OnLButtonDown(platform::UINT nFlags, platform::Point pt);
    void OnLButtonUp(platform::UINT nFlags, platform::Point pt);
    platform::LRESULT OnLButtonDblClk(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnMouseMove(platform::UINT nFlags, platform::Point pt);
    void OnTimer(uintptr_t nIdEvent);
    void OnHoverTimer();
    void OnBlinkTimer();
    platform::LRESULT OnSetCursor(platform::WPARAM wParam, platform::LPARAM lParam);

    platform::COLORREF m_nTransparent = kDefaultTransparent;
    bool m_bPressed = false;
    std::unique_ptr<CPictureEx> m_pPicNormal;
    std::unique_ptr<CPictureEx> m_pPicHover;
    std::unique_ptr<CPictureEx> m_pPicPressed;
    std::unique_ptr<CPictureEx> m_pPicDisabled;
    // The pictures the hover, pressed and disabled states draw: their own, or the normal one
    // when SetImages gave them the same picture.
    const CPictureEx* m_pShownHover = m_pPicHover.get();
    const CPictureEx* m_pShownPressed = m_pPicPressed.get();
    const CPictureEx* m_pShownDisabled = m_pPicDisabled.get();
    State m_nState = State::Normal;
    std::optional<platform::CursorKind> m_hCursor = platform::CursorKind::Hand;
    void* m_pData = nullptr;
    platform::ToolTip m_toolTip;
    bool m_bInactive = false;
    bool m_bToggle = false;
    bool m_bLatched = false;
    platform::Font m_font;
    const platform::Font* m_pFontOverride = nullptr;
    std::wstring m_strCaption;
    platform::COLORREF m_nTextColor = 0x000000;
    platform::COLORREF m_nBlinkColor = kBlinkColorA;
    platform::COLORREF m_nBlinkColorA = kBlinkColorA;
    platform::COLORREF m_nBlinkColorB = kBlinkColorB;
    std::optional<platform::COLORREF> m_nHoverTextColor;
    int m_nMarginLeft = 0;
    int m_nMarginTop = 0;
    int m_nMarginRight = 0;
    int m_nMarginBottom = 0;
    bool m_bPaintedByOwner = false;
    bool m_bBlinking = false;
    float m_nBlinkRemaining = 0; // ms
    // The clock at the last blink step: a whole 32-bit count, subtracted modulo 2^32, so a step
    // is exact however long the machine has been up, and right across the count's wrap.
    uint32_t m_nBlinkLastTime = 0;
    Clock m_clock;
};
