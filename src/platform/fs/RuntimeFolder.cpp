#include "platform/fs/RuntimeFolder.h"

#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An absolute path to a folder of this user's, closed to everyone else, that we may make files
// in. The session manager makes $XDG_RUNTIME_DIR so; one set by hand to a shared folder is not.
bool IsUsableRuntimeFolder(const std::wstring& strFolder)
{
    struct stat st
    {
    };
    const std::string strNative = ToNativePath(strFolder);
    return !strFolder.empty() && strFolder.front() == kPathSeparator && stat(strNative.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
           access(strNative.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::wstring GetPrivateTempFolderPath()
{
    std::wstring strTemp = GetEnv("TMPDIR");
    if (strTemp.empty() || strTemp.front() != kPathSeparator)
        strTemp = L"/tmp";
    return JoinPath(strTemp, FormatW(L"brevanto-%u", static_cast<unsigned>(getuid())));
}

std::wstring GetRuntimeFolder(std::wstring* pstrWhy)
{
    const std::wstring strRuntime = GetEnv("XDG_RUNTIME_DIR");
    if (IsUsableRuntimeFolder(strRuntime))
        return strRuntime;
    const std::wstring strPrivate = GetPrivateTempFolderPath();
    std::wstring strWhy;
    if (MakePrivateFolder(strPrivate, &strWhy))
        return strPrivate;
    if (pstrWhy)
        *pstrWhy = strWhy + L"; remove it, or set XDG_RUNTIME_DIR to a folder of your own";
    return std::wstring();
}

} // namespace platform
