// Suite: threaded
// A game started from the launcher: a real child process named by the game's key.
#include "lifecycle/CGameSession.h"

#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// This is the registry key of game "12". The session finds its install folder and launch file
// through this key.
const std::wstring kGameKey = L"SOFTWARE\\Brevanto Launcher\\12";

class GameSessionTest : public ::testing::Test
{
protected:
    // The default value is the install folder, and the LaunchFile value is a path relative to it.
    void WriteGameKey(const std::wstring& strLaunchFile)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
        ASSERT_TRUE(key.CreateKeyAllPerm());
        ASSERT_TRUE(key.WriteString(L"", platform::FromUtf8(Install())));
        ASSERT_TRUE(key.WriteString(kValueLaunchFile, strLaunchFile));
    }

    std::string Install() const { return m_dir / "install"; }

    testing_support::TempDir m_dir;
    // This is declared after m_dir because it reads m_dir's path, and members are initialised in
    // declaration order.
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
};

TEST_F(GameSessionTest, GameGetsExactlyItsIdAndItsEndIsReported)
{
    std::filesystem::create_directories(Install());
    // The script records its arguments, each followed by '|', and its working directory, next to
    // itself.
    WriteFile(
        Install() + "/game.sh",
        "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\npwd > \"$(dirname \"$0\")/cwd\"\n");
    WriteGameKey(L"game.sh");
    tagGames game;
    CopyToFixed(game.szID, L"12");
    CGameSession session;
    std::atomic<bool> bEnded{false};
    ASSERT_TRUE(session.Start(game, [&] { bEnded = true; }));
    // One game at a time.
    EXPECT_TRUE(!session.IsRunning() || !session.Start(game, [] {}));
    ASSERT_TRUE(WaitUntil([&] { return bEnded.load(); }));
    EXPECT_FALSE(session.IsRunning());
    // Exactly one argument was passed: "ID:" followed by the game's ID.
    EXPECT_EQ(ReadFile(Install() + "/args"), "ID:12|");
    // The game runs with its install folder as its working directory.
    EXPECT_EQ(ReadFile(Install() + "/cwd"), Install() + "\n");
}

TEST_F(GameSessionTest, KeyWithoutAUsableExecutableStartsNothing)
{
    struct Case
    {
        const char* pszName;
        const wchar_t* pszLaunchFile; // null: no value
    } cases[] = {
        {"no LaunchFile", nullptr},
        {"outside the install folder", L"../game.sh"},
        {"missing file", L"nothing-here"},
    };
    std::filesystem::create_directories(Install());
    // This script lies one level above the install folder, so "../game.sh" names a real file that
    // must still be rejected.
    WriteFile(m_dir / "game.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The first case runs before any key has been written, so no LaunchFile value exists yet.
        if (c.pszLaunchFile)
            WriteGameKey(c.pszLaunchFile);
        tagGames game;
        CopyToFixed(game.szID, L"12");
        CGameSession session;
        bool bEnded = false;
        EXPECT_FALSE(session.Start(game, [&] { bEnded = true; }));
        EXPECT_FALSE(session.IsRunning());
        EXPECT_FALSE(bEnded);
    }
    // The absence of "ran" proves that the script outside the install folder was never started.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ran"));
}

} // namespace
