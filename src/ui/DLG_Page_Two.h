#pragma once

// The games list page: every game of the catalogue as one row of the list grid, with its
// thumbnail, name and state, and its remove, play and pause buttons. The page draws what a row
// shows (it is the grid's row presenter) and forwards the row buttons' clicks to the main window
// through CGamesListOwner.
//
// The i-th top-level row shows the i-th game of the catalogue: games added at the head of the
// catalogue get their row at the head, games appended get theirs at the tail. Each row also holds
// its game in column 0 and in every row window, so a row never paints or acts for another game.
//
// What a row shows, by its game's fields (the first rule that applies):
//
//   background   bInstalled: IDP_ROW_INSTALLED | no thumbnail: IDP_ROW_NO_THUMB | szError: IDP_ROW_ERROR
//                | otherwise IDP_ROW_LOADING
//   status       nTotalKB > 0 and bDownloading: szError (red) | "Paused" | received "of" total
//                else szError (red) | bInstalled: nothing | bDownloaded: "Installing..."
//                | bPaused: "Paused" | "connecting..."
//
// A download (not downloaded, no error) with a thumbnail also shows the progress frame, the bar,
// the busy indicator unless paused, and the pause button; an installed game the play button.
//
// Thread rules: window thread only. Workers write the game records; the page reads them while it
// paints, the texts and images under the record's lock.

#include "catalogue/tagGames.h"
#include "controls/CGridCtrl.h"
#include "controls/CPictureEx.h"
#include "platform/gdi/Font.h"
#include "platform/window/Dialog.h"
#include "ui/CGamesListOwner.h"

#include <cstdint>
#include <memory>
#include <string>

class DLG_Page_Two : public platform::Dialog, public CGridCtrl::CRowPresenter
{
public:
    static constexpr uint32_t kGridId = 1014;
    static constexpr uint32_t kScrollbarId = 0xFFFF;
    static constexpr platform::Rect kGridRect{21, 33, 728, 333};
    static constexpr int kTitleWidth = 670;
    // Names longer than this are drawn with a narrowed title font.
    static constexpr size_t kLongName = 21;

    DLG_Page_Two(CGamesListOwner& owner, platform::Window* pParent = nullptr);
    ~DLG_Page_Two() override;

    // Adds the row of a game that is in the catalogue and has none: at the head when the game is
    // the catalogue's first, else at the tail. Stores the game in column 0, sets bListed, counts
    // the serial, scrolls back to the top and shows or hides the scrollbar. Returns the row, or 0
    // for a game that is listed already or is not in the catalogue.
    HROW AddGameRow(tagGames* pGame);
    // Deletes the game's row with its windows, scrolls back to the top and shows or hides the
    // scrollbar. False when the game has no row.
    bool RemoveGameRow(tagGames* pGame);

    CGridCtrl& GetGrid() { return gridList; }
    // Whether the busy picture's animation runs (it rests while no row on screen shows it).
    bool IsBusyPictureRunning() const { return pPicBusy && pPicBusy->IsRunning(); }
    const platform::Font& GetPlainFont() const { return fontPlain; }
    const platform::Font& GetHeaderFont() const { return fontHeader; }
    int32_t GetRowSerial() const { return nRowSerial; }

    // A size in thousands of bytes as a row writes it: "%d,%d MB" (thousands, then the hundreds
    // digit of the rest) from 1000 on, else "%d KB".
    static std::wstring FormatSize(int32_t nKB);

    // The row presenter.
    void* GetRecordAt(int nIndex) override;
    const platform::Font* GetProgressFont() override;
    void DrawRowBackground(platform::Canvas& dc, XFList_Row& row, const platform::Rect& rcRow) override;
    void DrawRowText(platform::Canvas& dc, XFList_Row& row, int nColumn, const platform::Rect& rcCell,
                     unsigned nFormat) override;
    void PlaceRowWindows(XFList_Row& row, platform::Point ptRow) override;
    CGridCtrl::tagRowActivity GetRowActivity(const XFList_Row& row) override;
    // Writes "Games list painted" to the session log after the list's first paint: the mark
    // bench/list_first_frame.sh times the start-up by.
    void OnRowsPainted() override;
    void OnMotionChanged(bool bMoving) override;

protected:
    bool OnInitDialog() override;
    const platform::MessageMap& GetMessageMap() const override;
    void OnPaint();
    platform::LRESULT OnNotifyMessage(platform::WPARAM wParam, platform::LPARAM lParam);

private:
    static tagGames* GameOf(const XFList_Row& row);
    const platform::Font& TitleFont(const platform::Font& base, bool bNarrow);
    HROW InsertRow(tagGames* pGame, int nMode, int nIndex);
    void AfterRowsChanged();

    CGamesListOwner& m_owner;
    platform::Font fontHeader;
    platform::Font fontStatus;
    platform::Font fontPlain;
    CGridCtrl gridList;
    int32_t nRowSerial = 0;
    std::unique_ptr<CPictureEx> pPicPage;         // IDP_LIST_PAGE
    std::unique_ptr<CPictureEx> pPicInstalled;    // IDP_ROW_INSTALLED
    std::unique_ptr<CPictureEx> pPicRow;          // IDP_ROW_LOADING
    std::unique_ptr<CPictureEx> pPicError;        // IDP_ROW_ERROR
    std::unique_ptr<CPictureEx> pPicNoThumb;      // IDP_ROW_NO_THUMB
    std::unique_ptr<CPictureEx> pPicProgressBack; // IDP_PROGRESS_FRAME
    std::unique_ptr<CPictureEx> pPicBusy;         // IDP_BUSY
    // The title fonts, made from the row bitmap's font at the first paint.
    platform::Font m_fontTitleBase;
    platform::Font m_fontTitle;
    platform::Font m_fontTitleNarrow;
    bool m_bPainted = false;
};
