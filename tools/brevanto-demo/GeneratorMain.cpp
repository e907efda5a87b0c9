// brevanto-demo-gen: builds the demo catalogue root for brevanto-server from the text sources
// in demo/: per game the artwork (rendered here), the briefing, the server's game.ini and a
// self-contained installer (the installer program, stamped with the game's version, with the
// game program and its settings appended). Each game also gets the installer of its next version
// (the minor number raised), which the server offers as an update when asked to.
//
//   brevanto-demo-gen SOURCE_DIR OUT_ROOT INSTALLER_PROGRAM GAME_PROGRAM
//
// OUT_ROOT/games is made afresh; OUT_ROOT/reports (error reports a demo run received) stays.

#include "Art.h"
#include "Payload.h"

#include "platform/fs/FileSystem.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The banner picture sits in the lower panel left of the game's name and briefing.
constexpr int kBannerWidth = 90;
// The banner is 90 by 88 pixels, and RenderBanner centres its glow and emblem at half of each: 45
// and 44.
constexpr int kBannerHeight = 88;

// Holds one game's source settings as raw key/value text. Nothing is checked until BuildGame reads
// it.
struct DemoGame
{
    std::map<std::string, std::string> mapValues;
    // Returns an empty string for a missing key, so an absent key and an empty value look the same
    // to callers.
    std::string Get(const std::string& strKey) const
    {
        auto it = mapValues.find(strKey);
        return it == mapValues.end() ? std::string() : it->second;
    }
};

// Returns nullopt only when the file cannot be opened. A readable file with no usable lines gives
// a game with no values, which BuildGame then refuses.
std::optional<DemoGame> ReadGame(const std::string& strPath)
{
    std::ifstream file(strPath);
    if (!file)
        return std::nullopt;
    DemoGame game;
    std::string strLine;
    while (std::getline(file, strLine)) {
        // Empty lines and lines starting with '#' are skipped. No whitespace is trimmed, so "id =
        // 7" stores the key "id " and the value " 7".
        if (strLine.empty() || strLine[0] == '#')
            continue;
        // The split is at the first '=', so a value may itself contain '='. Lines without one are
        // dropped, and a repeated key keeps its last value.
        size_t nEq = strLine.find('=');
        if (nEq != std::string::npos)
            game.mapValues[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    }
    return game;
}

// Four version words, or nullopt.
std::optional<std::vector<uint32_t>> ParseVersion(const std::string& strText)
{
    std::vector<uint32_t> arrParts;
    size_t nStart = 0;
    // The loop lets a fifth part be collected so that "1.2.3.4.5" reaches the count check below
    // and is refused; if it stopped at four, that input would pass.
    while (arrParts.size() < 5) {
        size_t nDot = strText.find('.', nStart);
        // With no further dot, npos is passed as the length, which takes the rest of the string.
        std::string strPart = strText.substr(nStart, nDot == std::string::npos ? nDot : nDot - nStart);
        // Each part must be 1 to 9 digits, so stoul cannot throw and every part fits in 32 bits.
        // "1..2.3" and a trailing dot both give an empty part and fail.
        if (strPart.empty() || strPart.size() > 9 ||
            strPart.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        arrParts.push_back(static_cast<uint32_t>(std::stoul(strPart)));
        if (nDot == std::string::npos)
            break;
        nStart = nDot + 1;
    }
    // "1.2.3" ends with three parts and "1.2.3.4.5" with five; only exactly four pass.
    if (arrParts.size() != 4)
        return std::nullopt;
    return arrParts;
}

// Rewrites the version note that brevanto_stamp_version linked into the program.
bool StampVersion(std::string& program, const std::vector<uint32_t>& arrVersion)
{
    // These fixed header bytes are searched for in the program, and the 16 bytes right after them
    // hold the four version words.
    static const unsigned char kHeader[] = {9,   0,   0,   0,   16,  0,   0,   0,   1, 0, 0, 0,
                                            'B', 'r', 'e', 'v', 'a', 'n', 't', 'o', 0, 0, 0, 0};
    // Each program char is cast to unsigned char so that bytes above 127 match the table whatever
    // char's signedness. Only the first match is rewritten.
    auto it = std::search(program.begin(), program.end(), std::begin(kHeader), std::end(kHeader),
                          [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
    if (it == program.end())
        return false;
    size_t nDesc = static_cast<size_t>(it - program.begin()) + sizeof(kHeader);
    for (size_t i = 0; i < 4; ++i) {
        for (size_t b = 0; b < 4; ++b)
            program[nDesc + i * 4 + b] = static_cast<char>((arrVersion[i] >> (8 * b)) & 0xFF);
    }
    return true;
}

bool SavePicture(platform::MemoryCanvas& canvas, const std::string& strPath)
{
    return canvas.GetSurface() && canvas.GetSurface()->ToImage().SavePng(platform::FromUtf8(strPath));
}

// A darker line around the picture, so it stands out on any background.
void Frame(platform::Surface& surface, uint32_t nColour)
{
    // Paints the outermost row and column on each side. Full alpha is OR'd in, so the colour's own
    // top byte does not matter.
    for (int x = 0; x < surface.GetWidth(); ++x) {
        surface.SetPixel(x, 0, 0xFF000000 | nColour);
        surface.SetPixel(x, surface.GetHeight() - 1, 0xFF000000 | nColour);
    }
    for (int y = 0; y < surface.GetHeight(); ++y) {
        surface.SetPixel(0, y, 0xFF000000 | nColour);
        surface.SetPixel(surface.GetWidth() - 1, y, 0xFF000000 | nColour);
    }
}

// Halves each channel; the mask drops the bit shifted down from the channel above and clears
// alpha. For example, 0xFF8040 becomes 0x7F4020, and Frame adds the alpha back.
uint32_t Darker(uint32_t nRgb)
{
    return ((nRgb >> 1) & 0x7F7F7F);
}

// Renders an 80 by 80 tile: a gradient, then a glow and shadowed emblem centred at 40,32, then the
// name's first word in the bottom band.
bool RenderThumbnail(const demo::Look& look, const std::wstring& strName, const std::string& strPath)
{
    platform::MemoryCanvas canvas(80, 80);
    platform::Surface& surface = *canvas.GetSurface();
    demo::FillGradient(surface, {0, 0, 80, 80}, look.nFrom, look.nTo, false);
    demo::DrawGlow(surface, 40, 32, 34, 0xFFFFFF, 0.35);
    demo::DrawEmblemWithShadow(surface, look.strEmblem, 40, 32, 21);
    // Only the first word fits the tile, so "Star Drift" shows "Star". A name without a space is
    // kept whole because find returns npos.
    std::wstring strShort = strName.substr(0, strName.find(L' '));
    demo::DrawShadowedText(canvas, strShort, {2, 58, 78, 76}, 11,
                           platform::DT_CENTER | platform::DT_SINGLELINE);
    Frame(surface, Darker(look.nTo));
    return SavePicture(canvas, strPath);
}

// Renders a 200 by 200 picture with the full name word-wrapped in the band from y 144 to 196.
bool RenderFeature(const demo::Look& look, const std::wstring& strName, const std::string& strPath)
{
    platform::MemoryCanvas canvas(200, 200);
    platform::Surface& surface = *canvas.GetSurface();
    demo::FillGradient(surface, {0, 0, 200, 200}, look.nFrom, look.nTo, false);
    demo::DrawGlow(surface, 100, 80, 90, 0xFFFFFF, 0.3);
    // Drawn before the main emblem so that the main one covers it.
    demo::DrawEmblem(surface, look.strEmblem, 100, 80, 78, 0xFFFFFF, 0.08); // a faint echo behind
    demo::DrawEmblemWithShadow(surface, look.strEmblem, 100, 80, 50);
    demo::DrawShadowedText(canvas, strName, {6, 144, 194, 196}, 18,
                           platform::DT_CENTER | platform::DT_WORDBREAK);
    Frame(surface, Darker(look.nTo));
    return SavePicture(canvas, strPath);
}

// The banner picture stands left of the name and briefing the launcher draws beside it, so it
// carries only the game's emblem.
bool RenderBanner(const demo::Look& look, const std::string& strPath)
{
    platform::MemoryCanvas canvas(kBannerWidth, kBannerHeight);
    platform::Surface& surface = *canvas.GetSurface();
    // Unlike the other two pictures, this passes true as the gradient's last argument, and the
    // frame below darkens nFrom rather than nTo.
    demo::FillGradient(surface, {0, 0, kBannerWidth, kBannerHeight}, look.nFrom, look.nTo, true);
    demo::DrawGlow(surface, kBannerWidth / 2, kBannerHeight / 2, 40, 0xFFFFFF, 0.35);
    demo::DrawEmblemWithShadow(surface, look.strEmblem, kBannerWidth / 2, kBannerHeight / 2, 27);
    Frame(surface, Darker(look.nFrom));
    return SavePicture(canvas, strPath);
}

// Keeps only letters and digits, so punctuation goes too: "Star Drift!" gives "StarDrift". Under
// the default C locale, non-ASCII bytes are dropped as well. The result names the game program
// inside the installer.
std::string WithoutSpaces(const std::string& strText)
{
    std::string strOut;
    for (char c : strText) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            strOut += c;
    }
    return strOut;
}

// Returns 1 so every caller can end with return Fail(...), and main passes that on as the exit
// code.
int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "brevanto-demo-gen: %s\n", strMessage.c_str());
    return 1;
}

bool WriteText(const std::string& strPath, const std::string& strText)
{
    return platform::WriteFileBytes(platform::FromUtf8(strPath), strText);
}

// Needs at least four words and is the inverse of ParseVersion for parsed input.
std::string FormatVersion(const std::vector<uint32_t>& arrVersion)
{
    return std::to_string(arrVersion[0]) + "." + std::to_string(arrVersion[1]) + "." +
           std::to_string(arrVersion[2]) + "." + std::to_string(arrVersion[3]);
}

// The game's self-contained installer at a version: the installer and game programs stamped
// with it, the game and its settings appended.
bool BuildInstaller(const DemoGame& game, const std::vector<uint32_t>& arrVersion,
                    const std::string& installer, const std::string& gameProgram, std::string& strInstaller)
{
    // Works on copies because StampVersion edits in place and the same unstamped programs are used
    // again for the update installer.
    std::string strInstallerProgram = installer;
    std::string strGameProgram = gameProgram;
    // Both programs must carry the version header; if either lacks it, no installer is made.
    if (!StampVersion(strInstallerProgram, arrVersion) || !StampVersion(strGameProgram, arrVersion))
        return false;
    const std::string strId = game.Get("id");
    const std::string strName = game.Get("name");
    demo::Look look = demo::MakeLook(game.Get("colours"), game.Get("emblem"));
    demo::Payload payload;
    // The game program is stored under this name and the payload's "launch" value points at it, so
    // the two must stay equal.
    std::string strLaunch = WithoutSpaces(strName);
    payload.mapValues = {{"id", strId},       {"name", strName},     {"version", FormatVersion(arrVersion)},
                         {"folder", strName}, {"launch", strLaunch}, {"mode", "install"}};
    payload.arrFiles.push_back({strLaunch, 0755, strGameProgram});
    payload.arrFiles.push_back({"game.ini", 0644,
                                "id=" + strId + "\nname=" + strName + "\ncolours=" + game.Get("colours") +
                                    "\nemblem=" + look.strEmblem + "\n"});
    // The payload goes right after the stamped installer program, so the size passed here is the
    // offset where the payload starts in the output.
    strInstaller = strInstallerProgram + demo::EncodePayload(payload, strInstallerProgram.size());
    return true;
}

// Validates one game, then writes its three pictures, briefing, both installers and game.ini into
// OUT_ROOT/games/ID. Returns 0, or Fail's 1.
int BuildGame(const DemoGame& game, const std::string& strOut, const std::string& installer,
              const std::string& gameProgram)
{
    std::string strId = game.Get("id");
    auto version = ParseVersion(game.Get("version"));
    std::string strName = game.Get("name");
    // The 50 limit counts UTF-8 bytes, not characters.
    if (!demo::IsGameIdText(strId) || !version || strName.empty() || strName.size() > 50)
        return Fail("game " + strId +
                    ": needs an id of 1 to 9 digits, a name of at most 50 bytes and a.b.c.d");
    // The briefing is the name and description joined by "&&". With a 10-byte name, the
    // description may be at most 499 bytes, since 10 + 2 + 499 = 511.
    std::string strBrief = strName + "&&" + game.Get("description");
    if (strBrief.size() > 511)
        return Fail("game " + strId + ": the briefing is longer than the launcher reads (511 bytes)");

    std::string strFolder = strOut + "/games/" + strId;
    std::filesystem::create_directories(strFolder);
    demo::Look look = demo::MakeLook(game.Get("colours"), game.Get("emblem"));
    std::wstring strWideName = platform::FromUtf8(strName);
    if (!RenderThumbnail(look, strWideName, strFolder + "/thumb.png") ||
        !RenderFeature(look, strWideName, strFolder + "/feature.png") ||
        !RenderBanner(look, strFolder + "/banner.png"))
        return Fail("game " + strId + ": cannot render its pictures");

    auto updateVersion = *version;
    ++updateVersion[1];
    updateVersion[2] = updateVersion[3] = 0;
    std::string strInstaller, strUpdateInstaller;
    // A missing version header in StampVersion is the only way BuildInstaller fails, hence this
    // message.
    if (!BuildInstaller(game, *version, installer, gameProgram, strInstaller) ||
        !BuildInstaller(game, updateVersion, installer, gameProgram, strUpdateInstaller))
        return Fail("the installer or game program carries no version note");

    // The file names here must match those written below. The version is copied as written in the
    // source, not reformatted.
    std::string strIni =
        "# Made by brevanto-demo-gen from demo/games/" + strId + "/game.ini\n" + "id=" + strId +
        "\nname=" + strName + "\nversion=" + game.Get("version") +
        "\nthumbimg=thumb.png\nfeatureimg=feature.png\nbannerimg=banner.png\nbriefdesc=brief.txt\n"
        "trialinstaller=setup-" +
        strId + ".bin\n";
    if (!game.Get("related").empty())
        strIni += "related=" + game.Get("related") + "\n";
    // The next version, which the server offers when asked to (BREVANTO_OFFER_UPDATES).
    strIni += "updateversion=" + FormatVersion(updateVersion) + "\nupdateinstaller=setup-" + strId +
              "-update.bin\n";
    // game.ini is written last, after every file it names.
    if (!WriteText(strFolder + "/brief.txt", strBrief) ||
        !WriteText(strFolder + "/setup-" + strId + ".bin", strInstaller) ||
        !WriteText(strFolder + "/setup-" + strId + "-update.bin", strUpdateInstaller) ||
        !WriteText(strFolder + "/game.ini", strIni))
        return Fail("cannot write the files of game " + strId);
    return 0;
}

} // namespace

// Builds every game under SOURCE_DIR/games in sorted order and stops at the first failing one,
// which leaves the games built before it in place.
int main(int argc, char** argv)
{
    if (argc != 5)
        return Fail("usage: brevanto-demo-gen SOURCE_DIR OUT_ROOT INSTALLER_PROGRAM GAME_PROGRAM");
    std::string strSource = argv[1];
    std::string strOut = argv[2];
    auto installer = platform::ReadFileBytes(platform::FromUtf8(argv[3]));
    auto gameProgram = platform::ReadFileBytes(platform::FromUtf8(argv[4]));
    if (!installer || !gameProgram)
        return Fail("cannot read the installer or game program");

    std::error_code error;
    // Errors are ignored here. Only OUT_ROOT/games is cleared, so the reports folder beside it
    // survives.
    std::filesystem::remove_all(strOut + "/games", error);
    std::filesystem::create_directories(strOut + "/games", error);
    std::vector<std::string> arrFiles;
    // With the error_code overload, an unreadable source folder yields no entries instead of
    // throwing, and the empty check below reports it. Folders without a game.ini are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(strSource + "/games", error)) {
        if (std::filesystem::exists(entry.path() / "game.ini"))
            arrFiles.push_back((entry.path() / "game.ini").string());
    }
    // Sorting fixes the build order, since directory_iterator promises none.
    std::sort(arrFiles.begin(), arrFiles.end());
    if (arrFiles.empty())
        return Fail("no games under " + strSource + "/games");
    for (const std::string& strFile : arrFiles) {
        auto game = ReadGame(strFile);
        if (!game)
            return Fail("cannot read " + strFile);
        if (int nResult = BuildGame(*game, strOut, *installer, *gameProgram))
            return nResult;
    }
    std::printf("brevanto-demo-gen: %zu games in %s\n", arrFiles.size(), strOut.c_str());
    // The empty .generated marker is written only after every game succeeded; if it cannot be
    // written, the exit code is 1.
    return WriteText(strOut + "/.generated", "") ? 0 : 1;
}
