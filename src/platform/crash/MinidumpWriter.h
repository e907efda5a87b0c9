#pragma once

// Writes a minidump of the running process in the standard format ("MDMP" header, stream
// directory) with the streams Linux debuggers read: system info, the exception, the thread list
// with registers and stack memory, the module list with each ELF build id as its code-view
// record, the writable data of the modules, and the process's /proc files (maps, status,
// auxiliary vector, processor info).
//
// The program's arguments and environment stay out: the dump has no command-line stream, and
// the top of the main stack, where the kernel put them (see StartupArea.h), is neither copied
// with the main thread's stack nor with any other memory.
//
// Everything here is safe inside a signal handler: no heap, no locks, no stdio; memory comes
// from mmap and every read of the process's memory goes through /proc/self/mem, so an unmapped
// page gives a short read instead of a second fault. The header, with its signature, is written
// last: a dump that was cut short never claims to be complete.
//
// x86-64 only; elsewhere Write writes nothing and returns false.
//
// Thread rules: any thread, one call at a time. The threads whose registers are passed in must
// stay parked while it runs, so their stacks hold still.

#include "platform/crash/CapturedThread.h"

#include <cstddef>

namespace platform {

class MinidumpWriter
{
public:
    // Writes the dump into hFile, which must be empty and open for writing. arrOthers are the
    // process's other threads; those without registers are left out. False when the dump could
    // not be written whole (the file then has no signature).
    static bool Write(int hFile, const CrashInfo& crash, const CapturedThread* arrOthers, size_t nOthers);
};

} // namespace platform
