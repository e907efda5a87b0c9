#pragma once

// A static text that is a web link: drawn in a link colour that changes while the pointer is over
// it and once the link was followed, with a hand cursor, an optional underline and a tooltip; its
// window fits its text, and a click opens its target.
//
// The control becomes a link when its window is made, by Create or by a dialog's SubclassDlgItem
// in place of a template's static text: it takes the notify style, the target or the text from
// the other when one is empty, a plain and an underlined copy of its font, its size, the hand
// cursor and its tooltip (tool text: the target).
//
// What the link does, by the pointer's way over it ("-" keeps the state):
//
//     event                               Normal                          Hot
//     WM_MOUSEMOVE over the link          Hot, underlined (mode -1),      -
//                                         watch timer on (100 ms)
//     watch timer, pointer elsewhere      watch timer off                 Normal, plain font unless
//                                                                         mode 1, watch timer off,
//                                                                         repaint reaching 10 px
//                                                                         below (the underline)
//     button press (SS_NOTIFY)            open the target                 Normal, open the target
//
// The text colour is the hover colour while Hot, else the visited colour once the target opened,
// else the link colour. A double click opens the target once: its second press is no click.
//
// Opening tries the desktop's URL opener (xdg-open) first, then the desktop's program for web
// pages (the desktop entry that xdg-mime names for text/html), started with the address as one
// argument. Neither way goes through a shell: an address with spaces, quotes or shell characters
// arrives as it is. When both fail the link beeps and shows "Unable to open hyperlink:" with the
// reason in a message box.
//
// Thread rules: window thread only. A click, like OpenTarget, blocks the window thread while it
// waits for the opener's answer: at most kOpenerWaitMs, plus as much again for the fallback's
// query of the desktop's web program.

#include "platform/gdi/Font.h"
#include "platform/window/DisplayDriver.h"
#include "platform/window/StockControls.h"
#include "platform/window/ToolTip.h"

#include <cstdint>
#include <optional>
#include <string>

class CHyperLink : public platform::StaticControl
{
public:
    // Static styles the link reads besides the alignment ones: with SS_NOTIFY a click opens the
    // target; SS_CENTERIMAGE centres the text vertically, and fitting keeps that centre.
    static constexpr uint32_t SS_NOTIFY = 0x100;
    static constexpr uint32_t SS_CENTERIMAGE = 0x200;

    // OpenTarget's results: above 32 the target opened; otherwise the reason, numbered as the
    // shell numbers its errors (GetOpenErrorText has the texts).
    enum : int
    {
        SE_ERR_OUTOFRESOURCES = 0,
        SE_ERR_FNF = 2,
        SE_ERR_PNF = 3,
        SE_ERR_ACCESSDENIED = 5,
        SE_ERR_OOM = 8,
        ERROR_BAD_FORMAT = 11,
        SE_ERR_SHARE = 26,
        SE_ERR_ASSOCINCOMPLETE = 27,
        SE_ERR_DDETIMEOUT = 28,
        SE_ERR_DDEFAIL = 29,
        SE_ERR_DDEBUSY = 30,
        SE_ERR_NOASSOC = 31,
        SE_ERR_DLLNOTFOUND = 32,
        kOpened = 33,
    };

    static constexpr platform::COLORREF kDefaultLinkColor = 0xEE0000;    // blue
    static constexpr platform::COLORREF kDefaultVisitedColor = 0x8B1A55; // purple
    static constexpr platform::COLORREF kDefaultHoverColor = 0x0000FF;   // red
    // SetLinkColors' hover colour that stands for the system highlight colour.
    static constexpr platform::COLORREF kSystemHover = 0xFFFFFFFF;
    static constexpr platform::COLORREF kSystemHighlight = 0xD77800;
    static constexpr uint32_t kWatchIntervalMs = 100;
    // How long a click waits for xdg-open to say whether it found a program. One still busy then
    // has found one: some desktops keep it running until the browser ends.
    static constexpr uint32_t kOpenerWaitMs = 3000;

    CHyperLink();
    ~CHyperLink() override;

    // Stores the target; once the window exists, fits it to its text and gives the tooltip the
    // new tip text.
    void SetTarget(const std::wstring& strAddress, const std::wstring& strTip);
    const std::wstring& GetTarget() const { return m_strTarget; }

    // kSystemHover as the hover colour stands for the system highlight colour.
    void SetLinkColors(platform::COLORREF clrLink, platform::COLORREF clrVisited,
                       platform::COLORREF clrHover);
    platform::COLORREF GetLinkColor() const { return m_clrLink; }
    platform::COLORREF GetHoverColor() const { return m_clrHover; }
    // The colour the text is drawn in now.
    platform::COLORREF GetTextColor() const;

    // 1: always underlined; 0: never; -1: underlined while the pointer is over the link.
    void SetUnderlineMode(int32_t nMode);
    int32_t GetUnderlineMode() const { return m_nUnderlineMode; }
    // A font (kept by the caller) used instead of the plain font whenever the link is not
    // underlined.
    void SetCustomFont(const platform::Font* pFont) { m_pCustomFont = pFont; }

    void MarkVisited(bool bVisited);
    bool WasVisited() const { return m_bWasVisited; }
    bool IsHot() const { return m_bHot; }

    // Loads the hand cursor unless a cursor is loaded already.
    void SetLinkCursor();
    // Whether the window is sized to its text (on by default).
    void SetFitToText(bool bFit) { m_bFitToText = bFit; }
    // Sizes the window to its text in the underlined font. The left edge stays, or the right
    // edge (SS_RIGHT) or the horizontal centre (SS_CENTER); the top stays, or the vertical centre
    // (SS_CENTERIMAGE).
    void FitToText();

    const platform::ToolTip& GetToolTip() const { return m_tipCtrl; }

    // Opens the address with the desktop's URL opener or, failing that, its program for web
    // pages; returns kOpened or the reason it could not (see above). An address that starts with
    // "www." and has no scheme is taken as an http address, as the shell takes it. An empty
    // address, or one starting with '-', which a program would take for an option, is refused
    // (SE_ERR_FNF). The desktop's openers take no show mode; nShowCmd is kept for the callers.
    static int OpenTarget(const std::wstring& strAddress, int nShowCmd);
    // "Unable to open hyperlink:", a blank line and the reason for an OpenTarget result.
    static std::wstring GetOpenErrorText(int nResult);

protected:
    const platform::MessageMap& GetMessageMap() const override;
    void OnDefaultPaint(platform::Canvas& dc) override;

private:
    platform::LRESULT OnCreate(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnDestroy();
    void OnMouseMove(platform::UINT nFlags, platform::Point pt);
    platform::LRESULT OnMouseLeave(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnLButtonDown(platform::UINT nFlags, platform::Point pt);
    void OnLButtonDblClk(platform::UINT nFlags, platform::Point pt);
    void OnTimer(uintptr_t nIdEvent);
    bool OnSetCursor(platform::HWND hWndUnder, platform::UINT nHitTest, platform::UINT nMouseMsg);
    void OnClicked();
    // The font the link shows when it is not underlined.
    const platform::Font* NormalFont() const;

    platform::COLORREF m_clrLink = kDefaultLinkColor;
    platform::COLORREF m_clrVisited = kDefaultVisitedColor;
    platform::COLORREF m_clrHover = kDefaultHoverColor;
    bool m_bHot = false;
    bool m_bWasVisited = false;
    int32_t m_nUnderlineMode = -1;
    bool m_bFitToText = true;
    std::wstring m_strTarget;
    platform::Font m_fontUnderlined;
    platform::Font m_fontPlain;
    const platform::Font* m_pCustomFont = nullptr;
    std::optional<platform::CursorKind> m_hCursorLink;
    platform::ToolTip m_tipCtrl;
    uintptr_t m_nTimerId = 100;
    // Whether the last mouse message the window system routed here found the pointer on the
    // link: WM_MOUSEMOVE says where it is, WM_MOUSELEAVE that it went to another window.
    bool m_bPointerInside = false;
};
