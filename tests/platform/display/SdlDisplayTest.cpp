// The SDL display on a real X server: what the tests check is what the server shows (its pixels,
// its shape rectangles, its map state), read back over a connection of their own. Each run starts
// an Xvfb of its own and skips when there is none.
#include "platform/display/SdlDisplay.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/window/PaintDC.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Last: X11 defines macros (None, Bool, Status) that would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace {

using platform::COLORREF;
using platform::Point;
using platform::Rect;
using XWindow = ::Window;

constexpr COLORREF kBlue = 0x00D04010; // 0x00BBGGRR
constexpr COLORREF kGreen = 0x0030C020;
constexpr COLORREF kRed = 0x002020E0;

// The pixel value a 24-bit TrueColor X server stores for a colour: 0xRRGGBB.
uint32_t ToXPixel(COLORREF nColor)
{
    return ((nColor & 0xFF) << 16) | (nColor & 0xFF00) | ((nColor >> 16) & 0xFF);
}

// An X server of the suite's own. It picks a free display number itself (-displayfd), so the
// suite never meets a user's session or another suite's server.
class Xvfb
{
public:
    // Null, with the reason, when Xvfb is not installed or does not come up.
    static std::unique_ptr<Xvfb> Start(std::string& strWhy)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            strWhy = "no pipe for Xvfb";
            return nullptr;
        }
        const std::string strFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", strFd.c_str(), "-screen", "0",
                              "640x480x24", "-nolisten",  "tcp",         nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Its notes about fonts and extensions are noise in a test log.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int nError =
            posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (nError != 0) {
            close(fds[0]);
            strWhy = "Xvfb is not installed (scripts/setup.sh installs it)";
            return nullptr;
        }
        const std::string strNumber = ReadLine(fds[0], std::chrono::seconds(20));
        close(fds[0]);
        if (strNumber.empty()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            strWhy = "Xvfb did not come up";
            return nullptr;
        }
        return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + strNumber));
    }

    ~Xvfb()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

    const std::string& GetName() const { return m_strName; }

private:
    Xvfb(pid_t pid, std::string strName) : m_pid(pid), m_strName(std::move(strName)) {}

    // The display number, which Xvfb writes once it accepts connections; empty when it ends
    // or stays silent first.
    static std::string ReadLine(int fd, std::chrono::milliseconds nLimit)
    {
        std::string strLine;
        const auto deadline = std::chrono::steady_clock::now() + nLimit;
        for (;;) {
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            char c = 0;
            if (nLeft.count() <= 0 || poll(&wait, 1, static_cast<int>(nLeft.count())) <= 0 ||
                read(fd, &c, 1) != 1)
                return {};
            if (c == '\n')
                return strLine;
            strLine += c;
        }
    }

    pid_t m_pid;
    std::string m_strName;
};

// Plays the window manager's part in iconifying. A bare X server has no window manager, so a
// client's request to be iconified (the WM_CHANGE_STATE message that XIconifyWindow sends to the
// root) would go unanswered; a window manager answers it by unmapping the window, and so does
// this. Some window managers first announce the state (_NET_WM_STATE_HIDDEN) and unmap the window
// a moment later; so does this one when told to, and it takes the announcement back when the
// window is mapped again. Mapping it again on a restore is the client's own business.
class IconifyingWindowManager
{
public:
    explicit IconifyingWindowManager(Display* pDisplay, bool bAnnounceFirst = false)
        : m_pDisplay(pDisplay), m_bAnnounceFirst(bAnnounceFirst),
          m_nChangeState(XInternAtom(pDisplay, "WM_CHANGE_STATE", False)),
          m_nState(XInternAtom(pDisplay, "_NET_WM_STATE", False)),
          m_nHidden(XInternAtom(pDisplay, "_NET_WM_STATE_HIDDEN", False))
    {
        XSelectInput(pDisplay, DefaultRootWindow(pDisplay), SubstructureNotifyMask);
        XSync(pDisplay, False);
    }

    // Answers the requests that have arrived, and unmaps the windows announced a while ago.
    void Serve()
    {
        while (XPending(m_pDisplay)) {
            XEvent event;
            XNextEvent(m_pDisplay, &event);
            if (event.type == ClientMessage && event.xclient.message_type == m_nChangeState &&
                event.xclient.data.l[0] == IconicState) {
                if (m_bAnnounceFirst)
                    Announce(event.xclient.window);
                else
                    Unmap(event.xclient.window);
            } else if (event.type == MapNotify && m_bAnnounceFirst) {
                XDeleteProperty(m_pDisplay, event.xmap.window, m_nState);
                XSync(m_pDisplay, False);
            }
        }
        const auto tAnnounced = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
        while (!m_arrAnnounced.empty() && m_arrAnnounced.front().second < tAnnounced) {
            Unmap(m_arrAnnounced.front().first);
            m_arrAnnounced.erase(m_arrAnnounced.begin());
        }
    }

    // How many windows it has unmapped to iconify them.
    int GetIconified() const { return m_nIconified; }

private:
    void Announce(XWindow hWindow)
    {
        Atom nHidden = m_nHidden;
        XChangeProperty(m_pDisplay, hWindow, m_nState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&nHidden), 1);
        XSync(m_pDisplay, False);
        m_arrAnnounced.emplace_back(hWindow, std::chrono::steady_clock::now());
    }

    void Unmap(XWindow hWindow)
    {
        XUnmapWindow(m_pDisplay, hWindow);
        XSync(m_pDisplay, False);
        ++m_nIconified;
    }

    Display* m_pDisplay;
    bool m_bAnnounceFirst;
    Atom m_nChangeState;
    Atom m_nState;
    Atom m_nHidden;
    std::vector<std::pair<XWindow, std::chrono::steady_clock::time_point>> m_arrAnnounced;
    int m_nIconified = 0;
};

// A top-level window filled with one colour.
class FilledWindow : public platform::Window
{
public:
    ~FilledWindow() override { DestroyWindow(); }

    COLORREF m_nColor = kBlue;

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {platform::OnPaint(&FilledWindow::OnPaint)});
        return map;
    }

private:
    void OnPaint()
    {
        platform::PaintDC dc(this);
        dc.FillSolidRect(GetClientRect(), m_nColor);
    }
};

class SdlDisplayTest : public testing_support::HeadlessWindowTest
{
protected:
    static void SetUpTestSuite() { s_pXvfb = Xvfb::Start(s_strWhy); }
    static void TearDownTestSuite() { s_pXvfb.reset(); }

    // Replaces the headless set-up: the same window system, on the suite's X server.
    void SetUp() override
    {
        if (!s_pXvfb)
            GTEST_SKIP() << s_strWhy;
        m_pDisplayEnv.emplace("DISPLAY", s_pXvfb->GetName());
        m_pDriverEnv.emplace("SDL_VIDEODRIVER", "x11");
        m_pX = XOpenDisplay(s_pXvfb->GetName().c_str());
        ASSERT_NE(m_pX, nullptr);
        std::string strError;
        auto pDriver = platform::OpenSdlDisplay(strError);
        ASSERT_TRUE(pDriver) << strError;
        m_pSystem = platform::WindowSystem::Start(std::move(pDriver));
        ASSERT_TRUE(m_pSystem);
    }

    void TearDown() override
    {
        if (m_pSystem)
            m_pSystem->Stop();
        m_pSystem.reset();
        if (m_pX)
            XCloseDisplay(m_pX);
    }

    // Creates a window with a title of its own and finds it on the X server.
    XWindow CreateOnServer(FilledWindow& window, const Rect& rcScreen, const char* pszTitle,
                           bool bShow = true)
    {
        const std::wstring strTitle(pszTitle, pszTitle + std::char_traits<char>::length(pszTitle));
        const uint32_t nStyle = platform::WS_POPUP | (bShow ? uint32_t{platform::WS_VISIBLE} : 0u);
        if (!window.Create(nullptr, rcScreen, nStyle, 0, strTitle))
            return 0;
        return FindByTitle(pszTitle);
    }

    XWindow FindByTitle(const std::string& strTitle)
    {
        XWindow hRoot = 0, hParent = 0;
        XWindow* pChildren = nullptr;
        unsigned int nChildren = 0;
        XWindow hFound = 0;
        if (!XQueryTree(m_pX, DefaultRootWindow(m_pX), &hRoot, &hParent, &pChildren, &nChildren))
            return 0;
        for (unsigned int i = 0; i < nChildren && !hFound; ++i) {
            char* pszName = nullptr;
            if (XFetchName(m_pX, pChildren[i], &pszName) && pszName) {
                if (strTitle == pszName)
                    hFound = pChildren[i];
                XFree(pszName);
            }
        }
        if (pChildren)
            XFree(pChildren);
        return hFound;
    }

    // The colour the server shows at a point of the screen, as 0xRRGGBB.
    uint32_t ScreenPixel(Point pt)
    {
        XImage* pImage = XGetImage(m_pX, DefaultRootWindow(m_pX), pt.x, pt.y, 1, 1, AllPlanes, ZPixmap);
        if (!pImage)
            return 0xFFFFFFFF;
        const auto nPixel = static_cast<uint32_t>(XGetPixel(pImage, 0, 0) & 0xFFFFFF);
        XDestroyImage(pImage);
        return nPixel;
    }

    bool Shows(Point pt, COLORREF nColor) { return ScreenPixel(pt) == ToXPixel(nColor); }

    // Fills the whole window on the server, behind the display's back: wherever the colour stays,
    // nothing has been presented since.
    void FillOnServer(XWindow hWindow, const Rect& rcWindow, COLORREF nColor)
    {
        GC hGc = XCreateGC(m_pX, hWindow, 0, nullptr);
        XSetForeground(m_pX, hGc, ToXPixel(nColor));
        XFillRectangle(m_pX, hWindow, hGc, 0, 0, static_cast<unsigned int>(rcWindow.Width()),
                       static_cast<unsigned int>(rcWindow.Height()));
        XFreeGC(m_pX, hGc);
        XSync(m_pX, False);
    }

    // Pumps until the server shows the colour at every point, or gives up after a while.
    bool PumpUntilShown(const std::vector<Point>& arrPoints, COLORREF nColor)
    {
        return PumpUntil([&] {
            for (Point pt : arrPoints) {
                if (!Shows(pt, nColor))
                    return false;
            }
            return true;
        });
    }

    // The window's bounding shape as the server holds it (the whole window when unshaped).
    platform::Region ShapeOf(XWindow hWindow)
    {
        int nCount = 0, nOrdering = 0;
        XRectangle* pRects = XShapeGetRectangles(m_pX, hWindow, ShapeBounding, &nCount, &nOrdering);
        std::vector<Rect> arrRects;
        for (int i = 0; i < nCount; ++i)
            arrRects.push_back(Rect::FromSize(pRects[i].x, pRects[i].y, pRects[i].width, pRects[i].height));
        if (pRects)
            XFree(pRects);
        return platform::Region::FromRects(arrRects);
    }

    int MapState(XWindow hWindow)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_pX, hWindow, &attributes))
            return -1;
        return attributes.map_state;
    }

    Rect Geometry(XWindow hWindow)
    {
        XWindow hRoot = 0;
        int x = 0, y = 0;
        unsigned int nWidth = 0, nHeight = 0, nBorder = 0, nDepth = 0;
        if (!XGetGeometry(m_pX, hWindow, &hRoot, &x, &y, &nWidth, &nHeight, &nBorder, &nDepth))
            return Rect{};
        return Rect::FromSize(x, y, static_cast<int>(nWidth), static_cast<int>(nHeight));
    }

    static std::unique_ptr<Xvfb> s_pXvfb;
    static std::string s_strWhy;

    Display* m_pX = nullptr;
    testing_support::TempDir m_runtime;
    testing_support::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    std::optional<testing_support::ScopedEnv> m_pDisplayEnv;
    std::optional<testing_support::ScopedEnv> m_pDriverEnv;
};

std::unique_ptr<Xvfb> SdlDisplayTest::s_pXvfb;
std::string SdlDisplayTest::s_strWhy;

// An L: a bar across the top and a column down the left, the rest of the window cut away.
platform::Region LShape(int nWidth, int nHeight)
{
    const Rect arrRects[] = {Rect{0, 0, nWidth, nHeight / 3}, Rect{0, nHeight / 3, nWidth / 3, nHeight}};
    return platform::Region::FromRects(arrRects);
}

} // namespace

TEST_F(SdlDisplayTest, PresentsWithoutLoadingOpenGl)
{
    FilledWindow window;
    const Rect rc = Rect::FromSize(40, 30, 120, 90);
    ASSERT_NE(CreateOnServer(window, rc, "no gl"), 0u);
    ASSERT_TRUE(PumpUntilShown({Point{rc.left + 60, rc.top + 45}}, kBlue));

    const std::string strMaps = testing_support::ReadFile("/proc/self/maps");
    for (const char* pszLibrary : {"libGL", "libEGL", "libgallium", "libLLVM", "swrast", "_dri.so"})
        EXPECT_EQ(strMaps.find(pszLibrary), std::string::npos) << pszLibrary << " is mapped";
}

TEST_F(SdlDisplayTest, OnlyTheDirtyRectangleReachesTheScreen)
{
    FilledWindow window;
    const Rect rc = Rect::FromSize(40, 30, 120, 90);
    const XWindow hWindow = CreateOnServer(window, rc, "dirty");
    ASSERT_NE(hWindow, 0u);
    ASSERT_TRUE(PumpUntilShown({Point{rc.left + 1, rc.top + 1}, Point{rc.right - 1, rc.bottom - 1}}, kBlue));
    PumpFor(std::chrono::milliseconds(100));
    FillOnServer(hWindow, rc, kRed);

    // A repaint of part of the window, then a present of the driver's own whose rectangle
    // reaches past the window's corner, of a surface that is green all over.
    window.m_nColor = kGreen;
    const Rect rcDirty{30, 20, 70, 50};
    window.InvalidateRect(&rcDirty);
    ASSERT_TRUE(PumpUntilShown({Point{rc.left + 30, rc.top + 20}}, kGreen));
    auto green = platform::Surface::Create(rc.Width(), rc.Height(), 0xFF000000 | ToXPixel(kGreen));
    ASSERT_TRUE(green);
    m_pSystem->GetDriver().Present(window.GetNativeId(), *green, Rect{-20, -20, 10, 10});

    struct Case
    {
        Point pt; // window coordinates
        COLORREF nColor;
    };
    const Case cases[] = {
        {{30, 20}, kGreen}, {{69, 49}, kGreen}, {{0, 0}, kGreen},  {{9, 9}, kGreen},
        {{29, 20}, kRed},   {{70, 49}, kRed},   {{69, 50}, kRed},  {{10, 10}, kRed},
        {{119, 0}, kRed},   {{0, 89}, kRed},    {{119, 89}, kRed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenPixel(Point{rc.left + c.pt.x, rc.top + c.pt.y}), ToXPixel(c.nColor))
            << "at " << c.pt.x << "," << c.pt.y;
    }
}

TEST_F(SdlDisplayTest, ShapeHoldsThroughMinimiseAndRestore)
{
    IconifyingWindowManager manager(m_pX);
    FilledWindow window;
    const Rect rc = Rect::FromSize(60, 50, 150, 120);
    const platform::Region shape = LShape(rc.Width(), rc.Height());
    const Point ptBar{rc.left + 140, rc.top + 10}, ptColumn{rc.left + 10, rc.top + 110};
    const Point ptCutAway{rc.left + 140, rc.top + 110};
    // Shaped before it is first shown, as the launcher's windows are.
    const XWindow hWindow = CreateOnServer(window, rc, "shaped", false);
    ASSERT_NE(hWindow, 0u);
    window.SetWindowRgn(shape);
    window.ShowWindow(platform::SW_SHOW);
    ASSERT_TRUE(PumpUntilShown({ptBar, ptColumn}, kBlue));
    EXPECT_EQ(ShapeOf(hWindow), shape);
    EXPECT_FALSE(Shows(ptCutAway, kBlue));

    window.ShowWindow(platform::SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] {
        manager.Serve();
        return MapState(hWindow) == IsUnmapped;
    }));
    // The server has sent SDL the unmapping by now; one more round lets SDL take it in, so
    // that it knows the window is minimised when it is asked to restore it.
    m_pSystem->PumpPending();
    EXPECT_FALSE(Shows(ptBar, kBlue));

    window.ShowWindow(platform::SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return MapState(hWindow) == IsViewable; }));
    ASSERT_TRUE(PumpUntilShown({ptBar, ptColumn}, kBlue));
    EXPECT_EQ(ShapeOf(hWindow), shape);
    EXPECT_FALSE(Shows(ptCutAway, kBlue));
    EXPECT_FALSE(window.IsIconic());

    // The restored window still presents what it paints.
    window.m_nColor = kGreen;
    window.Invalidate();
    EXPECT_TRUE(PumpUntilShown({ptBar, ptColumn}, kGreen));
}

TEST_F(SdlDisplayTest, ResizedWindowShowsItsNewPixelsInItsNewShape)
{
    FilledWindow window;
    const Rect rcSmall = Rect::FromSize(40, 30, 90, 60);
    const XWindow hWindow = CreateOnServer(window, rcSmall, "resized");
    ASSERT_NE(hWindow, 0u);
    window.SetWindowRgn(LShape(rcSmall.Width(), rcSmall.Height()));
    ASSERT_TRUE(PumpUntilShown({Point{rcSmall.left + 80, rcSmall.top + 5}}, kBlue));

    // Growing the window gives SDL a new window surface; the whole of it must reach the screen,
    // shaped anew.
    const Rect rcLarge = Rect::FromSize(40, 30, 300, 240);
    const platform::Region shape = LShape(rcLarge.Width(), rcLarge.Height());
    window.m_nColor = kGreen;
    window.MoveWindow(rcLarge);
    window.SetWindowRgn(shape);
    ASSERT_TRUE(PumpUntilShown({Point{rcLarge.left + 290, rcLarge.top + 10},
                                Point{rcLarge.left + 10, rcLarge.top + 230},
                                Point{rcLarge.left + 5, rcLarge.top + 5}},
                               kGreen));
    EXPECT_EQ(Geometry(hWindow), rcLarge);
    EXPECT_EQ(ShapeOf(hWindow), shape);
    EXPECT_FALSE(Shows(Point{rcLarge.left + 290, rcLarge.top + 230}, kGreen));

    // A later partial repaint lands on the new surface as well.
    window.m_nColor = kBlue;
    const Rect rcDirty{250, 20, 280, 40};
    window.InvalidateRect(&rcDirty);
    EXPECT_TRUE(PumpUntilShown({Point{rcLarge.left + 260, rcLarge.top + 30}}, kBlue));
    EXPECT_TRUE(Shows(Point{rcLarge.left + 290, rcLarge.top + 10}, kGreen));
}

// What the launcher does to bring its window to the front: a minimise and a restore back to back,
// both asked for before the window manager has iconified the window.
TEST_F(SdlDisplayTest, MinimiseThenRestoreAtOnceLeavesTheWindowShown)
{
    const Rect rc = Rect::FromSize(60, 50, 150, 120);
    const std::vector<Point> arrPoints{Point{rc.left + 5, rc.top + 5}, Point{rc.right - 5, rc.bottom - 5}};
    for (bool bAnnounceFirst : {false, true}) {
        const char* pszCase = bAnnounceFirst ? "announced, then unmapped" : "unmapped at once";
        SCOPED_TRACE(pszCase);
        IconifyingWindowManager manager(m_pX, bAnnounceFirst);
        const auto Serving = [&manager](const std::function<bool()>& bDone) {
            return [&manager, bDone] {
                manager.Serve();
                return bDone();
            };
        };
        FilledWindow window;
        const XWindow hWindow = CreateOnServer(window, rc, pszCase);
        ASSERT_NE(hWindow, 0u);
        ASSERT_TRUE(PumpUntilShown(arrPoints, kBlue));

        // Painted anew in green: the screen shows green only if the window presents once it is back.
        window.m_nColor = kGreen;
        window.ShowWindow(platform::SW_MINIMIZE);
        window.ShowWindow(platform::SW_RESTORE);
        ASSERT_TRUE(PumpUntil(Serving([&] { return manager.GetIconified() == 1; })));
        ASSERT_TRUE(PumpUntil(Serving([&] { return MapState(hWindow) == IsViewable; })));
        EXPECT_TRUE(PumpUntilShown(arrPoints, kGreen));
        EXPECT_FALSE(window.IsIconic());

        // That restore is spent: a minimise of its own afterwards stays minimised, and a restore of
        // its own brings the window back.
        window.ShowWindow(platform::SW_MINIMIZE);
        ASSERT_TRUE(PumpUntil(Serving([&] { return MapState(hWindow) == IsUnmapped; })));
        PumpUntil(Serving([] { return false; }), std::chrono::milliseconds(200));
        EXPECT_EQ(MapState(hWindow), IsUnmapped);
        EXPECT_TRUE(window.IsIconic());
        window.ShowWindow(platform::SW_RESTORE);
        ASSERT_TRUE(PumpUntil(Serving([&] { return MapState(hWindow) == IsViewable; })));
        EXPECT_TRUE(PumpUntilShown(arrPoints, kGreen));
        EXPECT_FALSE(window.IsIconic());
    }
}

// A restore brings a window that is not minimised to the front, also when the minimise before it
// is never answered (no window manager iconifies here).
TEST_F(SdlDisplayTest, RestoreRaisesAWindowThatIsNotMinimised)
{
    const Rect rcBack = Rect::FromSize(40, 30, 150, 120), rcFront = Rect::FromSize(100, 80, 150, 120);
    const Point ptOverlap{120, 100};
    for (bool bMinimiseFirst : {false, true}) {
        SCOPED_TRACE(bMinimiseFirst ? "minimise, then restore" : "restore alone");
        FilledWindow back, front;
        front.m_nColor = kGreen;
        ASSERT_NE(CreateOnServer(back, rcBack, bMinimiseFirst ? "back 1" : "back 2"), 0u);
        ASSERT_TRUE(PumpUntilShown({ptOverlap}, kBlue));
        ASSERT_NE(CreateOnServer(front, rcFront, bMinimiseFirst ? "front 1" : "front 2"), 0u);
        ASSERT_TRUE(PumpUntilShown({ptOverlap}, kGreen));

        if (bMinimiseFirst)
            back.ShowWindow(platform::SW_MINIMIZE);
        back.ShowWindow(platform::SW_RESTORE);
        EXPECT_TRUE(PumpUntilShown({ptOverlap}, kBlue));
    }
}
