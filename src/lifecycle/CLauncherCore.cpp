#include "lifecycle/CLauncherCore.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/CFetchClaim.h"
#include "net/HttpClient.h"
#include "net/RefreshWorkers.h"
#include "net/ServerQueries.h"
#include "net/SystemProxy.h"
#include "net/tagRequest.h"
#include "platform/fs/FileSystem.h"
#include "services/CGP_LogFile.h"
#include "services/RegistryNames.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr uint32_t kLinkAssetClaimWaitMs = 30000;

// The asset files of a game a link asks for, each asked for once: the question waits for them,
// and a failing server should not hold it for a whole series of retries (the game's own worker
// retries if the user says yes). Files that are complete already are kept. Returns the name from
// the briefing; empty when there is none.
std::wstring FetchLinkAssets(CWorkerOwner& owner, const std::wstring& strId)
{
    const std::wstring strFolder = GetAssetFolder(owner.GetDownloadDir(), strId);
    if (strFolder.empty() || !platform::CreateFolders(strFolder))
        return {};
    for (const wchar_t* pszName : {kActionBrief, kActionThumb, kActionFeature, kActionBanner}) {
        const std::wstring strPath = strFolder + pszName;
        // The claim is the one the other fetchers of the file take.
        CFetchClaim claim(strPath, kLinkAssetClaimWaitMs);
        if (!claim.IsHeld() || platform::FileExists(strPath + L"_s"))
            continue;
        FetchAssetFile(owner, strId, strFolder, pszName);
    }
    tagGames briefing;
    CopyToFixed(briefing.szID, strId);
    return InitStructGames(&briefing, strFolder) == kAssetsOk ? briefing.GetName() : std::wstring();
}

} // namespace

CLauncherCore::CLauncherCore(CLauncherView& view)
    : strVersion(GetOwnVersionText().value_or(std::wstring())), m_view(view),
      m_removal(*this, arrRemovedGames, [&view] { view.PostUninstallerEnded(); })
{
}

// The owner has shut the core down: nothing here waits for a worker.
CLauncherCore::~CLauncherCore() = default;

void CLauncherCore::Start()
{
    SessionLog()->WriteLine(L"Start Init CLauncherDlg");
    ReadProxySettings();
    m_pLauncherKey = std::make_unique<CGP_Registry>(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    m_pLauncherKey->CreateKeyAllPerm();
    m_view.MakeControls();
    SessionLog()->WriteLine(L"Init Button");

    MakeFolders();
    m_pLauncherKey->WriteString(L"", m_strExecutablePath);
    SessionLog()->WriteLine(L"Loading Sets");
    LoadSettings();
    SessionLog()->WriteLine(L"Sets Loaded");

    m_view.MakePages();
    InitGames();
    m_view.ShowFirstPage();
    StartCommandLineGame();
    // A launcher asked to close during start-up starts no more work.
    if (!m_view.IsClosing()) {
        StartBannerWorker();
        m_updateCheck.Start();
    }
    m_view.ShowOnScreen();
}

bool CLauncherCore::Shutdown()
{
    if (m_bShutdown)
        return *m_bShutdown;
    m_view.DropPages();
    // A removal whose uninstaller runs is completed before the order is saved, so the store does
    // not keep a game the user has removed; the window is out of sight meanwhile.
    if (!m_removal.GetWatchers().empty()) {
        m_view.Hide();
        m_removal.CompleteAtClose();
    }
    m_bShutdown = SaveAndFreeCatalogue();
    m_pLauncherKey.reset();
    return *m_bShutdown;
}

void CLauncherCore::ReadProxySettings()
{
    // The launcher's own setting when it is on, else the system's http_proxy (and no_proxy).
    SessionLog()->WriteLine(L"Get Params Proxy");
    const tagProxySettings settings = ::ReadProxySettings();
    bProxyEnable = settings.bProxyEnable;
    strProxyHost = settings.strProxyHost;
    nPort = settings.nPort;
}

void CLauncherCore::MakeFolders()
{
    m_strExecutablePath = platform::GetModuleFileName();
    // A folder given before the start (a test's own) is kept: the download folder goes there
    // instead of beside the executable.
    if (strLauncherDir.empty())
        strLauncherDir = platform::GetFolderOf(m_strExecutablePath);
    strDownloadDir = platform::JoinPath(strLauncherDir, L"download");
    // One that an older launcher made open to all is closed to others: with it, every
    // download and picture inside is.
    platform::CreateFolder(strDownloadDir);
    platform::RestrictToOwner(strDownloadDir);
    SessionLog()->Write(L"Download Dir")->WriteLine(strDownloadDir.c_str());
    // Without a usable "GamesInstallPath" (the launcher run without its installer) the default
    // games folder is taken and stored, so the installers always get a folder.
    strInstallDir = GetGamesInstallPath();
    if (!strInstallDir.empty())
        platform::CreateFolders(strInstallDir);
}

void CLauncherCore::LoadSettings()
{
    ::LoadSettings(arrGames, strDownloadDir, strCommandLine);
    m_bSettingsLoaded = true;
}

void CLauncherCore::InitGames()
{
    SessionLog()->WriteLine(L"Init games");
    std::vector<tagGames*> arrSnapshot = arrGames.Snapshot();
    SessionLog()->Write(L"games count:")->WriteIntLine(static_cast<int32_t>(arrSnapshot.size()));
    // Every game gets its worker, installed or not: the worker decides what the game needs.
    for (tagGames* pGame : arrSnapshot) {
        RefreshGameState(*pGame);
        if (!pGame->bWorkerStarted)
            StartDownloadInstall(*this, pGame->szID);
    }
}

void CLauncherCore::StartCommandLineGame()
{
    // A game of the command line that is in the catalogue but not installed and without a worker
    // gets one.
    std::optional<std::wstring> strId = RequestCommandLineGame(strCommandLine, strDownloadDir);
    if (!strId)
        return;
    tagGames* pGame = arrGames.Find(*strId);
    if (pGame && !pGame->bInstalled && !pGame->bWorkerStarted)
        StartDownloadInstall(*this, *strId);
    // The catalogue now begins with the command-line game.
    SaveOrderNow();
}

void CLauncherCore::StartBannerWorker()
{
    // The worker gets a block of its own; the thread starts suspended so the handle is stored
    // before the worker can look at it.
    tagRequest request;
    request.pOwner = this;
    hBannerThread =
        platform::Thread::Create([request] { return LoadGameBanner(std::make_unique<tagRequest>(request)); },
                                 platform::ThreadPriority::Lowest, true);
    if (hBannerThread)
        hBannerThread->Resume();
}

void CLauncherCore::RestartBannerWorkerIfIdle()
{
    if (pBannerGame.IsEmpty() && (!hBannerThread || hBannerThread->HasEnded()))
        StartBannerWorker();
}

bool CLauncherCore::StartLinkAssetFetch(const std::wstring& strId,
                                        std::function<void(std::wstring)> onFetched)
{
    m_pLinkThread = platform::Thread::Create(
        [this, strId, onFetched = std::move(onFetched)] {
            onFetched(FetchLinkAssets(*this, strId));
            return 0u;
        },
        platform::ThreadPriority::Normal);
    return m_pLinkThread != nullptr;
}

bool CLauncherCore::SaveAndFreeCatalogue()
{
    // The order first: it is built from the records that teardown frees.
    if (m_bSettingsLoaded)
        SaveOrder(arrGames);

    // Suspension takes effect at a worker's next blocking call, so every worker is asked to park
    // before any is waited for, and all of them share one wait. The banner, update and link
    // workers hold records and this core until they have parked: nothing is freed before.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerParkWait;
    std::vector<platform::Thread*> arrOwnWorkers;
    for (platform::Thread* pThread : {hBannerThread.get(), m_updateCheck.GetThread(), m_pLinkThread.get()}) {
        if (pThread) {
            pThread->Suspend();
            arrOwnWorkers.push_back(pThread);
        }
    }
    std::vector<std::shared_ptr<platform::Thread>> arrGameWorkers;
    for (const CGameArray* pList : {&arrGames, &arrRemovedGames}) {
        for (tagGames* pGame : pList->Snapshot()) {
            std::lock_guard guard(pGame->lock);
            if (pGame->hThread) {
                pGame->hThread->Suspend();
                arrGameWorkers.push_back(pGame->hThread);
            }
        }
    }
    // The watchers of an uninstaller and of a running game hold nothing of the core; they are
    // parked all the same, so that none of them runs on through the process's exit.
    std::vector<platform::Thread*> arrWatchers = m_removal.GetWatchers();
    if (platform::Thread* pWatcher = m_gameSession.GetWatcher())
        arrWatchers.push_back(pWatcher);
    for (platform::Thread* pWatcher : arrWatchers)
        pWatcher->Suspend();

    bool bWorkersAtRest = true;
    for (platform::Thread* pThread : arrOwnWorkers)
        bWorkersAtRest = pThread->WaitAtRest(deadline) && bWorkersAtRest;
    for (platform::Thread* pWatcher : arrWatchers)
        pWatcher->WaitAtRest(deadline);
    if (!bWorkersAtRest) {
        // The process ends right after; a leak is better than a worker on freed records. The
        // game workers, asked to park with the others, are given the same time to do so.
        for (const std::shared_ptr<platform::Thread>& hWorker : arrGameWorkers)
            hWorker->WaitAtRest(deadline);
        SessionLog()->WriteLine(L"Worker still running, catalogue kept");
        return false;
    }
    hBannerThread.reset();
    const auto remaining =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    return DeleteGameRecords(arrGames, arrRemovedGames, pBannerGame,
                             std::chrono::duration_cast<std::chrono::milliseconds>(remaining));
}

void CLauncherCore::SaveOrderNow()
{
    // A crash ends the process without its shutdown: the order must be in the store already.
    if (m_bSettingsLoaded && !SaveOrder(arrGames))
        SessionLog()->WriteLine(L"cannot write Order");
}

tagGames* CLauncherCore::AddRequestedGame(const std::wstring& strId)
{
    tagGames* pGame = arrGames.Find(strId);
    if (!pGame) {
        std::unique_ptr<tagGames> pNew = CreateGameRecord(strId, strDownloadDir);
        if (!pNew)
            return nullptr;
        pGame = pNew.release();
        arrGames.InsertAt(0, pGame);
        SaveOrderNow();
    }
    platform::DeleteFile(GetAssetFolder(strDownloadDir, strId) + kInstalledMarkerFile);
    if (!pGame->bWorkerStarted)
        StartDownloadInstall(*this, strId);
    return pGame;
}

std::wstring CLauncherCore::GetDetailGameId() const
{
    std::lock_guard guard(m_detailLock);
    return m_strDetailGameId;
}

void CLauncherCore::SetDetailGameId(std::wstring strId)
{
    std::lock_guard guard(m_detailLock);
    m_strDetailGameId = std::move(strId);
}

void CLauncherCore::AnnounceLauncherUpdate()
{
    bLauncherUpdate = true;
    m_view.ShowUpdateNotice();
    m_view.InvalidateFromWorker();
}

void CLauncherCore::AnnounceGameUpdates(std::vector<std::wstring> arrIds)
{
    {
        std::lock_guard guard(m_updateLock);
        m_arrUpdateIds.insert(m_arrUpdateIds.end(), arrIds.begin(), arrIds.end());
    }
    bGamesUpdate = true;
    m_view.ShowUpdateNotice();
}

std::vector<std::wstring> CLauncherCore::TakeUpdateIds()
{
    std::lock_guard guard(m_updateLock);
    return std::exchange(m_arrUpdateIds, {});
}
