#include "ui/DLG_Page_Two.h"

#include "platform/window/PaintDC.h"
#include "platform/window/StockControls.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"

#include <cassert>
#include <cwchar>

namespace {

using platform::COLORREF;
using platform::Rect;

constexpr COLORREF kKey = 0xFF00FF;
constexpr COLORREF kTitleColor = 0x616161;
constexpr COLORREF kStatusColor = 0x010101;
constexpr COLORREF kErrorColor = 0x0101FF;
constexpr uint32_t kSsNotify = 0x100;

// What a row's fields say, read once per paint. Texts and images under the record's lock.
struct tagRowState
{
    bool bInstalled = false;
    bool bDownloaded = false;
    bool bDownloading = false;
    bool bPaused = false;
    bool bAssetsLoaded = false;
    bool bThumb = false;
    int32_t nPercent = 0;
    int32_t nTotalKB = 0;
    int32_t nReceivedKB = 0;
    std::wstring strError;
};

tagRowState ReadState(const tagGames& game)
{
    tagRowState state;
    state.bInstalled = game.bInstalled;
    state.bDownloaded = game.bDownloaded;
    state.bDownloading = game.bDownloading;
    state.bPaused = game.bPaused;
    state.bAssetsLoaded = game.bAssetsLoaded;
    state.nPercent = game.nPercent;
    state.nTotalKB = game.nTotalKB;
    state.nReceivedKB = game.nReceivedKB;
    std::lock_guard guard(game.lock);
    state.bThumb = !game.imgThumb.IsNull();
    state.strError = game.szError;
    return state;
}

void DrawPicture(const std::unique_ptr<CPictureEx>& pPicture, platform::Canvas& dc, int x, int y)
{
    if (pPicture)
        pPicture->DrawAt(dc, kKey, x, y);
}

// Moves a row window only when it has to: a move or a show repaints, and a paint that places
// windows must not ask for another paint.
void Place(platform::Window& window, int x, int y, bool bVisible)
{
    if (!window.IsCreated())
        return;
    Rect rc = window.GetWindowRectInParent();
    if (rc.left != x || rc.top != y)
        window.MoveWindow(x, y, rc.Width(), rc.Height(), false);
    if (((window.GetStyle() & platform::WS_VISIBLE) != 0) != bVisible)
        window.ShowWindow(bVisible ? platform::SW_SHOW : platform::SW_HIDE);
}

} // namespace

DLG_Page_Two::DLG_Page_Two(CGamesListOwner& owner, platform::Window* pParent)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_PAGE_TWO), pParent), m_owner(owner)
{
}

DLG_Page_Two::~DLG_Page_Two()
{
    // The grid's rows paint with the pictures: the windows go first.
    DestroyWindow();
}

const platform::MessageMap& DLG_Page_Two::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(),
        {
            platform::OnPaint(&DLG_Page_Two::OnPaint),
            platform::OnMessage(platform::WM_NOTIFY, &DLG_Page_Two::OnNotifyMessage),
        });
    return map;
}

bool DLG_Page_Two::OnInitDialog()
{
    // The fonts.
    platform::FontDescription desc{
        .strFace = L"Verdana", .nHeight = 16, .nWeight = 700, .nCharSet = platform::kRussianCharSet};
    fontHeader = platform::Font::Create(desc);
    fontStatus = platform::Font::Create(desc);
    desc.nWeight = 400;
    fontPlain = platform::Font::Create(desc);

    // The grid in place of the template's list, with its one column.
    SubclassDlgItem(kGridId, gridList);
    gridList.SetPresenter(this);
    gridList.MoveWindow(kGridRect);
    gridList.InsertColumn(0, kTitleWidth, platform::DT_LEFT);

    // The skinned scrollbar beside the grid, which has no system scroll bars.
    const Rect rcGrid = gridList.GetWindowRectInParent();
    CSkinVerticleScrollbar& bar = gridList.GetScrollbar();
    bar.Create(this, Rect{rcGrid.right, rcGrid.top - 1, rcGrid.right + 15, rcGrid.bottom},
               platform::WS_CHILD | platform::WS_VISIBLE | kSsNotify, kScrollbarId);
    bar.SetPartner(&gridList);
    bar.LoadPictures();
    bar.LoadHandCursor();

    // A row for every game not listed yet, in catalogue order.
    std::vector<tagGames*> arrGames = m_owner.GetGames().Snapshot();
    for (tagGames* pGame : arrGames) {
        if (!pGame->bListed)
            InsertRow(pGame, CGridCtrl::kAppend, static_cast<int>(gridList.GetTopLevelCount()));
    }
    // The scrollbar only when there is anything to scroll.
    gridList.UpdateScrollbarVisibility();

    // The pictures. The busy indicator is painted by the grid, so its frames repaint nothing;
    // it turns only while a row on screen shows it (OnMotionChanged).
    auto load = [this](uint32_t nId, bool bInvalidate = true) {
        auto pPicture = std::make_unique<CPictureEx>(this);
        if (pPicture->LoadFromResource(nId, resources::kTypeGif)) {
            pPicture->SetInvalidateOwner(bInvalidate);
            pPicture->Start();
        }
        return pPicture;
    };
    pPicPage = load(resources::IDP_LIST_PAGE);
    pPicInstalled = load(resources::IDP_ROW_INSTALLED);
    pPicRow = load(resources::IDP_ROW_LOADING);
    pPicError = load(resources::IDP_ROW_ERROR);
    pPicNoThumb = load(resources::IDP_ROW_NO_THUMB);
    pPicProgressBack = load(resources::IDP_PROGRESS_FRAME);
    pPicBusy = load(resources::IDP_BUSY, false);
    gridList.SetBackgroundPicture(pPicPage.get());
    return true;
}

HROW DLG_Page_Two::InsertRow(tagGames* pGame, int nMode, int nIndex)
{
    HROW hRow = gridList.InsertGameRow(*this, nRowSerial, nMode, nIndex);
    if (hRow == kNoRow)
        return kNoRow;
    gridList.SetItemData(hRow, 0, reinterpret_cast<uintptr_t>(pGame));
    pGame->bListed = true;
    ++nRowSerial;
    return hRow;
}

HROW DLG_Page_Two::AddGameRow(tagGames* pGame)
{
    if (!pGame || pGame->bListed || !IsCreated())
        return kNoRow;
    const int nIndex = m_owner.GetGames().IndexOf(pGame);
    if (nIndex < 0)
        return kNoRow;
    // The catalogue's first game goes to the head, any other to the tail: where the catalogue
    // has it, as long as the games after it are not listed yet.
    HROW hRow = InsertRow(pGame, nIndex == 0 ? CGridCtrl::kHead : CGridCtrl::kAppend, nIndex);
    AfterRowsChanged();
    return hRow;
}

bool DLG_Page_Two::RemoveGameRow(tagGames* pGame)
{
    HROW hRow = gridList.FindTopLevelRowByData(reinterpret_cast<uintptr_t>(pGame));
    if (hRow == kNoRow)
        return false;
    gridList.DeleteRowWithWindows(hRow);
    AfterRowsChanged();
    return true;
}

void DLG_Page_Two::AfterRowsChanged()
{
    gridList.SetScrollOffset(0);
    gridList.ClampScroll();
    // Whenever the number of rows changes, so that every row stays within reach.
    gridList.UpdateScrollbarVisibility();
    gridList.Invalidate(false);
}

void DLG_Page_Two::OnPaint()
{
    platform::PaintDC dc(this);
    if (pPicPage)
        pPicPage->DrawAt(dc, kKey, 0, 0);
    platform::Canvas::StateGuard guard(dc);
    dc.SelectFont(fontHeader);
    dc.SetBkMode(platform::BackgroundMode::Transparent);
    dc.SetTextColor(0xFFFFFF);
    Rect rcTitle{232, 9, 352, 30};
    dc.DrawText(resources::LoadString(resources::IDS_TITLE), rcTitle, 0);
    Rect rcStatus{495, 9, 552, 30};
    dc.DrawText(resources::LoadString(resources::IDS_STATUS), rcStatus, 0);
    // Only while the page's window has the keyboard: the rows repaint under an open dialog,
    // whose typing must stay there.
    if (gridList.IsCreated() && IsWindowVisible() && GetTopLevel() == platform::Window::GetActiveWindow())
        gridList.SetFocus();
}

platform::LRESULT DLG_Page_Two::OnNotifyMessage(platform::WPARAM, platform::LPARAM lParam)
{
    auto* pHeader = reinterpret_cast<platform::NMHDR*>(lParam);
    if (!pHeader || pHeader->code != BMPBN_CLICKED)
        return 0;
    // The grid sends its row buttons' clicks with the game and the button that goes with it.
    auto* pRecord = reinterpret_cast<NMGRIDBUTTON*>(pHeader);
    auto* pGame = static_cast<tagGames*>(pRecord->pData);
    if (!pGame)
        return 0;
    switch (pHeader->idFrom) {
    case kRowRemoveId:
        m_owner.Uninstall(pGame);
        break;
    case kRowPlayId:
        m_owner.PlayNow(pGame);
        break;
    case kRowPauseId:
        if (pRecord->pButton)
            m_owner.OnPauseResume(pGame, pRecord->pButton);
        break;
    default:
        break;
    }
    return 0;
}

// --- Row presentation --------------------------------------------------------------------------

tagGames* DLG_Page_Two::GameOf(const XFList_Row& row)
{
    // Every row is made by InsertRow with its game: a row without one is a fault of this page.
    assert(!row.arrItems.empty() && row.arrItems[0].nData != 0 && "a games list row without its game");
    return row.arrItems.empty() ? nullptr : reinterpret_cast<tagGames*>(row.arrItems[0].nData);
}

void* DLG_Page_Two::GetRecordAt(int nIndex)
{
    return nIndex < 0 ? nullptr : m_owner.GetGames().GetAt(static_cast<size_t>(nIndex));
}

const platform::Font* DLG_Page_Two::GetProgressFont()
{
    return &m_owner.GetProgressFont();
}

std::wstring DLG_Page_Two::FormatSize(int32_t nKB)
{
    wchar_t szText[32];
    if (nKB >= 1000)
        std::swprintf(szText, 32, L"%d,%d MB", nKB / 1000, nKB % 1000 / 100);
    else
        std::swprintf(szText, 32, L"%d KB", nKB);
    return szText;
}

void DLG_Page_Two::DrawRowBackground(platform::Canvas& dc, XFList_Row& row, const Rect&)
{
    tagGames* pGame = GameOf(row);
    if (!pGame)
        return;
    const tagRowState state = ReadState(*pGame);
    if (state.bInstalled)
        DrawPicture(pPicInstalled, dc, 0, 0);
    else if (!state.bThumb)
        DrawPicture(pPicNoThumb, dc, 0, 0);
    else if (!state.strError.empty())
        DrawPicture(pPicError, dc, 0, 0);
    else
        DrawPicture(pPicRow, dc, 0, 0);
    if (state.bAssetsLoaded) {
        std::lock_guard guard(pGame->lock);
        if (!pGame->imgThumb.IsNull())
            dc.DrawImage(17, 5, pGame->imgThumb);
    }
    row.btnRemove.DrawAt(dc, 610, 22);
    if (!state.bDownloaded && state.strError.empty()) {
        row.progress.SetBarPos(state.nPercent);
        if (state.bThumb) {
            DrawPicture(pPicProgressBack, dc, 430, 22);
            row.progress.PaintAt(dc, 470, 31);
            if (!state.bPaused)
                DrawPicture(pPicBusy, dc, 435, 28);
            row.btnPause.DrawAt(dc, 548, 26);
        }
    } else if (state.bInstalled) {
        row.btnPlay.DrawAt(dc, 460, 28);
    }
}

const platform::Font& DLG_Page_Two::TitleFont(const platform::Font& base, bool bNarrow)
{
    if (m_fontTitle.IsNull() || !(m_fontTitleBase == base)) {
        m_fontTitleBase = base;
        platform::FontDescription desc =
            base.IsNull() ? platform::Font::GetDefault().GetDescription() : base.GetDescription();
        desc.nHeight = 20;
        desc.nWeight = 700;
        desc.nWidth = 0;
        m_fontTitle = platform::Font::Create(desc);
        desc.nWidth = 7;
        m_fontTitleNarrow = platform::Font::Create(desc);
    }
    return bNarrow ? m_fontTitleNarrow : m_fontTitle;
}

void DLG_Page_Two::DrawRowText(platform::Canvas& dc, XFList_Row& row, int nColumn, const Rect& rcCell,
                               unsigned nFormat)
{
    tagGames* pGame = GameOf(row);
    if (!pGame || nColumn != 0)
        return;
    const tagRowState state = ReadState(*pGame);
    const std::wstring strName = pGame->GetName();
    platform::Canvas::StateGuard guard(dc);

    // The title.
    Rect rc = rcCell;
    rc.Offset(112, 30);
    rc.right += 31;
    dc.SelectFont(TitleFont(dc.GetFont(), strName.size() > kLongName));
    dc.SetTextColor(kTitleColor);
    dc.SetBkMode(platform::BackgroundMode::Transparent);
    Rect rcTitle = rc;
    dc.DrawText(strName, rcTitle, nFormat);

    // One status line (or three), with the status font.
    dc.SelectFont(fontStatus);
    dc.SetTextColor(kStatusColor);
    auto draw = [&](const std::wstring& strText, int x, int y, COLORREF nColor) {
        Rect rcLine = Rect::FromSize(x, y, rc.Width(), rc.Height());
        dc.SetTextColor(nColor);
        dc.DrawText(strText, rcLine, nFormat);
    };
    const bool bError = !state.strError.empty();
    if (state.nTotalKB > 0 && state.bDownloading) {
        if (bError) {
            draw(state.strError, 365, 36, kErrorColor);
        } else if (state.bPaused) {
            draw(resources::LoadString(resources::IDS_PAUSED), 340, 36, kStatusColor);
        } else {
            draw(FormatSize(state.nReceivedKB), 340, 18, kStatusColor);
            draw(resources::LoadString(resources::IDS_OF), 365, 36, kStatusColor);
            draw(FormatSize(state.nTotalKB), 340, 54, kStatusColor);
        }
    } else if (bError) {
        draw(state.strError, 365, 36, kErrorColor);
    } else if (state.bInstalled) {
        // No status line.
    } else if (state.bDownloaded) {
        draw(resources::LoadString(resources::IDS_INSTALLING), 445, 36, kStatusColor);
    } else if (state.bPaused) {
        draw(resources::LoadString(resources::IDS_PAUSED), 340, 36, kStatusColor);
    } else {
        draw(resources::LoadString(resources::IDS_CONNECTING), 330, 36, kStatusColor);
    }
}

void DLG_Page_Two::PlaceRowWindows(XFList_Row& row, platform::Point pt)
{
    tagGames* pGame = GameOf(row);
    const bool bInstalled = pGame && pGame->bInstalled;
    Place(row.btnRemove, pt.x + 610, pt.y + 22, true);
    Place(row.btnPlay, pt.x + 460, pt.y + 28, bInstalled);
    Place(row.btnPause, pt.x + 550, pt.y + 28, !bInstalled);
    Place(row.progress, pt.x + 450, pt.y + 28, !bInstalled);
}

void DLG_Page_Two::OnRowsPainted()
{
    if (m_bPainted)
        return;
    m_bPainted = true;
    SessionLog()
        ->Write(L"Games list painted, rows: ")
        ->WriteIntLine(static_cast<int32_t>(gridList.GetTopLevelCount()));
}

void DLG_Page_Two::OnMotionChanged(bool bMoving)
{
    if (!pPicBusy || !pPicBusy->IsLoaded())
        return;
    if (!bMoving)
        pPicBusy->Stop();
    else if (!pPicBusy->IsRunning())
        pPicBusy->Start();
}

CGridCtrl::tagRowActivity DLG_Page_Two::GetRowActivity(const XFList_Row& row)
{
    CGridCtrl::tagRowActivity activity;
    const tagGames* pGame = GameOf(row);
    if (!pGame)
        return activity;
    const bool bInstalled = pGame->bInstalled;
    const bool bDownloaded = pGame->bDownloaded;
    const bool bPaused = pGame->bPaused;
    const bool bError = pGame->HasError();
    bool bThumb;
    {
        std::lock_guard guard(pGame->lock);
        bThumb = !pGame->imgThumb.IsNull();
    }
    // A worker is at it: connecting, downloading, installing, or waiting to try again after an
    // error (which it clears when the next attempt works); or it updates an installed game.
    activity.bBusy = !bPaused && (!bInstalled || pGame->bDownloading || pGame->bUpdate);
    // The busy picture shows (and moves) only where the row paints it: not over an error.
    activity.bMoving =
        activity.bBusy && !bDownloaded && !bError && bThumb && pPicBusy && pPicBusy->IsAnimated();
    uint64_t nFlags = (bInstalled ? 1u : 0u) | (bDownloaded ? 2u : 0u) | (bPaused ? 4u : 0u) |
                      (bError ? 8u : 0u) | (pGame->bDownloading ? 16u : 0u) | (bThumb ? 32u : 0u) |
                      (pGame->bAssetsLoaded ? 64u : 0u);
    activity.nSignature = nFlags ^ (static_cast<uint64_t>(static_cast<uint32_t>(pGame->nPercent)) << 8) ^
                          (static_cast<uint64_t>(static_cast<uint32_t>(pGame->nReceivedKB)) << 16) ^
                          (static_cast<uint64_t>(static_cast<uint32_t>(pGame->nTotalKB)) << 40);
    return activity;
}
