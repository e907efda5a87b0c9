/*
 * Tests the games-list page inside a 764 x 341 headless main window, against a fake owner that
 * supplies the catalogue and the progress font and logs every row action. MakePage fills the
 * catalogue first and then builds the page, which makes a row for each record. Later records reach
 * the list by InsertAt into the catalogue followed by AddGameRow. The row tests render a row's
 * background and text passes into a memory canvas. They compare the text pass pixel by pixel with
 * a drawing built from the expected title and status lines. Other tests cover scrollbar
 * visibility, button callbacks, size formatting, busy state, the busy picture's animation and
 * keyboard focus during paints.
 */
#include "ui/DLG_Page_Two.h"

#include "controls/CPictureEx.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/StockControls.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "resources/StringTable.h"
#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::COLORREF;
using platform::MemoryCanvas;
using platform::Rect;

// Every canvas in the row tests is this size, and Render and Expected both clear exactly this
// rectangle before drawing.
constexpr int kRowWidth = 670;
constexpr int kRowHeight = 90;

// The main window as the page sees it: a catalogue and a log of the row actions.
class CFakeListOwner : public CGamesListOwner
{
public:
    // Owns the records it holds: each one comes from MakeGame as a raw new and is freed by the
    // destructor.
    CGameArray arrGames;
    platform::Font font = platform::Font::Create({.strFace = L"Arial", .nWeight = 700});
    // Calls in arrival order as name and game pointer, so tests can compare entries directly with
    // std::make_pair.
    std::vector<std::pair<std::string, tagGames*>> arrCalls;
    // Only the most recent pause button is kept; RowButtonsCallTheMainWindowWithTheirGame checks
    // it is the row's own btnPause.
    CBmpButton* pLastPauseButton = nullptr;

    ~CFakeListOwner() override
    {
        // Records left in the catalogue are deleted here, including those whose rows RemoveGameRow
        // took away, because removing a row does not take the record out of arrGames.
        for (tagGames* pGame : arrGames.TakeAll())
            delete pGame;
    }
    CGameArray& GetGames() override { return arrGames; }
    const platform::Font& GetProgressFont() const override { return font; }
    void PlayNow(tagGames* pGame) override { arrCalls.emplace_back("PlayNow", pGame); }
    void Uninstall(tagGames* pGame) override { arrCalls.emplace_back("Uninstall", pGame); }
    void OnPauseResume(tagGames* pGame, CBmpButton* pButton) override
    {
        arrCalls.emplace_back("OnPauseResume", pGame);
        pLastPauseButton = pButton;
    }
};

// Heap-allocates a record; the caller hands it to the catalogue, or to a unique_ptr when it never
// enters it.
tagGames* MakeGame(const std::wstring& strId, const std::wstring& strName, bool bThumb = true)
{
    auto* pGame = new tagGames;
    CopyToFixed(pGame->szID, strId);
    CopyToFixed(pGame->szName, strName);
    // Without a thumbnail the record keeps bAssetsLoaded unset, and the row is drawn over
    // background 203 with no bar ("download without thumbnail").
    if (bThumb) {
        // 0xFF3070B0 as ARGB is the same colour as the COLORREF 0xB07030 that the row test looks
        // for at (20, 8), with red and blue swapped in layout.
        pGame->imgThumb = *platform::Image::Create(90, 80);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 90; ++x)
                pGame->imgThumb.SetPixel(x, y, 0xFF3070B0);
        pGame->bAssetsLoaded = true;
    }
    return pGame;
}

class DLG_Page_TwoTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        // The main window has the page's full size, so nothing the page draws is clipped by its
        // parent.
        ASSERT_TRUE(
            m_main.Create(nullptr, Rect{0, 0, 764, 341}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
    }

    void TearDown() override
    {
        m_pPage.reset();
        m_main.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // Games must be in the catalogue before the page is made, since the page lists them at
    // creation. Ids run 100, 101, … and names "Game 0", "Game 1", ….
    void MakePage(int nGames)
    {
        for (int i = 0; i < nGames; ++i)
            m_owner.arrGames.Add(MakeGame(std::to_wstring(100 + i), L"Game " + std::to_wstring(i)));
        m_pPage = std::make_unique<DLG_Page_Two>(m_owner, &m_main);
        ASSERT_TRUE(m_pPage->CreateModeless(&m_main));
        m_pPage->ShowWindow(platform::SW_SHOW);
    }

    // The n-th displayed row, found through GetRowAt and then GetRow. It is dereferenced
    // unchecked, so n must be below the row count.
    XFList_Row& Row(int n) { return *m_pPage->GetGrid().GetRow(m_pPage->GetGrid().GetRowAt(n)); }

    // The pointer's full sequence at (2, 2), inside the button: move over it, press, release.
    static void Click(CBmpButton& button)
    {
        button.SendMessage(platform::WM_MOUSEMOVE, 0, platform::MakeLParam(2, 2));
        button.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(2, 2));
        button.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(2, 2));
    }

    platform::Window m_main;
    CFakeListOwner m_owner;
    std::unique_ptr<DLG_Page_Two> m_pPage;
};

TEST_F(DLG_Page_TwoTest, RowsFollowTheCatalogueInOrder)
{
    MakePage(5);
    CGridCtrl& grid = m_pPage->GetGrid();
    // Five records give five top-level rows in catalogue order, each carrying its record both as
    // item data and on its play button.
    ASSERT_EQ(grid.GetTopLevelCount(), 5u);
    for (int i = 0; i < 5; ++i) {
        tagGames* pGame = m_owner.arrGames.GetAt(static_cast<size_t>(i));
        EXPECT_EQ(grid.GetItemData(grid.GetRowAt(i), 0), reinterpret_cast<uintptr_t>(pGame));
        EXPECT_EQ(Row(i).btnPlay.GetData(), pGame);
        EXPECT_TRUE(pGame->bListed);
    }
    // The serial counts the rows added so far: five at creation.
    EXPECT_EQ(m_pPage->GetRowSerial(), 5);
    EXPECT_EQ(grid.GetWindowRectInParent(), DLG_Page_Two::kGridRect);
    // The scrollbar is 15 pixels wide and 301 high, at the grid's right edge; five rows of 90
    // pixels overflow it, so it is visible.
    EXPECT_EQ(grid.GetScrollbar().GetWindowRectInParent(), (Rect{728, 32, 743, 333}));
    EXPECT_TRUE(grid.GetScrollbar().IsWindowVisible());
}

TEST_F(DLG_Page_TwoTest, ScrollbarFollowsTheRowsOnEveryAddAndRemove)
{
    MakePage(3);
    CGridCtrl& grid = m_pPage->GetGrid();
    // Three rows need no scrollbar, so it stays hidden until the fourth row arrives.
    EXPECT_FALSE(grid.GetScrollbar().IsWindowVisible());
    // A fourth game by a download: at the head of the catalogue and of the list.
    tagGames* pNew = MakeGame(L"900", L"Downloaded");
    m_owner.arrGames.InsertAt(0, pNew);
    // The offset is set to -50 beforehand, so the check below shows that adding a row scrolls the
    // list back to its top.
    grid.SetScrollOffset(-50);
    // kNoRow is what AddGameRow returns when it adds nothing: for a record that is already listed,
    // or one that is not in the catalogue.
    ASSERT_NE(m_pPage->AddGameRow(pNew), kNoRow);
    EXPECT_EQ(grid.GetItemData(grid.GetRowAt(0), 0), reinterpret_cast<uintptr_t>(pNew));
    EXPECT_EQ(grid.GetScrollOffset(), 0);
    EXPECT_TRUE(grid.GetScrollbar().IsWindowVisible());
    // Listed already: no second row.
    EXPECT_EQ(m_pPage->AddGameRow(pNew), kNoRow);
    // Back to three rows, the scrollbar hides again. A second removal of the same record finds no
    // row and returns false.
    EXPECT_TRUE(m_pPage->RemoveGameRow(pNew));
    EXPECT_FALSE(grid.GetScrollbar().IsWindowVisible());
    EXPECT_FALSE(m_pPage->RemoveGameRow(pNew));
    // A game that is not in the catalogue gets no row.
    std::unique_ptr<tagGames> pStranger(MakeGame(L"901", L"Stranger"));
    // pStranger never enters arrGames, so the unique_ptr frees it rather than the owner's
    // destructor.
    EXPECT_EQ(m_pPage->AddGameRow(pStranger.get()), kNoRow);
}

TEST_F(DLG_Page_TwoTest, RowButtonsCallTheMainWindowWithTheirGame)
{
    MakePage(2);
    tagGames* pSecond = m_owner.arrGames.GetAt(1);
    // Play is shown by hand first because a row whose game is not installed keeps that button
    // hidden (see WindowsFollowTheInstalledState).
    Row(1).btnPlay.ShowWindow(platform::SW_SHOW);
    Click(Row(1).btnPlay);
    Click(Row(1).btnRemove);
    Click(Row(1).btnPause);
    ASSERT_EQ(m_owner.arrCalls.size(), 3u);
    EXPECT_EQ(m_owner.arrCalls[0], std::make_pair(std::string("PlayNow"), pSecond));
    EXPECT_EQ(m_owner.arrCalls[1], std::make_pair(std::string("Uninstall"), pSecond));
    EXPECT_EQ(m_owner.arrCalls[2], std::make_pair(std::string("OnPauseResume"), pSecond));
    EXPECT_EQ(m_owner.pLastPauseButton, &Row(1).btnPause);
    // A row removed while its button is pressed: the release calls nothing.
    CBmpButton& remove = Row(0).btnRemove;
    // Press, then remove the row, then release: the release must reach no owner call, so the log
    // stays at three entries.
    remove.SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakeLParam(2, 2));
    m_pPage->RemoveGameRow(m_owner.arrGames.GetAt(0));
    remove.SendMessage(platform::WM_LBUTTONUP, 0, platform::MakeLParam(2, 2));
    EXPECT_EQ(m_owner.arrCalls.size(), 3u);
}

TEST_F(DLG_Page_TwoTest, SizesAreWrittenInKilobytesOrMegabytesWithTheHundredsDigit)
{
    // Below 1000 KB the size is written as whole KB. From 1000 on it is divided by 1000, with one
    // digit after a comma that is cut off, not rounded: 1999 gives "1,9 MB" and 123456 gives
    // "123,4 MB".
    EXPECT_EQ(DLG_Page_Two::FormatSize(0), L"0 KB");
    EXPECT_EQ(DLG_Page_Two::FormatSize(999), L"999 KB");
    EXPECT_EQ(DLG_Page_Two::FormatSize(1000), L"1,0 MB");
    EXPECT_EQ(DLG_Page_Two::FormatSize(1500), L"1,5 MB");
    EXPECT_EQ(DLG_Page_Two::FormatSize(1999), L"1,9 MB");
    EXPECT_EQ(DLG_Page_Two::FormatSize(123456), L"123,4 MB");
}

// One state of the presentation tables, and what the row must show in it.
struct tagLine
{
    // The text of one status line, the top-left corner of its drawing rectangle in the row canvas,
    // and its COLORREF.
    std::wstring strText;
    int x, y;
    COLORREF nColor;
};
struct tagRowCase
{
    const char* pszName;
    // Puts the fresh record into the state under test before its row is added.
    std::function<void(tagGames&)> setup;
    // The resource id of the GIF the background pass must match where nothing lies over it.
    uint32_t nBackground;
    // Whether the bar's dark background shows at (530, 33).
    bool bProgress;
    std::vector<tagLine> arrLines;
    bool bThumb = true;
};

class DLG_Page_TwoRowTest : public DLG_Page_TwoTest
{
protected:
    // The row's two passes into a row bitmap, as the grid paints them.
    void Render(XFList_Row& row, MemoryCanvas& dc, bool bText)
    {
        // Runs before each pass, so a change to the record since the last render, such as bPaused
        // in the indicator test, is drawn.
        m_pPage->GetGrid().LoadRowFaces(row);
        // Cleared to black so pixels from the previous pass or case cannot leak into the
        // comparison.
        dc.FillSolidRect(Rect{0, 0, kRowWidth, kRowHeight}, 0x000000);
        // The text pass gets the row inset by 3 pixels at each side, 1 at the top and 2 at the
        // bottom.
        if (bText)
            m_pPage->DrawRowText(dc, row, 0, Rect{3, 1, kRowWidth - 3, kRowHeight - 2},
                                 platform::DT_NOPREFIX);
        else
            m_pPage->DrawRowBackground(dc, row, Rect{0, 0, kRowWidth, kRowHeight});
    }

    // The title and status lines drawn where the tables put them.
    void Expected(const std::wstring& strName, const std::vector<tagLine>& arrLines, MemoryCanvas& dc)
    {
        dc.FillSolidRect(Rect{0, 0, kRowWidth, kRowHeight}, 0x000000);
        platform::FontDescription title = platform::Font::GetDefault().GetDescription();
        title.nHeight = 20;
        title.nWeight = 700;
        // Names longer than 21 characters get a narrowed font of width 7: the 49-character name
        // does, "A game" keeps width 0.
        title.nWidth = strName.size() > 21 ? 7 : 0;
        dc.SetBkMode(platform::BackgroundMode::Transparent);
        // The inset rectangle moved 112 right and 30 down, with 31 more to the right: {115, 31,
        // 810, 118}, wider than the canvas so the title is not cut short.
        Rect rc{3 + 112, 1 + 30, kRowWidth - 3 + 112 + 31, kRowHeight - 2 + 30};
        Rect rcTitle = rc;
        dc.SelectFont(platform::Font::Create(title));
        dc.SetTextColor(0x616161);
        dc.DrawText(strName, rcTitle, platform::DT_NOPREFIX);
        // Status lines use bold 16-pixel Verdana with the Russian character set, unlike the title.
        dc.SelectFont(platform::Font::Create(
            {.strFace = L"Verdana", .nHeight = 16, .nWeight = 700, .nCharSet = platform::kRussianCharSet}));
        for (const tagLine& line : arrLines) {
            // Each line keeps rc's size, 695 x 87, but starts at the line's own (x, y).
            Rect rcLine = Rect::FromSize(line.x, line.y, rc.Width(), rc.Height());
            dc.SetTextColor(line.nColor);
            dc.DrawText(line.strText, rcLine, platform::DT_NOPREFIX);
        }
    }
};

TEST_F(DLG_Page_TwoRowTest, EachStateShowsItsBackgroundBarAndStatusLines)
{
    using resources::LoadString;
    // In both error cases this text replaces every other status line, in 0x0101FF (red in COLORREF
    // order) at x 365, and the bar is not drawn.
    const std::wstring strError = L"Server not found";
    const tagRowCase arrCases[] = {
        {"connecting",
         [](tagGames&) {},
         137,
         true,
         {{LoadString(resources::IDS_CONNECTING), 330, 36, 0x010101}}},
        {"downloading 37 %",
         [](tagGames& g) {
             g.bDownloading = true;
             g.nPercent = 37;
             g.nTotalKB = 1500;
             g.nReceivedKB = 555;
         },
         137,
         true,
         {{L"555 KB", 340, 18, 0x010101},
          {LoadString(resources::IDS_OF), 365, 36, 0x010101},
          {L"1,5 MB", 340, 54, 0x010101}}},
        {"paused download",
         [](tagGames& g) {
             g.bDownloading = true;
             g.nTotalKB = 1500;
             g.bPaused = true;
         },
         137,
         true,
         {{LoadString(resources::IDS_PAUSED), 340, 36, 0x010101}}},
        {"error while downloading",
         [&](tagGames& g) {
             g.bDownloading = true;
             g.nTotalKB = 1500;
             g.SetError(strError);
         },
         172,
         false,
         {{strError, 365, 36, 0x0101FF}}},
        {"error over installing",
         [&](tagGames& g) {
             g.bDownloaded = true;
             g.SetError(strError);
         },
         172,
         false,
         {{strError, 365, 36, 0x0101FF}}},
        {"installing",
         [](tagGames& g) { g.bDownloaded = true; },
         137,
         false,
         {{LoadString(resources::IDS_INSTALLING), 445, 36, 0x010101}}},
        {"paused before the size is known",
         [](tagGames& g) { g.bPaused = true; },
         137,
         true,
         {{LoadString(resources::IDS_PAUSED), 340, 36, 0x010101}}},
        {"installed",
         [](tagGames& g) {
             g.bDownloaded = true;
             g.bInstalled = true;
         },
         136,
         false,
         {}},
        {"download without thumbnail",
         [](tagGames& g) {
             g.bDownloading = true;
             g.nTotalKB = 999;
             g.nReceivedKB = 10;
         },
         203,
         false,
         {{L"10 KB", 340, 18, 0x010101},
          {LoadString(resources::IDS_OF), 365, 36, 0x010101},
          {L"999 KB", 340, 54, 0x010101}},
         false},
    };
    // No games at first: each case inserts its record at the head, so Row(0) is its row, and
    // removes that row at the end. The record itself stays with the owner.
    MakePage(0);
    for (const tagRowCase& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        tagGames* pGame = MakeGame(L"555", L"A game", c.bThumb);
        c.setup(*pGame);
        m_owner.arrGames.InsertAt(0, pGame);
        ASSERT_NE(m_pPage->AddGameRow(pGame), kNoRow);
        XFList_Row& row = Row(0);

        MemoryCanvas dc(kRowWidth, kRowHeight), expected(kRowWidth, kRowHeight);
        Render(row, dc, false);
        CPictureEx background(nullptr);
        // The background GIF is loaded and started separately, then drawn on black to give the
        // reference pixels.
        ASSERT_TRUE(background.LoadFromResource(c.nBackground, "GIF"));
        background.Start();
        // The background picture where nothing lies over it.
        expected.FillSolidRect(Rect{0, 0, kRowWidth, kRowHeight}, 0x000000);
        background.DrawAt(expected, 0xFF00FF, 0, 0);
        // These three points lie clear of the thumbnail, the bar and the text, so only the
        // background shows there.
        for (platform::Point pt :
             {platform::Point{200, 10}, platform::Point{300, 80}, platform::Point{660, 5}})
            EXPECT_EQ(dc.GetPixel(pt.x, pt.y), expected.GetPixel(pt.x, pt.y)) << pt.x << "," << pt.y;
        // The thumbnail at (17, 5) when there is one.
        EXPECT_EQ(dc.GetPixel(20, 8) == 0xB07030, c.bThumb);
        // The bar's dark background right of its filled part, at its place.
        EXPECT_EQ(dc.GetPixel(470 + 60, 31 + 2) == CProgressCtrlX::kBackground, c.bProgress);

        // The text pass must match the expected drawing exactly: zero differing pixels,
        // anti-aliasing included.
        Render(row, dc, true);
        Expected(L"A game", c.arrLines, expected);
        int nDiffer = 0;
        for (int y = 0; y < kRowHeight; ++y)
            for (int x = 0; x < kRowWidth; ++x)
                nDiffer += dc.GetPixel(x, y) != expected.GetPixel(x, y);
        EXPECT_EQ(nDiffer, 0);
        m_pPage->RemoveGameRow(pGame);
    }
}

TEST_F(DLG_Page_TwoRowTest, LongNamesAreNarrowedAndThePausedRowStopsItsIndicator)
{
    MakePage(0);
    // 49 characters is over the 21-character limit, so the title is narrowed. No flags are set, so
    // the status is "connecting".
    const std::wstring strLong(49, L'W');
    tagGames* pGame = MakeGame(L"700", strLong);
    m_owner.arrGames.InsertAt(0, pGame);
    ASSERT_NE(m_pPage->AddGameRow(pGame), kNoRow);
    MemoryCanvas dc(kRowWidth, kRowHeight), expected(kRowWidth, kRowHeight);
    Render(Row(0), dc, true);
    Expected(strLong, {{resources::LoadString(resources::IDS_CONNECTING), 330, 36, 0x010101}}, expected);
    int nDiffer = 0;
    for (int y = 0; y < kRowHeight; ++y)
        for (int x = 0; x < kRowWidth; ++x)
            nDiffer += dc.GetPixel(x, y) != expected.GetPixel(x, y);
    EXPECT_EQ(nDiffer, 0);

    // The busy indicator stands at (435, 28) while the download runs, not while it is paused.
    MemoryCanvas running(kRowWidth, kRowHeight), paused(kRowWidth, kRowHeight);
    Render(Row(0), running, false);
    pGame->bPaused = true;
    Render(Row(0), paused, false);
    // Some pixel in the 30 x 30 square at (435, 28) must differ between the running and paused
    // renders.
    int nIndicator = 0;
    for (int y = 28; y < 58; ++y)
        for (int x = 435; x < 465; ++x)
            nIndicator += running.GetPixel(x, y) != paused.GetPixel(x, y);
    EXPECT_GT(nIndicator, 0);
}

TEST_F(DLG_Page_TwoRowTest, WindowsFollowTheInstalledState)
{
    MakePage(1);
    tagGames* pGame = m_owner.arrGames.GetAt(0);
    XFList_Row& row = Row(0);
    // Windows are placed relative to the row's origin: from y 3, the bar lands at (450, 31), that
    // is 28 below it.
    m_pPage->PlaceRowWindows(row, platform::Point{0, 3});
    EXPECT_FALSE(row.btnPlay.IsWindowVisible());
    EXPECT_TRUE(row.btnPause.IsWindowVisible());
    EXPECT_EQ(row.progress.GetWindowRectInParent().TopLeft(), (platform::Point{450, 31}));
    pGame->bInstalled = true;
    // Installed: Play shows, and pause and the bar hide. From origin y 99, remove stands at (610,
    // 121), 22 below it.
    m_pPage->PlaceRowWindows(row, platform::Point{0, 99});
    EXPECT_TRUE(row.btnPlay.IsWindowVisible());
    EXPECT_FALSE(row.btnPause.IsWindowVisible());
    EXPECT_FALSE(row.progress.IsWindowVisible());
    EXPECT_EQ(row.btnRemove.GetWindowRectInParent().TopLeft(), (platform::Point{610, 121}));
}

TEST_F(DLG_Page_TwoRowTest, RecordWithoutNameThumbnailOrSizeShowsOnlyItsStatus)
{
    MakePage(0);
    // No name, no thumbnail and no total yet: the row still shows "connecting", drawn as for an
    // empty title.
    tagGames* pGame = MakeGame(L"701", L"", false);
    pGame->bDownloading = true; // no total yet: the size lines wait for it
    m_owner.arrGames.InsertAt(0, pGame);
    ASSERT_NE(m_pPage->AddGameRow(pGame), kNoRow);
    MemoryCanvas dc(kRowWidth, kRowHeight), expected(kRowWidth, kRowHeight);
    Render(Row(0), dc, true);
    Expected(L"", {{resources::LoadString(resources::IDS_CONNECTING), 330, 36, 0x010101}}, expected);
    int nDiffer = 0;
    for (int y = 0; y < kRowHeight; ++y)
        for (int x = 0; x < kRowWidth; ++x)
            nDiffer += dc.GetPixel(x, y) != expected.GetPixel(x, y);
    EXPECT_EQ(nDiffer, 0);
}

TEST_F(DLG_Page_TwoRowTest, RowIsBusyWhileItsWorkerMayStillChangeIt)
{
    struct tagCase
    {
        const char* pszName;
        std::function<void(tagGames&)> setup;
        bool bBusy;
        bool bMoving; // the busy picture turns on the row, so the grid repaints it
    };
    // bBusy follows whether the worker may still change the row; bMoving holds only when the busy
    // picture is shown, which excludes error and installing rows.
    const tagCase arrCases[] = {
        {"connecting", [](tagGames&) {}, true, true},
        // Retrying after an error: the row shows the error, not the busy picture.
        {"error, retrying", [](tagGames& g) { g.SetError(L"Connection problems"); }, true, false},
        {"installing", [](tagGames& g) { g.bDownloaded = true; }, true, false},
        {"paused", [](tagGames& g) { g.bPaused = true; }, false, false},
        {"installed", [](tagGames& g) { g.bInstalled = true; }, false, false},
        {"installed, updating",
         [](tagGames& g) {
             g.bInstalled = true;
             g.bUpdate = true;
         },
         true, true},
    };
    MakePage(0);
    for (const tagCase& c : arrCases) {
        SCOPED_TRACE(c.pszName);
        tagGames* pGame = MakeGame(L"702", L"Busy or not");
        c.setup(*pGame);
        m_owner.arrGames.InsertAt(0, pGame);
        ASSERT_NE(m_pPage->AddGameRow(pGame), kNoRow);
        const CGridCtrl::tagRowActivity before = m_pPage->GetRowActivity(Row(0));
        EXPECT_EQ(before.bBusy, c.bBusy);
        EXPECT_EQ(before.bMoving, c.bMoving);
        // The signature must change with the received size in every case, busy or not, so the grid
        // notices the new value.
        pGame->nReceivedKB = 77;
        EXPECT_NE(m_pPage->GetRowActivity(Row(0)).nSignature, before.nSignature);
        m_pPage->RemoveGameRow(pGame);
    }
}

// The busy picture's animation turns only while a row on screen shows it: an error, a pause or
// the end of the download lets it rest, and the next download wakes it.
TEST_F(DLG_Page_TwoTest, BusyPictureTurnsOnlyWhileARowShowsIt)
{
    MakePage(1);
    tagGames* pGame = m_owner.arrGames.GetAt(0);
    CGridCtrl& grid = m_pPage->GetGrid();
    // Paints the page and the grid, then runs one repaint tick, after which the busy picture's
    // running state reflects the row.
    auto look = [&] {
        m_pPage->UpdateWindow();
        grid.UpdateWindow();
        grid.OnRepaintTick();
    };
    look();
    EXPECT_TRUE(m_pPage->IsBusyPictureRunning()) << "downloading";
    // Each change to the record is followed by look(), since the animation state is only decided
    // during paint and tick.
    pGame->SetError(L"Connection problems");
    look();
    EXPECT_FALSE(m_pPage->IsBusyPictureRunning()) << "an error in the row";
    pGame->ClearError();
    look();
    EXPECT_TRUE(m_pPage->IsBusyPictureRunning()) << "downloading again";
    pGame->bPaused = true;
    look();
    EXPECT_FALSE(m_pPage->IsBusyPictureRunning()) << "paused";
    pGame->bPaused = false;
    pGame->bInstalled = true;
    look();
    EXPECT_FALSE(m_pPage->IsBusyPictureRunning()) << "installed";
}

} // namespace

// A row's progress repaints the page ten times a second during a download; while another
// top-level window has the keyboard (the error dialog), those paints leave the focus there and
// every key typed into the dialog's field arrives. Back in front, the list takes it again.
TEST_F(DLG_Page_TwoTest, PaintsDoNotTakeTheFocusFromAnotherActiveWindow)
{
    // Right after the first paint the grid, not the page, holds the focus.
    MakePage(3);
    m_main.UpdateWindow();
    EXPECT_EQ(platform::Window::GetFocus(), &m_pPage->GetGrid());
    platform::Window dialog;
    platform::EditControl edit;
    ASSERT_TRUE(
        dialog.Create(nullptr, Rect{100, 100, 400, 200}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
    ASSERT_TRUE(edit.Create(&dialog, Rect{10, 10, 290, 34},
                            platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP, 1038));
    edit.SetFocus();
    const std::wstring strTyped = L"It stopped at 40 %";
    // Every character is preceded by a full paint, so each key arrives after a paint that could
    // have taken the focus.
    for (wchar_t ch : strTyped) {
        m_pPage->Invalidate();
        m_main.UpdateWindow();
        platform::InputEvent event;
        event.nWindow = dialog.GetNativeId();
        event.nKind = platform::InputEvent::Kind::Text;
        event.strText = std::wstring(1, ch);
        m_pSystem->InjectInput(event);
        m_pSystem->PumpPending();
    }
    EXPECT_EQ(edit.GetWindowText(), strTyped);
    EXPECT_EQ(platform::Window::GetFocus(), &edit);

    // With the dialog gone, the next paint hands the focus back to the grid.
    dialog.DestroyWindow();
    m_pPage->Invalidate();
    m_main.UpdateWindow();
    EXPECT_EQ(platform::Window::GetFocus(), &m_pPage->GetGrid());
}
