#pragma once

// The Linux streams that hold one of the process's /proc files as it stands (status, command
// line, auxiliary vector, processor info). Signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct DumpContext;

// Leaves the stream out when the file does not open.
void CopyFileStream(DumpContext& dump, uint32_t nType, const char* pszPath);

} // namespace platform::crash
