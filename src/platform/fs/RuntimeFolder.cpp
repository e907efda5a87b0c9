#include "platform/fs/RuntimeFolder.h"

#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"

#include <unistd.h>

namespace platform {

namespace {

// An absolute path to a folder we may make files in.
bool IsUsableFolder(const std::wstring& strFolder)
{
    return !strFolder.empty() && strFolder.front() == kPathSeparator && FolderExists(strFolder) &&
           access(ToNativePath(strFolder).c_str(), W_OK | X_OK) == 0;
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
    if (IsUsableFolder(strRuntime))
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
