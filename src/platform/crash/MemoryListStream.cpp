/*
 * Copies the modules' writable data into the dump, then writes the memory list of every range
 * copied so far.
 */
#include "platform/crash/MemoryListStream.h"

#include "platform/crash/DumpContext.h"

namespace platform::crash {

void WriteDataSegments(DumpContext& dump)
{
    uint64_t nTotal = 0;
    for (size_t i = 0; i < dump.nMappings; ++i) {
        const Mapping& mapping = dump.arrMappings[i];
        // Only readable, writable, file-backed mappings whose path matches a module's path
        // qualify.
        if (!mapping.bRead || !mapping.bWrite || mapping.nInode == 0)
            continue;
        bool bModule = false;
        for (size_t j = 0; j < dump.nModules && !bModule; ++j)
            bModule = SamePath(mapping, dump.arrModules[j].pszPath, dump.arrModules[j].nPathLength);
        uint64_t nSize = mapping.nEnd - mapping.nStart;
        // A mapping over 4 MiB, or one that would lift the total past 32 MiB, is skipped, but
        // later smaller ones can still fit.
        if (!bModule || nSize > kMaxDataBytes || nTotal + nSize > kMaxAllDataBytes)
            continue;
        dump.AppendMemory(mapping.nStart, nSize);
        nTotal += nSize;
    }
}

void WriteMemoryList(DumpContext& dump)
{
    uint32_t nCount = static_cast<uint32_t>(dump.nMemory);
    uint32_t nRva = dump.file.Position();
    dump.file.AppendRecord(nCount);
    // A count followed by the descriptors; the stream size is 4 bytes plus 16 per descriptor.
    dump.file.Append(dump.arrMemory, dump.nMemory * sizeof(MDMemoryDescriptor));
    dump.AddStream(kMemoryListStream,
                   MDLocation{static_cast<uint32_t>(4 + dump.nMemory * sizeof(MDMemoryDescriptor)), nRva});
}

} // namespace platform::crash
