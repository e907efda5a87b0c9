#pragma once

// The memory list: every piece of the process's memory copied into the dump so far (the
// stacks, the modules' data). Signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

// The modules' own writable data (their initialised globals).
void WriteDataSegments(DumpContext& dump);
// Lists the memory copied so far; written after every stream that copies memory.
void WriteMemoryList(DumpContext& dump);

} // namespace platform::crash
