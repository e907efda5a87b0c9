#pragma once

// The exception stream: the signal, its code and address, on the faulting thread. Signal-safe.

#include "platform/crash/CapturedThread.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

// Written after the thread list, whose record of the faulting thread it points at.
void WriteException(DumpContext& dump, const CrashInfo& crash);

} // namespace platform::crash
