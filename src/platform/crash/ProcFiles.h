#pragma once

// Reading the process through /proc without faulting: a small file whole, and memory through
// /proc/self/mem, where an unmapped page gives a short read instead of a second fault.
// Signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

class DumpArena;

// Reads the whole of a small file into the arena; null when it does not open.
const char* ReadWholeFile(DumpArena& arena, const char* pszPath, size_t& nLength, size_t nMax);

// Reads process memory without faulting: short reads leave zeros.
bool ReadMemory(int hMem, uint64_t nAddress, void* pBuffer, size_t nSize);

} // namespace platform::crash
