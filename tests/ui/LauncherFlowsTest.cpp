// Suite: threaded
// The launcher's flows as the user meets them, run in this process so that the race detector
// sees the window thread and every worker together: the main window headless against the real
// brevanto-server, the demo games' real installers and uninstallers, and the user's clicks on a
// row's buttons, on the update notice and in the dialogs those open. A download is paused and
// resumed, the launcher closes in the middle of downloads, games are removed while they download
// and once installed, a game update and a launcher update are taken from the notice.

#include "ui/CLauncherDlg.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameRecords.h"
#include "controls/CBmpButton.h"
#include "controls/CGridCtrl.h"
#include "net/CFetchClaim.h"
#include "net/NetTimings.h"
#include "net/SignedRecord.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"
#include "ui/CdialogUninstall.h"
#include "ui/DLG_Page_Two.h"
#include "ui/DLG_Update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::BrevantoServerProcess;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Bytes a second for the slow downloads: the demo installer, whose size differs between builds,
// then takes about four seconds.
uint64_t SlowRate()
{
    const std::string strSetup = BrevantoServerProcess::DemoRoot() + "/games/12/setup-12.bin";
    return std::max<uint64_t>(std::filesystem::file_size(strSetup) / 4, 100000);
}

struct tagStore
{
    uint32_t nInstalled = 99;
    uint32_t nLoading = 99;
    uint32_t nUpdate = 99;
    bool operator==(const tagStore&) const = default;
};

std::ostream& operator<<(std::ostream& out, const tagStore& store)
{
    return out << store.nInstalled << ", " << store.nLoading << ", " << store.nUpdate;
}

// Presses a skinned button as the pointer would: over it, down, up.
void Click(CBmpButton& button)
{
    button.SendMessage(platform::WM_MOUSEMOVE, 0, platform::MakeLParam(2, 2));
    button.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(2, 2));
    button.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(2, 2));
}

// The user while a dialog runs its own modal loop: a hidden window whose timer calls the step
// every 10 ms on the window thread.
class CUserAgent : public platform::Window
{
public:
    std::function<void()> step;
    bool Start()
    {
        return Create(nullptr, platform::Rect{0, 0, 1, 1}, platform::WS_POPUP, 0) && SetTimer(1, 10);
    }

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {platform::OnTimer(&CUserAgent::OnTimer)});
        return map;
    }

private:
    void OnTimer(uintptr_t)
    {
        if (step)
            step();
    }
};

class LauncherFlowsTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        SetNetTimingsForTests({10, 100, 3000, 10});
        std::filesystem::create_directories(m_dir / "launcher");
        std::filesystem::create_directories(m_dir / "games");
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteString(kValueGamesInstallPath, GamesDir()));
        ASSERT_TRUE(m_agent.Start());
        // Every question is answered yes, and noted.
        m_agent.step = [this] {
            if (CdialogUninstall* pQuestion = g_pUninstallDlg.Get()) {
                m_arrQuestions.push_back(pQuestion->strTitle + L" / " + pQuestion->strMessage);
                Click(pQuestion->GetYesButton());
            }
        };
    }

    void TearDown() override
    {
        m_agent.step = nullptr;
        m_agent.DestroyWindow();
        if (m_pDlg) {
            EXPECT_TRUE(m_pDlg->Shutdown());
        }
        m_pDlg.reset();
        m_pConnectTo.reset();
        m_pServer.reset();
        SetNetTimingsForTests({});
        HeadlessWindowTest::TearDown();
    }

    // The server on strRoot (the demo catalogue when empty), file bodies at nRate bytes a second.
    void StartServer(const std::string& strRoot = {}, uint64_t nRate = 0)
    {
        m_pServer = std::make_unique<BrevantoServerProcess>(strRoot, nRate);
        ASSERT_TRUE(m_pServer->IsRunning());
        m_pConnectTo = std::make_unique<ScopedEnv>("BREVANTO_CONNECT_TO", m_pServer->ConnectTo());
    }

    // The main window with its folders in this test's folder, on screen and painted once.
    void Open()
    {
        m_pDlg = std::make_unique<CLauncherDlg>();
        m_pDlg->GetCore().strLauncherDir = platform::FromUtf8(m_dir / "launcher");
        ASSERT_TRUE(m_pDlg->CreateModeless(nullptr));
        while (m_pSystem->PumpPending()) {
        }
    }

    // A demo game installed beforehand by its real installer and marked installed in the store,
    // so the window finds it in its catalogue.
    void InstallDemoGame(const std::string& strId)
    {
        const std::string strSetup =
            BrevantoServerProcess::DemoRoot() + "/games/" + strId + "/setup-" + strId + ".bin";
        auto pInstaller = platform::Process::Start(
            {platform::FromUtf8(strSetup), L"/S /D=" + GamesDir(), GamesDir(), platform::ShowMode::Hide});
        uint32_t nExit = 1;
        ASSERT_TRUE(pInstaller && pInstaller->Wait(60000) && pInstaller->GetExitCode(nExit));
        ASSERT_EQ(nExit, 0u);
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(platform::FromUtf8(strId)));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 1) &&
                    key.WriteByte(kValueLoading, 0) && key.WriteByte(kValueUpdateProduct, 0));
    }

    std::wstring GamesDir() const { return platform::FromUtf8(m_dir / "games"); }
    std::string AssetFile(const std::string& strId, const std::string& strName) const
    {
        return m_dir / ("launcher/download/" + strId + "/" + strName);
    }
    uint64_t PartialSize(const std::string& strId) const
    {
        return platform::GetFileSize(platform::FromUtf8(AssetFile(strId, "trialinstaller"))).value_or(0);
    }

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
    static std::wstring ReadGameString(const std::wstring& strId, const std::wstring& strName)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        std::wstring strValue;
        key.Open() && key.ReadString(strName, strValue);
        return strValue;
    }

    static std::shared_ptr<platform::Thread> Worker(tagGames& game)
    {
        std::lock_guard guard(game.lock);
        return game.hThread;
    }

    // Another program asks for the game (message 0x4C8); its record and row are there at once.
    tagGames* RequestGame(const std::wstring& strId)
    {
        EXPECT_EQ(m_pDlg->SendMessage(CLauncherDlg::WM_NSIS_START_DOWNLOAD, std::stoul(strId)), 1);
        return m_pDlg->GetCore().arrGames.Find(strId);
    }

    XFList_Row* RowOf(tagGames* pGame)
    {
        CGridCtrl& grid = m_pDlg->GetGamesListPage()->GetGrid();
        const HROW hRow = grid.FindTopLevelRowByData(reinterpret_cast<uintptr_t>(pGame));
        return hRow ? grid.GetRow(hRow) : nullptr;
    }

    testing_support::TempDir m_dir;
    ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    std::unique_ptr<ScopedEnv> m_pConnectTo;
    std::unique_ptr<BrevantoServerProcess> m_pServer;
    CUserAgent m_agent;
    std::vector<std::wstring> m_arrQuestions;
    std::unique_ptr<CLauncherDlg> m_pDlg;
};

TEST_F(LauncherFlowsTest, DownloadPausedFromItsRowStaysStillAndResumesToAnInstalledGame)
{
    StartServer({}, SlowRate());
    Open();
    tagGames* pGame = RequestGame(L"12");
    ASSERT_TRUE(pGame);
    XFList_Row* pRow = RowOf(pGame);
    ASSERT_TRUE(pRow);
    ASSERT_TRUE(PumpUntil([&] { return pGame->nPercent >= 20; }, 60s));

    Click(pRow->btnPause);
    EXPECT_TRUE(pGame->bPaused);
    EXPECT_TRUE(pRow->btnPause.IsLatched());
    std::shared_ptr<platform::Thread> hWorker = Worker(*pGame);
    ASSERT_TRUE(hWorker);
    ASSERT_TRUE(PumpUntil([&] { return hWorker->IsParked(); }));
    const uint64_t nPausedSize = PartialSize("12");
    const int32_t nPausedPercent = pGame->nPercent;
    EXPECT_GT(nPausedSize, 0u);
    PumpFor(1500ms);
    EXPECT_EQ(PartialSize("12"), nPausedSize);
    EXPECT_EQ(pGame->nPercent, nPausedPercent);
    EXPECT_LT(nPausedPercent, 100);

    Click(pRow->btnPause);
    EXPECT_FALSE(pGame->bPaused);
    EXPECT_FALSE(pRow->btnPause.IsLatched());
    ASSERT_TRUE(PumpUntil([&] { return hWorker->HasEnded(); }, 120s));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_EQ(ReadStore(L"12"), (tagStore{1, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "games/Star Hopper/StarHopper"));
    EXPECT_TRUE(std::filesystem::exists(AssetFile("12", "trialinstaller_c")));
    // The row turns into an installed game's, with its play button.
    EXPECT_TRUE(
        PumpUntil([&] { return pRow->btnPlay.IsWindowVisible() && !pRow->btnPause.IsWindowVisible(); }));
}

// Closing the launcher while one download runs and another is paused parks both workers and
// frees the window; nothing is installed, and the store still asks for both downloads.
TEST_F(LauncherFlowsTest, CloseDuringDownloadsParksTheWorkersAndInstallsNothing)
{
    StartServer({}, SlowRate());
    Open();
    tagGames* pRunning = RequestGame(L"12");
    tagGames* pPaused = RequestGame(L"27");
    ASSERT_TRUE(pRunning && pPaused);
    ASSERT_TRUE(PumpUntil([&] { return pPaused->nPercent >= 5; }, 60s));
    Click(RowOf(pPaused)->btnPause);
    ASSERT_TRUE(PumpUntil([&] { return pRunning->nPercent >= 10; }, 60s));
    EXPECT_LT(pRunning->nPercent, 100);

    Click(*m_pDlg->GetButton(CLauncherDlg::kCloseId));
    EXPECT_EQ(m_pDlg->RunModalLoop(), platform::IDOK);
    EXPECT_TRUE(m_pDlg->Shutdown());
    EXPECT_TRUE(m_pDlg->GetCore().arrGames.IsEmpty());
    m_pDlg.reset();

    PumpFor(500ms);
    EXPECT_EQ(ReadStore(L"12"), (tagStore{0, 1, 99}));
    EXPECT_EQ(ReadStore(L"27"), (tagStore{0, 1, 99}));
    EXPECT_GT(PartialSize("12"), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "games"));
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    std::wstring strOrder;
    EXPECT_TRUE(key.Open() && key.ReadString(kValueOrder, strOrder));
    EXPECT_EQ(strOrder, L"27 12 ");
}

// The remove button of a downloading game aborts the download after the question; the row
// goes, the worker ends without installing, and the partial installer stays for a later start.
TEST_F(LauncherFlowsTest, RemovalDuringADownloadEndsItsWorkerAndTakesItsRow)
{
    StartServer({}, SlowRate());
    Open();
    tagGames* pGame = RequestGame(L"12");
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(PumpUntil([&] { return pGame->nPercent >= 20; }, 60s));
    std::shared_ptr<platform::Thread> hWorker = Worker(*pGame);
    ASSERT_TRUE(hWorker);

    Click(RowOf(pGame)->btnRemove);
    EXPECT_EQ(m_arrQuestions,
              std::vector<std::wstring>{L"Remove Star Hopper / Abort download and remove this game?"});
    EXPECT_EQ(RowOf(pGame), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"12"), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrRemovedGames.IndexOf(pGame), 0);
    EXPECT_TRUE(m_pDlg->GetGamesListPage()->IsWindowVisible());
    ASSERT_TRUE(PumpUntil([&] { return hWorker->HasEnded(); }, 30s));
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(ReadStore(L"12"), (tagStore{0, 0, 99}));
    EXPECT_GT(PartialSize("12"), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "games"));
}

// A download link that comes while another question is open leaves that question to the user:
// its own question comes once the first is answered, and its Yes adds the game.
TEST_F(LauncherFlowsTest, LinkQuestionWaitsForAnOpenQuestionAndEndsNoOther)
{
    StartServer({}, SlowRate());
    Open();
    tagGames* pGame = RequestGame(L"12");
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(PumpUntil([&] { return pGame->nPercent >= 5; }, 60s));
    bool bLinkSent = false;
    int nTicksAfterFetch = 0;
    m_agent.step = [&] {
        CdialogUninstall* pQuestion = g_pUninstallDlg.Get();
        if (!pQuestion)
            return;
        const std::wstring strQuestion = pQuestion->strTitle + L" / " + pQuestion->strMessage;
        if (m_arrQuestions.empty() || m_arrQuestions.back() != strQuestion)
            m_arrQuestions.push_back(strQuestion);
        if (m_arrQuestions.size() == 1) {
            // The removal question stays open while the link comes and its assets arrive.
            if (!bLinkSent) {
                bLinkSent = true;
                EXPECT_EQ(m_pDlg->SendMessage(CLauncherDlg::WM_LINK_DOWNLOAD, 31), 1);
            }
            if (m_pServer->CountRequests("gameid=31&action=bannerimg") == 0 || ++nTicksAfterFetch < 100)
                return;
        }
        Click(pQuestion->GetYesButton());
    };
    Click(RowOf(pGame)->btnRemove);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"12"), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"31"), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->GetCore().arrGames.Find(L"31") != nullptr; }, 30s));
    EXPECT_EQ(m_arrQuestions,
              (std::vector<std::wstring>{
                  L"Remove Star Hopper / Abort download and remove this game?",
                  L"Install Sky Lanterns / Do you want to download and install Sky Lanterns?"}));
    EXPECT_EQ(ReadStore(L"31").nLoading, 1u);
}

// An installed game's remove button runs its own uninstaller off the window thread; when it has
// ended the row goes and the game's files are gone.
TEST_F(LauncherFlowsTest, InstalledGameIsRemovedByItsOwnUninstaller)
{
    InstallDemoGame("27");
    StartServer();
    Open();
    tagGames* pGame = m_pDlg->GetCore().arrGames.Find(L"27");
    ASSERT_TRUE(pGame);
    EXPECT_TRUE(pGame->bInstalled);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(pGame) && !Worker(*pGame); }, 30s));

    Click(RowOf(pGame)->btnRemove);
    EXPECT_EQ(m_arrQuestions, std::vector<std::wstring>{
                                  L"Remove Crystal Caverns / Are you sure you want to remove this game?"});
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->GetCore().arrRemovedGames.IndexOf(pGame) == 0; }, 60s));
    EXPECT_EQ(RowOf(pGame), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"27"), nullptr);
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(ReadStore(L"27"), (tagStore{0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "games/Crystal Caverns"));
}

// The update check finds the installed game's newer version; the notice's click asks, and the
// game's worker downloads the update and installs it over the game.
TEST_F(LauncherFlowsTest, GameUpdateTakenFromTheNoticeInstallsTheNewVersion)
{
    InstallDemoGame("12");
    ScopedEnv offer("BREVANTO_OFFER_UPDATES", "12");
    StartServer();
    Open();
    tagGames* pGame = m_pDlg->GetCore().arrGames.Find(L"12");
    ASSERT_TRUE(pGame);
    CBmpButton& notice = *m_pDlg->GetButton(CLauncherDlg::kUpdateId);
    ASSERT_TRUE(PumpUntil([&] { return notice.IsWindowVisible() && !Worker(*pGame); }, 30s));
    EXPECT_TRUE(m_pDlg->GetCore().bGamesUpdate);

    Click(notice);
    EXPECT_EQ(m_arrQuestions,
              std::vector<std::wstring>{L"Star Hopper update found / Do you want to update the game?"});
    EXPECT_FALSE(notice.IsWindowVisible());
    std::shared_ptr<platform::Thread> hWorker = Worker(*pGame);
    ASSERT_TRUE(hWorker);
    ASSERT_TRUE(PumpUntil([&] { return hWorker->HasEnded(); }, 120s));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_FALSE(pGame->bUpdate);
    EXPECT_EQ(ReadStore(L"12"), (tagStore{1, 0, 0}));
    EXPECT_EQ(ReadGameString(L"12", L"version"), L"1.3.0.0");
    EXPECT_GE(m_pServer->CountRequests("gameid=12&action=trialinstaller"), 1u);
}

// A new launcher is announced by the notice and downloaded only while its dialog shows: the
// dialog closed early parks the download, the next click goes on until the worker ends the
// dialog itself and starts the installer.
TEST_F(LauncherFlowsTest, LauncherUpdateDownloadsBehindItsDialogAndStartsTheInstaller)
{
    TempDir root;
    std::filesystem::create_directories(root / "games");
    std::filesystem::create_directories(root / "launcher");
    WriteFile(root / "launcher/launcher.ini", "version=9.0.0.0\ninstaller=setup.sh\n");
    std::string strInstaller =
        "#!/bin/sh\nprintf '%s|' \"$BREVANTO_PARAMETERS\" > '" + (m_dir / "launcher-args") + "'\nexit 0\n";
    while (strInstaller.size() < 3000000)
        strInstaller += "# padding padding padding padding padding padding padding padding\n";
    WriteFile(root / "launcher/setup.sh", strInstaller);
    StartServer(root.Path(), 1000000);
    Open();
    CBmpButton& notice = *m_pDlg->GetButton(CLauncherDlg::kUpdateId);
    ASSERT_TRUE(PumpUntil([&] { return notice.IsWindowVisible(); }, 30s));
    EXPECT_TRUE(m_pDlg->GetCore().bLauncherUpdate);

    // The first dialog is closed by the user at 30 percent; the second is left to the worker.
    int nDialogs = 0;
    bool bCloseEarly = true;
    DLG_Update* pSeen = nullptr;
    m_agent.step = [&] {
        DLG_Update* pDialog = g_pUpdateDlg.Get();
        if (pDialog && pDialog != pSeen) {
            pSeen = pDialog;
            ++nDialogs;
        }
        if (pDialog && bCloseEarly && m_pDlg->GetCore().nUpdatePercent >= 30) {
            bCloseEarly = false;
            Click(pDialog->GetCloseButton());
        }
    };
    Click(notice);
    EXPECT_EQ(nDialogs, 1);
    EXPECT_FALSE(bCloseEarly);
    const std::string strFile = m_dir / "launcher/download/updatelauncher";
    const int32_t nPercent = m_pDlg->GetCore().nUpdatePercent;
    EXPECT_LT(nPercent, 100);
    PumpFor(500ms);
    const uint64_t nPausedSize = platform::GetFileSize(platform::FromUtf8(strFile)).value_or(0);
    PumpFor(500ms);
    EXPECT_EQ(platform::GetFileSize(platform::FromUtf8(strFile)).value_or(0), nPausedSize);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "launcher-args"));

    pSeen = nullptr;
    Click(notice);
    EXPECT_EQ(nDialogs, 2);
    EXPECT_EQ(g_pUpdateDlg.Get(), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().nUpdatePercent, 100);
    ASSERT_TRUE(PumpUntil([&] { return !ReadFile(m_dir / "launcher-args").empty(); }));
    EXPECT_EQ(ReadFile(m_dir / "launcher-args"), "/S |");
    EXPECT_EQ(m_pServer->CountRequests("action=updateproducts"), 0u);
}

// A launcher installer that is not the one the publisher signed, or is not newer than the running
// launcher, downloads behind its dialog like any other and is then deleted, never run.
TEST_F(LauncherFlowsTest, ForgedOrOlderLauncherUpdatesAreDownloadedButNeverRun)
{
    const std::string strInstaller = "#!/bin/sh\necho ran > '" + (m_dir / "launcher-args") + "'\nexit 0\n";
    const auto record = [&](const std::string& strBytes, platform::FileVersion version,
                            const platform::Ed25519PrivateKey& key) {
        tagSignedRecord launcher;
        launcher.nKind = RecordKind::Launcher;
        launcher.version = version;
        launcher.nInstallerLength = strBytes.size();
        launcher.installerSha256 = platform::Sha256Of(strBytes);
        launcher.nExpires = static_cast<int64_t>(std::time(nullptr)) + 86400;
        return *SignRecordText(FormatRecordBody(launcher), key);
    };
    const platform::Ed25519PrivateKey publisher = BrevantoServerProcess::DemoPrivateKey();
    struct Case
    {
        const char* pszName;
        std::string strRecord;
    } cases[] = {
        {"signed by another key", record(strInstaller, {9, 0, 0, 0}, *platform::NewEd25519PrivateKey())},
        {"another installer than the signed one", record(strInstaller + "#", {9, 0, 0, 0}, publisher)},
        {"not newer than the running launcher", record(strInstaller, {0, 0, 0, 1}, publisher)},
    };
    TempDir root;
    std::filesystem::create_directories(root / "games");
    std::filesystem::create_directories(root / "launcher");
    std::filesystem::create_directories(root / "records");
    WriteFile(root / "launcher/launcher.ini", "version=9.0.0.0\ninstaller=setup.sh\n");
    WriteFile(root / "launcher/setup.sh", strInstaller);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(root / "records/launcher.rec", c.strRecord);
        m_pConnectTo.reset();
        m_pServer.reset();
        StartServer(root.Path());
        Open();
        CBmpButton& notice = *m_pDlg->GetButton(CLauncherDlg::kUpdateId);
        ASSERT_TRUE(PumpUntil([&] { return notice.IsWindowVisible(); }, 30s));
        Click(notice);
        const std::string strFile = m_dir / "launcher/download/updatelauncher";
        EXPECT_TRUE(PumpUntil([&] { return m_pServer->CountRequests("action=signedrecord") > 0; }, 30s));
        PumpFor(500ms);
        EXPECT_FALSE(std::filesystem::exists(strFile));
        EXPECT_FALSE(std::filesystem::exists(strFile + ".exe"));
        EXPECT_FALSE(std::filesystem::exists(m_dir / "launcher-args"))
            << "a launcher installer the publisher "
               "did not sign ran";
        EXPECT_TRUE(m_pDlg->Shutdown());
        m_pDlg.reset();
    }
}

// While a game's uninstaller runs its row starts nothing: Play starts no game and the update
// notice does not offer it. Closing the launcher meanwhile waits for the uninstaller, so the store
// says removed and the stored order no longer has the game.
TEST_F(LauncherFlowsTest, GameBeingUninstalledStartsNothingAndCloseCompletesItsRemoval)
{
    const std::string strGame = m_dir / "games/Slow Game";
    std::filesystem::create_directories(strGame);
    WriteFile(strGame + "/run", "#!/bin/sh\ntouch '" + (m_dir / "played") + "'\n");
    WriteFile(strGame + "/Uninstall.exe", "#!/bin/sh\nsleep 4\nrm -rf '" + strGame + "'\n");
    ASSERT_TRUE(platform::MakeExecutable(platform::FromUtf8(strGame + "/run")));
    ASSERT_TRUE(platform::MakeExecutable(platform::FromUtf8(strGame + "/Uninstall.exe")));
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(L"45"));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 1) &&
                    key.WriteByte(kValueLoading, 0) && key.WriteByte(kValueUpdateProduct, 0) &&
                    key.WriteString(L"", platform::FromUtf8(strGame)) &&
                    key.WriteString(kValueLaunchFile, L"run"));
    }
    StartServer();
    Open();
    tagGames* pGame = m_pDlg->GetCore().arrGames.Find(L"45");
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(pGame) && !Worker(*pGame); }, 30s));

    Click(RowOf(pGame)->btnRemove);
    ASSERT_EQ(m_arrQuestions.size(), 1u);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"45"), pGame);
    m_pDlg->PlayNow(pGame);
    EXPECT_FALSE(m_pDlg->IsIconic());
    // An update of the game is found meanwhile; the notice offers nothing for it.
    m_pDlg->GetCore().AnnounceGameUpdates({L"45"});
    CBmpButton& notice = *m_pDlg->GetButton(CLauncherDlg::kUpdateId);
    ASSERT_TRUE(PumpUntil([&] { return notice.IsWindowVisible(); }));
    Click(notice);
    EXPECT_EQ(m_arrQuestions.size(), 1u);
    EXPECT_FALSE(Worker(*pGame));
    EXPECT_EQ(ReadStore(L"45"), (tagStore{1, 0, 0}));
    PumpFor(300ms);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "played"));

    EXPECT_TRUE(m_pDlg->Shutdown());
    m_pDlg.reset();
    EXPECT_EQ(ReadStore(L"45"), (tagStore{0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(strGame));
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    std::wstring strOrder;
    EXPECT_TRUE(key.Open() && key.ReadString(kValueOrder, strOrder));
    EXPECT_EQ(strOrder, L"");
}

// A banner worker that cannot park within the teardown's wait keeps the records, but the game
// workers were asked to park first all the same: the download stops and nothing runs on into the
// process's exit.
TEST_F(LauncherFlowsTest, WorkerThatDoesNotParkStillLeavesTheGameWorkersParked)
{
    // The window's own banner worker waits for its turn while the test holds it, and is parked
    // there for good; its place is taken by one that sleeps without a suspension point.
    CFetchClaim bannerTurn(L"LoadGameBanner", 100);
    StartServer({}, SlowRate());
    Open();
    tagGames* pGame = RequestGame(L"12");
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(PumpUntil([&] { return pGame->nPercent >= 5; }, 60s));
    std::shared_ptr<platform::Thread> hWorker = Worker(*pGame);
    ASSERT_TRUE(hWorker);
    std::unique_ptr<platform::Thread> hBanner = std::move(m_pDlg->GetCore().hBannerThread);
    ASSERT_TRUE(hBanner);
    hBanner->Suspend();
    ASSERT_TRUE(hBanner->WaitAtRest(std::chrono::steady_clock::now() + 10s));
    // The stand-in runs until the test lets it go, however slow the machine. It must be past its
    // start, which is a suspension point, before the shutdown asks it to park.
    struct tagStandIn
    {
        std::atomic<bool> bStarted{false};
        std::atomic<bool> bRelease{false};
    };
    auto pStandIn = std::make_shared<tagStandIn>();
    m_pDlg->GetCore().hBannerThread = platform::Thread::Create([pStandIn] {
        pStandIn->bStarted = true;
        while (!pStandIn->bRelease)
            std::this_thread::sleep_for(10ms);
        return 0u;
    });
    ASSERT_TRUE(m_pDlg->GetCore().hBannerThread);
    ASSERT_TRUE(PumpUntil([&] { return pStandIn->bStarted.load(); }));

    EXPECT_FALSE(m_pDlg->Shutdown());
    EXPECT_TRUE(hWorker->IsParked());
    const uint64_t nSize = PartialSize("12");
    PumpFor(1000ms);
    EXPECT_EQ(PartialSize("12"), nSize);
    EXPECT_LT(pGame->nPercent, 100);

    // Once the stand-in has ended, every worker is at rest and the records can go.
    pStandIn->bRelease = true;
    ASSERT_TRUE(m_pDlg->GetCore().hBannerThread->Wait(10000));
    EXPECT_TRUE(DeleteGameRecords(m_pDlg->GetCore().arrGames, m_pDlg->GetCore().arrRemovedGames,
                                  m_pDlg->GetCore().pBannerGame));
    m_pDlg.reset();
}

// The update worker's end that comes while no dialog is in its slot (as when the last bytes
// arrive between the worker's resume and the dialog's making) still closes the dialog.
TEST_F(LauncherFlowsTest, UpdateDialogEndedBeforeItsSlotHeldItClosesAtOnce)
{
    TempDir root;
    std::filesystem::create_directories(root / "games");
    std::filesystem::create_directories(root / "launcher");
    WriteFile(root / "launcher/launcher.ini", "version=9.0.0.0\ninstaller=setup.sh\n");
    WriteFile(root / "launcher/setup.sh", "#!/bin/sh\nexit 0\n" + std::string(3000000, '#'));
    StartServer(root.Path(), 100000);
    Open();
    CBmpButton& notice = *m_pDlg->GetButton(CLauncherDlg::kUpdateId);
    ASSERT_TRUE(PumpUntil([&] { return notice.IsWindowVisible(); }, 30s));

    m_pDlg->GetCore().EndLauncherDownload();
    bool bLeftOpen = false;
    std::optional<std::chrono::steady_clock::time_point> opened;
    m_agent.step = [&] {
        DLG_Update* pDialog = g_pUpdateDlg.Get();
        if (!pDialog)
            return;
        if (!opened)
            opened = std::chrono::steady_clock::now();
        if (!bLeftOpen && std::chrono::steady_clock::now() - *opened > 3s) {
            bLeftOpen = true;
            Click(pDialog->GetCloseButton());
        }
    };
    Click(notice);
    EXPECT_FALSE(bLeftOpen);
    EXPECT_EQ(g_pUpdateDlg.Get(), nullptr);
}

} // namespace
