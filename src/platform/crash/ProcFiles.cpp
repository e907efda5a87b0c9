/*
 * Reads /proc files into the arena, and process memory through pread on /proc/self/mem, retrying
 * reads that a signal interrupted.
 */
#include "platform/crash/ProcFiles.h"

#include "platform/crash/DumpArena.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform::crash {

const char* ReadWholeFile(DumpArena& arena, const char* pszPath, size_t& nLength, size_t nMax)
{
    nLength = 0;
    int hFile = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return nullptr;
    // The cap never exceeds what the arena has left; a longer file is cut at the cap, and an empty
    // one returns a buffer with length 0.
    nMax = nMax < arena.Left() ? nMax : arena.Left();
    char* pData = static_cast<char*>(arena.Alloc(nMax));
    if (!pData) {
        close(hFile);
        return nullptr;
    }
    while (nLength < nMax) {
        ssize_t n = read(hFile, pData + nLength, nMax - nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nLength += static_cast<size_t>(n);
    }
    close(hFile);
    return pData;
}

bool ReadMemory(int hMem, uint64_t nAddress, void* pBuffer, size_t nSize)
{
    size_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = pread(hMem, static_cast<char*>(pBuffer) + nDone, nSize - nDone,
                          static_cast<off_t>(nAddress + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        // Stops at the first short or failed read and leaves the buffer partly filled; callers
        // zero it themselves.
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

} // namespace platform::crash
