/*
 * Reads desktop entries and turns them into argument vectors. Find checks the id, then tries the
 * folders from GetApplicationFolders in order, using FindIdIn to map dashes to subfolders; the
 * first file found goes to Load. Load reads at most kMaxEntrySize bytes and hands the text to
 * Parse, which keeps Exec, Type and Hidden from the first [Desktop Entry] group and unescapes
 * Exec. BuildCommand splits that value with SplitExecLine and fills in field codes one argument at
 * a time. QueryDefaultApplication asks xdg-mime and returns only an id that Find would accept.
 */
#include "platform/process/DesktopEntry.h"

#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"

#include <algorithm>

#include <unistd.h>

namespace platform {

namespace {

// Larger files are not desktop entries of any program we would start.
constexpr uint64_t kMaxEntrySize = 1 << 20;

// Returns an empty view when the text is all whitespace; "  a b \r" gives "a b".
std::string_view Trim(std::string_view text)
{
    const char* const pszSpace = " \t\r\n";
    size_t nStart = text.find_first_not_of(pszSpace);
    if (nStart == std::string_view::npos)
        return {};
    // find_last_not_of cannot return npos here, because nStart already found a non-space
    // character.
    return text.substr(nStart, text.find_last_not_of(pszSpace) - nStart + 1);
}

// The escapes of a string value; any other backslash pair stays as it is, for the Exec quoting
// rules to read.
std::wstring UnescapeString(std::wstring_view value)
{
    std::wstring strOut;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has no pair, so it is copied as it is.
        if (value[i] != L'\\' || i + 1 == value.size()) {
            strOut += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case L's':
            strOut += L' ';
            break;
        case L'n':
            strOut += L'\n';
            break;
        case L't':
            strOut += L'\t';
            break;
        case L'r':
            strOut += L'\r';
            break;
        case L'\\':
            strOut += L'\\';
            break;
        default:
            strOut += value.substr(i, 2);
            break;
        }
        // Skips the second character of the pair, which the switch has already handled.
        ++i;
    }
    return strOut;
}

// A desktop file id as a file name of its own: "name.desktop", no folder part.
bool IsPlainDesktopId(std::wstring_view id)
{
    constexpr std::wstring_view kSuffix = L".desktop";
    // The length test rejects a bare ".desktop". Refusing '/' keeps the id from naming a path
    // outside the folder being searched.
    return id.size() > kSuffix.size() && id.ends_with(kSuffix) && id.front() != L'.' &&
           id.find(L'/') == std::wstring_view::npos && id.find(L'\0') == std::wstring_view::npos;
}

// The file of an id under one folder: the id as a file name, or with some of its dashes taken
// for subfolders. Only folders that exist are tried, so the search stays as small as the tree.
std::wstring FindIdIn(const std::wstring& strFolder, const std::wstring& strId)
{
    std::wstring strPath = JoinPath(strFolder, strId);
    if (FileExists(strPath))
        return strPath;
    // For "a-b-c.desktop" this tries a/ with "b-c.desktop" and then a-b/ with "c.desktop", each
    // only if that subfolder exists. The recursion repeats the same split on the rest of the id.
    for (size_t nDash = strId.find(L'-'); nDash != std::wstring::npos; nDash = strId.find(L'-', nDash + 1)) {
        std::wstring strSub = JoinPath(strFolder, strId.substr(0, nDash));
        // A leading dash would give an empty prefix, which is the folder itself and has already
        // been tried.
        if (nDash == 0 || !FolderExists(strSub))
            continue;
        std::wstring strFound = FindIdIn(strSub, strId.substr(nDash + 1));
        if (!strFound.empty())
            return strFound;
    }
    return std::wstring();
}

bool IsTargetCode(wchar_t ch)
{
    return ch == L'f' || ch == L'F' || ch == L'u' || ch == L'U';
}

} // namespace

std::vector<std::wstring> GetApplicationFolders()
{
    std::vector<std::wstring> arrFolders;
    const std::wstring strDataHome = GetDataHomeFolder();
    if (!strDataHome.empty())
        arrFolders.push_back(JoinPath(strDataHome, L"applications"));

    std::wstring strDataDirs = GetEnv("XDG_DATA_DIRS");
    if (strDataDirs.empty())
        strDataDirs = L"/usr/local/share:/usr/share";
    size_t nStart = 0;
    // The <= lets the part after the last colon, or an empty final part, be read. "/a::b" yields
    // only /a/applications, because empty and relative parts are skipped.
    while (nStart <= strDataDirs.size()) {
        size_t nEnd = std::min(strDataDirs.find(L':', nStart), strDataDirs.size());
        std::wstring strDir = strDataDirs.substr(nStart, nEnd - nStart);
        if (!strDir.empty() && strDir.front() == L'/')
            arrFolders.push_back(JoinPath(strDir, L"applications"));
        nStart = nEnd + 1;
    }
    return arrFolders;
}

std::optional<std::vector<std::wstring>> SplitExecLine(std::wstring_view exec)
{
    std::vector<std::wstring> args;
    std::wstring strArg;
    bool bInArg = false; // "" is an argument of its own, though it adds no character
    bool bQuoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        wchar_t ch = exec[i];
        if (bQuoted) {
            if (ch == L'"') {
                bQuoted = false;
            } else if (ch == L'\\' && i + 1 < exec.size() &&
                       std::wstring_view(L"\"`$\\").find(exec[i + 1]) != std::wstring_view::npos) {
                // Inside quotes, a backslash before any other character falls through to the else
                // branch and stays in the argument. Outside quotes, a backslash is an ordinary
                // character.
                strArg += exec[++i];
            } else {
                strArg += ch;
            }
        } else if (ch == L' ' || ch == L'\t' || ch == L'\n') {
            if (bInArg)
                args.push_back(std::move(strArg));
            strArg.clear();
            bInArg = false;
        } else if (ch == L'"') {
            bQuoted = true;
            bInArg = true;
        } else {
            strArg += ch;
            bInArg = true;
        }
    }
    if (bQuoted)
        return std::nullopt;
    if (bInArg)
        args.push_back(std::move(strArg));
    return args;
}

std::optional<DesktopEntry> DesktopEntry::Parse(std::string_view text)
{
    std::optional<std::wstring> strExec, strType, strHidden;
    bool bInEntryGroup = false;
    bool bSawEntryGroup = false;
    // Each pass takes one line; Trim removes the \r of CRLF files.
    while (!text.empty()) {
        size_t nEnd = text.find('\n');
        std::string_view line = Trim(text.substr(0, nEnd));
        text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Keys of a group appear once; a second [Desktop Entry] is not the first one's.
            bInEntryGroup = !bSawEntryGroup && line == "[Desktop Entry]";
            bSawEntryGroup = bSawEntryGroup || bInEntryGroup;
            continue;
        }
        size_t nEquals = line.find('=');
        if (!bInEntryGroup || nEquals == std::string_view::npos)
            continue;
        std::string_view key = Trim(line.substr(0, nEquals));
        std::wstring strValue = FromUtf8(Trim(line.substr(nEquals + 1)));
        std::optional<std::wstring>* pField = key == "Exec"     ? &strExec
                                              : key == "Type"   ? &strType
                                              : key == "Hidden" ? &strHidden
                                                                : nullptr;
        // The first occurrence of each key wins, and later duplicates are ignored.
        if (pField && !*pField)
            *pField = std::move(strValue);
    }
    // A missing Type or Hidden is accepted, and Hidden counts only when it is exactly "true".
    if (!strExec || strExec->empty() || (strHidden && *strHidden == L"true") ||
        (strType && *strType != L"Application"))
        return std::nullopt;
    return DesktopEntry(UnescapeString(*strExec));
}

std::optional<DesktopEntry> DesktopEntry::Load(const std::wstring& strPath)
{
    // Asks for one byte more than the limit, so a file that is too big shows up as size
    // kMaxEntrySize + 1 and is rejected.
    std::optional<std::string> text = ReadFileBytes(strPath, kMaxEntrySize + 1);
    if (!text || text->size() > kMaxEntrySize)
        return std::nullopt;
    return Parse(*text);
}

std::optional<DesktopEntry> DesktopEntry::Find(const std::wstring& strId)
{
    if (!IsPlainDesktopId(strId))
        return std::nullopt;
    for (const std::wstring& strFolder : GetApplicationFolders()) {
        std::wstring strPath = FindIdIn(strFolder, strId);
        if (!strPath.empty())
            return Load(strPath);
    }
    return std::nullopt;
}

std::vector<std::wstring> DesktopEntry::BuildCommand(const std::wstring& strTarget) const
{
    if (!strTarget.empty() && strTarget.front() == L'-')
        return {};
    std::optional<std::vector<std::wstring>> split = SplitExecLine(m_strExec);
    if (!split || split->empty())
        return {};
    std::vector<std::wstring> args;
    bool bTargetPlaced = false;
    for (size_t nArg = 0; nArg < split->size(); ++nArg) {
        const std::wstring& strRaw = (*split)[nArg];
        std::wstring strArg;
        bool bHadCode = false;
        for (size_t i = 0; i < strRaw.size(); ++i) {
            if (strRaw[i] != L'%') {
                strArg += strRaw[i];
                continue;
            }
            // A lone '%' at the end of an argument reads as code '\0'. It counts as a code that is
            // not a target and is dropped.
            wchar_t chCode = i + 1 < strRaw.size() ? strRaw[++i] : L'\0';
            if (chCode == L'%') {
                strArg += L'%';
                continue;
            }
            bHadCode = true;
            if (IsTargetCode(chCode)) {
                strArg += strTarget;
                bTargetPlaced = true;
            }
        }
        // The program itself is never made of field codes.
        if (nArg == 0 && (bHadCode || strArg.empty()))
            return {};
        // With target "t", "--x=%u" becomes "--x=t" and "%i" disappears. With an empty target, a
        // bare "%f" is dropped too, yet it still counts as placed, so nothing is appended.
        if (!(bHadCode && strArg.empty()))
            args.push_back(std::move(strArg));
    }
    // Exec "prog --new" with target "x" gives {"prog", "--new", "x"}.
    if (!bTargetPlaced)
        args.push_back(strTarget);
    return args;
}

std::wstring QueryDefaultApplication(const std::wstring& strMimeType, uint32_t nMilliseconds)
{
    // At most 4096 bytes of output are kept; an id is far shorter.
    std::optional<std::wstring> strAnswer =
        ReadProgramOutput({L"xdg-mime", L"query", L"default", strMimeType}, nMilliseconds, 4096);
    if (!strAnswer)
        return std::wstring();
    // The first line, and of a list "a.desktop;b.desktop;" the first name.
    std::wstring strId = strAnswer->substr(0, strAnswer->find_first_of(L"\n;"));
    size_t nStart = strId.find_first_not_of(L" \t\r");
    size_t nEnd = strId.find_last_not_of(L" \t\r");
    strId = nStart == std::wstring::npos ? std::wstring() : strId.substr(nStart, nEnd - nStart + 1);
    return IsPlainDesktopId(strId) ? strId : std::wstring();
}

} // namespace platform
