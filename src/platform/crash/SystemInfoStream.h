#pragma once

// The system info stream: the processor from cpuid, the processor count, and the kernel's
// version. Signal-safe; x86-64 only.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

void WriteSystemInfo(DumpContext& dump);

} // namespace platform::crash
