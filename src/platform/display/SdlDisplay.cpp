#include "platform/display/SdlDisplay.h"

#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a minimise waits for the window manager to iconify the window. One that has not done
// so by then ignores such requests (some tiling ones do), and a restore kept for it must not
// undo an unmapping that comes later for another reason, such as a switch of desktops.
constexpr Clock::duration kMinimiseAnswer = std::chrono::seconds(2);

struct NativeWindow
{
    SDL_Window* pWindow = nullptr;
    std::optional<Region> region;
    bool bFramed = false;
    bool bShown = false;
    // When a minimise was asked for that the window manager has not answered yet.
    std::optional<Clock::time_point> minimiseAsked;
    // A restore came while that minimise was pending: it is applied once the window is minimised.
    bool bRestoreAfterMinimise = false;
    NativeWindowId nOwner = 0; // 0: none
};

uint32_t TranslateKey(SDL_Keycode nKey)
{
    switch (nKey) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    default:
        break;
    }
    if (nKey >= SDLK_a && nKey <= SDLK_z)
        return static_cast<uint32_t>('A' + (nKey - SDLK_a));
    if (nKey >= SDLK_0 && nKey <= SDLK_9)
        return static_cast<uint32_t>('0' + (nKey - SDLK_0));
    return 0;
}

uint32_t TranslateModifiers(uint16_t nMod)
{
    uint32_t nFlags = 0;
    if (nMod & KMOD_SHIFT)
        nFlags |= MK_SHIFT;
    if (nMod & KMOD_CTRL)
        nFlags |= MK_CONTROL;
    return nFlags;
}

class SdlDisplay final : public DisplayDriver
{
public:
    SdlDisplay() = default;
    ~SdlDisplay() override
    {
        for (auto& [nId, window] : m_windows)
            SDL_DestroyWindow(window.pWindow);
        for (SDL_Cursor* pCursor : m_cursors) {
            if (pCursor)
                SDL_FreeCursor(pCursor);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    NativeWindowId CreateNativeWindow(const std::wstring& strTitle, const Rect& rc, bool bFramed) override
    {
        const Uint32 nFlags = SDL_WINDOW_HIDDEN | (bFramed ? 0u : Uint32{SDL_WINDOW_BORDERLESS});
        SDL_Window* pWindow = SDL_CreateWindow(ToUtf8(strTitle).c_str(), rc.left, rc.top,
                                               std::max(rc.Width(), 1), std::max(rc.Height(), 1), nFlags);
        if (!pWindow)
            return 0;
        NativeWindowId nId = SDL_GetWindowID(pWindow);
        NativeWindow native;
        native.pWindow = pWindow;
        native.bFramed = bFramed;
        m_windows[nId] = std::move(native);
        if (!m_pXDisplay) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(pWindow, &info) && info.subsystem == SDL_SYSWM_X11)
                m_pXDisplay = info.info.x11.display;
        }
        if (bFramed) {
            KeepClientInPlace(m_windows[nId]);
            OfferMoveAndCloseOnly(m_windows[nId]);
        }
        return nId;
    }

    void DestroyNativeWindow(NativeWindowId nWindow) override
    {
        if (NativeWindow* pNative = Find(nWindow)) {
            SDL_DestroyWindow(pNative->pWindow);
            m_windows.erase(nWindow);
        }
    }

    void SetBounds(NativeWindowId nWindow, const Rect& rc) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative)
            return;
        SDL_SetWindowSize(pNative->pWindow, std::max(rc.Width(), 1), std::max(rc.Height(), 1));
        // SDL takes a framed window's position for the client's and moves the frame by the
        // borders it knows; the static gravity already makes the manager place the client there.
        const ::Window hX = pNative->bFramed ? XWindowOf(*pNative) : 0;
        if (hX) {
            XMoveWindow(m_pXDisplay, hX, rc.left, rc.top);
            XFlush(m_pXDisplay);
        } else {
            SDL_SetWindowPosition(pNative->pWindow, rc.left, rc.top);
        }
    }

    void SetTitle(NativeWindowId nWindow, const std::wstring& strTitle) override
    {
        if (NativeWindow* pNative = Find(nWindow))
            SDL_SetWindowTitle(pNative->pWindow, ToUtf8(strTitle).c_str());
    }

    void SetIcon(NativeWindowId nWindow, const Image* pIcon) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative || !pIcon || pIcon->IsNull())
            return;
        // SDL copies the pixels into the window's icon property.
        auto* pPixels = const_cast<uint32_t*>(pIcon->GetPixels().data());
        SDL_Surface* pSurface =
            SDL_CreateRGBSurfaceWithFormatFrom(pPixels, pIcon->GetWidth(), pIcon->GetHeight(), 32,
                                               pIcon->GetWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!pSurface)
            return;
        SDL_SetWindowIcon(pNative->pWindow, pSurface);
        SDL_FreeSurface(pSurface);
    }

    void SetOwner(NativeWindowId nWindow, NativeWindowId nOwner) override
    {
        if (NativeWindow* pNative = Find(nWindow))
            pNative->nOwner = nOwner;
    }

    void Show(NativeWindowId nWindow, bool bShow, bool bActivate) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative || pNative->bShown == bShow)
            return;
        pNative->bShown = bShow;
        if (bShow) {
            SetTakesInput(*pNative, bActivate);
            SDL_ShowWindow(pNative->pWindow);
            // The shape extension clips a window only once it is mapped.
            ApplyShape(*pNative);
        } else {
            pNative->minimiseAsked.reset();
            pNative->bRestoreAfterMinimise = false;
            SDL_HideWindow(pNative->pWindow);
        }
    }

    // The window manager iconifies a window some time after it is asked to, and SDL ignores a
    // restore of a window that it has not seen minimised yet. So a restore that comes in between
    // (a minimise and a restore back to back bring a window to the front) is kept and applied
    // when the window is seen minimised; until then the window is still shown, and is raised.
    void Minimize(NativeWindowId nWindow) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative)
            return;
        pNative->bRestoreAfterMinimise = false;
        if (SDL_GetWindowFlags(pNative->pWindow) & SDL_WINDOW_MINIMIZED)
            return;
        pNative->minimiseAsked = Clock::now();
        SDL_MinimizeWindow(pNative->pWindow);
    }

    void Restore(NativeWindowId nWindow) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative || !pNative->bShown)
            return;
        if (SDL_GetWindowFlags(pNative->pWindow) & SDL_WINDOW_MINIMIZED) {
            pNative->minimiseAsked.reset();
            pNative->bRestoreAfterMinimise = false;
            RestoreMinimised(nWindow, *pNative);
            return;
        }
        pNative->bRestoreAfterMinimise = IsMinimisePending(*pNative);
        SDL_RaiseWindow(pNative->pWindow);
    }

    void SetShape(NativeWindowId nWindow, const Region* pRegion) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative)
            return;
        pNative->region = pRegion ? std::optional<Region>(*pRegion) : std::nullopt;
        if (pNative->bShown)
            ApplyShape(*pNative);
    }

    void Present(NativeWindowId nWindow, const Surface& surface, const Rect& rcDirty) override
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative)
            return;
        // Asked for on every present: SDL replaces the window surface after a size change. A new
        // one needs no filling, since only the part copied here is ever sent to the X server.
        SDL_Surface* pTarget = SDL_GetWindowSurface(pNative->pWindow);
        if (!pTarget || pTarget->format->BytesPerPixel != 4)
            return;
        Rect rc = Rect::Intersect(rcDirty, Rect{0, 0, std::min(surface.GetWidth(), pTarget->w),
                                                std::min(surface.GetHeight(), pTarget->h)});
        if (rc.IsEmpty())
            return;
        bool bSameLayout = pTarget->format->Rmask == 0x00FF0000 && pTarget->format->Gmask == 0x0000FF00 &&
                           pTarget->format->Bmask == 0x000000FF;
        if (SDL_MUSTLOCK(pTarget))
            SDL_LockSurface(pTarget);
        for (int y = rc.top; y < rc.bottom; ++y) {
            const uint32_t* pSource = surface.GetRow(y) + rc.left;
            auto* pDest = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pTarget->pixels) +
                                                      static_cast<ptrdiff_t>(y) * pTarget->pitch) +
                          rc.left;
            if (bSameLayout) {
                std::memcpy(pDest, pSource, static_cast<size_t>(rc.Width()) * 4);
            } else {
                for (int x = 0; x < rc.Width(); ++x) {
                    uint32_t p = pSource[x];
                    pDest[x] = SDL_MapRGB(pTarget->format, static_cast<uint8_t>(p >> 16),
                                          static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
                }
            }
        }
        if (SDL_MUSTLOCK(pTarget))
            SDL_UnlockSurface(pTarget);
        SDL_Rect area{rc.left, rc.top, rc.Width(), rc.Height()};
        SDL_UpdateWindowSurfaceRects(pNative->pWindow, &area, 1);
    }

    void SetCursor(CursorKind nCursor) override
    {
        size_t nIndex = nCursor == CursorKind::Hand ? 1 : 0;
        if (!m_cursors[nIndex])
            m_cursors[nIndex] =
                SDL_CreateSystemCursor(nIndex ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
        if (m_cursors[nIndex] && m_nCursor != nIndex) {
            SDL_SetCursor(m_cursors[nIndex]);
            m_nCursor = nIndex;
        }
    }

    Point GetCursorPos() override
    {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        return Point{x, y};
    }

    Size GetScreenSize() override
    {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return Size{1024, 768};
        return Size{mode.w, mode.h};
    }

    void Beep() override
    {
        if (m_pXDisplay) {
            XBell(m_pXDisplay, 0);
            XFlush(m_pXDisplay);
        }
    }

    void PollEvents(std::vector<InputEvent>& events) override
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            Translate(event, events);
    }

    int GetEventFd() override { return m_pXDisplay ? ConnectionNumber(m_pXDisplay) : -1; }

private:
    NativeWindow* Find(NativeWindowId nWindow)
    {
        auto it = m_windows.find(nWindow);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    static bool IsMinimisePending(const NativeWindow& native)
    {
        return native.minimiseAsked && Clock::now() - *native.minimiseAsked < kMinimiseAnswer;
    }

    // SDL's X11 restore maps the window and takes the server's notice of the mapping out of the
    // queue itself, so SDL would go on taking the window for minimised and hidden, and ignore the
    // next minimise. Showing it through SDL as well sets that right.
    // The window comes back, and the shown windows it owns (an open dialog) above it: a restore
    // that the manager carries out after such a dialog has shown would otherwise bury it.
    void RestoreMinimised(NativeWindowId nWindow, NativeWindow& native)
    {
        SDL_RestoreWindow(native.pWindow);
        SDL_ShowWindow(native.pWindow);
        for (auto& [nId, window] : m_windows) {
            if (window.nOwner == nWindow && window.bShown)
                SDL_RaiseWindow(window.pWindow);
        }
    }

    // The window is minimised now: a restore asked for since the minimise is applied, and the
    // window system hears of a restore, the last thing it asked for. A window manager may announce
    // the iconic state before it unmaps the window; while the window is still mapped, the restore
    // stays kept for the unmapping that is still to come.
    void OnMinimized(NativeWindowId nWindow, InputEvent& input)
    {
        NativeWindow* pNative = Find(nWindow);
        if (!pNative)
            return;
        const bool bRestore = pNative->bRestoreAfterMinimise && IsMinimisePending(*pNative);
        if (!bRestore || !IsMappedOnServer(*pNative)) {
            pNative->minimiseAsked.reset();
            pNative->bRestoreAfterMinimise = false;
        }
        if (bRestore) {
            RestoreMinimised(nWindow, *pNative);
            input.nKind = InputEvent::Kind::Restored;
        }
    }

    // The X11 window under the SDL window; 0 on other video drivers.
    ::Window XWindowOf(const NativeWindow& native) const
    {
        if (!m_pXDisplay)
            return 0;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(native.pWindow, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        return info.info.x11.window;
    }

    bool IsMappedOnServer(const NativeWindow& native) const
    {
        const ::Window hX = XWindowOf(native);
        XWindowAttributes attributes{};
        return hX && XGetWindowAttributes(m_pXDisplay, hX, &attributes) && attributes.map_state != IsUnmapped;
    }

    // The manager places a window by its frame's corner unless the window asks for static
    // gravity: then the client area lands where it was asked to be, as the window system counts.
    void KeepClientInPlace(const NativeWindow& native)
    {
        const ::Window hX = XWindowOf(native);
        XSizeHints* pHints = hX ? XAllocSizeHints() : nullptr;
        if (!pHints)
            return;
        long nSupplied = 0;
        XGetWMNormalHints(m_pXDisplay, hX, pHints, &nSupplied);
        pHints->flags |= PWinGravity;
        pHints->win_gravity = StaticGravity;
        XSetWMNormalHints(m_pXDisplay, hX, pHints);
        XFree(pHints);
    }

    // A framed window is a dialog of fixed size: the manager offers to move and close it, with
    // no buttons to maximise or minimise it (Motif hints, which the common managers honour).
    void OfferMoveAndCloseOnly(const NativeWindow& native)
    {
        const ::Window hX = XWindowOf(native);
        if (!hX)
            return;
        constexpr long kFunctionsAndDecorations = 1 | 2;
        constexpr long kMove = 4, kClose = 32;
        constexpr long kBorder = 2, kTitle = 8, kMenu = 16;
        const long arrHints[5] = {kFunctionsAndDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
        const Atom hAtom = XInternAtom(m_pXDisplay, "_MOTIF_WM_HINTS", False);
        XChangeProperty(m_pXDisplay, hX, hAtom, hAtom, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(arrHints), 5);
    }

    // A window that says it takes no input is never given the keyboard by the manager when it
    // maps, so a tooltip does not take it from the window it describes.
    void SetTakesInput(const NativeWindow& native, bool bTakes)
    {
        const ::Window hX = XWindowOf(native);
        if (!hX)
            return;
        XWMHints* pHints = XGetWMHints(m_pXDisplay, hX);
        XWMHints hints{};
        if (pHints) {
            hints = *pHints;
            XFree(pHints);
        }
        hints.flags |= InputHint;
        hints.input = bTakes ? True : False;
        XSetWMHints(m_pXDisplay, hX, &hints);
    }

    void ApplyShape(NativeWindow& native)
    {
        const ::Window hX = XWindowOf(native);
        if (!hX)
            return;
        if (!native.region) {
            XShapeCombineMask(m_pXDisplay, hX, ShapeBounding, 0, 0, None, ShapeSet);
        } else {
            std::vector<XRectangle> rects;
            for (const Rect& rc : native.region->GetRects()) {
                rects.push_back(XRectangle{static_cast<short>(rc.left), static_cast<short>(rc.top),
                                           static_cast<unsigned short>(rc.Width()),
                                           static_cast<unsigned short>(rc.Height())});
            }
            XShapeCombineRectangles(m_pXDisplay, hX, ShapeBounding, 0, 0, rects.data(),
                                    static_cast<int>(rects.size()), ShapeSet, Unsorted);
        }
        XFlush(m_pXDisplay);
    }

    void Translate(const SDL_Event& event, std::vector<InputEvent>& events)
    {
        InputEvent input;
        using Kind = InputEvent::Kind;
        switch (event.type) {
        case SDL_MOUSEMOTION:
            input.nKind = Kind::MouseMove;
            input.nWindow = event.motion.windowID;
            input.pt = Point{event.motion.x, event.motion.y};
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            input.nKind = event.type == SDL_MOUSEBUTTONDOWN ? Kind::MouseDown : Kind::MouseUp;
            input.nWindow = event.button.windowID;
            input.pt = Point{event.button.x, event.button.y};
            input.nButton = event.button.button == SDL_BUTTON_LEFT    ? 1
                            : event.button.button == SDL_BUTTON_RIGHT ? 3
                                                                      : 2;
            input.nClicks = event.button.clicks;
            break;
        case SDL_MOUSEWHEEL: {
            input.nKind = Kind::MouseWheel;
            input.nWindow = event.wheel.windowID;
            input.nWheel = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            SDL_GetMouseState(&input.pt.x, &input.pt.y);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            input.nKind = event.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp;
            input.nWindow = event.key.windowID;
            input.nKey = TranslateKey(event.key.keysym.sym);
            input.nModifiers = TranslateModifiers(event.key.keysym.mod);
            if (input.nKey == 0)
                return;
            break;
        case SDL_TEXTINPUT:
            input.nKind = Kind::Text;
            input.nWindow = event.text.windowID;
            input.strText = FromUtf8(event.text.text);
            break;
        case SDL_WINDOWEVENT:
            input.nWindow = event.window.windowID;
            if (event.window.event == SDL_WINDOWEVENT_SHOWN ||
                event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                // The window is mapped now: only then does the shape take.
                if (NativeWindow* pNative = Find(event.window.windowID); pNative && pNative->region)
                    ApplyShape(*pNative);
            }
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                input.nKind = Kind::Close;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                input.nKind = Kind::Exposed;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                input.nKind = Kind::Minimized;
                OnMinimized(event.window.windowID, input);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                input.nKind = Kind::Restored;
                break;
            case SDL_WINDOWEVENT_LEAVE:
                input.nKind = Kind::MouseLeave;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                input.nKind = Kind::Activated;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                input.nKind = Kind::Deactivated;
                break;
            default:
                return;
            }
            break;
        default:
            return;
        }
        events.push_back(input);
    }

    std::map<NativeWindowId, NativeWindow> m_windows;
    Display* m_pXDisplay = nullptr;
    SDL_Cursor* m_cursors[2] = {nullptr, nullptr};
    size_t m_nCursor = 0;
};

} // namespace

std::unique_ptr<DisplayDriver> OpenSdlDisplay(std::string& strError)
{
    // Termination signals belong to the program, which turns them into a close of its window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface stays a plain X image. Left to itself, SDL backs it with a texture of an
    // accelerated renderer, which loads the whole OpenGL stack (tens of megabytes, most of the
    // idle launcher) to show pixels we already draw in software, and recreates the X window as
    // an OpenGL one underneath us. Override: an environment variable must not bring that back.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        strError = SDL_GetError();
        return nullptr;
    }
    return std::make_unique<SdlDisplay>();
}

} // namespace platform
