/*
 * Tests a progress bar control that paints a gradient fill and formatted text onto any canvas
 * through PaintAt. The fixture makes a paper-coloured popup owner and, through MakeBar, a child
 * bar set up the way owners configure it: range 0 to 100, a dark-to-bright green gradient, "%d%%"
 * percent text in white and a bold font. Paint renders the bar at (0, 0) on a fresh paper canvas,
 * and the tests then read pixels along kBarRow for the fill and find the text through its red
 * channel. Each test that makes bars in a loop destroys the bar before the next MakeBar.
 */
#include "controls/CProgressCtrlX.h"

#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/PaintDC.h"
#include "platform/window/Window.h"
#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using platform::COLORREF;
using platform::MemoryCanvas;
using platform::Rect;

// COLORREF values are 0x00BBGGRR: paper has red 20, kGreenFrom green 180 and kGreenTo green 255,
// and both greens have red 0.
constexpr COLORREF kPaper = 0x3C2814;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreenFrom = 0x00B400;
constexpr COLORREF kGreenTo = 0x00FF00;
// A row of the launcher's 24-pixel bars that the text never reaches.
constexpr int kBarRow = 1;

// A top-level window that paints itself in one colour, as an owner's picture lies under its bars.
class PaperWindow : public platform::Window
{
protected:
    // Fills the whole client area with paper, so any pixel the bar paints in its own window stands
    // out.
    void OnDefaultPaint(platform::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), kPaper); }
};

// The parts of text: pixels much lighter in red than the bar's background and its green run.
bool IsText(COLORREF c)
{
    return platform::GetR(c) > 100;
}

struct TextBox
{
    // The box starts inverted, so IsEmpty stays true until a text pixel is found.
    int nLeft = INT_MAX;
    int nRight = INT_MIN;
    int nBottom = INT_MIN;
    bool IsEmpty() const { return nLeft > nRight; }
};

// Scans the nWidth x nHeight area and widens the box to every text pixel; nBottom is the lowest
// such row.
TextBox FindText(const MemoryCanvas& dc, int nWidth, int nHeight)
{
    TextBox box;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            if (IsText(dc.GetPixel(x, y))) {
                box.nLeft = std::min(box.nLeft, x);
                box.nRight = std::max(box.nRight, x);
                box.nBottom = std::max(box.nBottom, y);
            }
        }
    }
    return box;
}

class CProgressCtrlXTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        ASSERT_TRUE(m_owner.Create(nullptr, Rect{0, 0, 400, 60}, platform::WS_POPUP, 0));
        // The bar keeps a pointer to m_font (see MakeBar), so the font lives in the fixture for as
        // long as the bar.
        m_font = platform::Font::Create({.strFace = L"Arial", .nWeight = platform::kFontWeightBold});
        ASSERT_FALSE(m_font.IsNull());
    }

    void TearDown() override
    {
        // The child bar is destroyed before its owner; DestroyWindow is also called at the end of
        // each loop test.
        m_bar.DestroyWindow();
        m_owner.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // The bar as every owner sets it up.
    void MakeBar(int nWidth, int nHeight = 24)
    {
        // The bar sits at (10, 10) in the owner, where the last test reads its corner; 450 is the
        // bar's control id.
        ASSERT_TRUE(m_bar.Create(&m_owner, Rect::FromSize(10, 10, nWidth, nHeight),
                                 platform::WS_CHILD | platform::WS_VISIBLE, 450));
        // An owner-painted bar leaves its own window unpainted (see the last test).
        m_bar.bOwnerPainted = true;
        m_bar.SetBarRange(0, 100);
        m_bar.SetBarPos(0);
        m_bar.SetGradient(kGreenFrom, kGreenTo);
        m_bar.SetTextFormat(L"%d%%", CProgressCtrlX::kTextPercent);
        m_bar.clrTextBar = m_bar.clrTextEmpty = kWhite;
        m_bar.pTextFont = &m_font;
    }

    MemoryCanvas Paint(int nWidth, int nHeight = 24)
    {
        MemoryCanvas dc(nWidth, nHeight);
        dc.FillSolidRect({0, 0, nWidth, nHeight}, kPaper);
        // Painted at (0, 0), so bar coordinates match canvas coordinates.
        m_bar.PaintAt(dc, 0, 0);
        return dc;
    }

    PaperWindow m_owner;
    CProgressCtrlX m_bar;
    platform::Font m_font;
};

// --- The filled part and the text, for positions, ranges and sizes ---

TEST_F(CProgressCtrlXTest, FilledPartAndTextFollowPositionRangeAndSize)
{
    struct Case
    {
        const char* pszName;
        int nWidth;
        int32_t nLow;
        int32_t nHigh;
        int32_t nPos;
        // The expected count of filled pixels, rounded down: 50 of 0..100 on 74 pixels gives 37,
        // and 99 gives 73.26, so 73. The full 32-bit range with position 0 must also give 37 and
        // "50%".
        int nFilled;
        const wchar_t* pszText; // null: no text
    };
    const Case cases[] = {
        {"empty", 74, 0, 100, 0, 0, L"0%"},
        {"half of a 74-pixel bar", 74, 0, 100, 50, 37, L"50%"},
        {"almost full", 74, 0, 100, 99, 73, L"99%"},
        {"full", 74, 0, 100, 100, 74, L"100%"},
        {"above the range", 74, 0, 100, 101, 0, nullptr},
        {"below the range", 74, 0, 100, -1, 0, nullptr},
        {"wide bar", 300, 0, 100, 50, 150, L"50%"},
        {"range across zero", 74, -50, 50, 0, 37, L"50%"},
        {"range of all 32-bit values", 74, INT_MIN, INT_MAX, 0, 37, L"50%"},
        {"reversed range", 74, 100, 0, 50, 0, nullptr},
        {"range without width", 74, 10, 10, 10, 0, nullptr},
        {"bar without width", 0, 0, 100, 50, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MakeBar(c.nWidth);
        m_bar.SetBarRange(c.nLow, c.nHigh);
        m_bar.SetBarPos(c.nPos);
        // The canvas is 8 pixels wider than the bar (with a width of at least 1) so that spill to
        // the right can be caught.
        MemoryCanvas dc = Paint(std::max(c.nWidth, 1) + 8);

        uint8_t nLastGreen = 0;
        for (int x = 0; x < c.nWidth; ++x) {
            const COLORREF nPixel = dc.GetPixel(x, kBarRow);
            if (x >= c.nFilled) {
                ASSERT_EQ(nPixel, CProgressCtrlX::kBackground) << "x " << x;
                continue;
            }
            // The green run, never darker to the right.
            ASSERT_EQ(nPixel & 0xFF00FF, 0u) << "x " << x;
            // The green starts at 0xB4 (180) and must never fall from one pixel to the next.
            ASSERT_GE(platform::GetG(nPixel), std::max<uint8_t>(nLastGreen, 0xB4)) << "x " << x;
            nLastGreen = platform::GetG(nPixel);
        }
        // Nothing outside the bar's own rectangle.
        for (int x = c.nWidth; x < c.nWidth + 8; ++x)
            ASSERT_EQ(dc.GetPixel(x, kBarRow), kPaper) << "x " << x;

        const TextBox box = FindText(dc, c.nWidth, 24);
        if (!c.pszText) {
            EXPECT_TRUE(box.IsEmpty());
        } else {
            // Centred on x 40 with its cell's bottom at 22; the ink is as wide as the text.
            ASSERT_FALSE(box.IsEmpty());
            const int nInk = box.nRight - box.nLeft + 1;
            const int nAdvance = m_font.GetTextWidth(c.pszText);
            // The ink's centre must be within 2 pixels of kTextX, and its width within 3 of the
            // font's advance.
            EXPECT_NEAR((box.nLeft + box.nRight + 1) / 2.0, CProgressCtrlX::kTextX, 2.0);
            EXPECT_NEAR(nInk, nAdvance, 3);
            EXPECT_LT(box.nBottom, CProgressCtrlX::kTextBottom);
            // The lowest ink lies above kTextBottom, by no more than the font's descent plus 2.
            EXPECT_GE(box.nBottom, CProgressCtrlX::kTextBottom - m_font.GetMetrics().nDescent - 2);
        }
        m_bar.DestroyWindow();
    }
}

TEST_F(CProgressCtrlXTest, GradientRunsOverTheWholeBarAndShowsOnlyInTheFilledPart)
{
    // The launcher's 74-pixel bar: one strip per pixel, 180 + x * 75 / 74 in green.
    MakeBar(74);
    m_bar.SetBarPos(100);
    MemoryCanvas full = Paint(74);
    EXPECT_EQ(full.GetPixel(0, kBarRow), kGreenFrom);
    EXPECT_EQ(full.GetPixel(36, kBarRow), platform::Rgb(0, 216, 0));
    EXPECT_EQ(full.GetPixel(73, kBarRow), platform::Rgb(0, 253, 0));

    // Half full shows the first half of the same run, not the whole run squeezed.
    m_bar.SetBarPos(50);
    MemoryCanvas half = Paint(74);
    // Each of the 37 filled pixels matches the full bar at the same x.
    for (int x = 0; x < 37; ++x)
        ASSERT_EQ(half.GetPixel(x, kBarRow), full.GetPixel(x, kBarRow)) << "x " << x;

    // Wider than the colour steps: 75 strips, each 4 pixels on a 300-pixel bar.
    m_bar.DestroyWindow();
    // Strip x / 4 adds its index to 180: x 0 to 3 give 180, x 4 gives 181, and x 299 (strip 74)
    // gives 254.
    MakeBar(300);
    m_bar.SetBarPos(100);
    MemoryCanvas wide = Paint(300);
    EXPECT_EQ(wide.GetPixel(0, kBarRow), kGreenFrom);
    EXPECT_EQ(wide.GetPixel(3, kBarRow), kGreenFrom);
    EXPECT_EQ(wide.GetPixel(4, kBarRow), platform::Rgb(0, 181, 0));
    EXPECT_EQ(wide.GetPixel(299, kBarRow), platform::Rgb(0, 254, 0));
}

TEST_F(CProgressCtrlXTest, ColourListsAndBarColourMessage)
{
    MakeBar(100);
    m_bar.SetBarPos(100);

    // Three stops cut the bar in two segments: red to green, then green to blue.
    const COLORREF arrThree[] = {0x0000FF, 0x00FF00, 0xFF0000};
    ASSERT_TRUE(m_bar.SetGradientList(arrThree));
    MemoryCanvas dc = Paint(100);
    EXPECT_EQ(dc.GetPixel(0, kBarRow), 0x0000FFu);
    // On 100 pixels each segment is 50 wide. At x 49, green is 255 * 49 / 50, which is 249 after
    // truncation, and red the remaining 6. x 50 starts the second segment at pure green, and x 99
    // mirrors x 49 with green 6 and blue 249.
    EXPECT_EQ(dc.GetPixel(49, kBarRow), platform::Rgb(6, 249, 0));
    EXPECT_EQ(dc.GetPixel(50, kBarRow), 0x00FF00u);
    EXPECT_EQ(dc.GetPixel(99, kBarRow), platform::Rgb(0, 6, 249));

    // Fewer than two colours are refused and leave the list as it was.
    const COLORREF arrOne[] = {0x123456};
    EXPECT_FALSE(m_bar.SetGradientList(arrOne));
    EXPECT_FALSE(m_bar.SetGradientList({}));
    // Both refused calls left the three-colour list in place.
    EXPECT_EQ(m_bar.arrGradient, std::vector<COLORREF>(std::begin(arrThree), std::end(arrThree)));

    // The message sets a two-colour run from lParam to wParam, or lParam alone for wParam 0.
    EXPECT_EQ(m_bar.SendMessage(CProgressCtrlX::PBM_SETBARCOLOR, 0x00FF00, 0x0000FF),
              CProgressCtrlX::kDefaultColor);
    EXPECT_EQ(m_bar.arrGradient, (std::vector<COLORREF>{0x0000FF, 0x00FF00}));
    // With wParam 0, red fills both stops.
    m_bar.SendMessage(CProgressCtrlX::PBM_SETBARCOLOR, 0, 0x0000FF);
    EXPECT_EQ(m_bar.arrGradient, (std::vector<COLORREF>{0x0000FF, 0x0000FF}));
}

TEST_F(CProgressCtrlXTest, OneColourDrawsNoBarButTheText)
{
    MakeBar(74);
    // A one-entry list is set directly, since SetGradientList refuses it.
    m_bar.arrGradient = {0x00FF00};
    m_bar.SetBarPos(100);
    MemoryCanvas dc = Paint(74);
    for (int x = 0; x < 74; ++x)
        ASSERT_EQ(dc.GetPixel(x, kBarRow), CProgressCtrlX::kBackground) << "x " << x;
    EXPECT_FALSE(FindText(dc, 74, 24).IsEmpty());
}

// --- Text ---

TEST_F(CProgressCtrlXTest, TextNeedsPercentModeAFormatAndAFont)
{
    struct Case
    {
        const char* pszName;
        std::wstring strFormat;
        uint32_t nMode;
        bool bFont;
        bool bText;
    };
    const Case cases[] = {
        {"as every owner sets it", L"%d%%", CProgressCtrlX::kTextPercent, true, true},
        {"empty format switches the text off", L"", CProgressCtrlX::kTextPercent, true, false},
        {"mode 0 switches the text off", L"%d%%", 0, true, false},
        {"other modes draw no text", L"%d%%", 0x200, true, false},
        {"no font", L"%d%%", CProgressCtrlX::kTextPercent, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MakeBar(74);
        m_bar.SetBarPos(30);
        m_bar.SetTextFormat(c.strFormat, c.nMode);
        if (!c.bFont)
            m_bar.pTextFont = nullptr;
        // When the text is switched off, the window text and the text-mode style bits must also be
        // cleared.
        if (c.strFormat.empty() || c.nMode == 0) {
            EXPECT_EQ(m_bar.GetWindowText(), L"");
            EXPECT_EQ(m_bar.GetStyle() & CProgressCtrlX::kTextModeMask, 0u);
        }
        EXPECT_EQ(!FindText(Paint(74), 74, 24).IsEmpty(), c.bText);
        m_bar.DestroyWindow();
    }
}

TEST_F(CProgressCtrlXTest, FormatFillsOnlyTheValueAndPercentSigns)
{
    // Only %d (the value) and %% (a percent sign) are replaced.
    EXPECT_EQ(CProgressCtrlX::FormatText(L"%d%%", 50), L"50%");
    EXPECT_EQ(CProgressCtrlX::FormatText(L"Loaded %d of 100", 7), L"Loaded 7 of 100");
    // Sequences that would read missing arguments are shown as they stand.
    EXPECT_EQ(CProgressCtrlX::FormatText(L"%s %n %x%", 1), L"%s %n %x%");
    // Every %d receives the same value.
    EXPECT_EQ(CProgressCtrlX::FormatText(L"%d/%d", -3), L"-3/-3");
}

TEST_F(CProgressCtrlXTest, TextOverTheFilledPartAndOverTheRestTakeTheirOwnColours)
{
    MakeBar(74);
    m_bar.SetBarPos(50); // filled up to x 37, through the middle of "50%"
    m_bar.clrTextBar = 0x0000FF;
    m_bar.clrTextEmpty = 0xFF00FF;
    MemoryCanvas dc = Paint(74);
    int nBarInk = 0, nEmptyInk = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 74; ++x) {
            const COLORREF c = dc.GetPixel(x, y);
            if (!IsText(c))
                continue;
            // clrTextEmpty 0xFF00FF has blue 255, while clrTextBar 0x0000FF has blue 0, so blue
            // ink shows which colour a text pixel took.
            const bool bBlue = platform::GetB(c) > 100;
            if (x < 37) {
                ++nBarInk;
                ASSERT_FALSE(bBlue) << x << "," << y;
            } else {
                ++nEmptyInk;
                ASSERT_TRUE(bBlue) << x << "," << y;
            }
        }
    }
    EXPECT_GT(nBarInk, 0);
    EXPECT_GT(nEmptyInk, 0);
}

TEST_F(CProgressCtrlXTest, PaintAtLeavesTheCanvasStateAsItWas)
{
    MakeBar(74);
    m_bar.SetBarPos(50);
    // This canvas is not filled, so its pixels start at 0; the assertion on (4, 8) relies on that.
    MemoryCanvas dc(100, 40);
    // A different font, text colour and opaque background mode are set first, so PaintAt has state
    // to restore.
    const platform::Font other = platform::Font::Create({.strFace = L"Verdana", .nHeight = -20});
    dc.SelectFont(other);
    dc.SetTextColor(0x010203);
    dc.SetBkMode(platform::BackgroundMode::Opaque);
    const Rect rcClip = dc.GetClipRect();
    m_bar.PaintAt(dc, 5, 7);
    EXPECT_TRUE(dc.GetFont() == other);
    EXPECT_EQ(dc.GetTextColor(), 0x010203u);
    EXPECT_EQ(dc.GetBkMode(), platform::BackgroundMode::Opaque);
    EXPECT_EQ(dc.GetClipRect(), rcClip);
    // Drawn at the point: the bar's corner at (5, 7).
    EXPECT_EQ(dc.GetPixel(5, 7 + kBarRow), kGreenFrom);
    // With position 50, x 37 of the bar is the first pixel that is not filled.
    EXPECT_EQ(dc.GetPixel(5 + 37, 7 + kBarRow), CProgressCtrlX::kBackground);
    EXPECT_EQ(dc.GetPixel(4, 7 + kBarRow), 0u);
}

// --- The bar's own window ---

TEST_F(CProgressCtrlXTest, OwnerPaintedBarDrawsNothingInItsOwnWindow)
{
    for (bool bOwnerPainted : {true, false}) {
        SCOPED_TRACE(bOwnerPainted ? "owner painted" : "self painted");
        MakeBar(74);
        m_bar.bOwnerPainted = bOwnerPainted;
        m_bar.SetBarPos(100);
        // Repaints the owner, then reads its surface at the bar's left edge: owner-painted, the
        // bar shows the owner's paper; self-painted, it shows its first green.
        m_owner.Invalidate();
        m_owner.UpdateWindow();
        const COLORREF nCorner = platform::PixelToColor(m_owner.GetSurface()->GetPixel(10, 10 + kBarRow));
        EXPECT_EQ(nCorner, bOwnerPainted ? kPaper : kGreenFrom);
        m_bar.DestroyWindow();
    }
}

} // namespace
