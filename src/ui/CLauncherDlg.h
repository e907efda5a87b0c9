#pragma once

// The launcher's main window: a borderless skinned popup of 750 x 604 pixels titled
// "Brevanto Games". It paints, holds the controls and pages, and answers commands; the run-time
// state below it (folders, proxy settings, version text, the catalogue, the workers and the
// order of start-up and shutdown) is its core's (GetCore), which it shows as CLauncherView.
//
// Thread rules: the window itself lives on the window thread. The core's workers reach it only
// through the view's any-thread calls, which post to the window thread. RequestClose,
// GetMainWindow and GetMainHandle are safe from any thread as well.

#include "lifecycle/CLauncherCore.h"
#include "lifecycle/CLauncherView.h"
#include "lifecycle/Uninstall.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Geometry.h"
#include "platform/image/Image.h"
#include "platform/window/Dialog.h"
#include "ui/CGamePageOwner.h"
#include "ui/CGamesListOwner.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CBmpButton;
class CHyperLink;
class CPictureEx;
class DLG_Page_One;
class DLG_Page_Two;

class CLauncherDlg : public platform::Dialog,
                     public CLauncherView,
                     public CGamesListOwner,
                     public CGamePageOwner
{
public:
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 604;
    // The controls of the window's template.
    static constexpr uint32_t kTabGameId = 1004;
    static constexpr uint32_t kTabAllId = 1005;
    static constexpr uint32_t kDownloadId = 1015;
    static constexpr uint32_t kLogoId = 1024;
    static constexpr uint32_t kCloseId = 1025;
    static constexpr uint32_t kMinimizeId = 1026;
    static constexpr uint32_t kUpdateId = 1027;
    static constexpr uint32_t kSupportLinkId = 1029;

    explicit CLauncherDlg(platform::Window* pParent = nullptr);
    ~CLauncherDlg() override;

    // The main window while one exists, for the HTTP client and the crash capture. Any thread.
    static CLauncherDlg* GetMainWindow() { return s_pMainWindow.load(); }
    // Its handle once it is on screen (0 before): what other threads post to. Any thread.
    static platform::HWND GetMainHandle() { return s_hMainWindow.load(); }

    // Asks the launcher to close: SIGTERM, SIGINT and other programs' requests. A request that
    // comes before the window is on screen closes it as soon as it is. Any thread.
    static void RequestClose();
    static bool IsCloseRequested() { return s_bCloseRequested.load(); }

    // Ends the window's life: it stops taking requests and lets go of the mouse, the core shuts
    // down (CLauncherCore::Shutdown), the controls and pictures go and the window is destroyed.
    // Runs once; later calls return the first result. False when a worker did not park in time:
    // the records it may touch are kept, and this object must not be freed either (the caller
    // leaves it to the end of the process).
    bool Shutdown();

    // The run-time state below the window.
    CLauncherCore& GetCore() { return m_core; }
    const CLauncherCore& GetCore() const { return m_core; }

    // The view, as the core sees it.
    void InvalidateFromWorker() override;
    void ShowUpdateNotice() override;
    void RequestGameRow(tagGames* pGame) override;
    void EndLauncherDownload() override;
    void PostUninstallerEnded() override;
    bool IsClosing() const override { return s_bCloseRequested.load(); }

    // Private messages from other programs: 0x4C8 asks for a game's download (wParam: the id),
    // 0x4C9 brings the games list forward for a known game; 0x4CA and 0x4CB are reserved and
    // answer 1 and 0. 0x4CC is a download link handed over by a second launcher: the window
    // fetches the game's briefing and pictures and asks the user before it does what 0x4C8
    // does; it answers 1 when it will ask, 0 when it refuses the link (a question about another
    // link is open, or the id is not a game id).
    static constexpr platform::UINT WM_NSIS_START_DOWNLOAD = platform::WM_USER + 200;
    static constexpr platform::UINT WM_BOOT_OPEN_TAB = platform::WM_USER + 201;
    static constexpr platform::UINT WM_RESERVED_ONE = platform::WM_USER + 202;
    static constexpr platform::UINT WM_RESERVED_ZERO = platform::WM_USER + 203;
    static constexpr platform::UINT WM_LINK_DOWNLOAD = platform::WM_USER + 204;

    // The banner's "Download" button: the advertised game joins the catalogue and its worker
    // starts. Window thread.
    void OnBnClickedButtonDownload();
    // Starts an installed game with "ID:" and its id; the window is minimised while it runs and
    // comes back with the game's page when it ends. A second call while a game runs starts
    // nothing. Window thread.
    void PlayNow(tagGames* pGame) override;
    bool IsGameRunning() const { return m_core.GetGameSession().IsRunning(); }
    // Pauses a running download or resumes a paused one, latching or releasing the row's pause
    // button and giving it the matching tooltip. Without a button it follows bPaused. Window
    // thread.
    void OnPauseResume(tagGames* pGame, CBmpButton* pPauseButton) override;
    // Removes a game after the user has said yes: cancels its pending update, aborts its
    // download, or runs its uninstaller; a removed game's row goes and the games list shows.
    // Window thread.
    void Uninstall(tagGames* pGame) override;
    // The close button's command, also the game page's Exit: logs "OnStaticExit" and ends the
    // modal run with IDOK. Window thread.
    void OnStaticExit() override;
    // The update notice's command: game updates or the waiting launcher update. Window thread.
    void OnBnClickedButtonUpdate();
    CGameArray& GetGames() override { return m_core.arrGames; }
    // The bold Arial font of the games list's progress bars.
    const platform::Font& GetProgressFont() const override { return fontBoldArial; }
    // The pages once OnInitDialog has made them; null before.
    DLG_Page_One* GetGamePage() const { return pPageOne.get(); }
    DLG_Page_Two* GetGamesListPage() const { return pPageTwo.get(); }
    // Brings the game page forward with this game ("Game" tab shown and released), or the games
    // list ("All games" released, the "Game" tab latched and, with hideGameTab, hidden). The tab
    // of the visible page is always the released one. Window thread.
    void ShowGamePage(tagGames* pGame);
    void ShowGamesList(bool bHideGameTab);
    // The skinned controls of the template, by id (1004, 1005, 1015, 1024 to 1027); null for
    // others or before OnInitDialog.
    CBmpButton* GetButton(uint32_t nId) const;
    CHyperLink* GetSupportLink() const { return linkSupport.get(); }
    bool IsDragging() const { return bDragging; }
    // The publisher's games page the logo opens: http, the bare host, "/games/".
    static std::wstring GetGamesPageUrl();

    // The private messages the window posts to itself for its workers.
    static constexpr platform::UINT WM_WORKER_ANNOUNCE_UPDATE = platform::WM_APP + 1;
    static constexpr platform::UINT WM_WORKER_GAME_ROW = platform::WM_APP + 2;
    static constexpr platform::UINT WM_GAME_ENDED = platform::WM_APP + 3;
    static constexpr platform::UINT WM_UNINSTALLER_ENDED = platform::WM_APP + 4;
    static constexpr platform::UINT WM_LINK_ASSETS_FETCHED = platform::WM_APP + 5;

    // A game whose page shows once the window is up (a "brevanto://game/" link); set by the
    // application object before the window runs.
    std::wstring strStartGameId;
    // A game a "brevanto://download/" link asks for: the window asks about it once it is up;
    // set by the application object before the window runs.
    std::wstring strStartDownloadLinkId;

protected:
    bool OnInitDialog() override;
    // Enter, Escape, the close command and the close button: an open question or update dialog
    // is ended first (result 0), so that the window's own run can end.
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();
    const platform::MessageMap& GetMessageMap() const override;
    // Other programs may send WM_NULL, WM_CLOSE and the private messages 0x4C8 to 0x4CC; the
    // window's own messages (whose parameters may be pointers) and commands are refused.
    OutsideMessageFilter GetOutsideMessageFilter() const override;
    static bool IsOpenToOtherPrograms(platform::UINT nMsg);

    platform::LRESULT OnWorkerAnnounceUpdate(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnWorkerGameRow(platform::WPARAM, platform::LPARAM lParam);
    void OnDownloadClicked(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnBrevanto(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnCloseClicked(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnMinimize(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnTabGame(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnTabAll(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnUpdateClicked(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnLButtonDown(platform::UINT nFlags, platform::Point pt);
    void OnLButtonUp(platform::UINT nFlags, platform::Point pt);
    void OnMouseMove(platform::UINT nFlags, platform::Point pt);
    platform::LRESULT OnCaptureChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnQueryDragIcon(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnUninstallerEnded(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnReservedOne(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnReservedZero(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGameEnded(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnMessage_Nsis_Start_download(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMessage_Boot_open_tab(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnLinkDownload(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnLinkAssetsFetched(platform::WPARAM wParam, platform::LPARAM lParam);

    // The view's start-up and shutdown steps, called by the core.
    void MakeControls() override;
    void MakePages() override;
    void ShowFirstPage() override;
    void ShowOnScreen() override;
    void DropPages() override;
    void Hide() override;

private:
    void ApplyWindowShape();
    void EndOpenDialogs();
    // Shows the question dialog over the window and returns its result (1 for yes).
    int AskQuestion(const tagQuestion& question);
    // A removed game's row goes and the games list comes forward.
    void OnGameRemoved(tagGames* pGame);
    void InitButtons();
    void InitSupportLink();
    void InitUpdateButton();
    void EndDrag();
    void PaintIconic(platform::Canvas& dc);
    // Adds a game that is asked for now (the core's AddRequestedGame) and gives it its row.
    tagGames* AddRequestedGame(const std::wstring& strId);
    // Minimised and restored: the window comes to the front.
    void BringToFront();
    // A download link: the game's assets are fetched off the window thread, then the user is
    // asked. False, with the refusal logged, while another link's question is pending.
    bool StartLinkQuestion(const std::wstring& strId);
    // Asks about the link's game once its assets are there and no question or update dialog is
    // open; an open one is left alone, and the question comes when it has gone.
    void AskLinkQuestionWhenFree();

    // Panel pictures: the banner panel without a banner game, behind a banner game, and the
    // window background.
    std::unique_ptr<CPictureEx> pPanelEmpty;
    std::unique_ptr<CPictureEx> pPanelBanner;
    std::unique_ptr<CPictureEx> pBackground;
    // The skinned buttons: logo (1024), tabs "Game" (1004) and "All games" (1005), minimise
    // (1026), close (1025), the banner's "Download" (1015, shown only while there is a banner
    // game) and the update notice (1027, hidden until an update is found); the support link.
    std::unique_ptr<CBmpButton> btnLogo;
    std::unique_ptr<CBmpButton> btnTabGame;
    std::unique_ptr<CBmpButton> btnTabAll;
    std::unique_ptr<CBmpButton> btnMinimize;
    std::unique_ptr<CBmpButton> btnClose;
    std::unique_ptr<CBmpButton> btnDownload;
    std::unique_ptr<CBmpButton> btnUpdate;
    std::unique_ptr<CHyperLink> linkSupport;
    std::vector<platform::Dialog*> arrPages;
    std::unique_ptr<DLG_Page_One> pPageOne;
    std::unique_ptr<DLG_Page_Two> pPageTwo;
    bool bDragging = false;
    platform::Point ptLastCursor; // screen position at the last mouse move
    platform::Image imgIcon;
    platform::Font fontBoldArial;
    // Copies of the games list page's header and plain fonts, for the banner texts, the version
    // line, the update notice and the support link; they live as long as the window.
    platform::Font fontHeader;
    platform::Font fontPlain;
    std::optional<bool> m_bShutdown; // the result of Shutdown once it has run
    std::wstring m_strPlayingId;     // the game that runs, for its page when it ends
    // The update worker is past the launcher download (EndLauncherDownload); any thread.
    std::atomic<bool> m_bLauncherDownloadEnded{false};

    // The download link being dealt with, from its hand-over until its question is answered
    // (window thread). The briefing's name (empty without one) is written by the fetch worker
    // under m_linkLock.
    enum class LinkState
    {
        None,
        Fetching, // the worker fetches the game's assets
        Fetched,  // the question waits for another dialog to go
        Asking,
    };
    std::wstring m_strLinkId;
    LinkState m_nLinkState = LinkState::None;
    platform::WPARAM m_nLinkSerial = 0; // which link's worker a fetched message comes from
    std::mutex m_linkLock;
    std::wstring m_strLinkName;

    // Last, so that it goes first: its workers are parked by then (Shutdown), and nothing of the
    // window it calls is gone before it.
    CLauncherCore m_core{*this};

    static std::atomic<CLauncherDlg*> s_pMainWindow;
    static std::atomic<platform::HWND> s_hMainWindow;
    static std::atomic<bool> s_bCloseRequested;
};
