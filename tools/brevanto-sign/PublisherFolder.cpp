/*
 * Gathers the unsigned contents of records for a publisher folder. ReadPublisherFolder resolves
 * the root and lists the folders under games/ in sorted order. It runs FolderReader::ReadGame on
 * each of them and then ReadLauncher for launcher/. FolderReader reads each ini, checks its
 * version and installer keys, and hashes each named installer, which must be a regular file inside
 * the resolved root. It appends named records, notes and errors to the caller's tagFolderRecords,
 * and it remembers game ids across calls to refuse duplicates. Every record gets the same
 * nExpires; nothing is signed here.
 */
#include "PublisherFolder.h"

#include "platform/digest/Sha256.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace sign {

namespace {

using IniValues = std::map<std::string, std::string>;

// "key=value" lines; '#' starts a comment, a carriage return before the line feed is dropped and
// the first of repeated keys counts, as the server reads them. nullopt when the file cannot be
// read.
std::optional<IniValues> ReadIni(const std::string& strPath)
{
    // Returns nullopt only when the file cannot be opened; a file with no usable lines gives an
    // empty map.
    std::ifstream file(strPath);
    if (!file)
        return std::nullopt;
    IniValues mapValues;
    std::string strLine;
    while (std::getline(file, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty() || strLine.front() == '#')
            continue;
        const size_t nEq = strLine.find('=');
        // Lines without '=' are skipped silently, and emplace leaves an existing key alone, so the
        // first of repeated keys wins. Names and values are not trimmed, so "id = 7" gives the key
        // "id ".
        if (nEq != std::string::npos)
            mapValues.emplace(strLine.substr(0, nEq), strLine.substr(nEq + 1));
    }
    return mapValues;
}

std::string ValueOf(const IniValues& values, const char* pszKey)
{
    auto it = values.find(pszKey);
    // A missing key gives an empty string, so an absent key and "key=" read the same.
    return it == values.end() ? std::string() : it->second;
}

bool IsDigits(const std::string& strText)
{
    return !strText.empty() &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The server's reading of a version: four parts of 1 to 9 digits joined by dots.
std::optional<platform::FileVersion> ParseIniVersion(const std::string& strText)
{
    std::array<uint32_t, 4> arrParts{};
    size_t nStart = 0;
    for (size_t i = 0; i < arrParts.size(); ++i) {
        const size_t nDot = i + 1 < arrParts.size() ? strText.find('.', nStart) : strText.size();
        if (nDot == std::string::npos)
            return std::nullopt;
        const std::string strPart = strText.substr(nStart, nDot - nStart);
        if (!IsDigits(strPart) || strPart.size() > 9)
            return std::nullopt;
        arrParts[i] = static_cast<uint32_t>(std::strtoul(strPart.c_str(), nullptr, 10));
        nStart = nDot + 1;
    }
    return platform::FileVersion{arrParts[0], arrParts[1], arrParts[2], arrParts[3]};
}

// Compares the parts in order, from major to revision; equal versions are not lower.
bool IsLower(const platform::FileVersion& a, const platform::FileVersion& b)
{
    return std::tie(a.nMajor, a.nMinor, a.nBuild, a.nRevision) <
           std::tie(b.nMajor, b.nMinor, b.nBuild, b.nRevision);
}

// realpath resolves links and "..", so the inside-root test works on the real location. A path
// that does not exist gives nullopt.
std::optional<std::string> Canonical(const std::string& strPath)
{
    char szResolved[PATH_MAX];
    if (!realpath(strPath.c_str(), szResolved))
        return std::nullopt;
    return std::string(szResolved);
}

struct tagInstaller
{
    uint64_t nLength = 0;
    platform::Sha256Digest sha256{};
};

// Length and SHA-256 of the very bytes read, so the two always describe the same file.
std::optional<tagInstaller> HashFile(const std::string& strPath)
{
    const int hFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return std::nullopt;
    platform::Sha256 hash;
    tagInstaller installer;
    // One 1 MiB buffer on the heap serves every read of the file.
    std::vector<char> buffer(1 << 20);
    ssize_t nRead = 0;
    while ((nRead = read(hFile, buffer.data(), buffer.size())) > 0) {
        hash.Update(buffer.data(), static_cast<size_t>(nRead));
        installer.nLength += static_cast<uint64_t>(nRead);
    }
    close(hFile);
    // A read error discards the partial hash; the descriptor is closed either way.
    if (nRead < 0)
        return std::nullopt;
    installer.sha256 = hash.Finish();
    return installer;
}

class FolderReader
{
public:
    // m_result is a reference, so the reader must not outlive the tagFolderRecords it fills.
    FolderReader(const std::string& strRoot, int64_t nExpires, tagFolderRecords& result)
        : m_strRoot(strRoot), m_nExpires(nExpires), m_result(result)
    {
    }

    void ReadGame(const std::string& strFolder)
    {
        const std::string strIni = strFolder + "/game.ini";
        const auto values = ReadIni(strIni);
        if (!values) {
            m_result.arrNotes.push_back(strFolder + " has no game.ini; nothing signed for it");
            return;
        }
        const std::string strId = ValueOf(*values, "id");
        const auto version = ParseIniVersion(ValueOf(*values, "version"));
        if (!IsDigits(strId) || strId.size() > 9)
            return Error(strIni + ": \"id\" is not a game id (1 to 9 digits)");
        if (!version)
            return Error(strIni + ": \"version\" is not four numbers joined by dots");
        // The id is recorded before the trialinstaller check. A second game.ini with the same id
        // is an error even when either names no installer, and the first folder in sorted order
        // keeps the id.
        if (!m_setIds.insert(strId).second)
            return Error(strIni + ": game " + strId + " is named by another game.ini too");
        if (ValueOf(*values, "trialinstaller").empty()) {
            m_result.arrNotes.push_back("game " + strId + " names no trialinstaller; nothing signed for it");
            return;
        }
        const auto installer = Installer(strFolder, ValueOf(*values, "trialinstaller"), strIni);
        if (!installer)
            return;

        tagSignedRecord record;
        record.nKind = RecordKind::Game;
        record.strID = strId;
        record.version = *version;
        record.nInstallerLength = installer->nLength;
        record.installerSha256 = installer->sha256;
        record.nExpires = m_nExpires;
        // A failed update check returns before anything is pushed, so the game gets no record at
        // all.
        const auto update = Update(*values, strFolder, strIni, *version);
        if (!update)
            return;
        if (*update) {
            const auto& [updateVersion, updateInstaller] = **update;
            record.bHasUpdate = true;
            record.updateVersion = updateVersion;
            record.nUpdateLength = updateInstaller.nLength;
            record.updateSha256 = updateInstaller.sha256;
        }
        // For id 42 the files are "game-42.rec" and, when there is an update,
        // "game-42-offered.rec".
        m_result.arrRecords.push_back({"game-" + strId + ".rec", record});
        if (record.bHasUpdate) {
            // The offering server announces the newer version and serves its installer for
            // "trialinstaller".
            record.version = record.updateVersion;
            record.nInstallerLength = record.nUpdateLength;
            record.installerSha256 = record.updateSha256;
            m_result.arrRecords.push_back({"game-" + strId + "-offered.rec", record});
        }
    }

    void ReadLauncher()
    {
        const std::string strFolder = m_strRoot + "/launcher";
        const std::string strIni = strFolder + "/launcher.ini";
        const auto values = ReadIni(strIni);
        if (!values) {
            m_result.arrNotes.push_back("no launcher/launcher.ini; no launcher record");
            return;
        }
        // Both pairs are read before either result is checked, so errors in both are reported in
        // one run.
        const auto current = Pair(*values, "version", "installer", strFolder, strIni);
        const auto offered = Pair(*values, "updateversion", "updateinstaller", strFolder, strIni);
        if (!current || !offered)
            return;
        // When both are given, the offered version must be strictly higher; an offered version
        // with no current one is allowed.
        if (*current && *offered && !IsLower((*current)->first, (*offered)->first))
            return Error(strIni + ": \"updateversion\" is not higher than \"version\"");
        if (!*current && !*offered)
            m_result.arrNotes.push_back(strIni + " names no installer; no launcher record");
        // Each present pair yields its own record: the current one "launcher.rec", the offered one
        // "launcher-offered.rec". Launcher records carry no update fields.
        for (const auto& [pPair, pszName] :
             {std::pair{&*current, "launcher.rec"}, std::pair{&*offered, "launcher-offered.rec"}}) {
            if (!*pPair)
                continue;
            tagSignedRecord record;
            record.nKind = RecordKind::Launcher;
            record.version = (*pPair)->first;
            record.nInstallerLength = (*pPair)->second.nLength;
            record.installerSha256 = (*pPair)->second.sha256;
            record.nExpires = m_nExpires;
            m_result.arrRecords.push_back({pszName, record});
        }
    }

private:
    using VersionedInstaller = std::pair<platform::FileVersion, tagInstaller>;
    // The outer optional is empty after an error; the inner one when the ini has neither key.
    using OptionalPair = std::optional<std::optional<VersionedInstaller>>;

    void Error(const std::string& strText) { m_result.arrErrors.push_back(strText); }

    // The file an ini names, as the server finds it: inside the root, a regular file.
    std::optional<tagInstaller> Installer(const std::string& strFolder, const std::string& strName,
                                          const std::string& strIni)
    {
        const auto file = Canonical(strFolder + "/" + strName);
        struct stat info
        {
        };
        // A name that does not exist fails in Canonical and is reported as missing, as is a folder
        // or a device.
        if (!file || stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            Error(strIni + ": the installer \"" + strName + "\" is missing or not a file");
            return std::nullopt;
        }
        // Comparing against the root plus "/" keeps a sibling out. With root "/srv/pub", the file
        // "/srv/pubx/a.exe" is refused.
        if (file->compare(0, m_strRoot.size() + 1, m_strRoot + "/") != 0) {
            Error(strIni + ": the installer \"" + strName + "\" lies outside " + m_strRoot);
            return std::nullopt;
        }
        auto installer = HashFile(*file);
        if (!installer)
            Error(strIni + ": cannot read the installer " + *file);
        return installer;
    }

    // A version key and its installer key, which come together or not at all.
    OptionalPair Pair(const IniValues& values, const char* pszVersionKey, const char* pszInstallerKey,
                      const std::string& strFolder, const std::string& strIni)
    {
        const std::string strVersion = ValueOf(values, pszVersionKey);
        const std::string strInstaller = ValueOf(values, pszInstallerKey);
        if (strVersion.empty() && strInstaller.empty())
            return std::optional<VersionedInstaller>();
        const auto version = ParseIniVersion(strVersion);
        if (!version || strInstaller.empty()) {
            Error(strIni + ": \"" + pszVersionKey + "\" and \"" + pszInstallerKey +
                  "\" must both be given, the version as four numbers joined by dots");
            return std::nullopt;
        }
        const auto installer = Installer(strFolder, strInstaller, strIni);
        if (!installer)
            return std::nullopt;
        return std::optional<VersionedInstaller>(VersionedInstaller{*version, *installer});
    }

    // A game's update, which must move the game forward.
    OptionalPair Update(const IniValues& values, const std::string& strFolder, const std::string& strIni,
                        const platform::FileVersion& version)
    {
        auto update = Pair(values, "updateversion", "updateinstaller", strFolder, strIni);
        // The update must be strictly higher, so an equal version is an error.
        if (update && *update && !IsLower(version, (**update).first)) {
            Error(strIni + ": \"updateversion\" is not higher than \"version\"");
            return std::nullopt;
        }
        return update;
    }

    std::string m_strRoot;
    int64_t m_nExpires;
    tagFolderRecords& m_result;
    // Kept across ReadGame calls so duplicate ids are found over the whole folder.
    std::set<std::string> m_setIds;
};

} // namespace

tagFolderRecords ReadPublisherFolder(const std::string& strRoot, int64_t nExpires)
{
    tagFolderRecords result;
    const auto root = Canonical(strRoot);
    std::error_code error;
    // The error_code form of is_directory reports problems without throwing.
    if (!root || !std::filesystem::is_directory(*root, error)) {
        result.arrErrors.push_back(strRoot + " is not a folder");
        return result;
    }
    FolderReader reader(*root, nExpires, result);
    std::vector<std::string> arrFolders;
    // A missing or unreadable games folder sets error and the loop never runs, so only the
    // launcher is read. Entries are tested through links, so a link to a folder counts as a game
    // folder.
    std::filesystem::directory_iterator it(*root + "/games", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (it->is_directory(entryError))
            arrFolders.push_back(it->path().string());
    }
    // Sorting makes the order of records and errors independent of the order the listing returns.
    std::sort(arrFolders.begin(), arrFolders.end());
    for (const std::string& strFolder : arrFolders)
        reader.ReadGame(strFolder);
    reader.ReadLauncher();
    // An error is added only when nothing was produced and nothing failed; notes alone still count
    // as nothing to sign.
    if (result.arrRecords.empty() && result.arrErrors.empty())
        result.arrErrors.push_back(strRoot +
                                   " names no installer to sign (games/*/game.ini, launcher/launcher.ini)");
    return result;
}

} // namespace sign
