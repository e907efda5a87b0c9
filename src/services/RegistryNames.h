#pragma once

// The names the launcher shares in the store with its installer, the games' installers and
// earlier launchers: the launcher key under HKEY_LOCAL_MACHINE and the names of its values and
// of the game keys' values. Stored data and other programs rely on them as they stand, spelling
// included.

inline constexpr const wchar_t* kLauncherKeyPath = L"SOFTWARE\\Brevanto Launcher";

// Values of the launcher key. The unnamed default value holds the launcher's executable path.
inline constexpr const wchar_t* kValueGamesInstallPath = L"GamesInstallPath";
inline constexpr const wchar_t* kValueOrder = L"Order";
inline constexpr const wchar_t* kValueListIdBanner = L"ListIdBanner";
// 1: the publisher's server is spoken to in plain HTTP (a server without TLS).
inline constexpr const wchar_t* kValuePlainHttp = L"PlainHttp";
// The size of a download that is resumed (launcher key: the new launcher; game key: its
// installer).
inline constexpr const wchar_t* kValueContentLen = L"ContentLen";

// Values of a game key. The unnamed default value holds the game's install folder.
inline constexpr const wchar_t* kValueLaunchFile = L"LaunchFile";
inline constexpr const wchar_t* kValueInstalled = L"installed";
inline constexpr const wchar_t* kValueLoading = L"loading";
inline constexpr const wchar_t* kValueUpdateProduct = L"UpdateProtuct";
