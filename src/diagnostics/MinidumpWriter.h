#pragma once

// Writes a minidump of the running process in the standard format ("MDMP" header, stream
// directory) with the streams Linux debuggers read: system info, the exception, the thread list
// with registers and stack memory, the module list with each ELF build id as its code-view
// record, the writable data of the modules, and the process's /proc files (maps, status, command
// line, auxiliary vector, processor info).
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

#include <cstddef>
#include <cstdint>

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

// One thread's registers as its signal handler received them.
struct tagCapturedThread
{
    pid_t nTid = 0;
    bool bHasRegisters = false;
#if defined(__x86_64__)
    gregset_t gregs{};
    bool bHasFloat = false;
    struct _libc_fpstate fpstate
    {
    };
#endif
};

// The fault: the signal, its code and address, and the faulting thread's registers.
struct tagCrashInfo
{
    int nSignal = 0;
    int nCode = 0;
    uint64_t nAddress = 0;
    tagCapturedThread crashed;
};

// Copies the registers of a signal context into thread (keeps its tid).
void CaptureRegisters(const ucontext_t& context, tagCapturedThread& thread);

class MinidumpWriter
{
public:
    // Writes the dump into hFile, which must be empty and open for writing. arrOthers are the
    // process's other threads; those without registers are left out. False when the dump could
    // not be written whole (the file then has no signature).
    static bool Write(int hFile, const tagCrashInfo& crash, const tagCapturedThread* arrOthers,
                      size_t nOthers);
};
