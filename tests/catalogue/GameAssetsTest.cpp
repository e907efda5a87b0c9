/*
 * Checks how InitStructGames fills one game record from its asset folder. It loads three pictures
 * in order, thumbnail, feature and banner, then a briefing file that is split into name and
 * description at the first &&. Each test gets a temporary download folder, an asset folder 12
 * inside it and a session log file there. The cases cover encodings and length cuts, briefings
 * deleted or kept, pictures that are missing, damaged or beyond the size limits, second loads that
 * take only what is missing, and which ids get an asset folder at all.
 */
#include "catalogue/GameAssets.h"

#include "CatalogueTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <unistd.h>

using namespace catalogue_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class GameAssetsTest : public ::testing::Test
{
protected:
    // Only the id is set. Every Load call reuses this one record, which
    // SecondCallLoadsOnlyWhatIsMissing relies on.
    GameAssetsTest() { CopyToFixed(game.szID, L"12"); }

    // GetAssetFolder turns the temporary root and id 12 into the folder m_strAssets names, with a
    // trailing slash added.
    int32_t Load() { return InitStructGames(&game, GetAssetFolder(W(m_dir.Path()), L"12")); }
    bool BriefingExists() const { return std::filesystem::exists(m_strAssets + "/briefdesc_s"); }

    // m_dir must stay declared first, because the asset path and log path below are built from it.
    testing_support::TempDir m_dir;
    std::string m_strAssets = m_dir / "12";
    ScopedLog m_log{m_dir / "Exception.log"};
    tagGames game;
};

std::string Repeat(const std::string& strPiece, size_t nTimes)
{
    std::string strText;
    for (size_t i = 0; i < nTimes; ++i)
        strText += strPiece;
    return strText;
}

} // namespace

TEST_F(GameAssetsTest, LoadsThePicturesAndLogsTheBriefing)
{
    WriteAssets(m_strAssets, "Space Rangers&&Fly to the stars");
    EXPECT_EQ(Load(), kAssetsOk);
    EXPECT_EQ(game.imgThumb.GetWidth(), 80);
    EXPECT_EQ(game.imgFeature.GetWidth(), 200);
    EXPECT_EQ(game.imgBanner.GetHeight(), 90);
    EXPECT_EQ(game.GetName(), L"Space Rangers");
    EXPECT_EQ(game.GetBrief(), L"Fly to the stars");
    // The whole log is compared, and it holds the raw briefing text as read, before the split.
    EXPECT_EQ(m_log.Text(), "InitStructGames\r\n12\r\n"
                            "Load Brifing ID:12\r\n"
                            "TmpBuffer:Space Rangers&&Fly to the stars\r\n");
}

TEST_F(GameAssetsTest, SplitsAndCutsBriefings)
{
    const std::string strUtf8Name = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0";    // "Игра" in UTF-8
    const std::string strCp1251Name = "\xC8\xE3\xF0\xE0";                  // "Игра" in Windows-1251
    const std::string strCp1251Brief = "\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5"; // "Описание"
    const std::string strCyrillic = "\xD0\xB6";                            // "ж", 2 bytes
    // From these cases, at most 511 bytes of the briefing are read, the name keeps at most 49
    // characters and the description at most 500. In the 600-byte case, 100 n, two separator bytes
    // and 409 d fill the 511 bytes, and the name is cut to 49.
    struct Case
    {
        const char* pszWhat;
        std::string strBriefing;
        std::wstring strName;
        std::wstring strBrief;
    } cases[] = {
        {"starts with the separator", "&&Only a description", L"", L"Only a description"},
        {"only the first separator splits", "A&&B&&C", L"A", L"B&&C"},
        {"600 bytes, separator at 100: cut at byte 511", Repeat("n", 100) + "&&" + Repeat("d", 498),
         std::wstring(49, L'n'), std::wstring(409, L'd')},
        {"a name of 50 characters keeps 49", Repeat("x", 50) + "&&b", std::wstring(49, L'x'), L"b"},
        {"a description over 500 characters keeps 500", "N&&" + Repeat("d", 508), L"N",
         std::wstring(500, L'd')},
        {"UTF-8", strUtf8Name + "&&" + strUtf8Name, L"Игра", L"Игра"},
        {"Windows-1251 when not UTF-8", strCp1251Name + "&&" + strCp1251Brief, L"Игра", L"Описание"},
        // 4 + 253 * 2 = 510: the 254th character's first byte is the last one read and is dropped.
        {"a UTF-8 character cut by the limit is dropped", "NN&&" + Repeat(strCyrillic, 300), L"NN",
         std::wstring(253, L'ж')},
        {"50 Cyrillic characters count as characters", Repeat(strCyrillic, 50) + "&&b",
         std::wstring(49, L'ж'), L"b"},
        {"the text ends at a zero byte", std::string("Name&&Brief\0junk&&x", 19), L"Name", L"Brief"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        tagGames record;
        CopyToFixed(record.szID, L"12");
        // The briefing is rewritten and a fresh record is used in each case, so no name or brief
        // carries over.
        WriteAssets(m_strAssets, c.strBriefing);
        EXPECT_EQ(InitStructGames(&record, GetAssetFolder(W(m_dir.Path()), L"12")), kAssetsOk);
        EXPECT_EQ(record.GetName(), c.strName);
        EXPECT_EQ(record.GetBrief(), c.strBrief);
        // A briefing that has a separator is never deleted, however it was cut.
        EXPECT_TRUE(BriefingExists());
    }
}

TEST_F(GameAssetsTest, BriefingWithoutSeparatorIsDeletedAndStillSucceeds)
{
    // A fixed seed gives the same 511 bytes on every run. Values from 1 to 255 leave out the zero
    // byte, so the text is not ended early.
    std::mt19937 random(7);
    std::string strRandom(511, '\0');
    for (char& c : strRandom)
        c = static_cast<char>(random() % 255 + 1); // no zero byte...
    for (size_t i = 0; i + 1 < strRandom.size(); ++i) {
        if (strRandom[i] == '&' && strRandom[i + 1] == '&')
            strRandom[i + 1] = 'x'; // ...and no separator
    }
    for (const std::string& strBriefing : {std::string("Just a name"), strRandom}) {
        tagGames record;
        CopyToFixed(record.szID, L"12");
        CopyToFixed(record.szName, L"old name");
        WriteAssets(m_strAssets, strBriefing);
        EXPECT_EQ(InitStructGames(&record, GetAssetFolder(W(m_dir.Path()), L"12")), kAssetsOk);
        // The old name set above is cleared rather than kept, and the call still reports success.
        EXPECT_EQ(record.GetName(), L"");
        EXPECT_EQ(record.GetBrief(), L"");
        EXPECT_FALSE(record.imgBanner.IsNull());
        EXPECT_FALSE(BriefingExists());
        EXPECT_TRUE(std::filesystem::exists(m_strAssets + "/thumbimg_s")); // nothing else goes
    }
}

TEST_F(GameAssetsTest, EmptyOrMissingBriefingFailsAndStaysInPlace)
{
    WriteAssets(m_strAssets, "");
    EXPECT_EQ(Load(), kAssetsFailed);
    EXPECT_TRUE(BriefingExists());
    EXPECT_FALSE(game.imgBanner.IsNull()); // the pictures taken so far stay

    // The file is removed while the record already holds all three pictures, and the call still
    // fails.
    std::filesystem::remove(m_strAssets + "/briefdesc_s");
    EXPECT_EQ(Load(), kAssetsFailed);
}

TEST_F(GameAssetsTest, HugeBriefingIsReadOnlyToTheLimit)
{
    WriteAssets(m_strAssets, "Name&&" + Repeat("b", 600));
    // 100 MB, sparse: only the first bytes hold data.
    ASSERT_EQ(truncate((m_strAssets + "/briefdesc_s").c_str(), 100L * 1024 * 1024), 0);
    // Only the first 511 bytes are read: "Name&&" takes 6 and 505 b follow. The description is
    // then capped at 500.
    EXPECT_EQ(Load(), kAssetsOk);
    EXPECT_EQ(game.GetName(), L"Name");
    EXPECT_EQ(game.GetBrief(), std::wstring(500, L'b'));
}

TEST_F(GameAssetsTest, MissingOrDamagedPicturesFailInOrder)
{
    // The pictures load in order, and a failure stops the ones after it while earlier ones stay
    // loaded. The briefing is then not read, so the name stays empty and its file is kept.
    struct Case
    {
        const char* pszFile;
        bool bRemove; // removed, or else overwritten with bytes that are no picture
        bool bThumb, bFeature, bBanner;
    } cases[] = {
        {"thumbimg_s", true, false, false, false},  {"thumbimg_s", false, false, false, false},
        {"featureimg_s", true, true, false, false}, {"featureimg_s", false, true, false, false},
        {"bannerimg_s", true, true, true, false},   {"bannerimg_s", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszFile) + (c.bRemove ? " missing" : " damaged"));
        tagGames record;
        WriteAssets(m_strAssets, "Name&&Brief");
        if (c.bRemove)
            std::filesystem::remove(m_strAssets + "/" + c.pszFile);
        else
            WriteFile(m_strAssets + "/" + c.pszFile, "\x89PNG\r\n\x1a\n garbage, not a picture");
        EXPECT_EQ(InitStructGames(&record, GetAssetFolder(W(m_dir.Path()), L"12")), kAssetsFailed);
        EXPECT_EQ(!record.imgThumb.IsNull(), c.bThumb);
        EXPECT_EQ(!record.imgFeature.IsNull(), c.bFeature);
        EXPECT_EQ(!record.imgBanner.IsNull(), c.bBanner);
        EXPECT_EQ(record.GetName(), L"");
        EXPECT_TRUE(BriefingExists());
    }
    // The log names the picture that failed; the last cases fail on the banner.
    EXPECT_NE(m_log.Text().find("InitStructGames failed:bannerimg_s\r\n"), std::string::npos);
}

// A cached picture beyond the limits (from a run that took it whole) is judged by its length and
// header before it is decoded, and deleted so that it is fetched, and checked, again. A damaged
// one is no size problem and stays.
TEST_F(GameAssetsTest, CachedPictureBeyondTheLimitsIsDeletedBeforeDecoding)
{
    struct Case
    {
        const char* pszWhat;
        int nWidth, nHeight;
        size_t nTrailing; // bytes appended to the PNG
        bool bLoaded, bKept;
    } cases[] = {
        {"largest side", kMaxPictureSide, kMaxPictureSide, 0, true, true},
        {"one pixel too wide", kMaxPictureSide + 1, 10, 0, false, false},
        {"one pixel too tall", 10, kMaxPictureSide + 1, 0, false, false},
        {"file longer than allowed", 80, 80, kMaxPictureBytes, false, false},
        {"damaged", 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strFeature = m_strAssets + "/featureimg_s";
        WriteAssets(m_strAssets, "Name&&Brief");
        if (c.nWidth == 0)
            WriteFile(strFeature, "\x89PNG\r\n\x1a\n garbage, not a picture");
        else
            ASSERT_TRUE(WritePng(strFeature, c.nWidth, c.nHeight));
        // Appending kMaxPictureBytes zero bytes pushes an 80 by 80 PNG past the length limit while
        // its header stays valid.
        if (c.nTrailing > 0)
            WriteFile(strFeature, ReadFile(strFeature) + std::string(c.nTrailing, '\0'));
        const size_t nLogBefore = m_log.Text().size();
        tagGames record;
        EXPECT_EQ(InitStructGames(&record, GetAssetFolder(W(m_dir.Path()), L"12")) == kAssetsOk, c.bLoaded);
        EXPECT_EQ(!record.imgFeature.IsNull(), c.bLoaded);
        EXPECT_EQ(std::filesystem::exists(strFeature), c.bKept);
        // Only the log text added in this case is searched, starting from its length before the
        // call.
        EXPECT_EQ(m_log.Text().find("Picture beyond the limits, deleted:", nLogBefore) != std::string::npos,
                  !c.bKept);
    }
}

TEST_F(GameAssetsTest, SecondCallLoadsOnlyWhatIsMissing)
{
    WriteAssets(m_strAssets, "First&&One");
    std::filesystem::remove(m_strAssets + "/bannerimg_s");
    ASSERT_EQ(Load(), kAssetsFailed);

    // New files for the loaded pictures are not read again; the banner and briefing are.
    WritePng(m_strAssets + "/thumbimg_s", 10, 10);
    WritePng(m_strAssets + "/featureimg_s", 10, 10);
    WritePng(m_strAssets + "/bannerimg_s", 350, 90);
    WriteFile(m_strAssets + "/briefdesc_s", "Second&&Two");
    // The thumbnail and feature picture keep their first widths of 80 and 200, so the new 10-pixel
    // files were not decoded.
    ASSERT_EQ(Load(), kAssetsOk);
    EXPECT_EQ(game.imgThumb.GetWidth(), 80);
    EXPECT_EQ(game.imgFeature.GetWidth(), 200);
    EXPECT_EQ(game.imgBanner.GetWidth(), 350);
    EXPECT_EQ(game.GetName(), L"Second");

    // The thumbnail and the feature picture must still be there, loaded or not.
    std::filesystem::remove(m_strAssets + "/featureimg_s");
    EXPECT_EQ(Load(), kAssetsFailed);
}

TEST_F(GameAssetsTest, AssetFolderOnlyForGameIds)
{
    EXPECT_EQ(GetAssetFolder(L"/dl", L"12"), L"/dl/12/");
    EXPECT_EQ(GetAssetFolder(L"/dl/", L"12"), L"/dl/12/");
    // Rejected ids include a ten-digit number and ids with a sign, a slash, dots or a space. The
    // nine-digit ids used in the settings tests are accepted.
    for (const wchar_t* pszId : {L"", L"../../x", L"12/..", L"1234567890", L"-1", L"12 "})
        EXPECT_EQ(GetAssetFolder(L"/dl", pszId), L"") << pszId;
    // An empty folder, as returned for a bad id, and a null record both give kAssetsFailed.
    EXPECT_EQ(InitStructGames(&game, L""), kAssetsFailed);
    EXPECT_EQ(InitStructGames(nullptr, L"/dl/12/"), kAssetsFailed);
}
