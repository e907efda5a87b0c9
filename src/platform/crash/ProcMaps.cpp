/*
 * Parses /proc/self/maps into mappings that point into the maps text, groups consecutive mappings
 * of one ELF file into modules, and reads each module's GNU build id from its program headers in
 * memory. Every memory read goes through /proc/self/mem. ParseMaps must run first, and its text
 * must outlive the mappings and modules, whose paths are not copied.
 */
#include "platform/crash/ProcMaps.h"

#include "platform/crash/ProcFiles.h"

#include <cstring>

#include <elf.h>

namespace platform::crash {

namespace {

bool ParseHex(const char*& p, const char* pEnd, uint64_t& nValue)
{
    nValue = 0;
    const char* pStart = p;
    for (; p < pEnd; ++p) {
        char c = *p;
        // Lowercase hex only, as the maps file writes it; the result is false when no digit was
        // read.
        int nDigit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (nDigit < 0)
            break;
        nValue = nValue * 16 + static_cast<uint64_t>(nDigit);
    }
    return p != pStart;
}

void SkipBlanks(const char*& p, const char* pEnd)
{
    while (p < pEnd && *p == ' ')
        ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool ParseMapsLine(const char* p, const char* pEnd, Mapping& mapping)
{
    // The address range: 7f10a000-7f10c000 gives start 0x7f10a000 and end 0x7f10c000.
    if (!ParseHex(p, pEnd, mapping.nStart) || p >= pEnd || *p++ != '-' || !ParseHex(p, pEnd, mapping.nEnd))
        return false;
    SkipBlanks(p, pEnd);
    // Permissions are four characters, such as r-xp; only read and write are kept.
    if (pEnd - p < 4)
        return false;
    mapping.bRead = p[0] == 'r';
    mapping.bWrite = p[1] == 'w';
    p += 4;
    SkipBlanks(p, pEnd);
    if (!ParseHex(p, pEnd, mapping.nOffset))
        return false;
    SkipBlanks(p, pEnd);
    while (p < pEnd && *p != ' ')
        ++p; // the device
    SkipBlanks(p, pEnd);
    mapping.nInode = 0;
    for (; p < pEnd && *p >= '0' && *p <= '9'; ++p)
        mapping.nInode = mapping.nInode * 10 + static_cast<uint64_t>(*p - '0');
    SkipBlanks(p, pEnd);
    // The path runs to the end of the line, unterminated, so names with spaces stay whole;
    // anonymous mappings get length 0.
    mapping.pszPath = p;
    mapping.nPathLength = static_cast<size_t>(pEnd - p);
    return true;
}

// The GNU build id of the ELF image loaded at nBase, read from its notes in memory.
void ReadBuildId(int hMem, Module& module)
{
    Elf64_Ehdr header;
    // Requires a 64-bit ELF header with standard-size program header entries, at most 64 of them
    // to fit the local array.
    if (!ReadMemory(hMem, module.nBase, &header, sizeof(header)) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 64)
        return;
    Elf64_Phdr arrHeaders[64];
    if (!ReadMemory(hMem, module.nBase + header.e_phoff, arrHeaders, header.e_phnum * sizeof(Elf64_Phdr)))
        return;
    // The load bias: where the segment that starts the file sits, less its own address.
    uint64_t nBias = module.nBase;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        // For a shared object the first PT_LOAD has vaddr 0, so the bias equals the base; an
        // executable linked at 0x400000 and loaded there gets bias 0.
        if (arrHeaders[i].p_type == PT_LOAD && arrHeaders[i].p_offset == 0) {
            nBias = module.nBase - (arrHeaders[i].p_vaddr & ~uint64_t(0xFFF));
            break;
        }
    }
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const Elf64_Phdr& note = arrHeaders[i];
        if (note.p_type != PT_NOTE || note.p_filesz == 0)
            continue;
        uint8_t arrNotes[4096];
        // Only the first 4096 bytes of each note segment are searched.
        size_t nSize = note.p_filesz < sizeof(arrNotes) ? note.p_filesz : sizeof(arrNotes);
        if (!ReadMemory(hMem, nBias + note.p_vaddr, arrNotes, nSize))
            continue;
        size_t nPos = 0;
        while (nPos + sizeof(Elf64_Nhdr) <= nSize) {
            Elf64_Nhdr noteHeader;
            std::memcpy(&noteHeader, arrNotes + nPos, sizeof(noteHeader));
            // Name and descriptor are padded to 4 bytes: namesz 4 and descsz 20 put the next note
            // 12 + 4 + 20 = 36 bytes further on.
            size_t nName = (noteHeader.n_namesz + 3) & ~size_t(3);
            size_t nDesc = (noteHeader.n_descsz + 3) & ~size_t(3);
            size_t nNameAt = nPos + sizeof(noteHeader);
            // A note that runs past the bytes read ends the search of this segment.
            if (nNameAt + nName + nDesc > nSize)
                break;
            // The build id is the GNU note of type NT_GNU_BUILD_ID, kept only if it fits
            // arrBuildId; the first match wins.
            if (noteHeader.n_type == NT_GNU_BUILD_ID && noteHeader.n_namesz == 4 &&
                std::memcmp(arrNotes + nNameAt, "GNU", 4) == 0 && noteHeader.n_descsz > 0 &&
                noteHeader.n_descsz <= sizeof(module.arrBuildId)) {
                std::memcpy(module.arrBuildId, arrNotes + nNameAt + nName, noteHeader.n_descsz);
                module.nBuildIdLength = noteHeader.n_descsz;
                return;
            }
            nPos = nNameAt + nName + nDesc;
        }
    }
}

} // namespace

size_t ParseMaps(const char* pData, size_t nLength, Mapping* arrMappings, size_t nMax)
{
    size_t nCount = 0;
    const char* p = pData;
    const char* pEnd = pData + nLength;
    while (p < pEnd && nCount < nMax) {
        // Each newline ends a line; a last line without one still parses, and a line that does not
        // parse is skipped.
        const char* pLineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        if (!pLineEnd)
            pLineEnd = pEnd;
        if (ParseMapsLine(p, pLineEnd, arrMappings[nCount]))
            ++nCount;
        p = pLineEnd + 1;
    }
    return nCount;
}

// Linear search over half-open ranges; null when no mapping holds the address.
const Mapping* FindMapping(const Mapping* arrMappings, size_t nCount, uint64_t nAddress)
{
    for (size_t i = 0; i < nCount; ++i) {
        if (nAddress >= arrMappings[i].nStart && nAddress < arrMappings[i].nEnd)
            return &arrMappings[i];
    }
    return nullptr;
}

bool SamePath(const Mapping& a, const char* pszPath, size_t nLength)
{
    // Exact byte comparison, so a path that is a prefix of a longer path does not match.
    return a.nPathLength == nLength && std::memcmp(a.pszPath, pszPath, nLength) == 0;
}

size_t FindModules(int hMem, const Mapping* arrMappings, size_t nMappings, Module* arrModules, size_t nMax)
{
    size_t nCount = 0;
    for (size_t i = 0; i < nMappings && nCount < nMax; ++i) {
        const Mapping& first = arrMappings[i];
        // A module starts at a readable mapping with file offset 0 and an absolute path, whose
        // first bytes in memory are the ELF magic.
        if (first.nOffset != 0 || !first.bRead || first.nPathLength == 0 || first.pszPath[0] != '/')
            continue;
        char arrMagic[4];
        if (!ReadMemory(hMem, first.nStart, arrMagic, sizeof(arrMagic)) ||
            std::memcmp(arrMagic, ELFMAG, 4) != 0)
            continue;
        Module& module = arrModules[nCount++];
        module.nBase = first.nStart;
        module.nEnd = first.nEnd;
        module.pszPath = first.pszPath;
        module.nPathLength = first.nPathLength;
        // Following mappings with the same inode and path extend the module until the first one
        // that differs; a later mapping of the same file that comes after a different mapping is
        // not joined.
        for (size_t j = i + 1; j < nMappings; ++j) {
            if (arrMappings[j].nInode != first.nInode ||
                !SamePath(arrMappings[j], first.pszPath, first.nPathLength))
                break;
            module.nEnd = arrMappings[j].nEnd;
        }
        ReadBuildId(hMem, module);
    }
    return nCount;
}

} // namespace platform::crash
