#pragma once

// The launcher's run-time state below its window: version, folders, proxy settings, the
// launcher's key, the catalogue and the banner slot, and every worker (games, banner, update
// check, removals, the running game, a download link's asset fetch). Start and Shutdown hold
// the order in which the launcher comes up and goes down; the window (CLauncherView) makes,
// shows and drops its own parts at the steps named there.
//
// Thread rules: Start, Shutdown and the methods without a note run on the window thread. The
// worker interface (CLifecycleOwner) is safe from any thread; the settings are written by Start
// before the first worker starts and never change after. arrGames, arrRemovedGames and
// pBannerGame lock themselves; the update flags are atomics.

#include "catalogue/CBannerSlot.h"
#include "catalogue/CGameArray.h"
#include "lifecycle/CGameSession.h"
#include "lifecycle/CLauncherView.h"
#include "lifecycle/CLifecycleOwner.h"
#include "lifecycle/Uninstall.h"
#include "lifecycle/UpdateCheck.h"
#include "platform/thread/Thread.h"
#include "services/CGP_Registry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CLauncherCore final : public CLifecycleOwner
{
public:
    // view: not owned; outlives the core (the window owns it).
    explicit CLauncherCore(CLauncherView& view);
    // The owner calls Shutdown first; one that returned false leaves the core to the end of the
    // process.
    ~CLauncherCore() override;
    CLauncherCore(const CLauncherCore&) = delete;
    CLauncherCore& operator=(const CLauncherCore&) = delete;

    // Set before Start. The process command line, as the catalogue's load and the command-line
    // request read it.
    std::wstring strCommandLine;
    // The launcher's folder, which holds the download folder: the executable's unless set before
    // Start (a test's own).
    std::wstring strLauncherDir;

    // The start-up, in order: proxy settings, the launcher's key, the window's controls, the
    // folders, the catalogue, the pages, one worker per game, the first page, the command-line
    // game, the banner and update workers (unless a close was asked for), the window on screen.
    void Start();
    // The shutdown, in order: the pages go, running removals are completed out of sight, "Order"
    // is saved, every worker is asked to park and waited for with one deadline, the records are
    // freed. Runs once; later calls return the first result. False when a worker did not park in
    // time: the records it may touch are kept, and the core must not be freed either.
    bool Shutdown();

    // The worker interface.
    const std::wstring& GetVersion() const override { return strVersion; }
    const std::wstring& GetDownloadDir() const override { return strDownloadDir; }
    const std::wstring& GetInstallDir() const override { return strInstallDir; }
    bool IsProxyEnabled() const override { return bProxyEnable != 0; }
    const std::wstring& GetProxyHost() const override { return strProxyHost; }
    uint16_t GetPort() const override { return nPort; }
    CGameArray& GetGames() override { return arrGames; }
    CBannerSlot& GetBannerSlot() override { return pBannerGame; }
    CRefusedFiles& GetRefusedFiles() override { return m_refusedFiles; }
    std::wstring GetDetailGameId() const override;
    void InvalidateFromWorker() override { m_view.InvalidateFromWorker(); }
    bool IsLauncherUpdateAnnounced() const override { return bLauncherUpdate.load(); }
    void AnnounceLauncherUpdate() override;
    void SetUpdatePercent(int32_t nPercent) override { nUpdatePercent = nPercent; }
    void RequestGameRow(tagGames* pGame) override { m_view.RequestGameRow(pGame); }
    void AnnounceGameUpdates(std::vector<std::wstring> arrIds) override;
    void EndLauncherDownload() override { m_view.EndLauncherDownload(); }

    // The game the detail page shows; empty for none. Any thread.
    void SetDetailGameId(std::wstring strId);

    // A game asked for now (the banner's Download, another program, a link): a new record at the
    // front of the catalogue with "Order" saved, its installed marker cleared and its worker
    // started. Null when the id makes no record.
    tagGames* AddRequestedGame(const std::wstring& strId);
    // Writes "Order" now, after the catalogue's order has changed on the window thread.
    void SaveOrderNow();
    // Starts the banner worker again when the slot is empty and the last one has ended.
    void RestartBannerWorkerIfIdle();
    // Takes the game updates the update worker found, for the update button's click.
    std::vector<std::wstring> TakeUpdateIds();
    // Fetches the asset files of a game a download link asks for on a worker of its own, each
    // file asked for once, and hands the briefing's name (empty without one) to onFetched on
    // that worker. False when no worker could start.
    bool StartLinkAssetFetch(const std::wstring& strId, std::function<void(std::wstring)> onFetched);

    CGameRemoval& GetRemoval() { return m_removal; }
    CUpdateCheck& GetUpdateCheck() { return m_updateCheck; }
    CGameSession& GetGameSession() { return m_gameSession; }
    const CGameSession& GetGameSession() const { return m_gameSession; }

    // The launcher's file version, "major.minor.build.revision"; empty without a version.
    std::wstring strVersion;
    std::wstring strDownloadDir;
    std::wstring strInstallDir;
    uint32_t bProxyEnable = 0;
    std::wstring strProxyHost;
    uint16_t nPort = 80;
    CGameArray arrGames;
    CGameArray arrRemovedGames;
    CBannerSlot pBannerGame;
    // The banner worker; the window thread starts it and Shutdown parks it.
    std::unique_ptr<platform::Thread> hBannerThread;
    std::atomic<bool> bLauncherUpdate{false};
    std::atomic<bool> bGamesUpdate{false};
    std::atomic<int32_t> nUpdatePercent{0};

private:
    CRefusedFiles m_refusedFiles;

    void ReadProxySettings();
    void MakeFolders();
    void LoadSettings();
    void InitGames();
    void StartCommandLineGame();
    void StartBannerWorker();
    bool SaveAndFreeCatalogue();

    CLauncherView& m_view; // not owned; outlives the core
    std::wstring m_strExecutablePath;
    std::unique_ptr<CGP_Registry> m_pLauncherKey;
    // The catalogue came from the store: only then does closing write "Order" back, so a core
    // that never loaded it cannot wipe the stored order.
    bool m_bSettingsLoaded = false;
    std::optional<bool> m_bShutdown; // the result of Shutdown once it has run

    // The game updates the update worker found, for the update button's click.
    std::mutex m_updateLock;
    std::vector<std::wstring> m_arrUpdateIds;

    mutable std::mutex m_detailLock;
    std::wstring m_strDetailGameId;

    // The removals and the update check reach the launcher through its lifecycle interface;
    // Shutdown parks their workers with the others.
    CGameRemoval m_removal;
    CUpdateCheck m_updateCheck{*this};
    CGameSession m_gameSession;
    std::unique_ptr<platform::Thread> m_pLinkThread;
};
