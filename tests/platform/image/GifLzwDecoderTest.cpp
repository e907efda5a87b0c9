#include "platform/image/GifLzwDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::GifLzwDecoder;
using State = GifLzwDecoder::State;

// A code and the width it is written in. With a minimum code size of 2 the clear code is 4, the
// end code 5 and the first free entry 6; codes are 3 bits wide up to the third after a clear, then
// 4 bits up to the eleventh.
struct Code
{
    int nCode;
    int nBits;
};

constexpr Code kClear2 = {4, 3};

std::vector<uint8_t> Pack(const std::vector<Code>& arrCodes)
{
    std::vector<uint8_t> arrBytes;
    uint32_t nBuffer = 0;
    int nCount = 0;
    for (const Code& code : arrCodes) {
        nBuffer |= static_cast<uint32_t>(code.nCode) << nCount;
        nCount += code.nBits;
        while (nCount >= 8) {
            arrBytes.push_back(static_cast<uint8_t>(nBuffer));
            nBuffer >>= 8;
            nCount -= 8;
        }
    }
    if (nCount > 0)
        arrBytes.push_back(static_cast<uint8_t>(nBuffer));
    return arrBytes;
}

// The minimum code size byte and the bytes in sub-blocks of nBlockSize, with a terminator.
std::vector<uint8_t> ImageData(int nMinCodeSize, const std::vector<uint8_t>& arrBytes,
                               size_t nBlockSize = 255)
{
    std::vector<uint8_t> arrData{static_cast<uint8_t>(nMinCodeSize)};
    for (size_t i = 0; i < arrBytes.size(); i += nBlockSize) {
        const size_t n = std::min(nBlockSize, arrBytes.size() - i);
        arrData.push_back(static_cast<uint8_t>(n));
        arrData.insert(arrData.end(), arrBytes.begin() + static_cast<ptrdiff_t>(i),
                       arrBytes.begin() + static_cast<ptrdiff_t>(i + n));
    }
    arrData.push_back(0);
    return arrData;
}

// Every index up to nLimit, read nChunk at a time.
std::vector<uint8_t> DecodeAll(GifLzwDecoder& decoder, size_t nChunk, size_t nLimit = 1 << 20)
{
    std::vector<uint8_t> arrOut;
    std::vector<uint8_t> arrChunk(nChunk);
    while (arrOut.size() < nLimit) {
        const size_t nRead = decoder.Read(arrChunk);
        EXPECT_LE(nRead, nChunk);
        arrOut.insert(arrOut.end(), arrChunk.begin(), arrChunk.begin() + static_cast<ptrdiff_t>(nRead));
        if (nRead < nChunk) {
            EXPECT_NE(decoder.GetState(), State::Running);
            break;
        }
    }
    return arrOut;
}

// 4091 codes of index 0 after a clear fill the table (entries 6 to 4095, every one "0 0"), the
// widths growing from 3 to 12 bits: code k is as wide as k + 4 needs. Then 12-bit codes go on with
// no new entries until a clear: 4095 and 1 mean what they meant, the width stays 12, and nothing
// counts as a code past the table. After the clear, codes are 3 bits wide again.
std::vector<Code> FullTableWithoutClear()
{
    std::vector<Code> arrCodes{kClear2};
    for (int k = 1; k <= 4091; ++k)
        arrCodes.push_back({0, std::min(12, static_cast<int>(std::bit_width(static_cast<unsigned>(k + 4))))});
    const std::vector<Code> arrTail = {{4095, 12}, {1, 12}, {4095, 12}, {4, 12},
                                       {2, 3},     {2, 3},  {6, 3},     {5, 4}};
    arrCodes.insert(arrCodes.end(), arrTail.begin(), arrTail.end());
    return arrCodes;
}

std::vector<uint8_t> FullTableIndices()
{
    std::vector<uint8_t> arrIndices(4091, 0);
    const std::vector<uint8_t> arrTail = {0, 0, 1, 0, 0, 2, 2, 2, 2};
    arrIndices.insert(arrIndices.end(), arrTail.begin(), arrTail.end());
    return arrIndices;
}

struct DecodeCase
{
    const char* pszName;
    int nMinCodeSize;
    std::vector<Code> arrCodes;
    std::vector<uint8_t> arrIndices;
    State state;
};

std::vector<DecodeCase> DecodeCases()
{
    // 3, 0, then 6 ("3 0", made by the 0), 8 (the entry being made: "3 0" and its own first
    // index), 7 ("0 3").
    const std::vector<Code> arrStrings = {{3, 3}, {0, 3}, {6, 3}, {8, 4}, {7, 4}};
    const std::vector<uint8_t> arrStringIndices = {3, 0, 3, 0, 3, 0, 3, 0, 3};
    auto with = [](std::vector<Code> arrHead, const std::vector<Code>& arrTail) {
        arrHead.insert(arrHead.end(), arrTail.begin(), arrTail.end());
        return arrHead;
    };
    return {
        {"clear code first", 2, with(with({kClear2}, arrStrings), {{5, 4}}), arrStringIndices,
         State::EndCode},
        {"no clear code first", 2, with(arrStrings, {{5, 4}}), arrStringIndices, State::EndCode},
        {"end code early, codes after it ignored",
         2,
         {kClear2, {3, 3}, {0, 3}, {5, 3}, {1, 3}, {1, 4}},
         {3, 0},
         State::EndCode},
        // 16 bits, so no padding bits make another code.
        {"codes run out without end code",
         2,
         {kClear2, {3, 3}, {0, 3}, {6, 3}, {7, 4}},
         {3, 0, 3, 0, 0, 3},
         State::DataEnded},
        {"code above the next free entry", 2, {kClear2, {3, 3}, {7, 3}, {0, 3}}, {3}, State::BadCode},
        {"string code right after a clear", 2, {kClear2, {6, 3}, {0, 3}}, {}, State::BadCode},
        {"string code first without a clear", 2, {{7, 3}, {0, 3}}, {}, State::BadCode},
        {"clear code resets table and width",
         2,
         {kClear2, {3, 3}, {0, 3}, {6, 3}, {4, 4}, {1, 3}, {2, 3}, {6, 3}, {5, 4}},
         {3, 0, 3, 0, 1, 2, 1, 2},
         State::EndCode},
        {"minimum code size 8",
         8,
         {{256, 9}, {200, 9}, {17, 9}, {258, 9}, {257, 9}},
         {200, 17, 200, 17},
         State::EndCode},
        {"table full, no clear until later", 2, FullTableWithoutClear(), FullTableIndices(), State::EndCode},
    };
}

// Each case read at once and in small pieces (strings split between reads), from sub-blocks of 255
// bytes and of 1 byte.
TEST(GifLzwDecoderTest, DecodesCodesAsBrowsersDo)
{
    for (const DecodeCase& c : DecodeCases()) {
        const std::vector<uint8_t> arrBytes = Pack(c.arrCodes);
        for (size_t nBlockSize : {size_t{255}, size_t{1}}) {
            const std::vector<uint8_t> arrData = ImageData(c.nMinCodeSize, arrBytes, nBlockSize);
            for (size_t nChunk : {size_t{1} << 16, size_t{1}, size_t{3}}) {
                SCOPED_TRACE(std::string(c.pszName) + ", blocks of " + std::to_string(nBlockSize) +
                             ", reads of " + std::to_string(nChunk));
                GifLzwDecoder decoder;
                ASSERT_TRUE(decoder.Open(arrData));
                EXPECT_EQ(decoder.GetMinCodeSize(), c.nMinCodeSize);
                EXPECT_EQ(DecodeAll(decoder, nChunk), c.arrIndices);
                EXPECT_EQ(decoder.GetState(), c.state);
            }
        }
    }
}

// A caller that wants fewer indices than the data holds gets exactly those, and the rest later.
TEST(GifLzwDecoderTest, ReadStopsWhereTheCallerSpanEnds)
{
    const std::vector<uint8_t> arrData =
        ImageData(2, Pack({kClear2, {3, 3}, {0, 3}, {6, 3}, {8, 4}, {5, 4}}));
    GifLzwDecoder decoder;
    ASSERT_TRUE(decoder.Open(arrData));
    std::vector<uint8_t> arrOut(8, 0xEE);
    EXPECT_EQ(decoder.Read(std::span(arrOut).first(4)), 4u);
    EXPECT_EQ(arrOut, (std::vector<uint8_t>{3, 0, 3, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(decoder.GetState(), State::Running);
    EXPECT_EQ(decoder.Read(std::span(arrOut).first(0)), 0u);
    EXPECT_EQ(decoder.Read(arrOut), 3u);
    EXPECT_EQ(arrOut[0], 3);
    EXPECT_EQ(decoder.GetState(), State::EndCode);
    EXPECT_EQ(decoder.Read(arrOut), 0u);
}

TEST(GifLzwDecoderTest, SubBlocksThatRunPastTheDataEndIt)
{
    const std::vector<uint8_t> arrBytes = Pack({kClear2, {3, 3}, {0, 3}, {6, 3}, {8, 4}, {5, 4}});
    struct Case
    {
        const char* pszName;
        std::vector<uint8_t> arrData;
        std::vector<uint8_t> arrIndices;
    };
    std::vector<uint8_t> arrLong{2, 200};
    arrLong.insert(arrLong.end(), arrBytes.begin(), arrBytes.end());
    const Case arrCases[] = {
        {"size byte past the end", arrLong, {3, 0, 3, 0, 3, 0, 3}},
        // The first byte holds the clear code, the 3 and the first two bits of the 0.
        {"cut after the first byte", {2, 3, arrBytes[0]}, {3}},
        {"size byte only", {2, 9}, {}},
        {"minimum code size only", {2}, {}},
    };
    for (const Case& c : arrCases) {
        // An exact-size copy, so a read past the end is caught under AddressSanitizer.
        const std::vector<uint8_t> arrExact(c.arrData.begin(), c.arrData.end());
        GifLzwDecoder decoder;
        ASSERT_TRUE(decoder.Open(arrExact)) << c.pszName;
        EXPECT_EQ(DecodeAll(decoder, 64), c.arrIndices) << c.pszName;
    }
}

TEST(GifLzwDecoderTest, RefusesMinimumCodeSizesOutsideTwoToEight)
{
    for (uint8_t nSize : {0, 1, 9, 12, 255}) {
        const std::vector<uint8_t> arrData = {nSize, 1, 0, 0};
        GifLzwDecoder decoder;
        EXPECT_FALSE(decoder.Open(arrData)) << int{nSize};
        std::vector<uint8_t> arrOut(4);
        EXPECT_EQ(decoder.Read(arrOut), 0u);
    }
    GifLzwDecoder decoder;
    EXPECT_FALSE(decoder.Open({}));
    for (uint8_t nSize : {2, 8}) {
        const std::vector<uint8_t> arrData = {nSize, 0};
        EXPECT_TRUE(decoder.Open(arrData)) << int{nSize};
    }
}

// Whatever the bytes, the decoder ends with a clear state and stays inside its input and the
// caller's span (AddressSanitizer watches the exact-size inputs and outputs). Random streams
// reach the paths that damaged files take: bad codes, early ends, full tables, long strings.
TEST(GifLzwDecoderTest, RandomDataEndsCleanly)
{
    std::mt19937 random(20240611);
    for (int nRun = 0; nRun < 3000; ++nRun) {
        std::vector<uint8_t> arrData(1 + random() % 1500);
        for (uint8_t& nByte : arrData)
            nByte = static_cast<uint8_t>(random());
        arrData[0] = static_cast<uint8_t>(2 + random() % 7);
        if (nRun % 2 == 0) {
            // Well-formed sub-blocks, so the codes rather than the block sizes end the data.
            for (size_t i = 1; i < arrData.size(); i += 1 + arrData[i])
                arrData[i] = static_cast<uint8_t>(std::min<size_t>(254, arrData.size() - i - 1));
        }
        GifLzwDecoder decoder;
        ASSERT_TRUE(decoder.Open(arrData));
        size_t nTotal = 0;
        for (;;) {
            std::vector<uint8_t> arrOut(1 + random() % 5000);
            const size_t nRead = decoder.Read(arrOut);
            ASSERT_LE(nRead, arrOut.size());
            nTotal += nRead;
            if (nRead < arrOut.size())
                break;
        }
        EXPECT_NE(decoder.GetState(), State::Running);
        // No string is longer than the table, and each takes at least 3 bits.
        EXPECT_LE(nTotal, arrData.size() * 8 / 3 * 4096);
    }
}

} // namespace
