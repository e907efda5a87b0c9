/*
 * Builds the dump's system info record on x86-64 from the processor count in the thread's affinity
 * mask, the vendor and family data from cpuid, and the kernel's version from uname. The kernel's
 * description is written into the file as a string first, so that its position can go into the
 * record. The finished record is then appended and registered as the system info stream.
 */
#include "platform/crash/SystemInfoStream.h"

#include "platform/crash/DumpContext.h"

#include <cstring>
#include <initializer_list>

#include <sched.h>
#include <sys/utsname.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#if defined(__x86_64__)

namespace platform::crash {

void WriteSystemInfo(DumpContext& dump)
{
    MDSystemInfo info{};
    info.nArchitecture = kArchitectureAmd64;
    info.nPlatform = kPlatformLinux;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0)
        info.nProcessors = static_cast<uint8_t>(CPU_COUNT(&cpus) > 255 ? 255 : CPU_COUNT(&cpus));
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // Leaf 0 returns the vendor text in ebx, edx, ecx order, so the three words are stored in
        // that order.
        info.arrVendor[0] = b;
        info.arrVendor[1] = d;
        info.arrVendor[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info.nVersionInfo = a;
        info.nFeatureInfo = d;
        // Level is the base family plus the extended family, and revision puts the model in the
        // high byte and the stepping in the low one: for a = 0x00A60F12 that gives 15 + 10 = 25
        // and 0x0102.
        info.nLevel = static_cast<uint16_t>(((a >> 8) & 0xF) + ((a >> 20) & 0xFF));
        info.nRevision = static_cast<uint16_t>((((a >> 4) & 0xF) << 8) | (a & 0xF));
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d))
        info.nAmdExtended = d;
    // The kernel's version as numbers, and its whole description as the version text.
    struct utsname name;
    // The buffer is zero-filled, so a failed uname leaves the text empty; the spare bytes hold the
    // three separating blanks.
    char szText[sizeof(name) + 8] = {};
    if (uname(&name) == 0) {
        const char* p = name.release;
        uint32_t* arrParts[] = {&info.nMajor, &info.nMinor, &info.nBuild};
        for (uint32_t* pPart : arrParts) {
            // Each part takes digits up to a non-digit and then skips one dot, so "6.8.0-45" gives
            // 6, 8 and 0, and "5.15" leaves nBuild at 0.
            for (; *p >= '0' && *p <= '9'; ++p)
                *pPart = *pPart * 10 + static_cast<uint32_t>(*p - '0');
            if (*p == '.')
                ++p;
        }
        size_t nLength = 0;
        for (const char* pszPart : {name.sysname, name.release, name.version, name.machine}) {
            size_t nPart = strnlen(pszPart, sizeof(name.release));
            if (nLength)
                szText[nLength++] = ' ';
            std::memcpy(szText + nLength, pszPart, nPart);
            nLength += nPart;
        }
    }
    info.nCsdRva = AppendString(dump.file, dump.arena, szText, strnlen(szText, sizeof(szText))).nRva;
    dump.AddStream(kSystemInfoStream, dump.file.AppendRecord(info));
}

} // namespace platform::crash

#endif
