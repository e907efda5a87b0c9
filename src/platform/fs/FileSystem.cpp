/*
 * Turns wide paths into UTF-8 with ToNativePath before every system or library call, and turns
 * failures into false, empty text or nullopt. Files and folders it creates get the owner-only
 * modes kPrivateFileMode and kPrivateFolderMode. MakePrivateFolder and RestrictToOwner inspect
 * owner, type and mode bits: the first refuses what is unfit, while the second clears group and
 * other bits through a descriptor. The path helpers (GetFolderOf, JoinPath) only split and join
 * text and never touch the disk.
 */
#include "platform/fs/FileSystem.h"

#include "platform/fs/Descriptor.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace stdfs = std::filesystem;

std::string ToNativePath(const std::wstring& strPath)
{
    return ToUtf8(strPath);
}

std::wstring GetHomeFolder()
{
    std::wstring strHome = GetEnv("HOME");
    // Only an absolute HOME is used; an empty or relative value falls through to the password
    // database.
    if (!strHome.empty() && strHome.front() == kPathSeparator)
        return strHome;
    struct passwd entry = {};
    struct passwd* pResult = nullptr;
    char buf[4096];
    // A nonzero result or no entry, for instance when the entry does not fit in buf, ends in an
    // empty path.
    if (getpwuid_r(getuid(), &entry, buf, sizeof(buf), &pResult) == 0 && pResult && pResult->pw_dir)
        return FromUtf8(pResult->pw_dir);
    return std::wstring();
}

std::wstring GetDataHomeFolder()
{
    std::wstring strDataHome = GetEnv("XDG_DATA_HOME");
    if (!strDataHome.empty() && strDataHome.front() == L'/')
        return strDataHome;
    std::wstring strHome = GetHomeFolder();
    // Example: HOME=/home/u gives /home/u/.local/share.
    return strHome.empty() ? std::wstring() : JoinPath(strHome, L".local/share");
}

std::wstring GetModuleFileName()
{
    std::vector<char> buf(4096);
    // readlink writes no terminator, so the text is built from exactly n bytes, with one byte of
    // the buffer held back.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return std::wstring();
    return FromUtf8(std::string_view(buf.data(), static_cast<size_t>(n)));
}

std::wstring GetFolderOf(const std::wstring& strPath)
{
    size_t nPos = strPath.find_last_of(kPathSeparator);
    if (nPos == std::wstring::npos)
        return std::wstring();
    // Example: "/a/b" gives "/a", "/a" gives "/" (separator at 0), and "a" gives "".
    return nPos == 0 ? std::wstring(1, kPathSeparator) : strPath.substr(0, nPos);
}

std::wstring JoinPath(const std::wstring& strFolder, const std::wstring& strName)
{
    if (strFolder.empty())
        return strName;
    // Example: "/a/" and "b" give "/a/b", not "/a//b".
    if (strFolder.back() == kPathSeparator)
        return strFolder + strName;
    return strFolder + kPathSeparator + strName;
}

bool FileExists(const std::wstring& strPath)
{
    struct stat st
    {
    };
    return stat(ToNativePath(strPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::wstring& strPath)
{
    struct stat st
    {
    };
    return stat(ToNativePath(strPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> GetFileSize(const std::wstring& strPath)
{
    struct stat st
    {
    };
    if (stat(ToNativePath(strPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool CreateFolder(const std::wstring& strPath)
{
    // The process umask can only take bits away, so a new folder is never more open than 0700.
    if (mkdir(ToNativePath(strPath).c_str(), kPrivateFolderMode) == 0)
        return true;
    // A folder that is already there counts as success, but a file with that name does not.
    return errno == EEXIST && FolderExists(strPath);
}

// Each missing folder from the top down, so every one the launcher adds is private; the folders
// that were there keep their modes.
bool CreateFolders(const std::wstring& strPath)
{
    if (strPath.empty())
        return false;
    // The search starts at 1 to skip the root separator, and each later separator marks a parent.
    // Example: "/a/b/c" creates "/a" and "/a/b", then the final call makes "/a/b/c".
    for (size_t nAt = strPath.find(kPathSeparator, 1); nAt != std::wstring::npos;
         nAt = strPath.find(kPathSeparator, nAt + 1)) {
        // A doubled separator ("/a//b") would give a prefix ending in a separator, so that prefix
        // is skipped. Failures on parents are ignored and only the last call decides the result.
        if (strPath[nAt - 1] != kPathSeparator)
            CreateFolder(strPath.substr(0, nAt));
    }
    return CreateFolder(strPath);
}

bool MakePrivateFolder(const std::wstring& strPath, std::wstring* pstrWhy)
{
    auto refuse = [&](const std::wstring& strWhy) {
        if (pstrWhy)
            *pstrWhy = strPath + L" " + strWhy;
        return false;
    };
    const std::string strNative = ToNativePath(strPath);
    if (strPath.empty() || strPath.front() != kPathSeparator)
        return refuse(L"is not an absolute path");
    // EEXIST goes on to the checks below, which judge whatever is already at the path.
    if (mkdir(strNative.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return refuse(L"cannot be created: " + FromUtf8(std::strerror(errno)));
    // lstat, not stat: a link there could lead to a folder another user can swap at will.
    struct stat st
    {
    };
    if (lstat(strNative.c_str(), &st) != 0)
        return refuse(L"cannot be examined: " + FromUtf8(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return refuse(L"is a symbolic link, not a private folder");
    if (!S_ISDIR(st.st_mode))
        return refuse(L"is not a folder");
    // The effective user is compared because that is the identity the files are created under.
    if (st.st_uid != geteuid())
        return refuse(FormatW(L"belongs to user %u, not to this user (%u)", static_cast<unsigned>(st.st_uid),
                              static_cast<unsigned>(geteuid())));
    // Example: mode 0755 fails here and reports 0755.
    if ((st.st_mode & 077) != 0)
        return refuse(FormatW(L"is open to other users (mode %04o); a private folder has mode 0700",
                              static_cast<unsigned>(st.st_mode & 07777)));
    return true;
}

bool CopyFile(const std::wstring& strFrom, const std::wstring& strTo, bool bFailIfExists)
{
    std::error_code ec;
    // Without overwrite_existing, copy_file reports an error in ec when the target exists.
    auto options = bFailIfExists ? stdfs::copy_options::none : stdfs::copy_options::overwrite_existing;
    return stdfs::copy_file(stdfs::path(ToNativePath(strFrom)), stdfs::path(ToNativePath(strTo)), options,
                            ec) &&
           !ec;
}

bool MoveFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    // rename replaces the target in one step but fails across filesystems.
    return std::rename(ToNativePath(strFrom).c_str(), ToNativePath(strTo).c_str()) == 0;
}

bool DeleteFile(const std::wstring& strPath)
{
    return unlink(ToNativePath(strPath).c_str()) == 0;
}

bool RemoveFolder(const std::wstring& strPath)
{
    return rmdir(ToNativePath(strPath).c_str()) == 0;
}

bool RemoveTree(const std::wstring& strPath)
{
    std::error_code ec;
    stdfs::remove_all(stdfs::path(ToNativePath(strPath)), ec);
    // remove_all on a missing path is no error, so a path that was never there also returns true.
    return !ec && !FolderExists(strPath) && !FileExists(strPath);
}

// Through an O_PATH descriptor: the file checked is the file changed even if the path is swapped,
// and unlike a real open, closing it keeps the process's fcntl() locks on the file (SQLite's).
bool RestrictToOwner(const std::wstring& strPath)
{
    // With O_NOFOLLOW, O_PATH opens a link itself rather than its target, so the S_ISLNK check
    // below can reject it.
    const int hFile = open(ToNativePath(strPath).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (hFile < 0)
        return false;
    struct stat st
    {
    };
    bool bPrivate = fstat(hFile, &st) == 0 && !S_ISLNK(st.st_mode) && st.st_uid == geteuid();
    // A file that already has no group or other bits is left untouched and reported private.
    if (bPrivate && (st.st_mode & 077) != 0) {
        // fchmod refuses O_PATH descriptors, so the change goes through the /proc name of this
        // same descriptor.
        const std::string strFd = "/proc/self/fd/" + std::to_string(hFile);
        // Masking with 07700 keeps the owner and special bits: 0644 becomes 0600 and 04755 becomes
        // 04700.
        bPrivate = chmod(strFd.c_str(), st.st_mode & 07700) == 0;
    }
    close(hFile);
    return bPrivate;
}

bool CreateEmptyFile(const std::wstring& strPath)
{
    // The mode applies only when the file is created; O_TRUNC empties an existing file and keeps
    // its mode.
    int fd = open(ToNativePath(strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::optional<std::string> ReadFileBytes(const std::wstring& strPath, uint64_t nMaxBytes)
{
    // The "e" flag opens the file close-on-exec (a glibc extension).
    FILE* pFile = std::fopen(ToNativePath(strPath).c_str(), "rbe");
    if (!pFile)
        return std::nullopt;
    std::string data;
    char buf[65536];
    while (data.size() < nMaxBytes) {
        // Example: nMaxBytes 100000 reads 65536 bytes and then 34464.
        size_t nWant = static_cast<size_t>(std::min<uint64_t>(sizeof buf, nMaxBytes - data.size()));
        size_t n = std::fread(buf, 1, nWant, pFile);
        // Zero means end of file or an error; ferror below tells the two apart.
        if (n == 0)
            break;
        data.append(buf, n);
    }
    bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    // On a read error the bytes gathered so far are dropped.
    if (bError)
        return std::nullopt;
    return data;
}

bool WriteFileBytes(const std::wstring& strPath, const std::string& data)
{
    int hFile =
        open(ToNativePath(strPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (hFile < 0)
        return false;
    bool bOk = WriteAll(hFile, data.data(), data.size());
    // close runs even after a failed write, and its own error counts too, since a delayed write
    // error can first show up at close.
    bOk = (close(hFile) == 0) && bOk;
    return bOk;
}

bool CanOpenForReading(const std::wstring& strPath)
{
    // Checking for a regular file first means a folder is refused whatever fopen would do with it.
    if (!FileExists(strPath))
        return false;
    FILE* pFile = std::fopen(ToNativePath(strPath).c_str(), "rbe");
    if (!pFile)
        return false;
    std::fclose(pFile);
    return true;
}

} // namespace platform
