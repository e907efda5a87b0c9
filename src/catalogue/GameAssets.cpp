#include "catalogue/GameAssets.h"

#include "platform/fs/FileSystem.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// The briefing file is read into a 512-byte buffer whose last byte stays 0.
constexpr uint64_t kBriefingMaxBytes = 511;
// szName keeps its terminator, so at most 49 characters; the description keeps 500.
constexpr size_t kNameChars = tagGames::kNameLength - 1;
constexpr size_t kBriefChars = 500;

bool IsContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of a UTF-8 sequence cut short at the end of bytes, 0 when the last sequence is
// whole (or not UTF-8 at all).
size_t CutSequenceLength(std::string_view bytes)
{
    size_t nBack = 0;
    while (nBack < bytes.size() && nBack < 3 &&
           IsContinuationByte(static_cast<unsigned char>(bytes[bytes.size() - 1 - nBack])))
        ++nBack;
    if (nBack == bytes.size())
        return 0;
    const unsigned char lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - nBack]);
    size_t nNeeded = 0;
    if ((lead & 0xE0) == 0xC0)
        nNeeded = 2;
    else if ((lead & 0xF0) == 0xE0)
        nNeeded = 3;
    else if ((lead & 0xF8) == 0xF0)
        nNeeded = 4;
    return nNeeded > nBack + 1 ? nBack + 1 : 0;
}

// Briefings come from the server in UTF-8, older ones in the Cyrillic ANSI code page. Bytes that
// are UTF-8 decode as such; a last character cut off by the read limit is dropped from them.
// Anything else is Windows-1251, where every byte is a character. Returns whether the bytes are
// UTF-8, after dropping such a cut character.
bool MakeWholeUtf8(std::string& bytes, bool bCutByLimit)
{
    if (platform::IsValidUtf8(bytes))
        return true;
    if (!bCutByLimit)
        return false;
    const size_t nCut = CutSequenceLength(bytes);
    if (nCut == 0 || !platform::IsValidUtf8(std::string_view(bytes).substr(0, bytes.size() - nCut)))
        return false;
    bytes.resize(bytes.size() - nCut);
    return true;
}

std::wstring Decode(std::string_view bytes, bool bUtf8)
{
    return bUtf8 ? platform::FromUtf8(bytes) : platform::FromWindows1251(bytes);
}

std::wstring FirstChars(std::wstring strText, size_t nChars)
{
    if (strText.size() > nChars)
        strText.resize(nChars);
    return strText;
}

// The picture file's bytes when it is within the limits. One beyond them is deleted, so that
// the fetcher asks for it again and refuses what the server sends if it is no smaller.
std::optional<std::string> ReadPictureWithinLimits(const std::wstring& strPath, PictureCheck& check)
{
    check = PictureCheck::Unreadable;
    const std::optional<uint64_t> nSize = platform::GetFileSize(strPath);
    if (!nSize)
        return std::nullopt;
    std::optional<std::string> bytes;
    if (*nSize <= kMaxPictureBytes) {
        bytes = platform::ReadFileBytes(strPath, kMaxPictureBytes);
        if (!bytes)
            return std::nullopt;
        const std::optional<platform::Image::tagSize> size =
            platform::Image::ReadSize(bytes->data(), bytes->size());
        if (!size)
            return std::nullopt;
        if (size->nWidth <= kMaxPictureSide && size->nHeight <= kMaxPictureSide) {
            check = PictureCheck::Fits;
            return bytes;
        }
    }
    check = PictureCheck::TooLarge;
    SessionLog()->Write(L"Picture beyond the limits, deleted:")->WriteLine(strPath);
    platform::DeleteFile(strPath);
    return std::nullopt;
}

std::optional<platform::Image> LoadPicture(const std::wstring& strPath)
{
    PictureCheck check;
    const std::optional<std::string> bytes = ReadPictureWithinLimits(strPath, check);
    if (!bytes)
        return std::nullopt;
    return platform::Image::Decode(bytes->data(), bytes->size());
}

// Loads one picture into pImage unless it holds one already. The file is decoded outside the
// record's lock; a picture another thread stored meanwhile is kept.
bool LoadPictureIfEmpty(tagGames& game, platform::Image tagGames::*pImage, const std::wstring& strPath)
{
    {
        std::lock_guard guard(game.lock);
        if (!(game.*pImage).IsNull())
            return true;
    }
    std::optional<platform::Image> image = LoadPicture(strPath);
    if (!image || image->IsNull())
        return false;
    std::lock_guard guard(game.lock);
    if ((game.*pImage).IsNull())
        game.*pImage = std::move(*image);
    return true;
}

int32_t Fail(const wchar_t* pszFile)
{
    SessionLog()->Write(L"InitStructGames failed:")->WriteLine(pszFile);
    return kAssetsFailed;
}

} // namespace

bool IsPictureAsset(std::wstring_view strName)
{
    return strName == L"thumbimg" || strName == L"featureimg" || strName == L"bannerimg";
}

uint64_t GetAssetMaxBytes(std::wstring_view strName)
{
    if (IsPictureAsset(strName))
        return kMaxPictureBytes;
    if (strName == L"briefdesc")
        return kMaxBriefingBytes;
    return 0;
}

PictureCheck CheckPictureFile(const std::wstring& strPath)
{
    PictureCheck check;
    ReadPictureWithinLimits(strPath, check);
    return check;
}

std::wstring GetAssetFolder(const std::wstring& strDownloadDir, std::wstring_view strId)
{
    // An id that is not a game id never becomes a path: "../x" must not leave the folder.
    if (strDownloadDir.empty() || !IsValidGameId(strId))
        return {};
    return platform::JoinPath(strDownloadDir, std::wstring(strId)) + platform::kPathSeparator;
}

int32_t InitStructGames(tagGames* pGame, const std::wstring& strAssetDir)
{
    if (!pGame)
        return kAssetsFailed;
    tagGames& game = *pGame;
    SessionLog()->WriteLine(L"InitStructGames")->WriteLine(game.szID);
    if (strAssetDir.empty())
        return Fail(L"(no asset folder)");

    // The thumbnail and the feature picture must be there even when already loaded.
    const std::wstring strThumb = platform::JoinPath(strAssetDir, L"thumbimg_s");
    if (!platform::CanOpenForReading(strThumb) || !LoadPictureIfEmpty(game, &tagGames::imgThumb, strThumb))
        return Fail(L"thumbimg_s");
    const std::wstring strFeature = platform::JoinPath(strAssetDir, L"featureimg_s");
    if (!platform::CanOpenForReading(strFeature) ||
        !LoadPictureIfEmpty(game, &tagGames::imgFeature, strFeature))
        return Fail(L"featureimg_s");
    if (!LoadPictureIfEmpty(game, &tagGames::imgBanner, platform::JoinPath(strAssetDir, L"bannerimg_s")))
        return Fail(L"bannerimg_s");

    // One byte more than the limit tells whether the file went on past it.
    const std::wstring strBriefing = platform::JoinPath(strAssetDir, L"briefdesc_s");
    std::optional<std::string> bytes;
    if (platform::FileExists(strBriefing))
        bytes = platform::ReadFileBytes(strBriefing, kBriefingMaxBytes + 1);
    if (!bytes || bytes->empty())
        return Fail(L"briefdesc_s");
    bool bCutByLimit = bytes->size() > kBriefingMaxBytes;
    bytes->resize(std::min<size_t>(bytes->size(), kBriefingMaxBytes));
    // The text ends at the first zero byte, as in a zero-terminated buffer.
    if (size_t nZero = bytes->find('\0'); nZero != std::string::npos) {
        bytes->resize(nZero);
        bCutByLimit = false;
    }

    const bool bUtf8 = MakeWholeUtf8(*bytes, bCutByLimit);
    const std::wstring strText = Decode(*bytes, bUtf8);
    SessionLog()->Write(L"Load Brifing ID:")->WriteLine(game.szID);
    SessionLog()->Write(L"TmpBuffer:")->WriteLine(strText);

    // The split is made on the bytes: "&&" never occurs inside a UTF-8 sequence.
    std::wstring strName;
    std::wstring strBrief;
    if (!bytes->empty()) {
        const size_t nSplit = bytes->find("&&");
        if (nSplit != std::string::npos) {
            const std::string_view all = *bytes;
            strName = Decode(all.substr(0, nSplit), bUtf8);
            strBrief = Decode(all.substr(nSplit + 2), bUtf8);
        } else {
            // Deleted so that the asset fetcher fetches it again at the next start.
            SessionLog()->Write(L"Briefing without name, deleted:")->WriteLine(game.szID);
            platform::DeleteFile(strBriefing);
        }
    }

    strName = FirstChars(std::move(strName), kNameChars);
    strBrief = FirstChars(std::move(strBrief), kBriefChars);
    std::lock_guard guard(game.lock);
    CopyToFixed(game.szName, strName);
    CopyToFixed(game.szBrief, strBrief);
    return kAssetsOk;
}
