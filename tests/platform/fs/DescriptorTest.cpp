/*
 * Tests the descriptor helpers ReadAll, ReadAllAt and WriteAll. They use a pipe fed in pieces from
 * another thread, a temporary file read at an offset, and a device that refuses writes.
 */
#include "platform/fs/Descriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A pipe written from another thread in pieces: reads that stop early are carried on.
TEST(Descriptor, ReadAllGathersShortReadsAndStopsAtTheEnd)
{
    int arrPipe[2];
    ASSERT_EQ(pipe(arrPipe), 0);
    // The pieces arrive 20 ms apart, so one read() can return fewer bytes than asked. Closing the
    // write end is what gives the reader its end of file.
    std::thread writer([&] {
        for (const char* pszPiece : {"ab", "cde", "f"}) {
            EXPECT_TRUE(platform::WriteAll(arrPipe[1], pszPiece, std::char_traits<char>::length(pszPiece)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(arrPipe[1]);
    });
    char szBuffer[16] = {};
    // "abcd" spans the pieces "ab" and "cde", so ReadAll must carry on after the first short read.
    EXPECT_EQ(platform::ReadAll(arrPipe[0], szBuffer, 4), 4);
    EXPECT_EQ(std::string(szBuffer, 4), "abcd");
    // Six bytes were sent and four are taken, so two remain when the writer closes.
    EXPECT_EQ(platform::ReadAll(arrPipe[0], szBuffer, sizeof(szBuffer)), 2); // the end came first
    EXPECT_EQ(std::string(szBuffer, 2), "ef");
    // Once the data has ended, a read returns 0.
    EXPECT_EQ(platform::ReadAll(arrPipe[0], szBuffer, sizeof(szBuffer)), 0);
    writer.join();
    close(arrPipe[0]);
    EXPECT_EQ(platform::ReadAll(arrPipe[0], szBuffer, 1), -1); // closed: an error, not an end
}

TEST(Descriptor, ReadAllAtLeavesThePositionAndWriteAllReportsAFullDevice)
{
    char szPath[] = "/tmp/brevanto-descriptor-XXXXXX";
    const int hFile = mkstemp(szPath);
    ASSERT_GE(hFile, 0);
    // The name is removed at once; the open descriptor keeps the file usable until it is closed.
    unlink(szPath);
    ASSERT_TRUE(platform::WriteAll(hFile, "0123456789", 10));
    ASSERT_EQ(lseek(hFile, 2, SEEK_SET), 2);
    char szBuffer[8] = {};
    EXPECT_EQ(platform::ReadAllAt(hFile, szBuffer, 4, 5), 4);
    EXPECT_EQ(std::string(szBuffer, 4), "5678");
    // Offset 8 of a 10-byte file leaves 2 bytes, so the count is short.
    EXPECT_EQ(platform::ReadAllAt(hFile, szBuffer, 8, 8), 2);
    // The position set before both positioned reads is still 2.
    EXPECT_EQ(lseek(hFile, 0, SEEK_CUR), 2);
    close(hFile);

    const int hFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(hFull, 0);
    // /dev/full fails every write, so WriteAll has to return false.
    EXPECT_FALSE(platform::WriteAll(hFull, "x", 1));
    close(hFull);
}

} // namespace
