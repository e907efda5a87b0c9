#pragma once

// The top of the main thread's stack, where the kernel left what the program was started with:
// argc, the argument and environment pointer arrays, the auxiliary vector, the 16 random bytes
// the stack protector is seeded from, the argument and environment strings and the program's
// file name. A token on the command line or a proxy password in the environment sits there in
// clear text, so a dump leaves the whole area out. Found through /proc; signal-safe.

#include "platform/crash/ProcMaps.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

class DumpArena;

struct MemoryRange
{
    uint64_t nStart = 0;
    uint64_t nEnd = 0;

    bool IsEmpty() const { return nStart >= nEnd; }
};

// From the lowest address the kernel gives for the area (the initial stack pointer, where argc
// sits; the start of the argument and environment strings; the auxiliary vector's pointers to
// the random bytes, the file name and the platform strings) to the end of the mapping that holds
// it. When the kernel gives none of them inside that mapping, the whole "[stack]" mapping.
// Empty when no main stack is found.
MemoryRange FindStartupArea(DumpArena& arena, const Mapping* arrMappings, size_t nMappings);

} // namespace platform::crash
