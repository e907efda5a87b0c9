#pragma once

// Files and folders. Paths are wide text inside the program and UTF-8 on disk; the separator
// is '/'. Every operation reports failure through its result and never throws.

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace platform {

inline constexpr wchar_t kPathSeparator = L'/';

// What the files and folders the launcher makes are open to: their owner alone. Other users of
// the machine have no business with its store, logs, downloads or dumps.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// The user's home folder: $HOME when it is an absolute path, else the password database's entry;
// empty when neither says.
std::wstring GetHomeFolder();
// The user's data folder: $XDG_DATA_HOME when it is an absolute path (relative values are
// invalid and ignored), else the home folder + "/.local/share"; empty without a home folder.
std::wstring GetDataHomeFolder();

// Path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::wstring GetModuleFileName();
// The folder part of a path: the text before its last separator ("" when there is none).
std::wstring GetFolderOf(const std::wstring& strPath);
// strFolder + "/" + strName, without doubling a trailing separator.
std::wstring JoinPath(const std::wstring& strFolder, const std::wstring& strName);

bool FileExists(const std::wstring& strPath);        // a regular file (or a link to one)
bool FolderExists(const std::wstring& strPath);      // a directory
bool CanOpenForReading(const std::wstring& strPath); // a regular file that opens for reading
std::optional<uint64_t> GetFileSize(const std::wstring& strPath);

// Creates one folder (private); true when it exists afterwards.
bool CreateFolder(const std::wstring& strPath);
// Creates a folder with every missing parent (each private); true when it exists afterwards.
bool CreateFolders(const std::wstring& strPath);
// Creates the private folder strPath, or checks the one that is there: true when it is a folder
// (not a link to one) that belongs to this user and is closed to everyone else. A folder that
// fails is left as it is, and false comes back with a one-line reason in *pstrWhy that names it.
bool MakePrivateFolder(const std::wstring& strPath, std::wstring* pstrWhy = nullptr);
// Copies a file, replacing the target unless bFailIfExists.
bool CopyFile(const std::wstring& strFrom, const std::wstring& strTo, bool bFailIfExists = false);
// Renames a file, replacing the target.
bool MoveFile(const std::wstring& strFrom, const std::wstring& strTo);
bool DeleteFile(const std::wstring& strPath);
// Removes an empty folder.
bool RemoveFolder(const std::wstring& strPath);
// Removes a folder with everything in it.
bool RemoveTree(const std::wstring& strPath);

// Closes a file or folder of this user's to everyone else (clears its group and other bits), so
// what an older launcher made open to all is private from the next start on. True when strPath
// is private afterwards; false, with nothing changed, for a link, another user's file or a path
// that is not there.
bool RestrictToOwner(const std::wstring& strPath);

// Creates an empty file (private) or truncates an existing one.
bool CreateEmptyFile(const std::wstring& strPath);
// Reads a whole file, at most nMaxBytes of it; nullopt when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::wstring& strPath, uint64_t nMaxBytes = UINT64_MAX);
// Writes (replaces) a whole file; a new one is private, an existing one keeps its mode.
bool WriteFileBytes(const std::wstring& strPath, const std::string& data);

// The UTF-8 form of a path for the C library.
std::string ToNativePath(const std::wstring& strPath);

} // namespace platform
