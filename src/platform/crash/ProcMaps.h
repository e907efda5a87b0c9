#pragma once

// The process's mappings as /proc/self/maps lists them, and the ELF modules among them with
// their GNU build ids, read from the images in memory. The paths point into the maps text they
// were parsed from. Signal-safe.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct Mapping
{
    uint64_t nStart = 0;
    uint64_t nEnd = 0;
    uint64_t nOffset = 0;
    uint64_t nInode = 0;
    bool bRead = false;
    bool bWrite = false;
    const char* pszPath = nullptr; // not terminated; nPathLength bytes
    size_t nPathLength = 0;
};

struct Module
{
    uint64_t nBase = 0;
    uint64_t nEnd = 0;
    const char* pszPath = nullptr;
    size_t nPathLength = 0;
    uint8_t arrBuildId[64]{};
    size_t nBuildIdLength = 0;
};

size_t ParseMaps(const char* pData, size_t nLength, Mapping* arrMappings, size_t nMax);
const Mapping* FindMapping(const Mapping* arrMappings, size_t nCount, uint64_t nAddress);
bool SamePath(const Mapping& a, const char* pszPath, size_t nLength);
// The mapped ELF images: each from its first mapping through the next ones of the same file.
size_t FindModules(int hMem, const Mapping* arrMappings, size_t nMappings, Module* arrModules, size_t nMax);

} // namespace platform::crash
