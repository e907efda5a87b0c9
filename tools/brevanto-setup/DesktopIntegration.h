#pragma once

// The launcher's place on the user's desktop: its desktop entry in $XDG_DATA_HOME/applications,
// its icon in the hicolor theme under $XDG_DATA_HOME/icons, and the desktop's choice of program
// for "brevanto://" links (the MIME type x-scheme-handler/brevanto) in
// $XDG_CONFIG_HOME/mimeapps.list. xdg-mime and update-desktop-database are used when they are
// installed; without them the association is written into mimeapps.list directly and the
// entry's MimeType key is all the desktop needs.

#include <string>
#include <vector>

inline constexpr wchar_t kDesktopFileId[] = L"brevanto-launcher.desktop";
inline constexpr wchar_t kIconName[] = L"brevanto-launcher";
inline constexpr wchar_t kSchemeMimeType[] = L"x-scheme-handler/brevanto";

struct tagDesktopPaths
{
    std::wstring strEntry;        // .../applications/brevanto-launcher.desktop
    std::wstring strApplications; // .../applications
    std::wstring strIconTheme;    // .../icons/hicolor
    std::wstring strMimeApps;     // $XDG_CONFIG_HOME/mimeapps.list
};

// The paths for the current environment; empty fields when there is no data or home folder.
tagDesktopPaths GetDesktopPaths();

// The icon file of one size inside the theme folder.
std::wstring GetIconPath(const std::wstring& strIconTheme, int nSize);

// The desktop entry that starts strLauncher with a link as its argument. The path is quoted by
// the entry's rules only when it holds a character they reserve (a blank, a quote, '$', '\' and
// the like), so it stays one argument, and a plain path stays plain for openers that take the
// program's path as it stands; '%' is doubled. Empty for a path that no entry can hold (not
// absolute, or with control characters).
std::string BuildDesktopEntry(const std::wstring& strLauncher);

// mimeapps.list text with the default application for strMimeType set to strDesktopId (empty:
// the association removed, but only where it names strOnlyIfId). Other lines stay as they are.
std::string SetDefaultApplication(const std::string& strMimeApps, const std::wstring& strMimeType,
                                  const std::wstring& strDesktopId, const std::wstring& strOnlyIfId = {});

// Makes kDesktopFileId the handler of "brevanto://" links: xdg-mime when installed and it
// succeeds, else mimeapps.list written directly. False when neither worked.
bool RegisterSchemeHandler(const tagDesktopPaths& paths);
// Takes the association away again where it still names kDesktopFileId.
bool UnregisterSchemeHandler(const tagDesktopPaths& paths);

// Runs update-desktop-database on the applications folder when it is installed.
void RefreshDesktopDatabase(const tagDesktopPaths& paths);

// The full path of a program found in $PATH, or empty.
std::wstring FindInPath(const std::wstring& strProgram);
