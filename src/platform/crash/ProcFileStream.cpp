/*
 * Copies a /proc file, read into the arena and cut at 1 MiB, as one stream; a file that does not
 * open adds nothing.
 */
#include "platform/crash/ProcFileStream.h"

#include "platform/crash/DumpContext.h"
#include "platform/crash/ProcFiles.h"

namespace platform::crash {

void CopyFileStream(DumpContext& dump, uint32_t nType, const char* pszPath)
{
    size_t nLength = 0;
    if (const char* pData = ReadWholeFile(dump.arena, pszPath, nLength, 1024 * 1024))
        dump.AddStream(nType, dump.file.Append(pData, nLength));
}

} // namespace platform::crash
