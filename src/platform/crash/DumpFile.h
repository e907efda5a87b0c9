#pragma once

// The dump file, written front to back; positions are the format's 32-bit offsets (RVAs). The
// first failed write is kept: everything after it is skipped, and IsGood says so, which is how
// the writer knows a dump is whole before it signs it. Signal-safe.
//
// Thread rules: one thread.

#include "platform/crash/MinidumpFormat.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

class DumpArena;

class DumpFile
{
public:
    explicit DumpFile(int hFile) : m_hFile(hFile) {}

    bool IsGood() const { return !m_bFailed; }
    uint32_t Position() const { return static_cast<uint32_t>(m_nPos); }

    // Appends the bytes; returns their location.
    MDLocation Append(const void* pData, size_t nSize);
    template <class T> MDLocation AppendRecord(const T& record) { return Append(&record, sizeof(record)); }

    // Writes at an earlier position (the header).
    void WriteAt(uint64_t nOffset, const void* pData, size_t nSize);

private:
    int m_hFile;
    uint64_t m_nPos = 0;
    bool m_bFailed = false;
};

// A string record: its length in bytes, then UTF-16 code units and a terminating zero unit.
MDLocation AppendString(DumpFile& file, DumpArena& arena, const char* pszText, size_t nLength);

} // namespace platform::crash
