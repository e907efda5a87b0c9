#include "platform/crash/StartupArea.h"

#include "platform/crash/ProcFiles.h"

#include <cstring>

#include <elf.h>

namespace platform::crash {

namespace {

// What the kernel tells of the area: the initial stack pointer and the program's file name each
// name the main stack; every address, those two included, may be its lowest.
struct StartupAddresses
{
    uint64_t nInitialSp = 0;
    uint64_t nFileName = 0;
    uint64_t arrAll[8]{};
    size_t nAll = 0;

    void Add(uint64_t nAddress)
    {
        if (nAddress != 0 && nAll < sizeof(arrAll) / sizeof(arrAll[0]))
            arrAll[nAll++] = nAddress;
    }
};

// /proc/self/stat: the initial stack pointer is field 28, the argument and environment strings
// start at fields 48 and 50. The command name (field 2) may hold blanks and parentheses, so the
// count starts after the last ')'.
void ReadStat(DumpArena& arena, StartupAddresses& addresses)
{
    size_t nLength = 0;
    const char* pData = ReadWholeFile(arena, "/proc/self/stat", nLength, 4096);
    if (!pData)
        return;
    const char* pEnd = pData + nLength;
    const char* p = pEnd;
    while (p > pData && p[-1] != ')')
        --p;
    if (p == pData)
        return;
    int nField = 2;
    while (p < pEnd) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        ++nField;
        uint64_t nValue = 0;
        bool bNumber = true;
        for (; p < pEnd && *p != ' ' && *p != '\n'; ++p) {
            bNumber = bNumber && *p >= '0' && *p <= '9';
            nValue = nValue * 10 + static_cast<uint64_t>(*p - '0');
        }
        if (!bNumber)
            continue;
        if (nField == 28)
            addresses.nInitialSp = nValue;
        if (nField == 28 || nField == 48 || nField == 50)
            addresses.Add(nValue);
    }
}

// /proc/self/auxv: the pointers to the random bytes, the file name and the platform strings.
void ReadAuxv(DumpArena& arena, StartupAddresses& addresses)
{
    size_t nLength = 0;
    const char* pData = ReadWholeFile(arena, "/proc/self/auxv", nLength, 8192);
    if (!pData)
        return;
    for (size_t nPos = 0; nPos + 2 * sizeof(uint64_t) <= nLength; nPos += 2 * sizeof(uint64_t)) {
        uint64_t nType = 0;
        uint64_t nValue = 0;
        std::memcpy(&nType, pData + nPos, sizeof(nType));
        std::memcpy(&nValue, pData + nPos + sizeof(nType), sizeof(nValue));
        if (nType == AT_NULL)
            break;
        if (nType == AT_EXECFN)
            addresses.nFileName = nValue;
        if (nType == AT_RANDOM || nType == AT_EXECFN || nType == AT_PLATFORM || nType == AT_BASE_PLATFORM)
            addresses.Add(nValue);
    }
}

const Mapping* FindMainStack(const StartupAddresses& addresses, const Mapping* arrMappings, size_t nMappings)
{
    if (const Mapping* pStack = FindMapping(arrMappings, nMappings, addresses.nInitialSp))
        return pStack;
    if (const Mapping* pStack = FindMapping(arrMappings, nMappings, addresses.nFileName))
        return pStack;
    for (size_t i = 0; i < nMappings; ++i) {
        if (SamePath(arrMappings[i], "[stack]", 7))
            return &arrMappings[i];
    }
    return nullptr;
}

} // namespace

MemoryRange FindStartupArea(DumpArena& arena, const Mapping* arrMappings, size_t nMappings)
{
    StartupAddresses addresses;
    ReadStat(arena, addresses);
    ReadAuxv(arena, addresses);
    const Mapping* pStack = FindMainStack(addresses, arrMappings, nMappings);
    if (!pStack)
        return MemoryRange{};
    uint64_t nStart = pStack->nEnd;
    for (size_t i = 0; i < addresses.nAll; ++i) {
        uint64_t nAddress = addresses.arrAll[i];
        if (nAddress >= pStack->nStart && nAddress < nStart)
            nStart = nAddress;
    }
    // Nothing told where the area begins: none of the main stack is safe to keep.
    if (nStart == pStack->nEnd)
        nStart = pStack->nStart;
    return MemoryRange{nStart, pStack->nEnd};
}

} // namespace platform::crash
