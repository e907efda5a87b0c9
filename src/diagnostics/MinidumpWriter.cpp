/*
 * Writes a minidump of the crashing process on x86-64 Linux; on other machines it only records
 * that no registers were captured and reports failure. Write maps a 64 MiB arena and opens
 * /proc/self/mem, then builds a Dump inside the arena. That Dump parses /proc/self/maps into
 * mappings, groups them into ELF modules with their build ids, and appends the streams one after
 * another through DumpFile. Each stream records its location in a fixed directory. The directory
 * goes last, followed by the header and then the signature. Process memory is read through pread
 * on /proc/self/mem, so unmapped addresses give errors instead of faults.
 */
#include "diagnostics/MinidumpWriter.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Takes the general registers, and the floating-point area when the context has one, out of the
// signal context for the thread.
void CaptureRegisters(const ucontext_t& context, tagCapturedThread& thread)
{
#if defined(__x86_64__)
    std::memcpy(thread.gregs, context.uc_mcontext.gregs, sizeof(thread.gregs));
    // A context without a floating-point pointer gives a thread with integer registers only.
    thread.bHasFloat = context.uc_mcontext.fpregs != nullptr;
    if (thread.bHasFloat)
        std::memcpy(&thread.fpstate, context.uc_mcontext.fpregs, sizeof(thread.fpstate));
    thread.bHasRegisters = true;
#else
    (void)context;
    // Threads marked without registers are left out of the thread list.
    thread.bHasRegisters = false;
#endif
}

#if !defined(__x86_64__)

// Without the x86-64 record layouts, no dump is written and the caller sees failure.
bool MinidumpWriter::Write(int, const tagCrashInfo&, const tagCapturedThread*, size_t)
{
    return false;
}

#else

namespace {

// The format's records. The format packs them to 4 bytes.
constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kLinuxCpuInfoStream = 0x47670003;
constexpr uint32_t kLinuxProcStatusStream = 0x47670004;
constexpr uint32_t kLinuxCmdLineStream = 0x47670006;
constexpr uint32_t kLinuxAuxvStream = 0x47670008;
constexpr uint32_t kLinuxMapsStream = 0x47670009;
constexpr uint32_t kElfBuildIdSignature = 0x4270454C; // "BpEL"
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextAll = kContextAmd64 | 0x1 | 0x2 | 0x4; // control, integer, segments
constexpr uint32_t kContextFloat = kContextAmd64 | 0x8;

#pragma pack(push, 4)
// Every reference inside the file is one of these: a byte count and a 32-bit offset from the
// file's start.
struct MDLocation
{
    uint32_t nDataSize;
    uint32_t nRva;
};
struct MDMemoryDescriptor
{
    uint64_t nStart;
    MDLocation memory;
};
struct MDHeader
{
    uint32_t nSignature;
    uint32_t nVersion;
    uint32_t nStreams;
    uint32_t nDirectoryRva;
    uint32_t nChecksum;
    uint32_t nTimeDateStamp;
    uint64_t nFlags;
};
struct MDDirectory
{
    uint32_t nType;
    MDLocation location;
};
struct MDThread
{
    uint32_t nTid;
    uint32_t nSuspendCount;
    uint32_t nPriorityClass;
    uint32_t nPriority;
    uint64_t nTeb;
    MDMemoryDescriptor stack;
    MDLocation context;
};
// The register block that each thread record and the exception stream point at. Only the fields
// FillContext sets carry values; the rest stay zero.
struct MDContextAmd64
{
    uint64_t arrHome[6];
    uint32_t nContextFlags;
    uint32_t nMxCsr;
    uint16_t nCs, nDs, nEs, nFs, nGs, nSs;
    uint32_t nEflags;
    uint64_t arrDebug[6];
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t arrFloatSave[512];
    uint8_t arrVector[26 * 16];
    uint64_t nVectorControl;
    uint64_t arrBranch[5];
};
struct MDModule
{
    uint64_t nBase;
    uint32_t nSize;
    uint32_t nChecksum;
    uint32_t nTimeDateStamp;
    uint32_t nNameRva;
    uint32_t arrVersionInfo[13];
    MDLocation cvRecord;
    MDLocation miscRecord;
    uint64_t nReserved0;
    uint64_t nReserved1;
};
struct MDExceptionStream
{
    uint32_t nTid;
    uint32_t nAlignment;
    uint32_t nCode;
    uint32_t nFlags;
    uint64_t nRecord;
    uint64_t nAddress;
    uint32_t nParameters;
    uint32_t nUnused;
    uint64_t arrInformation[15];
    MDLocation context;
};
struct MDSystemInfo
{
    uint16_t nArchitecture;
    uint16_t nLevel;
    uint16_t nRevision;
    uint8_t nProcessors;
    uint8_t nProductType;
    uint32_t nMajor;
    uint32_t nMinor;
    uint32_t nBuild;
    uint32_t nPlatform;
    uint32_t nCsdRva;
    uint16_t nSuiteMask;
    uint16_t nReserved;
    uint32_t arrVendor[3];
    uint32_t nVersionInfo;
    uint32_t nFeatureInfo;
    uint32_t nAmdExtended;
};
#pragma pack(pop)
// These sizes are what the packed layouts must come to in the file; a change to any field fails
// the build.
static_assert(sizeof(MDHeader) == 32 && sizeof(MDDirectory) == 12 && sizeof(MDThread) == 48);
static_assert(sizeof(MDContextAmd64) == 1232 && sizeof(MDModule) == 108);
static_assert(sizeof(MDExceptionStream) == 168 && sizeof(MDSystemInfo) == 56);

// Hard caps that keep the tables in fixed arrays. Data past a cap is dropped, not grown into.
constexpr size_t kMaxStreams = 16;
constexpr size_t kMaxThreads = 512;
constexpr size_t kMaxMappings = 8192;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxMemory = kMaxThreads + 256;
constexpr uint64_t kMaxStackBytes = 1024 * 1024;    // from the stack pointer up
constexpr uint64_t kMaxDataBytes = 4 * 1024 * 1024; // one module's writable mapping
constexpr uint64_t kMaxAllDataBytes = 32 * 1024 * 1024;
// Bytes below the stack pointer that a function may still use without moving it, so the stack copy
// starts that far down.
constexpr size_t kRedZone = 128;

// Memory from mmap, handed out front to back and returned all at once.
class Arena
{
public:
    // MAP_NORESERVE keeps the 64 MiB from being charged until pages are touched. On failure m_p
    // stays null and IsValid is false.
    explicit Arena(size_t nSize)
    {
        void* p =
            mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            m_p = static_cast<char*>(p);
            m_nSize = nSize;
        }
    }
    ~Arena()
    {
        if (m_p)
            munmap(m_p, m_nSize);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    bool IsValid() const { return m_p != nullptr; }
    // Zeroed memory, 16-byte aligned; null when the arena is used up.
    void* Alloc(size_t nBytes)
    {
        // Rounds the used size up to 16. Example: 20 used gives a start of 32. The second test
        // avoids overflow when nBytes is huge.
        size_t nStart = (m_nUsed + 15) & ~size_t(15);
        if (!m_p || nStart > m_nSize || nBytes > m_nSize - nStart)
            return nullptr;
        m_nUsed = nStart + nBytes;
        // Memory is never handed out twice, so every block comes from untouched pages.
        return m_p + nStart; // fresh anonymous pages are zero
    }
    // Keeps 16 bytes back for the alignment that the next Alloc may add.
    size_t Left() const { return m_nSize > m_nUsed ? m_nSize - m_nUsed - 16 : 0; }

private:
    char* m_p = nullptr;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
};

// The dump file, written front to back; positions are the format's 32-bit offsets (RVAs).
class DumpFile
{
public:
    // The file descriptor is borrowed: nothing here closes it. Once one write fails, every later
    // write is skipped, and IsGood stays false.
    explicit DumpFile(int hFile) : m_hFile(hFile) {}

    bool IsGood() const { return !m_bFailed; }
    uint32_t Position() const { return static_cast<uint32_t>(m_nPos); }

    // Appends the bytes; returns their location.
    MDLocation Append(const void* pData, size_t nSize)
    {
        // The location is computed before writing and returned even on failure, so callers can
        // always store it.
        MDLocation location{static_cast<uint32_t>(nSize), Position()};
        // RVAs are 32-bit, so data that would end past 4 GiB marks the file failed instead of
        // wrapping.
        if (m_nPos + nSize > UINT32_MAX) {
            m_bFailed = true;
            return location;
        }
        const char* p = static_cast<const char*>(pData);
        size_t nLeft = nSize;
        // A write can be short or interrupted. The loop retries on EINTR and treats 0 or another
        // error as failure.
        while (nLeft > 0 && !m_bFailed) {
            ssize_t n = write(m_hFile, p, nLeft);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_bFailed = true;
                break;
            }
            p += n;
            nLeft -= static_cast<size_t>(n);
        }
        // The position moves by the full size even after a failure, so later locations stay
        // consistent with what a good file would hold.
        m_nPos += nSize;
        return location;
    }
    template <class T> MDLocation AppendRecord(const T& record) { return Append(&record, sizeof(record)); }

    // Writes at an earlier position (the header).
    void WriteAt(uint64_t nOffset, const void* pData, size_t nSize)
    {
        const char* p = static_cast<const char*>(pData);
        while (nSize > 0 && !m_bFailed) {
            // pwrite leaves the file offset that Append relies on untouched.
            ssize_t n = pwrite(m_hFile, p, nSize, static_cast<off_t>(nOffset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_bFailed = true;
                break;
            }
            p += n;
            nSize -= static_cast<size_t>(n);
            nOffset += static_cast<uint64_t>(n);
        }
    }

private:
    int m_hFile;
    uint64_t m_nPos = 0;
    bool m_bFailed = false;
};

// One parsed line of /proc/self/maps. pszPath points into the maps text held in the arena, so it
// lives as long as the arena.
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

// One loaded ELF image: the span from its first mapping to the last consecutive mapping of the
// same file, and up to 64 bytes of build id.
struct Module
{
    uint64_t nBase = 0;
    uint64_t nEnd = 0;
    const char* pszPath = nullptr;
    size_t nPathLength = 0;
    uint8_t arrBuildId[64]{};
    size_t nBuildIdLength = 0;
};

// Reads the whole of a small file into the arena; null when it does not open.
const char* ReadWholeFile(Arena& arena, const char* pszPath, size_t& nLength, size_t nMax)
{
    nLength = 0;
    int hFile = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return nullptr;
    // At most what the arena has left. The whole cap is allocated before reading, because the
    // file's size is not asked for.
    nMax = nMax < arena.Left() ? nMax : arena.Left();
    char* pData = static_cast<char*>(arena.Alloc(nMax));
    if (!pData) {
        close(hFile);
        return nullptr;
    }
    // Reads until end of file or the cap. A file larger than the cap is cut at nMax bytes.
    while (nLength < nMax) {
        ssize_t n = read(hFile, pData + nLength, nMax - nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nLength += static_cast<size_t>(n);
    }
    close(hFile);
    // A file that opens but fails to read still returns the buffer, with nLength counting what was
    // read.
    return pData;
}

// Reads process memory without faulting: short reads leave zeros.
bool ReadMemory(int hMem, uint64_t nAddress, void* pBuffer, size_t nSize)
{
    // The address is the file offset into /proc/self/mem. On failure the buffer keeps whatever
    // part was already read.
    size_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = pread(hMem, static_cast<char*>(pBuffer) + nDone, nSize - nDone,
                          static_cast<off_t>(nAddress + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

// Reads lowercase hex digits only, which is how maps prints its numbers, and stops at the first
// other character. False when no digit was found.
bool ParseHex(const char*& p, const char* pEnd, uint64_t& nValue)
{
    nValue = 0;
    const char* pStart = p;
    for (; p < pEnd; ++p) {
        char c = *p;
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
    // Example: "7f10-7f20 r-xp 00001000 08:01 4242   /usr/lib/a.so" gives start 0x7f10, end
    // 0x7f20, offset 0x1000, inode 4242 and that path. Only the first two permission letters are
    // kept.
    if (!ParseHex(p, pEnd, mapping.nStart) || p >= pEnd || *p++ != '-' || !ParseHex(p, pEnd, mapping.nEnd))
        return false;
    SkipBlanks(p, pEnd);
    if (pEnd - p < 4)
        return false;
    mapping.bRead = p[0] == 'r';
    mapping.bWrite = p[1] == 'w';
    p += 4;
    SkipBlanks(p, pEnd);
    if (!ParseHex(p, pEnd, mapping.nOffset))
        return false;
    SkipBlanks(p, pEnd);
    // The device field "major:minor" is skipped, not parsed.
    while (p < pEnd && *p != ' ')
        ++p; // the device
    SkipBlanks(p, pEnd);
    mapping.nInode = 0;
    for (; p < pEnd && *p >= '0' && *p <= '9'; ++p)
        mapping.nInode = mapping.nInode * 10 + static_cast<uint64_t>(*p - '0');
    SkipBlanks(p, pEnd);
    // The path runs to the line's end and may be empty (anonymous memory) or a bracketed name such
    // as [stack].
    mapping.pszPath = p;
    mapping.nPathLength = static_cast<size_t>(pEnd - p);
    return true;
}

// Lines that do not parse are skipped without using a slot; parsing stops once nMax mappings are
// filled.
size_t ParseMaps(const char* pData, size_t nLength, Mapping* arrMappings, size_t nMax)
{
    size_t nCount = 0;
    const char* p = pData;
    const char* pEnd = pData + nLength;
    while (p < pEnd && nCount < nMax) {
        const char* pLineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
        if (!pLineEnd)
            pLineEnd = pEnd;
        if (ParseMapsLine(p, pLineEnd, arrMappings[nCount]))
            ++nCount;
        // Without a final newline, p moves past pEnd and the loop ends.
        p = pLineEnd + 1;
    }
    return nCount;
}

// A linear search; the first mapping holding the address wins.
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
    return a.nPathLength == nLength && std::memcmp(a.pszPath, pszPath, nLength) == 0;
}

// The GNU build id of the ELF image loaded at nBase, read from its notes in memory.
void ReadBuildId(int hMem, Module& module)
{
    Elf64_Ehdr header;
    // Gives up on anything that is not a 64-bit ELF header with standard-sized program headers.
    // More than 64 headers would not fit the local array.
    if (!ReadMemory(hMem, module.nBase, &header, sizeof(header)) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 64)
        return;
    Elf64_Phdr arrHeaders[64];
    if (!ReadMemory(hMem, module.nBase + header.e_phoff, arrHeaders, header.e_phnum * sizeof(Elf64_Phdr)))
        return;
    // The load bias: where the segment that starts the file sits, less its own address.
    uint64_t nBias = module.nBase;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        if (arrHeaders[i].p_type == PT_LOAD && arrHeaders[i].p_offset == 0) {
            // Example: a shared object whose first segment has p_vaddr 0 has a bias equal to its
            // base. An executable linked at 0x400000 and loaded there has a bias of 0. The page
            // bits are masked off because the mapping starts on a page.
            nBias = module.nBase - (arrHeaders[i].p_vaddr & ~uint64_t(0xFFF));
            break;
        }
    }
    for (size_t i = 0; i < header.e_phnum; ++i) {
        const Elf64_Phdr& note = arrHeaders[i];
        if (note.p_type != PT_NOTE || note.p_filesz == 0)
            continue;
        uint8_t arrNotes[4096];
        // Only the first 4 KiB of each note segment is searched.
        size_t nSize = note.p_filesz < sizeof(arrNotes) ? note.p_filesz : sizeof(arrNotes);
        if (!ReadMemory(hMem, nBias + note.p_vaddr, arrNotes, nSize))
            continue;
        size_t nPos = 0;
        while (nPos + sizeof(Elf64_Nhdr) <= nSize) {
            Elf64_Nhdr noteHeader;
            std::memcpy(&noteHeader, arrNotes + nPos, sizeof(noteHeader));
            // Name and descriptor are each padded to 4 bytes. Example: n_namesz 4 ("GNU" and its
            // zero) and n_descsz 20 give 4 and 20, so the next note starts 12 + 24 bytes on.
            size_t nName = (noteHeader.n_namesz + 3) & ~size_t(3);
            size_t nDesc = (noteHeader.n_descsz + 3) & ~size_t(3);
            size_t nNameAt = nPos + sizeof(noteHeader);
            if (nNameAt + nName + nDesc > nSize)
                break;
            // The first GNU build id found wins. One longer than 64 bytes is passed over.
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

// A module starts at a readable mapping of file offset 0 with an absolute path whose memory begins
// with the ELF magic. Mappings of other files, anonymous memory and bracketed names are skipped.
size_t FindModules(int hMem, const Mapping* arrMappings, size_t nMappings, Module* arrModules, size_t nMax)
{
    size_t nCount = 0;
    for (size_t i = 0; i < nMappings && nCount < nMax; ++i) {
        const Mapping& first = arrMappings[i];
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
        // The module grows over the following mappings while they share the inode and path; the
        // first mapping that differs ends it. A gap between the same file's mappings is therefore
        // counted in the module.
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

// A string record: its length in bytes, then UTF-16 code units and a terminating zero unit.
MDLocation AppendString(DumpFile& file, Arena& arena, const char* pszText, size_t nLength)
{
    // Room for two 16-bit units per input byte plus the length and terminator, which covers the
    // worst case. Each UTF-8 byte yields at most one unit, and each 4-byte sequence yields two.
    auto* pUnits = static_cast<uint16_t*>(arena.Alloc(4 + (nLength + 1) * 4));
    if (!pUnits)
        return file.Append("\0\0\0\0\0\0", 6);
    size_t nUnits = 0;
    uint16_t* pOut = pUnits + 2;
    const auto* p = reinterpret_cast<const unsigned char*>(pszText);
    const unsigned char* pEnd = p + nLength;
    while (p < pEnd) {
        uint32_t nCode = *p++;
        // The lead byte sets how many continuation bytes follow, and its own data bits are masked.
        // Example: "é" is C3 A9: 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        int nMore = nCode >= 0xF0 ? 3 : nCode >= 0xE0 ? 2 : nCode >= 0xC0 ? 1 : 0;
        if (nMore)
            nCode &= 0x3Fu >> nMore;
        for (; nMore > 0 && p < pEnd && (*p & 0xC0) == 0x80; --nMore)
            nCode = (nCode << 6) | (*p++ & 0x3Fu);
        // A sequence cut short, or a value past U+10FFFF, becomes U+FFFD.
        if (nMore || nCode > 0x10FFFF)
            nCode = 0xFFFD;
        // Code points above the first plane become a surrogate pair. Example: U+1F600 less 0x10000
        // is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (nCode >= 0x10000) {
            nCode -= 0x10000;
            pOut[nUnits++] = static_cast<uint16_t>(0xD800 + (nCode >> 10));
            pOut[nUnits++] = static_cast<uint16_t>(0xDC00 + (nCode & 0x3FF));
        } else {
            pOut[nUnits++] = static_cast<uint16_t>(nCode);
        }
    }
    pOut[nUnits] = 0;
    uint32_t nBytes = static_cast<uint32_t>(nUnits * 2);
    // The stored length counts bytes of units without the terminator, though the terminator is
    // written after them.
    std::memcpy(pUnits, &nBytes, 4);
    return file.Append(pUnits, 4 + nUnits * 2 + 2);
}

// Converts captured registers into the file's register block. Fields with no captured source stay
// zero from the memset.
void FillContext(const tagCapturedThread& thread, MDContextAmd64& context)
{
    std::memset(&context, 0, sizeof(context));
    const greg_t* r = thread.gregs;
    auto u = [](greg_t value) { return static_cast<uint64_t>(value); };
    // The flags tell a reader which parts of the block hold values; the float part is claimed only
    // when it was captured.
    context.nContextFlags = kContextAll | (thread.bHasFloat ? kContextFloat : 0);
    context.rax = u(r[REG_RAX]);
    context.rcx = u(r[REG_RCX]);
    context.rdx = u(r[REG_RDX]);
    context.rbx = u(r[REG_RBX]);
    context.rsp = u(r[REG_RSP]);
    context.rbp = u(r[REG_RBP]);
    context.rsi = u(r[REG_RSI]);
    context.rdi = u(r[REG_RDI]);
    context.r8 = u(r[REG_R8]);
    context.r9 = u(r[REG_R9]);
    context.r10 = u(r[REG_R10]);
    context.r11 = u(r[REG_R11]);
    context.r12 = u(r[REG_R12]);
    context.r13 = u(r[REG_R13]);
    context.r14 = u(r[REG_R14]);
    context.r15 = u(r[REG_R15]);
    context.rip = u(r[REG_RIP]);
    context.nEflags = static_cast<uint32_t>(r[REG_EFL]);
    // cs, gs and fs share one register slot; the top quarter holds ss on newer kernels.
    uint64_t nSegments = u(r[REG_CSGSFS]);
    context.nCs = static_cast<uint16_t>(nSegments);
    context.nGs = static_cast<uint16_t>(nSegments >> 16);
    context.nFs = static_cast<uint16_t>(nSegments >> 32);
    context.nSs = static_cast<uint16_t>(nSegments >> 48);
    // The 512-byte FXSAVE image is copied as it is, and MXCSR is also copied into its own field.
    if (thread.bHasFloat) {
        static_assert(sizeof(thread.fpstate) == sizeof(context.arrFloatSave));
        std::memcpy(context.arrFloatSave, &thread.fpstate, sizeof(context.arrFloatSave));
        context.nMxCsr = thread.fpstate.mxcsr;
    }
}

// One dump being written. It holds the parsed maps and modules, the stream directory and the list
// of memory ranges. It is built in the arena, and every stream is appended in the order Write
// calls them.
class Dump
{
public:
    Dump(int hFile, Arena& arena, int hMem) : m_file(hFile), m_arena(arena), m_hMem(hMem) {}

    bool Write(const tagCrashInfo& crash, const tagCapturedThread* arrOthers, size_t nOthers)
    {
        // A zero header holds offset 0, so stream offsets start after it. With no signature yet, a
        // file cut short is not taken for a dump.
        MDHeader header{};
        m_file.AppendRecord(header); // the real one goes in last

        size_t nMapsLength = 0;
        // The maps text is kept whole: it is parsed here and also written out as its own stream
        // below. Lines past 8 MiB are lost.
        const char* pMaps = ReadWholeFile(m_arena, "/proc/self/maps", nMapsLength, 8 * 1024 * 1024);
        m_arrMappings = static_cast<Mapping*>(m_arena.Alloc(kMaxMappings * sizeof(Mapping)));
        m_arrModules = static_cast<Module*>(m_arena.Alloc(kMaxModules * sizeof(Module)));
        // Without the maps or the tables, nothing beyond the zero header is written and the dump
        // fails.
        if (!pMaps || !m_arrMappings || !m_arrModules)
            return false;
        m_nMappings = ParseMaps(pMaps, nMapsLength, m_arrMappings, kMaxMappings);
        m_nModules = FindModules(m_hMem, m_arrMappings, m_nMappings, m_arrModules, kMaxModules);

        // Threads must come before the exception stream, which points at the crashed thread's
        // context recorded here.
        WriteThreads(crash, arrOthers, nOthers);
        WriteException(crash);
        WriteSystemInfo();
        WriteModules();
        WriteDataSegments();
        // The memory list goes after the stacks and data segments, because their descriptors are
        // gathered as they are appended.
        WriteMemoryList();
        AddStream(kLinuxMapsStream, m_file.Append(pMaps, nMapsLength));
        CopyFileStream(kLinuxProcStatusStream, "/proc/self/status");
        CopyFileStream(kLinuxCmdLineStream, "/proc/self/cmdline");
        CopyFileStream(kLinuxAuxvStream, "/proc/self/auxv");
        CopyFileStream(kLinuxCpuInfoStream, "/proc/cpuinfo");

        // The directory holds one entry per stream that was added: ten at most here, within the 16
        // slots.
        MDLocation directory = m_file.Append(m_arrDirectory, m_nStreams * sizeof(MDDirectory));
        header.nVersion = kVersion;
        header.nStreams = static_cast<uint32_t>(m_nStreams);
        header.nDirectoryRva = directory.nRva;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        header.nTimeDateStamp = static_cast<uint32_t>(now.tv_sec);
        // A failed write anywhere leaves the zero header in place and reports failure.
        if (!m_file.IsGood())
            return false;
        // The signature last, once everything it vouches for is on disk.
        m_file.WriteAt(0, &header, sizeof(header));
        header.nSignature = kSignature;
        // Written on its own after the rest of the header, so a signature on disk means the header
        // beside it was written.
        m_file.WriteAt(0, &header.nSignature, sizeof(header.nSignature));
        return m_file.IsGood();
    }

private:
    // Entries past kMaxStreams are dropped while their data stays in the file.
    void AddStream(uint32_t nType, MDLocation location)
    {
        if (m_nStreams < kMaxStreams)
            m_arrDirectory[m_nStreams++] = MDDirectory{nType, location};
    }

    // Copies nSize bytes of the process's memory from nStart into the file; unreadable parts
    // are zeros, so the size stays what the descriptor says.
    MDMemoryDescriptor AppendMemory(uint64_t nStart, uint64_t nSize)
    {
        // The descriptor takes the current position before any bytes go out.
        MDMemoryDescriptor descriptor{nStart, MDLocation{static_cast<uint32_t>(nSize), m_file.Position()}};
        // Static storage keeps the 64 KiB chunk off the stack that the crash runs on.
        static char s_arrChunk[64 * 1024];
        uint64_t nDone = 0;
        while (nDone < nSize) {
            size_t nPiece =
                nSize - nDone < sizeof(s_arrChunk) ? static_cast<size_t>(nSize - nDone) : sizeof(s_arrChunk);
            // Any chunk that cannot be read whole is written as all zeros, even if part of it was
            // readable.
            if (!ReadMemory(m_hMem, nStart + nDone, s_arrChunk, nPiece))
                std::memset(s_arrChunk, 0, nPiece);
            m_file.Append(s_arrChunk, nPiece);
            nDone += nPiece;
        }
        // Ranges past kMaxMemory are still written but are not listed in the memory list.
        if (m_nMemory < kMaxMemory)
            m_arrMemory[m_nMemory++] = descriptor;
        return descriptor;
    }

    // The thread's stack from just below its stack pointer to the top of its mapping.
    MDMemoryDescriptor AppendStack(const tagCapturedThread& thread)
    {
        uint64_t nSp = static_cast<uint64_t>(thread.gregs[REG_RSP]);
        const Mapping* pMapping = FindMapping(m_arrMappings, m_nMappings, nSp);
        // A stack pointer outside every mapping gives an empty descriptor, and no memory is
        // written.
        if (!pMapping)
            return MDMemoryDescriptor{nSp, MDLocation{0, 0}};
        // Starts 128 bytes below the stack pointer, rounded down to 16, and never below the
        // mapping. Example: sp 0x7ffc1008 gives 0x7ffc0f80.
        uint64_t nStart = nSp >= kRedZone ? (nSp - kRedZone) & ~uint64_t(15) : 0;
        if (nStart < pMapping->nStart)
            nStart = pMapping->nStart;
        // The copy runs to the mapping's end, or 1 MiB from the start when the mapping reaches
        // further.
        uint64_t nEnd = pMapping->nEnd - nStart > kMaxStackBytes ? nStart + kMaxStackBytes : pMapping->nEnd;
        return AppendMemory(nStart, nEnd - nStart);
    }

    // The crashed thread comes first, then the others in the order given. Each entry's context and
    // stack go into the file before the list itself. The list is a 4-byte count followed by
    // records; for three threads it takes 4 + 3 × 48 = 148 bytes.
    void WriteThreads(const tagCrashInfo& crash, const tagCapturedThread* arrOthers, size_t nOthers)
    {
        MDThread arrThreads[kMaxThreads];
        size_t nThreads = 0;
        auto add = [&](const tagCapturedThread& thread) {
            // Threads without captured registers are left out, as is any thread past 512.
            if (!thread.bHasRegisters || nThreads >= kMaxThreads)
                return;
            MDContextAmd64 context;
            FillContext(thread, context);
            MDThread& record = arrThreads[nThreads++];
            record = MDThread{};
            record.nTid = static_cast<uint32_t>(thread.nTid);
            record.context = m_file.AppendRecord(context);
            record.stack = AppendStack(thread);
            // Matched by address, so only the crash's own record, not a copy, sets the exception's
            // context.
            if (&thread == &crash.crashed)
                m_crashContext = record.context;
        };
        add(crash.crashed);
        for (size_t i = 0; i < nOthers; ++i)
            add(arrOthers[i]);
        uint32_t nCount = static_cast<uint32_t>(nThreads);
        uint32_t nRva = m_file.Position();
        m_file.AppendRecord(nCount);
        m_file.Append(arrThreads, nThreads * sizeof(MDThread));
        AddStream(kThreadListStream,
                  MDLocation{static_cast<uint32_t>(4 + nThreads * sizeof(MDThread)), nRva});
    }

    void WriteException(const tagCrashInfo& crash)
    {
        MDExceptionStream exception{};
        exception.nTid = static_cast<uint32_t>(crash.crashed.nTid);
        // The signal number takes the exception code's place, and the signal's own code goes in
        // the flags field.
        exception.nCode = static_cast<uint32_t>(crash.nSignal);
        exception.nFlags = static_cast<uint32_t>(crash.nCode);
        exception.nAddress = crash.nAddress;
        // Stays offset 0 and size 0 when the crashed thread had no registers.
        exception.context = m_crashContext;
        AddStream(kExceptionStream, m_file.AppendRecord(exception));
    }

    void WriteSystemInfo()
    {
        MDSystemInfo info{};
        info.nArchitecture = kArchitectureAmd64;
        info.nPlatform = kPlatformLinux;
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // Counts the processors this process may run on, capped at 255 to fit the byte.
        if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0)
            info.nProcessors = static_cast<uint8_t>(CPU_COUNT(&cpus) > 255 ? 255 : CPU_COUNT(&cpus));
        unsigned a = 0, b = 0, c = 0, d = 0;
        // Leaf 0 holds the vendor text in EBX, EDX and ECX, stored in that order.
        if (__get_cpuid(0, &a, &b, &c, &d)) {
            info.arrVendor[0] = b;
            info.arrVendor[1] = d;
            info.arrVendor[2] = c;
        }
        if (__get_cpuid(1, &a, &b, &c, &d)) {
            info.nVersionInfo = a;
            info.nFeatureInfo = d;
            // Family plus extended family. Example: EAX 0x000906EA gives 6 + 0 = 6.
            info.nLevel = static_cast<uint16_t>(((a >> 8) & 0xF) + ((a >> 20) & 0xFF));
            // Model in the high byte and stepping in the low byte. For EAX 0x000906EA this gives
            // 0x0E0A.
            info.nRevision = static_cast<uint16_t>((((a >> 4) & 0xF) << 8) | (a & 0xF));
        }
        if (__get_cpuid(0x80000001, &a, &b, &c, &d))
            info.nAmdExtended = d;
        // The kernel's version as numbers, and its whole description as the version text.
        struct utsname name;
        // Large enough for the four parts and the three spaces between them; it stays all zeros,
        // and so an empty string, when uname fails.
        char szText[sizeof(name) + 8] = {};
        if (uname(&name) == 0) {
            const char* p = name.release;
            uint32_t* arrParts[] = {&info.nMajor, &info.nMinor, &info.nBuild};
            // Example: release "5.15.0-91-generic" gives 5, 15 and 0. Parsing stops at the first
            // character that is neither a digit nor a dot.
            for (uint32_t* pPart : arrParts) {
                for (; *p >= '0' && *p <= '9'; ++p)
                    *pPart = *pPart * 10 + static_cast<uint32_t>(*p - '0');
                if (*p == '.')
                    ++p;
            }
            size_t nLength = 0;
            for (const char* pszPart : {name.sysname, name.release, name.version, name.machine}) {
                // Each part is measured only up to the size of one utsname field, since a field
                // may lack its terminator.
                size_t nPart = strnlen(pszPart, sizeof(name.release));
                if (nLength)
                    szText[nLength++] = ' ';
                std::memcpy(szText + nLength, pszPart, nPart);
                nLength += nPart;
            }
        }
        // The text is written before the record that points at it.
        info.nCsdRva = AppendString(m_file, m_arena, szText, strnlen(szText, sizeof(szText))).nRva;
        AddStream(kSystemInfoStream, m_file.AppendRecord(info));
    }

    // The names and build-id records go first, then the module list: a 4-byte count followed by
    // 108-byte records.
    void WriteModules()
    {
        // The records come zeroed from the arena, so a module without a build id keeps an empty
        // cvRecord.
        auto* arrRecords = static_cast<MDModule*>(m_arena.Alloc(m_nModules * sizeof(MDModule) + 1));
        if (!arrRecords)
            return;
        for (size_t i = 0; i < m_nModules; ++i) {
            const Module& module = m_arrModules[i];
            MDModule& record = arrRecords[i];
            record.nBase = module.nBase;
            // The size is cut to 32 bits to fit the record's field.
            record.nSize = static_cast<uint32_t>(module.nEnd - module.nBase);
            record.nNameRva = AppendString(m_file, m_arena, module.pszPath, module.nPathLength).nRva;
            // The build-id record is the 4-byte signature followed by the id's bytes, with no
            // padding.
            if (module.nBuildIdLength) {
                uint8_t arrCv[4 + sizeof(module.arrBuildId)];
                std::memcpy(arrCv, &kElfBuildIdSignature, 4);
                std::memcpy(arrCv + 4, module.arrBuildId, module.nBuildIdLength);
                record.cvRecord = m_file.Append(arrCv, 4 + module.nBuildIdLength);
            }
        }
        uint32_t nCount = static_cast<uint32_t>(m_nModules);
        uint32_t nRva = m_file.Position();
        m_file.AppendRecord(nCount);
        m_file.Append(arrRecords, m_nModules * sizeof(MDModule));
        AddStream(kModuleListStream,
                  MDLocation{static_cast<uint32_t>(4 + m_nModules * sizeof(MDModule)), nRva});
    }

    // The modules' own writable data (their initialised globals).
    void WriteDataSegments()
    {
        // Running total kept against the 32 MiB limit for every module's data together.
        uint64_t nTotal = 0;
        for (size_t i = 0; i < m_nMappings; ++i) {
            const Mapping& mapping = m_arrMappings[i];
            // Only mappings that are readable, writable and backed by a file. Anonymous writable
            // memory such as the heap is never copied.
            if (!mapping.bRead || !mapping.bWrite || mapping.nInode == 0)
                continue;
            bool bModule = false;
            // The mapping must belong to the same file as one of the found modules; the path alone
            // decides.
            for (size_t j = 0; j < m_nModules && !bModule; ++j)
                bModule = SamePath(mapping, m_arrModules[j].pszPath, m_arrModules[j].nPathLength);
            uint64_t nSize = mapping.nEnd - mapping.nStart;
            // A mapping over 4 MiB, or one that would pass the total, is skipped. Smaller ones
            // later in the list may still fit.
            if (!bModule || nSize > kMaxDataBytes || nTotal + nSize > kMaxAllDataBytes)
                continue;
            AppendMemory(mapping.nStart, nSize);
            nTotal += nSize;
        }
    }

    // Lists every range that AppendMemory recorded, which are the thread stacks and then the data
    // segments.
    void WriteMemoryList()
    {
        uint32_t nCount = static_cast<uint32_t>(m_nMemory);
        uint32_t nRva = m_file.Position();
        m_file.AppendRecord(nCount);
        m_file.Append(m_arrMemory, m_nMemory * sizeof(MDMemoryDescriptor));
        AddStream(kMemoryListStream,
                  MDLocation{static_cast<uint32_t>(4 + m_nMemory * sizeof(MDMemoryDescriptor)), nRva});
    }

    // Each copy holds at most 1 MiB. A file that does not open adds no stream.
    void CopyFileStream(uint32_t nType, const char* pszPath)
    {
        size_t nLength = 0;
        if (const char* pData = ReadWholeFile(m_arena, pszPath, nLength, 1024 * 1024))
            AddStream(nType, m_file.Append(pData, nLength));
    }

    DumpFile m_file;
    Arena& m_arena;
    int m_hMem;
    Mapping* m_arrMappings = nullptr;
    size_t m_nMappings = 0;
    Module* m_arrModules = nullptr;
    size_t m_nModules = 0;
    MDDirectory m_arrDirectory[kMaxStreams]{};
    size_t m_nStreams = 0;
    // Room for one stack per possible thread plus 256 data segments.
    MDMemoryDescriptor m_arrMemory[kMaxMemory]{};
    size_t m_nMemory = 0;
    MDLocation m_crashContext{0, 0};
};

} // namespace

// The caller owns hFile and keeps it open; only the /proc/self/mem handle is closed here. False
// when the arena or that handle cannot be had, or when any write failed.
bool MinidumpWriter::Write(int hFile, const tagCrashInfo& crash, const tagCapturedThread* arrOthers,
                           size_t nOthers)
{
    // Every table and buffer of the dump comes from this arena, and all of it is unmapped when
    // Write returns.
    Arena arena(64 * 1024 * 1024);
    int hMem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    bool bWritten = false;
    if (arena.IsValid() && hMem >= 0) {
        // The writer's own tables are large; they live in the arena, not on the signal stack.
        void* pDump = arena.Alloc(sizeof(Dump));
        if (pDump) {
            // The Dump is built in place in arena memory and destroyed by hand, because its arrays
            // are too large for the stack.
            Dump* pWriter = new (pDump) Dump(hFile, arena, hMem);
            bWritten = pWriter->Write(crash, arrOthers, nOthers);
            pWriter->~Dump();
        }
    }
    // Closed only when it opened; the arena frees itself in its destructor.
    if (hMem >= 0)
        close(hMem);
    return bWritten;
}

#endif
