/*
 * Copies a signal context's registers into a CapturedThread on x86-64; elsewhere it only marks
 * registers absent.
 */
#include "platform/crash/CapturedThread.h"

#include <cstring>

namespace platform {

void CaptureRegisters(const ucontext_t& context, CapturedThread& thread)
{
#if defined(__x86_64__)
    std::memcpy(thread.gregs, context.uc_mcontext.gregs, sizeof(thread.gregs));
    // fpregs can be null, so bHasFloat tells whether fpstate holds anything.
    thread.bHasFloat = context.uc_mcontext.fpregs != nullptr;
    if (thread.bHasFloat)
        std::memcpy(&thread.fpstate, context.uc_mcontext.fpregs, sizeof(thread.fpstate));
    thread.bHasRegisters = true;
#else
    (void)context;
    thread.bHasRegisters = false;
#endif
}

} // namespace platform
