// Suite: threaded
// Removing games with real uninstallers: the demo game's own "Uninstall.exe", written by its
// real installer, and small scripts that fail or hang; downloads against the real brevanto-server.
#include "lifecycle/Uninstall.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/LifecycleFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// The answer that accepts the removal question; other tests return 0, 2 and -1 to check that any
// other answer changes nothing.
constexpr int kYes = 1;

// The three per-game registry values. They start at 99, a value no test writes (the tests write
// only 0 and 1), so a key that cannot be opened shows up as a mismatch.
struct tagStore
{
    uint32_t nInstalled = 99;
    uint32_t nLoading = 99;
    uint32_t nUpdate = 99;
    bool operator==(const tagStore&) const = default;
};

// Lets gtest print a failed tagStore comparison as "installed, loading, update".
std::ostream& operator<<(std::ostream& out, const tagStore& store)
{
    return out << store.nInstalled << ", " << store.nLoading << ", " << store.nUpdate;
}

class UninstallTest : public testing_support::LifecycleFixture<>
{
public:
    // Creates the game on the heap and adds it to m_owner.arrGames; tests then find it there or in
    // m_arrRemoved through IndexOf. An installed game also counts as downloaded, while any other
    // game is marked as downloading.
    tagGames* AddGame(const std::wstring& strId, bool bInstalled, bool bUpdate)
    {
        auto* pGame = new tagGames;
        CopyToFixed(pGame->szID, strId);
        CopyToFixed(pGame->szName, L"Star Hopper");
        pGame->bInstalled = bInstalled;
        pGame->bDownloaded = bInstalled;
        pGame->bDownloading = !bInstalled;
        pGame->bUpdate = bUpdate;
        m_owner.arrGames.Add(pGame);
        return pGame;
    }

    // Writes each value with WriteByte, and ReadStore reads them back with ReadDword. A non-empty
    // folder goes into the key's unnamed value, where the tests place their fake Uninstall.exe.
    static void WriteStore(const std::wstring& strId, tagStore store, const std::wstring& strFolder = {})
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        ASSERT_TRUE(key.CreateKeyAllPerm() &&
                    key.WriteByte(kValueInstalled, static_cast<uint8_t>(store.nInstalled)) &&
                    key.WriteByte(kValueLoading, static_cast<uint8_t>(store.nLoading)) &&
                    key.WriteByte(kValueUpdateProduct, static_cast<uint8_t>(store.nUpdate)));
        if (!strFolder.empty()) {
            // ASSERT inside a void helper only returns from the helper, so the calling test goes
            // on after a failed write.
            ASSERT_TRUE(key.WriteString(L"", strFolder));
        }
    }

    // Any field keeps its 99 when the key cannot be opened.
    static tagStore ReadStore(const std::wstring& strId)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        tagStore store;
        if (key.Open()) {
            key.ReadDword(kValueInstalled, store.nInstalled);
            key.ReadDword(kValueLoading, store.nLoading);
            key.ReadDword(kValueUpdateProduct, store.nUpdate);
        }
        return store;
    }

    // The trialinstaller_c file in the game's download folder. A completed uninstall must delete
    // it; a refused question or a cancelled update must leave it.
    std::string Marker(const std::string& strId) const
    {
        return m_dir / ("download/" + strId + "/trialinstaller_c");
    }
    void PutMarker(const std::string& strId)
    {
        std::filesystem::create_directories(m_dir / ("download/" + strId));
        WriteFile(Marker(strId), "");
    }

    // A script that waits until the test lets it go (or its folder has gone).
    std::string WaitForRelease() const
    {
        // The loop ends when the test writes m_dir/release, or when m_dir itself is gone, so a
        // hung script stops once the test folder is removed.
        return "while [ -d '" + m_dir.Path() + "' ] && [ ! -e '" + (m_dir / "release") +
               "' ]; do sleep 0.05; done\n";
    }

    // A folder with an "Uninstall.exe" script (none when strScript is empty).
    std::wstring FakeInstallFolder(const std::string& strName, const std::string& strScript)
    {
        // The folder is always created, but the script goes in only when strScript is non-empty;
        // the "missing" case relies on the folder having no Uninstall.exe.
        const std::string strFolder = m_dir / strName;
        std::filesystem::create_directories(strFolder);
        if (!strScript.empty()) {
            WriteFile(strFolder + "/Uninstall.exe", "#!/bin/sh\n" + strScript);
            platform::MakeExecutable(platform::FromUtf8(strFolder + "/Uninstall.exe"));
        }
        return platform::FromUtf8(strFolder);
    }

    // Incremented by the callback that m_removal calls when an uninstaller ends; the tests poll it
    // with WaitUntil before calling CompleteEndedUninstalls.
    std::atomic<int> m_nUninstallersEnded{0};
    // Declared after the counter, so the counter is built before m_removal and destroyed after it,
    // and the callback never touches a destroyed member.
    CGameRemoval m_removal{m_owner, m_arrRemoved, [this] { ++m_nUninstallersEnded; }};
};

// The title follows bUpdate alone: any update gives "Cancel update" whatever bInstalled is.
// Without an update, an installed game gets the plain removal question and any other game is asked
// about aborting its download.
TEST_F(UninstallTest, QuestionFollowsTheGameState)
{
    struct Case
    {
        bool bInstalled;
        bool bUpdate;
        const wchar_t* pszTitle;
        const wchar_t* pszMessage;
    } cases[] = {
        {true, false, L"Remove Star Hopper", L"Are you sure you want to remove this game?"},
        {false, false, L"Remove Star Hopper", L"Abort download and remove this game?"},
        {true, true, L"Cancel update", L"Abort download and cancel update?"},
        {false, true, L"Cancel update", L"Abort download and cancel update?"},
    };
    for (const Case& c : cases) {
        tagGames game;
        CopyToFixed(game.szName, L"Star Hopper");
        game.bInstalled = c.bInstalled;
        game.bUpdate = c.bUpdate;
        const tagQuestion question = GetRemovalQuestion(game);
        EXPECT_EQ(question.strTitle, c.pszTitle);
        EXPECT_EQ(question.strMessage, c.pszMessage);
    }
}

TEST_F(UninstallTest, InstalledGameRunsItsOwnUninstallerThenLeavesTheCatalogue)
{
    // The demo game, installed by its real installer, which also writes "Uninstall.exe".
    const std::string strSetup =
        testing_support::BrevantoServerProcess::DemoRoot() + "/games/12/setup-12.bin";
    // Runs the demo's real setup silently (/S) into the install folder (/D=); it creates
    // games/Star Hopper along with the Uninstall.exe that removal later runs.
    ASSERT_TRUE(platform::CreateFolders(m_owner.strInstallDir));
    auto pInstaller =
        platform::Process::Start({platform::FromUtf8(strSetup), L"/S /D=" + m_owner.strInstallDir,
                                  m_owner.strInstallDir, platform::ShowMode::Hide});
    ASSERT_TRUE(pInstaller && pInstaller->Wait(30000));
    const std::string strGameFolder = m_dir / "games/Star Hopper";
    ASSERT_TRUE(std::filesystem::exists(strGameFolder + "/Uninstall.exe"));
    WriteStore(L"12", {1, 0, 0});
    PutMarker("12");
    tagGames* pGame = AddGame(L"12", true, false);

    std::vector<tagQuestion> arrAsked;
    auto ask = [&](const tagQuestion& question) {
        arrAsked.push_back(question);
        return kYes;
    };
    // The first call starts the uninstaller and returns at once. The second call, made while it
    // runs, returns Unchanged without calling ask, so arrAsked must hold exactly one question.
    EXPECT_EQ(m_removal.Uninstall(pGame, ask), UninstallOutcome::Uninstalling);
    // While it runs, the game stays as it was, and a second removal asks nothing.
    EXPECT_EQ(m_removal.Uninstall(pGame, ask), UninstallOutcome::Unchanged);
    ASSERT_EQ(arrAsked.size(), 1u);
    EXPECT_EQ(arrAsked[0].strMessage, L"Are you sure you want to remove this game?");

    // Completion takes two steps: the callback only reports that the uninstaller ended, and
    // CompleteEndedUninstalls then zeroes the store, moves the game to m_arrRemoved and deletes
    // the marker.
    ASSERT_TRUE(WaitUntil([&] { return m_nUninstallersEnded == 1; }));
    EXPECT_EQ(m_removal.CompleteEndedUninstalls(), std::vector<tagGames*>{pGame});
    EXPECT_FALSE(std::filesystem::exists(strGameFolder));
    EXPECT_EQ(ReadStore(L"12"), (tagStore{0, 0, 0}));
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(m_owner.arrGames.IndexOf(pGame), -1);
    EXPECT_EQ(m_arrRemoved.IndexOf(pGame), 0);
    EXPECT_FALSE(std::filesystem::exists(Marker("12")));
    EXPECT_FALSE(m_removal.IsUninstalling(pGame));
}

TEST_F(UninstallTest, UninstallerThatIsMissingOrFailsStillRemovesTheGame)
{
    struct Case
    {
        const char* pszName;
        std::string strScript;
        UninstallOutcome first;
    } cases[] = {
        {"missing", "", UninstallOutcome::Removed},
        {"fails", "exit 3\n", UninstallOutcome::Uninstalling},
    };
    // Each case takes the next id (41, then 42) and so gets a registry key of its own.
    int nId = 40;
    int nEnded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strId = std::to_wstring(++nId);
        WriteStore(strId, {1, 0, 0}, FakeInstallFolder(c.pszName, c.strScript));
        tagGames* pGame = AddGame(strId, true, false);
        // The window thread is never held: the hanging one is waited for elsewhere.
        EXPECT_EQ(m_removal.Uninstall(pGame, [](const tagQuestion&) { return kYes; }), c.first);
        // With no uninstaller the game is Removed at once and there is nothing to wait for. One
        // that exits with 3 still ends in removal, so its exit code does not keep the game.
        if (c.first == UninstallOutcome::Uninstalling) {
            ASSERT_TRUE(WaitUntil([&] { return m_nUninstallersEnded == nEnded + 1; }));
            ++nEnded;
            EXPECT_EQ(m_removal.CompleteEndedUninstalls(), std::vector<tagGames*>{pGame});
        }
        EXPECT_EQ(ReadStore(strId), (tagStore{0, 0, 0}));
        EXPECT_GE(m_arrRemoved.IndexOf(pGame), 0);
        EXPECT_EQ(m_owner.arrGames.IndexOf(pGame), -1);
    }
}

// An uninstaller that outlasts its time limit: the game stays installed in the catalogue and the
// store for as long as it runs, and is removed once it has ended.
TEST_F(UninstallTest, UninstallerPastItsTimeLimitKeepsTheGameUntilItEnds)
{
    // A 300 ms limit; the 1000 ms sleep goes well past it, which shows that reaching the limit
    // neither completes nor forces the removal.
    m_removal.SetUninstallerWaitMs(300);
    WriteStore(L"41", {1, 0, 0}, FakeInstallFolder("slow", WaitForRelease()));
    tagGames* pGame = AddGame(L"41", true, false);
    EXPECT_EQ(m_removal.Uninstall(pGame, [](const tagQuestion&) { return kYes; }),
              UninstallOutcome::Uninstalling);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(m_nUninstallersEnded, 0);
    EXPECT_TRUE(m_removal.CompleteEndedUninstalls().empty());
    EXPECT_TRUE(m_removal.IsUninstalling(pGame));
    // IsUninstalling also accepts the game's id string, with the same answer as the pointer form.
    EXPECT_TRUE(m_removal.IsUninstalling(std::wstring(L"41")));
    EXPECT_EQ(ReadStore(L"41"), (tagStore{1, 0, 0}));
    EXPECT_EQ(m_owner.arrGames.IndexOf(pGame), 0);
    EXPECT_TRUE(pGame->bInstalled);

    WriteFile(m_dir / "release", "");
    ASSERT_TRUE(WaitUntil([&] { return m_nUninstallersEnded == 1; }));
    EXPECT_EQ(m_removal.CompleteEndedUninstalls(), std::vector<tagGames*>{pGame});
    EXPECT_EQ(ReadStore(L"41"), (tagStore{0, 0, 0}));
    EXPECT_EQ(m_arrRemoved.IndexOf(pGame), 0);
    EXPECT_FALSE(m_removal.IsUninstalling(pGame));
}

// At close the running uninstallers are waited for until their time limit: one that ends in time
// completes its removal, one that is still running leaves its game installed.
TEST_F(UninstallTest, CloseWaitsForUninstallersUntilTheirTimeLimit)
{
    // 2000 ms is enough for the quick script's 0.5 s sleep, while the hung script waits for the
    // release file and outlasts the limit.
    m_removal.SetUninstallerWaitMs(2000);
    WriteStore(L"42", {1, 0, 0}, FakeInstallFolder("quick", "sleep 0.5\n"));
    WriteStore(L"43", {1, 0, 0}, FakeInstallFolder("hung", WaitForRelease()));
    tagGames* pQuick = AddGame(L"42", true, false);
    tagGames* pHung = AddGame(L"43", true, false);
    for (tagGames* pGame : {pQuick, pHung}) {
        EXPECT_EQ(m_removal.Uninstall(pGame, [](const tagQuestion&) { return kYes; }),
                  UninstallOutcome::Uninstalling);
    }
    EXPECT_EQ(m_removal.GetWatchers().size(), 2u);

    // Only the game whose uninstaller ended comes back. The hung game's watcher is kept, so the
    // watcher count drops from 2 to 1.
    EXPECT_EQ(m_removal.CompleteAtClose(), std::vector<tagGames*>{pQuick});
    EXPECT_EQ(ReadStore(L"42"), (tagStore{0, 0, 0}));
    EXPECT_EQ(m_arrRemoved.IndexOf(pQuick), 0);
    EXPECT_EQ(ReadStore(L"43"), (tagStore{1, 0, 0}));
    EXPECT_EQ(m_owner.arrGames.IndexOf(pHung), 0);
    EXPECT_TRUE(m_removal.IsUninstalling(pHung));
    EXPECT_EQ(m_removal.GetWatchers().size(), 1u);
    // Releases the hung script and waits for it to end, so no uninstaller is still running when
    // the fixture tears down.
    WriteFile(m_dir / "release", "");
    EXPECT_TRUE(WaitUntil([&] { return m_nUninstallersEnded == 2; }));
}

TEST_F(UninstallTest, AnyAnswerButYesChangesNothing)
{
    struct Case
    {
        bool bInstalled;
        bool bUpdate;
        tagStore store;
    } cases[] = {{true, false, {1, 0, 0}}, {false, false, {0, 1, 0}}, {false, true, {0, 1, 1}}};
    int nId = 50;
    for (const Case& c : cases) {
        // Three refusing answers for each of the three states make nine games, with ids 51 to 59.
        for (int nAnswer : {0, 2, -1}) {
            SCOPED_TRACE(testing::Message() << c.bInstalled << c.bUpdate << " answer " << nAnswer);
            const std::wstring strId = std::to_wstring(++nId);
            // The script creates this file, so its absence shows that the uninstaller never ran.
            const std::string strRan = m_dir / ("ran-" + platform::ToUtf8(strId));
            WriteStore(strId, c.store,
                       FakeInstallFolder("game" + platform::ToUtf8(strId), "touch " + strRan + "\n"));
            PutMarker(platform::ToUtf8(strId));
            tagGames* pGame = AddGame(strId, c.bInstalled, c.bUpdate);
            EXPECT_EQ(m_removal.Uninstall(pGame, [nAnswer](const tagQuestion&) { return nAnswer; }),
                      UninstallOutcome::Unchanged);
            EXPECT_EQ(ReadStore(strId), c.store);
            EXPECT_EQ(pGame->bInstalled, c.bInstalled);
            EXPECT_EQ(pGame->bUpdate, c.bUpdate);
            EXPECT_FALSE(pGame->bStop);
            EXPECT_GE(m_owner.arrGames.IndexOf(pGame), 0);
            EXPECT_TRUE(std::filesystem::exists(Marker(platform::ToUtf8(strId))));
            EXPECT_FALSE(std::filesystem::exists(strRan));
        }
    }
    // A game that is not in the catalogue is not even asked about.
    tagGames stranger;
    CopyToFixed(stranger.szID, L"77");
    bool bAsked = false;
    // The comma expression records that ask was called and still answers yes, so only the lookup
    // in the catalogue can keep the stranger Unchanged.
    EXPECT_EQ(m_removal.Uninstall(&stranger, [&](const tagQuestion&) { return bAsked = true, kYes; }),
              UninstallOutcome::Unchanged);
    EXPECT_FALSE(bAsked);
}

TEST_F(UninstallTest, CancellingAnUpdateKeepsTheInstalledGame)
{
    // A game downloading an update; cancelling it must bring back the installed store {1,0,0} and
    // the installed flags.
    WriteStore(L"12", {0, 1, 1});
    tagGames* pGame = AddGame(L"12", false, true);
    EXPECT_EQ(m_removal.Uninstall(pGame, [](const tagQuestion&) { return kYes; }),
              UninstallOutcome::UpdateCancelled);
    EXPECT_EQ(ReadStore(L"12"), (tagStore{1, 0, 0}));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_TRUE(pGame->bDownloaded);
    EXPECT_FALSE(pGame->bDownloading);
    EXPECT_FALSE(pGame->bUpdate);
    EXPECT_EQ(m_owner.arrGames.IndexOf(pGame), 0);
    EXPECT_TRUE(std::filesystem::exists(Marker("12")));
}

TEST_F(UninstallTest, PausedDownloadRemovedAt40PercentEndsItsWorkerAndLaterResumes)
{
    StartServer({}, 2500000);
    WriteStore(L"12", {0, 1, 0});
    // The unique_ptr gives up the record to arrGames, and pGame stays as a raw pointer to it.
    std::unique_ptr<tagGames> pRecord = CreateGameRecord(L"12", m_owner.strDownloadDir);
    tagGames* pGame = pRecord.get();
    m_owner.arrGames.Add(pRecord.release());
    ASSERT_TRUE(StartDownloadInstall(m_owner, L"12"));
    // Waits up to 30 s for 40 percent, then pauses the worker, so the removal finds a paused
    // download with some bytes on disk.
    ASSERT_TRUE(WaitUntil([&] { return pGame->nPercent >= 40; }, std::chrono::seconds(30)));
    PauseGameWorker(*pGame);
    std::shared_ptr<platform::Thread> hWorker = Worker(*pGame);

    std::wstring strAsked;
    EXPECT_EQ(m_removal.Uninstall(pGame,
                                  [&](const tagQuestion& question) {
                                      strAsked = question.strMessage;
                                      return kYes;
                                  }),
              UninstallOutcome::Removed);
    EXPECT_EQ(strAsked, L"Abort download and remove this game?");
    // The paused worker was resumed so that it could end; it installs nothing.
    ASSERT_TRUE(hWorker && hWorker->Wait(30000));
    EXPECT_EQ(ReadStore(L"12"), (tagStore{0, 0, 0}));
    EXPECT_EQ(m_arrRemoved.IndexOf(pGame), 0);
    // The partial installer stays on disk after the removal, which is what lets the later download
    // resume.
    const auto nPartial = platform::GetFileSize(platform::FromUtf8(m_dir / "download/12/trialinstaller"));
    ASSERT_TRUE(nPartial);
    EXPECT_GT(*nPartial, 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "games/Star Hopper"));

    // Asked for again, the game's new worker goes on from the partial installer.
    ASSERT_EQ(MarkDownloadRequested(L"12"), DownloadRequest::Marked);
    std::unique_ptr<tagGames> pAgain = CreateGameRecord(L"12", m_owner.strDownloadDir);
    tagGames* pNew = pAgain.get();
    m_owner.arrGames.InsertAt(0, pAgain.release());
    ASSERT_TRUE(StartDownloadInstall(m_owner, L"12"));
    std::shared_ptr<platform::Thread> hNewWorker = Worker(*pNew);
    ASSERT_TRUE(hNewWorker && hNewWorker->Wait(60000));
    EXPECT_TRUE(pNew->bInstalled);
    // A resume=1 request shows that the new worker continued from the partial file rather than
    // starting over.
    EXPECT_GE(m_pServer->CountRequests("action=trialinstaller&resume=1"), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "games/Star Hopper/StarHopper"));
}

} // namespace
