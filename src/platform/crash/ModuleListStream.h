#pragma once

// The module list: each mapped ELF image with its path, and its build id as the code-view
// record debuggers match symbols by. Signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

void WriteModules(DumpContext& dump);

} // namespace platform::crash
