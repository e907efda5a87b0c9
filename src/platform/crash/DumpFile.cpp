/*
 * Writes the dump in order with write(), patches earlier bytes with pwrite(), and turns UTF-8 text
 * into length-prefixed UTF-16 string records whose positions the stream writers store.
 */
#include "platform/crash/DumpFile.h"

#include "platform/crash/DumpArena.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace platform::crash {

MDLocation DumpFile::Append(const void* pData, size_t nSize)
{
    MDLocation location{static_cast<uint32_t>(nSize), Position()};
    // A file past 4 GiB cannot be addressed by 32-bit offsets, so the write is refused and the
    // file is marked failed.
    if (m_nPos + nSize > UINT32_MAX) {
        m_bFailed = true;
        return location;
    }
    const char* p = static_cast<const char*>(pData);
    size_t nLeft = nSize;
    while (nLeft > 0 && !m_bFailed) {
        ssize_t n = write(m_hFile, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bFailed = true;
            break;
        }
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
    // The position moves on even after a failure, so later locations stay consistent; IsGood
    // reports the failure.
    m_nPos += nSize;
    return location;
}

void DumpFile::WriteAt(uint64_t nOffset, const void* pData, size_t nSize)
{
    const char* p = static_cast<const char*>(pData);
    while (nSize > 0 && !m_bFailed) {
        // pwrite leaves the file offset where it is, so later Appends still go to the end.
        ssize_t n = pwrite(m_hFile, p, nSize, static_cast<off_t>(nOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bFailed = true;
            break;
        }
        p += n;
        nSize -= static_cast<size_t>(n);
        nOffset += static_cast<uint64_t>(n);
    }
}

MDLocation AppendString(DumpFile& file, DumpArena& arena, const char* pszText, size_t nLength)
{
    // Each input byte yields at most one 2-byte unit, so this size leaves room for the units, the
    // length field and the terminator.
    auto* pUnits = static_cast<uint16_t*>(arena.Alloc(4 + (nLength + 1) * 4));
    if (!pUnits)
        return file.Append("\0\0\0\0\0\0", 6);
    size_t nUnits = 0;
    uint16_t* pOut = pUnits + 2;
    const auto* p = reinterpret_cast<const unsigned char*>(pszText);
    const unsigned char* pEnd = p + nLength;
    while (p < pEnd) {
        uint32_t nCode = *p++;
        // The lead byte sets how many continuation bytes follow and masks its own payload: 0xC3
        // 0xA9 gives 0x03, then 0xE9.
        int nMore = nCode >= 0xF0 ? 3 : nCode >= 0xE0 ? 2 : nCode >= 0xC0 ? 1 : 0;
        if (nMore)
            nCode &= 0x3Fu >> nMore;
        for (; nMore > 0 && p < pEnd && (*p & 0xC0) == 0x80; --nMore)
            nCode = (nCode << 6) | (*p++ & 0x3Fu);
        // A sequence cut short, or a value past U+10FFFF, becomes U+FFFD.
        if (nMore || nCode > 0x10FFFF)
            nCode = 0xFFFD;
        // Code points above the 16-bit range become surrogate pairs: U+1F600 gives 0xD83D 0xDE00.
        if (nCode >= 0x10000) {
            nCode -= 0x10000;
            pOut[nUnits++] = static_cast<uint16_t>(0xD800 + (nCode >> 10));
            pOut[nUnits++] = static_cast<uint16_t>(0xDC00 + (nCode & 0x3FF));
        } else {
            pOut[nUnits++] = static_cast<uint16_t>(nCode);
        }
    }
    pOut[nUnits] = 0;
    // The length counts the bytes of the units but not the terminator.
    uint32_t nBytes = static_cast<uint32_t>(nUnits * 2);
    std::memcpy(pUnits, &nBytes, 4);
    return file.Append(pUnits, 4 + nUnits * 2 + 2);
}

} // namespace platform::crash
