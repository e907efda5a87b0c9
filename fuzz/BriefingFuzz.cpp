// libFuzzer target: a game's briefing file, as the server sent it, read into the game's record by
// InitStructGames. The input is the whole file; the game's pictures are already in the record, so
// only the briefing is read. Whatever the bytes, the name and the description fit their fields,
// are split at the first "&&" of what is read (511 bytes, up to a zero byte), and decode as UTF-8
// when those bytes are UTF-8 and as Windows-1251 when they are not; a briefing without "&&" is
// deleted so that it is fetched again.

#include "FuzzCheck.h"
#include "catalogue/GameAssets.h"
#include "catalogue/tagGames.h"
#include "platform/fs/FileSystem.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr size_t kReadBytes = 511;
constexpr size_t kNameChars = 49;
constexpr size_t kBriefChars = 500;

// A game "12" in a folder of its own, with its pictures loaded and their files in place.
struct BriefingGame
{
    BriefingGame()
    {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                              : pszTmp                      ? pszTmp
                                                                            : "/tmp") +
                                  "/brevanto-briefing-fuzz-XXXXXX";
        Check(mkdtemp(strTemplate.data()) != nullptr);
        strRoot = platform::FromUtf8(strTemplate);
        strAssets = GetAssetFolder(strRoot, L"12");
        Check(platform::CreateFolder(strAssets.substr(0, strAssets.size() - 1)));
        Check(platform::CreateEmptyFile(platform::JoinPath(strAssets, L"thumbimg_s")));
        Check(platform::CreateEmptyFile(platform::JoinPath(strAssets, L"featureimg_s")));
        strBriefing = platform::JoinPath(strAssets, L"briefdesc_s");
        CopyToFixed(game.szID, L"12");
        for (platform::Image tagGames::*pImage :
             {&tagGames::imgThumb, &tagGames::imgFeature, &tagGames::imgBanner})
            game.*pImage = *platform::Image::Create(1, 1);
    }
    ~BriefingGame() { platform::RemoveTree(strRoot); }

    std::wstring strRoot;
    std::wstring strAssets;
    std::wstring strBriefing;
    tagGames game;
};

std::wstring FirstChars(std::wstring strText, size_t nChars)
{
    if (strText.size() > nChars)
        strText.resize(nChars);
    return strText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static BriefingGame s_game;
    tagGames& game = s_game.game;
    const std::string file(reinterpret_cast<const char*>(pData), nSize);
    Check(platform::WriteFileBytes(s_game.strBriefing, file));
    CopyToFixed(game.szName, L"old name");
    CopyToFixed(game.szBrief, L"old description");

    const int32_t nResult = InitStructGames(&game, s_game.strAssets);
    if (file.empty()) {
        Check(nResult == kAssetsFailed);
        return 0;
    }
    Check(nResult == kAssetsOk);

    const std::wstring strName = game.GetName();
    const std::wstring strBrief = game.GetBrief();
    Check(strName.size() <= kNameChars && strBrief.size() <= kBriefChars);

    std::string_view read = std::string_view(file).substr(0, kReadBytes);
    read = read.substr(0, read.find('\0'));
    const size_t nSplit = read.find("&&");
    Check(platform::FileExists(s_game.strBriefing) == (read.empty() || nSplit != std::string_view::npos));
    if (nSplit == std::string_view::npos) {
        Check(strName.empty() && strBrief.empty());
        return 0;
    }

    // Bytes that are UTF-8 as read decode as UTF-8. Bytes that are not are Windows-1251, unless
    // the limit cut a character short: then, when the bytes before that character are UTF-8, they
    // decode as such without it.
    const auto matches = [&](std::string_view bytes, bool bUtf8) {
        const size_t nAt = bytes.find("&&");
        if (nAt != nSplit)
            return false;
        const auto decode = [bUtf8](std::string_view part) {
            return bUtf8 ? platform::FromUtf8(part) : platform::FromWindows1251(part);
        };
        return strName == FirstChars(decode(bytes.substr(0, nAt)), kNameChars) &&
               strBrief == FirstChars(decode(bytes.substr(nAt + 2)), kBriefChars);
    };
    if (platform::IsValidUtf8(read)) {
        Check(matches(read, true));
        return 0;
    }
    bool bMatched = matches(read, false);
    const bool bCut = file.size() > kReadBytes && read.size() == kReadBytes;
    for (size_t nDropped = 1; bCut && !bMatched && nDropped <= 3; ++nDropped) {
        const std::string_view whole = read.substr(0, read.size() - nDropped);
        bMatched = platform::IsValidUtf8(whole) && matches(whole, true);
    }
    Check(bMatched);
    return 0;
}
