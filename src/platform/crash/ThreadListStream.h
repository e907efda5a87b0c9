#pragma once

// The thread list: each thread with registers, its context record and its stack memory, the
// faulting thread first. Signal-safe; x86-64 only.

#include "platform/crash/CapturedThread.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

// Also notes where the faulting thread's context went, for the exception stream.
void WriteThreads(DumpContext& dump, const CrashInfo& crash, const CapturedThread* arrOthers, size_t nOthers);

} // namespace platform::crash
