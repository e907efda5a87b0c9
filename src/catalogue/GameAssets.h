#pragma once

// A game's asset files in its asset folder and their loading into the game's record.

#include "catalogue/tagGames.h"

#include <cstdint>
#include <string>
#include <string_view>

// The empty file in a game's asset folder that marks a finished installation.
inline constexpr wchar_t kInstalledMarkerFile[] = L"trialinstaller_c";

// The most a game's asset files may hold. The window shows a game's pictures at 80 x 80 (the
// row), 200 x 200 (the detail page) and 90 x 88 (the banner), so a picture of more than
// kMaxPictureSide pixels a side is nothing a game sends; 4 MiB still takes such a picture as an
// uncompressed 24-bit bitmap. Of the briefing only 511 bytes are ever read.
inline constexpr int kMaxPictureSide = 1024;
inline constexpr uint64_t kMaxPictureBytes = 4ull * 1024 * 1024;
inline constexpr uint64_t kMaxBriefingBytes = 4096;

// The most the asset file strName ("thumbimg", "featureimg", "bannerimg", "briefdesc") may
// hold; 0 for any other name.
uint64_t GetAssetMaxBytes(std::wstring_view strName);
// Whether the asset file strName is one of the game's pictures (thumbnail, feature, banner).
bool IsPictureAsset(std::wstring_view strName);

enum class PictureCheck
{
    Fits,
    TooLarge,   // longer than kMaxPictureBytes, or a side beyond kMaxPictureSide
    Unreadable, // missing, or no picture header
};
// Checks a picture file by its length and its header, without decoding its pixels. One that is
// too large is deleted and logged.
PictureCheck CheckPictureFile(const std::wstring& strPath);

// Result codes of InitStructGames.
inline constexpr int32_t kAssetsOk = 0;
inline constexpr int32_t kAssetsFailed = static_cast<int32_t>(0x80004005); // E_FAIL

// The asset folder of a game: the download folder, the id and a trailing separator. Empty when
// strId is not a game id (or there is no download folder), so nothing else becomes a path.
std::wstring GetAssetFolder(const std::wstring& strDownloadDir, std::wstring_view strId);

// Loads the three pictures (only those still empty) and the briefing from strAssetDir (ending
// in a separator) into the record. kAssetsOk when all were taken; kAssetsFailed otherwise, with
// the pictures loaded so far kept. A picture beyond the limits above is deleted and logged
// before it is decoded (the fetcher asks for it again). The briefing is the name, "&&" and the
// description, of which at most 511 bytes are read, decoded as UTF-8 or else as Windows-1251;
// the name keeps 49 characters, the description 500. A briefing without "&&" is deleted (the
// fetcher gets it again) and gives empty texts and success. Any thread: files are decoded
// outside the record's lock, which is held only to store into the record.
int32_t InitStructGames(tagGames* pGame, const std::wstring& strAssetDir);
