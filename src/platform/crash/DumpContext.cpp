/*
 * Keeps the directory of written streams and copies process memory into the dump in 64 KiB pieces,
 * blanking whatever falls inside the start-up area.
 */
#include "platform/crash/DumpContext.h"

#include "platform/crash/ProcFiles.h"

#include <cstring>

namespace platform::crash {

void DumpContext::AddStream(uint32_t nType, MDLocation location)
{
    if (nStreams < kMaxStreams)
        arrDirectory[nStreams++] = MDDirectory{nType, location};
}

MDMemoryDescriptor DumpContext::AppendMemory(uint64_t nStart, uint64_t nSize)
{
    MDMemoryDescriptor descriptor{nStart, MDLocation{static_cast<uint32_t>(nSize), file.Position()}};
    // Static, so the 64 KiB buffer stays off the signal stack.
    static char s_arrChunk[64 * 1024];
    uint64_t nDone = 0;
    while (nDone < nSize) {
        size_t nPiece =
            nSize - nDone < sizeof(s_arrChunk) ? static_cast<size_t>(nSize - nDone) : sizeof(s_arrChunk);
        const uint64_t nChunk = nStart + nDone;
        // A failed read zeroes the whole piece, including any bytes that were readable, so the
        // file still grows by exactly nPiece.
        if (!ReadMemory(hMem, nChunk, s_arrChunk, nPiece))
            std::memset(s_arrChunk, 0, nPiece);
        // Intersects the piece with the start-up area: piece 0x1000..0x11000 and area
        // 0x8000..0x20000 blank buffer offsets 0x7000 up to 0x10000.
        const uint64_t nHideFrom = startupArea.nStart > nChunk ? startupArea.nStart : nChunk;
        const uint64_t nHideTo = startupArea.nEnd < nChunk + nPiece ? startupArea.nEnd : nChunk + nPiece;
        if (nHideFrom < nHideTo)
            std::memset(s_arrChunk + (nHideFrom - nChunk), 0, static_cast<size_t>(nHideTo - nHideFrom));
        file.Append(s_arrChunk, nPiece);
        nDone += nPiece;
    }
    // Past kMaxMemory the bytes are still written but are left out of the memory list.
    if (nMemory < kMaxMemory)
        arrMemory[nMemory++] = descriptor;
    return descriptor;
}

} // namespace platform::crash
