// Suite: threaded
#include "controls/CPictureEx.h"

#include "controls/GifBuilder.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/image/GifFrameDecoder.h"
#include "platform/window/Window.h"
#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using gif_builder::SolidFrame;
using platform::COLORREF;
using platform::MemoryCanvas;
using platform::Rgb;

// kMagenta is the transparency key in the drawing tests; kPaper is an unusual colour, so a pixel
// that no draw touched is easy to recognise.
constexpr COLORREF kMagenta = Rgb(255, 0, 255);
constexpr COLORREF kPaper = Rgb(1, 2, 3);
// Entries are 0xRRGGBB, so palette index 1 is red, 2 green, 3 blue and 4 magenta; the expected
// colours in the tests below follow from this.
const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFFFF};

// A 24-bit bottom-up Windows bitmap file, as the launcher stores some pictures under "GIF".
std::vector<uint8_t> Bmp24(int nWidth, int nHeight, const std::function<COLORREF(int, int)>& colour)
{
    // Each row is padded to a multiple of four bytes; for example, width 5 gives 15 bytes rounded
    // up to 16, and width 4 gives 12, which needs no padding.
    const int nStride = (nWidth * 3 + 3) & ~3;
    const uint32_t nImage = static_cast<uint32_t>(nStride * nHeight);
    std::vector<uint8_t> out;
    // Writes n as four little-endian bytes, the byte order of every multi-byte field in a bitmap
    // file.
    auto put32 = [&](uint32_t n) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    };
    // The 14-byte file header and the 40-byte info header make 54 bytes, which is both the pixel
    // offset and the size added to the file length.
    out = {'B', 'M'};
    put32(54 + nImage);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(nWidth));
    put32(static_cast<uint32_t>(nHeight));
    // The one-plane count and the bit count of 24 are two adjacent 16-bit fields, written together
    // as one 32-bit value.
    put32(1 | (24 << 16));
    // Compression 0 means the rows follow uncompressed, with no colour table; the two zeros after
    // the resolutions set the palette counts.
    put32(0);
    put32(nImage);
    // Horizontal and vertical resolution, in pixels per metre.
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // A positive height marks the bitmap as bottom-up, so the last picture row is written first;
    // the loader must turn it over for (0, 0) to be the top-left pixel.
    for (int y = nHeight - 1; y >= 0; --y) {
        for (int x = 0; x < nWidth; ++x) {
            const COLORREF c = colour(x, y);
            // Each pixel is stored blue, green, red.
            out.push_back(platform::GetB(c));
            out.push_back(platform::GetG(c));
            out.push_back(platform::GetR(c));
        }
        // Pads the row with zeros up to nStride.
        out.resize(out.size() + static_cast<size_t>(nStride - nWidth * 3), 0);
    }
    return out;
}

// Three frames of one colour each (red, green, blue) over the whole screen.
gif_builder::Gif ThreeColours(int nDelay)
{
    // An 8 x 6 logical screen with no frames yet; the loop adds them.
    gif_builder::Gif gif{8, 6, kPalette, true, false, false, {}};
    for (uint8_t i = 1; i <= 3; ++i)
        gif.arrFrames.push_back(SolidFrame(0, 0, 8, 6, i, nDelay, 1));
    return gif;
}

// Reads a raw surface pixel and converts it to a COLORREF, so it can be compared with Rgb values.
COLORREF ColourAt(const platform::Surface& surface, int x, int y)
{
    return platform::PixelToColor(surface.GetPixel(x, y));
}

// A canvas filled with kPaper; any pixel that a draw leaves alone still reads as kPaper.
MemoryCanvas Paper(int nWidth = 20, int nHeight = 16)
{
    MemoryCanvas dc(nWidth, nHeight);
    dc.FillSolidRect({0, 0, nWidth, nHeight}, kPaper);
    return dc;
}

// --- Loading ---

TEST(CPictureExTest, MissingResourceLoadsEmptyPictureThatDrawsNothing)
{
    // A null owner means there is no window to repaint.
    CPictureEx picture(nullptr);
    EXPECT_FALSE(picture.LoadFromResource(0xFFFF, "GIF"));
    EXPECT_FALSE(picture.IsLoaded());
    EXPECT_EQ(picture.GetFrameCount(), 0u);
    // Start fails when nothing is loaded.
    EXPECT_FALSE(picture.Start());
    MemoryCanvas dc = Paper();
    // Neither Draw nor DrawAt may touch the canvas for an empty picture; the loop checks every
    // pixel.
    picture.Draw(dc, kMagenta);
    picture.DrawAt(dc, CPictureEx::kNoTransparency, 2, 2, 0, 0, 1, 1, 5, 5);
    for (uint32_t nPixel : dc.GetSurface()->GetBits())
        ASSERT_EQ(platform::PixelToColor(nPixel), kPaper);
}

TEST(CPictureExTest, StillPicturesShowWithoutThread)
{
    // Pixel (x, y) has red 40x, green 50y and blue 7, so (0, 0) is Rgb(0, 0, 7) and (4, 3) is
    // Rgb(160, 150, 7), as the first case expects.
    const auto bitmap = Bmp24(5, 4, [](int x, int y) {
        return Rgb(static_cast<uint8_t>(40 * x), static_cast<uint8_t>(50 * y), 7);
    });
    // A 5 x 4 frame of index 2 (green) with its first pixel set to index 3 (blue): blue at the top
    // left, green at the bottom right.
    gif_builder::Gif oneFrame{5, 4, kPalette, false, false, false, {SolidFrame(0, 0, 5, 4, 2, 7)}};
    oneFrame.arrFrames[0].arrPixels[0] = 3;
    // A GIF with more graphic blocks of which only one can be decoded (the other lies off the
    // screen) shows that one.
    gif_builder::Gif oneGood = oneFrame;
    // A 2 x 2 frame at (9, 9) lies wholly outside the 5 x 4 screen.
    oneGood.arrFrames.push_back(SolidFrame(9, 9, 2, 2, 1, 7));

    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> data;
        bool bGif;
        COLORREF nTopLeft;
        COLORREF nBottomRight;
    };
    // Each case checks two corners inside the picture; (5, 3), just right of it, must stay paper.
    const Case arrCases[] = {
        {"bitmap stored as GIF", bitmap, false, Rgb(0, 0, 7), Rgb(160, 150, 7)},
        {"GIF of one frame", gif_builder::Build(oneFrame), true, Rgb(0, 0, 255), Rgb(0, 255, 0)},
        {"GIF of one good frame", gif_builder::Build(oneGood), true, Rgb(0, 0, 255), Rgb(0, 255, 0)},
    };
    for (const Case& c : arrCases) {
        CPictureEx picture(nullptr);
        ASSERT_TRUE(picture.Load(c.data)) << c.pszName;
        EXPECT_EQ(picture.IsGif(), c.bGif) << c.pszName;
        EXPECT_EQ(picture.GetWidth(), 5) << c.pszName;
        EXPECT_EQ(picture.GetHeight(), 4) << c.pszName;
        EXPECT_EQ(picture.GetFrameCount(), 1u) << c.pszName;
        EXPECT_FALSE(picture.IsAnimated()) << c.pszName;
        // Start succeeds for a still but starts no thread, so IsRunning stays false.
        EXPECT_TRUE(picture.Start()) << c.pszName;
        EXPECT_FALSE(picture.IsRunning()) << c.pszName;
        MemoryCanvas dc = Paper();
        picture.Draw(dc, CPictureEx::kNoTransparency);
        EXPECT_EQ(dc.GetPixel(0, 0), c.nTopLeft) << c.pszName;
        EXPECT_EQ(dc.GetPixel(4, 3), c.nBottomRight) << c.pszName;
        EXPECT_EQ(dc.GetPixel(5, 3), kPaper) << c.pszName;
    }
}

// Damaged data loads what is whole or fails; nothing reads outside the data (AddressSanitizer
// watches the exact-size copies).
namespace {

// A GIF of nSide x nSide whose nFrames frames each claim the whole screen with two bytes of data.
std::vector<uint8_t> WholeScreenFrames(int nSide, int nFrames)
{
    // The screen side is written low byte first, as GIF stores 16-bit values.
    const auto nLow = static_cast<uint8_t>(nSide & 0xFF);
    const auto nHigh = static_cast<uint8_t>(nSide >> 8);
    // The packed byte 0x80 sets the global colour table flag with size bits 0, which means a
    // two-entry table: the six bytes 0, 0, 0 and FF, FF, FF after the background index and aspect
    // bytes.
    std::vector<uint8_t> data = {'G',  'I', 'F', '8', '9', 'a', nLow, nHigh, nLow, nHigh,
                                 0x80, 0,   0,   0,   0,   0,   0xFF, 0xFF,  0xFF};
    for (int i = 0; i < nFrames; ++i)
        data.insert(data.end(), {',', 0, 0, 0, 0, nLow, nHigh, nLow, nHigh, 0, 2, 2, 0x44, 0x01, 0});
    // The trailer. With one frame the file is 19 + 15 + 1 = 35 bytes, which the assertion below
    // checks.
    data.push_back(';');
    return data;
}

} // namespace

// A few bytes may claim a huge screen or many whole-screen frames: the screen is refused beyond
// the frames' budget, and frames past it are left out.
TEST(CPictureExTest, GifsStayWithinTheFramesPixelBudget)
{
    // The budget limits the pixels summed over all frames: at 1024 x 1024 per frame, only nBudget
    // / 1048576 frames are kept.
    const int64_t nBudget = platform::GifFrameDecoder::kAnimationPixelBudget;
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> data;
        bool bLoads;
        size_t nFrames;
    } cases[] = {
        {"8192 x 8192 screen in 35 bytes", WholeScreenFrames(8192, 1), false, 0},
        {"20 frames of 1024 x 1024", WholeScreenFrames(1024, 20), true,
         static_cast<size_t>(nBudget / (1024 * 1024))},
        {"a few frames of the window's size", WholeScreenFrames(750, 3), true, 3},
    };
    ASSERT_EQ(cases[0].data.size(), 35u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The copy gives a vector of exactly the data's size, so a read past its end lands outside
        // the allocation.
        const std::vector<uint8_t> exact(c.data.begin(), c.data.end());
        CPictureEx picture(nullptr);
        EXPECT_EQ(picture.Load(exact), c.bLoads);
        EXPECT_EQ(picture.GetFrameCount(), c.nFrames);
    }
}

TEST(CPictureExTest, DamagedGifsLoadWholeFramesOrFail)
{
    // The delay of 7 hundredths is not checked here.
    const std::vector<uint8_t> three = gif_builder::Build(ThreeColours(7));
    gif_builder::Gif firstTwo = ThreeColours(7);
    firstTwo.arrFrames.resize(2);
    // The two-frame file minus its one-byte trailer is where the third frame starts in `three`,
    // since both files have the same header and table.
    const size_t nTwoFrames = gif_builder::Build(firstTwo).size() - 1;
    gif_builder::Gif offScreen = ThreeColours(7);
    // The frame now runs from x 4 to 12 on an 8-wide screen, half off it, and the picture still
    // keeps all three frames.
    offScreen.arrFrames[1].nLeft = 4; // 8 wide from 4 on a screen 8 wide
    gif_builder::Gif zeroScreen = ThreeColours(7);
    zeroScreen.nWidth = 0;
    // The packed byte 0xF7 claims a 256-entry (768-byte) global table. What follows is `three`
    // without its 13-byte header and 24-byte table, so the bytes before the first frame cannot be
    // read as such a table.
    std::vector<uint8_t> noTable = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 6, 0, 0xF7, 0, 0};
    noTable.insert(noTable.end(), three.begin() + 13 + 24, three.end());

    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> data;
        bool bLoads;
        size_t nFrames;
    };
    const Case arrCases[] = {
        {"cut inside the third frame",
         {three.begin(), three.begin() + static_cast<ptrdiff_t>(nTwoFrames + 20)},
         true,
         2},
        {"a frame partly off the logical screen", gif_builder::Build(offScreen), true, 3},
        {"zero-sized logical screen", gif_builder::Build(zeroScreen), false, 0},
        {"colour table flag without table", noTable, false, 0},
        {"signature only", {'G', 'I', 'F'}, false, 0},
        {"neither GIF nor bitmap", {'h', 'e', 'l', 'l', 'o'}, false, 0},
    };
    for (const Case& c : arrCases) {
        const std::vector<uint8_t> exact(c.data.begin(), c.data.end());
        CPictureEx picture(nullptr);
        EXPECT_EQ(picture.Load(exact), c.bLoads) << c.pszName;
        EXPECT_EQ(picture.IsLoaded(), c.bLoads) << c.pszName;
        EXPECT_EQ(picture.GetFrameCount(), c.nFrames) << c.pszName;
    }

    // Every cut of the file: a clean result with no more frames than are whole.
    for (size_t nSize = 0; nSize < three.size(); ++nSize) {
        const std::vector<uint8_t> exact(three.begin(), three.begin() + static_cast<ptrdiff_t>(nSize));
        CPictureEx picture(nullptr);
        if (picture.Load(exact)) {
            const size_t nWhole = nSize < nTwoFrames ? 1 : nSize < three.size() - 1 ? 2 : 3;
            EXPECT_LE(picture.GetFrameCount(), nWhole) << "size " << nSize;
            // The logical screen width comes from the header, which every successful prefix
            // contains whole.
            EXPECT_EQ(picture.GetWidth(), 8);
        } else {
            EXPECT_FALSE(picture.IsLoaded());
        }
    }
}

// The fixture GIFs (unknown extensions, a frame off the screen, unusual or damaged LZW data,
// interlacing, a full code table) load with every frame that browsers show; the stills draw.
TEST(CPictureExTest, LoadsGifsAsBrowsersShowThem)
{
    struct Case
    {
        const char* pszFile;
        size_t nFrames;
        int nWidth;
        int nHeight;
        COLORREF nAt01; // the pixel at (0, 1) of a still; 0 for an animation
    };
    const Case arrCases[] = {
        {"unknown-extension.gif", 2, 4, 2, 0},
        {"frame-off-screen.gif", 2, 6, 4, 0},
        {"no-leading-clear.gif", 1, 4, 2, Rgb(0, 255, 0)},
        {"early-end-code.gif", 2, 4, 2, 0},
        {"data-after-end.gif", 2, 4, 2, 0},
        {"truncated-stream.gif", 2, 8, 6, 0},
        {"interlaced.gif", 1, 5, 11, Rgb(16, 239, 7)},
        {"full-table.gif", 1, 128, 192, Rgb(0, 255, 0)},
    };
    for (const Case& c : arrCases) {
        // Reads each file from the controls folder under the fixtures directory macro.
        const std::string strData =
            testing_support::ReadFile(std::string(BREVANTO_TEST_FIXTURES) + "/controls/" + c.pszFile);
        CPictureEx picture(nullptr);
        ASSERT_TRUE(picture.Load(std::vector<uint8_t>(strData.begin(), strData.end()))) << c.pszFile;
        EXPECT_TRUE(picture.IsGif()) << c.pszFile;
        EXPECT_EQ(picture.GetFrameCount(), c.nFrames) << c.pszFile;
        EXPECT_EQ(picture.GetWidth(), c.nWidth) << c.pszFile;
        EXPECT_EQ(picture.GetHeight(), c.nHeight) << c.pszFile;
        // Only stills are drawn. The 200 x 200 paper holds the largest fixture, 128 x 192, at the
        // canvas's (0, 0).
        if (c.nFrames > 1)
            continue;
        EXPECT_TRUE(picture.Start()) << c.pszFile;
        MemoryCanvas dc = Paper(200, 200);
        picture.Draw(dc, CPictureEx::kNoTransparency);
        EXPECT_EQ(dc.GetPixel(0, 1), c.nAt01) << c.pszFile;
    }
}

// --- Drawing ---

class CPictureExDrawTest : public ::testing::Test
{
protected:
    // 4 x 3: column x has red 60 x, row y green 80 y; the pixel (1, 1) is magenta.
    void SetUp() override
    {
        // The same colours as Source, so each test can compute the pixel it expects.
        const auto data = Bmp24(4, 3, [](int x, int y) {
            return x == 1 && y == 1 ? kMagenta
                                    : Rgb(static_cast<uint8_t>(60 * x), static_cast<uint8_t>(80 * y), 9);
        });
        // For a still, Start returns true, so both assertions pass.
        ASSERT_TRUE(m_picture.Load(data));
        ASSERT_TRUE(m_picture.Start());
    }

    // Rebuilds the fixture's pixel colours: pixel (2, 1) is Rgb(120, 80, 9), and pixel (1, 1) is
    // the only magenta one.
    static COLORREF Source(int x, int y)
    {
        return x == 1 && y == 1 ? kMagenta
                                : Rgb(static_cast<uint8_t>(60 * x), static_cast<uint8_t>(80 * y), 9);
    }

    CPictureEx m_picture{nullptr};
};

TEST_F(CPictureExDrawTest, DrawCopiesToOriginWithOrWithoutKey)
{
    // With kNoTransparency every pixel is copied; with kMagenta, the magenta pixel (1, 1) is
    // skipped and shows paper.
    for (COLORREF nKey : {kMagenta, CPictureEx::kNoTransparency}) {
        MemoryCanvas dc = Paper();
        // With the origin moved, the picture is still expected at the canvas's logical (0, 0).
        dc.SetOrigin({3, 2});
        m_picture.Draw(dc, nKey);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const COLORREF nExpected =
                    nKey == kMagenta && Source(x, y) == kMagenta ? kPaper : Source(x, y);
                EXPECT_EQ(dc.GetPixel(x, y), nExpected) << x << ", " << y;
            }
        // (4, 0) and (0, 3) lie just right of and just below the 4 x 3 picture.
        EXPECT_EQ(dc.GetPixel(4, 0), kPaper);
        EXPECT_EQ(dc.GetPixel(0, 3), kPaper);
    }
}

TEST_F(CPictureExDrawTest, DrawAtPlacesWithSourceOffsetAndExtras)
{
    // Plain copy: (width + 2) x (height + 1) pixels from (1, 0) to (5 + 1, 4 + 2); past the
    // picture's edge nothing is copied.
    MemoryCanvas dc = Paper();
    // Destination (5, 4), source (1, 0), offset (1, 2), extra size (2, 1): pixel (6, 6) takes
    // source (1, 0) and (8, 8) takes source (3, 2). (9, 8) would need source x 4, past the
    // picture's edge, and (5, 6) lies left of the destination, so both stay paper.
    m_picture.DrawAt(dc, CPictureEx::kNoTransparency, 5, 4, 1, 0, 1, 2, 2, 1);
    EXPECT_EQ(dc.GetPixel(6, 6), Source(1, 0));
    EXPECT_EQ(dc.GetPixel(8, 8), Source(3, 2));
    EXPECT_EQ(dc.GetPixel(9, 8), kPaper);
    EXPECT_EQ(dc.GetPixel(5, 6), kPaper);

    // Keyed: the whole picture stretched to 8 x 6, magenta left out.
    MemoryCanvas keyed = Paper();
    // Extras (4, 3) on a 4 x 3 picture give 8 x 6, so each source pixel becomes a 2 x 2 block:
    // canvas (1 + x, 1 + y) shows Source(x / 2, y / 2).
    m_picture.DrawAt(keyed, kMagenta, 1, 1, 0, 0, 0, 0, 4, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const COLORREF nSource = Source(x / 2, y / 2);
            EXPECT_EQ(keyed.GetPixel(1 + x, 1 + y), nSource == kMagenta ? kPaper : nSource) << x << ", " << y;
        }
    // (9, 1) lies just past the 8-wide stretch, which starts at x 1.
    EXPECT_EQ(keyed.GetPixel(9, 1), kPaper);
}

TEST_F(CPictureExDrawTest, PaintRectangleCopiesOnlyThatPart)
{
    // The paint rectangle covers columns 2 to 3 and rows 1 to 2. Draw copies that 2 x 2 part to
    // (0, 0), so (2, 0) stays paper, and DrawAt at (10, 10) leaves that pixel paper.
    m_picture.SetPaintRect({2, 1, 4, 3});
    MemoryCanvas dc = Paper();
    m_picture.Draw(dc, kMagenta);
    m_picture.DrawAt(dc, kMagenta, 10, 10);
    EXPECT_EQ(dc.GetPixel(0, 0), Source(2, 1));
    EXPECT_EQ(dc.GetPixel(1, 1), Source(3, 2));
    EXPECT_EQ(dc.GetPixel(2, 0), kPaper);
    EXPECT_EQ(dc.GetPixel(10, 10), kPaper);
}

// --- The animation thread ---

// A top-level window that counts the repaint requests it gets from other threads.
class OwnerWindow : public platform::Window
{
public:
    // Counts each WM_INVALIDATE and still passes the message to the base window.
    platform::LRESULT WindowProc(platform::UINT nMsg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (nMsg == platform::WM_INVALIDATE)
            ++nInvalidations;
        return Window::WindowProc(nMsg, wParam, lParam);
    }

    int nInvalidations = 0; // window thread only
};

class CPictureExAnimationTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        // A 40 x 30 popup serves as the picture's owner.
        ASSERT_TRUE(m_owner.Create(nullptr, {0, 0, 40, 30}, platform::WS_POPUP, 0));
    }

    void TearDown() override
    {
        // The owner is destroyed before the base tear-down.
        m_owner.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // Pumps until the picture has shown each of the three colours.
    bool SeesEveryColour(const CPictureEx& picture)
    {
        // Collects the colour at (3, 3) on each pump until red, green and blue have all been seen;
        // PumpUntil's result says whether that happened.
        std::set<COLORREF> seen;
        return PumpUntil([&] {
            seen.insert(ColourAt(picture.GetDisplay(), 3, 3));
            return seen.count(Rgb(255, 0, 0)) && seen.count(Rgb(0, 255, 0)) && seen.count(Rgb(0, 0, 255));
        });
    }

    OwnerWindow m_owner;
};

TEST_F(CPictureExAnimationTest, FramesAdvanceAndOwnerIsRepainted)
{
    CPictureEx picture(&m_owner);
    // Delay 5, so each frame shows for 50 ms.
    ASSERT_TRUE(picture.Load(gif_builder::Build(ThreeColours(5))));
    ASSERT_TRUE(picture.IsAnimated());
    EXPECT_EQ(picture.GetFrameCount(), 3u);
    EXPECT_FALSE(picture.Start()); // an animation reports 0, as callers know it
    EXPECT_TRUE(PumpUntil([&] { return picture.IsRunning(); }));
    EXPECT_TRUE(SeesEveryColour(picture));
    // The owner must receive at least four repaint requests.
    EXPECT_TRUE(PumpUntil([&] { return m_owner.nInvalidations >= 4; }));

    picture.Stop();
    EXPECT_FALSE(picture.IsRunning());
    PumpFor(std::chrono::milliseconds(20)); // requests posted before the stop
    const int nAfterStop = m_owner.nInvalidations;
    const COLORREF nShown = ColourAt(picture.GetDisplay(), 3, 3);
    // 200 ms is four frame delays; a thread that was still running would have changed the frame
    // and posted more requests.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(m_owner.nInvalidations, nAfterStop);
    EXPECT_EQ(ColourAt(picture.GetDisplay(), 3, 3), nShown);

    // Started again, it goes on.
    picture.Start();
    EXPECT_TRUE(SeesEveryColour(picture));
    EXPECT_GT(m_owner.nInvalidations, nAfterStop);
}

TEST_F(CPictureExAnimationTest, StopWakesThreadInsteadOfWaitingOutTheDelay)
{
    CPictureEx picture(&m_owner);
    ASSERT_TRUE(picture.Load(gif_builder::Build(ThreeColours(3000)))); // 30 seconds a frame
    picture.Start();
    // Waits for the first repaint request, so the thread is inside its 30-second wait when Stop is
    // called.
    ASSERT_TRUE(PumpUntil([&] { return m_owner.nInvalidations >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    picture.Stop();
    // Stop must return in less than kStopTimeoutMs, far sooner than the frame delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(CPictureEx::kStopTimeoutMs));
    EXPECT_FALSE(picture.IsRunning());
}

TEST_F(CPictureExAnimationTest, WithoutInvalidateOwnerItAnimatesQuietly)
{
    CPictureEx picture(&m_owner);
    // Switched off before Load and Start, so no request is ever posted.
    picture.SetInvalidateOwner(false);
    ASSERT_TRUE(picture.Load(gif_builder::Build(ThreeColours(5))));
    picture.Start();
    EXPECT_TRUE(SeesEveryColour(picture));
    EXPECT_EQ(m_owner.nInvalidations, 0);
    picture.SetInvalidateOwner(true); // and switched on while it runs
    EXPECT_TRUE(PumpUntil([&] { return m_owner.nInvalidations >= 1; }));
}

TEST_F(CPictureExAnimationTest, PaintsWhileAnimatingAndUnloadsWhileRunning)
{
    auto pPicture = std::make_unique<CPictureEx>(&m_owner);
    ASSERT_TRUE(pPicture->Load(gif_builder::Build(ThreeColours(5))));
    pPicture->Start();
    // The window thread copies frames while the animation thread writes them.
    MemoryCanvas dc = Paper();
    // Draws for 300 ms while the thread swaps frames, pumping messages on each pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        pPicture->Draw(dc, CPictureEx::kNoTransparency);
        const COLORREF nColour = dc.GetPixel(2, 2);
        // A copy may show only one of the frame colours or the one other colour the test accepts,
        // never a mix.
        ASSERT_TRUE(nColour == Rgb(255, 0, 0) || nColour == Rgb(0, 255, 0) || nColour == Rgb(0, 0, 255) ||
                    nColour == Rgb(240, 240, 240));
        // A frame is copied whole: every pixel has the colour of the first.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(dc.GetPixel(x, y), nColour);
        // Handles the invalidations posted by the animation thread during the loop.
        m_pSystem->PumpPending();
    }
    // Loading anew and destroying stop the thread first.
    EXPECT_TRUE(pPicture->Load(gif_builder::Build(ThreeColours(5))));
    EXPECT_FALSE(pPicture->IsRunning());
    pPicture->Start();
    // The picture is destroyed with its thread started. Pumping afterwards delivers any requests
    // it posted to the owner, which outlives it.
    pPicture.reset();
    PumpFor(std::chrono::milliseconds(50));
}

} // namespace
