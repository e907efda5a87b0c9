/*
 * Reserves one anonymous mapping up front and hands out 16-byte aligned slices of it by moving an
 * offset forward; nothing is freed until the destructor unmaps the whole region.
 */
#include "platform/crash/DumpArena.h"

#include <sys/mman.h>

namespace platform::crash {

DumpArena::DumpArena(size_t nSize)
{
    void* p =
        mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
        m_p = static_cast<char*>(p);
        m_nSize = nSize;
    }
}

DumpArena::~DumpArena()
{
    if (m_p)
        munmap(m_p, m_nSize);
}

void* DumpArena::Alloc(size_t nBytes)
{
    // Rounds the used offset up to a multiple of 16: 33 bytes used gives a start of 48.
    size_t nStart = (m_nUsed + 15) & ~size_t(15);
    // The check is split in two so that nStart + nBytes cannot overflow.
    if (!m_p || nStart > m_nSize || nBytes > m_nSize - nStart)
        return nullptr;
    m_nUsed = nStart + nBytes;
    return m_p + nStart; // fresh anonymous pages are zero
}

} // namespace platform::crash
