/*
 * Tests the platform SHA-256 three ways: one-shot digests against known values, one Sha256 object
 * fed in pieces of several sizes, and the digest of a file compared with the digest of its bytes.
 */
#include "platform/digest/Sha256.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using platform::Sha256;
using platform::Sha256Digest;

namespace {

// Lower-case hex, high nibble first: byte 0xAB gives "ab".
std::string Hex(const Sha256Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (uint8_t nByte : digest) {
        strHex += kDigits[nByte >> 4];
        strHex += kDigits[nByte & 15];
    }
    return strHex;
}

// The published test vectors, and lengths around the padding's block boundary (55, 56 and 64
// bytes), where the length field does or does not fit into the last block.
TEST(Sha256Test, KnownDigests)
{
    // Padding appends the 0x80 byte and an 8-byte length. With 55 bytes, 55 + 1 + 8 = 64 fits one
    // block; with 56, 56 + 1 + 8 = 65 needs a second block.
    struct Case
    {
        std::string strMessage;
        const char* pszDigest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(platform::Sha256Of(c.strMessage)), c.pszDigest) << c.strMessage.size() << " bytes";
}

TEST(Sha256Test, PiecesGiveTheDigestOfTheWholeAndTheObjectStartsAgain)
{
    std::string strData;
    // The char conversion keeps the low 8 bits, so the 1000 bytes run through all values rather
    // than only ASCII.
    for (int i = 0; i < 1000; ++i)
        strData += static_cast<char>(i * 7);
    const Sha256Digest whole = platform::Sha256Of(strData);
    Sha256 hash;
    // One object serves every piece size, so each Finish must leave it ready to start again. Sizes
    // 63, 64 and 65 meet the 64-byte block boundary from both sides.
    for (size_t nPiece : {1u, 63u, 64u, 65u, 3u, 128u}) {
        for (size_t nPos = 0; nPos < strData.size(); nPos += nPiece)
            hash.Update(std::string_view(strData).substr(nPos, nPiece));
        EXPECT_EQ(hash.Finish(), whole) << nPiece;
    }
}

TEST(Sha256Test, FileDigestMatchesItsBytesAndAMissingFileHasNone)
{
    testing_support::TempDir dir;
    std::string strData(200000, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 131 + i / 251);
    testing_support::WriteFile(dir / "file", strData);
    EXPECT_EQ(platform::Sha256OfFile(platform::FromUtf8(dir / "file")), platform::Sha256Of(strData));
    // A file that cannot be read gives no digest, rather than the digest of empty input.
    EXPECT_EQ(platform::Sha256OfFile(platform::FromUtf8(dir / "missing")), std::nullopt);
}

} // namespace
