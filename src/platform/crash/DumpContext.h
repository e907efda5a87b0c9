#pragma once

// What the stream writers share while one dump is written: the file, the arena, the process's
// memory, the mappings and modules read at the start, and the stream directory and memory list
// that fill up as the streams are written. It is large, so it lives in the arena, not on the
// signal stack. Signal-safe.
//
// Thread rules: one thread.

#include "platform/crash/DumpFile.h"
#include "platform/crash/MinidumpFormat.h"
#include "platform/crash/ProcMaps.h"
#include "platform/crash/StartupArea.h"

#include <cstddef>
#include <cstdint>

namespace platform::crash {

class DumpArena;

constexpr size_t kMaxStreams = 16;
constexpr size_t kMaxThreads = 512;
constexpr size_t kMaxMappings = 8192;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxMemory = kMaxThreads + 256;
constexpr uint64_t kMaxStackBytes = 1024 * 1024;    // from the stack pointer up
constexpr uint64_t kMaxDataBytes = 4 * 1024 * 1024; // one module's writable mapping
constexpr uint64_t kMaxAllDataBytes = 32 * 1024 * 1024;
constexpr size_t kRedZone = 128;

struct DumpContext
{
    DumpContext(int hFile, DumpArena& arenaIn, int hMemIn) : file(hFile), arena(arenaIn), hMem(hMemIn) {}

    // Lists a written stream in the directory.
    void AddStream(uint32_t nType, MDLocation location);
    // Copies nSize bytes of the process's memory from nStart into the file; unreadable parts
    // and whatever lies in the start-up area are zeros, so the size stays what the descriptor
    // says.
    MDMemoryDescriptor AppendMemory(uint64_t nStart, uint64_t nSize);

    DumpFile file;
    DumpArena& arena;
    int hMem;
    Mapping* arrMappings = nullptr;
    size_t nMappings = 0;
    Module* arrModules = nullptr;
    size_t nModules = 0;
    MemoryRange startupArea; // never copied: see StartupArea.h
    MDDirectory arrDirectory[kMaxStreams]{};
    size_t nStreams = 0;
    MDMemoryDescriptor arrMemory[kMaxMemory]{};
    size_t nMemory = 0;
    MDLocation crashContext{0, 0}; // the faulting thread's registers, for the exception stream
};

} // namespace platform::crash
