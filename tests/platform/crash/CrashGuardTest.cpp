// The crash guard in a real child (test-helper-crash) that faults inside its guarded run. The child
// is started with a secret in an argument and in its environment, both of which the kernel puts
// at the top of its main stack; the dump must leave them out and still let a debugger walk the
// crashing thread down to main. Whatever stands at the dump's path beforehand, the dump is a new
// file only its owner may read, and nothing is written through a link.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

std::string RandomMarker(const std::string& strWhat)
{
    std::random_device random;
    return strWhat + "-secret-" + std::to_string(random()) + std::to_string(random());
}

mode_t ModeOf(const std::string& strPath)
{
    struct stat info
    {
    };
    return lstat(strPath.c_str(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

#if defined(__x86_64__)

TEST(CrashGuardTest, DumpLeavesOutArgumentsAndEnvironmentAndIsTheOwnersAlone)
{
    const std::string strArgument = RandomMarker("argument");
    const std::string strEnvironment = RandomMarker("environment");
    ScopedEnv secret("BREVANTO_TEST_PROXY_PASSWORD", strEnvironment);

    // What stands at the dump's path when the crash comes; strOther is a file of the user's
    // that must stay as it is.
    struct Case
    {
        const char* pszName;
        std::function<void(const std::string& strDump, const std::string& strOther)> fnPlant;
    } cases[] = {
        {"nothing", [](const std::string&, const std::string&) {}},
        {"an older dump anyone may read",
         [](const std::string& strDump, const std::string&) {
             testing_support::WriteFile(strDump, "older dump");
             chmod(strDump.c_str(), 0644);
         }},
        {"a link to another file",
         [](const std::string& strDump, const std::string& strOther) {
             ASSERT_EQ(symlink(strOther.c_str(), strDump.c_str()), 0);
         }},
        {"a link to a file not there yet",
         [](const std::string& strDump, const std::string& strOther) {
             ASSERT_EQ(symlink((strOther + ".new").c_str(), strDump.c_str()), 0);
         }},
        {"a hard link to another file",
         [](const std::string& strDump, const std::string& strOther) {
             ASSERT_EQ(link(strOther.c_str(), strDump.c_str()), 0);
         }},
    };
    bool bDebuggerRan = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        const std::string strDump = dir / "launcher.dmp";
        const std::string strOther = dir / "notes.txt";
        testing_support::WriteFile(strOther, "the user's own notes");
        chmod(strOther.c_str(), 0644);
        c.fnPlant(strDump, strOther);

        auto result = testing_support::Run(
            {testing_support::BinPath("test-helper-crash"), strDump, "--token=" + strArgument});
        EXPECT_EQ(result.nExitCode, 3) << result.strErr;

        EXPECT_TRUE(S_ISREG(ModeOf(strDump)));
        EXPECT_EQ(ModeOf(strDump) & 07777, 0600u);
        const std::string strData = ReadFile(strDump);
        EXPECT_EQ(strData.substr(0, 4), "MDMP");
        EXPECT_EQ(strData.find(strArgument), std::string::npos);
        EXPECT_EQ(strData.find(strEnvironment), std::string::npos);
        EXPECT_EQ(ReadFile(strOther), "the user's own notes");
        EXPECT_EQ(ModeOf(strOther) & 07777, 0644u);
        EXPECT_FALSE(std::filesystem::exists(strOther + ".new"));

        if (bDebuggerRan)
            continue;
        bDebuggerRan = true;
        // The main stack is cut below the start-up area, not above the outermost frames.
        auto backtrace =
            testing_support::Run({"/usr/bin/lldb", "--batch", "-c", strDump,
                                  testing_support::BinPath("test-helper-crash"), "-o", "thread backtrace"});
        EXPECT_NE(backtrace.strOut.find("FaultInsideTheGuardedRun"), std::string::npos)
            << backtrace.strOut << backtrace.strErr;
        EXPECT_NE(backtrace.strOut.find("`main"), std::string::npos) << backtrace.strOut;
    }
}

#endif
