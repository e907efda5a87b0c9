#include "ui/CLauncherDlg.h"

#include "app/CGP_LogFile.h"
#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "catalogue/RegistryNames.h"
#include "controls/CBmpButton.h"
#include "controls/CPictureEx.h"
#include "controls/DrawingHelpers.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/RefreshWorkers.h"
#include "net/tagRequest.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"
#include "ui/DLG_Page_Two.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>

namespace {

constexpr uint32_t kDownloadButtonId = 1015;
constexpr uint32_t kIconId = 128;
constexpr uint32_t kBackgroundId = 138;
constexpr uint32_t kPanelEmptyId = 139;
constexpr uint32_t kOutlineId = 140;
constexpr uint32_t kPanelBannerId = 202;

} // namespace

std::atomic<CLauncherDlg*> CLauncherDlg::s_pMainWindow{nullptr};
std::atomic<platform::HWND> CLauncherDlg::s_hMainWindow{0};
std::atomic<bool> CLauncherDlg::s_bCloseRequested{false};
std::atomic<bool> CLauncherDlg::s_bCrashMessageEnabled{false};

CLauncherDlg::CLauncherDlg(platform::Window* pParent)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_LAUNCHER_DIALOG), pParent)
{
    // The members start empty, the port at 80. Then the window is published.
    s_pMainWindow = this;
    // The version text; without a version it stays empty.
    strVersion = GetOwnVersionText().value_or(std::wstring());
    // The application icon.
    std::span<const uint8_t> icon = resources::FindResource(kIconId, resources::kTypeIcon);
    if (auto image = platform::Image::Decode(icon.data(), icon.size()))
        imgIcon = std::move(*image);
}

CLauncherDlg::~CLauncherDlg()
{
    // The application shuts the window down before it frees it; a window freed without that
    // (tests) shuts down here.
    Shutdown();
    s_pMainWindow = nullptr;
}

bool CLauncherDlg::Shutdown()
{
    if (m_bShutdown)
        return *m_bShutdown;
    s_hMainWindow = 0;
    // The list paints the records: it goes before them.
    arrPages.clear();
    pPageTwo.reset();
    m_bShutdown = SaveAndFreeCatalogue();
    btnDownload.reset();
    pPanelEmpty.reset();
    pPanelBanner.reset();
    pBackground.reset();
    pLauncherKey.reset();
    DestroyWindow();
    return *m_bShutdown;
}

void CLauncherDlg::RequestClose()
{
    s_bCloseRequested = true;
    if (platform::HWND hWnd = s_hMainWindow.load())
        platform::PostMessage(hWnd, platform::WM_CLOSE);
}

bool CLauncherDlg::OnInitDialog()
{
    bDragging = false;
    SessionLog()->WriteLine(L"Start Init CLauncherDlg");
    ReadProxySettings();

    pLauncherKey = std::make_unique<CGP_Registry>(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    pLauncherKey->CreateKeyAllPerm();

    platform::FontDescription bold{.strFace = L"Arial", .nWeight = 700};
    fontBoldArial = platform::Font::Create(bold);
    platform::FontDescription header{
        .strFace = L"Verdana", .nHeight = 16, .nWeight = 700, .nCharSet = platform::kRussianCharSet};
    fontHeader = platform::Font::Create(header);
    header.nWeight = 400;
    fontPlain = platform::Font::Create(header);

    // The panel pictures; animated ones run from the start.
    auto load = [this](uint32_t nId) {
        auto pPicture = std::make_unique<CPictureEx>(this);
        if (pPicture->LoadFromResource(nId, resources::kTypeGif))
            pPicture->Start();
        return pPicture;
    };
    pPanelEmpty = load(kPanelEmptyId);
    pPanelBanner = load(kPanelBannerId);
    pBackground = load(kBackgroundId);
    // The template's buttons and link wait for their skinned classes; until those take them
    // over, stock controls would only cover the artwork.
    for (platform::Window* pChild : GetChildren())
        pChild->ShowWindow(platform::SW_HIDE);
    InitDownloadButton();
    SessionLog()->WriteLine(L"Init Button");

    MakeFolders();
    pLauncherKey->WriteString(L"", strExecutablePath);

    SessionLog()->WriteLine(L"Loading Sets");
    LoadSettings(strCommandLine);
    SessionLog()->WriteLine(L"Sets Loaded");

    // The games list page, with a row for every game of the catalogue.
    SessionLog()->WriteLine(L"Create Two Page");
    pPageTwo = std::make_unique<DLG_Page_Two>(*this, this);
    if (pPageTwo->CreateModeless(this)) {
        pPageTwo->MoveWindow(0, 0, 764, 341);
        arrPages.push_back(pPageTwo.get());
    }

    InitGames();
    // The pages stand at (0, 76) in the window, hidden but for the games list.
    for (platform::Dialog* pPage : arrPages) {
        pPage->ShowWindow(platform::SW_HIDE);
        platform::Rect rc = pPage->GetWindowRectInParent();
        pPage->MoveWindow(0, 76, rc.Width(), rc.Height());
    }
    if (pPageTwo && pPageTwo->IsCreated())
        pPageTwo->ShowWindow(platform::SW_SHOW);
    SetWindowText(L"Brevanto Games");
    ApplyWindowShape();
    // The command-line game: a game that is in the catalogue but not installed and without a
    // worker gets one.
    if (std::optional<std::wstring> strId = RequestCommandLineGame(strCommandLine, strDownloadDir)) {
        tagGames* pGame = arrGames.Find(*strId);
        if (pGame && !pGame->bInstalled && !pGame->bWorkerStarted)
            StartDownloadInstall(*this, *strId);
    }
    // A launcher asked to close during start-up starts no more work.
    if (!IsCloseRequested())
        StartBannerWorker();

    // Centred on the screen, computed in floating point and truncated.
    auto pSystem = platform::WindowSystem::Get();
    platform::Size screen = pSystem->GetDriver().GetScreenSize();
    int x = static_cast<int>((screen.cx - kWidth) * 0.5);
    int y = static_cast<int>((screen.cy - kHeight) * 0.5);
    MoveWindow(x, y, kWidth, kHeight);

    // From here on a close request reaches the window through its handle; one that came
    // earlier is delivered now. Either the request sees the handle or this sees the request.
    s_hMainWindow = GetSafeHwnd();
    if (IsCloseRequested())
        platform::PostMessage(GetSafeHwnd(), platform::WM_CLOSE);
    return true;
}

void CLauncherDlg::InitDownloadButton()
{
    btnDownload = std::make_unique<CBmpButton>();
    if (!btnDownload->SubclassDlgItem(kDownloadButtonId, *this)) {
        btnDownload.reset();
        return;
    }
    btnDownload->SetImages(160, resources::kTypeGif, 161, resources::kTypeGif, 162, resources::kTypeGif);
    btnDownload->SetTransparentColor(0xE600FF);
    btnDownload->SetCaption(resources::LoadString(112));
    btnDownload->SetHoverTextColor(0xB6FFFF);
    btnDownload->SetTextMargins(-48, -12, 0, 0);
    btnDownload->MoveWindow(550, 450, 155, 43);
    // Shown by the paint while there is a banner game.
    btnDownload->ShowWindow(platform::SW_HIDE);
}

void CLauncherDlg::OnDownloadClicked(platform::NMHDR*, platform::LRESULT*)
{
    OnBnClickedButtonDownload();
}

void CLauncherDlg::LoadSettings(const std::wstring& strLine)
{
    ::LoadSettings(arrGames, strDownloadDir, strLine);
    m_bSettingsLoaded = true;
}

void CLauncherDlg::ReadProxySettings()
{
    SessionLog()->WriteLine(L"Get Params Proxy");
    CGP_Registry key(platform::RegistryRoot::CurrentUser,
                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    if (!key.Create())
        return;
    uint32_t nEnable = 0;
    key.ReadDword(L"ProxyEnable", nEnable);
    bProxyEnable = nEnable;
    if (bProxyEnable == 0)
        return;
    std::wstring strServer;
    key.ReadString(L"ProxyServer", strServer);
    size_t nColon = strServer.find(L':');
    strProxyHost = strServer.substr(0, nColon);
    // One host:port pair; without a colon the port reads as 0, as the integer conversion gives.
    nPort = nColon == std::wstring::npos
                ? 0
                : static_cast<uint16_t>(std::wcstol(strServer.c_str() + nColon + 1, nullptr, 10));
}

void CLauncherDlg::MakeFolders()
{
    strExecutablePath = platform::GetModuleFileName();
    strLauncherDir = platform::GetFolderOf(strExecutablePath);
    strReportDir = strLauncherDir;
    strDownloadDir = platform::JoinPath(strLauncherDir, L"download");
    platform::CreateFolder(strDownloadDir);
    SessionLog()->Write(L"Download Dir")->WriteLine(strDownloadDir.c_str());
    std::wstring strGames;
    if (pLauncherKey->ReadString(kValueGamesInstallPath, strGames))
        strInstallDir = strGames;
    if (!strInstallDir.empty())
        platform::CreateFolder(strInstallDir);
}

void CLauncherDlg::InitGames()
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

void CLauncherDlg::ApplyWindowShape()
{
    std::span<const uint8_t> data = resources::FindResource(kOutlineId, resources::kTypeBitmap);
    auto outline = platform::Image::Decode(data.data(), data.size());
    if (!outline)
        return;
    // White is the outside of the window.
    if (auto region = BitmapToRegion(*outline, 0xFFFFFF, 1))
        SetWindowRgn(std::move(*region), true);
}

void CLauncherDlg::StartBannerWorker()
{
    auto pRequest = new tagRequest;
    pRequest->pOwner = this;
    // Started suspended so the handle is stored before the worker can look at it.
    hBannerThread = platform::Thread::Create([pRequest] { return LoadGameBanner(pRequest); },
                                             platform::ThreadPriority::Lowest, true);
    if (!hBannerThread) {
        delete pRequest;
        return;
    }
    hBannerThread->Resume();
}

bool CLauncherDlg::SaveAndFreeCatalogue()
{
    // The order first: it is built from the records that teardown frees.
    if (m_bSettingsLoaded)
        SaveOrder(arrGames);

    // Suspension takes effect at a worker's next blocking call, and the banner and update
    // workers hold records and this window until then: free nothing before they have parked.
    bool bWorkersAtRest = true;
    for (platform::Thread* pThread : {hBannerThread.get(), hUpdateThread.get()}) {
        if (!pThread)
            continue;
        pThread->Suspend();
        bWorkersAtRest =
            pThread->WaitAtRest(std::chrono::steady_clock::now() + kWorkerParkWait) && bWorkersAtRest;
    }
    if (!bWorkersAtRest) {
        // The process ends right after; a leak is better than a worker on freed records.
        SessionLog()->WriteLine(L"Worker still running, catalogue kept");
        return false;
    }
    hBannerThread.reset();
    hUpdateThread.reset();
    return DeleteGameRecords(arrGames, arrRemovedGames, pBannerGame);
}

void CLauncherDlg::OnPaint()
{
    platform::PaintDC dc(this);
    constexpr platform::COLORREF kKey = 0xFF00FF;
    if (pBackground)
        pBackground->Draw(dc, kKey);

    std::shared_ptr<tagGames> pBanner = pBannerGame.Get();
    if (pBanner) {
        if (pPanelBanner)
            pPanelBanner->DrawAt(dc, kKey, -1, 417);
        std::wstring strName, strBrief;
        {
            std::lock_guard guard(pBanner->lock);
            if (!pBanner->imgBanner.IsNull())
                dc.DrawImage(191, 425, pBanner->imgBanner);
            strName = pBanner->szName;
            strBrief = pBanner->szBrief;
        }
        DrawWrappedText(dc, strName, 400, fontHeader, 289, 430, 2, 0x000000, -1);
        DrawWrappedText(dc, strBrief, 250, fontPlain, 289, 460, 2, 0x000000, -1);
    } else if (pPanelEmpty) {
        pPanelEmpty->DrawAt(dc, kKey, -1, 417);
    }
    // The button follows the banner; a change of its visibility repaints its place once more.
    if (btnDownload && btnDownload->IsWindowVisible() != (pBanner != nullptr))
        btnDownload->ShowWindow(pBanner ? platform::SW_SHOW : platform::SW_HIDE);

    if (!bLauncherUpdate && !bGamesUpdate) {
        std::wstring strLine = resources::LoadString(151) + L" " + strVersion;
        DrawWrappedText(dc, strLine, 350, fontPlain, 10, 526, 2, 0xFFFFFF, -1);
    }
}

const platform::MessageMap& CLauncherDlg::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(),
        {
            platform::OnPaint(&CLauncherDlg::OnPaint),
            platform::OnMessage(WM_WORKER_ANNOUNCE_UPDATE, &CLauncherDlg::OnWorkerAnnounceUpdate),
            platform::OnMessage(WM_WORKER_GAME_ROW, &CLauncherDlg::OnWorkerGameRow),
            platform::OnNotify(BMPBN_CLICKED, kDownloadButtonId, &CLauncherDlg::OnDownloadClicked),
            platform::OnMessage(WM_GAME_ENDED, &CLauncherDlg::OnGameEnded),
            platform::OnMessage(WM_NSIS_START_DOWNLOAD, &CLauncherDlg::OnMessage_Nsis_Start_download),
            platform::OnMessage(WM_BOOT_OPEN_TAB, &CLauncherDlg::OnMessage_Boot_open_tab),
            platform::OnMessage(WM_TEST_CRASH, &CLauncherDlg::OnTestCrash),
        });
    return map;
}

void CLauncherDlg::InvalidateFromWorker()
{
    if (platform::HWND hWnd = s_hMainWindow.load(); hWnd && GetMainWindow() == this)
        platform::PostMessage(hWnd, platform::WM_INVALIDATE, 1);
}

void CLauncherDlg::AnnounceLauncherUpdate()
{
    bLauncherUpdate = true;
    AnnounceUpdate();
    InvalidateFromWorker();
}

void CLauncherDlg::AnnounceUpdate()
{
    bUpdateButtonShown = true;
    ++nUpdateBlinks;
    if (platform::HWND hWnd = s_hMainWindow.load(); hWnd && GetMainWindow() == this)
        platform::PostMessage(hWnd, WM_WORKER_ANNOUNCE_UPDATE);
}

platform::LRESULT CLauncherDlg::OnWorkerAnnounceUpdate(platform::WPARAM, platform::LPARAM)
{
    // The skinned update button is shown and set blinking here once it exists.
    Invalidate();
    return 0;
}

std::wstring CLauncherDlg::GetDetailGameId() const
{
    std::lock_guard guard(m_detailLock);
    return m_strDetailGameId;
}

void CLauncherDlg::SetDetailGameId(std::wstring strId)
{
    std::lock_guard guard(m_detailLock);
    m_strDetailGameId = std::move(strId);
}

void CLauncherDlg::RequestGameRow(tagGames* pGame)
{
    if (platform::HWND hWnd = s_hMainWindow.load(); hWnd && GetMainWindow() == this)
        platform::PostMessage(hWnd, WM_WORKER_GAME_ROW, 0, reinterpret_cast<platform::LPARAM>(pGame));
}

platform::LRESULT CLauncherDlg::OnWorkerGameRow(platform::WPARAM, platform::LPARAM lParam)
{
    // Records live until teardown, removed ones included, so the pointer is still good.
    auto* pGame = reinterpret_cast<tagGames*>(lParam);
    if (!pGame || pGame->bListed)
        return 0;
    // Only a game of the catalogue gets a row; the page places it, scrolls to the top and shows
    // the scrollbar when the rows need it.
    if (pPageTwo && pPageTwo->IsCreated())
        pPageTwo->AddGameRow(pGame);
    Invalidate();
    return 0;
}

tagGames* CLauncherDlg::AddRequestedGame(const std::wstring& strId)
{
    tagGames* pGame = arrGames.Find(strId);
    if (!pGame) {
        std::unique_ptr<tagGames> pNew = CreateGameRecord(strId, strDownloadDir);
        if (!pNew)
            return nullptr;
        pGame = pNew.release();
        arrGames.InsertAt(0, pGame);
    }
    platform::DeleteFile(GetAssetFolder(strDownloadDir, strId) + kInstalledMarkerFile);
    if (!pGame->bWorkerStarted)
        StartDownloadInstall(*this, strId);
    if (!pGame->bListed)
        OnWorkerGameRow(0, reinterpret_cast<platform::LPARAM>(pGame));
    return pGame;
}

void CLauncherDlg::OnBnClickedButtonDownload()
{
    SessionLog()->WriteLine(L"OnBnClickedButtonUpdate");
    std::shared_ptr<tagGames> pBanner = pBannerGame.Get();
    if (!pBanner)
        return;
    const std::wstring strId = pBanner->szID;
    SessionLog()->Write(L"ID:")->WriteLine(strId);
    if (MarkDownloadRequested(strId) == DownloadRequest::Failed)
        return;
    AddRequestedGame(strId);
    // The banner's game is now in the list; the banner waits for the next one.
    pBannerGame.Set(nullptr);
    Invalidate();
}

platform::LRESULT CLauncherDlg::OnMessage_Nsis_Start_download(platform::WPARAM wParam,
                                                              platform::LPARAM lParam)
{
    if (wParam == 0)
        return 0;
    const std::wstring strId = std::to_wstring(wParam);
    SessionLog()->WriteLine(L"OnMessage_Nsis_Start_download")->Write(L"ID:")->WriteLine(strId);
    if (!IsValidGameId(strId)) {
        SessionLog()->WriteLine(L"not a game id");
        return 0;
    }
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
    key.CreateKeyAllPerm();
    uint32_t nInstalled = 0, nLoading = 0, nUpdate = 0;
    key.ReadDword(kValueInstalled, nInstalled);
    key.ReadDword(kValueLoading, nLoading);
    key.ReadDword(kValueUpdateProduct, nUpdate);
    if (nInstalled == 1) {
        BringToFront();
        OnMessage_Boot_open_tab(wParam, lParam);
        return 1;
    }
    if (nLoading != 0 || nUpdate != 0) {
        BringToFront();
        return 1;
    }
    if (MarkDownloadRequested(strId) != DownloadRequest::Marked) {
        SessionLog()->WriteLine(L"cannot write the game key");
        return 1;
    }
    AddRequestedGame(strId);
    Invalidate();
    BringToFront();
    return 1;
}

platform::LRESULT CLauncherDlg::OnMessage_Boot_open_tab(platform::WPARAM wParam, platform::LPARAM)
{
    const std::wstring strId = std::to_wstring(wParam);
    if (IsValidGameId(strId))
        ShowGame(strId);
    return 0;
}

void CLauncherDlg::BringToFront()
{
    ShowWindow(platform::SW_MINIMIZE);
    ShowWindow(platform::SW_RESTORE);
}

void CLauncherDlg::ShowGame(const std::wstring& strId)
{
    // The detail page shows this game once it exists; the banner worker already asks for
    // games related to it.
    SetDetailGameId(strId);
    Invalidate();
}

void CLauncherDlg::PlayNow(tagGames* pGame)
{
    SessionLog()->WriteLine(L"PlayNow");
    if (!pGame)
        return;
    SessionLog()->Write(L"ID:")->WriteLine(pGame->szID);
    if (m_gameSession.IsRunning()) {
        SessionLog()->WriteLine(L"a game is running already");
        return;
    }
    ShowWindow(platform::SW_MINIMIZE);
    m_strPlayingId = pGame->szID;
    const platform::HWND hWnd = GetSafeHwnd();
    // The game is waited for off the window thread; its end comes back as a message.
    if (!m_gameSession.Start(*pGame, [hWnd] { platform::PostMessage(hWnd, WM_GAME_ENDED); }))
        OnGameEnded(0, 0);
}

platform::LRESULT CLauncherDlg::OnGameEnded(platform::WPARAM, platform::LPARAM)
{
    ShowWindow(platform::SW_RESTORE);
    ShowGame(m_strPlayingId);
    if (pBannerGame.IsEmpty() && (!hBannerThread || hBannerThread->HasEnded()))
        StartBannerWorker();
    return 0;
}

void CLauncherDlg::OnPauseResume(tagGames* pGame, CBmpButton* pPauseButton)
{
    SessionLog()->WriteLine(L"OnPauseResume");
    if (!pGame)
        return;
    SessionLog()->Write(L"ID:")->WriteLine(pGame->szID);
    const bool bResume = pPauseButton ? pPauseButton->IsLatched() : pGame->bPaused.load();
    if (bResume)
        ResumeGameWorker(*pGame);
    else
        PauseGameWorker(*pGame);
    if (pPauseButton) {
        pPauseButton->SetReleased(bResume);
        pPauseButton->SetToggle(true);
        pPauseButton->SetTooltip(resources::LoadString(bResume ? 146 : 147).c_str());
    }
    Invalidate();
}

void CLauncherDlg::Uninstall(tagGames* pGame)
{
    // The removal itself comes with the removal dialog; until then the request is logged.
    SessionLog()->WriteLine(L"Uninstall");
    if (pGame)
        SessionLog()->Write(L"ID:")->WriteLine(pGame->szID);
}

// Kept out of line and unoptimised away, so a debugger shows this function on the crashing frame.
[[gnu::noinline]] platform::LRESULT CLauncherDlg::OnTestCrash(platform::WPARAM wParam, platform::LPARAM)
{
    if (!s_bCrashMessageEnabled)
        return 0;
    SessionLog()->Write(L"OnTestCrash")->WriteIntLine(static_cast<int32_t>(wParam));
    switch (wParam) {
    case 0: {
        // A volatile pointer: the compiler cannot see it is null, so the write happens.
        int* volatile pNull = nullptr;
        *pNull = 1;
        break;
    }
    case 1:
        std::abort();
    case 2:
        throw std::runtime_error("test crash");
    case 3: {
        volatile int nZero = 0;
        volatile int nValue = 1 / nZero;
        (void)nValue;
        break;
    }
    case 4:
        std::raise(SIGBUS);
        break;
    case 5:
        __builtin_trap();
    default:
        break;
    }
    return 0;
}
