/*
 * Tests Image's decoding of BMP, GIF, PNG and JPEG bytes, its header-only size reading, its pixel
 * access and its PNG saving and loading under wide-character paths. Helpers at the top build small
 * pictures byte by byte in memory: BMP, GIF with fixed 3-bit LZW codes, and a PNG header with its
 * CRC. Fixtures() gathers these, a PNG made by Image's own encoder and an embedded JPEG, each with
 * its expected colours and a per-channel tolerance. The tests run each fixture whole, cut at every
 * length and wrapped in random noise. DecodeExact hands Decode a buffer of exactly the requested
 * length. The GIF tests further down also read files from the fixture directory and build animated
 * GIFs with gif_builder.
 */
#include "platform/image/Image.h"

#include "controls/GifBuilder.h"
#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <utility>

using namespace platform;
using namespace testing_support;

namespace {

// The four-colour fixture: red, green on the top row; blue, white below.
const std::vector<uint32_t> kFourColours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

// Appends the low nWidth bytes of nValue, least significant first; 0x0102 with width 2 gives 02
// 01. Callers here pass only widths 2 and 4.
void PutLe(std::string& bytes, uint32_t nValue, size_t nWidth)
{
    for (size_t i = 0; i < nWidth; ++i)
        bytes += static_cast<char>((nValue >> (8 * i)) & 0xFF);
}

// Big-endian, as PNG needs for chunk lengths, IHDR sizes and CRCs.
void PutBe32(std::string& bytes, uint32_t nValue)
{
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        bytes += static_cast<char>((nValue >> nShift) & 0xFF);
}

// A 24-bit uncompressed BMP; rows are stored bottom-up unless bTopDown (a negative height).
// With arrPixels empty only the headers are written.
std::string Bmp(int32_t nWidth, int32_t nHeight, bool bTopDown, const std::vector<uint32_t>& arrPixels)
{
    // Each row is padded to a multiple of 4 bytes: width 2 needs 6 bytes and rounds up to 8, while
    // width 16384 needs 49152, already a multiple, so it gets no padding.
    const uint32_t nRowSize = (static_cast<uint32_t>(nWidth) * 3 + 3) / 4 * 4;
    const uint32_t nImageSize = arrPixels.empty() ? 0 : nRowSize * static_cast<uint32_t>(nHeight);
    std::string bmp = "BM";
    // The total file size is the 14-byte file header plus the 40-byte info header, which is 54,
    // plus the pixel bytes.
    PutLe(bmp, 54 + nImageSize, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 54, 4);
    // The info header's own size, 40, then width and height.
    PutLe(bmp, 40, 4);
    PutLe(bmp, static_cast<uint32_t>(nWidth), 4);
    PutLe(bmp, static_cast<uint32_t>(bTopDown ? -nHeight : nHeight), 4);
    // One plane and 24 bits per pixel, with no compression.
    PutLe(bmp, 1, 2);
    PutLe(bmp, 24, 2);
    PutLe(bmp, 0, 4); // BI_RGB
    PutLe(bmp, nImageSize, 4);
    // Resolution in pixels per metre, then palette colour count and important colour count, both
    // zero.
    PutLe(bmp, 2835, 4);
    PutLe(bmp, 2835, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, 0, 4);
    if (arrPixels.empty())
        return bmp;
    for (int32_t nRow = 0; nRow < nHeight; ++nRow) {
        // In a bottom-up file the first stored row is the last image row; for height 2, file row 0
        // holds image row 1.
        int32_t y = bTopDown ? nRow : nHeight - 1 - nRow;
        std::string row;
        for (int32_t x = 0; x < nWidth; ++x) {
            uint32_t c = arrPixels[static_cast<size_t>(y * nWidth + x)];
            // The bytes go in blue, green, red order, taken from 0xAARRGGBB, and alpha is dropped.
            row += static_cast<char>(c & 0xFF);
            row += static_cast<char>((c >> 8) & 0xFF);
            row += static_cast<char>((c >> 16) & 0xFF);
        }
        row.resize(nRowSize, '\0');
        bmp += row;
    }
    return bmp;
}

// A GIF with a four-entry palette (the four colours). Each frame lists palette indices; its
// LZW data sends a clear code before every index, so every code stays 3 bits wide.
std::string Gif(uint16_t nWidth, uint16_t nHeight, const std::vector<std::vector<uint8_t>>& frames)
{
    std::string gif = "GIF89a";
    PutLe(gif, nWidth, 2);
    PutLe(gif, nHeight, 2);
    // The packed byte 0xF1 sets the global table flag, colour resolution 7 and size field 1, which
    // gives 2^(1+1) = 4 entries.
    gif += '\xF1'; // global palette of 4 entries
    // The background colour index and the pixel aspect ratio are both zero.
    gif += '\0';
    gif += '\0';
    for (uint32_t c : kFourColours) {
        gif += static_cast<char>((c >> 16) & 0xFF);
        gif += static_cast<char>((c >> 8) & 0xFF);
        gif += static_cast<char>(c & 0xFF);
    }
    for (const std::vector<uint8_t>& indices : frames) {
        // The image descriptor covers the whole screen at left 0 and top 0, and its packed byte 0
        // means no local table and no interlace.
        gif += '\x2C';
        PutLe(gif, 0, 4);
        PutLe(gif, nWidth, 2);
        PutLe(gif, nHeight, 2);
        gif += '\0';
        gif += '\x02'; // minimum code size: clear is 4, end is 5
        std::vector<uint32_t> codes;
        for (uint8_t n : indices) {
            // Because no two data codes are adjacent, the decoder never adds a table entry, so the
            // code width stays at minimum size plus one, which is 3 bits.
            codes.push_back(4);
            codes.push_back(n);
        }
        codes.push_back(5);
        std::string data;
        uint32_t nBits = 0, nCount = 0;
        for (uint32_t code : codes) {
            // Codes are packed least significant bit first. For codes 4, 0, 4 the bits reach 0x104
            // after nine bits, so byte 0x04 is emitted and one bit carries over.
            nBits |= code << nCount;
            nCount += 3;
            while (nCount >= 8) {
                data += static_cast<char>(nBits & 0xFF);
                nBits >>= 8;
                nCount -= 8;
            }
        }
        // Flushes the last partial byte; its unused high bits are zero.
        if (nCount > 0)
            data += static_cast<char>(nBits & 0xFF);
        // Everything goes into a single sub-block whose size byte must hold the length. Four
        // indices make 9 codes, or 27 bits, so the data is 4 bytes.
        gif += static_cast<char>(data.size());
        gif += data;
        // The zero-length block ends the frame's data, and 0x3B below ends the file.
        gif += '\0';
    }
    gif += '\x3B';
    return gif;
}

// Computes a bitwise CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunks need. The
// value 0u - (nCrc & 1) is all ones only when the low bit is set, so the polynomial is XORed in
// only then.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t nCrc = 0xFFFFFFFF;
    for (char c : bytes) {
        nCrc ^= static_cast<uint8_t>(c);
        for (int i = 0; i < 8; ++i)
            nCrc = (nCrc >> 1) ^ (0xEDB88320u & (0u - (nCrc & 1)));
    }
    return ~nCrc;
}

// The PNG signature and an IHDR chunk for an 8-bit RGBA image, and nothing else.
std::string PngHeader(uint32_t nWidth, uint32_t nHeight)
{
    // The CRC covers the chunk type and data but not the length, so the chunk is built from its
    // type onward and the length is written apart.
    std::string chunk = "IHDR";
    PutBe32(chunk, nWidth);
    PutBe32(chunk, nHeight);
    // Bit depth 8, colour type 6 for RGBA, then compression, filter and interlace methods of 0.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    // The data length is 13: width 4 bytes, height 4 bytes and the five single bytes. No IDAT
    // follows, so only a reader of the header alone can get anything from this.
    PutBe32(png, 13);
    png += chunk;
    PutBe32(png, Crc32(chunk));
    return png;
}

// The four colours as a JPEG at full quality without chroma subsampling.
const std::string kFourColoursJpeg(
    "\xFF\xD8\xFF\xE0\x00\x10\x4A\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x84"
    "\x00\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
    "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\xFF\xC0\x00\x11\x08\x00\x02\x00\x02\x03\x01\x11\x00\x02"
    "\x11\x01\x03\x11\x01\xFF\xC4\x01\xA2\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x10\x00\x02\x01\x03\x03\x02\x04\x03\x05"
    "\x05\x04\x04\x00\x00\x01\x7D\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22"
    "\x71\x14\x32\x81\x91\xA1\x08\x23\x42\xB1\xC1\x15\x52\xD1\xF0\x24\x33\x62\x72\x82\x09\x0A\x16\x17"
    "\x18\x19\x1A\x25\x26\x27\x28\x29\x2A\x34\x35\x36\x37\x38\x39\x3A\x43\x44\x45\x46\x47\x48\x49\x4A"
    "\x53\x54\x55\x56\x57\x58\x59\x5A\x63\x64\x65\x66\x67\x68\x69\x6A\x73\x74\x75\x76\x77\x78\x79\x7A"
    "\x83\x84\x85\x86\x87\x88\x89\x8A\x92\x93\x94\x95\x96\x97\x98\x99\x9A\xA2\xA3\xA4\xA5\xA6\xA7\xA8"
    "\xA9\xAA\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xD2\xD3\xD4\xD5"
    "\xD6\xD7\xD8\xD9\xDA\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9"
    "\xFA\x01\x00\x03\x01\x01\x01\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05"
    "\x06\x07\x08\x09\x0A\x0B\x11\x00\x02\x01\x02\x04\x04\x03\x04\x07\x05\x04\x04\x00\x01\x02\x77\x00"
    "\x01\x02\x03\x11\x04\x05\x21\x31\x06\x12\x41\x51\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xA1"
    "\xB1\xC1\x09\x23\x33\x52\xF0\x15\x62\x72\xD1\x0A\x16\x24\x34\xE1\x25\xF1\x17\x18\x19\x1A\x26\x27"
    "\x28\x29\x2A\x35\x36\x37\x38\x39\x3A\x43\x44\x45\x46\x47\x48\x49\x4A\x53\x54\x55\x56\x57\x58\x59"
    "\x5A\x63\x64\x65\x66\x67\x68\x69\x6A\x73\x74\x75\x76\x77\x78\x79\x7A\x82\x83\x84\x85\x86\x87\x88"
    "\x89\x8A\x92\x93\x94\x95\x96\x97\x98\x99\x9A\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xB2\xB3\xB4\xB5"
    "\xB6\xB7\xB8\xB9\xBA\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xE2"
    "\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFF\xDA\x00\x0C\x03\x01\x00"
    "\x02\x11\x03\x11\x00\x3F\x00\xFE\xB0\x3F\xE0\x9C\x1F\x01\xFE\x07\x78\x97\xFE\x09\xE3\xFB\x06\x78"
    "\x8F\xC4\x7F\x06\xBE\x14\xEB\xFE\x21\xD7\xFF\x00\x63\x0F\xD9\x73\x5A\xD7\x75\xDD\x6B\xE1\xDF\x84"
    "\x35\x5D\x67\x5A\xD6\x75\x5F\x81\xFE\x06\xBE\xD5\x35\x6D\x5B\x54\xBE\xD1\xE7\xBD\xD4\xB5\x3D\x4A"
    "\xF6\x79\xEF\x2F\xEF\xEF\x27\x9A\xEA\xF2\xEA\x69\x6E\x2E\x25\x92\x69\x1D\xCF\xD0\x7D\x28\xBE\x8F"
    "\x7E\x01\xE5\x5F\x49\x9F\xA4\x4E\x59\x96\x78\x1F\xE1\x06\x5B\x96\xE5\xBE\x3A\xF8\xB9\x80\xCB\xB2"
    "\xEC\x07\x86\x9C\x17\x83\xC0\xE0\x30\x38\x3E\x3F\xE2\x0C\x3E\x13\x05\x82\xC2\x61\xF2\x5A\x78\x7C"
    "\x2E\x13\x0B\x87\xA7\x4E\x86\x1F\x0F\x42\x9C\x28\xD0\xA3\x08\x52\xA5\x08\xC2\x31\x8A\xFC\x7F\x1F"
    "\xE0\xBF\x83\xBC\x7B\x8F\xC6\xF1\xD7\x1D\x78\x4F\xE1\xA7\x1A\x71\xB7\x1A\x62\xF1\x3C\x59\xC6\x3C"
    "\x63\xC5\x9C\x09\xC2\xDC\x47\xC5\x5C\x59\xC5\x5C\x47\x5A\x79\xC7\x10\xF1\x2F\x12\xF1\x0E\x71\x95"
    "\x63\x33\x7C\xF7\x88\x33\xDC\xDF\x19\x8B\xCD\x33\x9C\xE7\x34\xC5\xE2\xB3\x1C\xD3\x31\xC5\x62\x71"
    "\xD8\xEC\x4D\x7C\x4D\x7A\xB5\x65\xFF\xD9",
    850);

// The png fixture comes from Image's own SavePng, so the test checks the encoder and decoder
// together. EXPECT is used because gtest's ASSERT macros work only in functions returning void.
std::string PngOf(const Image& image)
{
    TempDir dir;
    EXPECT_TRUE(image.SavePng(FromUtf8(dir / "fixture.png")));
    return ReadFile(dir / "fixture.png");
}

// Index i maps to x = i % 2 and y = i / 2, so the list runs top-left, top-right, bottom-left,
// bottom-right.
Image FourColourImage(const std::vector<uint32_t>& arrColours)
{
    std::optional<Image> image = Image::Create(2, 2);
    EXPECT_TRUE(image);
    for (int i = 0; i < 4; ++i)
        image->SetPixel(i % 2, i / 2, arrColours[static_cast<size_t>(i)]);
    return *image;
}

struct Fixture
{
    const char* pszName;
    std::string bytes;
    // The expected colours are given in the order FourColourImage uses.
    std::vector<uint32_t> arrExpected;
    int nTolerance; // per channel
};

std::vector<Fixture> Fixtures()
{
    // The alphas are 0xFF, 0x80, 0x00 and 0x40, and they are compared at tolerance 0. Blue
    // therefore has to come back with its colour intact under zero alpha, not premultiplied away.
    const std::vector<uint32_t> arrTranslucent = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x40FFFFFF};
    return {
        {"bmp bottom-up", Bmp(2, 2, false, kFourColours), kFourColours, 0},
        {"bmp top-down", Bmp(2, 2, true, kFourColours), kFourColours, 0},
        // The second frame is all white: only the first may show.
        {"gif", Gif(2, 2, {{0, 1, 2, 3}, {3, 3, 3, 3}}), kFourColours, 0},
        {"png", PngOf(FourColourImage(arrTranslucent)), arrTranslucent, 0},
        {"jpeg", kFourColoursJpeg, kFourColours, 8},
    };
}

// All four bytes, alpha included, are compared: 0xFFFF0000 against 0xFFF70005 at tolerance 8
// differs by 0, 8, 0 and 5, so it passes.
bool IsNear(uint32_t nActual, uint32_t nExpected, int nTolerance)
{
    for (int nShift = 0; nShift < 32; nShift += 8) {
        int nA = static_cast<int>((nActual >> nShift) & 0xFF);
        int nE = static_cast<int>((nExpected >> nShift) & 0xFF);
        if (std::abs(nA - nE) > nTolerance)
            return false;
    }
    return true;
}

// Decodes from a heap copy of exactly the given bytes, so AddressSanitizer sees any read past them.
std::optional<Image> DecodeExact(const std::string& bytes, size_t nLength)
{
    // nLength must not exceed bytes.size(). With nLength 0 the vector is empty and Decode gets
    // size 0.
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nLength));
    return Image::Decode(copy.data(), copy.size());
}

void ExpectWholeImage(const std::optional<Image>& image, int nWidth, int nHeight, const std::string& strWhat)
{
    // Refusal is an allowed outcome, so only an image that was produced is checked.
    if (!image)
        return;
    EXPECT_EQ(image->GetWidth(), nWidth) << strWhat;
    EXPECT_EQ(image->GetHeight(), nHeight) << strWhat;
    // The pixel count must equal width times height, so a partly filled buffer would be caught.
    EXPECT_EQ(image->GetPixels().size(), static_cast<size_t>(image->GetWidth()) * image->GetHeight())
        << strWhat;
}

} // namespace

TEST(Image, EachFormatDecodesFourKnownColours)
{
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.pszName);
        // Within the loop, ASSERT stops the whole test at the first fixture that fails, and
        // SCOPED_TRACE names that fixture.
        std::optional<Image> image = Image::Decode(f.bytes.data(), f.bytes.size());
        ASSERT_TRUE(image);
        ASSERT_EQ(image->GetWidth(), 2);
        ASSERT_EQ(image->GetHeight(), 2);
        for (int i = 0; i < 4; ++i) {
            uint32_t nActual = image->GetPixel(i % 2, i / 2);
            EXPECT_TRUE(IsNear(nActual, f.arrExpected[static_cast<size_t>(i)], f.nTolerance))
                << "pixel " << i << ": " << std::hex << nActual;
        }
    }
}

TEST(Image, TruncatedDataGivesNothingOrAWholeImage)
{
    for (const Fixture& f : Fixtures()) {
        // Every prefix from 0 to size - 1 is tried, never the full data.
        for (size_t n = 0; n < f.bytes.size(); ++n)
            ExpectWholeImage(DecodeExact(f.bytes, n), 2, 2,
                             std::string(f.pszName) + " cut to " + std::to_string(n));
        // A header cut short of its pixels must not decode.
        EXPECT_FALSE(DecodeExact(f.bytes, 8)) << f.pszName;
    }
}

TEST(Image, RandomBytesGiveNothing)
{
    // The fixed seed makes the noise the same on every run, so any failing round can be replayed.
    std::mt19937 rng(20261231);
    const std::string signatures[] = {"", "BM", "GIF89a", std::string("\x89PNG\r\n\x1A\n", 8),
                                      "\xFF\xD8\xFF"};
    for (int nRound = 0; nRound < 400; ++nRound) {
        for (const std::string& strSignature : signatures) {
            std::string bytes = strSignature;
            // Between 1 and 600 random bytes follow the signature, giving 400 rounds times 5
            // signatures, or 2000 decodes.
            size_t nLength = 1 + rng() % 600;
            for (size_t i = 0; i < nLength; ++i)
                bytes += static_cast<char>(rng());
            std::optional<Image> image = DecodeExact(bytes, bytes.size());
            if (strSignature.empty()) {
                EXPECT_FALSE(image) << "round " << nRound;
            } else if (image) { // a valid signature before noise may still describe some small image
                EXPECT_EQ(image->GetPixels().size(),
                          static_cast<size_t>(image->GetWidth()) * image->GetHeight());
            }
        }
    }
    const std::string strText = "This is not an image at all.\n";
    EXPECT_FALSE(Image::Decode(strText.data(), strText.size()));
    // A null pointer with a non-zero length must be refused, not read.
    EXPECT_FALSE(Image::Decode(nullptr, 100));
}

// Headers alone: if any of them passed, the decoder would allocate for the size it claims.
TEST(Image, HeadersWithZeroOrOversizedSidesAreRefused)
{
    struct Case
    {
        const char* pszName;
        std::string bytes;
    } cases[] = {
        {"bmp zero width", Bmp(0, 2, false, {})},
        {"bmp zero height", Bmp(2, 0, false, {})},
        {"bmp too wide", Bmp(16385, 1, false, {})},
        {"bmp too tall", Bmp(1, 16385, true, {})},
        {"bmp too many pixels", Bmp(8192, 8193, false, {})},
        {"gif zero width", Gif(0, 2, {})},
        {"gif too wide", Gif(16385, 1, {})},
        {"gif too many pixels", Gif(8200, 8200, {})},
        {"png zero height", PngHeader(2, 0)},
        {"png too tall", PngHeader(1, 16385)},
        {"png too many pixels", PngHeader(16384, 4097)},
        {"png beyond 2^31", PngHeader(0x80000001u, 1)},
    };
    // Each pixel count refused here is above 8192 × 8192 = 67,108,864; 16384 × 4097, for example,
    // gives 67,125,248. The value 0x80000001 does not fit in a signed 32-bit int.
    for (const Case& c : cases)
        EXPECT_FALSE(Image::Decode(c.bytes.data(), c.bytes.size())) << c.pszName;

    // The largest side itself is allowed.
    std::vector<uint32_t> arrRow(16384, 0xFF102030);
    // Full pixel data is needed here, because this case must decode, not just be sized.
    std::string wide = Bmp(16384, 1, false, arrRow);
    std::optional<Image> image = Image::Decode(wide.data(), wide.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 16384);
    // The last column is read to show that the whole 49152-byte row was decoded.
    EXPECT_EQ(image->GetPixel(16383, 0), 0xFF102030u);
}

// The size comes from the header alone, also for pictures far beyond what Decode accepts, so a
// caller can refuse them without decoding; data that is no picture has none.
TEST(Image, ReadSizeTakesTheHeadersSizeWithoutDecoding)
{
    struct Case
    {
        const char* pszName;
        std::string bytes;
        std::optional<std::pair<int64_t, int64_t>> size;
    } cases[] = {
        {"gif screen, no frame", Gif(8192, 8192, {}), std::pair<int64_t, int64_t>{8192, 8192}},
        {"png header", PngHeader(8192, 4096), std::pair<int64_t, int64_t>{8192, 4096}},
        {"top-down bmp header", Bmp(3, 5, true, {}), std::pair<int64_t, int64_t>{3, 5}},
        {"jpeg", kFourColoursJpeg, std::pair<int64_t, int64_t>{2, 2}},
        {"gif of zero width", Gif(0, 2, {}), std::nullopt},
        {"text", "This is not an image at all.\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // ReadSize returns 64-bit sides, so PNG sizes above 2^31 can be reported without overflow.
        std::optional<Image::tagSize> size = Image::ReadSize(c.bytes.data(), c.bytes.size());
        // Whether a size is present must match before the fields can be compared.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->nWidth, c.size->first);
            EXPECT_EQ(size->nHeight, c.size->second);
        }
    }
}

// A Huffman table with more than 256 codes would make the decoder write past its table
// (UndefinedBehaviorSanitizer reports the index); it must be refused before decoding starts.
TEST(Image, JpegWithOverfullHuffmanTableIsRefused)
{
    // The first DHT marker in the embedded JPEG is used.
    const size_t nDht = kFourColoursJpeg.find("\xFF\xC4");
    ASSERT_NE(nDht, std::string::npos);
    // The extras give 257 codes and 4080 codes, and 4080 = 255 × 16 is the most that sixteen
    // one-byte counts can hold.
    for (int nExtra : {1, 255 * 16 - 256}) {
        std::string jpeg = kFourColoursJpeg;
        // Counts of codes per length follow the marker, the length and the class/id byte.
        for (size_t i = 0; i < 16; ++i)
            jpeg[nDht + 5 + i] = '\0';
        int nCodes = 256 + nExtra;
        // The counts fill greedily at 255 each: 257 becomes 255 and then 2, and 4080 fills all
        // sixteen slots with 255. The symbol bytes after the counts are left as they were.
        for (size_t i = 0; i < 16 && nCodes > 0; ++i) {
            int nHere = std::min(nCodes, 255);
            jpeg[nDht + 5 + i] = static_cast<char>(nHere);
            nCodes -= nHere;
        }
        // DecodeExact is used so that a read past the buffer is reported too.
        EXPECT_FALSE(DecodeExact(jpeg, jpeg.size())) << 256 + nExtra << " codes";
    }
}

TEST(Image, CreateAndPixelAccessStayInsideTheImage)
{
    // Creates a 3 by 2 image with every pixel set to opaque black.
    std::optional<Image> image = Image::Create(3, 2, 0xFF000000);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->IsNull());
    image->SetPixel(2, 1, 0xFFABCDEF);
    // x = 3 equals the width, so it is just outside.
    image->SetPixel(3, 0, 0xFFFFFFFF); // outside: ignored
    image->SetPixel(-1, 0, 0xFFFFFFFF);
    EXPECT_EQ(image->GetPixel(2, 1), 0xFFABCDEFu);
    // The index is y × width + x = 1 × 3 + 2 = 5.
    EXPECT_EQ(image->GetPixels()[5], 0xFFABCDEFu); // row-major, top-down
    EXPECT_EQ(image->GetPixel(0, 2), 0u);
    EXPECT_EQ(image->GetPixel(-1, -1), 0u);
    // Of 6 pixels only the one at (2, 1) was changed, so 5 black pixels left shows the
    // out-of-range writes touched nothing.
    EXPECT_EQ(std::count(image->GetPixels().begin(), image->GetPixels().end(), 0xFF000000u), 5);

    // A default-constructed Image is null.
    EXPECT_TRUE(Image().IsNull());
    EXPECT_FALSE(Image::Create(0, 5));
    EXPECT_FALSE(Image::Create(-1, 5));
    // A side of kMaxSide + 1 and a count of 8192 × 8193 are both refused.
    EXPECT_FALSE(Image::Create(Image::kMaxSide + 1, 1));
    EXPECT_FALSE(Image::Create(8192, 8193));
}

TEST(Image, FilesLoadAndSaveUnderUtf8Names)
{
    TempDir dir;
    // The name holds non-ASCII characters from two scripts in UTF-8, which FromUtf8 turns into a
    // wide path.
    const std::wstring strPath = FromUtf8(dir / "shot \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC.png");
    const Image original = FourColourImage(kFourColours);
    ASSERT_TRUE(original.SavePng(strPath));
    std::optional<Image> loaded = Image::LoadFromFile(strPath);
    ASSERT_TRUE(loaded);
    // PNG is lossless, so the pixels must match exactly.
    EXPECT_EQ(loaded->GetPixels(), original.GetPixels());

    WriteFile(dir / "notes.png", "plain text with an image's name");
    WriteFile(dir / "empty.gif", "");
    // The cases that must fail: content that does not match the extension, an empty file, a
    // missing file, a directory, a null image, and a folder that does not exist.
    EXPECT_FALSE(Image::LoadFromFile(FromUtf8(dir / "notes.png")));
    EXPECT_FALSE(Image::LoadFromFile(FromUtf8(dir / "empty.gif")));
    EXPECT_FALSE(Image::LoadFromFile(FromUtf8(dir / "missing.png")));
    EXPECT_FALSE(Image::LoadFromFile(FromUtf8(dir.Path())));
    EXPECT_FALSE(Image().SavePng(FromUtf8(dir / "null.png")));
    EXPECT_FALSE(original.SavePng(FromUtf8(dir / "no-such-folder/shot.png")));
}

namespace {

std::string GifFixturePath(const std::string& strName)
{
    return std::string(BREVANTO_TEST_FIXTURES) + "/controls/" + strName;
}

// The pattern of full-table-never-cleared.gif, as the script beside it makes it.
std::vector<uint8_t> LcgBytes(size_t nCount)
{
    // A 32-bit linear congruential generator seeded with 1, wrapping modulo 2^32 through unsigned
    // arithmetic. It must match the fixture's script step for step, or every expected pixel
    // shifts.
    std::vector<uint8_t> arrBytes;
    uint32_t nState = 1;
    for (size_t i = 0; i < nCount; ++i) {
        nState = nState * 1664525u + 1013904223u;
        // Only the top byte is kept, because the low bits of such a generator repeat with short
        // periods.
        arrBytes.push_back(static_cast<uint8_t>(nState >> 24));
    }
    return arrBytes;
}

struct GifFixture
{
    const char* pszFile;
    int nWidth;
    int nHeight;
    std::function<uint32_t(int x, int y)> expected; // 0xAARRGGBB
};

std::vector<GifFixture> GifFixtures()
{
    // One byte per pixel of the 100 by 100 picture.
    const std::vector<uint8_t> arrRandom = LcgBytes(100 * 100);
    return {
        // A clear code at the start only: thousands of codes are read against the full table.
        {"full-table-never-cleared.gif", 100, 100,
         [arrRandom](int x, int y) {
             const uint32_t i = arrRandom[static_cast<size_t>(y * 100 + x)];
             // i gives red, 255 - i gives green and i / 2 gives blue; i = 200 gives 0xFFC83764.
             return 0xFF000000 | i << 16 | (255 - i) << 8 | i / 2;
         }},
        {"no-leading-clear.gif", 4, 2, [](int, int y) { return y == 0 ? 0xFFFF0000u : 0xFF00FF00u; }},
        {"interlaced.gif", 5, 11,
         [](int x, int y) {
             // Each row differs from the next, so rows out of interlaced order would show. At x =
             // 1, y = 2, i is 6, which gives 0xFF609F07.
             const uint32_t i = static_cast<uint32_t>(y + 4 * x) % 16;
             return 0xFF000000 | (16 * i) << 16 | (255 - 16 * i) << 8 | 7;
         }},
    };
}

void ExpectGifPixels(const std::optional<Image>& image, const GifFixture& f)
{
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetWidth(), f.nWidth);
    ASSERT_EQ(image->GetHeight(), f.nHeight);
    // Every mismatch is counted, but only the first three are reported, to keep the output short.
    int nDiffering = 0;
    for (int y = 0; y < f.nHeight; ++y)
        for (int x = 0; x < f.nWidth; ++x)
            if (image->GetPixel(x, y) != f.expected(x, y) && nDiffering++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << image->GetPixel(x, y)
                              << ", expected " << f.expected(x, y);
    // Any mismatch beyond the three reported still fails the test here.
    EXPECT_EQ(nDiffering, 0);
}

} // namespace

// Real encoders let the table fill and go on with 12-bit codes without a clear code, or start
// without one; viewers show such pictures whole.
TEST(Image, GifsThatFillTheCodeTableOrStartWithoutAClearCodeDecodeWhole)
{
    for (const GifFixture& f : GifFixtures()) {
        SCOPED_TRACE(f.pszFile);
        // Each file is checked through LoadFromFile and again from its bytes through DecodeExact.
        ExpectGifPixels(Image::LoadFromFile(FromUtf8(GifFixturePath(f.pszFile))), f);
        const std::string bytes = ReadFile(GifFixturePath(f.pszFile));
        ExpectGifPixels(DecodeExact(bytes, bytes.size()), f);
    }
}

// A file cut anywhere inside its first image is refused rather than shown in part; one that
// only lacks the trailer is whole.
TEST(Image, GifCutInsideItsImageGivesNothing)
{
    const std::string bytes = ReadFile(GifFixturePath("full-table.gif"));
    ASSERT_GT(bytes.size(), 1000u);
    // Each cut falls inside the image data, the last one just before the final two bytes.
    for (size_t nCut : {size_t{900}, bytes.size() / 2, bytes.size() - 100, bytes.size() - 2})
        EXPECT_FALSE(DecodeExact(bytes, nCut)) << "cut to " << nCut;

    // Dropping one byte removes only the trailer, and the image must still decode at 128 by 192.
    std::optional<Image> whole = DecodeExact(bytes, bytes.size() - 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetWidth(), 128);
    EXPECT_EQ(whole->GetHeight(), 192);

    TempDir dir;
    // A half file on disk is refused in the same way through LoadFromFile.
    WriteFile(dir / "cut.gif", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(Image::LoadFromFile(FromUtf8(dir / "cut.gif")));
}

// The first frame lies on the logical screen at its place. Where it draws nothing, and where it
// draws its transparent index, the pixel is 0: no colour and no alpha, whatever the screen's
// background colour index says. Later frames do not show.
TEST(Image, GifFirstFrameLiesOnTheScreenAndLeavesUndrawnPixelsClear)
{
    gif_builder::Gif gif;
    gif.nWidth = 5;
    gif.nHeight = 4;
    gif.arrGlobalTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    gif_builder::Frame frame;
    frame.nLeft = 1;
    frame.nTop = 1;
    frame.nWidth = 3;
    frame.nHeight = 2;
    frame.nDelay = 10;
    // Index 2, green, is transparent, so the pixels 1, 2, 3 / 3, 2, 1 draw as red, clear, blue /
    // blue, clear, red.
    frame.nTransparent = 2;
    frame.arrPixels = {1, 2, 3, 3, 2, 1};
    gif.arrFrames.push_back(frame);
    // A second frame fills the screen with index 3, blue; if it showed, no pixel would stay 0.
    gif.arrFrames.push_back(gif_builder::SolidFrame(0, 0, 5, 4, 3));
    std::vector<uint8_t> data = gif_builder::Build(gif);
    // Byte 11 of a GIF is the background index, after 6 signature bytes, 4 size bytes and the
    // packed byte.
    data[11] = 1; // the background colour index: red

    std::optional<Image> image = Image::Decode(data.data(), data.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetWidth(), 5);
    ASSERT_EQ(image->GetHeight(), 4);
    // Only red and blue are needed, because green is the transparent index.
    const uint32_t R = 0xFFFF0000, B = 0xFF0000FF;
    const std::vector<uint32_t> arrExpected = {
        0, 0, 0, 0, 0, //
        0, R, 0, B, 0, //
        0, B, 0, R, 0, //
        0, 0, 0, 0, 0, //
    };
    EXPECT_EQ(image->GetPixels(), arrExpected);
}
