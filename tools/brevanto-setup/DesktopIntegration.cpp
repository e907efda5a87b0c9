/*
 * Builds the launcher's desktop integration and records it. GetDesktopPaths derives the entry,
 * icon-theme and mimeapps.list paths from the data and config folders, and BuildDesktopEntry
 * writes the entry text. The link handler is set or cleared either by xdg-mime or by rewriting
 * mimeapps.list through SetDefaultApplication. WriteMimeApps reads the old file, skips the write
 * when the text is unchanged, and replaces the file through a temporary sibling. FindInPath
 * locates external tools and RunTool runs them. RunTool's result only decides whether registration
 * falls back to the file; RefreshDesktopDatabase ignores it.
 */
#include "DesktopIntegration.h"

#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"

#include <string_view>

#include <unistd.h>

namespace {

// RunTool returns false when Wait reports that the tool did not finish within these ten seconds.
constexpr uint32_t kToolTimeoutMs = 10000;
// The group that SetDefaultApplication edits, compared against whole trimmed lines, so the
// brackets are part of the match.
constexpr char kDefaultGroup[] = "[Default Applications]";
// The characters of an Exec argument that only a quoted argument may hold.
constexpr wchar_t kExecReserved[] = L" \t\n\"'\\><~|&;$*?#()`";

std::wstring ConfigHome()
{
    // $XDG_CONFIG_HOME counts only when it is absolute. A relative or empty value falls back to
    // $HOME/.config. Without a home folder the result is empty, which leaves strMimeApps empty and
    // makes WriteMimeApps return false.
    std::wstring strConfig = platform::GetEnv("XDG_CONFIG_HOME");
    if (!strConfig.empty() && strConfig.front() == L'/')
        return strConfig;
    const std::wstring strHome = platform::GetHomeFolder();
    return strHome.empty() ? std::wstring() : platform::JoinPath(strHome, L".config");
}

// Runs a tool to its end; true when it exited with 0.
bool RunTool(const std::vector<std::wstring>& args)
{
    std::unique_ptr<platform::Process> pTool = platform::Process::StartArgs(args);
    // Starts at 1 so that a process whose exit code cannot be read never counts as a success.
    uint32_t nCode = 1;
    return pTool && pTool->Wait(kToolTimeoutMs) && pTool->GetExitCode(nCode) && nCode == 0;
}

// Strips blanks and tabs at both ends and a CR at the end, so "  [Default Applications]\r" from a
// CRLF file compares equal to kDefaultGroup.
std::string_view TrimLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

} // namespace

// Each field is filled independently. Without a data folder the entry, applications and icon paths
// stay empty; without a config folder strMimeApps stays empty. Callers check strEntry or
// strMimeApps before use.
tagDesktopPaths GetDesktopPaths()
{
    tagDesktopPaths paths;
    const std::wstring strData = platform::GetDataHomeFolder();
    if (!strData.empty()) {
        paths.strApplications = platform::JoinPath(strData, L"applications");
        paths.strEntry = platform::JoinPath(paths.strApplications, kDesktopFileId);
        paths.strIconTheme = platform::JoinPath(strData, L"icons/hicolor");
    }
    const std::wstring strConfig = ConfigHome();
    if (!strConfig.empty())
        paths.strMimeApps = platform::JoinPath(strConfig, L"mimeapps.list");
    return paths;
}

// Size 48 gives <theme>/48x48/apps/brevanto-launcher.png; UninstallLauncher relies on this layout
// to remove the 48x48/apps folders too.
std::wstring GetIconPath(const std::wstring& strIconTheme, int nSize)
{
    const std::wstring strSize = std::to_wstring(nSize);
    return platform::JoinPath(strIconTheme, strSize + L"x" + strSize + L"/apps/" + kIconName + L".png");
}

std::string BuildDesktopEntry(const std::wstring& strLauncher)
{
    if (strLauncher.empty() || strLauncher.front() != L'/')
        return {};
    // Exec quoting, only where the path needs it: openers that do not undo quotes (xdg-open on a
    // desktop of no environment of its own) take the first word, quotes included, for the
    // program. Quoted, the path is in double quotes with '"', '`', '$' and '\' escaped by a
    // backslash. '%' is doubled either way; then the string escaping of the whole value doubles
    // every backslash.
    bool bQuote = false;
    // First pass: any control character rejects the whole path, and any reserved character
    // switches quoting on for the whole path.
    for (wchar_t c : strLauncher) {
        if (c < 0x20 || c == 0x7F)
            return {};
        bQuote = bQuote || std::wstring_view(kExecReserved).find(c) != std::wstring_view::npos;
    }
    std::wstring strQuoted = bQuote ? L"\"" : L"";
    // The backslash escaping only ever happens inside quotes, because '"', '`', '$' and '\' are
    // all in kExecReserved and set bQuote. '%' is not reserved, so it is doubled in plain paths
    // too.
    for (wchar_t c : strLauncher) {
        if (c == L'"' || c == L'`' || c == L'$' || c == L'\\')
            strQuoted += L'\\';
        if (c == L'%')
            strQuoted += L'%';
        strQuoted += c;
    }
    if (bQuote)
        strQuoted += L'"';
    // Example: "/a$b/x" is quoted as "\"/a\$b/x\"". Doubling the backslash for the value then
    // makes Exec read "/a\\$b/x" inside the quotes.
    std::wstring strExec, strTryExec;
    for (wchar_t c : strQuoted)
        strExec += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    // TryExec holds a path, not a command line, so it gets only the value-level backslash
    // doubling; it gets no quotes and no '%' doubling.
    for (wchar_t c : strLauncher)
        strTryExec += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);

    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Brevanto Games\n"
           "GenericName=Game Launcher\n"
           "Comment=Download, install and play Brevanto games\n"
           "Exec=" +
           platform::ToUtf8(strExec) +
           " %u\n"
           "TryExec=" +
           platform::ToUtf8(strTryExec) +
           "\n"
           "Icon=" +
           platform::ToUtf8(kIconName) +
           "\n"
           "Terminal=false\n"
           "Categories=Game;\n"
           "MimeType=" +
           platform::ToUtf8(kSchemeMimeType) +
           ";\n"
           "StartupNotify=false\n";
}

// Walks the text line by line and copies each raw line with a '\n' appended, so CRs stay and a
// missing final newline is added. In [Default Applications] the first line whose trimmed key is
// strKey is replaced and later duplicates are dropped. If the group ends without the key, the line
// goes just before the next header; if there is no such group, a new one is appended. With an
// empty strDesktopId, a key line is dropped only when its whole value is strOnlyIfId, with or
// without one ';'.
std::string SetDefaultApplication(const std::string& strMimeApps, const std::wstring& strMimeType,
                                  const std::wstring& strDesktopId, const std::wstring& strOnlyIfId)
{
    const std::string strKey = platform::ToUtf8(strMimeType);
    const std::string strNewLine = strKey + "=" + platform::ToUtf8(strDesktopId) + ";";
    std::string strOut;
    bool bInGroup = false, bSawGroup = false, bDone = false;
    size_t nPos = 0;
    while (nPos < strMimeApps.size()) {
        size_t nEnd = strMimeApps.find('\n', nPos);
        std::string_view raw =
            std::string_view(strMimeApps).substr(nPos, nEnd == std::string::npos ? nEnd : nEnd - nPos);
        nPos = nEnd == std::string::npos ? strMimeApps.size() : nEnd + 1;
        std::string_view line = TrimLine(raw);
        if (!line.empty() && line.front() == '[') {
            // A group that ends without the key gets it at its end.
            if (bInGroup && !bDone && !strDesktopId.empty()) {
                strOut += strNewLine + "\n";
                bDone = true;
            }
            bInGroup = line == kDefaultGroup;
            bSawGroup = bSawGroup || bInGroup;
        } else if (bInGroup) {
            size_t nEquals = line.find('=');
            // Keys are trimmed before comparing, so "x-scheme-handler/brevanto = other.desktop;"
            // is replaced as well.
            if (nEquals != std::string_view::npos && TrimLine(line.substr(0, nEquals)) == strKey) {
                if (!strDesktopId.empty()) {
                    if (!bDone)
                        strOut += strNewLine + "\n";
                    bDone = true;
                    continue;
                }
                std::string_view value = TrimLine(line.substr(nEquals + 1));
                const std::string strOnly = platform::ToUtf8(strOnlyIfId);
                // With strOnly "brevanto-launcher.desktop", "…=brevanto-launcher.desktop;" is
                // dropped, but "…=brevanto-launcher.desktop;other.desktop;" is kept because it
                // names another program too.
                if (value == strOnly || value == strOnly + ";")
                    continue;
            }
        }
        strOut += std::string(raw) + "\n";
    }
    // Removal never adds a line, and a key already written needs nothing more.
    if (strDesktopId.empty() || bDone)
        return strOut;
    if (!bSawGroup)
        return strOut + (strOut.empty() ? "" : "\n") + kDefaultGroup + "\n" + strNewLine + "\n";
    return strOut + strNewLine + "\n"; // the group was the last one
}

namespace {

bool WriteMimeApps(const tagDesktopPaths& paths, const std::wstring& strDesktopId,
                   const std::wstring& strOnlyIfId)
{
    if (paths.strMimeApps.empty())
        return false;
    // When ReadFileBytes yields nothing (its limit is 1 << 20 bytes), the old text counts as
    // empty, and setting then writes a fresh file.
    const std::string strOld = platform::ReadFileBytes(paths.strMimeApps, 1 << 20).value_or(std::string());
    const std::string strNew = SetDefaultApplication(strOld, kSchemeMimeType, strDesktopId, strOnlyIfId);
    // Unchanged text means no write at all. This is also how removing from a file that never named
    // the launcher returns true.
    if (strNew == strOld)
        return true;
    // Writing a sibling and moving it over the original keeps the old file whole if writing fails;
    // the sibling is deleted on every failure path.
    const std::wstring strTemp = paths.strMimeApps + L".setup-new";
    if (!platform::CreateFolders(platform::GetFolderOf(paths.strMimeApps)) ||
        !platform::WriteFileBytes(strTemp, strNew) || !platform::MoveFile(strTemp, paths.strMimeApps)) {
        platform::DeleteFile(strTemp);
        return false;
    }
    return true;
}

} // namespace

bool RegisterSchemeHandler(const tagDesktopPaths& paths)
{
    const std::wstring strXdgMime = FindInPath(L"xdg-mime");
    // xdg-mime goes first. mimeapps.list is edited directly only when xdg-mime is absent or exits
    // with a nonzero code.
    if (!strXdgMime.empty() && RunTool({strXdgMime, L"default", kDesktopFileId, kSchemeMimeType}))
        return true;
    return WriteMimeApps(paths, kDesktopFileId, {});
}

bool UnregisterSchemeHandler(const tagDesktopPaths& paths)
{
    // Without the file there is no association to take away, so this counts as success and no file
    // is created.
    if (!platform::FileExists(paths.strMimeApps))
        return true;
    // Removal edits the file directly, without xdg-mime, and drops only a line that still names
    // kDesktopFileId alone.
    return WriteMimeApps(paths, {}, kDesktopFileId);
}

void RefreshDesktopDatabase(const tagDesktopPaths& paths)
{
    const std::wstring strTool = FindInPath(L"update-desktop-database");
    // Skipped when the applications folder does not exist; the tool's result is not used.
    if (!strTool.empty() && platform::FolderExists(paths.strApplications))
        RunTool({strTool, paths.strApplications});
}

// Splits $PATH at ':' and skips empty and relative entries, so the current folder is never
// searched. The first existing file that access() reports executable wins. For example, PATH
// "/usr/bin::bin:/bin" checks only /usr/bin and /bin.
std::wstring FindInPath(const std::wstring& strProgram)
{
    const std::wstring strPath = platform::GetEnv("PATH");
    size_t nStart = 0;
    while (nStart < strPath.size()) {
        // std::min maps a missing ':' (npos) to the end of the string; nStart then passes the size
        // and the loop ends.
        size_t nEnd = std::min(strPath.find(L':', nStart), strPath.size());
        const std::wstring strDir = strPath.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (strDir.empty() || strDir.front() != L'/')
            continue;
        const std::wstring strCandidate = platform::JoinPath(strDir, strProgram);
        if (platform::FileExists(strCandidate) &&
            access(platform::ToNativePath(strCandidate).c_str(), X_OK) == 0)
            return strCandidate;
    }
    return {};
}
