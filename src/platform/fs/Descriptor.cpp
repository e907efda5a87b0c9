#include "platform/fs/Descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

bool WriteAll(int hFile, const void* pData, size_t nSize)
{
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0) {
        const ssize_t n = write(hFile, p, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ReadAll(int hFile, void* pBuffer, size_t nSize)
{
    char* p = static_cast<char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = read(hFile, p + nDone, nSize - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

ssize_t ReadAllAt(int hFile, void* pBuffer, size_t nSize, uint64_t nOffset)
{
    char* p = static_cast<char*>(pBuffer);
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = pread(hFile, p + nDone, nSize - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

} // namespace platform
