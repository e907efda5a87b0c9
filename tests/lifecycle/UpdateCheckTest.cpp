// Suite: threaded
// The update check against the real brevanto-server: game updates of demo games installed by
// their real installers, and a new launcher whose "installer" is a small script that records how
// it was started.
#include "lifecycle/UpdateCheck.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/version/FileVersion.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/CFakeLifecycleOwner.h"
#include "support/LifecycleFixture.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// The answer the question callbacks return to accept an offered update; the tests return 2 to
// decline one.
constexpr int kYes = 1;

// Each test builds its CUpdateCheck over the fixture's fake owner and keeps it in m_pCheck, so
// that TearDown can still reach the worker thread when a test stops half-way.
class UpdateCheckTest : public testing_support::LifecycleFixture<CFakeLifecycleOwner>
{
public:
    void SetUp() override
    {
        LifecycleFixture::SetUp();
        // A fatal failure in the base set-up ends set-up here, before any folder is made for a
        // fixture that is not usable.
        if (HasFatalFailure())
            return;
        // The demo installers are given this folder as both their target and their working folder,
        // so it must exist before InstallDemoGame runs.
        ASSERT_TRUE(platform::CreateFolders(m_owner.strInstallDir));
    }

    void TearDown() override
    {
        if (m_pCheck && m_pCheck->GetThread()) {
            // A worker parked for good (a test that failed half-way) is let go before it is left.
            m_pCheck->GetThread()->Resume();
            // Resume comes before Wait: a parked worker does not end by itself, so waiting without
            // resuming it could only time out.
            m_pCheck->GetThread()->Wait(30000);
        }
        // The base fixture is torn down only after the worker has ended, so the worker no longer
        // runs while that state goes away.
        LifecycleFixture::TearDown();
    }

    // The demo game installed by its real installer, and its record in the catalogue.
    tagGames* InstallDemoGame(const std::string& strId, const std::wstring& strName)
    {
        // For strId "12" this is DemoRoot() + "/games/12/setup-12.bin".
        const std::string strSetup = testing_support::BrevantoServerProcess::DemoRoot() + "/games/" + strId +
                                     "/setup-" + strId + ".bin";
        // The installer runs hidden in the install folder, with "/S /D=" followed by that folder
        // as its parameters.
        auto pInstaller =
            platform::Process::Start({platform::FromUtf8(strSetup), L"/S /D=" + m_owner.strInstallDir,
                                      m_owner.strInstallDir, platform::ShowMode::Hide});
        // Starts at 1, so a GetExitCode that fails cannot let a stale 0 pass the check.
        uint32_t nExit = 1;
        EXPECT_TRUE(pInstaller && pInstaller->Wait(30000) && pInstaller->GetExitCode(nExit) && nExit == 0);
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(platform::FromUtf8(strId)));
        // The game's key is written as installed, not loading and with no update product pending;
        // the tests later read these bytes back with ReadGameByte.
        EXPECT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 1) &&
                    key.WriteByte(kValueLoading, 0) && key.WriteByte(kValueUpdateProduct, 0));
        // The unique_ptr owns the record until it has been added to m_owner.arrGames; release then
        // gives up that ownership, and the pointer returned is the one the catalogue holds.
        std::unique_ptr<tagGames> pGame = CreateGameRecord(platform::FromUtf8(strId), m_owner.strDownloadDir);
        CopyToFixed(pGame->szName, strName);
        pGame->bInstalled = true;
        pGame->bDownloaded = true;
        m_owner.arrGames.Add(pGame.get());
        return pGame.release();
    }

    static std::wstring ReadGameString(const std::wstring& strId, const std::wstring& strName)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        std::wstring strValue;
        // Because && short-circuits, the value is read only if the key opened; on any failure
        // strValue stays empty.
        key.Open() && key.ReadString(strName, strValue);
        return strValue;
    }

    static uint32_t ReadGameByte(const std::wstring& strId, const std::wstring& strName)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        // 99 is returned when the key or value cannot be read, and no test expects 99, so such a
        // miss fails the comparison instead of passing as 0.
        uint32_t nValue = 99;
        key.Open() && key.ReadDword(strName, nValue);
        return nValue;
    }

    // A catalogue root whose only offer is a new launcher: a script that records its parameters
    // and a copy of itself, padded so that its download takes a while.
    std::string LauncherRoot()
    {
        std::filesystem::create_directories(m_root / "games");
        std::filesystem::create_directories(m_root / "launcher");
        WriteFile(m_root / "launcher/launcher.ini", "version=9.0.0.0\ninstaller=setup.sh\n");
        // The script writes $BREVANTO_PARAMETERS followed by '|' into launcher-args and copies
        // itself to launcher-copy, so the test sees both how it was started and whether all of it
        // arrived.
        m_strLauncherInstaller = "#!/bin/sh\nprintf '%s|' \"$BREVANTO_PARAMETERS\" > '" +
                                 (m_dir / "launcher-args") + "'\ncp \"$0\" '" + (m_dir / "launcher-copy") +
                                 "'\nexit 0\n";
        // Padded to at least 3,000,000 bytes, so the download lasts long enough to be paused
        // part-way; the padding lines are shell comments, so the script runs the same.
        while (m_strLauncherInstaller.size() < 3000000)
            m_strLauncherInstaller += "# padding padding padding padding padding padding padding padding\n";
        WriteFile(m_root / "launcher/setup.sh", m_strLauncherInstaller);
        return m_root.Path();
    }

    std::optional<uint64_t> LauncherFileSize() const
    {
        // nullopt while the download file does not exist yet; callers read that as size 0.
        return platform::GetFileSize(platform::FromUtf8(m_dir / "download/updatelauncher"));
    }

    std::string m_strLauncherInstaller;
    std::unique_ptr<CUpdateCheck> m_pCheck;
};

// An answer to "updateproducts" longer than the 64 KiB that are read is refused as it arrives:
// asked once, nothing kept on disk, nothing announced.
TEST_F(UpdateCheckTest, AnOverlongUpdateListIsRefusedAndNotAskedAgain)
{
    testing_support::ScriptedHttpServer server;
    server.SetHandler([](const std::string& strRequest) {
        if (strRequest.find("action=updateproducts") == std::string::npos)
            return testing_support::ScriptedAnswer::Ok("");
        testing_support::ScriptedAnswer answer;
        // The head claims 104857600 bytes and the body repeats "12," without end, so the check
        // ends only if it stops reading at its own limit.
        answer.strBytes = "HTTP/1.0 200 OK\r\nContent-Length: 104857600\r\n\r\n";
        answer.strEndless = "12,";
        return answer;
    });
    ConnectTo(server.ConnectTo());
    // An installed game gives the check a version to ask about, so the update list is requested at
    // all.
    InstallDemoGame("12", L"Star Hopper");

    m_pCheck = std::make_unique<CUpdateCheck>(m_owner);
    ASSERT_TRUE(m_pCheck->Start());
    ASSERT_TRUE(m_pCheck->GetThread()->Wait(30000));
    EXPECT_EQ(m_owner.nGameUpdateAnnouncements, 0);
    size_t nAsked = 0;
    // One request counts as asked once; a second would mean the refused list was asked for again.
    for (const std::string& strRequest : server.Requests())
        nAsked += strRequest.find("action=updateproducts") != std::string::npos ? 1 : 0;
    EXPECT_EQ(nAsked, 1u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "download/updateproducts"));
}

TEST_F(UpdateCheckTest, GameUpdatesAreFoundOfferedInOrderAndAnAcceptedOneInstallsTheNewVersion)
{
    // Both demo games are named in the environment the server is started with, so both come back
    // as updates.
    ScopedEnv offer("BREVANTO_OFFER_UPDATES", "12,27");
    StartServer();
    tagGames* pStarHopper = InstallDemoGame("12", L"Star Hopper");
    tagGames* pCaverns = InstallDemoGame("27", L"Crystal Caverns");

    m_pCheck = std::make_unique<CUpdateCheck>(m_owner);
    ASSERT_TRUE(m_pCheck->Start());
    ASSERT_TRUE(m_pCheck->GetThread()->Wait(30000));
    // No new launcher (the server answers "updatelauncher" with 200): the games' executable
    // versions go to the server, and both games come back.
    EXPECT_EQ(m_owner.nAnnouncements, 0);
    // Each installed game goes as id-version, in the order installed, joined by commas.
    EXPECT_EQ(m_pServer->CountRequests("gameid=12-1.2.0.0,27-1.0.3.0&action=updateproducts"), 1u);
    // A single announcement carries both games rather than one per game.
    ASSERT_EQ(m_owner.nGameUpdateAnnouncements, 1);
    const std::vector<std::wstring> arrIds = m_owner.GetUpdateIds();
    EXPECT_EQ(arrIds, (std::vector<std::wstring>{L"12", L"27"}));

    // Asked in the answer's order; the first accepted, the second declined.
    std::vector<std::wstring> arrAsked;
    const int nStarted = OfferGameUpdates(m_owner, arrIds, [&](const tagQuestion& question) {
        arrAsked.push_back(question.strTitle + L" / " + question.strMessage);
        // kYes for the first question, 2 for every later one.
        return arrAsked.size() == 1 ? kYes : 2;
    });
    EXPECT_EQ(nStarted, 1);
    EXPECT_EQ(arrAsked,
              (std::vector<std::wstring>{L"Star Hopper update found / Do you want to update the game?",
                                         L"Crystal Caverns update found / Do you want to update the game?"}));
    // Either flag may hold, since the worker started by the accept can already have finished the
    // update.
    EXPECT_TRUE(pStarHopper->bUpdate || pStarHopper->bInstalled); // the worker may be done already
    EXPECT_FALSE(pCaverns->bUpdate);
    EXPECT_EQ(ReadGameByte(L"27", kValueLoading), 0u);

    std::shared_ptr<platform::Thread> hWorker;
    {
        // The thread handle is copied under the record's lock, because the worker can change it
        // while it runs.
        std::lock_guard guard(pStarHopper->lock);
        hWorker = pStarHopper->hThread;
    }
    // A null handle means no worker is left to wait for.
    ASSERT_TRUE(!hWorker || hWorker->Wait(60000));
    EXPECT_TRUE(pStarHopper->bInstalled);
    EXPECT_FALSE(pStarHopper->bUpdate);
    EXPECT_EQ(ReadGameByte(L"12", kValueUpdateProduct), 0u);
    // The update installer ran over the installed game: the new version is in place.
    EXPECT_EQ(ReadGameString(L"12", L"version"), L"1.3.0.0");
    // The executable's own file version has to match too, not only the registry value.
    auto version = platform::GetFileVersion(platform::FromUtf8(m_dir / "games/Star Hopper/StarHopper"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->ToString(), L"1.3.0.0");
    // The declined game keeps the version it was installed with.
    EXPECT_EQ(ReadGameString(L"27", L"version"), L"1.0.3.0");
}

TEST_F(UpdateCheckTest, OfferSkipsUnknownRemovedBusyAndRepeatedIds)
{
    tagGames* pInstalled = InstallDemoGame("12", L"Star Hopper");
    tagGames* pRemoved = InstallDemoGame("27", L"Crystal Caverns");
    ASSERT_TRUE(MoveToRemoved(m_owner.arrGames, m_arrRemoved, pRemoved));
    // A bare record carrying only the id stands for a game that is not installed, such as one
    // still downloading.
    auto* pDownloading = new tagGames;
    CopyToFixed(pDownloading->szID, L"31");
    m_owner.arrGames.Add(pDownloading);

    std::vector<std::wstring> arrAsked;
    const int nStarted =
        OfferGameUpdates(m_owner, {L"999", L"27", L"31", L"12", L"12"}, [&](const tagQuestion& question) {
            arrAsked.push_back(question.strTitle);
            return 2;
        });
    EXPECT_EQ(nStarted, 0);
    EXPECT_EQ(arrAsked, std::vector<std::wstring>{L"Star Hopper update found"});
    EXPECT_TRUE(pInstalled->bInstalled);
    EXPECT_EQ(ReadGameByte(L"12", kValueUpdateProduct), 0u);
}

TEST_F(UpdateCheckTest, LauncherDownloadWaitsForTheClickPausesWithTheDialogAndStartsTheInstaller)
{
    StartServer(LauncherRoot(), 1000000);
    m_pCheck = std::make_unique<CUpdateCheck>(m_owner);
    // Before Start there is nothing to download, so the call returns false without running the
    // dialog callback.
    EXPECT_FALSE(m_pCheck->RunLauncherDownload([] { ADD_FAILURE() << "nothing to download yet"; }));
    ASSERT_TRUE(m_pCheck->Start());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.nAnnouncements == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return m_pCheck->GetThread()->IsParked(); }));
    // The pause gives a download that must not happen time to show up on disk.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(LauncherFileSize().value_or(0), 0u) << "nothing is downloaded before the click";

    // The dialog closed at some percentage: the worker parks where it is.
    EXPECT_TRUE(m_pCheck->RunLauncherDownload(
        [&] { ASSERT_TRUE(WaitUntil([&] { return m_owner.nUpdatePercent >= 30; })); }));
    // Once the callback returns (the dialog closed), the worker parks again where the download
    // stood.
    ASSERT_TRUE(WaitUntil([&] { return m_pCheck->GetThread()->IsParked(); }));
    const uint64_t nPaused = LauncherFileSize().value_or(0);
    const int32_t nPercent = m_owner.nUpdatePercent;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The file must not grow while the worker is parked.
    EXPECT_EQ(LauncherFileSize().value_or(0), nPaused);
    EXPECT_LT(nPercent, 100);

    // The next click goes on from there until the worker ends the dialog itself.
    int nEndsSeen = -1;
    EXPECT_TRUE(m_pCheck->RunLauncherDownload([&] {
        // The percentage does not go back: the download continues from where it paused rather than
        // starting over.
        EXPECT_GE(m_owner.nUpdatePercent, nPercent);
        ASSERT_TRUE(WaitUntil([&] { return m_owner.nLauncherDownloadEnds == 1; }, std::chrono::seconds(30)));
        nEndsSeen = m_owner.nLauncherDownloadEnds;
    }));
    EXPECT_EQ(nEndsSeen, 1);
    ASSERT_TRUE(m_pCheck->GetThread()->Wait(30000));
    EXPECT_TRUE(m_pCheck->IsLauncherDownloaded());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_dir / "launcher-copy"); }));
    // printf '%s|' shows that BREVANTO_PARAMETERS was "/S " when the installer started.
    EXPECT_EQ(ReadFile(m_dir / "launcher-args"), "/S |");
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(m_dir / "launcher-copy").size() == m_strLauncherInstaller.size(); }));
    EXPECT_EQ(ReadFile(m_dir / "launcher-copy"), m_strLauncherInstaller);
    // A launcher update hides the game check of this start, and nothing waits any more.
    EXPECT_EQ(m_pServer->CountRequests("action=updateproducts"), 0u);
    // Once the download is over, nothing is left to run, so the call returns false again.
    EXPECT_FALSE(m_pCheck->RunLauncherDownload([] { ADD_FAILURE() << "the download is over"; }));
}

TEST_F(UpdateCheckTest, LauncherDownloadThatNeverCompletesStartsNoInstaller)
{
    StartServer(LauncherRoot(), 1000000);
    m_pCheck = std::make_unique<CUpdateCheck>(m_owner);
    ASSERT_TRUE(m_pCheck->Start());
    ASSERT_TRUE(WaitUntil([&] { return m_owner.nAnnouncements == 1; }));
    EXPECT_TRUE(m_pCheck->RunLauncherDownload([&] {
        ASSERT_TRUE(WaitUntil([&] { return m_owner.nUpdatePercent >= 10; }));
        // Destroying the server after at least 10% leaves the download unable to finish.
        m_pServer.reset(); // the server goes away for good
        ASSERT_TRUE(WaitUntil([&] { return m_owner.nLauncherDownloadEnds == 1; }, std::chrono::seconds(30)));
    }));
    ASSERT_TRUE(m_pCheck->GetThread()->Wait(30000));
    EXPECT_FALSE(m_pCheck->IsLauncherDownloaded());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "download/updatelauncher.exe"));
    // The pause leaves time for a late installer start to write its arguments before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "launcher-args"));
}

} // namespace
