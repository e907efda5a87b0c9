#pragma once

// Desktop entries: the freedesktop.org files (.desktop) that tell how to start a desktop's
// programs, and the desktop's choice of program for a MIME type.
//
// Only what starting a program needs is read: the Exec key of the [Desktop Entry] group. Its
// value is unescaped as a string (\s \n \t \r \\), then split into arguments by the Exec quoting
// rules: spaces and tabs separate arguments outside double quotes; inside them a backslash makes
// the next '"', '`', '$' or '\' literal and is kept before any other character. The arguments
// then get their field codes replaced one by one, so a target with spaces, quotes or shell
// characters always stays the argument (or part of the argument) it was put in and never reaches
// a shell.
//
// Thread rules: none; these are plain values and files, usable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DesktopEntry
{
public:
    // The entry with this desktop file id ("firefox.desktop"), from the first application folder
    // that holds it (GetApplicationFolders). A '-' of the id may stand for a subfolder:
    // "kde-konqbrowser.desktop" is also found as kde/konqbrowser.desktop. Nothing when no folder
    // holds it, the id is not a plain .desktop file name, or the file found is not a usable entry
    // (see Parse); a later folder's file of that id is not consulted then, as it is overridden.
    static std::optional<DesktopEntry> Find(const std::wstring& strId);
    // The entry in this file; nothing when it cannot be read or is not a usable entry.
    static std::optional<DesktopEntry> Load(const std::wstring& strPath);
    // The entry in this text (UTF-8). Nothing without a [Desktop Entry] group with an Exec key,
    // for an entry marked Hidden=true (the user deleted it), or of a Type other than Application.
    static std::optional<DesktopEntry> Parse(std::string_view text);

    // The Exec value, unescaped as a string but not yet split.
    const std::wstring& GetExec() const { return m_strExec; }

    // The argument vector that opens strTarget: the Exec value split into arguments; in each,
    // %f %F %u %U become the target (a standalone %F or %U is one argument, as there is one
    // target), %% becomes %, and every other field code is dropped, along with an argument that
    // held field codes only and is left empty. An Exec value with no file or URL code gets the
    // target as its last argument. Empty when the value cannot be split (an unclosed quote, no
    // program) or the target starts with '-', which the program would take for an option.
    std::vector<std::wstring> BuildCommand(const std::wstring& strTarget) const;

private:
    explicit DesktopEntry(std::wstring strExec) : m_strExec(std::move(strExec)) {}

    std::wstring m_strExec;
};

// The folders that hold desktop entries, the first one winning: $XDG_DATA_HOME/applications
// (~/.local/share when unset), then each of $XDG_DATA_DIRS (/usr/local/share:/usr/share when
// unset) with /applications. Relative entries are ignored, as the base directory rules say.
std::vector<std::wstring> GetApplicationFolders();

// An Exec value split into arguments by its quoting rules (above), field codes untouched.
// Nothing for an unclosed quote.
std::optional<std::vector<std::wstring>> SplitExecLine(std::wstring_view exec);

// The desktop file id of the desktop's default program for a MIME type ("text/html"), as
// `xdg-mime query default TYPE` answers; empty when xdg-mime is missing, fails, takes longer
// than nMilliseconds or answers something that is not a .desktop file name. A suspension point.
std::wstring QueryDefaultApplication(const std::wstring& strMimeType, uint32_t nMilliseconds = 5000);

} // namespace platform
