/*
 * Checks InstanceLock, which keeps one holder per name by means of a lock file, against a real
 * second process, a second acquire in the same process, spawned children, the mapping from name to
 * file, the fallback folder under TMPDIR and several kinds of failing input. LockHolder spawns
 * test-helper-hold-lock, and the test waits for its "held" line before using the same name, so the
 * child surely holds the lock first. Killing it with SIGKILL shows that the lock goes away with
 * the process. The fixture points XDG_RUNTIME_DIR at a fresh TempDir in every test.
 */
#include "platform/sync/InstanceLock.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; passing environ lets the child see the
// XDG_RUNTIME_DIR or TMPDIR that the running test has set through ScopedEnv.
extern char** environ;

using namespace platform;
using testing_support::BinPath;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// test-helper-hold-lock running as a real child, its stdin and stdout on pipes.
class LockHolder
{
public:
    // Both pipes are O_CLOEXEC, so the parent's ends do not leak into the child; adddup2 gives the
    // child its own copies on 0 and 1, and dup2 clears that flag on the copies.
    explicit LockHolder(const std::string& strName)
    {
        int inPipe[2] = {-1, -1};
        int outPipe[2] = {-1, -1};
        if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        std::string strPath = BinPath("test-helper-hold-lock");
        char* argv[] = {strPath.data(), const_cast<char*>(strName.c_str()), nullptr};
        // A failed spawn leaves m_nPid at -1, so Kill skips it. With the parent's write end closed
        // just below, ReadLine then sees end-of-file and returns "" at once rather than after ten
        // seconds.
        if (posix_spawn(&m_nPid, argv[0], &actions, nullptr, argv, environ) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop the child's ends: if the parent still held outPipe[1], a dead child
        // would never produce end-of-file on m_hStdout.
        close(inPipe[0]);
        close(outPipe[1]);
        m_hStdin = inPipe[1];
        m_hStdout = outPipe[0];
    }

    ~LockHolder()
    {
        // The child is killed and reaped before the pipes close, so no child outlives the holder.
        Kill();
        close(m_hStdin);
        close(m_hStdout);
    }

    // The child's first line of output, or "" when none comes within ten seconds.
    std::string ReadLine()
    {
        std::string strLine;
        char ch = 0;
        while (true) {
            // The ten-second poll applies to each byte, so a child that writes slowly can take
            // longer in total. A timeout, a read error, end-of-file or '\n' each end the loop and
            // return the characters gathered so far, without the newline.
            pollfd pfd{m_hStdout, POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0 || read(m_hStdout, &ch, 1) != 1 || ch == '\n')
                return strLine;
            strLine += ch;
        }
    }

    // SIGKILL: the child gets no chance to release anything itself.
    void Kill()
    {
        if (m_nPid <= 0)
            return;
        kill(m_nPid, SIGKILL);
        // waitpid is retried on EINTR, so the child is surely gone when Kill returns; the test
        // acquires the same name right after and relies on this.
        while (waitpid(m_nPid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_nPid = -1;
    }

private:
    // -1 means there is no child to kill: it was never spawned, the spawn failed, or Kill has
    // already run.
    pid_t m_nPid = -1;
    int m_hStdin = -1;
    int m_hStdout = -1;
};

// Every test gets its own runtime folder, so parallel runs never share a lock file.
class InstanceLockTest : public ::testing::Test
{
protected:
    TempDir m_runtimeDir;
    // Members are built in declaration order, so m_runtimeDir already exists when its Path() is
    // read here; in reverse order the variable is restored before the folder is dropped.
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtimeDir.Path()};
};

} // namespace

TEST_F(InstanceLockTest, HeldByAnotherProcessUntilTheKernelReleasesItOnKill)
{
    LockHolder holder("Brevanto Launcher");
    ASSERT_EQ(holder.ReadLine(), "held");

    bool bAlreadyHeld = false;
    EXPECT_FALSE(InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld));
    EXPECT_TRUE(bAlreadyHeld);
    // The returned pointer is a temporary, so the lock on this other name is released again at the
    // end of the statement.
    EXPECT_TRUE(InstanceLock::Acquire(L"Another Name", bAlreadyHeld)) << "names are independent";
    EXPECT_FALSE(bAlreadyHeld);

    holder.Kill();
    // Setting the flag to true first shows that a successful Acquire writes false rather than
    // leaving the flag as it was.
    bAlreadyHeld = true;
    std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(bAlreadyHeld);
    EXPECT_EQ(lock->GetPath(), FromUtf8(m_runtimeDir / "Brevanto Launcher.lock"));
}

// Within one process, the name stays taken for as long as the first InstanceLock object lives, and
// destroying that object frees the name.
TEST_F(InstanceLockTest, SecondAcquireInTheSameProcessIsHeldUntilTheFirstGoes)
{
    bool bAlreadyHeld = true;
    std::unique_ptr<InstanceLock> first = InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld);
    ASSERT_TRUE(first);

    EXPECT_FALSE(InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld));
    EXPECT_TRUE(bAlreadyHeld);

    first.reset();
    bAlreadyHeld = true;
    EXPECT_TRUE(InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld));
    EXPECT_FALSE(bAlreadyHeld);
}

TEST_F(InstanceLockTest, ChildrenDoNotInheritTheLock)
{
    bool bAlreadyHeld = false;
    std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld);
    ASSERT_TRUE(lock);
    LockHolder child("Unrelated"); // a program started while we hold the lock, still running
    // Waiting for "held" makes sure the child is already running before the lock is released, so
    // it could have inherited the descriptor.
    ASSERT_EQ(child.ReadLine(), "held");

    lock.reset();
    EXPECT_TRUE(InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld))
        << "an inherited descriptor would keep it locked";
}

// Path separators and control characters each become '_', so "../escape/a" stays a single file
// inside the folder. Every lock lives only for its own loop pass, and since every name differs,
// none of them blocks another.
TEST_F(InstanceLockTest, NamesBecomeOneFileInTheRuntimeFolder)
{
    struct Case
    {
        std::wstring strName;
        std::string strFile;
    } cases[] = {
        {L"Brevanto Launcher", "Brevanto Launcher.lock"},
        {L"../escape/a", ".._escape_a.lock"},
        {L"line\nbreak\ttab", "line_break_tab.lock"},
        {L"\u0418\u0433\u0440\u044B", "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B.lock"},
    };
    for (const Case& c : cases) {
        bool bAlreadyHeld = false;
        std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(c.strName, bAlreadyHeld);
        ASSERT_TRUE(lock) << c.strFile;
        EXPECT_EQ(lock->GetPath(), FromUtf8(m_runtimeDir / c.strFile));
        EXPECT_TRUE(std::filesystem::is_regular_file(m_runtimeDir / c.strFile)) << c.strFile;
    }
}

TEST_F(InstanceLockTest, WithoutRuntimeDirTheLockIsAPrivateFileInThePrivateFolder)
{
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.Path());
    ScopedEnv unset("XDG_RUNTIME_DIR", "", true);
    // With umask 0, the 0700 and 0600 checks below can only pass if Acquire sets those modes
    // itself.
    testing_support::ScopedUmask noMask(0);
    const std::string strFolder = temp / ("brevanto-" + std::to_string(getuid()));

    bool bAlreadyHeld = true;
    std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(bAlreadyHeld);
    EXPECT_EQ(lock->GetPath(), FromUtf8(strFolder + "/Brevanto Launcher.lock"));
    EXPECT_EQ(testing_support::FileMode(strFolder), 0700);
    EXPECT_EQ(testing_support::FileMode(strFolder + "/Brevanto Launcher.lock"), 0600);
}

TEST_F(InstanceLockTest, APlantedPrivateFolderIsRefusedAndNothingIsMadeInIt)
{
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.Path());
    ScopedEnv unset("XDG_RUNTIME_DIR", "", true);
    const std::string strFolder = temp / ("brevanto-" + std::to_string(getuid()));
    // mkdir's mode is reduced by the umask, so chmod sets the open mode 0777 exactly.
    ASSERT_EQ(mkdir(strFolder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(strFolder.c_str(), 0777), 0);

    bool bAlreadyHeld = true;
    std::wstring strError;
    // Refusal is an error, not "held": bAlreadyHeld comes back false, and strError names the
    // folder.
    EXPECT_FALSE(InstanceLock::Acquire(L"Brevanto Launcher", bAlreadyHeld, &strError));
    EXPECT_FALSE(bAlreadyHeld);
    EXPECT_NE(strError.find(FromUtf8(strFolder) + L" is open to other users"), std::wstring::npos)
        << ToUtf8(strError);
    EXPECT_EQ(InstanceLock::GetLockPath(L"Brevanto Launcher"), L"");
    // The folder stays empty, which shows that no lock file was created in a folder that was
    // refused.
    EXPECT_TRUE(std::filesystem::is_empty(strFolder));
}

TEST_F(InstanceLockTest, UnexpectedErrorsAreNotReportedAsHeld)
{
    std::filesystem::create_directory(m_runtimeDir / "Folder.lock");
    std::filesystem::create_symlink(m_runtimeDir / "target", m_runtimeDir / "Link.lock");
    // An empty name, a name whose .lock is a directory, and a name whose .lock is a dangling
    // symlink must each fail with bAlreadyHeld false.
    for (const wchar_t* pszName : {L"", L"Folder", L"Link"}) {
        bool bAlreadyHeld = true;
        EXPECT_FALSE(InstanceLock::Acquire(pszName, bAlreadyHeld)) << pszName;
        EXPECT_FALSE(bAlreadyHeld) << pszName;
    }
    // The link's target is missing, so if it existed afterwards, Acquire would have created a file
    // through the link.
    EXPECT_FALSE(std::filesystem::exists(m_runtimeDir / "target")) << "a planted link must not be followed";
}
