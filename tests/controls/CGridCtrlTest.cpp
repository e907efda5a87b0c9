#include "controls/CGridCtrl.h"

#include "platform/window/Window.h"
#include "support/HeadlessWindowTest.h"

#include <functional>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::COLORREF;
using platform::Rect;

constexpr COLORREF kPaper = 0x3C2814;
constexpr COLORREF kRowColor = 0x2050F0;
constexpr Rect kGridRect{21, 33, 728, 333};

// The page: one colour, and a log of the clicks the grid passes on.
class PageWindow : public platform::Window
{
public:
    struct tagClick
    {
        uintptr_t nId;
        void* pData;
        CBmpButton* pButton;
    };
    std::vector<tagClick> arrClicks;

protected:
    void OnDefaultPaint(platform::Canvas& dc) override { dc.FillSolidRect(GetClientRect(), kPaper); }
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(
            &Window::GetMessageMap(), {platform::OnMessage(platform::WM_NOTIFY, &PageWindow::OnNotify)});
        return map;
    }

private:
    platform::LRESULT OnNotify(platform::WPARAM, platform::LPARAM lParam)
    {
        auto* pRecord = reinterpret_cast<NMGRIDBUTTON*>(lParam);
        if (pRecord->hdr.code == BMPBN_CLICKED)
            arrClicks.push_back({pRecord->hdr.idFrom, pRecord->pData, pRecord->pButton});
        return 0;
    }
};

// Records are ints; a row paints a band of one colour with a black hole, and is busy while its
// record is above 0.
class CFakePresenter : public CGridCtrl::CRowPresenter
{
public:
    std::vector<int> arrRecords;
    int nPlaced = 0;
    int nPaints = 0;
    std::function<void()> onDraw; // a worker's change while a row is drawn

    void OnRowsPainted() override { ++nPaints; }

    void* GetRecordAt(int nIndex) override
    {
        return nIndex >= 0 && static_cast<size_t>(nIndex) < arrRecords.size()
                   ? &arrRecords[static_cast<size_t>(nIndex)]
                   : nullptr;
    }
    const platform::Font* GetProgressFont() override { return &platform::Font::GetDefault(); }
    void DrawRowBackground(platform::Canvas& dc, XFList_Row&, const Rect& rcRow) override
    {
        dc.FillSolidRect(rcRow, kRowColor);
        dc.FillSolidRect(Rect{0, 0, 10, 10}, 0x000000);
        if (onDraw)
            std::exchange(onDraw, nullptr)();
    }
    void DrawRowText(platform::Canvas&, XFList_Row&, int, const Rect&, unsigned) override {}
    void PlaceRowWindows(XFList_Row& row, platform::Point pt) override
    {
        ++nPlaced;
        row.btnRemove.MoveWindow(pt.x + 610, pt.y + 22, 38, 41, false);
    }
    CGridCtrl::tagRowActivity GetRowActivity(const XFList_Row& row) override
    {
        auto* pRecord = reinterpret_cast<const int*>(row.btnRemove.GetData());
        CGridCtrl::tagRowActivity activity;
        if (pRecord) {
            activity.bBusy = *pRecord > 0;
            activity.nSignature = static_cast<uint64_t>(*pRecord);
        }
        return activity;
    }
};

class CGridCtrlTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        ASSERT_TRUE(
            m_page.Create(nullptr, Rect{0, 0, 764, 341}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
        ASSERT_TRUE(m_grid.Create(&m_page, kGridRect, platform::WS_CHILD | platform::WS_VISIBLE, 1014));
        ASSERT_TRUE(m_grid.GetScrollbar().Create(&m_page, Rect{728, 32, 743, 333},
                                                 platform::WS_CHILD | platform::WS_VISIBLE, 0xFFFF));
        m_grid.GetScrollbar().SetPartner(&m_grid);
        // Rows keep pointers to their records: the records never move.
        m_presenter.arrRecords.reserve(1000);
        m_grid.SetPresenter(&m_presenter);
        m_grid.InsertColumn(0, 670, platform::DT_LEFT);
    }

    void TearDown() override
    {
        m_grid.GetScrollbar().SetPartner(nullptr);
        m_grid.DestroyWindow();
        m_page.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // Rows for records 0 .. n-1, appended, with the record as column-0 data as the page does.
    void AddRows(int nRows)
    {
        const int nFirst = static_cast<int>(m_presenter.arrRecords.size());
        for (int i = 0; i < nRows; ++i)
            m_presenter.arrRecords.push_back(0);
        for (int i = nFirst; i < nFirst + nRows; ++i) {
            HROW hRow = m_grid.InsertGameRow(m_presenter, m_nSerial++, CGridCtrl::kAppend, i);
            ASSERT_NE(hRow, kNoRow);
            m_grid.SetItemData(hRow, 0,
                               reinterpret_cast<uintptr_t>(&m_presenter.arrRecords[static_cast<size_t>(i)]));
        }
    }

    // The records' indexes of the rows, in display order, as their buttons name them.
    std::vector<long> Order()
    {
        std::vector<long> arrOrder;
        for (int i = 0; m_grid.GetRowAt(i) != kNoRow; ++i) {
            auto* pRecord = static_cast<int*>(m_grid.GetRow(m_grid.GetRowAt(i))->btnRemove.GetData());
            arrOrder.push_back(pRecord - m_presenter.arrRecords.data());
        }
        return arrOrder;
    }

    void Paint()
    {
        m_grid.Invalidate(false);
        m_page.UpdateWindow();
    }

    COLORREF PixelAt(int x, int y) const
    {
        return platform::PixelToColor(m_page.GetSurface()->GetPixel(x, y));
    }

    static void Click(CBmpButton& button)
    {
        button.SendMessage(platform::WM_MOUSEMOVE, 0, platform::MakeLParam(2, 2));
        button.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(2, 2));
        button.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(2, 2));
    }

    PageWindow m_page;
    CGridCtrl m_grid;
    CFakePresenter m_presenter;
    int m_nSerial = 0;
};

TEST_F(CGridCtrlTest, InsertionModesPlaceRowsAtTailAndHead)
{
    m_presenter.arrRecords = {0, 0, 0, 0};
    auto insert = [&](int nMode, int nIndex) {
        return m_grid.InsertGameRow(m_presenter, m_nSerial++, nMode, nIndex);
    };
    insert(CGridCtrl::kAppend, 0);
    insert(CGridCtrl::kAppend, 1);
    insert(CGridCtrl::kHead, 2);
    EXPECT_EQ(Order(), (std::vector<long>{2, 0, 1}));
    insert(CGridCtrl::kHead, 3);
    EXPECT_EQ(Order(), (std::vector<long>{3, 2, 0, 1}));
    // The list indexes follow the display order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_grid.GetRow(m_grid.GetRowAt(i))->nListIndex, i);
    EXPECT_EQ(m_grid.GetTopLevelCount(), 4u);
}

TEST_F(CGridCtrlTest, GameRowGetsItsWindowsAndRecord)
{
    AddRows(2);
    XFList_Row* pRow = m_grid.GetRow(m_grid.GetRowAt(1));
    ASSERT_TRUE(pRow);
    EXPECT_EQ(pRow->btnRemove.GetDlgCtrlID(), kRowRemoveId);
    EXPECT_EQ(pRow->btnPlay.GetDlgCtrlID(), kRowPlayId);
    EXPECT_EQ(pRow->btnPause.GetDlgCtrlID(), kRowPauseId);
    EXPECT_EQ(pRow->progress.GetDlgCtrlID(), kProgressBaseId + 1);
    EXPECT_TRUE(pRow->btnPause.IsToggle());
    EXPECT_EQ(pRow->btnPlay.GetCaption(), L"Play now");
    for (CBmpButton* pButton : {&pRow->btnRemove, &pRow->btnPlay, &pRow->btnPause})
        EXPECT_EQ(pButton->GetData(), &m_presenter.arrRecords[1]);
    // Created at 96 pixels per serial; the first paint moves them to the row.
    EXPECT_EQ(pRow->btnRemove.GetWindowRectInParent().top, 96 + 26);
    EXPECT_FALSE(pRow->btnPlay.IsWindowVisible());
    // A record that does not exist gets no row.
    EXPECT_EQ(m_grid.InsertGameRow(m_presenter, 9, CGridCtrl::kAppend, 7), kNoRow);
    EXPECT_EQ(m_grid.GetTopLevelCount(), 2u);
}

struct tagScrollCase
{
    int nRows;
    std::vector<int> arrWheel;
    int nExpected;
};

TEST_F(CGridCtrlTest, WheelScrollsSixPixelsANotchWithinTheRange)
{
    const tagScrollCase arrCases[] = {
        {3, {-120, -120}, 0},                  // three rows: nothing to scroll
        {5, {-120}, -6},                       // one notch down
        {5, {-120, 120, 120}, 0},              // stops at the top
        {5, std::vector<int>(40, -120), -192}, // stops at the end: (5 - 3) * 96
        {1000, std::vector<int>(20000, -120), -997 * 96},
    };
    for (const tagScrollCase& c : arrCases) {
        SCOPED_TRACE(c.nRows);
        while (m_grid.GetTopLevelCount() > 0)
            m_grid.DeleteRowWithWindows(m_grid.GetRowAt(0));
        m_presenter.arrRecords.clear();
        AddRows(c.nRows);
        m_grid.SetScrollOffset(0);
        for (int nDelta : c.arrWheel)
            m_grid.SendMessage(platform::WM_MOUSEWHEEL,
                               platform::MakeWParam(0, static_cast<unsigned>(nDelta)));
        EXPECT_EQ(m_grid.GetScrollOffset(), c.nExpected);
    }
}

TEST_F(CGridCtrlTest, ScrollbarAndGridFollowEachOther)
{
    AddRows(5);
    CSkinVerticleScrollbar& bar = m_grid.GetScrollbar();
    // The bar asks for half way: the grid scrolls by half its range and the thumb shows it.
    m_grid.ScrollToFraction(-0.5f);
    EXPECT_EQ(m_grid.GetScrollOffset(), -96);
    // Beyond the end is clamped.
    m_grid.ScrollToFraction(-3.0f);
    EXPECT_EQ(m_grid.GetScrollOffset(), -192);
    const int nThumbAtEnd = bar.GetThumbY();
    m_grid.ScrollByWheel(120 * 40);
    EXPECT_EQ(m_grid.GetScrollOffset(), 0);
    EXPECT_LT(bar.GetThumbY(), nThumbAtEnd);
    EXPECT_EQ(bar.GetThumbY(), 0);
    // A wheel turn over the bar scrolls the grid.
    bar.SendMessage(platform::WM_MOUSEWHEEL, platform::MakeWParam(0, static_cast<unsigned>(-120)));
    EXPECT_LT(m_grid.GetScrollOffset(), 0);
}

TEST_F(CGridCtrlTest, ScrollbarShownOnlyWhileRowsOverflow)
{
    AddRows(3);
    m_grid.UpdateScrollbarVisibility();
    EXPECT_FALSE(m_grid.GetScrollbar().IsWindowVisible());
    AddRows(1);
    m_grid.UpdateScrollbarVisibility();
    EXPECT_TRUE(m_grid.GetScrollbar().IsWindowVisible());
    m_grid.DeleteRowWithWindows(m_grid.GetRowAt(0));
    m_grid.UpdateScrollbarVisibility();
    EXPECT_FALSE(m_grid.GetScrollbar().IsWindowVisible());
}

TEST_F(CGridCtrlTest, DeleteWithWindowsParksTheRowAndRenumbersTheList)
{
    AddRows(3);
    const HROW hFirst = m_grid.GetRowAt(0), hSecond = m_grid.GetRowAt(1), hLast = m_grid.GetRowAt(2);
    XFList_Row* pSecond = m_grid.GetRow(hSecond);
    m_grid.DeleteRowWithWindows(hSecond);
    // The windows stay, hidden and disabled.
    EXPECT_EQ(m_grid.GetRow(hSecond), nullptr);
    EXPECT_TRUE(pSecond->btnRemove.IsCreated());
    EXPECT_FALSE(pSecond->btnRemove.IsWindowVisible());
    EXPECT_FALSE(pSecond->btnRemove.IsWindowEnabled());
    EXPECT_FALSE(pSecond->progress.IsWindowVisible());
    EXPECT_EQ(m_grid.GetRowAt(1), hLast);
    EXPECT_EQ(m_grid.GetRow(hLast)->nListIndex, 1);
    m_grid.DeleteRowWithWindows(hLast);
    EXPECT_EQ(m_grid.GetRowAt(0), hFirst);
    EXPECT_EQ(m_grid.GetRowAt(1), kNoRow);
    // Unknown handles do nothing.
    m_grid.DeleteRowWithWindows(hLast);
    m_grid.DeleteRowWithWindows(kNoRow);
    EXPECT_EQ(m_grid.GetTopLevelCount(), 1u);
}

TEST_F(CGridCtrlTest, RowButtonClicksReachThePageWithTheirGame)
{
    AddRows(2);
    XFList_Row* pRow = m_grid.GetRow(m_grid.GetRowAt(1));
    pRow->btnPause.ShowWindow(platform::SW_SHOW);
    Click(pRow->btnRemove);
    Click(pRow->btnPause);
    ASSERT_EQ(m_page.arrClicks.size(), 2u);
    EXPECT_EQ(m_page.arrClicks[0].nId, kRowRemoveId);
    EXPECT_EQ(m_page.arrClicks[0].pData, &m_presenter.arrRecords[1]);
    EXPECT_EQ(m_page.arrClicks[1].nId, kRowPauseId);
    EXPECT_EQ(m_page.arrClicks[1].pButton, &pRow->btnPause);
}

TEST_F(CGridCtrlTest, RowRemovedWhileItsButtonIsPressedClicksNothing)
{
    AddRows(2);
    XFList_Row* pRow = m_grid.GetRow(m_grid.GetRowAt(0));
    CBmpButton& button = pRow->btnRemove;
    button.SendMessage(platform::WM_MOUSEMOVE, 0, platform::MakeLParam(2, 2));
    button.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(2, 2));
    m_grid.DeleteRowWithWindows(m_grid.GetRowAt(0));
    button.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(2, 2));
    Click(button);
    EXPECT_TRUE(m_page.arrClicks.empty());
    Paint();
    // The remaining row paints at the top; nothing of the removed one is left.
    EXPECT_EQ(PixelAt(kGridRect.left + 100, kGridRect.top + 40), kRowColor);
    EXPECT_NE(PixelAt(kGridRect.left + 100, kGridRect.top + 96 + 40), kRowColor);
}

TEST_F(CGridCtrlTest, PaintsVisibleRowsWithBlackSeeThroughAndMovesWindows)
{
    AddRows(5);
    m_grid.SetScrollOffset(-96);
    Paint();
    // The first row is above the window: its windows moved along, nothing painted.
    const int nTop = kGridRect.top;
    EXPECT_EQ(PixelAt(kGridRect.left + 100, nTop + 3 + 40), kRowColor);
    // The black corner of a row shows what lies under the grid (no page picture here: black).
    EXPECT_EQ(PixelAt(kGridRect.left + 2, nTop + 3 + 2), 0x000000u);
    // The gap between rows is not painted by any row.
    EXPECT_NE(PixelAt(kGridRect.left + 100, nTop + 1), kRowColor);
    XFList_Row* pFirst = m_grid.GetRow(m_grid.GetRowAt(0));
    EXPECT_EQ(pFirst->btnRemove.GetWindowRectInParent().top, -96 + 3 + 22);
    // One row bitmap, made once.
    Paint();
    EXPECT_EQ(m_grid.GetRowBitmapGrowths(), 1);
}

TEST_F(CGridCtrlTest, RepaintTimerRunsOnlyWhileARowIsBusy)
{
    AddRows(2);
    Paint();
    EXPECT_FALSE(m_grid.IsRepaintTimerRunning());
    m_presenter.arrRecords[1] = 5; // a download starts
    Paint();
    EXPECT_TRUE(m_grid.IsRepaintTimerRunning());
    m_presenter.arrRecords[1] = 6;
    m_grid.OnRepaintTick();
    EXPECT_TRUE(m_grid.IsRepaintTimerRunning());
    EXPECT_EQ(m_grid.GetRepaintInterval(), CGridCtrl::kRepaintInterval);
    // Nothing changes for long: the timer only looks once a second, and repaints nothing.
    for (int i = 0; i < CGridCtrl::kStaleTicks; ++i)
        m_grid.OnRepaintTick();
    EXPECT_EQ(m_grid.GetRepaintInterval(), CGridCtrl::kStaleInterval);
    m_page.UpdateWindow();
    const int nPaints = m_presenter.nPaints;
    m_grid.OnRepaintTick();
    m_page.UpdateWindow();
    EXPECT_EQ(m_presenter.nPaints, nPaints);
    // The download moves on: a repaint, and back to ten ticks a second.
    m_presenter.arrRecords[1] = 7;
    m_grid.OnRepaintTick();
    m_page.UpdateWindow();
    EXPECT_EQ(m_presenter.nPaints, nPaints + 1);
    EXPECT_EQ(m_grid.GetRepaintInterval(), CGridCtrl::kRepaintInterval);
    // The download ends: a change, one paint, and no timer.
    m_presenter.arrRecords[1] = 0;
    Paint();
    m_grid.OnRepaintTick();
    EXPECT_FALSE(m_grid.IsRepaintTimerRunning());
}

// A download that ends while its row is drawn: the paint shows it still busy, so the timer goes on
// until a tick has repainted the row as it ended.
TEST_F(CGridCtrlTest, RowThatChangesWhileDrawnIsRepaintedByTheNextTick)
{
    AddRows(2);
    m_presenter.arrRecords[1] = 5;
    Paint();
    ASSERT_TRUE(m_grid.IsRepaintTimerRunning());
    m_presenter.onDraw = [&] { m_presenter.arrRecords[1] = 0; };
    Paint();
    EXPECT_TRUE(m_grid.IsRepaintTimerRunning());
    const int nPaints = m_presenter.nPaints;
    m_grid.OnRepaintTick();
    m_page.UpdateWindow();
    EXPECT_EQ(m_presenter.nPaints, nPaints + 1);
    // Painted as it is now: the next tick finds nothing new and stops.
    m_grid.OnRepaintTick();
    EXPECT_FALSE(m_grid.IsRepaintTimerRunning());
}

TEST_F(CGridCtrlTest, ThousandRowsPaintAndReachTheEnd)
{
    AddRows(1000);
    m_grid.ScrollToFraction(-1.0f);
    EXPECT_EQ(m_grid.GetScrollOffset(), -997 * 96);
    m_presenter.nPlaced = 0;
    Paint();
    EXPECT_EQ(m_presenter.nPlaced, 1000);
    EXPECT_EQ(PixelAt(kGridRect.left + 100, kGridRect.top + 3 + 40), kRowColor);
    EXPECT_EQ(m_grid.GetItemData(m_grid.GetRowAt(999), 0),
              reinterpret_cast<uintptr_t>(&m_presenter.arrRecords[999]));
}

} // namespace
