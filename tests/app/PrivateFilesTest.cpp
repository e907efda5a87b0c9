// The real launcher, started headless with no XDG_RUNTIME_DIR, its temporary folder, home and data
// folder the test's own. It runs with a umask of 0, so every mode seen here is one the launcher
// asked for: what it makes is its user's alone, and a private folder that another user could
// have planted stops it before it makes anything.

#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::FileMode;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

const std::wstring kTitle = L"Brevanto Games";

class PrivateFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyFile(FromUtf8(testing_support::BinPath("brevanto-launcher")), FromUtf8(Launcher())));
        ASSERT_TRUE(MakeExecutable(FromUtf8(Launcher())));
        ASSERT_EQ(mkdir((m_dir / "home").c_str(), 0700), 0);
    }

    void TearDown() override
    {
        if (m_pLauncher && !m_pLauncher->Wait(0)) {
            SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
            EXPECT_TRUE(m_pLauncher->Wait(30000));
        }
    }

    std::string Launcher() const { return m_dir / "brevanto-launcher"; }
    std::string PrivateFolder() const { return m_temp / ("brevanto-" + std::to_string(getuid())); }
    std::string StoreFolder() const { return m_dir / "data/brevanto"; }

    // The launcher with a umask of 0 and its standard error in the file "stderr" beside it.
    void Start()
    {
        m_pLauncher = Process::StartArgs({L"/bin/sh", L"-c", L"umask 000; exec \"$0\" 2>\"$1\"",
                                          FromUtf8(Launcher()), FromUtf8(m_dir / "stderr")});
        ASSERT_TRUE(m_pLauncher);
    }

    // The exit code of a launcher that ends by itself; 99 when it does not end.
    uint32_t ExitCode()
    {
        uint32_t nCode = 99;
        if (!m_pLauncher->Wait(20000) || !m_pLauncher->GetExitCode(nCode))
            return 99;
        return nCode;
    }

    static bool WaitForWindow()
    {
        return testing_support::WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); },
                                          std::chrono::seconds(20));
    }

    TempDir m_dir;
    TempDir m_temp;
    ScopedEnv m_tmpdir{"TMPDIR", m_temp.Path()};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", "", true};
    ScopedEnv m_home{"HOME", m_dir / "home"};
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_dir / "data"};
    ScopedEnv m_registry{"BREVANTO_REGISTRY", "", true};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", "www.brevanto.games:80:127.0.0.1:1"};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<Process> m_pLauncher;
};

} // namespace

TEST_F(PrivateFilesTest, WhatANormalStartMakesIsItsUsersAlone)
{
    Start();
    ASSERT_TRUE(WaitForWindow()) << ReadFile(m_dir / "stderr");

    // The store with its WAL files (while it runs), the games folder, the download folder and
    // the session log, the folders made on the way included.
    struct Expected
    {
        std::string strPath;
        int nMode;
    } expected[] = {
        {m_dir / "data", 0700},
        {StoreFolder(), 0700},
        {StoreFolder() + "/registry.db", 0600},
        {StoreFolder() + "/registry.db-wal", 0600},
        {StoreFolder() + "/registry.db-shm", 0600},
        {StoreFolder() + "/games", 0700},
        {m_dir / "download", 0700},
        {m_dir / "Exception.log", 0600},
        {PrivateFolder(), 0700},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(FileMode(e.strPath), e.nMode) << e.strPath;

    // The lock and the message socket.
    int nEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder())) {
        EXPECT_EQ(FileMode(entry.path().string()), 0600) << entry.path();
        ++nEntries;
    }
    EXPECT_EQ(nEntries, 2);

    ASSERT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
    EXPECT_EQ(ExitCode(), 0u);
}

// The store, the download folder and the session log as an older launcher left them, open to all.
TEST_F(PrivateFilesTest, WhatAnOlderLauncherLeftOpenIsClosedOnTheNextStart)
{
    testing_support::RunResult reg =
        testing_support::Run({testing_support::BinPath("brevanto-reg"), "add", "HKCU\\Software\\Old", "/v",
                              "Name", "/d", "x", "/f"});
    ASSERT_EQ(reg.nExitCode, 0) << reg.strErr;
    ASSERT_EQ(mkdir((m_dir / "download").c_str(), 0755), 0);
    testing_support::WriteFile(m_dir / "Exception.log", "an older session\r\n");
    for (const std::string& strPath : {StoreFolder() + "/registry.db", m_dir / "Exception.log"})
        ASSERT_EQ(chmod(strPath.c_str(), 0644), 0) << strPath;

    Start();
    ASSERT_TRUE(WaitForWindow()) << ReadFile(m_dir / "stderr");
    EXPECT_EQ(FileMode(StoreFolder() + "/registry.db"), 0600);
    EXPECT_EQ(FileMode(m_dir / "download"), 0700);
    EXPECT_EQ(FileMode(m_dir / "Exception.log"), 0600);
    EXPECT_EQ(ReadFile(m_dir / "Exception.log").rfind("an older session\r\n", 0), 0u);
    ASSERT_TRUE(SendIpcMessage(kTitle, WM_CLOSE, 0, 0));
    EXPECT_EQ(ExitCode(), 0u);
}

// A private folder that is open to others, a link, or another user's: the launcher ends with the
// reason on standard error and has made nothing: no store, no lock, nothing through the link.
TEST_F(PrivateFilesTest, APlantedPrivateFolderStopsTheStartWithAClearLine)
{
    const std::string strTarget = m_dir / "target";
    ASSERT_EQ(mkdir(strTarget.c_str(), 0700), 0);
    struct Case
    {
        const char* pszName;
        std::function<bool(const std::string&)> plant;
        std::string strLine;
    } cases[] = {
        {"open to all",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; },
         "is open to other users (mode 0777); a private folder has mode 0700; remove it, or set "
         "XDG_RUNTIME_DIR to a folder of your own"},
        {"link", [&](const std::string& p) { return symlink(strTarget.c_str(), p.c_str()) == 0; },
         "is a symbolic link, not a private folder"},
        {"another user's",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), getuid() + 4242, -1) == 0;
         },
         "belongs to user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (!c.plant(PrivateFolder())) {
            EXPECT_NE(getuid(), 0u) << "only another user's folder needs root to plant";
            std::filesystem::remove_all(PrivateFolder());
            continue;
        }
        Start();
        EXPECT_EQ(ExitCode(), 1u);
        const std::string strStderr = ReadFile(m_dir / "stderr");
        EXPECT_NE(strStderr.find("brevanto-launcher: cannot take the single-instance lock: " +
                                 PrivateFolder() + " " + c.strLine),
                  std::string::npos)
            << strStderr;
        EXPECT_FALSE(std::filesystem::exists(StoreFolder()));
        EXPECT_TRUE(std::filesystem::is_empty(strTarget));
        std::filesystem::remove_all(PrivateFolder());
    }
}
