/*
 * The window thread's loop and its bookkeeping live here. Other threads queue posted and sent
 * messages and injected input under one lock, then wake the loop through an eventfd. Each pass of
 * the loop handles input, then messages, then timers, and paints only when nothing else is queued.
 * Driver input is routed by native id to a top-level window: mouse events go to the captured or
 * hit-tested child, key events to that top-level window's focused window. The system also keeps
 * the handle table, timers, capture, focus and hover, and the activation order that picks the next
 * keyboard owner when the active window goes away.
 */
#include "platform/window/WindowSystem.h"

#include "platform/window/Window.h"

#include <algorithm>
#include <atomic>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

// The slot is process-wide and holds the running system. Get on any thread sees either the live
// system or null, and a caller that holds the result keeps the system alive while it uses it.
std::atomic<std::shared_ptr<WindowSystem>>& Slot()
{
    static std::atomic<std::shared_ptr<WindowSystem>> slot;
    return slot;
}

// This is the hit-test code sent in WM_SETCURSOR: the pointer is in the client area, which here is
// the whole window.
constexpr UINT HTCLIENT = 1;

} // namespace

// A sending thread and the window thread share this record. Whichever side lets go last frees it,
// so a sender that stops waiting early leaves no dangling record in the queue.
struct WindowSystem::PendingSend
{
    std::mutex lock;
    std::condition_variable done;
    bool bDone = false;
    LRESULT lResult = 0;

    // The result and the flag are set under the lock before the notify, so a waiter that tests
    // bDone under the same lock cannot miss the wake-up.
    void Complete(LRESULT lValue)
    {
        std::lock_guard<std::mutex> guard(lock);
        lResult = lValue;
        bDone = true;
        done.notify_all();
    }
};

// Only one system runs at a time: a second Start, a null driver or a failed eventfd all return
// null. The thread that calls Start becomes the window thread.
std::shared_ptr<WindowSystem> WindowSystem::Start(std::unique_ptr<DisplayDriver> pDriver)
{
    if (!pDriver || Slot().load())
        return nullptr;
    std::shared_ptr<WindowSystem> pSystem(new WindowSystem(std::move(pDriver)));
    // Without the wake descriptor, other threads could never break the poll in WaitForWork, so the
    // system is not published.
    if (pSystem->m_hWakeFd < 0)
        return nullptr;
    Slot().store(pSystem);
    return pSystem;
}

std::shared_ptr<WindowSystem> WindowSystem::Get()
{
    return Slot().load();
}

// The eventfd is non-blocking, so neither the write in Wake nor the drain in WaitForWork can stall
// the thread.
WindowSystem::WindowSystem(std::unique_ptr<DisplayDriver> pDriver)
    : m_pDriver(std::move(pDriver)), m_windowThread(std::this_thread::get_id()),
      m_hWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WindowSystem::~WindowSystem()
{
    Stop();
    if (m_hWakeFd >= 0)
        close(m_hWakeFd);
}

// Later posts and sends fail at once. Each queued send is answered with 0 outside the lock so no
// sender waits forever, and posted messages are dropped. The slot is cleared only while it still
// holds this system.
void WindowSystem::Stop()
{
    std::deque<QueuedMessage> queue;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_bStopped = true;
        queue.swap(m_queue);
    }
    for (QueuedMessage& message : queue) {
        if (message.pSend)
            message.pSend->Complete(0);
    }
    std::shared_ptr<WindowSystem> pCurrent = Slot().load();
    if (pCurrent.get() == this)
        Slot().store(nullptr);
}

// Adding 1 to the counter makes the descriptor readable, and several wakes before one read merge
// into a single wake-up.
void WindowSystem::Wake()
{
    uint64_t nOne = 1;
    [[maybe_unused]] ssize_t n = write(m_hWakeFd, &nOne, sizeof nOne);
}

// Handle 0 is the not-created handle (see IsCreated), so nothing is queued for it.
bool WindowSystem::PostMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (hWnd == 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_bStopped)
            return false;
        m_queue.push_back({hWnd, nMsg, wParam, lParam, nullptr});
    }
    Wake();
    return true;
}

// On the window thread the message runs at once, re-entrantly, and a dead handle gives 0. From
// another thread it is queued behind earlier sends but ahead of every posted one: with a queue of
// [send A, post B], it goes between A and B. With pbAbandon, the wait wakes every 50 ms to test
// the flag and returns 0 once it is set. The record stays valid because the queue holds its own
// reference.
LRESULT WindowSystem::SendMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam,
                                  const std::atomic<bool>* pbAbandon)
{
    if (IsWindowThread()) {
        Window* pWindow = Lookup(hWnd);
        return pWindow ? pWindow->WindowProc(nMsg, wParam, lParam) : 0;
    }
    auto pSend = std::make_shared<PendingSend>();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_bStopped || hWnd == 0)
            return 0;
        // Sent messages go before posted ones, as the window thread handles them first.
        auto it =
            std::find_if(m_queue.begin(), m_queue.end(), [](const QueuedMessage& m) { return !m.pSend; });
        m_queue.insert(it, {hWnd, nMsg, wParam, lParam, pSend});
    }
    Wake();
    std::unique_lock<std::mutex> lock(pSend->lock);
    if (!pbAbandon) {
        pSend->done.wait(lock, [&] { return pSend->bDone; });
        return pSend->lResult;
    }
    while (!pSend->bDone) {
        if (pbAbandon->load())
            return 0;
        pSend->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return pSend->lResult;
}

// Injected events wait apart from messages and are routed after the driver's own events on the
// next ProcessInput.
void WindowSystem::InjectInput(const InputEvent& event)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_arrInjected.push_back(event);
    }
    Wake();
}

// Handles are counted upward, so a destroyed window's stale handle looks up as null rather than
// naming a newer window.
HWND WindowSystem::Register(Window* pWindow)
{
    HWND hWnd = m_hNext++;
    m_windows[hWnd] = pWindow;
    return hWnd;
}

// Every pointer to the window is dropped, so no later step calls into a destroyed object. The
// active and focus pointers are simply cleared: no successor is chosen and no WM_KILLFOCUS is
// sent.
void WindowSystem::Unregister(Window* pWindow)
{
    HWND hWnd = pWindow->GetSafeHwnd();
    m_windows.erase(hWnd);
    std::erase(m_arrTopLevels, pWindow);
    // erase returns the following iterator, which keeps the walk valid while removing this
    // window's timers.
    for (auto it = m_timers.begin(); it != m_timers.end();)
        it = it->first.first == hWnd ? m_timers.erase(it) : std::next(it);
    if (m_pCapture == pWindow)
        m_pCapture = nullptr;
    if (m_pFocus == pWindow)
        m_pFocus = nullptr;
    if (m_pHover == pWindow)
        m_pHover = nullptr;
    if (m_pActive == pWindow)
        m_pActive = nullptr;
    std::erase(m_arrActivated, pWindow);
}

namespace {

// Only a live, visible, non-minimized top-level window can be active. Its own WS_VISIBLE suffices,
// since it has no ancestors.
bool CanBeActive(const Window* pTop)
{
    return pTop && pTop->IsCreated() && !pTop->GetParent() && (pTop->GetStyle() & WS_VISIBLE) &&
           !pTop->IsIconic();
}

} // namespace

// A disabled owner passes activation to the enabled window it owns that was activated most
// recently, scanning m_arrActivated from the newest end. A main window disabled by its modal
// dialog therefore hands the keyboard to the dialog. A window shown with SW_SHOWNOACTIVATE gives
// null.
Window* WindowSystem::ActivationTarget(Window* pTop) const
{
    if (!CanBeActive(pTop) || pTop->m_bNoActivate)
        return nullptr;
    if (pTop->IsWindowEnabled())
        return pTop;
    for (auto it = m_arrActivated.rbegin(); it != m_arrActivated.rend(); ++it) {
        Window* pOwned = *it;
        if (pOwned->GetOwner() == pTop && CanBeActive(pOwned) && pOwned->IsWindowEnabled())
            return pOwned;
    }
    return nullptr;
}

// The old window's focus is saved into its m_hFocusWithin before the switch. m_pFocus is cleared
// before WM_KILLFOCUS, so that handler's GetFocus sees no focus.
void WindowSystem::Activate(Window* pTop)
{
    if (pTop == m_pActive)
        return;
    if (m_pActive && m_pFocus && m_pFocus->GetTopLevel() == m_pActive)
        m_pActive->m_hFocusWithin = m_pFocus->GetSafeHwnd();
    m_pActive = pTop;
    if (m_pFocus && (!pTop || m_pFocus->GetTopLevel() != pTop)) {
        Window* pLost = m_pFocus;
        m_pFocus = nullptr;
        pLost->WindowProc(WM_KILLFOCUS, 0, 0);
    }
    // A WM_KILLFOCUS handler may have activated another window. In that case this call stops and
    // leaves that activation standing.
    if (!pTop || m_pActive != pTop)
        return;
    // Moving the window to the end keeps m_arrActivated ordered from least to most recently
    // active.
    std::erase(m_arrActivated, pTop);
    m_arrActivated.push_back(pTop);
    Window* pFocus = Lookup(pTop->m_hFocusWithin);
    // The remembered focus is restored only if no handler set a focus already and the handle still
    // names a window of this top level. A control destroyed while its window was inactive looks up
    // as null, and the focus then stays empty.
    if (!m_pFocus && pFocus && pFocus->GetTopLevel() == pTop)
        pFocus->SetFocus();
}

// The owner is tried first, then the other windows from most to least recently active. If the
// owner's target is the vanishing window itself, the result is nulled and Activate(nullptr) leaves
// no active window.
void WindowSystem::ActivateAfter(Window* pGone)
{
    Window* pNext = nullptr;
    if (Window* pOwner = pGone->GetOwner(); pOwner && pOwner != pGone)
        pNext = ActivationTarget(pOwner);
    for (auto it = m_arrActivated.rbegin(); !pNext && it != m_arrActivated.rend(); ++it) {
        if (*it != pGone)
            pNext = ActivationTarget(*it);
    }
    if (pNext == pGone)
        pNext = nullptr;
    Activate(pNext);
}

Window* WindowSystem::Lookup(HWND hWnd) const
{
    auto it = m_windows.find(hWnd);
    return it == m_windows.end() ? nullptr : it->second;
}

void WindowSystem::AddTopLevel(Window* pWindow)
{
    m_arrTopLevels.push_back(pWindow);
}

// Returns null for an id that no top-level window has, such as a late event for a destroyed
// window; RouteInput drops those events.
Window* WindowSystem::TopLevelOf(NativeWindowId nNative) const
{
    for (Window* pTop : m_arrTopLevels) {
        if (pTop->m_nNative == nNative)
            return pTop;
    }
    return nullptr;
}

// An interval of 0 becomes 1 ms. Setting an existing id again replaces its interval and restarts
// its count from now.
void WindowSystem::SetTimer(Window* pWindow, uintptr_t nIdEvent, uint32_t nElapse)
{
    nElapse = std::max<uint32_t>(nElapse, 1);
    m_timers[{pWindow->GetSafeHwnd(), nIdEvent}] =
        Timer{nElapse, std::chrono::steady_clock::now() + std::chrono::milliseconds(nElapse)};
}

bool WindowSystem::KillTimer(Window* pWindow, uintptr_t nIdEvent)
{
    return m_timers.erase({pWindow->GetSafeHwnd(), nIdEvent}) > 0;
}

// Only the part inside the client area counts, so a rectangle wholly outside leaves the pending
// paint unchanged.
void WindowSystem::InvalidateTopLevel(Window* pTop, const Rect& rc)
{
    Rect rcClipped = Rect::Intersect(rc, pTop->GetClientRect());
    if (rcClipped.IsEmpty())
        return;
    pTop->m_rcInvalid = Rect::Union(pTop->m_rcInvalid, rcClipped);
}

// The loop waits only when a pass did no work. bDone is tested again first, because that pass's
// handlers may have ended the loop.
void WindowSystem::RunUntil(const std::function<bool()>& bDone)
{
    while (!bDone()) {
        if (!PumpPending() && !bDone())
            WaitForWork();
    }
}

// Each step is called before `|| bDid`, so earlier work never short-circuits the later steps.
bool WindowSystem::PumpPending()
{
    bool bDid = ProcessInput();
    bDid = ProcessMessages() || bDid;
    bDid = ProcessTimers() || bDid;
    bool bQueueEmpty;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        bQueueEmpty = m_queue.empty() && m_arrInjected.empty();
    }
    // Paint has the lowest priority: it waits until the queue has nothing else.
    if (bQueueEmpty)
        bDid = ProcessPaint() || bDid;
    return bDid;
}

// Driver events and injected events are routed in one batch, driver events first.
bool WindowSystem::ProcessInput()
{
    std::vector<InputEvent> events;
    m_pDriver->PollEvents(events);
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        events.insert(events.end(), m_arrInjected.begin(), m_arrInjected.end());
        m_arrInjected.clear();
    }
    for (const InputEvent& event : events)
        RouteInput(event);
    return !events.empty();
}

// Popping under the lock each time lets other threads keep queueing meanwhile. The loop stops
// early if Stop emptied the queue.
bool WindowSystem::ProcessMessages()
{
    // Only what is queued now: a handler that posts again runs on the next turn, after timers
    // and input had theirs.
    size_t nCount;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        nCount = m_queue.size();
    }
    size_t nDone = 0;
    for (; nDone < nCount; ++nDone) {
        QueuedMessage message;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_queue.empty())
                break;
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Window* pWindow = Lookup(message.hWnd);
        LRESULT lResult = pWindow ? pWindow->WindowProc(message.nMsg, message.wParam, message.lParam) : 0;
        // A send to a window that no longer exists completes with 0, which still releases the
        // waiting thread.
        if (message.pSend)
            message.pSend->Complete(lResult);
    }
    return nDone > 0;
}

// Due timers are collected first and fired afterwards, because a WM_TIMER handler may set or kill
// timers. Each one is checked again before firing, so a timer killed earlier in the same pass
// stays silent.
bool WindowSystem::ProcessTimers()
{
    auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<HWND, uintptr_t>> due;
    for (auto& [key, timer] : m_timers) {
        if (timer.due <= now) {
            due.push_back(key);
            // Missed ticks do not pile up: the next one is a whole interval from now.
            timer.due = now + std::chrono::milliseconds(timer.nElapse);
        }
    }
    for (const auto& [hWnd, nIdEvent] : due) {
        if (Window* pWindow = Lookup(hWnd); pWindow && m_timers.count({hWnd, nIdEvent}))
            pWindow->WindowProc(WM_TIMER, nIdEvent, 0);
    }
    return !due.empty();
}

// The loop walks a copy, because painting may create or destroy top-level windows; windows removed
// meanwhile are skipped.
bool WindowSystem::ProcessPaint()
{
    bool bDid = false;
    std::vector<Window*> tops = m_arrTopLevels;
    for (Window* pTop : tops) {
        if (std::find(m_arrTopLevels.begin(), m_arrTopLevels.end(), pTop) == m_arrTopLevels.end())
            continue;
        if (!pTop->m_rcInvalid.IsEmpty()) {
            PaintTopLevel(pTop);
            bDid = true;
        }
    }
    return bDid;
}

// The poll waits until the next timer is due, rounded up so it never wakes a little early and
// spins. The wait is clamped to 0–60000 ms: a timer due in 2.3 ms gives 3, an overdue one 0, and
// no timers gives -1, waiting until woken. A negative driver descriptor means only the wake
// descriptor is polled, and reading the eventfd resets its counter.
void WindowSystem::WaitForWork()
{
    int nTimeout = -1;
    if (!m_timers.empty()) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
                        return a.second.due < b.second.due;
                    })->second.due;
        auto nMs =
            std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
        nTimeout = static_cast<int>(std::clamp<int64_t>(nMs, 0, 60000));
    }
    pollfd fds[2] = {{m_hWakeFd, POLLIN, 0}, {m_pDriver->GetEventFd(), POLLIN, 0}};
    nfds_t nFds = fds[1].fd >= 0 ? 2 : 1;
    if (poll(fds, nFds, nTimeout) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t nCount = 0;
        [[maybe_unused]] ssize_t n = read(m_hWakeFd, &nCount, sizeof nCount);
    }
}

// Only WM_MOUSELEAVE is sent, to the old window, and only after the switch, so its handler already
// sees the new hover.
void WindowSystem::SetHover(Window* pWindow)
{
    if (m_pHover == pWindow)
        return;
    Window* pOld = m_pHover;
    m_pHover = pWindow;
    if (pOld)
        pOld->WindowProc(WM_MOUSELEAVE, 0, 0);
}

// Events for native ids that belong to no top-level window are dropped.
void WindowSystem::RouteInput(const InputEvent& event)
{
    Window* pTop = TopLevelOf(event.nWindow);
    if (!pTop)
        return;
    using Kind = InputEvent::Kind;
    switch (event.nKind) {
    case Kind::MouseMove:
    case Kind::MouseDown:
    case Kind::MouseUp:
    case Kind::MouseWheel:
        RouteMouse(pTop, event);
        break;
    case Kind::MouseLeave:
        // While the mouse is captured, the capturing window keeps its hover even when the pointer
        // leaves the native window.
        if (!m_pCapture)
            SetHover(nullptr);
        break;
    case Kind::KeyDown:
    case Kind::KeyUp:
    case Kind::Text:
        RouteKey(pTop, event);
        break;
    case Kind::Close:
        // A close request is sent as SC_CLOSE instead of destroying the window, so the window
        // decides what closing means.
        pTop->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Kind::Exposed:
        pTop->Invalidate(false);
        break;
    case Kind::Minimized:
        pTop->m_bIconic = true;
        break;
    case Kind::Restored:
        pTop->m_bIconic = false;
        pTop->Invalidate(false);
        break;
    case Kind::Activated:
        pTop->SetActiveWindow();
        break;
    case Kind::Deactivated:
        // Only the window that has the keyboard gives it up: the desktop's notices of one of our
        // windows handing it to another may come in either order.
        if (m_pActive == pTop)
            Activate(nullptr);
        break;
    }
}

namespace {

// The deepest visible child under the point (client coordinates of pWindow), later siblings
// first since they lie on top.
Window* HitTest(Window* pWindow, Point pt)
{
    const auto& children = pWindow->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        Window* pChild = *it;
        Rect rc = pChild->GetWindowRectInParent();
        // Hidden children are skipped together with their subtrees. A child at left 10, top 10 hit
        // at (15,20) is searched with (5,10).
        if ((pChild->GetStyle() & WS_VISIBLE) && rc.Contains(pt))
            return HitTest(pChild, Point{pt.x - rc.left, pt.y - rc.top});
    }
    return pWindow;
}

// A window takes mouse input only if it and every ancestor are enabled.
bool IsEnabledChain(Window* pWindow)
{
    for (; pWindow; pWindow = pWindow->GetParent()) {
        if (!pWindow->IsWindowEnabled())
            return false;
    }
    return true;
}

} // namespace

// Button 1 is left and button 3 is right; other buttons do not change m_nButtons. Under capture,
// the region and enabled checks are skipped. The event point is in the top-level window's client
// coordinates and reaches the target through screen coordinates.
void WindowSystem::RouteMouse(Window* pTop, const InputEvent& event)
{
    using Kind = InputEvent::Kind;
    if (event.nKind == Kind::MouseDown || event.nKind == Kind::MouseUp) {
        WPARAM nFlag = event.nButton == 1   ? WPARAM{MK_LBUTTON}
                       : event.nButton == 3 ? WPARAM{MK_RBUTTON}
                                            : WPARAM{0};
        m_nButtons = event.nKind == Kind::MouseDown ? (m_nButtons | nFlag) : (m_nButtons & ~nFlag);
    }
    Point ptScreen = pTop->ClientToScreen(event.pt);
    Window* pTarget = m_pCapture;
    if (!pTarget) {
        // A press outside a shaped window's region reaches no window and clears the hover.
        if (pTop->m_region && !pTop->m_region->Contains(event.pt)) {
            SetHover(nullptr);
            return;
        }
        pTarget = HitTest(pTop, event.pt);
        if (!IsEnabledChain(pTarget)) {
            SetHover(nullptr);
            m_pDriver->SetCursor(CursorKind::Arrow);
            return;
        }
    }
    SetHover(pTarget);
    Point pt = pTarget->ScreenToClient(ptScreen);
    LPARAM lPos = MakeLParam(pt.x, pt.y);
    WPARAM wFlags = m_nButtons | event.nModifiers;

    UINT nMsg = WM_MOUSEMOVE;
    switch (event.nKind) {
    case Kind::MouseMove:
        nMsg = WM_MOUSEMOVE;
        break;
    case Kind::MouseDown:
        if (event.nButton == 1)
            nMsg = event.nClicks >= 2 && pTarget->m_bWantsDoubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        else if (event.nButton == 3)
            nMsg = event.nClicks >= 2 && pTarget->m_bWantsDoubleClicks ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        else
            return;
        {
            // A press activates its window first, so the control it lands on can take the focus.
            HWND hTarget = pTarget->GetSafeHwnd();
            // Activation runs handlers that may destroy the target, so it is looked up again by
            // its handle.
            pTop->SetActiveWindow();
            pTarget = Lookup(hTarget);
            if (!pTarget)
                return;
        }
        // Only tab-stop controls take the focus when clicked, so a click on a plain label leaves
        // the focus where it was.
        if (pTarget->GetStyle() & WS_TABSTOP)
            pTarget->SetFocus();
        break;
    case Kind::MouseUp:
        if (event.nButton != 1 && event.nButton != 3)
            return;
        nMsg = event.nButton == 1 ? WM_LBUTTONUP : WM_RBUTTONUP;
        break;
    case Kind::MouseWheel: {
        // The wheel goes to this top-level window's focused window, else to the window under the
        // pointer. It carries screen coordinates and 120 per unit of nWheel, so -1 gives -120, and
        // it skips WM_SETCURSOR.
        Window* pWheel = m_pFocus && m_pFocus->GetTopLevel() == pTop ? m_pFocus : pTarget;
        WPARAM wParam = MakeWParam(static_cast<unsigned>(wFlags), static_cast<unsigned>(event.nWheel * 120));
        pWheel->WindowProc(WM_MOUSEWHEEL, wParam, MakeLParam(ptScreen.x, ptScreen.y));
        return;
    }
    default:
        return;
    }
    // A window may be destroyed by any handler: go through the handle between the two sends.
    HWND hTarget = pTarget->GetSafeHwnd();
    // WM_SETCURSOR carries the hit code and the mouse message that follows, so the handler can
    // choose a cursor before that message arrives.
    pTarget->WindowProc(WM_SETCURSOR, hTarget, MakeLParam(HTCLIENT, static_cast<int>(nMsg)));
    if (Window* pStill = Lookup(hTarget))
        pStill->WindowProc(nMsg, wFlags, lPos);
}

// A disabled top-level window, such as a modal dialog's owner, gets no keys. Keys go to its
// focused window, else to the top-level window itself.
void WindowSystem::RouteKey(Window* pTop, const InputEvent& event)
{
    if (!pTop->IsWindowEnabled())
        return;
    Window* pTarget = m_pFocus && m_pFocus->GetTopLevel() == pTop ? m_pFocus : pTop;
    using Kind = InputEvent::Kind;
    if (event.nKind == Kind::Text) {
        HWND hTarget = pTarget->GetSafeHwnd();
        // Each wchar_t becomes one WM_CHAR, and the loop stops if a handler destroyed the target
        // partway through the text.
        for (wchar_t ch : event.strText) {
            Window* pStill = Lookup(hTarget);
            if (!pStill)
                break;
            pStill->WindowProc(WM_CHAR, static_cast<WPARAM>(ch), 0);
        }
        return;
    }
    pTarget->WindowProc(event.nKind == Kind::KeyDown ? WM_KEYDOWN : WM_KEYUP, event.nKey, 0);
}

// These free functions let other threads reach a window by handle. Without a running system they
// return false or 0, and the pointer from Get keeps the system alive for the call.
bool PostMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    auto pSystem = WindowSystem::Get();
    return pSystem && pSystem->PostMessage(hWnd, nMsg, wParam, lParam);
}

LRESULT SendMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    auto pSystem = WindowSystem::Get();
    return pSystem ? pSystem->SendMessage(hWnd, nMsg, wParam, lParam) : 0;
}

} // namespace platform
