#pragma once

// Whole reads and writes on a file descriptor. The system calls may stop early: an interruption
// by a signal (EINTR), or a short count on a pipe, a socket or a nearly full disk. These go on
// until the work is done, the file ends, or a real error comes, so callers need no loops of their
// own. Only the system calls themselves are used: they are safe in a signal handler and after a
// fork.
//
// Thread rules: none of their own; the descriptor's owner decides who may use it.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// Writes all nSize bytes. False on an error (errno says which), or when the file takes no more.
bool WriteAll(int hFile, const void* pData, size_t nSize);

// Reads until nSize bytes have arrived or the file ends: the count, below nSize only at the end,
// or -1 on an error (errno says which).
ssize_t ReadAll(int hFile, void* pBuffer, size_t nSize);

// The same at nOffset of the file, without moving its position (pread).
ssize_t ReadAllAt(int hFile, void* pBuffer, size_t nSize, uint64_t nOffset);

} // namespace platform
