// brevanto-control-gallery OUTPUT_FOLDER
//
// Renders every skinned control of the launcher in each of its states for review, through the
// controls' own paint code: each state is a real control window on a headless window system (SDL's
// dummy driver), created where the launcher puts it over the window background it sits on there,
// driven into the state by injected mouse input and timer ticks, and read back from the window's
// pixels. Controls that their owner paints (the list rows' buttons and progress bars) are painted
// with their DrawAt or PaintAt by the stage, as the list grid does. Writes one PNG per kind:
// gallery-buttons.png, gallery-progress.png, gallery-scrollbar.png and gallery-link.png, each state
// a labelled cell. Exit 0 on success, 1 with a message otherwise.

#include "GallerySheet.h"
#include "GalleryStage.h"

#include "controls/CBmpButton.h"
#include "controls/CHyperLink.h"
#include "controls/CProgressCtrlX.h"
#include "controls/CSkinVerticleScrollbar.h"
#include "net/ServerHost.h"
#include "platform/text/Text.h"
#include "platform/window/DialogTemplate.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using gallery::Crop;
using gallery::Director;
using gallery::Pictures;
using gallery::Sheet;
using gallery::Stage;
using gallery::Zoom;
using platform::COLORREF;
using platform::Point;
using platform::Rect;
using platform::Surface;

constexpr COLORREF kMagenta = 0xFF00FF;
constexpr COLORREF kHoverText = 0xB6FFFF;
// Room around a control in its cell, so that its edges show against what it sits on.
constexpr int kPad = 6;

// The launcher's fonts that the controls get from their owners.
struct Fonts
{
    platform::Font pagePlain = MakeSkinFont(16, platform::kFontWeightNormal);
    // What CBmpButton makes for its own caption font, to measure captions with.
    platform::Font buttonCaption = MakeSkinFont(18, platform::kFontWeightBold);
    platform::Font boldArial = [] {
        platform::FontDescription desc;
        desc.strFace = L"Arial";
        desc.nWeight = platform::kFontWeightBold;
        return platform::Font::Create(desc);
    }();
};

// Marks what lies outside the main window's outline (bitmap 140, white outside) with a checker:
// the launcher's window shape hides it. rcCrop is the part of the main window the shot shows.
void MaskOutsideMainWindow(Surface& shot, const Rect& rcCrop, Pictures& pictures)
{
    const Surface* pOutline = pictures.Get(140, "BITMAP");
    if (!pOutline)
        return;
    for (int y = 0; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x) {
            const int ox = rcCrop.left + x, oy = rcCrop.top + y;
            const bool bInside = ox < pOutline->GetWidth() && oy < pOutline->GetHeight() &&
                                 (pOutline->GetPixel(ox, oy) & 0xFFFFFF) != 0xFFFFFF;
            if (!bInside)
                shot.SetPixel(x, y, ((ox / 4 + oy / 4) % 2) ? 0xFF3A3A3A : 0xFF4A4A4A);
        }
    }
}

// The backgrounds the controls sit on, made once.
struct Backdrops
{
    explicit Backdrops(Pictures& pictures)
        : mainWindow(gallery::MainWindowBackdrop(pictures)), listPage(gallery::ListPageBackdrop(pictures)),
          installedRow(gallery::ListRowBackdrop(pictures, 136)),
          downloadRow(gallery::ListRowBackdrop(pictures, 137)),
          detailPage(gallery::DetailPageBackdrop(pictures))
    {
    }

    Surface mainWindow;
    Surface listPage;
    Surface installedRow;
    Surface downloadRow;
    Surface detailPage;
};

// ---- Buttons -------------------------------------------------------------------------------

enum class Backdrop
{
    MainWindow,
    InstalledRow,
    DownloadRow,
    DetailPage,
};

// A launcher button as its owner sets it up.
struct ButtonSpec
{
    const wchar_t* pszTitle = nullptr;
    Backdrop backdrop = Backdrop::MainWindow;
    Rect rcWindow = {};                    // in the backdrop's window
    std::optional<Point> ptOwnerDraw = {}; // where the list grid draws it; none: it paints itself
    int nNormal = -1, nHover = -1, nPressed = -1;
    COLORREF nKey = kMagenta;
    const wchar_t* pszCaption = nullptr;
    int nMarginLeft = 0, nMarginTop = 0, nMarginRight = 0, nMarginBottom = 0;
    COLORREF nText = 0;
    std::optional<COLORREF> nHoverText = {};
    bool bToggle = false;
    bool bPagePlainFont = false;
};

const ButtonSpec kButtons[] = {
    {.pszTitle = L"Download (1015, banner; faces keyed 0xE600FF)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {550, 450, 705, 493},
     .nNormal = 160,
     .nHover = 161,
     .nPressed = 162,
     .nKey = 0xE600FF,
     .pszCaption = L"Download",
     .nMarginLeft = -48,
     .nMarginTop = -12,
     .nHoverText = kHoverText},
    {.pszTitle = L"Update notice (1027; no pictures, toggle, the page's plain font)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {10, 526, 210, 546},
     .pszCaption = L"Update found! Click to update",
     .nMarginTop = -1,
     .nText = 0xC8FFC8,
     .nHoverText = 0xFFFFFF,
     .bToggle = true,
     .bPagePlainFont = true},
    {.pszTitle = L"\"Game\" tab (1004, toggle)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {385, 31, 550, 68},
     .nNormal = 152,
     .nHover = 152,
     .nPressed = 153,
     .pszCaption = L"Game",
     .nMarginLeft = -70,
     .nMarginTop = -8,
     .nHoverText = kHoverText,
     .bToggle = true},
    {.pszTitle = L"\"All games\" tab (1005, toggle)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {550, 31, 715, 68},
     .nNormal = 147,
     .nHover = 147,
     .nPressed = 151,
     .pszCaption = L"All games",
     .nMarginLeft = -44,
     .nMarginTop = -8,
     .nHoverText = kHoverText,
     .bToggle = true},
    {.pszTitle = L"Minimise (1026)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {635, 0, 680, 25},
     .nNormal = 144,
     .nHover = 145,
     .nPressed = 146},
    {.pszTitle = L"Close (1025)",
     .backdrop = Backdrop::MainWindow,
     .rcWindow = {680, 0, 725, 25},
     .nNormal = 141,
     .nHover = 142,
     .nPressed = 143},
    {.pszTitle = L"Exit (1007, game page)",
     .backdrop = Backdrop::DetailPage,
     .rcWindow = platform::DialogUnitsToPixels(125, 87, 103, 27),
     .nNormal = 198,
     .nHover = 199,
     .nPressed = 200,
     .pszCaption = L"Exit",
     .nMarginLeft = -62,
     .nMarginTop = -12,
     .nMarginRight = 20,
     .nHoverText = kHoverText},
    {.pszTitle = L"Play now (200, list row, drawn by the grid at 460, 28)",
     .backdrop = Backdrop::InstalledRow,
     .rcWindow = {460, 28, 570, 69},
     .ptOwnerDraw = Point{460, 28},
     .nNormal = 169,
     .nHover = 170,
     .nPressed = 171,
     .pszCaption = L"Play now",
     .nMarginLeft = -38,
     .nMarginTop = -7,
     .nMarginRight = 20,
     .nText = 0x010101,
     .nHoverText = kHoverText},
    {.pszTitle = L"Remove (50, list row, drawn by the grid at 610, 22)",
     .backdrop = Backdrop::InstalledRow,
     .rcWindow = Rect::FromSize(610, 22, 38, 41),
     .ptOwnerDraw = Point{610, 22},
     .nNormal = 155,
     .nHover = 157,
     .nPressed = 156},
    {.pszTitle = L"Pause (300, list row, toggle, drawn by the grid at 548, 26)",
     .backdrop = Backdrop::DownloadRow,
     .rcWindow = Rect::FromSize(550, 28, 30, 30),
     .ptOwnerDraw = Point{548, 26},
     .nNormal = 201,
     .nHover = 170,
     .nPressed = 169,
     .bToggle = true},
};

enum class Look
{
    Normal,
    Hover,
    Pressed,
    Latched,
    Disabled,
    BlinkOn,
    BlinkOff,
};

constexpr Look kLooks[] = {Look::Normal,   Look::Hover,   Look::Pressed, Look::Latched,
                           Look::Disabled, Look::BlinkOn, Look::BlinkOff};

const wchar_t* LookName(Look look)
{
    switch (look) {
    case Look::Normal:
        return L"normal";
    case Look::Hover:
        return L"hover";
    case Look::Pressed:
        return L"pressed";
    case Look::Latched:
        return L"latched (toggle)";
    case Look::Disabled:
        return L"disabled";
    case Look::BlinkOn:
        return L"blink on";
    case Look::BlinkOff:
        return L"blink off";
    }
    return L"";
}

class Gallery
{
public:
    Gallery(Director& director, Pictures& pictures, const Fonts& fonts)
        : m_director(director), m_pictures(pictures), m_fonts(fonts), m_backdrops(pictures)
    {
    }

    Sheet Buttons();
    Sheet Progress();
    Sheet Scrollbar();
    Sheet Link();
    bool AnyFailed() const { return m_bFailed; }

private:
    const Surface& BackdropOf(Backdrop backdrop) const;
    Surface RenderButton(const ButtonSpec& spec, Look look);
    void WarnIfCaptionCut(const ButtonSpec& spec) const;
    Surface RenderDownloadRow(int nPercent, bool bPaused);
    Surface RenderScrollbar(double nFraction, int nLook, int& nThumbTop);
    Surface RenderLink(int nRow, int nState);

    // A stage or control window that could not be made: its cell stays empty.
    Surface Failed()
    {
        m_bFailed = true;
        return Surface();
    }

    Director& m_director;
    Pictures& m_pictures;
    const Fonts& m_fonts;
    Backdrops m_backdrops;
    bool m_bFailed = false;
};

const Surface& Gallery::BackdropOf(Backdrop backdrop) const
{
    switch (backdrop) {
    case Backdrop::InstalledRow:
        return m_backdrops.installedRow;
    case Backdrop::DownloadRow:
        return m_backdrops.downloadRow;
    case Backdrop::DetailPage:
        return m_backdrops.detailPage;
    case Backdrop::MainWindow:
        break;
    }
    return m_backdrops.mainWindow;
}

Surface Gallery::RenderButton(const ButtonSpec& spec, Look look)
{
    const Surface& backdrop = BackdropOf(spec.backdrop);
    // What the button may cover: its window; where the grid draws it, its picture at that point;
    // and the room its margins give the caption.
    Rect rcShown = spec.rcWindow;
    const Point ptAt = spec.ptOwnerDraw.value_or(spec.rcWindow.TopLeft());
    if (spec.nNormal >= 0) {
        if (const Surface* pFace = m_pictures.Get(static_cast<uint32_t>(spec.nNormal));
            pFace && spec.ptOwnerDraw)
            rcShown =
                Rect::Union(rcShown, Rect::FromSize(ptAt.x, ptAt.y, pFace->GetWidth(), pFace->GetHeight()));
    }
    if (spec.pszCaption) {
        rcShown = Rect::Union(rcShown, Rect{ptAt.x - spec.nMarginLeft, ptAt.y - spec.nMarginTop,
                                            ptAt.x + spec.rcWindow.Width() + spec.nMarginRight,
                                            ptAt.y + spec.rcWindow.Height() + spec.nMarginBottom});
    }
    rcShown.Inflate(kPad, kPad);
    const Rect rcCrop = Rect::Intersect(rcShown, backdrop.GetBounds());

    Stage stage;
    CBmpButton button;
    if (!stage.Open(backdrop, rcCrop) ||
        !button.Create(L"", platform::WS_VISIBLE, stage.Place(spec.rcWindow), &stage, 1))
        return Failed();
    if (spec.nNormal >= 0)
        button.SetImages(spec.nNormal, "GIF", spec.nHover, "GIF", spec.nPressed, "GIF", -1, "GIF");
    button.SetTransparentColor(spec.nKey);
    if (spec.pszCaption) {
        button.SetCaption(spec.pszCaption);
        button.SetTextMargins(spec.nMarginLeft, spec.nMarginTop, spec.nMarginRight, spec.nMarginBottom);
        button.SetTextColor(spec.nText);
    }
    if (spec.nHoverText)
        button.SetHoverTextColor(*spec.nHoverText);
    if (spec.bPagePlainFont)
        button.SetFontOverride(&m_fonts.pagePlain);
    button.SetToggle(spec.bToggle);
    if (spec.ptOwnerDraw) {
        button.SetPaintedByOwner(true);
        stage.paintOwned = [&button, pt = *spec.ptOwnerDraw](platform::Canvas& dc) {
            button.DrawAt(dc, pt.x, pt.y);
        };
    }
    stage.UpdateWindow();

    // The blink's clock is the gallery's, and so are its ticks: the window timer is stopped.
    uint32_t nNow = 1000;
    button.SetClock([&nNow] { return nNow; });
    const Rect rcButton = stage.Place(spec.rcWindow);
    const Point ptCentre{(rcButton.left + rcButton.right) / 2, (rcButton.top + rcButton.bottom) / 2};
    switch (look) {
    case Look::Normal:
        break;
    case Look::Hover:
        m_director.MoveTo(stage, ptCentre);
        break;
    case Look::Pressed:
        m_director.MoveTo(stage, ptCentre);
        m_director.Press(stage, ptCentre);
        break;
    case Look::Latched:
        button.SetToggle(true);
        button.SetReleased(false);
        break;
    case Look::Disabled:
        button.SetState(CBmpButton::State::Disabled);
        break;
    case Look::BlinkOn:
    case Look::BlinkOff:
        button.StartBlink(4000);
        button.KillTimer(CBmpButton::kBlinkTimer);
        if (look == Look::BlinkOff) {
            nNow += CBmpButton::kBlinkInterval;
            button.SendMessage(platform::WM_TIMER, CBmpButton::kBlinkTimer);
        }
        break;
    }
    Surface shot = m_director.Snapshot(stage, spec.ptOwnerDraw.has_value(),
                                       std::wstring(spec.pszTitle) + L", " + LookName(look));
    if (look == Look::Pressed)
        m_director.Release(stage, ptCentre);
    if (spec.backdrop == Backdrop::MainWindow)
        MaskOutsideMainWindow(shot, rcCrop, m_pictures);
    return shot;
}

void Gallery::WarnIfCaptionCut(const ButtonSpec& spec) const
{
    // The caption has the button's rectangle grown by its margins.
    const platform::Font& font = spec.bPagePlainFont ? m_fonts.pagePlain : m_fonts.buttonCaption;
    const int nWidth = font.GetTextWidth(spec.pszCaption);
    const int nRoom = spec.rcWindow.Width() + spec.nMarginLeft + spec.nMarginRight;
    if (nWidth > nRoom) {
        std::fprintf(
            stderr,
            "brevanto-control-gallery: %s: the caption is %d px wide in %s, the button leaves it %d px\n",
            platform::ToUtf8(spec.pszTitle).c_str(), nWidth, font.GetFamily().c_str(), nRoom);
    }
}

Sheet Gallery::Buttons()
{
    Sheet sheet(L"CBmpButton: the launcher's buttons in every state (a toggle button keeps its hover look "
                L"when pressed; its owner latches it)");
    for (const ButtonSpec& spec : kButtons) {
        if (spec.pszCaption)
            WarnIfCaptionCut(spec);
        std::vector<Sheet::Cell> arrCells;
        for (Look look : kLooks)
            arrCells.push_back({LookName(look), RenderButton(spec, look)});
        sheet.AddRow(spec.pszTitle, std::move(arrCells));
    }
    return sheet;
}

// ---- Progress bar ----------------------------------------------------------------------------

// The part of a downloading row around the bar: frame 158, the bar, busy indicator 159, pause.
constexpr Rect kDownloadCrop{424, 16, 594, 70};
constexpr Point kBarAt{470, 31};

Surface Gallery::RenderDownloadRow(int nPercent, bool bPaused)
{
    Stage stage;
    CProgressCtrlX bar;
    CBmpButton pause;
    const Surface& backdrop = m_backdrops.downloadRow;
    if (!stage.Open(backdrop, kDownloadCrop) ||
        !bar.Create(&stage, stage.Place(Rect{450, 28, 524, 52}), platform::WS_CHILD | platform::WS_VISIBLE,
                    450) ||
        !pause.Create(L"", platform::WS_VISIBLE, stage.Place(Rect::FromSize(550, 28, 30, 30)), &stage, 300))
        return Failed();
    // As the list page's InsertGameRow sets the bar up; its window stands where the grid moves it
    // (450, 28), but the grid paints it at (470, 31).
    bar.bOwnerPainted = true;
    bar.SetBarRange(0, 100);
    bar.SetBarPos(0);
    bar.pTextFont = &m_fonts.boldArial;
    bar.SetGradient(0x00B400, 0x00FF00);
    const COLORREF arrGradient[] = {0x00B400, 0x00FF00};
    bar.SetGradientList(arrGradient);
    bar.SetTextFormat(L"%d%%", CProgressCtrlX::kTextPercent);
    bar.clrTextBar = 0xFFFFFF;
    bar.clrTextEmpty = 0xFFFFFF;
    pause.SetImages(201, "GIF", 170, "GIF", 169, "GIF");
    pause.SetPaintedByOwner(true);
    pause.SetToggle(true);
    if (bPaused)
        pause.SetReleased(false);
    // What the row's paint draws of a download: the position, then bar, indicator and pause button.
    bar.SetBarPos(nPercent);
    stage.paintOwned = [&](platform::Canvas& dc) {
        bar.PaintAt(dc, kBarAt.x, kBarAt.y);
        if (!bPaused)
            m_pictures.Blit(dc, 159, 435, 28);
        pause.DrawAt(dc, 548, 26);
    };
    return m_director.Snapshot(stage, true, L"download row");
}

Sheet Gallery::Progress()
{
    Sheet sheet(L"CProgressCtrlX: a games list row's bar (74 x 24 at 470, 31; 0x00B400 to 0x00FF00, "
                L"\"%d%%\" in bold Arial, white)");
    struct Case
    {
        const wchar_t* pszLabel;
        int nPercent;
        bool bPaused;
    };
    const Case arrCases[] = {
        {L"0 %", 0, false},     {L"37 %", 37, false},        {L"50 %", 50, false},
        {L"100 %", 100, false}, {L"37 %, paused", 37, true},
    };
    std::vector<Sheet::Cell> arrRow, arrZoomed;
    for (const Case& c : arrCases) {
        Surface shot = RenderDownloadRow(c.nPercent, c.bPaused);
        const Rect rcBar =
            Rect::FromSize(kBarAt.x - kDownloadCrop.left, kBarAt.y - kDownloadCrop.top, 74, 24);
        arrZoomed.push_back({c.pszLabel, Zoom(Crop(shot, rcBar), 4)});
        arrRow.push_back({c.pszLabel, std::move(shot)});
    }
    sheet.AddRow(L"In the row: frame 158, the bar, busy indicator 159 (not while paused), pause button",
                 arrRow);
    sheet.AddRow(L"The bar alone, 4 x", arrZoomed);
    return sheet;
}

// ---- Scrollbar -------------------------------------------------------------------------------

constexpr Rect kBarWindow{728, 32, 743, 333};
// The static's notify style, which the list page gives the bar.
constexpr uint32_t kStaticNotify = 0x100;
constexpr Rect kScrollCrop{676, 24, 748, 342};

// nLook: 0 idle, 1 hover, 2 pressed.
Surface Gallery::RenderScrollbar(double nFraction, int nLook, int& nThumbTop)
{
    Stage stage;
    CSkinVerticleScrollbar bar;
    if (!stage.Open(m_backdrops.listPage, kScrollCrop) ||
        !bar.Create(&stage, stage.Place(kBarWindow),
                    platform::WS_CHILD | platform::WS_VISIBLE | kStaticNotify, 0xFFFF))
        return Failed();
    bar.LoadHandCursor();
    bar.LoadPictures();
    stage.UpdateWindow();
    bar.SetThumbFraction(nFraction);
    const Rect rcBar = stage.Place(kBarWindow);
    const Point ptThumb{rcBar.left + 7, rcBar.top + bar.GetThumbY() + CSkinVerticleScrollbar::kThumbGrip};
    if (nLook >= 1)
        m_director.MoveTo(stage, ptThumb);
    if (nLook == 2)
        m_director.Press(stage, ptThumb);
    nThumbTop = rcBar.top + bar.GetThumbY();
    Surface shot = m_director.Snapshot(stage, false, L"scrollbar");
    if (nLook == 2)
        m_director.Release(stage, ptThumb);
    return shot;
}

Sheet Gallery::Scrollbar()
{
    Sheet sheet(L"CSkinVerticleScrollbar: the games list's bar (15 x 301 at 728, 32 of the page)");
    const wchar_t* arrLooks[] = {L"Thumb 181 (idle)", L"Thumb 183 (pointer over it)", L"Thumb 182 (pressed)"};
    const std::pair<const wchar_t*, double> arrPlaces[] = {{L"top", 0.0}, {L"middle", 0.5}, {L"end", 1.0}};
    for (int nLook = 0; nLook < 3; ++nLook) {
        std::vector<Sheet::Cell> arrCells;
        std::vector<Sheet::Cell> arrZoomed;
        for (const auto& [pszPlace, nFraction] : arrPlaces) {
            int nThumbTop = 0;
            Surface shot = RenderScrollbar(nFraction, nLook, nThumbTop);
            arrZoomed.push_back({std::wstring(pszPlace) + L", 4 x",
                                 Zoom(Crop(shot, Rect{46, nThumbTop - 6, 72, nThumbTop + 34}), 4)});
            arrCells.push_back({pszPlace, std::move(shot)});
        }
        for (Sheet::Cell& cell : arrZoomed)
            arrCells.push_back(std::move(cell));
        sheet.AddRow(arrLooks[nLook], std::move(arrCells));
    }
    return sheet;
}

// ---- Hyperlink -------------------------------------------------------------------------------

constexpr Rect kLinkWindow{630, 526, 750, 546};
constexpr Rect kLinkCrop{612, 514, 750, 552};
// The id of the link's timer that watches for the pointer to leave.
constexpr uintptr_t kLinkWatchTimer = 100;

// nRow 0: the support link as the main window sets it up; 1 to 3: the control's own colours in
// underline modes -1, 0 and 1. nState 0 normal, 1 hot, 2 visited, 3 hot and left again (the
// pointer moves off and the watch timer ticks, as the control's tests tick it).
Surface Gallery::RenderLink(int nRow, int nState)
{
    Stage stage;
    CHyperLink link;
    // The main window's dialog font is the link's own until the main window gives it the page's.
    const platform::Font* pFont = nRow == 0 ? &platform::Font::GetDefault() : &m_fonts.pagePlain;
    if (!stage.Open(m_backdrops.mainWindow, kLinkCrop, pFont) ||
        !link.Create(&stage, stage.Place(kLinkWindow),
                     platform::WS_CHILD | platform::WS_VISIBLE | CHyperLink::SS_NOTIFY, 1029,
                     L"Contact support"))
        return Failed();
    if (nRow == 0) {
        link.SetUnderlineMode(0);
        link.SetWindowText(L"Contact support");
        link.SetTarget(GetServerWwwHost() + L"/support/", L"");
        link.SetLinkColors(0xC8FFC8, 0xFFFFFF, 0xFFFFFF);
        link.MoveWindow(stage.Place(kLinkWindow));
        link.SendMessage(platform::WM_SETFONT, reinterpret_cast<platform::WPARAM>(&m_fonts.pagePlain), 1);
        link.SetCustomFont(&m_fonts.pagePlain);
    } else {
        link.SetTarget(GetServerWwwHost() + L"/support/", L"");
        link.SetUnderlineMode(nRow - 2);
    }
    stage.UpdateWindow();
    const Rect rcLink = link.GetWindowRectInParent();
    if (nState == 1 || nState == 3)
        m_director.MoveTo(stage, Point{(rcLink.left + rcLink.right) / 2, (rcLink.top + rcLink.bottom) / 2});
    if (nState == 2)
        link.MarkVisited(true);
    if (nState == 3) {
        m_director.MoveTo(stage, Point{2, 2});
        link.SendMessage(platform::WM_TIMER, kLinkWatchTimer);
    }
    Surface shot = m_director.Snapshot(stage, false, L"link");
    MaskOutsideMainWindow(shot, kLinkCrop, m_pictures);
    return shot;
}

Sheet Gallery::Link()
{
    Sheet sheet(L"CHyperLink: \"Contact support\" on the main window's status line (630, 526)");
    const wchar_t* arrRows[] = {
        L"As the main window sets it: never underlined, 0xC8FFC8 / visited 0xFFFFFF / hot 0xFFFFFF, "
        L"the page's plain font",
        L"The control's own colours, underline mode -1 (underlined while hot)",
        L"The control's own colours, underline mode 0 (never)",
        L"The control's own colours, underline mode 1 (always)",
    };
    const wchar_t* arrStates[] = {L"normal", L"hot", L"visited", L"hot, then left"};
    for (int nRow = 0; nRow < 4; ++nRow) {
        std::vector<Sheet::Cell> arrCells;
        std::vector<Sheet::Cell> arrZoomed;
        for (int nState = 0; nState < 4; ++nState) {
            Surface shot = RenderLink(nRow, nState);
            arrZoomed.push_back({std::wstring(arrStates[nState]) + L", 2 x", Zoom(shot, 2)});
            arrCells.push_back({arrStates[nState], std::move(shot)});
        }
        for (Sheet::Cell& cell : arrZoomed)
            arrCells.push_back(std::move(cell));
        sheet.AddRow(arrRows[nRow], std::move(arrCells));
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brevanto-control-gallery OUTPUT_FOLDER\n");
        return 1;
    }
    const std::string strFolder = argv[1];
    std::string strError;
    std::unique_ptr<Director> pDirector = Director::Start(strError);
    if (!pDirector) {
        std::fprintf(stderr, "brevanto-control-gallery: no headless display: %s\n", strError.c_str());
        return 1;
    }
    Pictures pictures("brevanto-control-gallery");
    Fonts fonts;
    bool bOk = true;
    {
        Gallery gallery(*pDirector, pictures, fonts);
        bOk = gallery.Buttons().Save(strFolder + "/gallery-buttons.png") && bOk;
        bOk = gallery.Progress().Save(strFolder + "/gallery-progress.png") && bOk;
        bOk = gallery.Scrollbar().Save(strFolder + "/gallery-scrollbar.png") && bOk;
        bOk = gallery.Link().Save(strFolder + "/gallery-link.png") && bOk;
        bOk = !gallery.AnyFailed() && bOk;
    }
    if (!bOk || pictures.AnyMissing()) {
        std::fprintf(stderr, "brevanto-control-gallery: could not render every control into %s\n",
                     strFolder.c_str());
        return 1;
    }
    return 0;
}
