/*
 * Moves the launcher's catalogue between the registry store and memory. LoadSettings opens the
 * launcher key, reads "Order", passes each game key through ReadGameKey, builds records in a
 * temporary list and then hands them to the array: first those named in "Order", in that order,
 * then the rest at the front. Every id passes IsValidGameId before it becomes a key or folder
 * path. SaveOrder writes back the text BuildOrderText makes, and MarkDownloadRequested and
 * RequestCommandLineGame set a game key's state bytes for a requested download.
 */
#include "catalogue/CatalogueSettings.h"

#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "platform/fs/FileSystem.h"
#include "platform/registry/RegistryKey.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

using platform::RegistryRoot;

namespace {

// "Order" longer than a string read takes (1023 characters, about 100 games) is read whole up to
// this size, so a large catalogue keeps its order; anything larger is damage and is ignored.
constexpr size_t kMaxOrderBytes = 1024 * 1024;

// Shortens untrusted text for a log line. A 40-character key name is logged as its first 32
// characters followed by "...".
std::wstring ForLog(std::wstring_view strText)
{
    constexpr size_t kMaxLogged = 32;
    return std::wstring(strText.substr(0, kMaxLogged)) + (strText.size() > kMaxLogged ? L"..." : L"");
}

// "Order" as stored; empty when it is missing or cannot be used.
std::wstring ReadOrder(CGP_Registry& launcherKey)
{
    std::wstring strOrder;
    // When the string read fails, the same value is read again as raw bytes. A missing key or
    // value gives empty text, which SplitOrder turns into no ids.
    if (launcherKey.ReadString(kValueOrder, strOrder))
        return strOrder;
    std::optional<platform::RegistryKey> key = platform::RegistryKey::Open(
        RegistryRoot::LocalMachine, kLauncherKeyPath, platform::RegistryAccess::Read);
    std::optional<platform::RegistryValue> value = key ? key->ReadValue(kValueOrder) : std::nullopt;
    if (!value)
        return {};
    // The bound is checked on the raw bytes, before anything is decoded.
    if (value->data.size() > kMaxOrderBytes) {
        SessionLog()
            ->Write(L"Order too long, ignored:")
            ->WriteIntLine(static_cast<int32_t>(value->data.size()));
        return {};
    }
    return platform::DecodeRegistryString(value->data);
}

// Ids at single spaces: the text before the first space, as long as that space is not the
// first character; what is left at the end, if anything, is one more id.
std::vector<std::wstring_view> SplitOrder(std::wstring_view strOrder)
{
    std::vector<std::wstring_view> arrIds;
    size_t nSpace;
    // "12 7 30 " gives 12, 7 and 30, and the trailing space leaves nothing over. "12  7" gives
    // "12", then stops at the space now in first place and keeps " 7" as one id, which matches no
    // record.
    while ((nSpace = strOrder.find(L' ')) != std::wstring_view::npos && nSpace > 0) {
        arrIds.push_back(strOrder.substr(0, nSpace));
        strOrder.remove_prefix(nSpace + 1);
    }
    if (!strOrder.empty())
        arrIds.push_back(strOrder);
    return arrIds;
}

// The parts of a game key that LoadSettings decides on. bExecutableFound is only set when
// "installed" is nonzero.
struct GameKeyState
{
    uint8_t nInstalled = 0;
    uint8_t nUpdate = 0;
    uint8_t nLoading = 0;
    bool bExecutableFound = false;
};

// What the load reads of a game key; a key that cannot be opened reads as all zero.
GameKeyState ReadGameKey(const std::wstring& strId)
{
    GameKeyState state;
    // Only called with names that passed IsValidGameId, so the path is never empty.
    CGP_Registry gameKey(RegistryRoot::LocalMachine, GetGameKeyPath(strId));
    gameKey.Open();
    std::wstring strInstallDir;
    std::wstring strLaunchFile;
    gameKey.ReadString(L"", strInstallDir);
    gameKey.ReadString(kValueLaunchFile, strLaunchFile);
    gameKey.ReadByte(kValueInstalled, state.nInstalled);
    gameKey.ReadByte(kValueUpdateProduct, state.nUpdate);
    gameKey.ReadByte(kValueLoading, state.nLoading);
    // The executable is checked only for installed games. A game that is only loading is kept
    // without this check.
    if (state.nInstalled != 0) {
        std::optional<std::wstring> strExecutable = GetGameExecutablePath(strInstallDir, strLaunchFile);
        if (!strExecutable)
            SessionLog()->Write(L"Bad LaunchFile ID:")->WriteLine(strId);
        state.bExecutableFound = strExecutable && platform::CanOpenForReading(*strExecutable);
    }
    return state;
}

void MarkInstalled(tagGames& game)
{
    game.bInstalled = true;
    game.bDownloaded = true;
}

} // namespace

std::wstring GetGameKeyPath(std::wstring_view strId)
{
    // Callers treat the empty result as a refusal. RefreshGameState and MarkDownloadRequested both
    // check for it before opening a key.
    if (!IsValidGameId(strId))
        return {};
    return std::wstring(kLauncherKeyPath) + L"\\" + std::wstring(strId);
}

std::optional<std::wstring> GetCommandLineGameId(std::wstring_view strCommandLine)
{
    // Only the first "ID:" counts. Everything after it to the end of the command line is the
    // candidate, and no separator ends it: "launcher ID:12" gives "12".
    const size_t nAt = strCommandLine.find(L"ID:");
    if (nAt == std::wstring_view::npos)
        return std::nullopt;
    std::wstring_view strId = strCommandLine.substr(nAt + 3);
    // An "ID:" at the very end gives nullopt with no log line, unlike an id that is refused.
    if (strId.empty())
        return std::nullopt;
    if (!IsValidGameId(strId)) {
        SessionLog()->Write(L"Ignored game id:")->WriteLine(ForLog(strId));
        return std::nullopt;
    }
    return std::wstring(strId);
}

std::optional<std::wstring> GetGameExecutablePath(const std::wstring& strInstallDir,
                                                  const std::wstring& strLaunchFile)
{
    // Both checks run before the join: the install folder must start with a separator and the
    // launch file must not.
    if (strInstallDir.empty() || strInstallDir[0] != platform::kPathSeparator || strLaunchFile.empty() ||
        strLaunchFile[0] == platform::kPathSeparator)
        return std::nullopt;
    std::wstring_view rest = strLaunchFile;
    // Walks each step between separators. "bin/../x" is refused at "..", while "a..b/x" passes,
    // because only a whole ".." step counts.
    while (!rest.empty()) {
        const size_t nEnd = std::min(rest.find(platform::kPathSeparator), rest.size());
        if (rest.substr(0, nEnd) == L"..")
            return std::nullopt;
        rest.remove_prefix(std::min(nEnd + 1, rest.size()));
    }
    return platform::JoinPath(strInstallDir, strLaunchFile);
}

void LoadSettings(CGameArray& arrGames, const std::wstring& strDownloadDir,
                  const std::wstring& strCommandLine)
{
    SessionLog()->WriteLine(L"LoadSettings");
    // Records stay owned here until they are released into arrGames, one by one.
    std::vector<std::unique_ptr<tagGames>> arrTemp;

    // The command-line game.
    const std::optional<std::wstring> strCommandLineId = GetCommandLineGameId(strCommandLine);
    if (strCommandLineId)
        arrTemp.push_back(CreateGameRecord(*strCommandLineId, strDownloadDir));

    CGP_Registry launcherKey(RegistryRoot::LocalMachine, kLauncherKeyPath);
    launcherKey.CreateKeyAllPerm();
    const std::wstring strOrder = ReadOrder(launcherKey);

    std::wstring strName;
    for (uint32_t nIndex = 0; launcherKey.EnumKey(nIndex, strName); ++nIndex) {
        if (!IsValidGameId(strName)) {
            SessionLog()->Write(L"Ignored game key:")->WriteLine(ForLog(strName));
            continue;
        }
        const GameKeyState state = ReadGameKey(strName);
        // A key that is neither installed nor loading is skipped and left as it is.
        if (state.nInstalled == 0 && state.nLoading == 0)
            continue;
        if (state.nInstalled != 0 && !state.bExecutableFound)
            continue; // the game's files are gone; the key stays as it is
        // The command-line game already has a record, and its key only marks that record
        // installed, so no id appears twice. Its "UpdateProtuct" byte is not taken over.
        if (strCommandLineId && *strCommandLineId == strName) {
            if (state.nInstalled != 0)
                MarkInstalled(*arrTemp.front());
            continue;
        }
        std::unique_ptr<tagGames> pGame = CreateGameRecord(strName, strDownloadDir);
        pGame->bUpdate = state.nUpdate != 0;
        if (state.nInstalled != 0)
            MarkInstalled(*pGame);
        arrTemp.push_back(std::move(pGame));
    }

    launcherKey.Close();

    // Ids are unique in the temporary list, so one map finds each record's place.
    std::unordered_map<std::wstring_view, size_t> mapIndex;
    // The map's keys are views into the records' szID. They stay valid after release(), because
    // the records move to arrGames and are not freed.
    for (size_t i = 0; i < arrTemp.size(); ++i)
        mapIndex.emplace(arrTemp[i]->szID, i);
    for (std::wstring_view strId : SplitOrder(strOrder)) {
        auto it = mapIndex.find(strId);
        // The null check skips a repeated id: in "12 12" the second 12 finds an already released
        // slot.
        if (it == mapIndex.end() || !arrTemp[it->second])
            continue;
        arrGames.Add(arrTemp[it->second].release());
    }

    // Records that "Order" does not name are each inserted at index 0, so they end up first and in
    // reverse. With temp [A,B,C] and "Order" "B": [B], then [A,B], then [C,A,B].
    for (std::unique_ptr<tagGames>& pGame : arrTemp) {
        if (pGame)
            arrGames.InsertAt(0, pGame.release());
    }
}

std::wstring BuildOrderText(const CGameArray& arrGames)
{
    std::wstring strOrder;
    // An empty catalogue gives empty text. SplitOrder drops the trailing space on reading.
    for (const tagGames* pGame : arrGames.Snapshot())
        strOrder.append(pGame->szID).push_back(L' ');
    return strOrder;
}

bool SaveOrder(const CGameArray& arrGames)
{
    return SaveOrder(BuildOrderText(arrGames));
}

bool SaveOrder(const std::wstring& strOrder)
{
    CGP_Registry launcherKey(RegistryRoot::LocalMachine, kLauncherKeyPath);
    // Create must succeed before the write is tried.
    return launcherKey.Create() && launcherKey.WriteString(kValueOrder, strOrder);
}

void RefreshGameState(tagGames& game)
{
    uint8_t nInstalled = 0;
    uint8_t nLoading = 0;
    // An id that is not a game id skips the store, so the record reads as not installed. The
    // loading byte is only logged.
    const std::wstring strPath = GetGameKeyPath(game.szID);
    if (!strPath.empty()) {
        CGP_Registry gameKey(RegistryRoot::LocalMachine, strPath);
        gameKey.Open();
        gameKey.ReadByte(kValueInstalled, nInstalled);
        gameKey.ReadByte(kValueLoading, nLoading);
    }
    game.bInstalled = nInstalled != 0;
    SessionLog()->Write(L"ID:")->Write(game.szID)->Write(L"   ")->Write(L"Name:")->WriteLine(game.GetName());
    SessionLog()
        ->Write(L"instaled:")
        ->WriteInt(nInstalled)
        ->Write(L"   ")
        ->Write(L"loading:")
        ->WriteIntLine(nLoading);
}

DownloadRequest MarkDownloadRequested(std::wstring_view strId)
{
    const std::wstring strPath = GetGameKeyPath(strId);
    if (strPath.empty())
        return DownloadRequest::Failed;
    CGP_Registry gameKey(RegistryRoot::LocalMachine, strPath);
    if (!gameKey.CreateKeyAllPerm())
        return DownloadRequest::Failed;
    uint32_t nInstalled = 0;
    // Only a value of exactly 1 stops the marking; any other value is overwritten.
    gameKey.ReadDword(kValueInstalled, nInstalled);
    if (nInstalled == 1)
        return DownloadRequest::AlreadyInstalled;
    // "installed" is written before "loading", so a failure of the second write still leaves
    // installed = 0.
    if (!gameKey.WriteByte(kValueInstalled, 0) || !gameKey.WriteByte(kValueLoading, 1))
        return DownloadRequest::Failed;
    return DownloadRequest::Marked;
}

std::wstring GetGamesInstallPath()
{
    CGP_Registry launcherKey(RegistryRoot::LocalMachine, kLauncherKeyPath);
    std::wstring strGames;
    // Only an absolute value is taken. A failed Open skips the read through short-circuiting.
    if (launcherKey.Open() && launcherKey.ReadString(kValueGamesInstallPath, strGames) && !strGames.empty() &&
        strGames.front() == platform::kPathSeparator)
        return strGames;
    // Closed first so that CreateKeyAllPerm below can reopen the same key for writing.
    launcherKey.Close();
    const std::wstring strDataHome = platform::GetDataHomeFolder();
    if (strDataHome.empty()) {
        SessionLog()->WriteLine(L"GamesInstallPath")->WriteLine(L"no data folder for the games");
        return {};
    }
    // For a data folder "/home/u/.local/share" this gives "/home/u/.local/share/brevanto/games".
    const std::wstring strDefault = platform::JoinPath(strDataHome, L"brevanto/games");
    // Without the value in the store the folder still serves this run.
    if (!launcherKey.CreateKeyAllPerm() || !launcherKey.WriteString(kValueGamesInstallPath, strDefault))
        SessionLog()->WriteLine(L"GamesInstallPath")->WriteLine(L"cannot write the default");
    SessionLog()->WriteLine(L"GamesInstallPath")->WriteLine(strDefault);
    return strDefault;
}

std::optional<std::wstring> RequestCommandLineGame(const std::wstring& strCommandLine,
                                                   const std::wstring& strDownloadDir)
{
    std::optional<std::wstring> strId = GetCommandLineGameId(strCommandLine);
    // The marker is deleted only for a newly marked download. AlreadyInstalled and Failed leave it
    // in place, yet the id is returned in every case.
    if (strId && MarkDownloadRequested(*strId) == DownloadRequest::Marked) {
        const std::wstring strAssetDir = GetAssetFolder(strDownloadDir, *strId);
        if (!strAssetDir.empty())
            platform::DeleteFile(platform::JoinPath(strAssetDir, kInstalledMarkerFile));
    }
    return strId;
}
