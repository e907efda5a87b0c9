/*
 * Keeps calling the system until a whole buffer is written or filled, so short counts and EINTR
 * never reach the caller. WriteAll moves a cursor forward by each write's count. ReadAll and
 * ReadAllAt pass a lambda to one shared loop, which adds up the bytes read and stops early only
 * when a read returns zero.
 */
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
        // A zero count is also treated as failure, since retrying a write that takes nothing could
        // loop forever.
        if (n <= 0)
            return false;
        p += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Reads with readAt(pBuffer, nSize, nDone) until nSize bytes or the end; both reads share it.
template <typename ReadAt> ssize_t ReadUntilFullOrEnd(char* p, size_t nSize, ReadAt readAt)
{
    size_t nDone = 0;
    while (nDone < nSize) {
        // nDone is passed on so the positional read can move its offset; plain read ignores it
        // because the file position moves by itself.
        const ssize_t n = readAt(p + nDone, nSize - nDone, nDone);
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

} // namespace

ssize_t ReadAll(int hFile, void* pBuffer, size_t nSize)
{
    return ReadUntilFullOrEnd(static_cast<char*>(pBuffer), nSize,
                              [hFile](char* p, size_t n, size_t) { return read(hFile, p, n); });
}

ssize_t ReadAllAt(int hFile, void* pBuffer, size_t nSize, uint64_t nOffset)
{
    return ReadUntilFullOrEnd(static_cast<char*>(pBuffer), nSize,
                              [hFile, nOffset](char* p, size_t n, size_t nDone) {
                                  // Example: nOffset 1000 and a first read of 300 bytes make the
                                  // next pread start at 1300.
                                  return pread(hFile, p, n, static_cast<off_t>(nOffset + nDone));
                              });
}

} // namespace platform
