#pragma once

// What a fatal signal leaves to be written into a dump: the faulting thread's registers and the
// fault itself, and the other threads' registers handed over while they are parked. Plain data,
// filled inside signal handlers.

#include <cstdint>

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

namespace platform {

// One thread's registers as its signal handler received them.
struct CapturedThread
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
struct CrashInfo
{
    int nSignal = 0;
    int nCode = 0;
    uint64_t nAddress = 0;
    CapturedThread crashed;
};

// Copies the registers of a signal context into thread (keeps its tid).
void CaptureRegisters(const ucontext_t& context, CapturedThread& thread);

} // namespace platform
