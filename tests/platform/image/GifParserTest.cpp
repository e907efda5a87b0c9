#include "platform/image/GifParser.h"

#include "controls/GifBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

using gif_builder::SolidFrame;
using platform::GifFrameData;
using platform::GifParser;

const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// Four graphic blocks with every kind of block around them: the loop extension and a plain text
// extension before the first, comments between frames and between a control extension and its
// image, a local colour table, and a frame without a control extension.
gif_builder::Gif RichGif()
{
    gif_builder::Gif gif;
    gif.nWidth = 12;
    gif.nHeight = 8;
    gif.arrGlobalTable = kPalette;
    gif.bCommentBetweenFrames = true;
    gif.bPlainTextBeforeFrames = true;
    gif.arrFrames.push_back(SolidFrame(0, 0, 12, 8, 1, 10, 1));
    gif.arrFrames.push_back(SolidFrame(2, 1, 4, 3, 2, 3, 2));
    gif.arrFrames.back().bCommentBeforeImage = true;
    gif.arrFrames.push_back(SolidFrame(5, 4, 6, 2, 0, -1, 0));
    gif.arrFrames.back().arrLocalTable = {0x123456, 0xABCDEF, 0x00FF00, 0xFFFFFF, 0x111111};
    gif.arrFrames.push_back(SolidFrame(1, 1, 1, 1, 3, 0, 3));
    return gif;
}

TEST(GifParserTest, ReadsEachGraphicBlockWithItsControlData)
{
    const std::vector<uint8_t> data = gif_builder::Build(RichGif());
    GifParser parser;
    ASSERT_TRUE(parser.Open(data));
    EXPECT_EQ(parser.GetWidth(), 12);
    EXPECT_EQ(parser.GetHeight(), 8);
    EXPECT_EQ(parser.GetGlobalTableSize(), 12u);
    ASSERT_EQ(parser.CountGraphicBlocks(), 4);

    struct Expected
    {
        int nLeft, nTop, nWidth, nHeight, nDelay, nDisposal;
    };
    const Expected arrExpected[] = {
        {0, 0, 12, 8, 10, 1},
        {2, 1, 4, 3, 3, 2},
        {5, 4, 6, 2, -1, 0},
        {1, 1, 1, 1, 0, 3},
    };
    for (const Expected& expected : arrExpected) {
        std::optional<GifFrameData> frame = parser.ExtractNextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->nLeft, expected.nLeft);
        EXPECT_EQ(frame->nTop, expected.nTop);
        EXPECT_EQ(frame->nWidth, expected.nWidth);
        EXPECT_EQ(frame->nHeight, expected.nHeight);
        EXPECT_EQ(frame->nDelay, expected.nDelay);
        EXPECT_EQ(frame->nDisposal, expected.nDisposal);
    }
    EXPECT_FALSE(parser.ExtractNextFrame());
}

// The data a frame's decoding needs, pointing into the parsed data: the frame's own colour table
// or else the global one, the minimum code size and sub-blocks of its image, its interlace flag
// and its transparent index.
TEST(GifParserTest, FramePointsAtItsColourTableAndImageData)
{
    gif_builder::Gif gif = RichGif();
    gif.arrFrames[1].nTransparent = 2;
    gif.arrFrames[1].bInterlaced = true;
    const std::vector<uint8_t> data = gif_builder::Build(gif);
    GifParser parser;
    ASSERT_TRUE(parser.Open(data));
    std::vector<GifFrameData> arrFrames;
    while (std::optional<GifFrameData> frame = parser.ExtractNextFrame())
        arrFrames.push_back(*frame);
    ASSERT_EQ(arrFrames.size(), 4u);

    const std::span<const uint8_t> global = std::span(data).subspan(13, 12);
    std::vector<uint8_t> local;
    gif_builder::PutTable(local, gif.arrFrames[2].arrLocalTable);
    ASSERT_EQ(local.size(), 24u); // 5 colours padded to 8
    const bool arrInterlaced[] = {false, true, false, false};
    const int arrTransparent[] = {-1, 2, -1, -1};
    for (size_t i = 0; i < arrFrames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const GifFrameData& frame = arrFrames[i];
        if (i == 2)
            EXPECT_TRUE(std::ranges::equal(frame.arrColourTable, local));
        else
            EXPECT_EQ(frame.arrColourTable.data(), global.data());
        EXPECT_EQ(frame.arrColourTable.size(), i == 2 ? 24u : 12u);

        const gif_builder::Frame& built = gif.arrFrames[i];
        std::vector<uint8_t> image{8};
        gif_builder::PutSubBlocks(
            image,
            gif_builder::EncodePixels(
                built.bInterlaced ? gif_builder::Interlace(built.arrPixels, built.nWidth, built.nHeight)
                                  : built.arrPixels));
        EXPECT_TRUE(std::ranges::equal(frame.arrImageData, image));
        EXPECT_GE(frame.arrImageData.data(), data.data());
        EXPECT_LE(frame.arrImageData.data() + frame.arrImageData.size(), data.data() + data.size());
        EXPECT_EQ(frame.bInterlaced, arrInterlaced[i]);
        EXPECT_EQ(frame.nTransparent, arrTransparent[i]);
    }
}

// Every extension is a label and sub-blocks, so one of a label the parser does not know is skipped
// like a comment, wherever it stands.
TEST(GifParserTest, SkipsExtensionsOfUnknownLabels)
{
    // One before the first frame, whose data holds block introducers, and one without data
    // between the second frame's control extension and its image.
    const std::string strFile =
        testing_support::ReadFile(std::string(BREVANTO_TEST_FIXTURES) + "/controls/unknown-extension.gif");
    const std::vector<uint8_t> fixture(strFile.begin(), strFile.end());
    GifParser parser;
    ASSERT_TRUE(parser.Open(fixture));
    ASSERT_EQ(parser.CountGraphicBlocks(), 2);
    for (int i = 0; i < 2; ++i) {
        std::optional<GifFrameData> frame = parser.ExtractNextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->nWidth, 4);
        EXPECT_EQ(frame->nDelay, 10);
        EXPECT_FALSE(frame->arrImageData.empty());
    }

    // A control extension relabelled: skipped whole, and its image counts alone.
    gif_builder::Gif gif{
        4, 4, kPalette, false, false, false, {SolidFrame(0, 0, 4, 4, 1), SolidFrame(0, 0, 2, 2, 2)}};
    std::vector<uint8_t> data = gif_builder::Build(gif);
    const size_t nSecond =
        gif_builder::Build({4, 4, kPalette, false, false, false, {gif.arrFrames[0]}}).size() - 1;
    ASSERT_EQ(data[nSecond + 1], 0xF9);
    data[nSecond + 1] = 0x77;
    ASSERT_TRUE(parser.Open(data));
    ASSERT_EQ(parser.CountGraphicBlocks(), 2);
    ASSERT_TRUE(parser.ExtractNextFrame());
    std::optional<GifFrameData> second = parser.ExtractNextFrame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->nWidth, 2);
    EXPECT_EQ(second->nDelay, -1);
}

TEST(GifParserTest, RefusesDataWithoutWholeHeader)
{
    // A header and one whole 1 x 1 image, so only the header can be at fault.
    auto gif = [](uint8_t nFirst, uint8_t nWidth, uint8_t nHeight, uint8_t nPacked) {
        return std::vector<uint8_t>{nFirst,  'I', 'F', '8', '9', 'a', nWidth, 0, nHeight, 0,
                                    nPacked, 0,   0,   ',', 0,   0,   0,      0, 1,       0,
                                    1,       0,   0,   8,   2,   0,   0,      0, ';'};
    };
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> data;
    };
    const Case arrCases[] = {
        {"empty", {}},
        {"signature only", {'G', 'I', 'F', '8', '9', 'a'}},
        {"not GIF", gif('B', 4, 4, 0)},
        {"zero width", gif('G', 0, 4, 0)},
        {"zero height", gif('G', 4, 0, 0)},
        // The flag asks for 768 bytes of table that are not there.
        {"table flag without table", gif('G', 4, 4, 0xF7)},
    };
    for (const Case& c : arrCases) {
        // An exact-size copy, so a read past the end is caught under AddressSanitizer.
        const std::vector<uint8_t> data(c.data.begin(), c.data.end());
        GifParser parser;
        EXPECT_FALSE(parser.Open(data)) << c.pszName;
        EXPECT_EQ(parser.CountGraphicBlocks(), 0) << c.pszName;
        EXPECT_FALSE(parser.ExtractNextFrame()) << c.pszName;
    }
    const std::vector<uint8_t> whole = gif('G', 4, 4, 0);
    GifParser parser;
    ASSERT_TRUE(parser.Open(whole));
    EXPECT_EQ(parser.CountGraphicBlocks(), 1);
}

// Every cut of the data ends the walk at the last whole frame: a truncated download, or a frame
// whose blocks run past the data.
TEST(GifParserTest, TruncatedDataKeepsOnlyWholeFrames)
{
    const gif_builder::Gif gif = RichGif();
    const std::vector<uint8_t> full = gif_builder::Build(gif);
    // Where each frame's image ends: the size of the file with that many frames, less its trailer.
    std::vector<size_t> arrFrameEnds;
    for (size_t n = 1; n <= gif.arrFrames.size(); ++n) {
        gif_builder::Gif part = gif;
        part.arrFrames.resize(n);
        arrFrameEnds.push_back(gif_builder::Build(part).size() - 1);
    }

    for (size_t nSize = 0; nSize <= full.size(); ++nSize) {
        const std::vector<uint8_t> data(full.begin(), full.begin() + static_cast<ptrdiff_t>(nSize));
        int nWhole = 0;
        for (size_t nEnd : arrFrameEnds)
            nWhole += nEnd <= nSize ? 1 : 0;
        GifParser parser;
        if (!parser.Open(data)) {
            EXPECT_LT(nSize, 13u + 12u);
            continue;
        }
        ASSERT_EQ(parser.CountGraphicBlocks(), nWhole) << "size " << nSize;
        int nExtracted = 0;
        while (std::optional<GifFrameData> frame = parser.ExtractNextFrame()) {
            EXPECT_FALSE(frame->arrImageData.empty());
            ++nExtracted;
        }
        EXPECT_EQ(nExtracted, nWhole) << "size " << nSize;
    }
}

TEST(GifParserTest, StopsAtBlocksThatDoNotFit)
{
    gif_builder::Gif gif;
    gif.nWidth = 4;
    gif.nHeight = 4;
    gif.arrGlobalTable = kPalette;
    gif.bLoopExtension = false;
    gif.arrFrames = {SolidFrame(0, 0, 4, 4, 1), SolidFrame(0, 0, 2, 2, 2)};
    const std::vector<uint8_t> valid = gif_builder::Build(gif);
    const size_t nSecond =
        gif_builder::Build({4, 4, kPalette, false, false, false, {gif.arrFrames[0]}}).size() - 1;
    ASSERT_EQ(valid[nSecond], '!');
    const size_t nSecondImage = nSecond + 8;
    ASSERT_EQ(valid[nSecondImage], ',');

    struct Case
    {
        const char* pszName;
        size_t nPos;
        uint8_t nValue;
    };
    const Case arrCases[] = {
        {"unrecognised block between frames", nSecond, 0x42},
        {"first data sub-block longer than the data", nSecondImage + 11, 0xFF},
        {"local table flag with no table", nSecondImage + 9, 0x87},
    };
    for (const Case& c : arrCases) {
        std::vector<uint8_t> data = valid;
        data[c.nPos] = c.nValue;
        if (c.nValue == 0xFF) // the sub-block now runs past the end: drop the rest of the file
            data.resize(c.nPos + 20);
        const std::vector<uint8_t> exact(data.begin(), data.end());
        GifParser parser;
        ASSERT_TRUE(parser.Open(exact)) << c.pszName;
        EXPECT_EQ(parser.CountGraphicBlocks(), 1) << c.pszName;
    }
}

TEST(GifParserTest, MeasuresEachBlockKind)
{
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> block; // placed right after a header without a global table
        GifParser::Block kind;
        size_t nLen;
    };
    const std::vector<uint8_t> kSubBlocks = {2, 'a', 'b', 1, 'c', 0}; // 6 bytes
    auto with = [&](std::vector<uint8_t> head) {
        head.insert(head.end(), kSubBlocks.begin(), kSubBlocks.end());
        return head;
    };
    const Case arrCases[] = {
        {"application", with({'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}),
         GifParser::Block::ApplicationExt, 14 + 6},
        {"comment", with({'!', 0xFE}), GifParser::Block::CommentExt, 2 + 6},
        {"control", {'!', 0xF9, 4, 0, 7, 0, 0, 0}, GifParser::Block::ControlExt, 8},
        {"plain text", with({'!', 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0}),
         GifParser::Block::PlainTextExt, 15 + 6},
        {"image", with({',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 8}), GifParser::Block::Image, 11 + 6},
        {"image with local table",
         with({',', 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8}),
         GifParser::Block::Image, 11 + 12 + 6},
        {"other extension", with({'!', 0x2A}), GifParser::Block::OtherExt, 2 + 6},
        {"other extension without data", {'!', 0x99, 0}, GifParser::Block::OtherExt, 3},
        {"trailer", {';'}, GifParser::Block::Trailer, 1},
        {"unrecognised", {0x00, 1, 2}, GifParser::Block::Unknown, 0},
        {"extension cut after its introducer", {'!'}, GifParser::Block::Unknown, 0},
        {"control cut short", {'!', 0xF9, 4, 0, 7}, GifParser::Block::ControlExt, 0},
        {"sub-blocks without terminator", {'!', 0xFE, 2, 'a', 'b'}, GifParser::Block::CommentExt, 0},
        {"other extension cut in its data", {'!', 0x99, 5, 'a'}, GifParser::Block::OtherExt, 0},
        {"image cut in its descriptor", {',', 0, 0, 0, 0, 1}, GifParser::Block::Image, 0},
    };
    for (const Case& c : arrCases) {
        std::vector<uint8_t> data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
        data.insert(data.end(), c.block.begin(), c.block.end());
        GifParser parser;
        ASSERT_TRUE(parser.Open(data)) << c.pszName;
        EXPECT_EQ(parser.GetNextBlock(), c.kind) << c.pszName;
        EXPECT_EQ(parser.GetNextBlockLen(), c.nLen) << c.pszName;
    }
}

} // namespace
