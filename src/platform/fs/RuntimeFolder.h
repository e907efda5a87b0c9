#pragma once

// The folder for what the running launcher shares only with the user's own programs: its
// single-instance lock and its message sockets. That is $XDG_RUNTIME_DIR, which the session
// manager makes for the user alone. Without it (or when it names a folder that is not the user's
// alone) the folder is "brevanto-UID" in the temporary
// folder ($TMPDIR when that is an absolute path, else /tmp): there anyone can make that name
// first, so it is made with mode 0700 and then checked (MakePrivateFolder), and a folder that
// fails the check is refused, never repaired or worked around.
//
// Thread rules: none of their own; safe from any thread.

#include <string>

namespace platform {

// The private folder in the temporary folder, without making or checking it.
std::wstring GetPrivateTempFolderPath();

// The runtime folder, ready for use: empty, with a one-line reason in *pstrWhy, when
// $XDG_RUNTIME_DIR is not usable and the private folder cannot be made or fails its check.
std::wstring GetRuntimeFolder(std::wstring* pstrWhy = nullptr);

} // namespace platform
