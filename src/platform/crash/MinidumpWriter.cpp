/*
 * Writes a minidump through a context kept in an mmap arena: it reads the maps, finds the modules
 * and the start-up area, appends each stream in turn, then the directory, and last the header with
 * its signature. On other architectures a stub writes nothing.
 */
#include "platform/crash/MinidumpWriter.h"

#if !defined(__x86_64__)

namespace platform {

bool MinidumpWriter::Write(int, const CrashInfo&, const CapturedThread*, size_t)
{
    return false;
}

} // namespace platform

#else

#include "platform/crash/DumpArena.h"
#include "platform/crash/DumpContext.h"
#include "platform/crash/ExceptionStream.h"
#include "platform/crash/MemoryListStream.h"
#include "platform/crash/ModuleListStream.h"
#include "platform/crash/ProcFileStream.h"
#include "platform/crash/ProcFiles.h"
#include "platform/crash/SystemInfoStream.h"
#include "platform/crash/ThreadListStream.h"

#include <new>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

using namespace crash;

bool WriteDump(DumpContext& dump, const CrashInfo& crash, const CapturedThread* arrOthers, size_t nOthers)
{
    MDHeader header{};
    // A zero placeholder reserves the header's 32 bytes, so the streams start after it.
    dump.file.AppendRecord(header); // the real one goes in last

    size_t nMapsLength = 0;
    // The mapping and module paths point into this text, so it must outlive every stream below;
    // the arena keeps it until Write returns.
    const char* pMaps = ReadWholeFile(dump.arena, "/proc/self/maps", nMapsLength, 8 * 1024 * 1024);
    dump.arrMappings = static_cast<Mapping*>(dump.arena.Alloc(kMaxMappings * sizeof(Mapping)));
    dump.arrModules = static_cast<Module*>(dump.arena.Alloc(kMaxModules * sizeof(Module)));
    if (!pMaps || !dump.arrMappings || !dump.arrModules)
        return false;
    dump.nMappings = ParseMaps(pMaps, nMapsLength, dump.arrMappings, kMaxMappings);
    dump.nModules = FindModules(dump.hMem, dump.arrMappings, dump.nMappings, dump.arrModules, kMaxModules);
    dump.startupArea = FindStartupArea(dump.arena, dump.arrMappings, dump.nMappings);

    // Threads come first: they record crashContext, which the exception stream points at.
    WriteThreads(dump, crash, arrOthers, nOthers);
    WriteException(dump, crash);
    WriteSystemInfo(dump);
    WriteModules(dump);
    // Data segments are written before the memory list so that their ranges get listed.
    WriteDataSegments(dump);
    WriteMemoryList(dump);
    // The maps stream reuses the text read at the start rather than reading the file again.
    dump.AddStream(kLinuxMapsStream, dump.file.Append(pMaps, nMapsLength));
    CopyFileStream(dump, kLinuxProcStatusStream, "/proc/self/status");
    CopyFileStream(dump, kLinuxAuxvStream, "/proc/self/auxv");
    CopyFileStream(dump, kLinuxCpuInfoStream, "/proc/cpuinfo");

    MDLocation directory = dump.file.Append(dump.arrDirectory, dump.nStreams * sizeof(MDDirectory));
    header.nVersion = kVersion;
    header.nStreams = static_cast<uint32_t>(dump.nStreams);
    header.nDirectoryRva = directory.nRva;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    header.nTimeDateStamp = static_cast<uint32_t>(now.tv_sec);
    // A failed or cut-short file gets no header at all and so stays without a signature.
    if (!dump.file.IsGood())
        return false;
    // The signature last, once everything it vouches for is on disk.
    dump.file.WriteAt(0, &header, sizeof(header));
    header.nSignature = kSignature;
    dump.file.WriteAt(0, &header.nSignature, sizeof(header.nSignature));
    return dump.file.IsGood();
}

} // namespace

bool MinidumpWriter::Write(int hFile, const CrashInfo& crash, const CapturedThread* arrOthers, size_t nOthers)
{
    // Anonymous pages take memory only when first touched, so reserving 64 MiB costs little up
    // front.
    DumpArena arena(64 * 1024 * 1024);
    int hMem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    bool bWritten = false;
    if (arena.IsValid() && hMem >= 0) {
        // The writer's own tables are large; they live in the arena, not on the signal stack.
        void* pDump = arena.Alloc(sizeof(DumpContext));
        if (pDump) {
            // Placement new builds the context in the arena; it is destroyed by hand because the
            // arena only unmaps raw memory.
            DumpContext* pContext = new (pDump) DumpContext(hFile, arena, hMem);
            bWritten = WriteDump(*pContext, crash, arrOthers, nOthers);
            pContext->~DumpContext();
        }
    }
    // hFile belongs to the caller and stays open.
    if (hMem >= 0)
        close(hMem);
    return bWritten;
}

} // namespace platform

#endif
