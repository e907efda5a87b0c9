#pragma once

// A fixture for tests that run the real launcher as a child process against the real server: a
// temporary folder that holds a copy of the launcher program (its download folder and session
// log live beside it) and the games folder, the store, lock and message socket in temporary
// places, every connection to the server going to brevanto-server on loopback, and SDL headless.
// A launcher left running is closed at the end.

#include "catalogue/CatalogueSettings.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

class LauncherProcessTest : public ::testing::Test
{
protected:
    static inline const std::wstring kTitle = L"Brevanto Games";

    // strProgram: the program of build/bin that stands for the launcher.
    explicit LauncherProcessTest(std::string strProgram = "brevanto-launcher")
        : m_strProgram(std::move(strProgram))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.IsRunning());
        ASSERT_TRUE(platform::CopyFile(platform::FromUtf8(BinPath(m_strProgram)), Launcher()));
        ASSERT_TRUE(platform::MakeExecutable(Launcher()));
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
        ASSERT_TRUE(key.CreateKeyAllPerm() &&
                    key.WriteString(kValueGamesInstallPath, platform::FromUtf8(m_dir / "games")));
    }

    void TearDown() override
    {
        if (!m_pLauncher)
            return;
        platform::SendIpcMessage(kTitle, platform::WM_CLOSE, 0, 0);
        EXPECT_TRUE(m_pLauncher->Wait(30000));
    }

    std::wstring Launcher() const { return platform::FromUtf8(m_dir / m_strProgram); }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    // A 4-byte value of a game's key; 99 when the key or the value is missing.
    static uint32_t ReadGameValue(const std::wstring& strId, const wchar_t* pszName)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        uint32_t nValue = 99;
        return key.Open() && key.ReadDword(pszName, nValue) ? nValue : 99;
    }

    const std::string m_strProgram;
    TempDir m_dir;
    TempDir m_runtime;
    BrevantoServerProcess m_server;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", m_server.ConnectTo()};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<platform::Process> m_pLauncher;
};

} // namespace testing_support
