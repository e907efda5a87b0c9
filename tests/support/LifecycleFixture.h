#pragma once

// The set-up the lifecycle suites share: a temporary folder that holds the store
// (BREVANTO_REGISTRY) and the owner's download and games folders, a second one for a catalogue
// root of the test's own, the real brevanto-server on loopback with the launcher's connections
// sent to it, and a teardown that stops every worker before the records are freed and the server
// goes. A suite derives from it with the owner its subject needs and adds what is its own.
//
// Thread rules: the test's thread only; workers reach the owner as CFakeWorkerOwner allows.

#include "catalogue/CBannerSlot.h"
#include "catalogue/CGameArray.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "support/BrevantoServerProcess.h"
#include "support/CFakeWorkerOwner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace testing_support {

template <class TOwner = CFakeWorkerOwner> class LifecycleFixture : public ::testing::Test
{
public:
    // Short pauses between attempts, so that retries happen within a test's time.
    void SetUp() override
    {
        SetNetTimingsForTests({10, 100, 3000, 10});
        m_owner.strVersion = L"1.0.0.1";
        m_owner.strDownloadDir = platform::FromUtf8(m_dir / "download");
        m_owner.strInstallDir = platform::FromUtf8(m_dir / "games");
        ASSERT_TRUE(platform::CreateFolders(m_owner.strDownloadDir));
    }

    // Workers are stopped first: none may outlive the records, the store or the server.
    void TearDown() override
    {
        for (tagGames* pGame : m_owner.arrGames.Snapshot())
            StopGameWorker(*pGame);
        CBannerSlot banner;
        DeleteGameRecords(m_owner.arrGames, m_arrRemoved, banner, std::chrono::seconds(10));
        m_pConnectTo.reset();
        m_pServer.reset();
        SetNetTimingsForTests({});
    }

    // The server for strRoot (the demo catalogue when empty), at most nRate bytes a second for
    // file bodies (0: as fast as it goes).
    void StartServer(const std::string& strRoot = {}, uint64_t nRate = 0)
    {
        m_pServer = std::make_unique<BrevantoServerProcess>(strRoot, nRate);
        ASSERT_TRUE(m_pServer->IsRunning());
        ConnectTo(m_pServer->ConnectTo());
    }

    // Sends the launcher's connections to strConnectTo, as BrevantoServerProcess::ConnectTo
    // spells it, until the test ends or the next call.
    void ConnectTo(const std::string& strConnectTo)
    {
        // The old setting ends first: ending, it puts back the value it found, which would
        // otherwise overwrite the new one.
        m_pConnectTo.reset();
        m_pConnectTo = std::make_unique<ScopedEnv>("BREVANTO_CONNECT_TO", strConnectTo);
    }

    // The record of game 12 joins the catalogue before its worker starts, as every starter has
    // it, so an update is marked before the worker can look.
    tagGames* Start(bool bUpdate = false)
    {
        std::unique_ptr<tagGames> pRecord = CreateGameRecord(L"12", m_owner.strDownloadDir);
        if (!pRecord)
            return nullptr;
        pRecord->bUpdate = bUpdate;
        m_owner.arrGames.Add(pRecord.release());
        tagGames* pGame = StartDownloadInstall(m_owner, L"12");
        EXPECT_TRUE(pGame);
        return pGame;
    }

    // Game 12 in the suite's own root (m_root): the demo's pictures and briefing, and
    // strInstaller as its installer "setup.sh" at version 1.2.0.0.
    void ServeGame12(const std::string& strInstaller)
    {
        const std::string strDemo = BrevantoServerProcess::DemoRoot() + "/games/12/";
        std::filesystem::create_directories(m_root / "games/12");
        for (const char* pszFile : {"thumb.png", "feature.png", "banner.png", "brief.txt"})
            std::filesystem::copy_file(strDemo + pszFile, m_root / ("games/12/" + std::string(pszFile)));
        WriteFile(m_root / "games/12/game.ini",
                  "id=12\nname=Star Hopper\nversion=1.2.0.0\nthumbimg=thumb.png\nfeatureimg=feature.png\n"
                  "bannerimg=banner.png\nbriefdesc=brief.txt\ntrialinstaller=setup.sh\n");
        WriteFile(m_root / "games/12/setup.sh", strInstaller);
    }

    static std::shared_ptr<platform::Thread> Worker(tagGames& game)
    {
        std::lock_guard guard(game.lock);
        return game.hThread;
    }

    TempDir m_dir;
    TempDir m_root;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    std::unique_ptr<ScopedEnv> m_pConnectTo;
    std::unique_ptr<BrevantoServerProcess> m_pServer;
    TOwner m_owner;
    // Records a removal took out of the catalogue; freed with the rest at teardown.
    CGameArray m_arrRemoved;
};

} // namespace testing_support
