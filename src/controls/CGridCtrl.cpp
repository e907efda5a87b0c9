#include "controls/CGridCtrl.h"

#include "controls/CPictureEx.h"
#include "platform/window/PaintDC.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

using platform::Rect;

using namespace resources;
// The pause button latched is a resume button: it shows the play faces under the pointer.
constexpr uint32_t kPicRemove = IDP_REMOVE, kPicRemoveHover = IDP_REMOVE_HOVER,
                   kPicRemovePressed = IDP_REMOVE_PRESSED;
constexpr uint32_t kPicPlay = IDP_PLAY, kPicPlayHover = IDP_PLAY_HOVER, kPicPlayPressed = IDP_PLAY_PRESSED;
constexpr uint32_t kPicPause = IDP_PAUSE, kPicPauseHover = IDP_PLAY_HOVER, kPicPausePressed = IDP_PLAY;
constexpr uint32_t kPercentMode = 0x100;
constexpr platform::COLORREF kGradientFrom = 0x00B400;
constexpr platform::COLORREF kGradientTo = 0x00FF00;
constexpr uint32_t kBlackPixel = 0xFF000000;

uint64_t MixSignature(uint64_t nSum, uint64_t nValue)
{
    // FNV-1a over the words: order matters, so two rows swapping states still count as a change.
    constexpr uint64_t kPrime = 1099511628211ull;
    return (nSum ^ nValue) * kPrime;
}

} // namespace

CGridCtrl::CGridCtrl() = default;

CGridCtrl::~CGridCtrl()
{
    // The rows' windows are members of the rows: end the window first, while they exist.
    DestroyWindow();
}

const platform::MessageMap& CGridCtrl::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Window::GetMessageMap(), {
                                      platform::OnPaint(&CGridCtrl::OnPaint),
                                      platform::OnTimer(&CGridCtrl::OnTimer),
                                      platform::OnSignal(platform::WM_DESTROY, &CGridCtrl::OnDestroy),
                                      platform::OnMessage(platform::WM_MOUSEWHEEL, &CGridCtrl::OnMouseWheel),
                                      platform::OnMessage(platform::WM_NOTIFY, &CGridCtrl::OnNotifyMessage),
                                  });
    return map;
}

// --- Columns and items -------------------------------------------------------------------------

int CGridCtrl::InsertColumn(int nIndex, int nWidth, unsigned nFormat)
{
    if (nIndex < 0 || nIndex > GetColumnCount())
        nIndex = GetColumnCount();
    XFList_Column column;
    column.nAlign = (nFormat & platform::DT_RIGHT)    ? platform::DT_RIGHT
                    : (nFormat & platform::DT_CENTER) ? platform::DT_CENTER
                                                      : platform::DT_LEFT;
    column.nWidth = nWidth;
    m_arrColumns.insert(m_arrColumns.begin() + nIndex, column);
    for (auto& [hRow, pRow] : m_mapRows)
        pRow->arrItems.insert(pRow->arrItems.begin() + std::min<size_t>(nIndex, pRow->arrItems.size()),
                              XFList_Item{});
    return nIndex;
}

bool CGridCtrl::SetItemData(HROW hRow, int nColumn, uintptr_t nData)
{
    XFList_Row* pRow = GetRow(hRow);
    if (!pRow || nColumn < 0 || static_cast<size_t>(nColumn) >= pRow->arrItems.size())
        return false;
    pRow->arrItems[static_cast<size_t>(nColumn)].nData = nData;
    return true;
}

uintptr_t CGridCtrl::GetItemData(HROW hRow, int nColumn) const
{
    const XFList_Row* pRow = GetRow(hRow);
    if (!pRow || nColumn < 0 || static_cast<size_t>(nColumn) >= pRow->arrItems.size())
        return 0;
    return pRow->arrItems[static_cast<size_t>(nColumn)].nData;
}

// --- Rows --------------------------------------------------------------------------------------

XFList_Row* CGridCtrl::GetRow(HROW hRow)
{
    return const_cast<XFList_Row*>(static_cast<const CGridCtrl*>(this)->GetRow(hRow));
}

const XFList_Row* CGridCtrl::GetRow(HROW hRow) const
{
    auto it = m_mapRows.find(hRow);
    return it == m_mapRows.end() ? nullptr : it->second.get();
}

HROW CGridCtrl::GetRowAt(int n) const
{
    if (n < 0 || static_cast<size_t>(n) >= m_arrListItems.size())
        return kNoRow;
    return m_arrListItems[static_cast<size_t>(n)];
}

HROW CGridCtrl::FindTopLevelRowByData(uintptr_t nData) const
{
    for (HROW hRow : m_arrListItems) {
        if (GetItemData(hRow, 0) == nData)
            return hRow;
    }
    return kNoRow;
}

HROW CGridCtrl::InsertGameRow(CRowPresenter& owner, int nSerial, int nMode, int nIndex)
{
    // The record and the row. A row without a record would paint nothing sensible: none then.
    void* pRecord = owner.GetRecordAt(nIndex);
    if (!pRecord || !IsCreated())
        return kNoRow;
    auto pRow = std::make_unique<XFList_Row>();
    XFList_Row& row = *pRow;
    row.hSelf = m_hNextHandle++;
    // One empty item per column, and into the list at the head or the tail. Its windows stand
    // wherever they are made: the next paint places them and gives the buttons their pictures.
    row.arrItems.resize(m_arrColumns.size());
    const HROW hRow = row.hSelf;
    m_mapRows.emplace(hRow, std::move(pRow));
    m_arrPlacedRows.push_back(hRow);
    const size_t nAt = nMode == kAppend ? m_arrListItems.size() : 0;
    m_arrListItems.insert(m_arrListItems.begin() + static_cast<std::ptrdiff_t>(nAt), hRow);
    RenumberListFrom(nAt);
    Invalidate(false);
    const int y = kRowHeight * nSerial;
    // The remove button.
    row.btnRemove.Create(L"", platform::WS_VISIBLE, Rect{610, y + 26, 648, y + 67}, this, kRowRemoveId);
    row.btnRemove.SetPaintedByOwner(true);
    row.btnRemove.SetTooltip(resources::LoadString(resources::IDS_REMOVE_GAME).c_str());
    row.btnRemove.SetData(pRecord);
    // The play button, hidden until its game is installed.
    row.btnPlay.Create(L"", 0, Rect{460, y + 28, 570, y + 69}, this, kRowPlayId);
    row.btnPlay.SetPaintedByOwner(true);
    row.btnPlay.SetCaption(resources::LoadString(resources::IDS_PLAY_NOW));
    row.btnPlay.SetTextMargins(-38, -7, 20, 0);
    row.btnPlay.SetTextColor(0x010101);
    row.btnPlay.SetHoverTextColor(0xB6FFFF);
    row.btnPlay.SetData(pRecord);
    // The progress bar.
    row.progress.Create(this, Rect{470, y + 34, 544, y + 58}, platform::WS_CHILD | platform::WS_VISIBLE,
                        kProgressBaseId + static_cast<uint32_t>(nSerial), L"");
    row.progress.bOwnerPainted = true;
    row.progress.SetBarRange(0, 100);
    row.progress.SetBarPos(0);
    row.progress.pTextFont = owner.GetProgressFont();
    row.progress.SetGradient(kGradientFrom, kGradientTo);
    const std::array<platform::COLORREF, 2> arrGradient{kGradientFrom, kGradientTo};
    row.progress.SetGradientList(arrGradient);
    row.progress.SetTextFormat(L"%d%%", kPercentMode);
    row.progress.clrTextBar = 0xFFFFFF;
    row.progress.clrTextEmpty = 0xFFFFFF;
    // The pause button: latching, hidden.
    row.btnPause.Create(L"", 0, Rect{470, y + 28, 500, y + 58}, this, kRowPauseId);
    row.btnPause.SetPaintedByOwner(true);
    row.btnPause.SetTooltip(resources::LoadString(resources::IDS_PAUSE).c_str());
    row.btnPause.SetToggle(true);
    row.btnPause.SetData(pRecord);
    return hRow;
}

void CGridCtrl::LoadRowFaces(XFList_Row& row)
{
    // Decoding twelve pictures per row is most of a row's cost, and a list of 1000 games shows
    // 4 rows at a time: a row's buttons get their faces when the row is first painted.
    if (row.bFacesLoaded)
        return;
    row.bFacesLoaded = true;
    row.btnRemove.SetImages(kPicRemove, resources::kTypeGif, kPicRemoveHover, resources::kTypeGif,
                            kPicRemovePressed, resources::kTypeGif);
    row.btnPlay.SetImages(kPicPlay, resources::kTypeGif, kPicPlayHover, resources::kTypeGif, kPicPlayPressed,
                          resources::kTypeGif);
    row.btnPause.SetImages(kPicPause, resources::kTypeGif, kPicPauseHover, resources::kTypeGif,
                           kPicPausePressed, resources::kTypeGif);
}

void CGridCtrl::RemoveFromList(XFList_Row& row)
{
    assert(row.nListIndex >= 0 && static_cast<size_t>(row.nListIndex) < m_arrListItems.size());
    const size_t nIndex = static_cast<size_t>(row.nListIndex);
    m_arrListItems.erase(m_arrListItems.begin() + static_cast<std::ptrdiff_t>(nIndex));
    row.nListIndex = -1;
    RenumberListFrom(nIndex);
}

void CGridCtrl::RenumberListFrom(size_t nIndex)
{
    for (size_t i = nIndex; i < m_arrListItems.size(); ++i) {
        // The list holds live rows only: deleting a row takes it out first.
        XFList_Row* pRow = GetRow(m_arrListItems[i]);
        assert(pRow && "the list view names a row that is gone");
        pRow->nListIndex = static_cast<int>(i);
    }
}

void CGridCtrl::DeleteRowWithWindows(HROW hRow)
{
    XFList_Row* pRow = GetRow(hRow);
    if (!pRow)
        return;
    // A button under a pressed or hovering pointer must not click for a row that is gone.
    for (platform::Window* pWindow :
         {static_cast<platform::Window*>(&pRow->btnRemove), static_cast<platform::Window*>(&pRow->btnPlay),
          static_cast<platform::Window*>(&pRow->btnPause), static_cast<platform::Window*>(&pRow->progress)}) {
        if (pWindow->IsCreated()) {
            pWindow->ShowWindow(platform::SW_HIDE);
            pWindow->EnableWindow(false);
        }
    }
    pRow->btnRemove.SetInactive(true);
    pRow->btnPlay.SetInactive(true);
    pRow->btnPause.SetInactive(true);
    DeleteRow(hRow);
}

void CGridCtrl::DeleteRow(HROW hRow)
{
    auto it = m_mapRows.find(hRow);
    if (it == m_mapRows.end())
        return;
    RemoveFromList(*it->second);
    m_arrParked.push_back(std::move(it->second));
    m_mapRows.erase(it);
    Invalidate(false);
}

// --- Scrolling ---------------------------------------------------------------------------------

int CGridCtrl::GetScrollRange() const
{
    const int nRows = static_cast<int>(GetTopLevelCount());
    return nRows > kVisibleRows ? (nRows - kVisibleRows) * kRowHeight : 0;
}

void CGridCtrl::ClampScroll()
{
    const int nOld = m_nScrollOffset;
    const int nRange = GetScrollRange();
    if (GetTopLevelCount() <= static_cast<size_t>(kVisibleRows)) {
        m_nScrollOffset = 0;
    } else {
        m_nScrollOffset = std::clamp(m_nScrollOffset, -nRange, 0);
        if (m_scrollbar.IsCreated())
            m_scrollbar.SetThumbFraction(static_cast<double>(-m_nScrollOffset) / nRange);
    }
    if (nOld != m_nScrollOffset && IsCreated())
        Invalidate(false);
}

void CGridCtrl::ScrollToFraction(float nFraction)
{
    if (GetTopLevelCount() <= static_cast<size_t>(kVisibleRows)) {
        m_nScrollOffset = 0;
        return;
    }
    m_nScrollOffset = static_cast<int>(static_cast<float>(GetScrollRange()) * nFraction);
    ClampScroll();
    Invalidate(false);
}

void CGridCtrl::ScrollByWheel(int nDelta)
{
    if (GetTopLevelCount() <= static_cast<size_t>(kVisibleRows))
        return;
    m_nScrollOffset += nDelta / kWheelDivisor;
    ClampScroll();
    Invalidate(false);
}

platform::LRESULT CGridCtrl::OnMouseWheel(platform::WPARAM wParam, platform::LPARAM)
{
    ScrollByWheel(static_cast<int16_t>(platform::HighWord(wParam)));
    return 0;
}

void CGridCtrl::UpdateScrollbarVisibility()
{
    if (m_scrollbar.IsCreated())
        m_scrollbar.ShowWindow(GetTopLevelCount() > static_cast<size_t>(kVisibleRows) ? platform::SW_SHOW
                                                                                      : platform::SW_HIDE);
}

// --- Painting ----------------------------------------------------------------------------------

Rect CGridCtrl::GetCellRect(const XFList_Row& row, int nColumn) const
{
    assert(row.nListIndex >= 0 && "a deleted row is painted");
    if (nColumn < 0 || nColumn >= GetColumnCount())
        return {};
    int nLeft = 0;
    for (int i = 0; i < nColumn; ++i)
        nLeft += m_arrColumns[static_cast<size_t>(i)].nWidth;
    const int nTop = row.nListIndex * kRowHeight;
    return Rect{nLeft, nTop + 3, nLeft + m_arrColumns[static_cast<size_t>(nColumn)].nWidth,
                nTop + kRowHeight - 3};
}

void CGridCtrl::EnsureRowBitmap(int nWidth, int nHeight)
{
    const platform::Size size = m_rowBitmap.GetSize();
    if (!m_rowBitmap.IsNull() && size.cx >= nWidth && size.cy >= nHeight)
        return;
    // Grown to the largest width and height so far, never shrunk.
    m_rowBitmap.Resize(std::max(size.cx, nWidth), std::max(size.cy, nHeight), kBlackPixel);
    ++m_nBitmapGrowths;
}

void CGridCtrl::PaintRow(platform::Canvas& dc, XFList_Row& row, int nColumn)
{
    Rect rc = GetCellRect(row, nColumn);
    if (rc.IsEmpty())
        return;
    // Windows follow the row even when it is not painted.
    rc.Offset(0, m_nScrollOffset);
    if (m_pPresenter)
        m_pPresenter->PlaceRowWindows(row, rc.TopLeft());
    if (rc.bottom < 0 || rc.top > kPaintBottom)
        return;
    // The reused row bitmap, cleared to black (the see-through colour) so that nothing of the
    // row painted before shows in this one.
    const int nWidth = rc.Width();
    const int nHeight = rc.Height();
    LoadRowFaces(row);
    EnsureRowBitmap(nWidth, nHeight);
    if (m_rowBitmap.IsNull())
        return;
    m_rowBitmap.FillSolidRect(Rect{0, 0, nWidth, nHeight}, 0x000000);
    m_rowBitmap.SelectFont(dc.GetFont());
    // Background, then text.
    if (m_pPresenter) {
        const Rect rcRow{0, 0, nWidth, nHeight};
        m_pPresenter->DrawRowBackground(m_rowBitmap, row, rcRow);
        const unsigned nFormat = m_arrColumns[static_cast<size_t>(nColumn)].nAlign | platform::DT_NOPREFIX;
        Rect rcCell{3, 1, nWidth - 3, nHeight - 2};
        m_pPresenter->DrawRowText(m_rowBitmap, row, nColumn, rcCell, nFormat);
    }
    dc.TransparentBlt(rc.left, rc.top, nWidth, nHeight, m_rowBitmap, 0, 0, nWidth, nHeight, 0x000000);
}

void CGridCtrl::PaintRows(platform::Canvas& dc)
{
    // Only the rows near the window are looked at, so a paint costs the same with 4 rows or
    // A row that leaves the window still has its windows moved (out of reach) once.
    std::vector<HROW> arrOnScreen;
    const int nFirst = std::max(0, (-m_nScrollOffset - kRowHeight) / kRowHeight);
    for (size_t i = static_cast<size_t>(nFirst); i < m_arrListItems.size(); ++i) {
        if (static_cast<int>(i) * kRowHeight + m_nScrollOffset > kPaintBottom)
            break;
        XFList_Row* pRow = GetRow(m_arrListItems[i]);
        assert(pRow && "the list view names a row that is gone");
        for (int nColumn = 0; nColumn < GetColumnCount(); ++nColumn)
            PaintRow(dc, *pRow, nColumn);
        arrOnScreen.push_back(pRow->hSelf);
    }
    for (HROW hRow : m_arrPlacedRows) {
        XFList_Row* pRow = GetRow(hRow);
        if (!pRow || std::find(arrOnScreen.begin(), arrOnScreen.end(), hRow) != arrOnScreen.end())
            continue;
        for (int nColumn = 0; nColumn < GetColumnCount(); ++nColumn)
            PaintRow(dc, *pRow, nColumn);
    }
    m_arrPlacedRows = std::move(arrOnScreen);
}

void CGridCtrl::OnPaint()
{
    platform::PaintDC paint(this);
    const Rect rcClient = GetClientRect();
    // The window's off-screen surface, kept from paint to paint (a fresh one would cost page
    // faults on every paint) and grown, never shrunk, with the window.
    const platform::Size size = m_windowBitmap.GetSize();
    if (m_windowBitmap.IsNull() || size.cx < rcClient.Width() || size.cy < rcClient.Height()) {
        if (!m_windowBitmap.Resize(std::max(size.cx, rcClient.Width()), std::max(size.cy, rcClient.Height())))
            return;
    }
    platform::MemoryCanvas& dc = m_windowBitmap;
    dc.SetClipRect(rcClient);
    if (m_pBackground && m_pBackground->IsLoaded())
        m_pBackground->DrawAt(dc, CPictureEx::kNoTransparency, 0, 0, kBackgroundOrigin.x,
                              kBackgroundOrigin.y);
    else
        dc.FillSolidRect(rcClient, 0x000000);
    m_nSignatureBeforePaint = m_pPresenter ? LookAtRows().nSignature : 0;
    PaintRows(dc);
    // One copy to the window.
    paint.BitBlt(0, 0, rcClient.Width(), rcClient.Height(), dc, 0, 0);
    UpdateActivity(false);
    if (m_pPresenter)
        m_pPresenter->OnRowsPainted();
}

// --- Live progress -----------------------------------------------------------------------------

CGridCtrl::tagLook CGridCtrl::LookAtRows()
{
    tagLook look;
    look.nSignature = 14695981039346656037ull;
    // What is on screen counts; a row scrolled into view is painted (and looked at) then.
    for (HROW hRow : m_arrPlacedRows) {
        const XFList_Row* pRow = GetRow(hRow);
        if (!pRow)
            continue;
        tagRowActivity activity = m_pPresenter->GetRowActivity(*pRow);
        look.nSignature = MixSignature(MixSignature(look.nSignature, hRow), activity.nSignature);
        look.bBusy = look.bBusy || activity.bBusy;
        if (activity.bMoving) {
            const int nTop = pRow->nListIndex * kRowHeight + m_nScrollOffset;
            look.bMovingOnScreen = look.bMovingOnScreen || (nTop + kRowHeight > 0 && nTop <= kPaintBottom);
        }
    }
    return look;
}

void CGridCtrl::UpdateActivity(bool bFromTimer)
{
    if (!m_pPresenter || !IsCreated())
        return;
    const tagLook look = LookAtRows();
    // A worker may change a row between its drawing and this look: then the paint shows an older
    // state than the look, which a tick must confirm and repaint.
    if (!bFromTimer && look.nSignature != m_nSignatureBeforePaint) {
        if (m_nTimerInterval != kRepaintInterval && SetTimer(kRepaintTimer, kRepaintInterval))
            m_nTimerInterval = kRepaintInterval;
        return;
    }
    const uint64_t nSignature = look.nSignature;
    const bool bBusy = look.bBusy;
    const bool bMovingOnScreen = look.bMovingOnScreen;
    const bool bChanged = nSignature != m_nLastSignature;
    m_nLastSignature = nSignature;
    m_nUnchangedTicks = bChanged ? 0 : m_nUnchangedTicks + (bFromTimer ? 1 : 0);
    const bool bStale = m_nUnchangedTicks >= kStaleTicks;

    // A tick repaints only for a change, or for a moving picture while things still change.
    const bool bMotion = bMovingOnScreen && !bStale;
    if (bFromTimer && (bChanged || bMotion))
        Invalidate(false);
    if (bMotion != m_bMotion) {
        m_bMotion = bMotion;
        m_pPresenter->OnMotionChanged(bMotion);
    }
    // A stalled download is still watched, once a second, so that it shows when it moves on.
    const uint32_t nWanted = !bBusy ? 0 : bStale ? kStaleInterval : kRepaintInterval;
    if (nWanted == m_nTimerInterval)
        return;
    if (nWanted == 0)
        KillTimer(kRepaintTimer);
    else if (!SetTimer(kRepaintTimer, nWanted))
        return;
    m_nTimerInterval = nWanted;
}

void CGridCtrl::OnRepaintTick()
{
    UpdateActivity(true);
}

void CGridCtrl::OnTimer(uintptr_t nIdEvent)
{
    if (nIdEvent == kRepaintTimer)
        OnRepaintTick();
}

// --- Row buttons -------------------------------------------------------------------------------

XFList_Row* CGridCtrl::FindLiveRowOfButton(platform::HWND hButton, uint32_t nId)
{
    for (auto& [hRow, pRow] : m_mapRows) {
        const CBmpButton* pButton = nId == kRowRemoveId ? &pRow->btnRemove
                                    : nId == kRowPlayId ? &pRow->btnPlay
                                                        : &pRow->btnPause;
        if (pButton->IsCreated() && pButton->GetSafeHwnd() == hButton)
            return pRow.get();
    }
    return nullptr;
}

platform::LRESULT CGridCtrl::OnNotifyMessage(platform::WPARAM, platform::LPARAM lParam)
{
    auto* pHeader = reinterpret_cast<platform::NMHDR*>(lParam);
    if (!pHeader || pHeader->code != BMPBN_CLICKED)
        return 0;
    const auto nId = static_cast<uint32_t>(pHeader->idFrom);
    if (nId != kRowRemoveId && nId != kRowPlayId && nId != kRowPauseId)
        return 0;
    // Only the buttons of rows that still exist speak for their game: a deleted row's button
    // that was pressed or hovered when its row went says nothing.
    XFList_Row* pSender = FindLiveRowOfButton(pHeader->hwndFrom, nId);
    if (!pSender)
        return 0;
    void* pData = reinterpret_cast<NMBMPBUTTON*>(pHeader)->pData;
    NMGRIDBUTTON record;
    record.hdr = *pHeader;
    record.pData = pData;
    if (nId == kRowRemoveId) {
        record.pButton = &pSender->btnRemove;
    } else if (nId == kRowPlayId) {
        record.pButton = &pSender->btnPlay;
    } else {
        XFList_Row* pRow = GetRow(FindTopLevelRowByData(reinterpret_cast<uintptr_t>(pData)));
        if (!pRow)
            return 0;
        record.pButton = &pRow->btnPause;
    }
    if (platform::Window* pParent = GetParent())
        pParent->SendMessage(platform::WM_NOTIFY, nId, reinterpret_cast<platform::LPARAM>(&record));
    return 0;
}

void CGridCtrl::OnDestroy()
{
    if (m_nTimerInterval != 0) {
        KillTimer(kRepaintTimer);
        m_nTimerInterval = 0;
    }
    // Every row goes; the parked rows and their windows stay until the destructor.
    const std::vector<HROW> arrRows = m_arrListItems;
    for (HROW hRow : arrRows)
        DeleteRow(hRow);
}
