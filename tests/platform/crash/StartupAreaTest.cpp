// The start-up area of this test program's own main stack: it holds the argument and environment
// strings, the random bytes and the file name the kernel put there, and none of the frames that
// run, so cutting the main stack there keeps every frame a debugger walks.

#include "platform/crash/StartupArea.h"
#include "platform/crash/DumpArena.h"
#include "platform/crash/ProcFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include <sys/auxv.h>

using namespace platform::crash;

extern char** environ;

TEST(StartupAreaTest, HoldsArgumentsEnvironmentAndRandomBytesButNoRunningFrame)
{
    DumpArena arena(16 * 1024 * 1024);
    ASSERT_TRUE(arena.IsValid());
    size_t nLength = 0;
    const char* pMaps = ReadWholeFile(arena, "/proc/self/maps", nLength, 8 * 1024 * 1024);
    ASSERT_NE(pMaps, nullptr);
    static Mapping s_arrMappings[8192];
    const size_t nMappings = ParseMaps(pMaps, nLength, s_arrMappings, 8192);

    const MemoryRange area = FindStartupArea(arena, s_arrMappings, nMappings);
    ASSERT_FALSE(area.IsEmpty());
    auto inside = [&](const void* p) {
        const auto nAddress = reinterpret_cast<uint64_t>(p);
        return nAddress >= area.nStart && nAddress < area.nEnd;
    };
    EXPECT_TRUE(inside(program_invocation_name)) << "argv[0]";
    EXPECT_TRUE(inside(reinterpret_cast<const void*>(getauxval(AT_RANDOM))));
    EXPECT_TRUE(inside(reinterpret_cast<const void*>(getauxval(AT_EXECFN))));
    // Variables a test has set since are copies on the heap; the others are where the kernel
    // put them.
    const Mapping* pStack =
        FindMapping(s_arrMappings, nMappings, reinterpret_cast<uint64_t>(program_invocation_name));
    ASSERT_NE(pStack, nullptr);
    for (char** ppEntry = environ; *ppEntry; ++ppEntry) {
        const auto nAddress = reinterpret_cast<uint64_t>(*ppEntry);
        if (nAddress >= pStack->nStart && nAddress < pStack->nEnd) {
            EXPECT_TRUE(inside(*ppEntry)) << *ppEntry;
        }
    }

    int nLocal = 0;
    EXPECT_LT(reinterpret_cast<uint64_t>(&nLocal), area.nStart);
    EXPECT_EQ(area.nEnd, pStack->nEnd);
}
