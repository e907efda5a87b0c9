// The dump writer against the places a dump can land: a memory file it fills whole, a device that
// is full from the first byte, and memory files that stop growing part-way, as a disk does that
// fills up during a crash. A dump counts as complete by its "MDMP" signature alone, so the writer
// may sign only what it wrote whole.

#include "platform/crash/MinidumpWriter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

using namespace platform;
using testing_support::TempDir;

namespace {

// Writes a dump of the calling thread as a fault at this point would. The registers are taken
// here and the dump written from here, so the frame they describe is still live while it is copied.
[[gnu::noinline]] bool WriteDumpOfThisThread(int hFile)
{
    ucontext_t context;
    getcontext(&context);
    CrashInfo crash;
    crash.nSignal = SIGSEGV;
    crash.nCode = SEGV_MAPERR;
    crash.crashed.nTid = static_cast<pid_t>(syscall(SYS_gettid));
    CaptureRegisters(context, crash.crashed);
    return MinidumpWriter::Write(hFile, crash, nullptr, 0);
}

// A memory file; with nLimit set it holds that many bytes and can never grow past them.
int MemoryFile(long nLimit = -1)
{
    int hFile = memfd_create("dump", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (hFile >= 0 && nLimit >= 0 &&
        (ftruncate(hFile, nLimit) != 0 || fcntl(hFile, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0)) {
        close(hFile);
        return -1;
    }
    return hFile;
}

std::string Contents(int hFile)
{
    std::string strData;
    char arrBuffer[64 * 1024];
    ssize_t n;
    for (off_t nPos = 0; (n = pread(hFile, arrBuffer, sizeof(arrBuffer), nPos)) > 0; nPos += n)
        strData.append(arrBuffer, static_cast<size_t>(n));
    return strData;
}

uint32_t Read32(const std::string& strData, size_t nOffset)
{
    uint32_t nValue = 0;
    if (nOffset + 4 <= strData.size())
        std::memcpy(&nValue, strData.data() + nOffset, 4);
    return nValue;
}

} // namespace

#if defined(__x86_64__)

TEST(MinidumpWriterTest, AMemoryFileGetsACompleteDumpThatADebuggerReads)
{
    int hFile = MemoryFile();
    ASSERT_GE(hFile, 0);
    ASSERT_TRUE(WriteDumpOfThisThread(hFile));
    std::string strDump = Contents(hFile);
    close(hFile);

    ASSERT_GE(strDump.size(), 32u);
    EXPECT_EQ(strDump.substr(0, 4), "MDMP");
    // The directory and every stream it lists lie inside the file.
    uint32_t nStreams = Read32(strDump, 8), nDirectory = Read32(strDump, 12);
    ASSERT_LE(uint64_t{nDirectory} + nStreams * 12, strDump.size());
    std::map<uint32_t, int> mapTypes;
    for (uint32_t i = 0; i < nStreams; ++i) {
        size_t nEntry = nDirectory + i * 12;
        uint32_t nType = Read32(strDump, nEntry), nSize = Read32(strDump, nEntry + 4);
        uint32_t nRva = Read32(strDump, nEntry + 8);
        EXPECT_LE(uint64_t{nRva} + nSize, strDump.size()) << std::hex << nType;
        ++mapTypes[nType];
    }
    // Threads, modules, memory, exception, system info and the process's maps.
    for (uint32_t nType : {3u, 4u, 5u, 6u, 7u, 0x47670009u})
        EXPECT_EQ(mapTypes[nType], 1) << std::hex << nType;

    TempDir dir;
    testing_support::WriteFile(dir / "memory.dmp", strDump);
    auto result =
        testing_support::Run({"/usr/bin/lldb", "--batch", "-c", dir / "memory.dmp",
                              testing_support::BinPath("platform_tests"), "-o", "thread backtrace"});
    EXPECT_NE(result.strOut.find("WriteDumpOfThisThread"), std::string::npos)
        << result.strOut << result.strErr;
    EXPECT_NE(result.strOut.find("AMemoryFileGetsACompleteDumpThatADebuggerReads"), std::string::npos)
        << result.strOut;
}

TEST(MinidumpWriterTest, ADumpCutShortNeverClaimsToBeComplete)
{
    int hWhole = MemoryFile();
    ASSERT_GE(hWhole, 0);
    ASSERT_TRUE(WriteDumpOfThisThread(hWhole));
    const long nWhole = static_cast<long>(Contents(hWhole).size());
    close(hWhole);

    int hFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(hFull, 0);
    EXPECT_FALSE(WriteDumpOfThisThread(hFull)) << "a full device";
    close(hFull);

    // Room for nothing, for less than the header, for the first streams, for half of the dump.
    // The header's place is always inside the file, so a writer that signed regardless would show.
    for (long nLimit : {0L, 31L, 4096L, nWhole / 2}) {
        SCOPED_TRACE(nLimit);
        int hFile = MemoryFile(nLimit);
        ASSERT_GE(hFile, 0);
        EXPECT_FALSE(WriteDumpOfThisThread(hFile));
        std::string strDump = Contents(hFile);
        close(hFile);
        EXPECT_EQ(strDump.size(), static_cast<size_t>(nLimit));
        EXPECT_NE(strDump.substr(0, 4), "MDMP");
    }
}

#endif
