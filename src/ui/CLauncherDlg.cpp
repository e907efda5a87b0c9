#include "ui/CLauncherDlg.h"

#include "catalogue/CatalogueSettings.h"
#include "controls/CBmpButton.h"
#include "controls/CHyperLink.h"
#include "controls/CPictureEx.h"
#include "controls/DrawingHelpers.h"
#include "diagnostics/MemoryDump.h"
#include "lifecycle/DownloadInstallThread.h"
#include "net/ServerHost.h"
#include "platform/window/MessageBox.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"
#include "ui/CdialogUninstall.h"
#include "ui/DLG_Page_One.h"
#include "ui/DLG_Page_Two.h"
#include "ui/DLG_Update.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr platform::COLORREF kKey = 0xFF00FF;
constexpr platform::COLORREF kHoverCaption = 0xB6FFFF;
constexpr platform::Rect kPageRect{0, 0, 764, 341};
constexpr int kPageTop = 76;
constexpr wchar_t kLinkPrefix[] = L"brevanto://download/";

platform::Point GetCursorPos()
{
    auto pSystem = platform::WindowSystem::Get();
    return pSystem ? pSystem->GetDriver().GetCursorPos() : platform::Point{};
}

// The string with "%s" replaced by strValue (the value is shown as it is, never read as a format).
std::wstring FormatString(uint32_t nId, const std::wstring& strValue)
{
    std::wstring strText = resources::LoadString(nId);
    if (size_t nAt = strText.find(L"%s"); nAt != std::wstring::npos)
        strText.replace(nAt, 2, strValue);
    return strText;
}

// A text from the server as one log line.
std::wstring ForLogLine(std::wstring strText)
{
    for (wchar_t& ch : strText) {
        if (ch < L' ' || ch == 0x7F)
            ch = L'?';
    }
    return strText;
}

} // namespace

std::atomic<CLauncherDlg*> CLauncherDlg::s_pMainWindow{nullptr};
std::atomic<platform::HWND> CLauncherDlg::s_hMainWindow{0};
std::atomic<bool> CLauncherDlg::s_bCloseRequested{false};

CLauncherDlg::CLauncherDlg(platform::Window* pParent)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_LAUNCHER_DIALOG), pParent)
{
    s_pMainWindow = this;
    // The application icon.
    std::span<const uint8_t> icon = resources::FindResource(resources::IDP_ICON, resources::kTypeIcon);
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
    // No request reaches the window from now on, and a drag in progress ends.
    s_hMainWindow = 0;
    if (GetCapture() == this)
        ReleaseCapture();
    m_bShutdown = m_core.Shutdown();
    for (auto* pButton :
         {&btnLogo, &btnTabGame, &btnTabAll, &btnMinimize, &btnClose, &btnDownload, &btnUpdate})
        pButton->reset();
    linkSupport.reset();
    pPanelEmpty.reset();
    pPanelBanner.reset();
    pBackground.reset();
    DestroyWindow();
    return *m_bShutdown;
}

void CLauncherDlg::DropPages()
{
    // The pages paint the records: they go before them.
    arrPages.clear();
    pPageOne.reset();
    pPageTwo.reset();
}

void CLauncherDlg::Hide()
{
    ShowWindow(platform::SW_HIDE);
}

void CLauncherDlg::RequestClose()
{
    s_bCloseRequested = true;
    if (platform::HWND hWnd = s_hMainWindow.load())
        platform::PostMessage(hWnd, platform::WM_CLOSE);
}

bool CLauncherDlg::OnInitDialog()
{
    // The drag starts from where the pointer is now, so the first move makes no jump.
    bDragging = false;
    ptLastCursor = GetCursorPos();
    m_core.Start();
    return true;
}

void CLauncherDlg::MakeControls()
{
    InitSupportLink();
    platform::FontDescription bold{.strFace = L"Arial", .nWeight = 700};
    fontBoldArial = platform::Font::Create(bold);
    // The games list page's header and plain fonts, for the banner texts, the version line, the
    // update notice and the support link: the window's own copies live as long as those do.
    platform::FontDescription header{
        .strFace = L"Verdana", .nHeight = 16, .nWeight = 700, .nCharSet = platform::kRussianCharSet};
    fontHeader = platform::Font::Create(header);
    header.nWeight = 400;
    fontPlain = platform::Font::Create(header);
    if (!imgIcon.IsNull()) {
        SendMessage(platform::WM_SETICON, platform::ICON_BIG, reinterpret_cast<platform::LPARAM>(&imgIcon));
        SendMessage(platform::WM_SETICON, platform::ICON_SMALL, reinterpret_cast<platform::LPARAM>(&imgIcon));
    }

    InitButtons();
    // The panel pictures; animated ones run from the start.
    auto load = [this](uint32_t nId) {
        auto pPicture = std::make_unique<CPictureEx>(this);
        if (pPicture->LoadFromResource(nId, resources::kTypeGif))
            pPicture->Start();
        return pPicture;
    };
    pPanelEmpty = load(resources::IDP_PANEL_EMPTY);
    pPanelBanner = load(resources::IDP_PANEL_BANNER);
    pBackground = load(resources::IDP_BACKGROUND);
    if (btnDownload)
        btnDownload->ShowWindow(platform::SW_HIDE);
}

void CLauncherDlg::ShowFirstPage()
{
    // The pages stand at (0, 76) in the window, hidden but for the games list.
    for (platform::Dialog* pPage : arrPages) {
        pPage->ShowWindow(platform::SW_HIDE);
        platform::Rect rc = pPage->GetWindowRectInParent();
        pPage->MoveWindow(0, kPageTop, rc.Width(), rc.Height());
    }
    ShowGamesList(true);
    SetWindowText(L"Brevanto Games");
    ApplyWindowShape();
}

void CLauncherDlg::ShowOnScreen()
{
    InitUpdateButton();
    // A game asked for by a link: its page, when the catalogue knows it.
    if (!strStartGameId.empty()) {
        if (tagGames* pGame = m_core.arrGames.Find(strStartGameId))
            ShowGamePage(pGame);
    }

    // Centred on the screen, computed in floating point and truncated.
    auto pSystem = platform::WindowSystem::Get();
    platform::Size screen = pSystem->GetDriver().GetScreenSize();
    int x = static_cast<int>((screen.cx - kWidth) * 0.5);
    int y = static_cast<int>((screen.cy - kHeight) * 0.5);
    MoveWindow(x, y, kWidth, kHeight);
    MemoryDump::SetOwnerRect(x, y, x + kWidth, y + kHeight);

    // From here on a close request reaches the window through its handle; one that came
    // earlier is delivered now. Either the request sees the handle or this sees the request.
    s_hMainWindow = GetSafeHwnd();
    if (IsCloseRequested())
        platform::PostMessage(GetSafeHwnd(), platform::WM_CLOSE);
    // The same for an update the update worker found before the handle was there.
    if (m_core.bLauncherUpdate || m_core.bGamesUpdate)
        platform::PostMessage(GetSafeHwnd(), WM_WORKER_ANNOUNCE_UPDATE);
    // A download link of the command line: its worker posts to the handle, which is there now.
    if (!strStartDownloadLinkId.empty() && !IsCloseRequested() && IsValidGameId(strStartDownloadLinkId))
        StartLinkQuestion(strStartDownloadLinkId);
}

void CLauncherDlg::InitSupportLink()
{
    // Never underlined, in the pale green of the window's texts, opening the support page of the
    // server's www host.
    linkSupport = std::make_unique<CHyperLink>();
    if (!SubclassDlgItem(kSupportLinkId, *linkSupport)) {
        linkSupport.reset();
        return;
    }
    linkSupport->SetUnderlineMode(0);
    linkSupport->SetWindowText(resources::LoadString(resources::IDS_CONTACT_SUPPORT));
    linkSupport->SetTarget(GetServerScheme() + GetServerWwwHost() + L"/support/", L"");
    linkSupport->SetLinkColors(0xC8FFC8, 0xFFFFFF, 0xFFFFFF);
    linkSupport->MoveWindow(630, 526, 120, 20);
}

void CLauncherDlg::InitButtons()
{
    struct tagButtonSetup
    {
        std::unique_ptr<CBmpButton>* pButton;
        uint32_t nId;
        int nNormal, nHover, nPressed;
        platform::Rect rc;
        uint32_t nCaption; // string id, or 0
        uint32_t nTooltip; // string id, or 0
        platform::COLORREF nTransparent;
        bool bHoverColor;
        int nMarginLeft, nMarginTop;
        bool bToggle;
    };
    using namespace resources;
    // clang-format off
    const tagButtonSetup setups[] = {
        {&btnLogo,     kLogoId,     IDP_LOGO,     IDP_LOGO,           IDP_LOGO,             {4, 4, 165, 65},      0,             IDS_MORE_GAMES, kKey, false, 0, 0, false},
        {&btnTabGame,  kTabGameId,  IDP_TAB_GAME, IDP_TAB_GAME,       IDP_TAB_GAME_PRESSED, {385, 31, 550, 68},   IDS_GAME,      0, kKey, true, -70, -8, true},
        {&btnTabAll,   kTabAllId,   IDP_TAB_ALL,  IDP_TAB_ALL,        IDP_TAB_ALL_PRESSED,  {550, 31, 715, 68},   IDS_ALL_GAMES, 0, kKey, true, -44, -8, true},
        {&btnMinimize, kMinimizeId, IDP_MINIMIZE, IDP_MINIMIZE_HOVER, IDP_MINIMIZE_PRESSED, {635, 0, 680, 25},    0,             IDS_MINIMIZE, kKey, false, 0, 0, false},
        {&btnClose,    kCloseId,    IDP_CLOSE,    IDP_CLOSE_HOVER,    IDP_CLOSE_PRESSED,    {680, 0, 725, 25},    0,             IDS_CLOSE, kKey, false, 0, 0, false},
        {&btnDownload, kDownloadId, IDP_DOWNLOAD, IDP_DOWNLOAD_HOVER, IDP_DOWNLOAD_PRESSED, {550, 450, 705, 493}, IDS_DOWNLOAD,  0, 0xE600FF, true, -48, -12, false},
    };
    // clang-format on
    for (const tagButtonSetup& setup : setups) {
        auto pButton = std::make_unique<CBmpButton>();
        if (!pButton->SubclassDlgItem(setup.nId, *this))
            continue;
        pButton->SetImages(setup.nNormal, resources::kTypeGif, setup.nHover, resources::kTypeGif,
                           setup.nPressed, resources::kTypeGif);
        pButton->SetTransparentColor(setup.nTransparent);
        pButton->SetCaption(setup.nCaption ? resources::LoadString(setup.nCaption) : std::wstring());
        if (setup.nTooltip)
            pButton->SetTooltip(resources::LoadString(setup.nTooltip).c_str());
        if (setup.bHoverColor)
            pButton->SetHoverTextColor(kHoverCaption);
        pButton->SetTextMargins(setup.nMarginLeft, setup.nMarginTop, 0, 0);
        pButton->SetToggle(setup.bToggle);
        pButton->MoveWindow(setup.rc);
        *setup.pButton = std::move(pButton);
    }
    // The "All games" tab is the released one at start; the "Game" tab waits for a game.
    if (btnTabAll)
        btnTabAll->SetReleased(true);
    if (btnTabGame)
        btnTabGame->ShowWindow(platform::SW_HIDE);
    // The logo rests on its first frame for 100 of its frames after every pass.
    if (btnLogo)
        btnLogo->SetLoopPause(100);
}

void CLauncherDlg::InitUpdateButton()
{
    // Text only, pale green turning white under the pointer, in the list's plain font; hidden
    // until an update is found.
    btnUpdate = std::make_unique<CBmpButton>();
    if (!btnUpdate->SubclassDlgItem(kUpdateId, *this)) {
        btnUpdate.reset();
        return;
    }
    btnUpdate->SetCaption(resources::LoadString(resources::IDS_UPDATE_NOTICE));
    btnUpdate->SetTextColor(0xC8FFC8);
    btnUpdate->SetHoverTextColor(0xFFFFFF);
    btnUpdate->SetTransparentColor(kKey);
    btnUpdate->SetTextMargins(0, -1, 0, 0);
    btnUpdate->SetToggle(true);
    btnUpdate->SetFontOverride(&fontPlain);
    btnUpdate->ShowWindow(platform::SW_HIDE);
    // 200 pixels hold the caption in Verdana; a wider stand-in font gets the width it needs, so
    // the notice is never cut.
    const int nWidth = std::max(200, fontPlain.GetTextWidth(btnUpdate->GetCaption()) + 4);
    btnUpdate->MoveWindow(10, 526, nWidth, 20);
}

void CLauncherDlg::MakePages()
{
    SessionLog()->WriteLine(L"Create One Page");
    pPageOne = std::make_unique<DLG_Page_One>(*this, this);
    if (pPageOne->CreateModeless(this)) {
        pPageOne->MoveWindow(kPageRect);
        arrPages.push_back(pPageOne.get());
    }
    SessionLog()->WriteLine(L"Create Two Page");
    pPageTwo = std::make_unique<DLG_Page_Two>(*this, this);
    if (pPageTwo->CreateModeless(this)) {
        pPageTwo->MoveWindow(kPageRect);
        arrPages.push_back(pPageTwo.get());
    }
    if (linkSupport) {
        linkSupport->SendMessage(platform::WM_SETFONT, reinterpret_cast<platform::WPARAM>(&fontPlain), 1);
        linkSupport->SetCustomFont(&fontPlain);
    }
}

CBmpButton* CLauncherDlg::GetButton(uint32_t nId) const
{
    switch (nId) {
    case kLogoId:
        return btnLogo.get();
    case kTabGameId:
        return btnTabGame.get();
    case kTabAllId:
        return btnTabAll.get();
    case kMinimizeId:
        return btnMinimize.get();
    case kCloseId:
        return btnClose.get();
    case kDownloadId:
        return btnDownload.get();
    case kUpdateId:
        return btnUpdate.get();
    default:
        return nullptr;
    }
}

void CLauncherDlg::ShowGamePage(tagGames* pGame)
{
    if (!pPageOne || !pPageOne->IsCreated())
        return;
    pPageOne->pGame = pGame;
    m_core.SetDetailGameId(pGame ? std::wstring(pGame->szID) : std::wstring());
    if (btnTabGame) {
        btnTabGame->ShowWindow(platform::SW_SHOW);
        btnTabGame->SetReleased(true);
    }
    if (btnTabAll)
        btnTabAll->SetReleased(false);
    if (pPageTwo && pPageTwo->IsCreated())
        pPageTwo->ShowWindow(platform::SW_HIDE);
    pPageOne->ShowWindow(platform::SW_SHOW);
    pPageOne->Invalidate();
    Invalidate(false);
}

void CLauncherDlg::ShowGamesList(bool bHideGameTab)
{
    if (btnTabGame) {
        btnTabGame->SetReleased(false);
        if (bHideGameTab)
            btnTabGame->ShowWindow(platform::SW_HIDE);
    }
    if (btnTabAll)
        btnTabAll->SetReleased(true);
    if (pPageOne && pPageOne->IsCreated())
        pPageOne->ShowWindow(platform::SW_HIDE);
    if (pPageTwo && pPageTwo->IsCreated())
        pPageTwo->ShowWindow(platform::SW_SHOW);
    Invalidate(false);
}

void CLauncherDlg::OnDownloadClicked(platform::NMHDR*, platform::LRESULT*)
{
    OnBnClickedButtonDownload();
}

void CLauncherDlg::ApplyWindowShape()
{
    std::span<const uint8_t> data = resources::FindResource(resources::IDP_OUTLINE, resources::kTypeBitmap);
    auto outline = platform::Image::Decode(data.data(), data.size());
    if (!outline)
        return;
    // White is the outside of the window.
    if (auto region = BitmapToRegion(*outline, 0xFFFFFF, 1))
        SetWindowRgn(std::move(*region), true);
}

void CLauncherDlg::PaintIconic(platform::Canvas& dc)
{
    // A minimised window shows the application icon in the middle of its area.
    dc.FillSolidRect(GetClientRect(), 0x000000);
    if (imgIcon.IsNull())
        return;
    const platform::Rect rc = GetClientRect();
    dc.DrawImage((rc.Width() - imgIcon.GetWidth()) / 2, (rc.Height() - imgIcon.GetHeight()) / 2, imgIcon);
}

void CLauncherDlg::OnPaint()
{
    platform::PaintDC dc(this);
    if (IsIconic()) {
        PaintIconic(dc);
        return;
    }
    if (pBackground)
        pBackground->Draw(dc, kKey);
    // A paint of a small part (the logo's animation repaints the logo only) skips what lies
    // elsewhere: the texts are laid out anew at every paint.
    const platform::Rect rcPaint = dc.GetPaintRect();
    auto touches = [&rcPaint](int nTop, int nBottom) {
        return rcPaint.top < nBottom && rcPaint.bottom > nTop;
    };

    std::shared_ptr<tagGames> pBanner = m_core.pBannerGame.Get();
    if (touches(417, kHeight)) {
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
    }
    // The button follows the banner; a change of its visibility repaints its place once more.
    if (btnDownload && btnDownload->IsWindowVisible() != (pBanner != nullptr))
        btnDownload->ShowWindow(pBanner ? platform::SW_SHOW : platform::SW_HIDE);

    if (!m_core.bLauncherUpdate && !m_core.bGamesUpdate && touches(526, 546 + 4)) {
        std::wstring strLine = resources::LoadString(resources::IDS_VERSION) + L" " + m_core.strVersion;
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
            platform::OnNotify(BMPBN_CLICKED, kDownloadId, &CLauncherDlg::OnDownloadClicked),
            platform::OnNotify(BMPBN_CLICKED, kLogoId, &CLauncherDlg::OnBrevanto),
            platform::OnNotify(BMPBN_CLICKED, kCloseId, &CLauncherDlg::OnCloseClicked),
            platform::OnNotify(BMPBN_CLICKED, kMinimizeId, &CLauncherDlg::OnMinimize),
            platform::OnNotify(BMPBN_CLICKED, kTabGameId, &CLauncherDlg::OnTabGame),
            platform::OnNotify(BMPBN_CLICKED, kTabAllId, &CLauncherDlg::OnTabAll),
            platform::OnNotify(BMPBN_CLICKED, kUpdateId, &CLauncherDlg::OnUpdateClicked),
            platform::OnMouse(platform::WM_LBUTTONDOWN, &CLauncherDlg::OnLButtonDown),
            platform::OnMouse(platform::WM_LBUTTONUP, &CLauncherDlg::OnLButtonUp),
            platform::OnMouse(platform::WM_MOUSEMOVE, &CLauncherDlg::OnMouseMove),
            platform::OnMessage(platform::WM_CAPTURECHANGED, &CLauncherDlg::OnCaptureChanged),
            platform::OnMessage(platform::WM_QUERYDRAGICON, &CLauncherDlg::OnQueryDragIcon),
            platform::OnMessage(WM_RESERVED_ONE, &CLauncherDlg::OnReservedOne),
            platform::OnMessage(WM_RESERVED_ZERO, &CLauncherDlg::OnReservedZero),
            platform::OnMessage(WM_GAME_ENDED, &CLauncherDlg::OnGameEnded),
            platform::OnMessage(WM_NSIS_START_DOWNLOAD, &CLauncherDlg::OnMessage_Nsis_Start_download),
            platform::OnMessage(WM_BOOT_OPEN_TAB, &CLauncherDlg::OnMessage_Boot_open_tab),
            platform::OnMessage(WM_LINK_DOWNLOAD, &CLauncherDlg::OnLinkDownload),
            platform::OnMessage(WM_LINK_ASSETS_FETCHED, &CLauncherDlg::OnLinkAssetsFetched),
            platform::OnMessage(WM_UNINSTALLER_ENDED, &CLauncherDlg::OnUninstallerEnded),
        });
    return map;
}

CLauncherDlg::OutsideMessageFilter CLauncherDlg::GetOutsideMessageFilter() const
{
    return &IsOpenToOtherPrograms;
}

bool CLauncherDlg::IsOpenToOtherPrograms(platform::UINT nMsg)
{
    return IsOpenToEveryProgram(nMsg) || (nMsg >= WM_NSIS_START_DOWNLOAD && nMsg <= WM_LINK_DOWNLOAD);
}

void CLauncherDlg::InvalidateFromWorker()
{
    if (platform::HWND hWnd = s_hMainWindow.load(); hWnd && GetMainWindow() == this)
        platform::PostMessage(hWnd, platform::WM_INVALIDATE, 1);
}

void CLauncherDlg::ShowUpdateNotice()
{
    if (platform::HWND hWnd = s_hMainWindow.load(); hWnd && GetMainWindow() == this)
        platform::PostMessage(hWnd, WM_WORKER_ANNOUNCE_UPDATE);
}

platform::LRESULT CLauncherDlg::OnWorkerAnnounceUpdate(platform::WPARAM, platform::LPARAM)
{
    // The notice takes the version line's place and blinks for a while.
    if (btnUpdate) {
        btnUpdate->ShowWindow(platform::SW_SHOW);
        btnUpdate->StartBlink(4000);
    }
    Invalidate(false);
    return 0;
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
    tagGames* pGame = m_core.AddRequestedGame(strId);
    if (pGame && !pGame->bListed)
        OnWorkerGameRow(0, reinterpret_cast<platform::LPARAM>(pGame));
    return pGame;
}

void CLauncherDlg::OnBnClickedButtonDownload()
{
    SessionLog()->WriteLine(L"OnBnClickedButtonUpdate");
    std::shared_ptr<tagGames> pBanner = m_core.pBannerGame.Get();
    if (!pBanner)
        return;
    const std::wstring strId = pBanner->szID;
    SessionLog()->Write(L"ID:")->WriteLine(strId);
    // A store that cannot be written does not stop the download: the worker writes the game's
    // state as it goes, and the user sees the row either way.
    if (MarkDownloadRequested(strId) == DownloadRequest::Failed)
        SessionLog()->Write(L"cannot write the game key ID:")->WriteLine(strId);
    AddRequestedGame(strId);
    // The new row is on the games list, which comes forward as its tab would bring it.
    ShowGamesList(true);
    // The banner's game is now in the list; the banner waits for the next one.
    m_core.pBannerGame.Set(nullptr);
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
    // A new game outranks an open question; a request that adds nothing leaves it open.
    g_pUninstallDlg.End(0);
    BringToFront();
    return 1;
}

platform::LRESULT CLauncherDlg::OnMessage_Boot_open_tab(platform::WPARAM wParam, platform::LPARAM)
{
    const std::wstring strId = std::to_wstring(wParam);
    SessionLog()->WriteLine(L"OnMessage_Boot_open_tab")->Write(L"ID:")->WriteLine(strId);
    if (!IsValidGameId(strId) || !m_core.arrGames.Find(strId))
        return 0;
    g_pUninstallDlg.End(0);
    ShowGamesList(true);
    if (btnTabGame)
        btnTabGame->SetReleased(true);
    Invalidate(false);
    BringToFront();
    m_core.RestartBannerWorkerIfIdle();
    return 1;
}

platform::LRESULT CLauncherDlg::OnLinkDownload(platform::WPARAM wParam, platform::LPARAM)
{
    const std::wstring strId = std::to_wstring(wParam);
    SessionLog()->WriteLine(L"OnLinkDownload")->Write(L"ID:")->WriteLine(strId);
    if (wParam == 0 || !IsValidGameId(strId)) {
        SessionLog()->WriteLine(std::wstring(L"Deep link refused: ") + kLinkPrefix + strId +
                                L": not a game id");
        return 0;
    }
    return StartLinkQuestion(strId) ? 1 : 0;
}

bool CLauncherDlg::StartLinkQuestion(const std::wstring& strId)
{
    // One link at a time: a page that sends links in a row gets one question, not a pile.
    if (m_nLinkState != LinkState::None) {
        SessionLog()->WriteLine(std::wstring(L"Deep link refused: ") + kLinkPrefix + strId +
                                L": the question about another link is pending (ID:" + m_strLinkId + L")");
        return false;
    }
    m_strLinkId = strId;
    m_nLinkState = LinkState::Fetching;
    // Never 0, which the reminders carry.
    const platform::WPARAM nSerial = ++m_nLinkSerial;
    {
        std::lock_guard guard(m_linkLock);
        m_strLinkName.clear();
    }
    const platform::HWND hWnd = GetSafeHwnd();
    const bool bFetching = m_core.StartLinkAssetFetch(strId, [this, hWnd, nSerial](std::wstring strName) {
        {
            std::lock_guard guard(m_linkLock);
            m_strLinkName = std::move(strName);
        }
        // A window that is shutting down asks nothing any more.
        if (s_hMainWindow.load() == hWnd)
            platform::PostMessage(hWnd, WM_LINK_ASSETS_FETCHED, nSerial);
    });
    if (!bFetching) {
        // Without a worker the question comes without the briefing.
        SessionLog()->WriteLine(L"Deep link: no worker for the briefing");
        m_nLinkState = LinkState::Fetched;
        platform::PostMessage(hWnd, WM_LINK_ASSETS_FETCHED);
    }
    return true;
}

platform::LRESULT CLauncherDlg::OnLinkAssetsFetched(platform::WPARAM wParam, platform::LPARAM)
{
    // wParam 0 is the reminder that a dialog the question waited for has gone; only the current
    // link's worker ends the fetch.
    if (m_nLinkState == LinkState::Fetching && wParam != 0 && wParam == m_nLinkSerial)
        m_nLinkState = LinkState::Fetched;
    AskLinkQuestionWhenFree();
    return 0;
}

void CLauncherDlg::AskLinkQuestionWhenFree()
{
    if (m_nLinkState != LinkState::Fetched || g_pUninstallDlg.Get() || g_pUpdateDlg.Get())
        return;
    m_nLinkState = LinkState::Asking;
    const std::wstring strId = m_strLinkId;
    std::wstring strName;
    {
        std::lock_guard guard(m_linkLock);
        strName = m_strLinkName;
    }
    if (strName.empty()) {
        SessionLog()->WriteLine(L"Deep link: no briefing, the question names the id ID:" + strId);
        strName = FormatString(resources::IDS_GAME_BY_ID, strId);
    }
    const tagQuestion question{resources::LoadString(resources::IDS_INSTALL) + L" " + strName,
                               FormatString(resources::IDS_INSTALL_QUESTION, strName)};
    SessionLog()->WriteLine(L"Deep link question: " + ForLogLine(question.strMessage));
    BringToFront();
    const int nAnswer = AskQuestion(question);
    m_strLinkId.clear();
    m_nLinkState = LinkState::None;
    if (nAnswer != platform::IDOK) {
        SessionLog()->WriteLine(L"Deep link declined ID:" + strId);
        return;
    }
    SessionLog()->WriteLine(L"Deep link accepted ID:" + strId);
    OnMessage_Nsis_Start_download(std::stoul(strId), 0);
}

platform::LRESULT CLauncherDlg::OnReservedOne(platform::WPARAM, platform::LPARAM)
{
    return 1;
}

platform::LRESULT CLauncherDlg::OnReservedZero(platform::WPARAM, platform::LPARAM)
{
    return 0;
}

void CLauncherDlg::BringToFront()
{
    ShowWindow(platform::SW_MINIMIZE);
    ShowWindow(platform::SW_RESTORE);
}

void CLauncherDlg::PlayNow(tagGames* pGame)
{
    SessionLog()->WriteLine(L"PlayNow");
    if (!pGame)
        return;
    SessionLog()->Write(L"ID:")->WriteLine(pGame->szID);
    if (m_core.GetGameSession().IsRunning()) {
        SessionLog()->WriteLine(L"a game is running already");
        return;
    }
    if (m_core.GetRemoval().IsUninstalling(pGame)) {
        SessionLog()->WriteLine(L"its uninstaller runs");
        return;
    }
    ShowWindow(platform::SW_MINIMIZE);
    m_strPlayingId = pGame->szID;
    const platform::HWND hWnd = GetSafeHwnd();
    // The game is waited for off the window thread; its end comes back as a message.
    if (!m_core.GetGameSession().Start(*pGame, [hWnd] { platform::PostMessage(hWnd, WM_GAME_ENDED); }))
        OnGameEnded(0, 0);
}

platform::LRESULT CLauncherDlg::OnGameEnded(platform::WPARAM, platform::LPARAM)
{
    ShowWindow(platform::SW_RESTORE);
    // A game removed while it ran has no page to come back to: the list shows instead.
    if (tagGames* pGame = m_core.arrGames.Find(m_strPlayingId))
        ShowGamePage(pGame);
    else
        ShowGamesList(true);
    m_core.RestartBannerWorkerIfIdle();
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
        pPauseButton->SetTooltip(
            resources::LoadString(bResume ? resources::IDS_PAUSE : resources::IDS_RESUME).c_str());
    }
    Invalidate();
}

void CLauncherDlg::Uninstall(tagGames* pGame)
{
    if (m_core.GetRemoval().Uninstall(pGame, [this](const tagQuestion& question) {
            return AskQuestion(question);
        }) == UninstallOutcome::Removed)
        OnGameRemoved(pGame);
    Invalidate();
}

int CLauncherDlg::AskQuestion(const tagQuestion& question)
{
    CdialogUninstall dlg(this);
    dlg.strTitle = question.strTitle;
    dlg.strMessage = question.strMessage;
    dlg.pTitleFont = pPageTwo ? &pPageTwo->GetHeaderFont() : &fontHeader;
    dlg.pMessageFont = pPageTwo ? &pPageTwo->GetPlainFont() : &fontPlain;
    g_pUninstallDlg.Set(&dlg);
    const int nResult = dlg.DoModal();
    g_pUninstallDlg.Set(nullptr);
    // A link's question that waited for this one comes after the current handler.
    if (m_nLinkState == LinkState::Fetched)
        platform::PostMessage(GetSafeHwnd(), WM_LINK_ASSETS_FETCHED);
    return nResult;
}

void CLauncherDlg::OnGameRemoved(tagGames* pGame)
{
    if (pPageTwo && pPageTwo->IsCreated())
        pPageTwo->RemoveGameRow(pGame);
    // The game page may show the removed game: the list comes forward without the "Game" tab.
    if (pPageOne && pPageOne->pGame == pGame) {
        pPageOne->pGame = nullptr;
        m_core.SetDetailGameId(std::wstring());
    }
    ShowGamesList(true);
    m_core.SaveOrderNow();
}

void CLauncherDlg::PostUninstallerEnded()
{
    if (platform::HWND hWnd = GetMainHandle())
        platform::PostMessage(hWnd, WM_UNINSTALLER_ENDED);
}

platform::LRESULT CLauncherDlg::OnUninstallerEnded(platform::WPARAM, platform::LPARAM)
{
    for (tagGames* pGame : m_core.GetRemoval().CompleteEndedUninstalls())
        OnGameRemoved(pGame);
    Invalidate();
    return 0;
}

void CLauncherDlg::EndLauncherDownload()
{
    // Noted before the dialog is ended: a dialog that goes into the slot after this sees it.
    m_bLauncherDownloadEnded = true;
    g_pUpdateDlg.End(0);
}

void CLauncherDlg::EndOpenDialogs()
{
    g_pUninstallDlg.End(0);
    g_pUpdateDlg.End(0);
}

void CLauncherDlg::OnOK()
{
    EndOpenDialogs();
    Dialog::OnOK();
}

void CLauncherDlg::OnCancel()
{
    EndOpenDialogs();
    Dialog::OnCancel();
}

void CLauncherDlg::OnStaticExit()
{
    SessionLog()->WriteLine(L"OnStaticExit");
    OnOK();
}

void CLauncherDlg::OnCloseClicked(platform::NMHDR*, platform::LRESULT*)
{
    OnStaticExit();
}

std::wstring CLauncherDlg::GetGamesPageUrl()
{
    return GetServerScheme() + GetServerHost() + L"/games/";
}

void CLauncherDlg::OnBrevanto(platform::NMHDR*, platform::LRESULT*)
{
    SessionLog()->WriteLine(L"OnBrevanto");
    const int nResult = CHyperLink::OpenTarget(GetGamesPageUrl(), platform::SW_SHOWNORMAL);
    if (nResult > CHyperLink::SE_ERR_DLLNOTFOUND)
        return;
    // No browser took the page: the user is told why instead of waiting for a page that never
    // comes.
    SessionLog()->Write(L"OnBrevanto failed:")->WriteIntLine(nResult);
    platform::MessageBeep(platform::MB_ICONEXCLAMATION);
    platform::MessageBox(this, CHyperLink::GetOpenErrorText(nResult), GetWindowText(),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void CLauncherDlg::OnMinimize(platform::NMHDR*, platform::LRESULT*)
{
    SessionLog()->WriteLine(L"OnMinimize");
    ShowWindow(platform::SW_MINIMIZE);
}

void CLauncherDlg::OnTabGame(platform::NMHDR*, platform::LRESULT*)
{
    ShowGamePage(pPageOne ? pPageOne->pGame : nullptr);
}

void CLauncherDlg::OnTabAll(platform::NMHDR*, platform::LRESULT*)
{
    ShowGamesList(false);
}

void CLauncherDlg::OnUpdateClicked(platform::NMHDR*, platform::LRESULT*)
{
    OnBnClickedButtonUpdate();
}

void CLauncherDlg::OnBnClickedButtonUpdate()
{
    SessionLog()->WriteLine(L"OnBnClickedButtonUpdate");
    if (m_core.bGamesUpdate.exchange(false)) {
        // Each game update is offered in turn ("Update Games" in the log).
        if (btnUpdate)
            btnUpdate->ShowWindow(platform::SW_HIDE);
        std::vector<std::wstring> arrIds = m_core.TakeUpdateIds();
        // A game whose uninstaller runs is not offered: its update would reinstall it after its
        // removal. No removal can begin meanwhile, since the questions hold the window.
        std::erase_if(arrIds, [this](const std::wstring& strId) {
            if (!m_core.GetRemoval().IsUninstalling(strId))
                return false;
            SessionLog()->Write(L"its uninstaller runs ID:")->WriteLine(strId);
            return true;
        });
        OfferGameUpdates(m_core, arrIds,
                         [this](const tagQuestion& question) { return AskQuestion(question); });
        Invalidate();
        return;
    }
    SessionLog()->WriteLine(L"Update Launcher");
    // A second click while the dialog is open changes nothing.
    if (g_pUpdateDlg.Get())
        return;
    // The parked update worker downloads while the dialog shows the progress; a dialog closed
    // before the end pauses it again, and the notice stays for another click. The dialog is in
    // its slot before the worker is resumed, so the worker's end always finds it; an end noted
    // before that closes it as soon as its loop begins.
    DLG_Update dlg(this, m_core.nUpdatePercent, fontBoldArial);
    g_pUpdateDlg.Set(&dlg);
    if (m_bLauncherDownloadEnded)
        g_pUpdateDlg.End(0);
    m_core.GetUpdateCheck().RunLauncherDownload([&dlg] { dlg.DoModal(); });
    g_pUpdateDlg.Set(nullptr);
    if (m_nLinkState == LinkState::Fetched)
        platform::PostMessage(GetSafeHwnd(), WM_LINK_ASSETS_FETCHED);
}

// Dragging by the background. The window captures the mouse for the drag, so it follows the
// pointer outside its outline too, and the drag ends on a release anywhere, on a lost capture,
// or on a move that comes without the left button held.
void CLauncherDlg::OnLButtonDown(platform::UINT, platform::Point)
{
    bDragging = true;
    ptLastCursor = GetCursorPos();
    SetCapture();
}

void CLauncherDlg::OnLButtonUp(platform::UINT, platform::Point)
{
    EndDrag();
}

void CLauncherDlg::OnMouseMove(platform::UINT nFlags, platform::Point)
{
    const platform::Point ptCursor = GetCursorPos();
    const int dx = ptCursor.x - ptLastCursor.x;
    const int dy = ptCursor.y - ptLastCursor.y;
    ptLastCursor = ptCursor;
    if (!bDragging)
        return;
    if ((nFlags & platform::MK_LBUTTON) == 0) {
        EndDrag();
        return;
    }
    if (dx == 0 && dy == 0)
        return;
    platform::Rect rc = GetWindowRect();
    MoveWindow(rc.left + dx, rc.top + dy, rc.Width(), rc.Height());
    MemoryDump::SetOwnerRect(rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy);
}

platform::LRESULT CLauncherDlg::OnCaptureChanged(platform::WPARAM, platform::LPARAM)
{
    bDragging = false;
    return 0;
}

void CLauncherDlg::EndDrag()
{
    bDragging = false;
    if (GetCapture() == this)
        ReleaseCapture();
}

platform::LRESULT CLauncherDlg::OnQueryDragIcon(platform::WPARAM, platform::LPARAM)
{
    return reinterpret_cast<platform::LRESULT>(&imgIcon);
}
