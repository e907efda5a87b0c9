/*
 * Writes the thread list stream on x86-64. For each captured thread that has registers, its
 * context record and then its stack memory are appended, and a thread record notes where both
 * went. The records collect in a local array and are written after all of that per-thread data, as
 * a 32-bit count followed by the array, and this block is registered as the stream. The faulting
 * thread goes first, and the location of its context is kept in the dump context for the exception
 * stream.
 */
#include "platform/crash/ThreadListStream.h"

#include "platform/crash/DumpContext.h"

#include <cstring>

#if defined(__x86_64__)

namespace platform::crash {

namespace {

void FillContext(const CapturedThread& thread, MDContextAmd64& context)
{
    // Zeroed first, so that fields not set below, and the float area when the thread has none, go
    // out as zeros.
    std::memset(&context, 0, sizeof(context));
    const greg_t* r = thread.gregs;
    auto u = [](greg_t value) { return static_cast<uint64_t>(value); };
    context.nContextFlags = kContextAll | (thread.bHasFloat ? kContextFloat : 0);
    context.rax = u(r[REG_RAX]);
    context.rcx = u(r[REG_RCX]);
    context.rdx = u(r[REG_RDX]);
    context.rbx = u(r[REG_RBX]);
    context.rsp = u(r[REG_RSP]);
    context.rbp = u(r[REG_RBP]);
    context.rsi = u(r[REG_RSI]);
    context.rdi = u(r[REG_RDI]);
    context.r8 = u(r[REG_R8]);
    context.r9 = u(r[REG_R9]);
    context.r10 = u(r[REG_R10]);
    context.r11 = u(r[REG_R11]);
    context.r12 = u(r[REG_R12]);
    context.r13 = u(r[REG_R13]);
    context.r14 = u(r[REG_R14]);
    context.r15 = u(r[REG_R15]);
    context.rip = u(r[REG_RIP]);
    context.nEflags = static_cast<uint32_t>(r[REG_EFL]);
    // cs, gs and fs share one register slot; the top quarter holds ss on newer kernels.
    uint64_t nSegments = u(r[REG_CSGSFS]);
    context.nCs = static_cast<uint16_t>(nSegments);
    context.nGs = static_cast<uint16_t>(nSegments >> 16);
    context.nFs = static_cast<uint16_t>(nSegments >> 32);
    // For a slot value of 0x002B000000000033, cs is 0x33, gs and fs are 0, and ss is 0x2B.
    context.nSs = static_cast<uint16_t>(nSegments >> 48);
    if (thread.bHasFloat) {
        // The captured float state is copied as raw bytes, so it must be exactly the size of the
        // context's save area.
        static_assert(sizeof(thread.fpstate) == sizeof(context.arrFloatSave));
        std::memcpy(context.arrFloatSave, &thread.fpstate, sizeof(context.arrFloatSave));
        context.nMxCsr = thread.fpstate.mxcsr;
    }
}

// The thread's stack from just below its stack pointer to the top of its mapping; the main
// thread's ends where the start-up area begins, right above the outermost frame.
MDMemoryDescriptor AppendStack(DumpContext& dump, const CapturedThread& thread)
{
    uint64_t nSp = static_cast<uint64_t>(thread.gregs[REG_RSP]);
    const Mapping* pMapping = FindMapping(dump.arrMappings, dump.nMappings, nSp);
    if (!pMapping)
        return MDMemoryDescriptor{nSp, MDLocation{0, 0}};
    // The start lies kRedZone bytes below the stack pointer, rounded down to 16, or is 0 when the
    // pointer is lower than kRedZone. With rsp 0x1008 and a kRedZone of 0x80, 0xF88 rounds down to
    // 0xF80.
    uint64_t nStart = nSp >= kRedZone ? (nSp - kRedZone) & ~uint64_t(15) : 0;
    if (nStart < pMapping->nStart)
        nStart = pMapping->nStart;
    // At most kMaxStackBytes are kept, counted upward from the start.
    uint64_t nEnd = pMapping->nEnd - nStart > kMaxStackBytes ? nStart + kMaxStackBytes : pMapping->nEnd;
    // Only a stack that begins below the start-up area and runs into it is cut. An empty area (0,
    // 0) never matches, because no start is below 0.
    if (nStart < dump.startupArea.nStart && nEnd > dump.startupArea.nStart)
        nEnd = dump.startupArea.nStart;
    return dump.AppendMemory(nStart, nEnd - nStart);
}

} // namespace

void WriteThreads(DumpContext& dump, const CrashInfo& crash, const CapturedThread* arrOthers, size_t nOthers)
{
    MDThread arrThreads[kMaxThreads];
    size_t nThreads = 0;
    auto add = [&](const CapturedThread& thread) {
        // Threads without registers are skipped, and threads past kMaxThreads are dropped, so
        // nThreads never exceeds the array.
        if (!thread.bHasRegisters || nThreads >= kMaxThreads)
            return;
        MDContextAmd64 context;
        FillContext(thread, context);
        MDThread& record = arrThreads[nThreads++];
        record = MDThread{};
        record.nTid = static_cast<uint32_t>(thread.nTid);
        record.context = dump.file.AppendRecord(context);
        record.stack = AppendStack(dump, thread);
        // The thread is matched by address, so only crash.crashed itself sets the crash context,
        // and never an equal entry in arrOthers.
        if (&thread == &crash.crashed)
            dump.crashContext = record.context;
    };
    add(crash.crashed);
    for (size_t i = 0; i < nOthers; ++i)
        add(arrOthers[i]);
    uint32_t nCount = static_cast<uint32_t>(nThreads);
    // The stream begins at the count, after every context and stack appended above. It is 4 bytes
    // of count plus the records.
    uint32_t nRva = dump.file.Position();
    dump.file.AppendRecord(nCount);
    dump.file.Append(arrThreads, nThreads * sizeof(MDThread));
    dump.AddStream(kThreadListStream,
                   MDLocation{static_cast<uint32_t>(4 + nThreads * sizeof(MDThread)), nRva});
}

} // namespace platform::crash

#endif
