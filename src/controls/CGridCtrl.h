#pragma once

// The list grid of the games list: a list of rows 96 pixels high, painted by the grid itself over
// a picture of its parent page and scrolled by a pixel offset that the mouse wheel and a skinned
// scrollbar drive. Each row carries its own skinned buttons and progress bar, children of the
// grid that follow the row; they paint nothing themselves but catch the mouse, show their
// tooltips and report their clicks, which the grid passes on to its parent.
//
// The grid keeps its own "list view": the rows in display order, each with its item index. Rows
// go in at the head or the tail; the games list uses one column.
//
// What a row looks like belongs to its owner: a CRowPresenter draws the background and the text
// of each row into a row-sized bitmap in row-local coordinates, and places the row's windows.
// The grid owns the painting itself: one off-screen surface for the window and one reused row
// bitmap, grown and never shrunk. Black pixels of a row leave the page picture visible.
//
// Live progress: every paint asks the presenter what each row on screen is doing, and so does
// every tick of the repaint timer (id 1); the rows looked at are those painted last time and the
// rows inserted since. "changed": what those rows show differs from the last look, paint or
// tick. "unchanged ticks": a change sets it to 0, a tick without one adds 1, a paint without one
// leaves it. "stale": 100 unchanged ticks (kStaleTicks, 10 s). A paint looks before it draws as
// well: when the two looks differ, a worker moved a row while it was drawn (or the rows on screen
// changed), so the picture may be older than the look; the paint then only makes the timer run,
// and the next tick repaints. The first row that matches applies:
//
//   state  event        condition                    next     also
//   -----  -----------  ---------------------------  -------  ----------------------
//   any    paint        its two looks differ         Running  timer every 100 ms
//   any    paint, tick  no row looked at is busy     Stopped  kill the timer
//   any    paint, tick  busy, stale                  Stale    timer every 1000 ms
//   any    paint, tick  busy, not stale              Running  timer every 100 ms
//   any    destroy      -                            Stopped  kill the timer
//
// A timer the window system refuses leaves the state as it was. Whether a tick repaints the
// window (a paint is one already):
//
//   changed  a row on screen shows a moving picture  stale  the tick repaints
//   yes      -                                       -      yes
//   no       yes                                     no     yes
//   no       otherwise                                      no
//
// "Motion" is a moving picture on screen while not stale; each time it differs from what the
// presenter was last told, OnMotionChanged tells it (the first look tells it when there is none,
// as the presenter's animations start out running). A download that stalls, without a moving
// picture:
//
//   look                             state    unchanged ticks  the tick repaints
//   paint; a download has started    Running  0                -
//   tick; its figures moved          Running  0                yes
//   99 ticks; nothing moved          Running  99               no
//   tick; nothing moved              Stale    100              no
//   tick; it moves on                Running  0                yes
//   paint; it has ended              Stopped  0                -
//
// An idle list costs nothing: while no row on screen is busy, no timer runs.
//
// Handles: 0 is no row, any other value one row; handles are never reused, so a handle of a
// deleted row names nothing.
//
// Thread rules: window thread only, every method. Workers never create rows: they ask the main
// window, which calls InsertGameRow on its thread. The records behind the rows (item data) may
// be written by workers while the presenter reads them at paint time.

#include "controls/CBmpButton.h"
#include "controls/CProgressCtrlX.h"
#include "controls/CScrollPartner.h"
#include "controls/CSkinVerticleScrollbar.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Geometry.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/Message.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CPictureEx;

using HROW = uintptr_t;
inline constexpr HROW kNoRow = 0;

// The ids of a game row's windows; the progress bar's is kProgressBaseId + the row serial.
inline constexpr uint32_t kRowRemoveId = 50;
inline constexpr uint32_t kRowPlayId = 200;
inline constexpr uint32_t kRowPauseId = 300;
inline constexpr uint32_t kProgressBaseId = 450;

// A row button's click as the grid passes it to its parent: WM_NOTIFY, code BMPBN_CLICKED, idFrom
// the button's id (50 remove, 200 play, 300 pause). pButton is the button that names the game: for
// the pause button, the pause button of the row whose column-0 data is the game.
struct NMGRIDBUTTON
{
    platform::NMHDR hdr;
    void* pData = nullptr;
    CBmpButton* pButton = nullptr;
};

struct XFList_Column
{
    unsigned nAlign = platform::DT_LEFT;
    int nWidth = 0;
};

struct XFList_Item
{
    uintptr_t nData = 0; // the owner's
};

// One game row with its windows (InsertGameRow).
struct XFList_Row
{
    CBmpButton btnRemove;
    CBmpButton btnPause;
    CBmpButton btnPlay;
    CProgressCtrlX progress;
    std::vector<XFList_Item> arrItems; // one per column
    int nListIndex = -1;               // in the list view; -1 once deleted
    HROW hSelf = kNoRow;
    bool bFacesLoaded = false; // the buttons' pictures, loaded at the row's first paint
};

class CGridCtrl : public platform::Window, public CScrollPartner
{
public:
    static constexpr int kRowHeight = 96;
    static constexpr int kVisibleRows = 3;
    // Rows whose rectangle lies entirely below this (or above 0) are not painted.
    static constexpr int kPaintBottom = 303;
    static constexpr int kWheelDivisor = 20;
    static constexpr uintptr_t kRepaintTimer = 1;
    static constexpr uint32_t kRepaintInterval = 100; // ms
    static constexpr int kStaleTicks = 100;           // 10 s without any change
    static constexpr uint32_t kStaleInterval = 1000;  // ms, the timer once things are stale
    // Where the page picture's point lands at the grid's origin.
    static constexpr platform::Point kBackgroundOrigin{21, 30};
    // Insertion modes.
    static constexpr int kAppend = 2;
    static constexpr int kHead = 3;

    // What a row is doing, for the repaint timer.
    struct tagRowActivity
    {
        uint64_t nSignature = 0; // changes whenever what the row shows changes
        bool bBusy = false;      // a download or an installation runs
        bool bMoving = false;    // the row shows a moving picture
    };

    // What the grid asks of the owner of its rows.
    class CRowPresenter
    {
    public:
        virtual ~CRowPresenter() = default;
        // The record of entry nIndex of the owner's list, or null past its end (InsertGameRow).
        virtual void* GetRecordAt(int nIndex) = 0;
        // The font of the progress bars' percentage; the presenter keeps it alive.
        virtual const platform::Font* GetProgressFont() = 0;
        // Draws the row's background into dc, whose (0, 0) is the row's top-left corner.
        virtual void DrawRowBackground(platform::Canvas& dc, XFList_Row& row,
                                       const platform::Rect& rcRow) = 0;
        // Draws the row's text for a column; rcCell is the cell in row-local coordinates and
        // nFormat the column's DrawText flags.
        virtual void DrawRowText(platform::Canvas& dc, XFList_Row& row, int nColumn,
                                 const platform::Rect& rcCell, unsigned nFormat) = 0;
        // Moves the row's windows relative to ptRow (grid client coordinates of the row's corner)
        // and sets their visibility.
        virtual void PlaceRowWindows(XFList_Row& row, platform::Point ptRow) = 0;
        virtual tagRowActivity GetRowActivity(const XFList_Row& row) = 0;
        // After each paint of the window, once it is on the window's surface.
        virtual void OnRowsPainted() {}
        // Whether rows on screen now show a moving picture that the grid keeps repainting; an
        // animation that no row shows can rest meanwhile.
        virtual void OnMotionChanged(bool /*bMoving*/) {}
    };

    CGridCtrl();
    ~CGridCtrl() override;

    void SetPresenter(CRowPresenter* pPresenter) { m_pPresenter = pPresenter; }
    // The page picture painted behind the rows.
    void SetBackgroundPicture(const CPictureEx* pPicture) { m_pBackground = pPicture; }

    // Columns. nIndex -1 appends. Every existing row gets an empty item at that column.
    int InsertColumn(int nIndex, int nWidth, unsigned nFormat);

    // Adds one game row with its windows (see the file comment of the games list page for what
    // they are) at the head or the tail (nMode) for entry nIndex of the owner's list, and returns
    // its handle, or 0 when the record is missing or the grid has no window. nSerial places the
    // windows until the first paint and numbers the progress bar.
    HROW InsertGameRow(CRowPresenter& owner, int nSerial, int nMode, int nIndex);

    bool SetItemData(HROW hRow, int nColumn, uintptr_t nData);
    uintptr_t GetItemData(HROW hRow, int nColumn) const;

    // The row of a handle: null for 0 and for handles that name no live row.
    XFList_Row* GetRow(HROW hRow);
    const XFList_Row* GetRow(HROW hRow) const;
    // The n-th row in display order, or 0 past the end.
    HROW GetRowAt(int n) const;
    size_t GetTopLevelCount() const { return m_arrListItems.size(); }
    // The row whose column-0 data is nData, in display order; 0 when none.
    HROW FindTopLevelRowByData(uintptr_t nData) const;

    // Hides and disables the row's windows (they live on, parked, until the grid goes), then
    // deletes the row.
    void DeleteRowWithWindows(HROW hRow);
    // Gives a game row's buttons their pictures, once (painting a row does it).
    void LoadRowFaces(XFList_Row& row);

    // Scrolling.
    int GetScrollOffset() const { return m_nScrollOffset; }
    void SetScrollOffset(int nOffset) { m_nScrollOffset = nOffset; }
    int GetScrollRange() const;
    void ClampScroll();
    void ScrollToFraction(float nFraction) override;
    void ScrollByWheel(int nDelta) override;
    CSkinVerticleScrollbar& GetScrollbar() { return m_scrollbar; }
    // Shows the scrollbar when there are more rows than fit, hides it otherwise.
    void UpdateScrollbarVisibility();

    bool IsRepaintTimerRunning() const { return m_nTimerInterval != 0; }
    // The repaint timer's period in ms; 0 while it is stopped.
    uint32_t GetRepaintInterval() const { return m_nTimerInterval; }
    // The repaint timer's handler, as WM_TIMER runs it.
    void OnRepaintTick();
    // How often the row bitmap was made larger (it never shrinks).
    int GetRowBitmapGrowths() const { return m_nBitmapGrowths; }

protected:
    const platform::MessageMap& GetMessageMap() const override;

private:
    int GetColumnCount() const { return static_cast<int>(m_arrColumns.size()); }
    void DeleteRow(HROW hRow);
    void RemoveFromList(XFList_Row& row);
    void RenumberListFrom(size_t nIndex);
    // The cell of a row and column in client coordinates without the scroll offset.
    platform::Rect GetCellRect(const XFList_Row& row, int nColumn) const;
    void PaintRows(platform::Canvas& dc);
    void PaintRow(platform::Canvas& dc, XFList_Row& row, int nColumn);
    void EnsureRowBitmap(int nWidth, int nHeight);
    struct tagLook
    {
        uint64_t nSignature = 0;
        bool bBusy = false;
        bool bMovingOnScreen = false;
    };
    tagLook LookAtRows();
    void UpdateActivity(bool bFromTimer);
    XFList_Row* FindLiveRowOfButton(platform::HWND hButton, uint32_t nId);

    void OnPaint();
    void OnTimer(uintptr_t nIdEvent);
    void OnDestroy();
    platform::LRESULT OnMouseWheel(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNotifyMessage(platform::WPARAM wParam, platform::LPARAM lParam);

    CSkinVerticleScrollbar m_scrollbar;
    int m_nScrollOffset = 0;
    std::vector<XFList_Column> m_arrColumns;
    std::unordered_map<HROW, std::unique_ptr<XFList_Row>> m_mapRows; // the live rows
    HROW m_hNextHandle = 1;
    platform::MemoryCanvas m_windowBitmap;
    platform::MemoryCanvas m_rowBitmap;
    int m_nBitmapGrowths = 0;
    // Deleted rows: their windows may still be under a pressed or hovering pointer, so they stay
    // until the grid goes.
    std::vector<std::unique_ptr<XFList_Row>> m_arrParked;
    std::vector<HROW> m_arrListItems; // the rows, by item index
    // Rows whose windows may stand inside the window: those painted last time and new ones.
    std::vector<HROW> m_arrPlacedRows;
    CRowPresenter* m_pPresenter = nullptr;     // not owned; outlives the grid
    const CPictureEx* m_pBackground = nullptr; // not owned; its owner keeps it while the grid paints
    uint32_t m_nTimerInterval = 0;             // 0: the repaint timer is stopped
    uint64_t m_nLastSignature = 0;
    uint64_t m_nSignatureBeforePaint = 0; // the rows looked at just before the last paint drew them
    int m_nUnchangedTicks = 0;
    // What the presenter was last told by OnMotionChanged; the first look at the rows tells it
    // when nothing moves, as its animations start out running.
    bool m_bMotion = true;
};
