#pragma once

// Memory for the dump writer, where the heap may be the very thing the fault broke: from mmap,
// handed out front to back and returned all at once. Signal-safe.
//
// Thread rules: one thread.

#include <cstddef>

namespace platform::crash {

class DumpArena
{
public:
    explicit DumpArena(size_t nSize);
    ~DumpArena();
    DumpArena(const DumpArena&) = delete;
    DumpArena& operator=(const DumpArena&) = delete;

    bool IsValid() const { return m_p != nullptr; }
    // Zeroed memory, 16-byte aligned; null when the arena is used up.
    void* Alloc(size_t nBytes);
    size_t Left() const { return m_nSize > m_nUsed ? m_nSize - m_nUsed - 16 : 0; }

private:
    char* m_p = nullptr;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
};

} // namespace platform::crash
