// Suite: threaded
#include "net/CFileHasher.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using testing_support::TempDir;

namespace {

void Append(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::app);
    out << strBytes;
}

std::string Bytes(size_t nSize, char cSeed)
{
    std::string strBytes(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        strBytes[i] = static_cast<char>(cSeed + i * 31 + i / 977);
    return strBytes;
}

} // namespace

// The digest of what was written, however the writes came: a file resumed from an earlier
// call (bytes already on disk before the first Written), many small pieces, an empty file.
TEST(CFileHasherTest, DigestCoversTheFileFromItsFirstByte)
{
    TempDir dir;
    const std::string strPath = dir / "file";
    struct Case
    {
        const char* pszName;
        std::string strBefore; // on disk before the hasher starts
        size_t nPieces;
        size_t nPieceSize;
    } cases[] = {
        {"empty", "", 0, 0},
        {"one piece", "", 1, 1000},
        {"many pieces past the read size", "", 40, 100000},
        {"resumed from an earlier call", Bytes(777777, 'r'), 5, 65536},
        {"only what an earlier call left", Bytes(300001, 'q'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove(strPath);
        std::ofstream(strPath, std::ios::binary) << c.strBefore;
        std::string strAll = c.strBefore;
        CFileHasher hasher(platform::FromUtf8(strPath));
        for (size_t i = 0; i < c.nPieces; ++i) {
            const std::string strPiece = Bytes(c.nPieceSize, static_cast<char>('a' + i));
            Append(strPath, strPiece);
            strAll += strPiece;
            hasher.Written(static_cast<int64_t>(strAll.size()));
        }
        EXPECT_EQ(hasher.Finish(static_cast<int64_t>(strAll.size())), platform::Sha256Of(strAll));
    }
}

// A file cut or gone under the hasher gives no digest rather than the digest of something else.
TEST(CFileHasherTest, FileShorterThanWrittenGivesNoDigest)
{
    TempDir dir;
    const std::string strPath = dir / "file";
    std::ofstream(strPath, std::ios::binary) << Bytes(5000, 'x');
    {
        CFileHasher hasher(platform::FromUtf8(strPath));
        EXPECT_FALSE(hasher.Finish(9000).has_value());
    }
    {
        CFileHasher hasher(platform::FromUtf8(dir / "missing"));
        EXPECT_FALSE(hasher.Finish(10).has_value());
    }
    // Destroyed while it waits for bytes that never come: it ends without a hang.
    CFileHasher waiting(platform::FromUtf8(strPath));
    waiting.Written(100);
}
