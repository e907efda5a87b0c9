/*
 * Tests GetRuntimeFolder. It takes XDG_RUNTIME_DIR as it is when that folder is the user's alone;
 * otherwise it makes a per-user private folder under TMPDIR, or refuses a planted one with a
 * reason. The fixture points TMPDIR at a temporary folder of its own and replaces XDG_RUNTIME_DIR,
 * so each test starts from a known environment.
 */
#include "platform/fs/RuntimeFolder.h"

#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::FileMode;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// The temporary folder points at a folder of the test's, so the private folder is the test's too.
class RuntimeFolderTest : public ::testing::Test
{
protected:
    // The private folder is the name prefix plus the numeric user id, under TMPDIR.
    std::string PrivatePath() const { return m_temp / ("brevanto-" + std::to_string(getuid())); }

    TempDir m_temp;
    TempDir m_runtime;
    ScopedEnv m_tmpdir{"TMPDIR", m_temp.Path()};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", "", true};
};

} // namespace

TEST_F(RuntimeFolderTest, ARuntimeDirOfTheUsersAloneIsTakenAsItIs)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_runtime.Path());
    EXPECT_EQ(GetRuntimeFolder(), FromUtf8(m_runtime.Path()));
    EXPECT_EQ(FileMode(PrivatePath()), -1) << "no private folder is made when it is not needed";
}

TEST_F(RuntimeFolderTest, WithoutAUsableOrPrivateRuntimeDirThePrivateFolderIsMade)
{
    const std::string strShared = m_runtime / "shared";
    ASSERT_EQ(mkdir(strShared.c_str(), 0700), 0);
    // chmod, unlike mkdir, is not narrowed by the umask, so the folder gets exactly the sticky,
    // world-writable mode.
    ASSERT_EQ(chmod(strShared.c_str(), 01777), 0);
    for (const std::string& strRuntime :
         {std::string(), std::string("relative/folder"), std::string("/nonexistent/brevanto"), strShared}) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", strRuntime);
        EXPECT_EQ(GetRuntimeFolder(), FromUtf8(PrivatePath())) << strRuntime;
        EXPECT_EQ(FileMode(PrivatePath()), 0700) << strRuntime;
    }
    // An empty or relative TMPDIR is ignored in favour of /tmp.
    for (const char* pszTemp : {"", "relative"}) {
        ScopedEnv temp("TMPDIR", pszTemp);
        EXPECT_EQ(GetPrivateTempFolderPath(), L"/tmp/brevanto-" + std::to_wstring(getuid())) << pszTemp;
    }
}

TEST_F(RuntimeFolderTest, APlantedFolderOrLinkIsRefusedWithAReasonAndLeftAlone)
{
    ASSERT_EQ(mkdir(PrivatePath().c_str(), 0700), 0);
    ASSERT_EQ(chmod(PrivatePath().c_str(), 0777), 0);
    std::wstring strWhy;
    // An empty result means refusal; the reason says why and how to get past it.
    EXPECT_EQ(GetRuntimeFolder(&strWhy), L"");
    EXPECT_EQ(ToUtf8(strWhy), PrivatePath() +
                                  " is open to other users (mode 0777); a private folder has mode 0700; "
                                  "remove it, or set XDG_RUNTIME_DIR to a folder of your own");
    // The open folder is not tightened.
    EXPECT_EQ(FileMode(PrivatePath()), 0777);

    ASSERT_EQ(rmdir(PrivatePath().c_str()), 0);
    // A link at the private path is refused even though its target is a private folder.
    ASSERT_EQ(symlink(m_runtime.Path().c_str(), PrivatePath().c_str()), 0);
    EXPECT_EQ(GetRuntimeFolder(&strWhy), L"");
    EXPECT_NE(strWhy.find(L"is a symbolic link"), std::wstring::npos) << ToUtf8(strWhy);
}
