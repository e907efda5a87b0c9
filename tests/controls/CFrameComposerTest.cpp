#include "controls/CFrameComposer.h"

#include "controls/GifBuilder.h"
#include "platform/image/GifParser.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using gif_builder::SolidFrame;
using platform::Image;

const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

std::unique_ptr<CFrameComposer> ComposerOf(const std::vector<uint8_t>& data)
{
    platform::GifParser parser;
    if (!parser.Open(data))
        return nullptr;
    std::vector<tagGifFrame> arrFrames = CFrameComposer::DecodeFrames(parser, parser.CountGraphicBlocks());
    return CFrameComposer::Create(parser.GetWidth(), parser.GetHeight(), std::move(arrFrames));
}

// A frame with a pattern of two indices, a checkerboard of 1-pixel cells, so a transparent index
// lets every other pixel through.
gif_builder::Frame Checkered(int nLeft, int nTop, int nWidth, int nHeight, uint8_t nA, uint8_t nB,
                             int nDisposal)
{
    gif_builder::Frame frame = SolidFrame(nLeft, nTop, nWidth, nHeight, nA, 5, nDisposal);
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            frame.arrPixels[static_cast<size_t>(y * nWidth + x)] = (x + y) % 2 ? nB : nA;
    return frame;
}

struct ComposeCase
{
    const char* pszName;
    gif_builder::Gif gif;
};

std::vector<ComposeCase> ComposeCases()
{
    std::vector<ComposeCase> arrCases;
    {
        // Disposal 1: every frame stays; later ones show earlier ones through their holes.
        gif_builder::Gif gif{16, 12, kPalette, true, false, false, {}};
        gif.arrFrames.push_back(SolidFrame(0, 0, 16, 12, 1, 5, 1));
        gif.arrFrames.push_back(Checkered(2, 2, 8, 6, 2, 0, 1));
        gif.arrFrames.back().nTransparent = 0;
        gif.arrFrames.push_back(SolidFrame(6, 5, 9, 6, 3, 5, 1));
        gif.arrFrames.push_back(Checkered(0, 0, 5, 5, 4, 0, 1));
        gif.arrFrames.back().nTransparent = 0;
        arrCases.push_back({"keep", gif});
    }
    {
        // Disposal 2: a frame's area goes back to the background before the next; the first frame
        // leaves every other pixel of the screen as it was.
        gif_builder::Gif gif{16, 12, kPalette, true, false, false, {}};
        gif.arrFrames.push_back(Checkered(0, 0, 16, 12, 1, 0, 1));
        gif.arrFrames.back().nTransparent = 0;
        gif.arrFrames.push_back(SolidFrame(3, 3, 6, 5, 2, 5, 2));
        gif.arrFrames.push_back(Checkered(5, 4, 10, 8, 3, 0, 2));
        gif.arrFrames.back().nTransparent = 0;
        gif.arrFrames.push_back(SolidFrame(1, 1, 3, 3, 4, 5, 1));
        arrCases.push_back({"background", gif});
    }
    {
        // Disposal 3: a frame's area goes back to what was under it.
        gif_builder::Gif gif{16, 12, kPalette, true, false, false, {}};
        gif.arrFrames.push_back(Checkered(0, 0, 16, 12, 1, 5, 1));
        gif.arrFrames.push_back(SolidFrame(2, 2, 7, 5, 2, 5, 3));
        gif.arrFrames.push_back(Checkered(6, 4, 8, 7, 3, 0, 3));
        gif.arrFrames.back().nTransparent = 0;
        gif.arrFrames.push_back(SolidFrame(4, 3, 4, 4, 6, 5, 1));
        gif.arrFrames.push_back(SolidFrame(0, 8, 16, 4, 7, 5, 3));
        arrCases.push_back({"previous", gif});
    }
    {
        // All three, local colour tables, and a frame without a control extension.
        gif_builder::Gif gif{20, 10, kPalette, true, true, false, {}};
        gif.arrFrames.push_back(SolidFrame(0, 0, 20, 10, 6, -1, 0));
        gif.arrFrames.push_back(Checkered(1, 1, 10, 8, 1, 2, 3));
        gif.arrFrames.back().arrLocalTable = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
        gif.arrFrames.back().nTransparent = 2;
        gif.arrFrames.back().bInterlaced = true;
        gif.arrFrames.push_back(SolidFrame(8, 2, 11, 7, 0, 5, 2));
        gif.arrFrames.back().arrLocalTable = {0x336699, 0x000000};
        gif.arrFrames.push_back(Checkered(0, 5, 20, 5, 4, 5, 1));
        gif.arrFrames.back().bInterlaced = true;
        arrCases.push_back({"mixed", gif});
    }
    {
        // Frames that hang off the right and bottom edges, with each disposal: only their parts on
        // the screen are drawn, filled and restored.
        gif_builder::Gif gif{12, 10, kPalette, true, false, false, {}};
        gif.arrFrames.push_back(Checkered(0, 0, 12, 10, 1, 6, 1));
        gif.arrFrames.push_back(Checkered(8, 6, 7, 6, 2, 0, 2));
        gif.arrFrames.back().nTransparent = 0;
        gif.arrFrames.push_back(SolidFrame(9, 0, 5, 3, 3, 5, 3));
        gif.arrFrames.push_back(Checkered(5, 7, 9, 9, 4, 7, 1));
        gif.arrFrames.back().bInterlaced = true;
        arrCases.push_back({"off the screen", gif});
    }
    return arrCases;
}

// ImageMagick's coalesced frames, each flattened over the colour our surfaces start with.
std::vector<Image> PeerFrames(const testing_support::TempDir& dir, const std::vector<uint8_t>& data)
{
    const std::string strGif = dir / "in.gif";
    testing_support::WriteFile(strGif, std::string(data.begin(), data.end()));
    const testing_support::RunResult result =
        testing_support::Run({"/usr/bin/convert", strGif, "-coalesce", "+repage", "-background", "#F0F0F0",
                              "-alpha", "remove", "-alpha", "off", "+adjoin", dir / "frame-%d.png"});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    std::vector<Image> arrFrames;
    for (int i = 0;; ++i) {
        std::optional<Image> img =
            Image::LoadFromFile(platform::FromUtf8(dir / ("frame-" + std::to_string(i) + ".png")));
        if (!img)
            break;
        arrFrames.push_back(std::move(*img));
    }
    return arrFrames;
}

TEST(CFrameComposerTest, ComposedFramesMatchPeerDecoder)
{
    static_assert(CFrameComposer::kColorMenu == CFrameComposer::kColorBtnFace);
    for (const ComposeCase& c : ComposeCases()) {
        SCOPED_TRACE(c.pszName);
        const std::vector<uint8_t> data = gif_builder::Build(c.gif);
        testing_support::TempDir dir;
        const std::vector<Image> arrPeer = PeerFrames(dir, data);
        ASSERT_EQ(arrPeer.size(), c.gif.arrFrames.size());

        std::unique_ptr<CFrameComposer> pComposer = ComposerOf(data);
        ASSERT_TRUE(pComposer);
        ASSERT_EQ(pComposer->GetFrames().size(), c.gif.arrFrames.size());
        pComposer->BeginAnimation();
        // Two passes: the second starts from a cleared surface, as the first did.
        for (size_t nShown = 0; nShown < 2 * arrPeer.size(); ++nShown) {
            const size_t nFrame = nShown % arrPeer.size();
            ASSERT_EQ(pComposer->GetCurrentFrame(), nFrame);
            ASSERT_TRUE(pComposer->ShowFrame().bRendered);
            const platform::Surface display = pComposer->GetDisplay();
            const Image& peer = arrPeer[nFrame];
            ASSERT_EQ(display.GetWidth(), peer.GetWidth());
            ASSERT_EQ(display.GetHeight(), peer.GetHeight());
            int nDiffering = 0;
            for (int y = 0; y < peer.GetHeight(); ++y)
                for (int x = 0; x < peer.GetWidth(); ++x)
                    if ((display.GetPixel(x, y) & 0xFFFFFF) != (peer.GetPixel(x, y) & 0xFFFFFF) &&
                        nDiffering++ < 3)
                        ADD_FAILURE()
                            << "frame " << nFrame << " pixel (" << x << ", " << y << "): ours " << std::hex
                            << display.GetPixel(x, y) << ", peer " << peer.GetPixel(x, y);
            EXPECT_EQ(nDiffering, 0) << "frame " << nFrame;
            pComposer->EndFrame(0);
        }
    }
}

// With a loop pause of 2, the first frame is shown three times after every pass; the owner rests
// while the frame is held and is worth repainting again only when the hold runs out.
TEST(CFrameComposerTest, LoopPauseHoldsFirstFrame)
{
    gif_builder::Gif gif{4, 4, kPalette, true, false, false, {}};
    for (uint8_t i = 1; i <= 3; ++i)
        gif.arrFrames.push_back(SolidFrame(0, 0, 4, 4, i, 7, 0));
    std::unique_ptr<CFrameComposer> pComposer = ComposerOf(gif_builder::Build(gif));
    ASSERT_TRUE(pComposer);

    struct Step
    {
        size_t nFrame;
        bool bRepaint;
    };
    const Step arrSteps[] = {
        {0, true},  {1, true},  {2, true},                       // the first pass is not held
        {0, false}, {0, false}, {0, true}, {1, true}, {2, true}, // then frame 0 three times
        {0, false}, {0, false}, {0, true}, {1, true},
    };
    pComposer->BeginAnimation();
    for (size_t i = 0; i < std::size(arrSteps); ++i) {
        ASSERT_EQ(pComposer->GetCurrentFrame(), arrSteps[i].nFrame) << "step " << i;
        const CFrameComposer::tagShown shown = pComposer->ShowFrame();
        EXPECT_TRUE(shown.bRendered);
        EXPECT_EQ(shown.bRepaint, arrSteps[i].bRepaint) << "step " << i;
        EXPECT_EQ(shown.nDelayMs, 70u);
        // What is shown is the frame's colour.
        EXPECT_EQ(pComposer->GetDisplay().GetPixel(1, 1) & 0xFFFFFF, kPalette[arrSteps[i].nFrame + 1])
            << "step " << i;
        pComposer->EndFrame(2);
    }
}

std::vector<uint8_t> ReadFixture(const std::string& strName)
{
    const std::string strData =
        testing_support::ReadFile(std::string(BREVANTO_TEST_FIXTURES) + "/controls/" + strName);
    return {strData.begin(), strData.end()};
}

constexpr uint32_t kFour[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}; // the fixtures' usual table
constexpr uint32_t kBlack = kFour[0], kRed = kFour[1], kGreen = kFour[2], kBlue = kFour[3];

// The patterns of full-table.gif (nShift 30) and full-table-never-cleared.gif (nShift 24), as
// make_gifs.py makes them.
std::vector<uint8_t> LcgIndices(size_t nCount, int nShift = 30)
{
    std::vector<uint8_t> arrIndices;
    uint32_t nState = 1;
    for (size_t i = 0; i < nCount; ++i) {
        nState = nState * 1664525u + 1013904223u;
        arrIndices.push_back(static_cast<uint8_t>(nState >> nShift));
    }
    return arrIndices;
}

struct FixtureCase
{
    const char* pszFile;
    size_t nFrames;
    // The screen once the last frame is shown, 0xRRGGBB; over the first frame where it leaves
    // pixels transparent.
    std::function<uint32_t(int x, int y)> expected;
};

std::vector<FixtureCase> FixtureCases()
{
    const std::vector<uint8_t> arrRandom = LcgIndices(128 * 192);
    const std::vector<uint8_t> arrRandom256 = LcgIndices(100 * 100, 24);
    return {
        {"unknown-extension.gif", 2, [](int x, int y) { return kFour[y == 0 ? x : 3 - x]; }},
        {"frame-off-screen.gif", 2,
         [](int x, int y) { return x < 4 || y < 2     ? kRed
                                   : (x + y) % 2 == 0 ? kGreen
                                                      : kBlue; }},
        {"no-leading-clear.gif", 1, [](int, int y) { return y == 0 ? kRed : kGreen; }},
        // The end code after three pixels; codes after it are not drawn.
        {"early-end-code.gif", 2,
         [](int x, int y) { return y == 0 && x < 3 ? (x == 1 ? kBlue : kGreen) : kRed; }},
        {"data-after-end.gif", 2,
         [](int x, int y) {
             const uint32_t arrRows[2][4] = {{kBlue, kBlue, kGreen, kGreen}, {kRed, kRed, kBlack, kBlack}};
             return y == 1 && (x == 1 || x == 2) ? kGreen : arrRows[y][x];
         }},
        {"truncated-stream.gif", 2, [](int x, int y) { return y * 8 + x < 36 ? kBlue : kRed; }},
        {"interlaced.gif", 1,
         [](int x, int y) {
             const uint32_t i = static_cast<uint32_t>(y + 4 * x) % 16;
             return (16 * i) << 16 | (255 - 16 * i) << 8 | 7;
         }},
        {"full-table.gif", 1,
         [arrRandom](int x, int y) { return kFour[arrRandom[static_cast<size_t>(y * 128 + x)]]; }},
        // Thousands of codes read against the full table, with no clear code after the first.
        {"full-table-never-cleared.gif", 1,
         [arrRandom256](int x, int y) {
             const uint32_t i = arrRandom256[static_cast<size_t>(y * 100 + x)];
             return i << 16 | (255 - i) << 8 | i / 2;
         }},
    };
}

// Each fixture has one thing that real GIFs do (see make_gifs.py beside them); composed, it shows
// what browsers show.
TEST(CFrameComposerTest, FixturesComposeAsBrowsersShowThem)
{
    for (const FixtureCase& c : FixtureCases()) {
        SCOPED_TRACE(c.pszFile);
        const std::vector<uint8_t> data = ReadFixture(c.pszFile);
        ASSERT_FALSE(data.empty());
        std::unique_ptr<CFrameComposer> pComposer = ComposerOf(data);
        ASSERT_TRUE(pComposer);
        ASSERT_EQ(pComposer->GetFrames().size(), c.nFrames);
        pComposer->BeginAnimation();
        for (size_t i = 0; i < c.nFrames; ++i) {
            ASSERT_TRUE(pComposer->ShowFrame().bRendered);
            if (i + 1 < c.nFrames)
                pComposer->EndFrame(0);
        }
        const platform::Surface display = pComposer->GetDisplay();
        int nDiffering = 0;
        for (int y = 0; y < display.GetHeight(); ++y)
            for (int x = 0; x < display.GetWidth(); ++x)
                if ((display.GetPixel(x, y) & 0xFFFFFF) != c.expected(x, y) && nDiffering++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                                  << display.GetPixel(x, y) << ", expected " << c.expected(x, y);
        EXPECT_EQ(nDiffering, 0);
    }
}

// A frame partly off the logical screen keeps its part on it; its pixels past the end of its data
// are transparent.
TEST(CFrameComposerTest, DecodedFramesAreClippedAndTransparentWhereDataEnds)
{
    platform::GifParser parser;
    const std::vector<uint8_t> offScreen = ReadFixture("frame-off-screen.gif");
    ASSERT_TRUE(parser.Open(offScreen));
    std::vector<tagGifFrame> arrFrames = CFrameComposer::DecodeFrames(parser, 2);
    ASSERT_EQ(arrFrames.size(), 2u);
    const tagGifFrame& clipped = arrFrames[1];
    EXPECT_EQ(clipped.nLeft, 4);
    EXPECT_EQ(clipped.nTop, 2);
    EXPECT_EQ(clipped.nWidth, 2);
    EXPECT_EQ(clipped.nHeight, 2);
    EXPECT_EQ(clipped.img.GetWidth(), 2);
    EXPECT_EQ(clipped.img.GetHeight(), 2);
    EXPECT_EQ(clipped.img.GetPixel(1, 0), 0xFF0000FFu);

    const std::vector<uint8_t> early = ReadFixture("early-end-code.gif");
    ASSERT_TRUE(parser.Open(early));
    arrFrames = CFrameComposer::DecodeFrames(parser, 2);
    ASSERT_EQ(arrFrames.size(), 2u);
    const platform::Image& img = arrFrames[1].img;
    EXPECT_EQ(img.GetPixel(2, 0), 0xFF00FF00u);
    EXPECT_EQ(img.GetPixel(3, 0), 0u);
    EXPECT_EQ(img.GetPixel(0, 1), 0u);
}

// Damaged copies of the fixtures: whatever the bytes, the frames lie on the logical screen and
// nothing is read or written outside the data, the frames or the surfaces (AddressSanitizer
// watches the exact-size copies).
TEST(CFrameComposerTest, DamagedDataDecodesWithinBounds)
{
    std::mt19937 random(1234);
    for (const FixtureCase& c : FixtureCases()) {
        const std::vector<uint8_t> original = ReadFixture(c.pszFile);
        for (int nRun = 0; nRun < 300; ++nRun) {
            std::vector<uint8_t> data = original;
            for (int nFlips = 1 + static_cast<int>(random() % 4); nFlips > 0; --nFlips)
                data[3 + random() % (data.size() - 3)] = static_cast<uint8_t>(random());
            if (random() % 4 == 0)
                data.resize(3 + random() % (data.size() - 3));
            const std::vector<uint8_t> exact(data.begin(), data.end());
            platform::GifParser parser;
            // Screens past a million pixels only cost time here; their bounds are the same.
            if (!parser.Open(exact) ||
                static_cast<int64_t>(parser.GetWidth()) * parser.GetHeight() > (1 << 20))
                continue;
            std::vector<tagGifFrame> arrFrames =
                CFrameComposer::DecodeFrames(parser, parser.CountGraphicBlocks());
            for (const tagGifFrame& frame : arrFrames) {
                ASSERT_GT(frame.nWidth, 0);
                ASSERT_GT(frame.nHeight, 0);
                ASSERT_LE(frame.nLeft + frame.nWidth, parser.GetWidth());
                ASSERT_LE(frame.nTop + frame.nHeight, parser.GetHeight());
                ASSERT_EQ(frame.img.GetWidth(), frame.nWidth);
                ASSERT_EQ(frame.img.GetHeight(), frame.nHeight);
            }
            const size_t nFrames = arrFrames.size();
            std::unique_ptr<CFrameComposer> pComposer =
                CFrameComposer::Create(parser.GetWidth(), parser.GetHeight(), std::move(arrFrames));
            if (!pComposer) // a side past the limit of surfaces
                continue;
            pComposer->BeginAnimation();
            for (size_t i = 0; i < nFrames + 1; ++i) {
                pComposer->ShowFrame();
                pComposer->EndFrame(0);
            }
        }
    }
}

// The frames of one animation share a pixel budget: a frame that no longer fits is left out
// without being decoded, and a smaller one after it still fits into what is left.
TEST(CFrameComposerTest, FramesBeyondThePixelBudgetAreLeftOut)
{
    gif_builder::Gif gif{8, 6, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, true, false, false, {}};
    gif.arrFrames = {SolidFrame(0, 0, 8, 6, 1), SolidFrame(0, 0, 8, 6, 2), SolidFrame(0, 0, 2, 2, 3)};
    const std::vector<uint8_t> data = gif_builder::Build(gif);
    struct Case
    {
        int64_t nBudget;
        std::vector<int> arrWidths; // of the frames decoded
    } cases[] = {
        {48 + 48 + 4, {8, 8, 2}},
        {48 + 48 + 3, {8, 8}},
        {48 + 47, {8, 2}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nBudget);
        platform::GifParser parser;
        ASSERT_TRUE(parser.Open(data));
        std::vector<tagGifFrame> arrFrames = CFrameComposer::DecodeFrames(parser, 3, c.nBudget);
        std::vector<int> arrWidths;
        for (const tagGifFrame& frame : arrFrames)
            arrWidths.push_back(frame.nWidth);
        EXPECT_EQ(arrWidths, c.arrWidths);
    }
}

TEST(CFrameComposerTest, ShortDelaysWaitTheFloor)
{
    const std::pair<int, uint32_t> arrCases[] = {{-1, 100}, {0, 100}, {1, 100},   {4, 100},
                                                 {5, 50},   {7, 70},  {250, 2500}};
    for (const auto& [nDelay, nMs] : arrCases)
        EXPECT_EQ(CFrameComposer::DelayMs(nDelay), nMs) << "delay " << nDelay;
}

} // namespace
