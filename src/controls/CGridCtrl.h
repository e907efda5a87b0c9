#pragma once

// The list grid of the games list: a tree-structured list of rows 96 pixels high, painted by the
// grid itself over a picture of its parent page and scrolled by a pixel offset that the mouse
// wheel and a skinned scrollbar drive. Each row carries its own skinned buttons and progress bar,
// children of the grid that follow the row; they paint nothing themselves but catch the mouse,
// show their tooltips and report their clicks, which the grid passes on to its parent.
//
// The grid keeps its own "list view": the rows that are shown, in display order, each with its
// item index. A row is shown when its parent is the root, or is shown and expanded. The games list
// uses one column and top-level rows only; child rows, sorting and deletion work for any tree.
//
// What a row looks like belongs to its owner: a CRowPresenter draws the background and the text
// of each row into a row-sized bitmap in row-local coordinates, and places the row's windows.
// The grid owns the painting itself: one off-screen surface for the window and one reused row
// bitmap, grown and never shrunk. Black pixels of a row leave the page picture visible.
//
// Live progress: every paint asks the presenter what each row on screen is doing. While some row
// is busy (a download or an installation runs), the repaint timer (id 1) runs: every 100 ms a tick
// repaints when a row's figures changed or a moving picture is on screen; after kStaleTicks ticks
// without any change it only looks, once a second, and repaints nothing until something changes.
// Once no row on screen is busy the timer stops: an idle list costs nothing.
//
// Handles: 0 is no row, 1 the root, any other value one row; handles are never reused, so a
// handle of a deleted row names nothing.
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
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CPictureEx;

using HROW = uintptr_t;
inline constexpr HROW kNoRow = 0;
inline constexpr HROW kRootRow = 1;

// The grid's notification codes (WM_NOTIFY to the notify target, idFrom = the grid's id).
inline constexpr platform::UINT GVN_EXPANDED = 1225;
inline constexpr platform::UINT GVN_CHECKCLICK = 1226;
inline constexpr platform::UINT GVN_DELETEROW = 1227;
inline constexpr platform::UINT GVN_FOCUSCHANGED = 1228;
inline constexpr platform::UINT GVN_LBUTTONDOWN = 1234;
inline constexpr platform::UINT GVN_LBUTTONUP = 1235;

// The ids of a game row's windows; the progress bar's is kProgressBaseId + the row serial.
inline constexpr uint32_t kRowRemoveId = 50;
inline constexpr uint32_t kRowPlayId = 200;
inline constexpr uint32_t kRowPauseId = 300;
inline constexpr uint32_t kProgressBaseId = 450;

// Colour value meaning "not set here: the next level decides".
inline constexpr platform::COLORREF kColorNotSet = 0x100000;
// At a focus level: the system highlight colours.
inline constexpr platform::COLORREF kColorHighlight = 0x200000;

// The record of the grid's own notifications. Read during the call only.
struct NMGRID
{
    platform::NMHDR hdr;
    HROW hRow = kNoRow;
    int nColumn = -1;
    std::wstring strText;
    uintptr_t nData = 0;
    bool bExpanded = false;
    int nCheck = 0;
    int nProfile = -1;
    platform::Point pt;
};

// A row button's click as the grid passes it to its parent: WM_NOTIFY, code BMPBN_CLICKED, idFrom
// the button's id (50 remove, 200 play, 300 pause). pButton is the button that names the game: for
// the pause button, the pause button of the row whose column-0 data is the game.
struct NMGRIDBUTTON
{
    platform::NMHDR hdr;
    void* pData = nullptr;
    CBmpButton* pButton = nullptr;
};

struct FL_COMBOITEM
{
    std::wstring strText;
    int32_t nData = 0;
};

struct XFList_ControlProfile
{
    uint32_t nFlags = 0; // bit 1 combo box, bit 2 check box, bits 3 and 4 edit kinds
    int32_t nValue1 = -1;
    int32_t nValue2 = -1;
    int32_t nValue3 = -1;
    std::wstring strDefault = L"0";
    std::vector<FL_COMBOITEM> arrComboItems;
    int32_t nValue4 = 0;
};

struct XFList_Column
{
    int nProfile = -1;
    unsigned nAlign = platform::DT_LEFT;
    int32_t nDescending = 0;
    platform::COLORREF clrBack = kColorNotSet;
    platform::COLORREF clrText = kColorNotSet;
    int nHeaderWidth = -1; // as last set through the header
    int nWidth = 0;        // the list's column width
    std::wstring strText;
};

struct XFList_Item
{
    std::wstring strText;
    int nImage = -1;
    int nImage2 = -1;
    int nProfile = -1;
    uintptr_t nData = 0;
    int nCheck = 0;
};

// One row. The windows exist for game rows (InsertGameRow); rows made by InsertRow have none.
struct XFList_Row
{
    CBmpButton btnRemove;
    CBmpButton btnPause;
    platform::Rect rcPause;
    CBmpButton btnPlay;
    platform::Rect rcPlay;
    CProgressCtrlX progress;
    std::vector<XFList_Item> arrItems;
    std::list<HROW> arrChildren;
    bool bExpanded = true;
    int nLevel = 0;
    int nListIndex = -1;
    bool bBold = false;
    platform::COLORREF clrBack = kColorNotSet;
    platform::COLORREF clrText = kColorNotSet;
    HROW hSelf = kNoRow;
    HROW hParent = kNoRow;
    bool bHasWindows = false;
    bool bFacesLoaded = false; // the buttons' pictures, loaded at the row's first paint
    bool bDeleted = false;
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
    // Where the page picture's point lands at the grid's origin, for the window and for one item.
    static constexpr platform::Point kBackgroundOrigin{21, 30};
    static constexpr platform::Point kItemBackgroundOrigin{18, 50};
    // Insertion modes.
    static constexpr int kAppend = 2;
    static constexpr int kHead = 3;
    static constexpr int kHeadSorted = 4;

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
    // The page picture painted behind the rows; not owned.
    void SetBackgroundPicture(const CPictureEx* pPicture) { m_pBackground = pPicture; }
    // Receiver of the grid's notifications; null means the parent.
    void SetNotifyTarget(platform::Window* pTarget) { m_pNotifyTarget = pTarget; }

    // Columns. nIndex -1 appends. Every existing row gets an empty item at that column.
    int InsertColumn(int nIndex, const std::wstring& strText, int nWidth, unsigned nFormat, int nProfile);
    int GetColumnCount() const { return static_cast<int>(m_arrColumns.size()); }
    const XFList_Column* GetColumn(int nColumn) const;

    // Adds one game row with its windows (see the file comment of the games list page for what
    // they are) and returns its handle, or 0 when the parent is unknown or the record is missing.
    // pPage and bFlag have no effect. nImage2 is stored when it is 0 or more.
    HROW InsertGameRow(platform::Window* pPage, CRowPresenter& owner, int nSerial, HROW hParent, int nMode,
                       const std::wstring& strName, int nIndex, int nImage2, bool bFlag);
    // Adds a plain row (no windows) under hParent with the same modes.
    HROW InsertRow(HROW hParent, int nMode, const std::wstring& strName);

    bool SetItemData(HROW hRow, int nColumn, uintptr_t nData);
    uintptr_t GetItemData(HROW hRow, int nColumn) const;
    std::wstring GetItemText(HROW hRow, int nColumn) const;

    // The row of a handle: null for 0 and for handles that name no live row.
    XFList_Row* GetRow(HROW hRow);
    const XFList_Row* GetRow(HROW hRow) const;
    // The n-th row in display order (shown rows), or 0 past the end.
    HROW GetRowAt(int n) const;
    size_t GetTopLevelCount() const { return m_root.arrChildren.size(); }
    // The top-level row whose column-0 data is nData, in display order; 0 when none.
    HROW FindTopLevelRowByData(uintptr_t nData) const;
    const std::vector<HROW>& GetListItems() const { return m_arrListItems; }

    void SetTreeColumn(int nColumn);
    int GetTreeColumn() const { return m_nTreeColumn; }
    void SetFullRowFocus(bool bOn);
    uint32_t GetOptions() const { return m_nOptions; }
    void SetFocusRow(HROW hRow, int nColumn = 0);
    HROW GetFocusRow() const { return m_hFocusRow; }
    void SetWrap(int nWrap) { m_nWrap = nWrap; }
    int GetWrap() const { return m_nWrap; }

    // Sorts the children of hParent by a column (bubble sort; only more than 2 children).
    void SortChildren(HROW hParent, int nColumn, bool bRecursive = false);
    using CompareFunction = std::function<int(const XFList_Row& a, const XFList_Row& b, int nColumn)>;
    void SetCompareFunction(CompareFunction compare) { m_compare = std::move(compare); }

    // Hides and disables the row's windows (they live on, parked, until the grid goes), then
    // deletes the row.
    void DeleteRowWithWindows(HROW hRow);
    void DeleteRow(HROW hRow);
    void RedrawRow(HROW hRow);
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

    // Paints every row into dc (the window's paint does this over its own off-screen surface).
    void PaintRows(platform::Canvas& dc);
    // Paints the item of list index nItem into dc with its own off-screen surface.
    void DrawItem(platform::Canvas& dc, int nItem);
    // The cell of a row and column in client coordinates without the scroll offset; empty when
    // the row is not shown.
    platform::Rect GetCellRect(HROW hRow, int nColumn) const;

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
    HROW AddRow(HROW hParent, int nMode, const std::wstring& strName, int nImage, int nImage2);
    void ShowInList(HROW hRow);
    void RemoveFromList(HROW hRow);
    void RenumberListFrom(size_t nIndex);
    bool IsShown(const XFList_Row& row) const;
    void PaintRow(platform::Canvas& dc, XFList_Row& row, int nColumn);
    void EnsureRowBitmap(int nWidth, int nHeight);
    void Notify(platform::UINT nCode, HROW hRow, int nColumn);
    void UpdateActivity(bool bFromTimer);
    XFList_Row* FindLiveRowOfButton(platform::HWND hButton, uint32_t nId);

    void OnPaint();
    void OnTimer(uintptr_t nIdEvent);
    void OnDestroy();
    platform::LRESULT OnMouseWheel(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNotifyMessage(platform::WPARAM wParam, platform::LPARAM lParam);

    CSkinVerticleScrollbar m_scrollbar;
    int m_nScrollOffset = 0;
    int m_nWrap = 1;
    CompareFunction m_compare;
    platform::Window* m_pNotifyTarget = nullptr;
    XFList_ControlProfile m_defaultProfile;
    std::vector<std::unique_ptr<XFList_ControlProfile>> m_arrProfiles;
    std::vector<XFList_Column> m_arrColumns;
    std::list<HROW> m_arrRows; // every live row, in the order of insertion
    std::unordered_map<HROW, std::unique_ptr<XFList_Row>> m_mapRows;
    XFList_Row m_root;
    HROW m_hNextHandle = 2;
    HROW m_hFocusRow = kNoRow;
    int m_nFocusColumn = -1;
    // The focus colours and the box size are kept with the grid's other settings though nothing
    // draws with them yet.
    [[maybe_unused]] platform::COLORREF m_clrFocusRowBack = kColorHighlight;
    [[maybe_unused]] platform::COLORREF m_clrFocusRowText = kColorHighlight;
    [[maybe_unused]] platform::COLORREF m_clrFocusCellBack = kColorHighlight;
    [[maybe_unused]] platform::COLORREF m_clrFocusCellText = kColorHighlight;
    platform::MemoryCanvas m_windowBitmap;
    platform::MemoryCanvas m_rowBitmap;
    int m_nBitmapGrowths = 0;
    [[maybe_unused]] int m_nBoxSize = 0;
    uint32_t m_nOptions = 1;
    int m_nTreeColumn = -1;
    std::vector<std::unique_ptr<XFList_Row>> m_arrParked;
    std::vector<HROW> m_arrListItems; // the shown rows, by item index
    // Rows whose windows may stand inside the window: those painted last time and new ones.
    std::vector<HROW> m_arrPlacedRows;
    CRowPresenter* m_pPresenter = nullptr;
    const CPictureEx* m_pBackground = nullptr;
    uint32_t m_nTimerInterval = 0; // 0: the repaint timer is stopped
    uint64_t m_nLastSignature = 0;
    int m_nUnchangedTicks = 0;
    // What the presenter was last told by OnMotionChanged; the first look at the rows tells it
    // when nothing moves, as its animations start out running.
    bool m_bMotion = true;
};
