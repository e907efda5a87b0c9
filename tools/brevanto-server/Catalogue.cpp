/*
 * Builds an in-memory index of a catalogue root folder once, before serving: game folders, an
 * optional launcher and optional signed records, all checked against the canonical root. Load
 * drives everything in a fixed order. It canonicalises the root, reads the offered-update list,
 * loads each game, sorts the games, loads the launcher and then the records. Every file accepted
 * on the way goes through AddFile, which records a URL path to canonical file mapping in
 * m_mapFiles. FindFile later serves only those entries, resolving each path again at request time.
 */
#include "Catalogue.h"

#include "HttpRequest.h"
#include "RequestLog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace server {

namespace {

// Only these game.ini keys become served files of a game, each stored in CatalogueGame::mapFiles
// under its own key. Other keys such as "related" are read as plain values.
constexpr const char* kAssetKeys[] = {"thumbimg", "featureimg", "bannerimg", "briefdesc", "trialinstaller"};

// realpath resolves links and dot segments, so the result can be compared with the canonical root
// as a string; a path that does not exist gives nullopt.
std::optional<std::string> Canonical(const std::string& strPath)
{
    char szResolved[PATH_MAX];
    if (!realpath(strPath.c_str(), szResolved))
        return std::nullopt;
    return std::string(szResolved);
}

// stat follows links, so a link to a regular file counts as regular here.
bool IsRegularFile(const std::string& strPath)
{
    struct stat info
    {
    };
    return stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// key=value lines; nullopt when the file cannot be read.
std::optional<std::map<std::string, std::string>> ReadIni(const std::string& strPath)
{
    std::ifstream file(strPath);
    if (!file)
        return std::nullopt;
    std::map<std::string, std::string> mapValues;
    std::string strLine;
    while (std::getline(file, strLine)) {
        // Strips the carriage return of CRLF files so values do not end in '\r'.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty() || strLine.front() == '#')
            continue;
        size_t nEq = strLine.find('=');
        if (nEq == std::string::npos)
            continue;
        // Neither key nor value is trimmed, and emplace keeps the first of repeated keys: "name=A"
        // then "name=B" leaves "A".
        mapValues.emplace(strLine.substr(0, nEq), strLine.substr(nEq + 1));
    }
    return mapValues;
}

// Empty parts are dropped and nothing is trimmed. For example, "12,,34," gives {"12", "34"}: the
// empty part at offset 3 and the empty tail after the last comma are skipped. "12, 34" gives "
// 34", which IsGameId then refuses. An empty string gives no parts.
std::vector<std::string> SplitCommas(const std::string& strText)
{
    std::vector<std::string> arrParts;
    size_t nStart = 0;
    while (nStart <= strText.size()) {
        size_t nComma = strText.find(',', nStart);
        if (nComma == std::string::npos)
            nComma = strText.size();
        if (nComma > nStart)
            arrParts.push_back(strText.substr(nStart, nComma - nStart));
        nStart = nComma + 1;
    }
    return arrParts;
}

} // namespace

std::optional<Version> ParseVersion(const std::string& strText)
{
    Version version{};
    size_t nPart = 0;
    size_t nStart = 0;
    while (nPart < 4) {
        size_t nDot = strText.find('.', nStart);
        std::string strPart = strText.substr(nStart, nDot == std::string::npos ? nDot : nDot - nStart);
        // A part of at most 9 digits is at most 999999999, which fits uint32_t, so stoul neither
        // throws nor is truncated.
        if (strPart.empty() || strPart.size() > 9 ||
            !std::all_of(strPart.begin(), strPart.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        version[nPart++] = static_cast<uint32_t>(std::stoul(strPart));
        if (nDot == std::string::npos)
            break;
        nStart = nDot + 1;
    }
    // Fewer than four parts give nullopt: "1.2.3" stops with nPart at 3.
    if (nPart != 4 || strText.find('.', nStart) != std::string::npos)
        return std::nullopt;
    return version;
}

std::string FormatVersion(const Version& version)
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) +
           "." + std::to_string(version[3]);
}

bool IsGameId(const std::string& strText)
{
    // The 9-digit cap keeps every id within unsigned long, which the numeric sort in Load relies
    // on.
    return !strText.empty() && strText.size() <= 9 &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Catalogue::Load(const std::string& strRoot, RequestLog& log)
{
    // The root is made canonical first because AddFile compares every file's canonical path
    // against m_strRoot.
    auto root = Canonical(strRoot);
    if (!root || !std::filesystem::is_directory(*root)) {
        log.Note("catalogue root not found: " + strRoot);
        return false;
    }
    m_strRoot = *root;
    // This is read before any game is loaded, because LoadGame and LoadRecords ask
    // IsUpdateOffered.
    if (const char* pszOffer = std::getenv("BREVANTO_OFFER_UPDATES"))
        m_arrOfferedUpdates = SplitCommas(pszOffer);

    std::error_code error;
    std::vector<std::string> arrFolders;
    // Errors from the iterator are left in error: a missing games folder simply yields no games.
    for (const auto& entry : std::filesystem::directory_iterator(m_strRoot + "/games", error)) {
        if (entry.is_directory(error))
            arrFolders.push_back(entry.path().string());
    }
    for (const std::string& strFolder : arrFolders)
        LoadGame(strFolder, log);
    // The ids are compared numerically, so "9" sorts before "10"; every id has passed IsGameId, so
    // stoul cannot fail.
    std::sort(m_arrGames.begin(), m_arrGames.end(), [](const CatalogueGame& a, const CatalogueGame& b) {
        return std::stoul(a.strId) < std::stoul(b.strId);
    });
    // The launcher is loaded before the records because LoadRecords only registers launcher
    // records when m_launcherVersion is set.
    LoadLauncher(log);
    LoadRecords(log);
    log.Note("catalogue " + m_strRoot + ": " + std::to_string(m_arrGames.size()) + " games" +
             (m_launcherVersion ? ", launcher " + FormatVersion(*m_launcherVersion) : ""));
    return true;
}

void Catalogue::LoadGame(const std::string& strFolder, RequestLog& log)
{
    auto values = ReadIni(strFolder + "/game.ini");
    if (!values) {
        log.Note("catalogue: no game.ini in " + strFolder);
        return;
    }
    CatalogueGame game;
    // operator[] inserts an empty value for a missing key, so a missing "id" or "version" fails
    // the checks below rather than throwing.
    game.strId = (*values)["id"];
    game.strName = (*values)["name"];
    auto version = ParseVersion((*values)["version"]);
    // A repeated id keeps whichever folder was read first; that order is the directory iterator's
    // and is not sorted.
    if (!IsGameId(game.strId) || !version || FindGame(game.strId)) {
        log.Note("catalogue: bad or repeated id or version in " + strFolder + "/game.ini");
        return;
    }
    game.version = *version;
    // The newer version takes the place of the current one when it is offered and whole.
    if (IsUpdateOffered(game.strId)) {
        auto updateVersion = ParseVersion((*values)["updateversion"]);
        const std::string& strInstaller = (*values)["updateinstaller"];
        if (updateVersion && !strInstaller.empty()) {
            // The update installer overwrites the "trialinstaller" value, so the asset loop below
            // registers it under the usual key and clients fetch it at the usual action.
            game.version = *updateVersion;
            (*values)["trialinstaller"] = strInstaller;
            log.Note("catalogue: game " + game.strId + " offers version " + FormatVersion(*updateVersion));
        } else {
            log.Note("catalogue: game " + game.strId + " has no newer version to offer");
        }
    }
    for (const char* pszKey : kAssetKeys) {
        auto it = values->find(pszKey);
        if (it == values->end())
            continue;
        // A missing or outside file is only logged and left out of mapFiles; the game itself is
        // still listed.
        std::string strUrl = AddFile(strFolder, it->second, log);
        if (!strUrl.empty())
            game.mapFiles[pszKey] = strUrl;
    }
    // Related ids are checked only for form, not for being loaded games.
    for (const std::string& strId : SplitCommas((*values)["related"])) {
        if (IsGameId(strId))
            game.arrRelated.push_back(strId);
    }
    m_arrGames.push_back(std::move(game));
}

void Catalogue::LoadLauncher(RequestLog& log)
{
    std::string strFolder = m_strRoot + "/launcher";
    auto values = ReadIni(strFolder + "/launcher.ini");
    if (!values)
        return;
    const char* pszOffer = std::getenv("BREVANTO_OFFER_LAUNCHER_UPDATE");
    // Any non-empty value other than "0" turns the offer on, for example "1" or "yes".
    const bool bOfferUpdate = pszOffer && *pszOffer && std::string(pszOffer) != "0";
    m_bLauncherUpdateOffered = bOfferUpdate;
    // The newer launcher takes the place of the current one when it is offered and whole.
    const char* pszVersionKey = "version";
    const char* pszInstallerKey = "installer";
    if (bOfferUpdate) {
        // If the offer is on but launcher.ini has no update keys, the plain "version" and
        // "installer" keys are used instead. If the offer is off and only update keys exist, no
        // launcher is loaded.
        if (values->count("updateversion") || values->count("updateinstaller")) {
            pszVersionKey = "updateversion";
            pszInstallerKey = "updateinstaller";
        } else {
            log.Note("catalogue: launcher.ini has no newer launcher to offer");
        }
    } else if (!values->count("version") && !values->count("installer")) {
        if (values->count("updateversion"))
            log.Note("catalogue: launcher " + (*values)["updateversion"] +
                     " not offered (BREVANTO_OFFER_LAUNCHER_UPDATE is not set)");
        return;
    }
    auto version = ParseVersion((*values)[pszVersionKey]);
    // The installer is only registered when the version parses, so a bad version leaves no served
    // launcher file.
    std::string strUrl = version ? AddFile(strFolder, (*values)[pszInstallerKey], log) : std::string();
    if (strUrl.empty()) {
        log.Note(std::string("catalogue: launcher.ini without a valid ") + pszVersionKey + " and " +
                 pszInstallerKey);
        return;
    }
    m_launcherVersion = version;
    m_strLauncherUrl = strUrl;
}

std::string Catalogue::AddFile(const std::string& strFolder, const std::string& strName, RequestLog& log)
{
    auto file = strName.empty() ? std::nullopt : Canonical(strFolder + "/" + strName);
    // Comparing against the root plus "/" keeps a sibling such as "/srv/cat2/x" out when the root
    // is "/srv/cat". An empty name never reaches realpath.
    if (!file || !IsRegularFile(*file) || file->compare(0, m_strRoot.size() + 1, m_strRoot + "/") != 0) {
        log.Note("catalogue: file missing or outside the root: " + strFolder + "/" + strName);
        return {};
    }
    // Example: with root "/srv/cat", the file "/srv/cat/games/12/thumb.png" gets the URL
    // "/games/12/thumb.png".
    std::string strUrl = file->substr(m_strRoot.size());
    m_mapFiles[strUrl] = *file;
    return strUrl;
}

std::string Catalogue::AddRecord(const std::string& strName, RequestLog& log)
{
    const std::string strFolder = m_strRoot + "/records";
    struct stat info
    {
    };
    // lstat does not follow links, so a dangling link counts as present here and is then logged by
    // AddFile as missing or outside.
    if (lstat((strFolder + "/" + strName).c_str(), &info) != 0) {
        log.Note("catalogue: no signed record " + strName);
        return {};
    }
    return AddFile(strFolder, strName, log);
}

// Records of what the root holds: other files in the folder are never served.
void Catalogue::LoadRecords(RequestLog& log)
{
    if (!std::filesystem::is_directory(m_strRoot + "/records")) {
        log.Note("catalogue: no records folder, nothing is signed");
        return;
    }
    for (CatalogueGame& game : m_arrGames) {
        game.strRecordUrl = AddRecord("game-" + game.strId + ".rec", log);
        if (IsUpdateOffered(game.strId))
            game.strOfferedRecordUrl = AddRecord("game-" + game.strId + "-offered.rec", log);
    }
    if (!m_launcherVersion)
        return;
    if (m_bLauncherUpdateOffered)
        m_strLauncherOfferedRecordUrl = AddRecord("launcher-offered.rec", log);
    // The launcher records are only registered when the launcher itself loaded.
    m_strLauncherRecordUrl = AddRecord("launcher.rec", log);
}

const CatalogueGame* Catalogue::FindGame(const std::string& strId) const
{
    // This is a linear search; LoadGame also uses it to detect repeated ids while m_arrGames is
    // still being filled.
    for (const CatalogueGame& game : m_arrGames) {
        if (game.strId == strId)
            return &game;
    }
    return nullptr;
}

bool Catalogue::IsUpdateOffered(const std::string& strId) const
{
    return std::any_of(
        m_arrOfferedUpdates.begin(), m_arrOfferedUpdates.end(),
        [&](const std::string& strOffered) { return strOffered == "all" || strOffered == strId; });
}

std::optional<std::string> Catalogue::FindFile(const std::string& strUrlPath) const
{
    auto it = m_mapFiles.find(strUrlPath);
    if (it == m_mapFiles.end())
        return std::nullopt;
    // The file may have been replaced by a link since the catalogue was read: check again.
    auto file = Canonical(it->second);
    // The stored path is already canonical, so any difference after resolving it again means a
    // link now sits somewhere along it.
    if (!file || *file != it->second || !IsRegularFile(*file))
        return std::nullopt;
    return *file;
}

} // namespace server
