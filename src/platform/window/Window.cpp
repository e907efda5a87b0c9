/*
 * Implements a tree of windows: child windows are drawn on their top-level window's off-screen
 * surface, and each top-level window has its own native window. The WindowSystem keeps the shared
 * keyboard, focus and capture state as the active, focus and capture windows. Invalidation moves
 * up the tree into the top-level window's invalid rectangle. PaintTopLevel then paints the tree,
 * parents before children, and presents the result. Messages go through WindowProc, which tries
 * the class's message map and then DefWindowProc. A top-level window with non-empty text also runs
 * an IPC listener under that text, which forwards other programs' messages once they pass a
 * filter.
 */
#include "platform/window/Window.h"

#include "platform/gdi/Canvas.h"
#include "platform/ipc/IpcServer.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace platform {

namespace {

WindowSystem* System()
{
    // Windows live on the window thread, whose system outlives them; a plain pointer suffices.
    return WindowSystem::Get().get();
}

} // namespace

Window::Window() = default;

Window::~Window()
{
    DestroyWindow();
}

const MessageMap& Window::GetMessageMap() const
{
    static const MessageMap map(nullptr, {});
    return map;
}

bool Window::Create(Window* pParent, const Rect& rect, uint32_t nStyle, uint32_t nId,
                    const std::wstring& strText)
{
    WindowSystem* pSystem = System();
    // Creating a window twice, or with no window system, fails without changing anything.
    if (!pSystem || IsCreated())
        return false;
    m_nStyle = nStyle;
    m_nId = nId;
    m_strText = strText;
    m_rcWindow = rect;
    // Cleared here because DestroyWindow sets it, so a window object that is created again can run
    // a new modal loop.
    m_bModalEnded = false;
    m_hWnd = pSystem->Register(this);

    // A window becomes a child only with WS_CHILD and a parent that already exists; otherwise it
    // is made top-level, and the parent, if any, only supplies the owner. A child inherits its
    // parent's font unless it already has one.
    if ((nStyle & WS_CHILD) && pParent && pParent->IsCreated()) {
        m_pParent = pParent;
        pParent->m_arrChildren.push_back(this);
        if (!m_pFont)
            m_pFont = pParent->m_pFont;
    } else {
        m_nStyle &= ~WS_CHILD;
        m_pOwner = pParent ? pParent->GetTopLevel() : nullptr;
        // The surface is at least 1 by 1 pixels, so a window with an empty rectangle still gets
        // one.
        auto surface = Surface::Create(std::max(rect.Width(), 1), std::max(rect.Height(), 1));
        if (surface)
            m_surface = std::move(*surface);
        m_nNative = pSystem->GetDriver().CreateNativeWindow(strText, rect, HasFrame());
        if (m_pOwner && m_nNative && m_pOwner->m_nNative)
            pSystem->GetDriver().SetOwner(m_nNative, m_pOwner->m_nNative);
        pSystem->AddTopLevel(this);
    }
    WindowProc(WM_CREATE, 0, 0);
    // A WM_CREATE handler may destroy the window, and creation then reports failure.
    if (!IsCreated())
        return false;
    UpdateIpcListener();
    if (m_nStyle & WS_VISIBLE) {
        // The flag is cleared first so ShowWindow sees a change from hidden to visible: it then
        // sends WM_SHOWWINDOW and shows the native window.
        m_nStyle &= ~WS_VISIBLE;
        ShowWindow(SW_SHOW);
    }
    return true;
}

void Window::DestroyWindow()
{
    if (!IsCreated())
        return;
    WindowSystem* pSystem = System();
    // The keyboard moves on while the window and its focus are still whole.
    if (pSystem && pSystem->m_pActive == this)
        pSystem->ActivateAfter(this);
    // Children first, last created first; their C++ objects stay with their owners.
    while (!m_arrChildren.empty())
        m_arrChildren.back()->DestroyWindow();
    // WM_DESTROY is sent while the handle is still registered, so handlers can still look the
    // window up.
    WindowProc(WM_DESTROY, 0, 0);
    StopIpcListener();
    if (m_pParent) {
        // The rectangle is copied before the window is removed, so the area it covered in the
        // parent can be repainted.
        Rect rc = m_rcWindow;
        std::erase(m_pParent->m_arrChildren, this);
        if (m_nStyle & WS_VISIBLE)
            m_pParent->InvalidateRect(&rc, true);
    }
    if (pSystem) {
        if (m_nNative)
            pSystem->GetDriver().DestroyNativeWindow(m_nNative);
        pSystem->Unregister(this);
    }
    m_nNative = 0;
    m_surface = Surface();
    m_pParent = nullptr;
    m_pOwner = nullptr;
    m_hWnd = 0;
    // A modal loop of this window ends with it.
    m_bModalEnded = true;
}

Window* Window::GetTopLevel()
{
    Window* pWindow = this;
    while (pWindow->m_pParent)
        pWindow = pWindow->m_pParent;
    return pWindow;
}

Window* Window::GetDlgItem(uint32_t nId) const
{
    for (Window* pChild : m_arrChildren) {
        if (pChild->m_nId == nId)
            return pChild;
    }
    return nullptr;
}

Point Window::GetOffsetInTopLevel() const
{
    Point pt;
    // Child rectangles are relative to their parents, so their origins add up. The top-level
    // window's own position is left out. For example, a button at (10, 20) in a panel at (5, 5) is
    // offset (15, 25) within its top-level window.
    for (const Window* pWindow = this; pWindow->m_pParent; pWindow = pWindow->m_pParent) {
        pt.x += pWindow->m_rcWindow.left;
        pt.y += pWindow->m_rcWindow.top;
    }
    return pt;
}

Rect Window::GetWindowRect() const
{
    Point pt = ClientToScreen(Point{0, 0});
    return Rect::FromSize(pt.x, pt.y, m_rcWindow.Width(), m_rcWindow.Height());
}

Point Window::ClientToScreen(Point pt) const
{
    const Window* pTop = this;
    while (pTop->m_pParent)
        pTop = pTop->m_pParent;
    Point ptOffset = GetOffsetInTopLevel();
    // The top-level window's rectangle is in screen coordinates, so adding its origin gives the
    // screen point.
    return Point{pt.x + ptOffset.x + pTop->m_rcWindow.left, pt.y + ptOffset.y + pTop->m_rcWindow.top};
}

Point Window::ScreenToClient(Point pt) const
{
    Point ptOrigin = ClientToScreen(Point{0, 0});
    return Point{pt.x - ptOrigin.x, pt.y - ptOrigin.y};
}

void Window::MoveWindow(const Rect& rect, bool bRepaint)
{
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), bRepaint);
}

void Window::MoveWindow(int x, int y, int nWidth, int nHeight, bool bRepaint)
{
    if (!IsCreated())
        return;
    Rect rcOld = m_rcWindow;
    // Negative sizes are clamped to zero, and an unchanged rectangle returns early, sending no
    // WM_SIZE and repainting nothing.
    Rect rcNew = Rect::FromSize(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
    if (rcOld == rcNew)
        return;
    m_rcWindow = rcNew;
    if (m_pParent) {
        // For a child, the area it left and the area it now covers are repainted in the parent.
        if (bRepaint && (m_nStyle & WS_VISIBLE)) {
            m_pParent->InvalidateRect(&rcOld, true);
            m_pParent->InvalidateRect(&rcNew, true);
        }
    } else {
        if (rcOld.GetSize() != rcNew.GetSize()) {
            // A top-level window gets a new surface only when its size changes. The pending
            // invalid area is dropped and the whole window is invalidated, so the new surface is
            // painted in full.
            auto surface = Surface::Create(std::max(nWidth, 1), std::max(nHeight, 1));
            if (surface)
                m_surface = std::move(*surface);
            m_rcInvalid = Rect{};
            Invalidate(true);
        }
        if (WindowSystem* pSystem = System(); pSystem && m_nNative)
            pSystem->GetDriver().SetBounds(m_nNative, rcNew);
    }
    // WM_SIZE is sent only on a size change, with the new width and height packed into lParam.
    if (rcOld.GetSize() != rcNew.GetSize())
        WindowProc(WM_SIZE, 0, MakeLParam(rcNew.Width(), rcNew.Height()));
}

bool Window::ShowWindow(int nCmdShow)
{
    if (!IsCreated())
        return false;
    bool bWasVisible = (m_nStyle & WS_VISIBLE) != 0;
    WindowSystem* pSystem = System();
    switch (nCmdShow) {
    case SW_HIDE:
        m_nStyle &= ~WS_VISIBLE;
        break;
    // Minimising keeps the window flagged visible and marks it iconic instead.
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        m_nStyle |= WS_VISIBLE;
        m_bIconic = true;
        break;
    case SW_RESTORE:
        m_nStyle |= WS_VISIBLE;
        m_bIconic = false;
        break;
    default:
        m_nStyle |= WS_VISIBLE;
        break;
    }
    bool bVisible = (m_nStyle & WS_VISIBLE) != 0;
    if (bVisible != bWasVisible)
        WindowProc(WM_SHOWWINDOW, bVisible ? 1 : 0, 0);
    if (m_pParent) {
        if (bVisible != bWasVisible) {
            Rect rc = m_rcWindow;
            m_pParent->InvalidateRect(&rc, true);
        }
    } else if (pSystem && m_nNative) {
        const bool bMinimise = nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED;
        // The no-activate choice is recorded only on a change from hidden to visible, and later
        // show calls keep it.
        if (bVisible && !bWasVisible)
            m_bNoActivate = nCmdShow == SW_SHOWNOACTIVATE;
        DisplayDriver& driver = pSystem->GetDriver();
        driver.Show(m_nNative, bVisible, !m_bNoActivate);
        if (bMinimise)
            driver.Minimize(m_nNative);
        else if (nCmdShow == SW_RESTORE)
            driver.Restore(m_nNative);
        if (bVisible)
            Invalidate(true);
        // Hiding or minimising the active window passes activation on; showing it activates it,
        // unless it was shown with SW_SHOWNOACTIVATE.
        if (!bVisible || bMinimise) {
            if (pSystem->m_pActive == this)
                pSystem->ActivateAfter(this);
        } else if (nCmdShow != SW_SHOWNOACTIVATE) {
            SetActiveWindow();
        }
    }
    // The result is the visibility before the call.
    return bWasVisible;
}

bool Window::IsWindowVisible() const
{
    // A window counts as visible only when it and every ancestor have WS_VISIBLE.
    for (const Window* pWindow = this; pWindow; pWindow = pWindow->m_pParent) {
        if (!(pWindow->m_nStyle & WS_VISIBLE))
            return false;
    }
    return IsCreated();
}

bool Window::EnableWindow(bool bEnable)
{
    bool bWasDisabled = !IsWindowEnabled();
    // bEnable equal to the old disabled state means the state actually changes; otherwise nothing
    // happens. Before creation only the style bit changes.
    if (bEnable == bWasDisabled) {
        m_nStyle = bEnable ? (m_nStyle & ~WS_DISABLED) : (m_nStyle | WS_DISABLED);
        if (IsCreated()) {
            if (!bEnable) {
                WindowSystem* pSystem = System();
                // A window being disabled gives up the mouse capture if it holds it.
                if (pSystem && pSystem->m_pCapture == this)
                    ReleaseCapture();
            }
            WindowProc(WM_ENABLE, bEnable ? 1 : 0, 0);
            Invalidate(true);
        }
    }
    // The result is whether the window was disabled before the call.
    return bWasDisabled;
}

void Window::SetWindowText(const std::wstring& strText)
{
    if (m_strText == strText)
        return;
    m_strText = strText;
    if (!IsCreated())
        return;
    if (!m_pParent && m_nNative) {
        if (WindowSystem* pSystem = System())
            pSystem->GetDriver().SetTitle(m_nNative, strText);
        // The listener is started under the window text, so a new title restarts it.
        UpdateIpcListener();
    }
    Invalidate(true);
}

void Window::UpdateIpcListener()
{
    StopIpcListener();
    WindowSystem* pSystem = System();
    // Child windows and top-level windows without text get no listener.
    if (m_pParent || m_strText.empty() || !pSystem)
        return;
    auto pbClosing = std::make_shared<std::atomic<bool>>(false);
    // The handler holds the handle and the system is looked up again on each call, so the handler
    // never touches the Window object itself.
    HWND hWnd = m_hWnd;
    const OutsideMessageFilter filter = GetOutsideMessageFilter();
    auto handler = [hWnd, pbClosing, filter](uint32_t nMsg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        auto pRunning = WindowSystem::Get();
        if (!pRunning)
            return 0;
        // A message the filter refuses is logged and answered with 0, and it never reaches the
        // window.
        if (!filter(nMsg)) {
            wchar_t szLine[80];
            std::swprintf(szLine, std::size(szLine), L"message 0x%X from another program refused\r\n", nMsg);
            pRunning->Log(szLine);
            return 0;
        }
        // The closing flag goes with each forwarded message; StopIpcListener sets it to true.
        return pRunning->SendMessage(hWnd, nMsg, wParam, lParam, pbClosing.get());
    };
    auto log = [](const std::wstring& strLine) {
        if (auto pRunning = WindowSystem::Get())
            pRunning->Log(strLine);
    };
    std::wstring strError;
    m_pIpc = IpcServer::Start(m_strText, handler, log, &strError);
    // The closing flag is kept only when the server started; on failure the reason is logged.
    if (m_pIpc)
        m_pbIpcClosing = pbClosing;
    else
        pSystem->Log(L"IPC listener for \"" + m_strText + L"\" not started: " + strError + L"\r\n");
}

Window::OutsideMessageFilter Window::GetOutsideMessageFilter() const
{
    return &IsOpenToEveryProgram;
}

void Window::StopIpcListener()
{
    // The flag is raised before the server is released.
    if (m_pbIpcClosing)
        *m_pbIpcClosing = true;
    m_pIpc.reset();
    m_pbIpcClosing.reset();
}

void Window::SetFont(const Font* pFont, bool bRedraw)
{
    m_pFont = pFont;
    if (bRedraw)
        Invalidate(true);
}

void Window::InvalidateRect(const Rect* pRect, bool)
{
    WindowSystem* pSystem = System();
    if (!pSystem || !IsCreated())
        return;
    // The area is clipped to the client rectangle and moved into top-level coordinates, because
    // only the top-level window has a surface and an invalid rectangle.
    Rect rc = pRect ? *pRect : GetClientRect();
    rc = Rect::Intersect(rc, GetClientRect());
    Point ptOffset = GetOffsetInTopLevel();
    rc.Offset(ptOffset.x, ptOffset.y);
    pSystem->InvalidateTopLevel(GetTopLevel(), rc);
}

void Window::UpdateWindow()
{
    WindowSystem* pSystem = System();
    // Paints at once, but only when the top-level window has something pending.
    if (pSystem && IsCreated() && !GetTopLevel()->m_rcInvalid.IsEmpty())
        pSystem->PaintTopLevel(GetTopLevel());
}

bool Window::SetTimer(uintptr_t nIdEvent, uint32_t nElapse)
{
    WindowSystem* pSystem = System();
    if (!pSystem || !IsCreated())
        return false;
    pSystem->SetTimer(this, nIdEvent, nElapse);
    return true;
}

bool Window::KillTimer(uintptr_t nIdEvent)
{
    WindowSystem* pSystem = System();
    return pSystem && IsCreated() && pSystem->KillTimer(this, nIdEvent);
}

Window* Window::SetCapture()
{
    WindowSystem* pSystem = System();
    if (!pSystem || !IsCreated())
        return nullptr;
    Window* pOld = pSystem->m_pCapture;
    pSystem->m_pCapture = this;
    // The window that loses the capture is told, with the new holder's handle in lParam; taking
    // the capture again sends nothing.
    if (pOld && pOld != this)
        pOld->WindowProc(WM_CAPTURECHANGED, 0, static_cast<LPARAM>(m_hWnd));
    return pOld;
}

bool Window::ReleaseCapture()
{
    WindowSystem* pSystem = System();
    if (!pSystem || !pSystem->m_pCapture)
        return false;
    Window* pOld = pSystem->m_pCapture;
    pSystem->m_pCapture = nullptr;
    pOld->WindowProc(WM_CAPTURECHANGED, 0, 0);
    return true;
}

Window* Window::GetCapture()
{
    WindowSystem* pSystem = System();
    return pSystem ? pSystem->m_pCapture : nullptr;
}

Window* Window::SetFocus()
{
    WindowSystem* pSystem = System();
    if (!pSystem || !IsCreated())
        return nullptr;
    Window* pTop = GetTopLevel();
    // The focus is only recorded on the top-level window for later, and the call returns null.
    if (pSystem->m_pActive != pTop) {
        // Another window has the keyboard: typing meant for it must not land here.
        pTop->m_hFocusWithin = m_hWnd;
        return nullptr;
    }
    Window* pOld = pSystem->m_pFocus;
    if (pOld == this)
        return pOld;
    pSystem->m_pFocus = this;
    if (pOld)
        pOld->WindowProc(WM_KILLFOCUS, m_hWnd, 0);
    // A WM_KILLFOCUS handler may move the focus again, and this window is then not sent
    // WM_SETFOCUS.
    if (pSystem->m_pFocus == this)
        WindowProc(WM_SETFOCUS, pOld ? pOld->m_hWnd : 0, 0);
    return pOld;
}

Window* Window::GetFocus()
{
    WindowSystem* pSystem = System();
    return pSystem ? pSystem->m_pFocus : nullptr;
}

Window* Window::GetActiveWindow()
{
    WindowSystem* pSystem = System();
    return pSystem ? pSystem->m_pActive : nullptr;
}

bool Window::SetActiveWindow()
{
    WindowSystem* pSystem = System();
    if (!pSystem || !IsCreated())
        return false;
    // The system picks which window to activate for this top-level window. The call fails when
    // there is none or it is already active.
    Window* pTarget = pSystem->ActivationTarget(GetTopLevel());
    if (!pTarget || pTarget == pSystem->m_pActive)
        return false;
    pSystem->Activate(pTarget);
    return true;
}

bool Window::HasFrame() const
{
    // Only a top-level window whose style has every WS_CAPTION bit has a native frame.
    return !m_pParent && (m_nStyle & WS_CAPTION) == WS_CAPTION;
}

bool Window::SetWindowRgn(std::optional<Region> region, bool bRedraw)
{
    if (!IsCreated() || m_pParent)
        return false;
    // An empty region removes the shape, and the driver is then given null.
    m_region = std::move(region);
    if (WindowSystem* pSystem = System(); pSystem && m_nNative)
        pSystem->GetDriver().SetShape(m_nNative, m_region ? &*m_region : nullptr);
    if (bRedraw)
        Invalidate(true);
    return true;
}

int Window::RunModalLoop()
{
    // The system is held as the handle Get returns for the whole loop.
    auto pSystem = WindowSystem::Get();
    if (!pSystem || !IsCreated())
        return -1;
    Window* pOwner = m_pOwner;
    HWND hOwner = pOwner ? pOwner->GetSafeHwnd() : 0;
    // The owner is disabled only if it was enabled, and it is enabled again only then and only if
    // it still exists; a stored handle checks this, since the owner may be gone.
    bool bOwnerWasEnabled = pOwner && pOwner->IsWindowEnabled();
    if (bOwnerWasEnabled)
        pOwner->EnableWindow(false);
    HWND hSelf = m_hWnd;
    // The loop ends on EndModalLoop or when this window is destroyed, which also sets the flag.
    pSystem->RunUntil([&] { return m_bModalEnded.load() || !pSystem->Lookup(hSelf); });
    if (bOwnerWasEnabled && pSystem->Lookup(hOwner))
        pOwner->EnableWindow(true);
    // A destroyed window returns -1, and so does one that was not created or had no window system.
    return pSystem->Lookup(hSelf) ? m_nModalResult.load() : -1;
}

void Window::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    m_bModalEnded = true;
    if (auto pSystem = WindowSystem::Get())
        pSystem->Wake();
}

LRESULT Window::SendMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // Messages to a window that does not exist return 0 and run no handler.
    return IsCreated() ? WindowProc(nMsg, wParam, lParam) : 0;
}

bool Window::PostMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    return platform::PostMessage(m_hWnd, nMsg, wParam, lParam);
}

LRESULT Window::NotifyParent(NMHDR& header, UINT nCode)
{
    // The header is filled even without a parent, and the result is then 0.
    header.hwndFrom = m_hWnd;
    header.idFrom = m_nId;
    header.code = nCode;
    if (!m_pParent)
        return 0;
    return m_pParent->SendMessage(WM_NOTIFY, m_nId, reinterpret_cast<LPARAM>(&header));
}

Window* Window::FromHandle(HWND hWnd)
{
    WindowSystem* pSystem = System();
    return pSystem ? pSystem->Lookup(hWnd) : nullptr;
}

LRESULT Window::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // The observer sees mouse messages before the window does. If it destroys the window, the
    // message stops there.
    if (m_observer && ((nMsg >= WM_MOUSEMOVE && nMsg <= WM_MOUSEWHEEL) || nMsg == WM_MOUSELEAVE)) {
        HWND hSelf = m_hWnd;
        m_observer(*this, nMsg, wParam, lParam);
        if (!FromHandle(hSelf))
            return 0;
    }
    LRESULT lResult = 0;
    if (GetMessageMap().Dispatch(*this, nMsg, wParam, lParam, lResult))
        return lResult;
    return DefWindowProc(nMsg, wParam, lParam);
}

void Window::OnDefaultPaint(Canvas&) {}

LRESULT Window::DefWindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg) {
    case WM_PAINT: {
        PaintDC dc(this);
        OnDefaultPaint(dc);
        return 0;
    }
    case WM_SETCURSOR:
        // The parent has the first word, as the platform's default handling does.
        if (m_pParent && m_pParent->SendMessage(WM_SETCURSOR, wParam, lParam))
            return 1;
        if (!m_pParent) {
            if (WindowSystem* pSystem = System())
                pSystem->GetDriver().SetCursor(CursorKind::Arrow);
        }
        return 0;
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        // Unhandled keys and wheel turns go up to the parent: a dialog then sees Enter and Escape.
        return m_pParent ? m_pParent->SendMessage(nMsg, wParam, lParam) : 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessage(WM_CLOSE);
        else if ((wParam & 0xFFF0) == SC_MINIMIZE)
            ShowWindow(SW_MINIMIZE);
        else if ((wParam & 0xFFF0) == SC_RESTORE)
            ShowWindow(SW_RESTORE);
        return 0;
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SETTEXT:
        // A null text pointer sets empty text; the message always returns 1.
        SetWindowText(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        return 1;
    case WM_SETFONT:
        // The low word of lParam is the redraw flag.
        SetFont(reinterpret_cast<const Font*>(wParam), LowWord(static_cast<uintptr_t>(lParam)) != 0);
        return 0;
    case WM_SETICON: {
        // wParam ICON_SMALL (0) or ICON_BIG (1), lParam the picture; the result is the one it
        // replaces. The desktop gets the big picture, the small one while there is no big one.
        const size_t nKind = wParam == ICON_BIG ? ICON_BIG : ICON_SMALL;
        const Image* pOld = m_arrIcons[nKind];
        m_arrIcons[nKind] = reinterpret_cast<const Image*>(lParam);
        if (!m_pParent && m_nNative) {
            if (WindowSystem* pSystem = System())
                pSystem->GetDriver().SetIcon(m_nNative, m_arrIcons[ICON_BIG] ? m_arrIcons[ICON_BIG]
                                                                             : m_arrIcons[ICON_SMALL]);
        }
        return reinterpret_cast<LRESULT>(pOld);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(m_arrIcons[wParam == ICON_BIG ? ICON_BIG : ICON_SMALL]);
    case WM_INVALIDATE:
        Invalidate(wParam != 0);
        return 0;
    default:
        return 0;
    }
}

void WindowSystem::PaintTopLevel(Window* pTop)
{
    Rect rc = pTop->m_rcInvalid;
    // The rectangle is taken and cleared before painting, so invalidations made during painting
    // are kept for the next pass.
    pTop->m_rcInvalid = Rect{};
    if (rc.IsEmpty() || pTop->m_surface.IsNull())
        return;
    PaintTree(pTop, rc);
    // The surface is drawn even for a hidden window, but only a visible one is presented.
    if (pTop->m_nNative && (pTop->m_nStyle & WS_VISIBLE))
        m_pDriver->Present(pTop->m_nNative, pTop->m_surface, rc);
}

void WindowSystem::PaintTree(Window* pWindow, const Rect& rcClip)
{
    Point ptOffset = pWindow->GetOffsetInTopLevel();
    // The window's rectangle in top-level coordinates is clipped to the area being painted, and
    // windows outside it are skipped along with their children.
    Rect rcWindow =
        Rect::FromSize(ptOffset.x, ptOffset.y, pWindow->m_rcWindow.Width(), pWindow->m_rcWindow.Height());
    Rect rc = Rect::Intersect(rcClip, rcWindow);
    if (rc.IsEmpty())
        return;
    HWND hWnd = pWindow->GetSafeHwnd();
    m_pPainting = pWindow;
    m_rcPaintClip = rc;
    pWindow->WindowProc(WM_PAINT, 0, 0);
    m_pPainting = nullptr;
    // A paint handler may destroy the window, and its children are then not painted.
    if (!Lookup(hWnd))
        return;
    // The child handles are copied first, because painting may destroy children or change the
    // list. Each child is looked up again, and children are painted in list order, so later ones
    // draw over earlier ones.
    std::vector<HWND> children;
    for (Window* pChild : pWindow->m_arrChildren)
        children.push_back(pChild->GetSafeHwnd());
    for (HWND hChild : children) {
        Window* pChild = Lookup(hChild);
        if (pChild && (pChild->m_nStyle & WS_VISIBLE))
            PaintTree(pChild, rc);
    }
}

} // namespace platform
