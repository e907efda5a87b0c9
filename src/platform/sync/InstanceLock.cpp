#include "platform/sync/InstanceLock.h"

#include "platform/fs/FileSystem.h"
#include "platform/fs/RuntimeFolder.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// The name as one file name: no separators, no control characters.
std::wstring ToFileName(const std::wstring& strName)
{
    std::wstring strFile = strName;
    for (wchar_t& ch : strFile)
        if (ch == L'/' || ch < 0x20 || ch == 0x7F)
            ch = L'_';
    return strFile;
}

} // namespace

std::wstring InstanceLock::GetLockPath(const std::wstring& strName, std::wstring* pstrWhy)
{
    const std::wstring strFolder = GetRuntimeFolder(pstrWhy);
    return strFolder.empty() ? std::wstring() : JoinPath(strFolder, ToFileName(strName) + L".lock");
}

InstanceLock::InstanceLock(int hFile, std::wstring strPath) : m_hFile(hFile), m_strPath(std::move(strPath)) {}

// The file stays behind: deleting it on release would let a newcomer lock a fresh file while a
// third process still waits on the old one.
InstanceLock::~InstanceLock()
{
    close(m_hFile);
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::wstring& strName, bool& bAlreadyHeld,
                                                    std::wstring* pstrError)
{
    bAlreadyHeld = false;
    std::wstring strPath;
    auto fail = [&](int nError) {
        if (pstrError)
            *pstrError = strPath + L": " + FromUtf8(std::strerror(nError));
        return nullptr;
    };
    if (strName.empty()) {
        if (pstrError)
            *pstrError = L"a lock needs a name";
        return nullptr;
    }
    strPath = GetLockPath(strName, pstrError);
    if (strPath.empty())
        return nullptr;
    // Close-on-exec, so games and installers we start do not keep the lock alive after we exit.
    int hFile =
        open(ToNativePath(strPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (hFile < 0)
        return fail(errno);
    int nRc;
    do {
        nRc = flock(hFile, LOCK_EX | LOCK_NB);
    } while (nRc != 0 && errno == EINTR);
    if (nRc != 0) {
        const int nError = errno;
        bAlreadyHeld = nError == EWOULDBLOCK;
        close(hFile);
        return fail(nError);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(hFile, std::move(strPath)));
}

} // namespace platform
