/*
 * Declares the minidump constants and the 4-byte packed records that the writer copies straight
 * into the file, with compile-time checks on each record's size.
 */
#pragma once

// The minidump format's constants and records, as debuggers read them. The format packs its
// records to 4 bytes; the sizes are checked here so a changed field cannot slip through.

#include <cstdint>

namespace platform::crash {

constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
// Stream types in the 0x4767 range are the Linux extensions that carry raw /proc files.
constexpr uint32_t kLinuxCpuInfoStream = 0x47670003;
constexpr uint32_t kLinuxProcStatusStream = 0x47670004;
constexpr uint32_t kLinuxAuxvStream = 0x47670008;
constexpr uint32_t kLinuxMapsStream = 0x47670009;
constexpr uint32_t kElfBuildIdSignature = 0x4270454C; // "BpEL"
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
// Context flags mark which AMD64 register groups a context record holds.
constexpr uint32_t kContextAll = kContextAmd64 | 0x1 | 0x2 | 0x4; // control, integer, segments
constexpr uint32_t kContextFloat = kContextAmd64 | 0x8;

#pragma pack(push, 4)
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
    // WriteDump leaves the checksum and the flags zero.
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
    // The thread's copied stack and the location of its register record.
    MDMemoryDescriptor stack;
    MDLocation context;
};
struct MDContextAmd64
{
    uint64_t arrHome[6];
    // Says which register groups the record holds, using the kContext flags above.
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
    // Offset of the module's path, a string record made by AppendString.
    uint32_t nNameRva;
    uint32_t arrVersionInfo[13];
    // Build id record: kElfBuildIdSignature followed by the id bytes.
    MDLocation cvRecord;
    MDLocation miscRecord;
    uint64_t nReserved0;
    uint64_t nReserved1;
};
struct MDExceptionStream
{
    uint32_t nTid;
    // Padding that keeps nRecord on an 8-byte boundary.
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
// These are the sizes debuggers expect; a change to the packing or to a field fails to compile.
static_assert(sizeof(MDHeader) == 32 && sizeof(MDDirectory) == 12 && sizeof(MDThread) == 48);
static_assert(sizeof(MDContextAmd64) == 1232 && sizeof(MDModule) == 108);
static_assert(sizeof(MDExceptionStream) == 168 && sizeof(MDSystemInfo) == 56);

} // namespace platform::crash
