/*
 * Fills the exception record from the crash: the signal as its code, the signal's code as its
 * flags, the fault address, and the location of the faulting thread's registers that the thread
 * list saved.
 */
#include "platform/crash/ExceptionStream.h"

#include "platform/crash/DumpContext.h"

namespace platform::crash {

void WriteException(DumpContext& dump, const CrashInfo& crash)
{
    MDExceptionStream exception{};
    exception.nTid = static_cast<uint32_t>(crash.crashed.nTid);
    exception.nCode = static_cast<uint32_t>(crash.nSignal);
    exception.nFlags = static_cast<uint32_t>(crash.nCode);
    exception.nAddress = crash.nAddress;
    exception.context = dump.crashContext;
    dump.AddStream(kExceptionStream, dump.file.AppendRecord(exception));
}

} // namespace platform::crash
