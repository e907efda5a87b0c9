#include "controls/CSkinVerticleScrollbar.h"

#include "controls/CPictureEx.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using platform::COLORREF;
using platform::InputEvent;
using platform::Point;
using platform::Rect;

constexpr COLORREF kPaper = 0x3C2814;
// The bar beside the games list: 15 x 301 pixels; the thumb travels over 301 - 18 = 283 pixels
// and stops with its top at 301 - 20 = 281.
constexpr Rect kBarRect = Rect::FromSize(20, 32, 15, 301);
constexpr int kBottomStop = 281;
constexpr int kRowHeight = 96;

// The page under the bar, one colour, so a bar that draws nothing shows it.
class PageWindow : public platform::Window
{
protected:
    void OnDefaultPaint(platform::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), kPaper); }
};

// The list grid's side of the link, by its rules: n rows of 96 pixels, three of them visible, an
// offset of 0 or less; with three rows or fewer nothing scrolls and the thumb is left alone.
class CFakeGrid : public CScrollPartner
{
public:
    CFakeGrid(CSkinVerticleScrollbar& bar, int nRowsIn) : m_bar(bar), nRows(nRowsIn) {}

    void ScrollToFraction(float nFraction) override
    {
        arrFractions.push_back(nFraction);
        if (nRows <= 3) {
            nOffset = 0;
            return;
        }
        nOffset = static_cast<int>(static_cast<float>(Range()) * nFraction);
        ClampScroll();
    }

    void ScrollByWheel(int nDelta) override
    {
        if (nRows <= 3)
            return;
        nOffset += nDelta / 20;
        ClampScroll();
    }

    int Range() const { return nRows > 3 ? (nRows - 3) * kRowHeight : 0; }

    void ClampScroll()
    {
        if (nRows <= 3) {
            nOffset = 0;
            return;
        }
        nOffset = std::clamp(nOffset, -Range(), 0);
        m_bar.SetThumbFraction(-static_cast<double>(nOffset) / Range());
    }

    CSkinVerticleScrollbar& m_bar;
    int nRows;
    int nOffset = 0;
    std::vector<float> arrFractions;
};

enum class Thumb
{
    Normal,
    Hover,
    Pressed,
};

class CSkinVerticleScrollbarTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        ASSERT_TRUE(
            m_page.Create(nullptr, Rect{0, 0, 60, 400}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
        ASSERT_TRUE(m_bar.Create(&m_page, kBarRect, platform::WS_CHILD | platform::WS_VISIBLE, 0xFFFF));
        m_bar.SetPartner(&m_grid);
        m_bar.LoadHandCursor();
        ASSERT_TRUE(m_bar.LoadPictures());
        const uint32_t arrIds[] = {CSkinVerticleScrollbar::kPicThumb, CSkinVerticleScrollbar::kPicThumbHover,
                                   CSkinVerticleScrollbar::kPicThumbPressed};
        for (size_t i = 0; i < 3; ++i) {
            CPictureEx picture(nullptr);
            ASSERT_TRUE(picture.LoadFromResource(arrIds[i], "GIF"));
            picture.Start();
            m_arrThumbs[i] = picture.GetDisplay();
        }
        Pump();
    }

    void TearDown() override
    {
        m_bar.DestroyWindow();
        m_page.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    void Pump()
    {
        while (m_pSystem->PumpPending()) {
        }
    }

    // Mouse input as the display delivers it, at a point of the bar's client area (which may lie
    // outside the bar).
    void Mouse(InputEvent::Kind nKind, int x, int y, int nWheel = 0)
    {
        InputEvent event;
        event.nKind = nKind;
        event.nWindow = m_page.GetNativeId();
        event.pt = Point{kBarRect.left + x, kBarRect.top + y};
        event.nButton = 1;
        event.nWheel = nWheel;
        m_pSystem->InjectInput(event);
        Pump();
    }
    void Down(int y) { Mouse(InputEvent::Kind::MouseDown, 7, y); }
    void Move(int y, int x = 7) { Mouse(InputEvent::Kind::MouseMove, x, y); }
    void Up(int y) { Mouse(InputEvent::Kind::MouseUp, 7, y); }
    void Wheel(int nNotches) { Mouse(InputEvent::Kind::MouseWheel, 7, 150, nNotches); }
    void Tick() { m_bar.SendMessage(platform::WM_TIMER, CSkinVerticleScrollbar::kHoverTimer, 0); }

    COLORREF BarPixel(int x, int y) const
    {
        return platform::PixelToColor(m_page.GetSurface()->GetPixel(kBarRect.left + x, kBarRect.top + y));
    }

    // Whether the page shows this thumb picture with its top at y: its pixels but the
    // transparent ones, as far as they lie inside the bar.
    bool ShowsThumbAt(int nTop, Thumb nThumb) const
    {
        const platform::Surface& thumb = m_arrThumbs[static_cast<size_t>(nThumb)];
        const int nRows = std::min(thumb.GetSize().cy, kBarRect.Height() - nTop);
        for (int y = 0; y < nRows; ++y) {
            for (int x = 0; x < kBarRect.Width(); ++x) {
                const COLORREF nThumbPixel = platform::PixelToColor(thumb.GetPixel(x, y));
                if (nThumbPixel != CSkinVerticleScrollbar::kTransparent &&
                    BarPixel(x, nTop + y) != nThumbPixel)
                    return false;
            }
        }
        return true;
    }

    // Every top at which the page shows the thumb picture; one, when the bar is right.
    std::vector<int> FindThumb(Thumb nThumb) const
    {
        std::vector<int> arrTops;
        for (int y = 0; y < kBarRect.Height(); ++y) {
            if (ShowsThumbAt(y, nThumb))
                arrTops.push_back(y);
        }
        return arrTops;
    }

    PageWindow m_page;
    CSkinVerticleScrollbar m_bar;
    CFakeGrid m_grid{m_bar, 5};
    platform::Surface m_arrThumbs[3];
};

// --- Dragging ---

TEST_F(CSkinVerticleScrollbarTest, DraggingTheThumbScrollsThePartnerAndStopsAtBothEnds)
{
    // Five rows: a range of 192 pixels.
    struct Case
    {
        const char* pszName;
        int nPointerY;
        int nOffset;
        int nThumbY;
    };
    const Case cases[] = {
        {"top", 13, 0, 0},
        // 141 / 283 of 192 is 95.66: the grid takes 95 and puts the thumb at 95 / 192 of 283.
        {"middle", 154, -95, 140},
        {"end", 296, -192, kBottomStop},
        {"past the bottom, off the bar", 520, -192, kBottomStop},
        {"past the top, off the bar", -60, 0, 0},
    };
    Move(13);
    Down(13);
    ASSERT_TRUE(m_bar.IsPressed());
    ASSERT_EQ(platform::Window::GetCapture(), &m_bar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Move(c.nPointerY);
        EXPECT_EQ(m_grid.nOffset, c.nOffset);
        EXPECT_EQ(m_bar.GetThumbY(), c.nThumbY);
        EXPECT_EQ(FindThumb(Thumb::Pressed), std::vector<int>{c.nThumbY});
    }
    // The fractions handed over come from the pointer, unclamped and negated.
    EXPECT_FLOAT_EQ(m_grid.arrFractions.back(), -(-60.0f - 13.0f) / 283.0f);

    Move(154);
    Up(154);
    EXPECT_FALSE(m_bar.IsPressed());
    EXPECT_EQ(platform::Window::GetCapture(), nullptr);
    EXPECT_EQ(FindThumb(Thumb::Hover), std::vector<int>{140});
}

TEST_F(CSkinVerticleScrollbarTest, PressOnTheTrackOnlyCapturesUntilRelease)
{
    Down(200);
    EXPECT_FALSE(m_bar.IsPressed());
    EXPECT_EQ(platform::Window::GetCapture(), &m_bar);
    Move(250);
    Move(260, 40); // off the bar: the capture still brings it here
    EXPECT_TRUE(m_grid.arrFractions.empty());
    EXPECT_EQ(m_bar.GetThumbY(), 0);
    Up(260);
    EXPECT_EQ(platform::Window::GetCapture(), nullptr);
    EXPECT_EQ(FindThumb(Thumb::Normal), std::vector<int>{0});
}

TEST_F(CSkinVerticleScrollbarTest, LosingTheCaptureEndsThePress)
{
    // The button-up goes elsewhere: later moves without the button must not drag the partner.
    Down(13);
    ASSERT_TRUE(m_bar.IsPressed());
    PageWindow other;
    ASSERT_TRUE(other.Create(nullptr, Rect{100, 0, 120, 20}, platform::WS_POPUP, 0));
    other.SetCapture();
    EXPECT_FALSE(m_bar.IsPressed());
    platform::Window::ReleaseCapture();
    Move(200);
    EXPECT_TRUE(m_grid.arrFractions.empty());
    EXPECT_EQ(m_grid.nOffset, 0);
    EXPECT_EQ(m_bar.GetThumbY(), 0);
}

// --- Hover ---

TEST_F(CSkinVerticleScrollbarTest, ThumbPictureFollowsHoverPressAndTheHoverTimer)
{
    const auto SetCursor = [&] { return m_bar.SendMessage(platform::WM_SETCURSOR, m_bar.GetSafeHwnd(), 0); };
    EXPECT_EQ(FindThumb(Thumb::Normal), std::vector<int>{0});
    EXPECT_EQ(SetCursor(), 0);

    Move(10);
    EXPECT_TRUE(m_bar.IsHover());
    EXPECT_EQ(FindThumb(Thumb::Hover), std::vector<int>{0});
    EXPECT_EQ(SetCursor(), 1); // the hand

    // The timer keeps the hover while the pointer rests on the thumb.
    Tick();
    EXPECT_TRUE(m_bar.IsHover());

    Down(10);
    EXPECT_EQ(FindThumb(Thumb::Pressed), std::vector<int>{0});
    Up(10);
    EXPECT_EQ(FindThumb(Thumb::Hover), std::vector<int>{0});

    // Off the bar onto the page: the bar hears that the pointer left, and the next tick ends
    // the hover.
    Move(10, 30);
    Tick();
    EXPECT_FALSE(m_bar.IsHover());
    Pump();
    EXPECT_EQ(FindThumb(Thumb::Normal), std::vector<int>{0});
    EXPECT_EQ(SetCursor(), 0);

    // Off the thumb onto the track: no hover at once.
    Move(10);
    Move(100);
    EXPECT_FALSE(m_bar.IsHover());
}

TEST_F(CSkinVerticleScrollbarTest, HandCursorOnlyOnceLoaded)
{
    CSkinVerticleScrollbar bar;
    ASSERT_TRUE(
        bar.Create(&m_page, Rect::FromSize(40, 32, 15, 301), platform::WS_CHILD | platform::WS_VISIBLE, 1));
    bar.SendMessage(platform::WM_MOUSEMOVE, 0, platform::MakeLParam(7, 10));
    ASSERT_TRUE(bar.IsHover());
    EXPECT_EQ(bar.SendMessage(platform::WM_SETCURSOR, bar.GetSafeHwnd(), 0), 0);
    bar.LoadHandCursor();
    EXPECT_EQ(bar.SendMessage(platform::WM_SETCURSOR, bar.GetSafeHwnd(), 0), 1);
}

// --- The wheel and the partner ---

TEST_F(CSkinVerticleScrollbarTest, WheelOverTheBarMovesTheThumbInProportion)
{
    struct Case
    {
        int nNotches; // towards the user is negative: scroll down
        int nOffset;
        int nThumbY;
    };
    // 6 pixels a notch of 192: the thumb moves 283 / 192 pixels per pixel scrolled.
    const Case cases[] = {
        {-1, -6, 8}, {-15, -96, 141}, {-40, -192, kBottomStop}, {+1, -186, 274}, {+100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nNotches);
        Wheel(c.nNotches);
        EXPECT_EQ(m_grid.nOffset, c.nOffset);
        EXPECT_EQ(m_bar.GetThumbY(), c.nThumbY);
        EXPECT_FALSE(m_bar.IsPressed());
        EXPECT_EQ(FindThumb(Thumb::Normal), std::vector<int>{c.nThumbY});
    }
}

TEST_F(CSkinVerticleScrollbarTest, ThumbMovedFromUnderARestingPointerLosesTheHover)
{
    Move(10);
    ASSERT_TRUE(m_bar.IsHover());
    m_grid.nOffset = -192;
    m_grid.ClampScroll();
    Tick();
    EXPECT_FALSE(m_bar.IsHover());
    Pump();
    EXPECT_EQ(FindThumb(Thumb::Normal), std::vector<int>{kBottomStop});
}

// --- Edges ---

TEST_F(CSkinVerticleScrollbarTest, PartnerWhoseRowsFitDoesNotScroll)
{
    m_grid.nRows = 3;
    Down(13);
    Move(296);
    Move(520);
    Up(520);
    Wheel(-5);
    EXPECT_EQ(m_grid.nOffset, 0);
    EXPECT_FALSE(m_grid.arrFractions.empty());
    // The grid leaves the thumb alone; it stayed where the drag left it.
    EXPECT_EQ(m_bar.GetThumbY(), kBottomStop);
}

TEST_F(CSkinVerticleScrollbarTest, ShortAndEmptyTracksKeepTheThumbAtTheTopAndScrollNothing)
{
    for (int nHeight : {0, 10, 18}) {
        SCOPED_TRACE(nHeight);
        CSkinVerticleScrollbar bar;
        CFakeGrid grid(bar, 5);
        ASSERT_TRUE(bar.Create(&m_page, Rect::FromSize(40, 32, 15, nHeight),
                               platform::WS_CHILD | platform::WS_VISIBLE, 1));
        bar.SetPartner(&grid);
        bar.LoadPictures();
        bar.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(5, 5));
        EXPECT_TRUE(bar.IsPressed());
        bar.SendMessage(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, platform::MakeLParam(5, 100));
        EXPECT_EQ(bar.GetThumbY(), 0);
        EXPECT_TRUE(grid.arrFractions.empty());
        bar.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(5, 100));
        for (double nFraction : {0.5, 1.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
            bar.SetThumbFraction(nFraction);
            EXPECT_EQ(bar.GetThumbY(), 0);
        }
        Pump();
    }
}

TEST_F(CSkinVerticleScrollbarTest, ThumbFractionsBeyondTheEndsAreClamped)
{
    const struct
    {
        double nFraction;
        int nThumbY;
    } cases[] = {
        {0.0, 0},
        {0.5, 141},
        {0.999, kBottomStop},
        {7.0, kBottomStop},
        {-0.5, 0},
        {std::numeric_limits<double>::infinity(), kBottomStop},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nFraction);
        m_bar.SetThumbFraction(c.nFraction);
        EXPECT_EQ(m_bar.GetThumbY(), c.nThumbY);
    }
}

TEST_F(CSkinVerticleScrollbarTest, HiddenBarDrawsNothingOnItsPage)
{
    m_bar.ShowWindow(platform::SW_HIDE);
    Pump();
    // Read before any paint of the page could cover what the bar drew at once.
    m_bar.SetThumbFraction(0.5);
    m_bar.PaintBar();
    for (int y = 0; y < kBarRect.Height(); ++y)
        ASSERT_EQ(BarPixel(7, y), kPaper) << y;
}

TEST_F(CSkinVerticleScrollbarTest, BarWithoutPicturesDrawsNothingAndStillDrags)
{
    CSkinVerticleScrollbar bar;
    CFakeGrid grid(bar, 5);
    ASSERT_TRUE(
        bar.Create(&m_page, Rect::FromSize(40, 32, 15, 301), platform::WS_CHILD | platform::WS_VISIBLE, 1));
    bar.SetPartner(&grid);
    bar.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(5, 13));
    bar.SendMessage(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, platform::MakeLParam(5, 296));
    bar.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(5, 296));
    EXPECT_EQ(grid.nOffset, -192);
    Pump();
    for (int y = 0; y < 301; ++y)
        ASSERT_EQ(platform::PixelToColor(m_page.GetSurface()->GetPixel(47, 32 + y)), kPaper) << y;
}

} // namespace
