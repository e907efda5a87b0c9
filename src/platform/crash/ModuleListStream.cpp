/*
 * Appends each module's path string and build id record first, because the module records need
 * their offsets, then writes the count and the record array as one stream.
 */
#include "platform/crash/ModuleListStream.h"

#include "platform/crash/DumpArena.h"
#include "platform/crash/DumpContext.h"

#include <cstring>

namespace platform::crash {

void WriteModules(DumpContext& dump)
{
    // Without room in the arena, the module list stream is left out entirely.
    auto* arrRecords = static_cast<MDModule*>(dump.arena.Alloc(dump.nModules * sizeof(MDModule) + 1));
    if (!arrRecords)
        return;
    for (size_t i = 0; i < dump.nModules; ++i) {
        const Module& module = dump.arrModules[i];
        MDModule& record = arrRecords[i];
        record.nBase = module.nBase;
        // The size spans from the first to the last mapping that FindModules merged, gaps
        // included.
        record.nSize = static_cast<uint32_t>(module.nEnd - module.nBase);
        record.nNameRva = AppendString(dump.file, dump.arena, module.pszPath, module.nPathLength).nRva;
        if (module.nBuildIdLength) {
            // Code-view record: the signature, then only nBuildIdLength id bytes.
            uint8_t arrCv[4 + sizeof(module.arrBuildId)];
            std::memcpy(arrCv, &kElfBuildIdSignature, 4);
            std::memcpy(arrCv + 4, module.arrBuildId, module.nBuildIdLength);
            record.cvRecord = dump.file.Append(arrCv, 4 + module.nBuildIdLength);
        }
    }
    uint32_t nCount = static_cast<uint32_t>(dump.nModules);
    uint32_t nRva = dump.file.Position();
    dump.file.AppendRecord(nCount);
    dump.file.Append(arrRecords, dump.nModules * sizeof(MDModule));
    dump.AddStream(kModuleListStream,
                   MDLocation{static_cast<uint32_t>(4 + dump.nModules * sizeof(MDModule)), nRva});
}

} // namespace platform::crash
