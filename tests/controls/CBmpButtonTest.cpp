// Suite: threaded
#include "controls/CBmpButton.h"

#include "controls/CPictureEx.h"
#include "platform/display/SdlDisplay.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/Dialog.h"
#include "platform/window/ForwardingDisplay.h"
#include "platform/window/MessageMap.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"
#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The banner's Download button faces, 155 x 43, keyed with their own colour, and the Exit face
// standing in as a disabled picture that differs from all three.
constexpr int kFaceNormal = 160;
constexpr int kFaceHover = 161;
constexpr int kFacePressed = 162;
constexpr int kFaceDisabled = 198;
constexpr COLORREF kFaceKey = 0xE600FF;
constexpr COLORREF kPaper = 0x404040;
constexpr uint32_t kButtonId = 1015;
constexpr Rect kButtonRect = Rect::FromSize(20, 30, 155, 43); // in the parent
constexpr Point kOverButton{97, 51};
constexpr Point kOffButton{300, 150};
constexpr Point kParentOrigin{100, 100}; // on the screen
constexpr Rect kSiblingRect{250, 30, 350, 80};

// Where the test has put the pointer, and every cursor the button system asked for.
struct PointerState
{
    Point ptScreen;
    std::vector<CursorKind> arrCursors;
};

// The SDL display, with the pointer where the injected input says it is (the dummy driver has no
// pointer of its own) and a record of the cursors set.
class PointerDisplay final : public ForwardingDisplay
{
public:
    PointerDisplay(std::unique_ptr<DisplayDriver> pInner, std::shared_ptr<PointerState> pState)
        : ForwardingDisplay(std::move(pInner)), m_pState(std::move(pState))
    {
    }

    void SetCursor(CursorKind nCursor) override
    {
        m_pState->arrCursors.push_back(nCursor);
        ForwardingDisplay::SetCursor(nCursor);
    }
    Point GetCursorPos() override { return m_pState->ptScreen; }

private:
    std::shared_ptr<PointerState> m_pState;
};

struct Note
{
    WPARAM wParam;
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
    void* pData;
};

// A top-level window on paper that records the notifications it gets and the parts it paints.
class ParentWindow : public Window
{
public:
    ~ParentWindow() override { DestroyWindow(); }

    std::vector<Note> arrNotes;
    std::function<void(const Note&)> onNotify;
    std::vector<Rect> arrPaintRects;
    // Drawn over the paper, as an owner draws the buttons it paints itself.
    std::function<void(Canvas&)> paintOwned;

    std::vector<UINT> Codes() const
    {
        std::vector<UINT> arrCodes;
        for (const Note& note : arrNotes)
            arrCodes.push_back(note.code);
        return arrCodes;
    }

protected:
    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&Window::GetMessageMap(),
                                    {platform::OnMessage(WM_NOTIFY, &ParentWindow::OnNotify)});
        return map;
    }
    void OnDefaultPaint(Canvas& dc) override
    {
        arrPaintRects.push_back(dc.GetClipBox());
        dc.FillSolidRect(GetClientRect(), kPaper);
        if (paintOwned)
            paintOwned(dc);
    }

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam)
    {
        const auto& nm = *reinterpret_cast<const NMBMPBUTTON*>(lParam);
        Note note{wParam, nm.hdr.hwndFrom, nm.hdr.idFrom, nm.hdr.code, nm.pData};
        arrNotes.push_back(note);
        if (onNotify)
            onNotify(note);
        return 0;
    }
};

class CountingWindow : public Window
{
public:
    ~CountingWindow() override { DestroyWindow(); }
    int nPaints = 0;

protected:
    void OnDefaultPaint(Canvas& dc) override
    {
        ++nPaints;
        dc.FillSolidRect(GetClientRect(), 0x808080);
    }
};

// A button that counts its own paints and notes when its pictures ask for a repaint.
class CountingButton : public CBmpButton
{
public:
    ~CountingButton() override { DestroyWindow(); }
    int nPaints = 0;
    std::vector<std::chrono::steady_clock::time_point> arrRepaintRequests;

protected:
    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(
            &CBmpButton::GetMessageMap(), {[](Window& window, UINT nMsg, WPARAM, LPARAM, LRESULT&) {
                auto& button = static_cast<CountingButton&>(window);
                if (nMsg == WM_PAINT)
                    ++button.nPaints;
                else if (nMsg == WM_INVALIDATE)
                    button.arrRepaintRequests.push_back(std::chrono::steady_clock::now());
                return false;
            }});
        return map;
    }
};

enum class Face
{
    Normal,
    Hover,
    Pressed,
    Disabled,
    None,  // nothing of any face: the parent's paper alone
    Other, // something else
};

const char* FaceName(Face face)
{
    constexpr std::array<const char*, 6> arrNames = {"normal",   "hover", "pressed",
                                                     "disabled", "none",  "other"};
    return arrNames[static_cast<size_t>(face)];
}

class CBmpButtonTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string strError;
        auto pInner = OpenSdlDisplay(strError);
        ASSERT_TRUE(pInner) << strError;
        m_pPointer = std::make_shared<PointerState>();
        m_pSystem = WindowSystem::Start(std::make_unique<PointerDisplay>(std::move(pInner), m_pPointer));
        ASSERT_TRUE(m_pSystem);
        for (int nId : {kFaceNormal, kFaceHover, kFacePressed, kFaceDisabled}) {
            CPictureEx picture(nullptr);
            ASSERT_TRUE(picture.LoadFromResource(static_cast<uint32_t>(nId), "GIF")) << nId;
            picture.Start();
            m_arrFaces.push_back(picture.GetDisplay());
        }
    }

    // The parent at its place on the screen, with the button and a sibling beside it.
    void MakeScene(CBmpButton& button, bool bWithFaces = true)
    {
        ASSERT_TRUE(m_parent.Create(nullptr, Rect::FromSize(kParentOrigin.x, kParentOrigin.y, 400, 200),
                                    WS_POPUP | WS_VISIBLE, 0));
        ASSERT_TRUE(m_sibling.Create(&m_parent, kSiblingRect, WS_CHILD | WS_VISIBLE, 7));
        ASSERT_TRUE(button.Create(L"", WS_VISIBLE, kButtonRect, &m_parent, kButtonId));
        if (bWithFaces) {
            EXPECT_TRUE(button.SetImages(kFaceNormal, "GIF", kFaceHover, "GIF", kFacePressed, "GIF",
                                         kFaceDisabled, "GIF"));
        }
        button.SetTransparentColor(kFaceKey);
        button.SetData(&m_nDataSentinel);
        Drain();
        m_parent.UpdateWindow();
    }

    void Drain()
    {
        while (m_pSystem->PumpPending()) {
        }
    }

    // Injects a mouse event at a point of the top-level window, with the pointer there, and
    // handles it.
    void Mouse(Window& top, InputEvent::Kind nKind, Point pt, int nButton = 0, int nClicks = 1)
    {
        Point ptScreen = top.ClientToScreen(pt);
        m_pPointer->ptScreen = ptScreen;
        InputEvent event;
        event.nKind = nKind;
        event.nWindow = top.GetNativeId();
        event.pt = pt;
        event.nButton = nButton;
        event.nClicks = nClicks;
        m_pSystem->InjectInput(event);
        Drain();
    }
    void MoveTo(Point pt) { Mouse(m_parent, InputEvent::Kind::MouseMove, pt); }
    void Press(Point pt, int nClicks = 1) { Mouse(m_parent, InputEvent::Kind::MouseDown, pt, 1, nClicks); }
    void Release(Point pt) { Mouse(m_parent, InputEvent::Kind::MouseUp, pt, 1); }
    void HoverTick(CBmpButton& button) { button.SendMessage(WM_TIMER, CBmpButton::kHoverTimer); }

    // Which face the parent's surface shows at the button's place: the one whose every drawn
    // pixel (all but its key colour) is there.
    Face ShownFace()
    {
        m_parent.UpdateWindow();
        const Surface& surface = *m_parent.GetSurface();
        for (size_t i = 0; i < m_arrFaces.size(); ++i) {
            if (FaceMatches(surface, m_arrFaces[i], kButtonRect.TopLeft()))
                return static_cast<Face>(i);
        }
        for (int y = kButtonRect.top; y < kButtonRect.bottom; ++y) {
            for (int x = kButtonRect.left; x < kButtonRect.right; ++x) {
                if (PixelToColor(surface.GetPixel(x, y)) != kPaper)
                    return Face::Other;
            }
        }
        return Face::None;
    }

    bool FaceMatches(const Surface& surface, const Surface& face, Point ptAt) const
    {
        for (int y = 0; y < face.GetHeight(); ++y) {
            for (int x = 0; x < face.GetWidth(); ++x) {
                COLORREF nFace = PixelToColor(face.GetPixel(x, y));
                COLORREF nShown = PixelToColor(surface.GetPixel(ptAt.x + x, ptAt.y + y));
                if (nFace == kFaceKey ? nShown != kPaper : nShown != nFace)
                    return false;
            }
        }
        return true;
    }

    std::shared_ptr<PointerState> m_pPointer;
    std::vector<Surface> m_arrFaces;
    ParentWindow m_parent;
    CountingWindow m_sibling;
    int m_nDataSentinel = 0;
};

size_t CountColour(const Surface& surface, const Rect& rc, COLORREF nColor)
{
    size_t nCount = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x)
            nCount += PixelToColor(surface.GetPixel(x, y)) == nColor ? 1 : 0;
    }
    return nCount;
}

// The smallest rectangle around the pixels that are not paper.
Rect InkBounds(const Surface& surface)
{
    Rect rc{surface.GetWidth(), surface.GetHeight(), 0, 0};
    for (int y = 0; y < surface.GetHeight(); ++y) {
        for (int x = 0; x < surface.GetWidth(); ++x) {
            if (PixelToColor(surface.GetPixel(x, y)) != kPaper)
                rc = {std::min(rc.left, x), std::min(rc.top, y), std::max(rc.right, x + 1),
                      std::max(rc.bottom, y + 1)};
        }
    }
    return rc.IsEmpty() ? Rect{} : rc;
}

} // namespace

// The button's state machine, row by row: how the button starts, the pointer's way, and what the
// button ends in, what its parent heard and which picture the window shows.
//
// Starts: "plain", "toggle", "latched" (toggle, SetReleased(false)), "unlatched" (latched, then
// SetReleased(true)), "inactive", "disabled" (SetState(Disabled)), "inactive disabled".
// Steps: "enter" (the pointer moves onto the button), "leave" (onto the parent), "press",
// "double" (the second press of a double click), "release", "tick" (the hover timer).
// Notifications: "pushed", "clicked", "released".
TEST_F(CBmpButtonTest, FollowsTheMouseAsItsStateTableSays)
{
    struct Row
    {
        const char* pszStart;
        const char* pszSteps;
        CBmpButton::State state;
        const char* pszSent;
        Face face;
    };
    using St = CBmpButton::State;
    const Row arrRows[] = {
        // The pointer alone.
        {"plain", "enter", St::Hover, "", Face::Hover},
        {"plain", "enter tick", St::Hover, "", Face::Hover},
        {"plain", "enter leave", St::Hover, "", Face::Hover}, // until the timer ticks
        {"plain", "enter leave tick", St::Normal, "", Face::Normal},
        // Presses and releases.
        {"plain", "enter press", St::Pressed, "pushed", Face::Pressed},
        {"plain", "enter press release", St::Hover, "pushed clicked", Face::Hover},
        {"plain", "enter press leave enter release", St::Hover, "pushed clicked", Face::Hover},
        {"plain", "enter press leave tick enter release", St::Hover, "pushed released", Face::Hover},
        {"plain", "leave press enter release", St::Hover, "released", Face::Hover},
        {"plain", "enter press leave release tick", St::Normal, "pushed", Face::Normal},
        {"plain", "enter press release double release", St::Hover, "pushed clicked released", Face::Hover},
        // Toggle mode: no push, and the face follows the latch.
        {"toggle", "enter press", St::Hover, "", Face::Normal},
        {"toggle", "enter press release", St::Hover, "clicked", Face::Normal},
        {"latched", "", St::Pressed, "", Face::Pressed},
        {"latched", "enter", St::Hover, "", Face::Pressed},
        {"latched", "enter press release", St::Hover, "clicked", Face::Pressed},
        {"latched", "enter leave tick", St::Pressed, "", Face::Pressed},
        {"unlatched", "enter leave tick", St::Normal, "", Face::Normal},
        // Inactive and disabled.
        {"inactive", "enter press release double release", St::Normal, "", Face::Normal},
        {"inactive disabled", "enter press release", St::Disabled, "", Face::Disabled},
        {"disabled", "enter", St::Hover, "", Face::Hover}, // only inactive keeps it
    };

    for (const Row& row : arrRows) {
        SCOPED_TRACE(testing::Message() << row.pszStart << ": " << row.pszSteps);
        m_parent.DestroyWindow();
        m_parent.arrNotes.clear();
        CBmpButton button;
        MakeScene(button);
        std::string strStart = row.pszStart;
        button.SetToggle(strStart == "toggle" || strStart == "latched" || strStart == "unlatched");
        if (strStart == "latched" || strStart == "unlatched")
            button.SetReleased(false);
        if (strStart == "unlatched")
            button.SetReleased(true);
        button.SetInactive(strStart.starts_with("inactive"));
        if (strStart.ends_with("disabled"))
            button.SetState(St::Disabled);

        Point ptPointer = kOffButton;
        MoveTo(ptPointer);
        std::istringstream steps(row.pszSteps);
        for (std::string strStep; steps >> strStep;) {
            if (strStep == "enter" || strStep == "leave") {
                ptPointer = strStep == "enter" ? kOverButton : kOffButton;
                MoveTo(ptPointer);
            } else if (strStep == "press" || strStep == "double") {
                Press(ptPointer, strStep == "double" ? 2 : 1);
            } else if (strStep == "release") {
                Release(ptPointer);
            } else {
                ASSERT_EQ(strStep, "tick");
                HoverTick(button);
            }
            // Ticks come from the table alone: a slow run must not add one of the real timer.
            button.KillTimer(CBmpButton::kHoverTimer);
        }

        EXPECT_EQ(button.GetState(), row.state);
        std::string strSent;
        for (const Note& note : m_parent.arrNotes) {
            strSent += strSent.empty() ? "" : " ";
            strSent += note.code == BMPBN_PUSHED     ? "pushed"
                       : note.code == BMPBN_CLICKED  ? "clicked"
                       : note.code == BMPBN_RELEASED ? "released"
                                                     : std::to_string(note.code);
            EXPECT_EQ(note.wParam, kButtonId);
            EXPECT_EQ(note.hwndFrom, button.GetSafeHwnd());
            EXPECT_EQ(note.idFrom, kButtonId);
            EXPECT_EQ(note.pData, &m_nDataSentinel);
        }
        EXPECT_EQ(strSent, row.pszSent);
        Face shown = ShownFace();
        EXPECT_EQ(shown, row.face) << "shows " << FaceName(shown) << ", expected " << FaceName(row.face);
    }
}

TEST_F(CBmpButtonTest, HoverEndsByItsOwnTimerOnceThePointerHasLeft)
{
    CBmpButton button;
    MakeScene(button);
    MoveTo(kOverButton);
    Press(kOverButton);
    ASSERT_EQ(button.GetState(), CBmpButton::State::Pressed);
    MoveTo(kOffButton);
    ASSERT_TRUE(PumpUntil([&] { return button.GetState() == CBmpButton::State::Normal; }));
    EXPECT_FALSE(button.IsPressed());
    // The timer stopped with the hover.
    EXPECT_FALSE(button.KillTimer(CBmpButton::kHoverTimer));
    EXPECT_EQ(ShownFace(), Face::Normal);
}

TEST_F(CBmpButtonTest, AHoverChangeRepaintsTheButtonsRectangleOnly)
{
    CountingButton button;
    MakeScene(button);
    MoveTo(kOffButton);
    m_parent.UpdateWindow();
    button.nPaints = 0;
    m_sibling.nPaints = 0;
    m_parent.arrPaintRects.clear();

    MoveTo(kOverButton);
    m_parent.UpdateWindow();
    ASSERT_EQ(button.GetState(), CBmpButton::State::Hover);
    EXPECT_EQ(button.nPaints, 1);
    EXPECT_EQ(m_sibling.nPaints, 0);
    // The parent paints only the background under the button (its faces have transparent
    // pixels), never the rest of its window.
    for (const Rect& rc : m_parent.arrPaintRects)
        EXPECT_EQ(rc, kButtonRect);

    MoveTo(kOffButton);
    HoverTick(button);
    m_parent.UpdateWindow();
    EXPECT_EQ(button.nPaints, 2);
    EXPECT_EQ(m_sibling.nPaints, 0);
    for (const Rect& rc : m_parent.arrPaintRects)
        EXPECT_EQ(rc, kButtonRect);
}

TEST_F(CBmpButtonTest, ShowsTheHandCursorUnlessInactiveOrToldOtherwise)
{
    struct Row
    {
        const char* pszName;
        bool bInactive;
        std::optional<CursorKind> cursor;
        std::vector<CursorKind> arrExpected; // asked for while the pointer is on the button
    };
    const Row arrRows[] = {
        {"active: the hand", false, CursorKind::Hand, std::vector<CursorKind>(3, CursorKind::Hand)},
        {"inactive: whatever was set stays", true, CursorKind::Hand, {}},
        {"no cursor of its own: the parent's", false, std::nullopt,
         std::vector<CursorKind>(3, CursorKind::Arrow)},
    };
    for (const Row& row : arrRows) {
        SCOPED_TRACE(row.pszName);
        m_parent.DestroyWindow();
        CBmpButton button;
        MakeScene(button);
        button.SetInactive(row.bInactive);
        button.SetCursor(row.cursor);
        MoveTo(kOffButton);
        m_pPointer->arrCursors.clear();
        MoveTo(kOverButton);
        Press(kOverButton);
        Release(kOverButton);
        EXPECT_EQ(m_pPointer->arrCursors, row.arrExpected);
    }
}

TEST_F(CBmpButtonTest, CaptionTakesTheColourOfTheStateAndBlink)
{
    constexpr COLORREF kNormal = 0x000000;
    constexpr COLORREF kHover = 0xB6FFFF;
    struct Row
    {
        const char* pszName;
        CBmpButton::State state;
        bool bHoverColourSet;
        bool bBlinking;
        COLORREF nExpected;
    };
    const Row arrRows[] = {
        {"normal", CBmpButton::State::Normal, true, false, kNormal},
        {"pressed keeps the normal colour", CBmpButton::State::Pressed, true, false, kNormal},
        {"hover", CBmpButton::State::Hover, true, false, kHover},
        {"hover before the owner set a hover colour", CBmpButton::State::Hover, false, false, kNormal},
        {"blinking", CBmpButton::State::Normal, true, true, CBmpButton::kBlinkColorA},
        {"hover wins over the blink", CBmpButton::State::Hover, true, true, kHover},
    };
    const COLORREF arrCandidates[] = {kNormal, kHover, CBmpButton::kBlinkColorA, CBmpButton::kBlinkColorB};
    for (const Row& row : arrRows) {
        SCOPED_TRACE(row.pszName);
        m_parent.DestroyWindow();
        CBmpButton button;
        MakeScene(button, false);
        button.SetCaption(L"Download");
        button.SetTextColor(kNormal);
        if (row.bHoverColourSet)
            button.SetHoverTextColor(kHover);
        if (row.bBlinking) {
            ASSERT_TRUE(button.StartBlink(4000));
        }
        button.SetState(row.state);
        MemoryCanvas canvas(kButtonRect.Width(), kButtonRect.Height(), ColorToPixel(kPaper));
        button.DrawAt(canvas, 0, 0);
        const Surface& surface = *canvas.GetSurface();
        for (COLORREF nColor : arrCandidates) {
            size_t nCount = CountColour(surface, surface.GetBounds(), nColor);
            if (nColor == row.nExpected)
                EXPECT_GT(nCount, 20u) << std::hex << nColor;
            else
                EXPECT_EQ(nCount, 0u) << std::hex << nColor;
        }
    }
}

// The blink measures time with the clock, not by counting ticks.
TEST_F(CBmpButtonTest, BlinkAlternatesByElapsedTimeThenReturnsToTheNormalColour)
{
    constexpr COLORREF kNormal = 0x102030;
    constexpr COLORREF A = CBmpButton::kBlinkColorA;
    constexpr COLORREF B = CBmpButton::kBlinkColorB;
    struct Row
    {
        const char* pszName;
        uint32_t nStart;                  // the clock when the blink starts
        std::vector<uint32_t> arrTicks;   // ms since the previous tick (or the start)
        std::vector<COLORREF> arrColours; // the caption after each tick
    };
    const std::vector<uint32_t> arrOnTime(7, CBmpButton::kBlinkInterval);
    const std::vector<COLORREF> arrSixChanges = {B, A, B, A, B, A, kNormal};
    const Row arrRows[] = {
        {"ticks on time: six changes in 4000 ms", 5000, arrOnTime, arrSixChanges},
        {"late ticks: fewer changes, same end", 5000, {1000, 1000, 1000, 1000}, {B, A, B, kNormal}},
        {"one tick far too late ends it", 5000, {4500}, {kNormal}},
        // The millisecond count wraps every 49.7 days; a blink across the wrap still ends.
        {"the clock wraps around during the blink", 0xFFFFFC00u, arrOnTime, arrSixChanges},
    };
    for (const Row& row : arrRows) {
        SCOPED_TRACE(row.pszName);
        m_parent.DestroyWindow();
        CBmpButton button;
        MakeScene(button, false);
        button.SetCaption(L"Update found! Click to update");
        button.SetTextColor(kNormal);
        uint32_t nNow = row.nStart;
        button.SetClock([&nNow] { return nNow; });
        ASSERT_TRUE(button.StartBlink(4000));

        auto captionColour = [&]() -> COLORREF {
            MemoryCanvas canvas(kButtonRect.Width(), kButtonRect.Height(), ColorToPixel(kPaper));
            button.DrawAt(canvas, 0, 0);
            for (COLORREF nColor : {A, B, kNormal}) {
                if (CountColour(*canvas.GetSurface(), canvas.GetSurface()->GetBounds(), nColor) > 20)
                    return nColor;
            }
            return kPaper;
        };
        EXPECT_EQ(captionColour(), A);
        std::vector<COLORREF> arrSeen;
        for (uint32_t nStep : row.arrTicks) {
            nNow += nStep;
            button.SendMessage(WM_TIMER, CBmpButton::kBlinkTimer);
            arrSeen.push_back(captionColour());
        }
        EXPECT_EQ(arrSeen, row.arrColours);
        EXPECT_FALSE(button.IsBlinking());
        EXPECT_FALSE(button.KillTimer(CBmpButton::kBlinkTimer)) << "the blink timer still runs";
    }
}

TEST_F(CBmpButtonTest, StartBlinkNeedsAWindow)
{
    CBmpButton button;
    EXPECT_FALSE(button.StartBlink(4000));
    EXPECT_FALSE(button.IsBlinking());
}

TEST_F(CBmpButtonTest, DrawAtPlacesTheFaceAndCaptionAndStaysInsideTheButton)
{
    CBmpButton button;
    MakeScene(button);
    // Drawn at x = 0 too, where the picture must still go down by y.
    for (Point pt : {Point{0, 40}, Point{60, 10}}) {
        SCOPED_TRACE(testing::Message() << "at " << pt.x << "," << pt.y);
        MemoryCanvas canvas(260, 110, ColorToPixel(kPaper));
        canvas.SetTextColor(0x123456);
        Rect rcClipBefore = canvas.GetClipBox();
        button.DrawAt(canvas, pt.x, pt.y);
        EXPECT_TRUE(FaceMatches(*canvas.GetSurface(), m_arrFaces[0], pt));
        EXPECT_EQ(InkBounds(*canvas.GetSurface()),
                  Rect::FromSize(pt.x, pt.y, kButtonRect.Width(), kButtonRect.Height()));
        // The canvas's state is the caller's again.
        EXPECT_EQ(canvas.GetClipBox(), rcClipBefore);
        EXPECT_EQ(canvas.GetTextColor(), 0x123456u);
        EXPECT_EQ(canvas.GetBkMode(), BackgroundMode::Opaque);
    }
    size_t nKeyPixels = CountColour(m_arrFaces[0], m_arrFaces[0].GetBounds(), kFaceKey);
    EXPECT_GT(nKeyPixels, 0u) << "the face has no transparent pixels to check";

    // The caption where the margins put it, in the own font or the override.
    const Font override = Font::Create(FontDescription{L"Arial", -11});
    for (const Font* pFont : {static_cast<const Font*>(nullptr), &override}) {
        SCOPED_TRACE(pFont ? "font override" : "own font");
        CBmpButton bare;
        ASSERT_TRUE(bare.Create(L"", WS_VISIBLE, Rect::FromSize(0, 0, 155, 43), &m_parent, 2));
        bare.SetCaption(L"Exit");
        bare.SetTextMargins(-62, -12, 20, 0);
        bare.SetFontOverride(pFont);
        MemoryCanvas canvas(155, 43, ColorToPixel(kPaper));
        bare.DrawAt(canvas, 0, 0);
        Rect rcInk = InkBounds(*canvas.GetSurface());
        Font font = pFont ? *pFont : Font::Create(FontDescription{L"Verdana", 18, 0, 700, false, false, 204});
        EXPECT_GE(rcInk.left, 62);
        EXPECT_LE(rcInk.left, 62 + 3);
        EXPECT_GE(rcInk.top, 12);
        EXPECT_LE(rcInk.bottom, 12 + font.GetMetrics().nHeight);
        EXPECT_NEAR(rcInk.Width(), font.GetTextWidth(L"Exit"), 4);
    }
}

TEST_F(CBmpButtonTest, ACaptionWiderThanTheButtonIsClippedToItsMarginsAndALongOneCut)
{
    CBmpButton button;
    MakeScene(button, false);
    const Rect rcSmall = Rect::FromSize(0, 0, 40, 20);
    button.MoveWindow(rcSmall);
    button.SetCaption(L"Update found! Click to update, and then some more words");
    // Margins that reach beyond every edge: the caption may use them, and no more.
    button.SetTextMargins(10, 10, 30, 30);
    MemoryCanvas canvas(300, 160, ColorToPixel(kPaper));
    button.DrawAt(canvas, 50, 50);
    Rect rcInk = InkBounds(*canvas.GetSurface());
    ASSERT_FALSE(rcInk.IsEmpty());
    EXPECT_EQ(Rect::Intersect(rcInk, Rect::FromSize(40, 40, 80, 60)), rcInk);
    EXPECT_GT(rcInk.right, 90) << "the right margin was not used";

    button.SetCaption(std::wstring(5000, L'W'));
    EXPECT_EQ(button.GetCaption().size(), CBmpButton::kMaxCaption);
    button.DrawAt(canvas, 50, 50);
}

// The list paints its row buttons itself, and some of their pictures are larger than the
// button's window (the pause button's 33 x 33 picture on a 30 x 30 button): drawn whole.
TEST_F(CBmpButtonTest, DrawAtPaintsAPictureLargerThanTheButtonWhole)
{
    CBmpButton button;
    MakeScene(button);
    MemoryCanvas whole(300, 160, ColorToPixel(kPaper));
    button.DrawAt(whole, 50, 50);
    const Rect rcPicture = InkBounds(*whole.GetSurface());
    ASSERT_GT(rcPicture.Width(), 4);
    ASSERT_GT(rcPicture.Height(), 4);

    button.MoveWindow(Rect::FromSize(0, 0, rcPicture.Width() - 3, rcPicture.Height() - 3));
    MemoryCanvas small(300, 160, ColorToPixel(kPaper));
    button.DrawAt(small, 50, 50);
    EXPECT_EQ(InkBounds(*small.GetSurface()), rcPicture);
}

TEST_F(CBmpButtonTest, WithoutPicturesItIsAnInvisibleHotAreaThatStillWorks)
{
    CBmpButton button;
    MakeScene(button, false);
    EXPECT_FALSE(button.SetImages(60000, "GIF"));
    EXPECT_FALSE(button.SetImages(kFaceNormal, "NOSUCHTYPE"));
    m_pPointer->arrCursors.clear();
    MoveTo(kOverButton);
    EXPECT_EQ(ShownFace(), Face::None);
    Press(kOverButton);
    EXPECT_EQ(ShownFace(), Face::None);
    Release(kOverButton);
    EXPECT_EQ(m_parent.Codes(), (std::vector<UINT>{BMPBN_PUSHED, BMPBN_CLICKED}));
    ASSERT_FALSE(m_pPointer->arrCursors.empty());
    EXPECT_EQ(m_pPointer->arrCursors.back(), CursorKind::Hand);
}

TEST_F(CBmpButtonTest, AnOwnerPaintedButtonIsDrawnByItsOwnerInItsCurrentState)
{
    CBmpButton button;
    MakeScene(button);
    button.SetPaintedByOwner(true);
    m_parent.Invalidate();
    EXPECT_EQ(ShownFace(), Face::None) << "its own paint drew something";

    m_parent.paintOwned = [&](Canvas& dc) { button.DrawAt(dc, kButtonRect.left, kButtonRect.top); };
    m_parent.Invalidate();
    EXPECT_EQ(ShownFace(), Face::Normal);
    MoveTo(kOverButton);
    EXPECT_EQ(ShownFace(), Face::Hover);
    Press(kOverButton);
    EXPECT_EQ(ShownFace(), Face::Pressed);
}

TEST_F(CBmpButtonTest, AnAnimatedFaceRepaintsTheButtonByItself)
{
    CountingButton button;
    MakeScene(button, false);
    EXPECT_TRUE(button.SetImages(134, "GIF"));
    int nBefore = button.nPaints;
    EXPECT_TRUE(PumpUntil([&] { return button.nPaints >= nBefore + 3; }));
}

// The logo's rest: with a loop pause, after each pass of its 16 frames (70 ms each) the first frame
// is held for the pause's count of frames, and the button is not asked to repaint while it is
// held. So the requests come one a frame through a pass, then stop for the whole hold: between
// two rests lie exactly the 16 requests of one pass.
TEST_F(CBmpButtonTest, ALoopPauseRestsAnAnimatedFaceWithoutRepaintingTheButton)
{
    constexpr int kLogo = 134;
    constexpr int kFrames = 16;
    constexpr float kPause = 30; // frame 0 held for 31 frames: 2.17 s
    constexpr auto kRest = 1s;   // far longer than a frame, well inside the hold
    CountingButton button;
    MakeScene(button, false);
    button.SetLoopPause(kPause);
    EXPECT_TRUE(button.SetImages(kLogo, "GIF"));

    // The indices of the requests that end a rest.
    auto restEnds = [&] {
        std::vector<size_t> arrEnds;
        const auto& arrTimes = button.arrRepaintRequests;
        for (size_t i = 1; i < arrTimes.size(); ++i)
            if (arrTimes[i] - arrTimes[i - 1] >= kRest)
                arrEnds.push_back(i);
        return arrEnds;
    };
    ASSERT_TRUE(PumpUntil([&] { return restEnds().size() >= 2; }, 30s)) << "the face never rests";
    const std::vector<size_t> arrEnds = restEnds();
    EXPECT_EQ(arrEnds[1] - arrEnds[0], static_cast<size_t>(kFrames));
    // The first pass, before any hold, asks once a frame too.
    EXPECT_EQ(arrEnds[0], static_cast<size_t>(kFrames));
}

// The parent may destroy the button in its handler (a dialog that closes, a row that goes).
TEST_F(CBmpButtonTest, TheParentMayDestroyTheButtonWhileHandlingItsNotification)
{
    for (UINT nCode : {BMPBN_PUSHED, BMPBN_CLICKED}) {
        SCOPED_TRACE(nCode);
        m_parent.DestroyWindow();
        m_parent.arrNotes.clear();
        auto pButton = std::make_unique<CBmpButton>();
        MakeScene(*pButton);
        m_parent.onNotify = [&](const Note& note) {
            if (note.code == nCode)
                pButton.reset();
        };
        MoveTo(kOverButton);
        Press(kOverButton);
        Release(kOverButton);
        m_parent.onNotify = nullptr;
        EXPECT_FALSE(pButton);
        EXPECT_EQ(m_parent.arrNotes.back().code, nCode);
        EXPECT_EQ(ShownFace(), Face::None);
    }
}

TEST_F(CBmpButtonTest, TooltipShowsBlackOnWhiteAndNeverForAHiddenButton)
{
    CBmpButton unmade;
    EXPECT_FALSE(unmade.SetTooltip(L"Remove this game"));

    CBmpButton button;
    MakeScene(button);
    EXPECT_FALSE(button.SetTooltip(nullptr));
    ASSERT_TRUE(button.SetTooltip(L"Remove this game"));
    EXPECT_EQ(button.GetToolTip().GetTipBkColor(), 0xFFFFFFu);
    EXPECT_EQ(button.GetToolTip().GetTipTextColor(), 0x000000u);
    MoveTo(kOverButton);
    ASSERT_TRUE(PumpUntil([&] { return button.GetToolTip().IsShowing(); }));
    EXPECT_EQ(button.GetToolTip().GetShownText(), L"Remove this game");
    // A new text replaces the old one, shown or not (the pause button switches its tip so).
    ASSERT_TRUE(button.SetTooltip(L"Resume"));
    EXPECT_EQ(button.GetToolTip().GetShownText(), L"Resume");

    CBmpButton hidden;
    ASSERT_TRUE(hidden.Create(L"", 0, Rect::FromSize(20, 120, 60, 40), &m_parent, 9));
    ASSERT_TRUE(hidden.SetTooltip(L"Pause"));
    MoveTo(kOffButton);
    MoveTo(Point{40, 140});
    PumpFor(std::chrono::milliseconds(ToolTip::kInitialDelay + 300));
    EXPECT_FALSE(hidden.GetToolTip().IsShowing());

    hidden.ShowWindow(SW_SHOW);
    Drain();
    MoveTo(Point{41, 141});
    ASSERT_TRUE(PumpUntil([&] { return hidden.GetToolTip().IsShowing(); }));
    EXPECT_EQ(hidden.GetToolTip().GetShownText(), L"Pause");
}

TEST_F(CBmpButtonTest, IsMadeInCodeOrTakesOverATemplatesButton)
{
    // In code: a child of a live parent only.
    CBmpButton orphan;
    EXPECT_FALSE(orphan.Create(L"Play now", WS_VISIBLE, Rect::FromSize(0, 0, 33, 33), nullptr, 200));
    CBmpButton button;
    MakeScene(button);
    EXPECT_EQ(button.GetParent(), &m_parent);
    EXPECT_TRUE(button.GetStyle() & WS_CHILD);
    EXPECT_EQ(button.GetDlgCtrlID(), kButtonId);
    EXPECT_EQ(button.GetWindowRectInParent(), kButtonRect);

    // From a template: the removal question's OK button becomes the skinned "Yes".
    class RemovalDialog : public Dialog
    {
    public:
        RemovalDialog() : Dialog(*resources::FindDialogTemplate(resources::IDD_UNINSTALL)) {}
        ~RemovalDialog() override { DestroyWindow(); }

        CBmpButton btnYes;
        CBmpButton btnCloseBox;
        bool bBound = false;
        std::vector<Note> arrNotes;

    protected:
        bool OnInitDialog() override
        {
            bBound = btnYes.SubclassDlgItem(IDOK, *this) && btnCloseBox.SubclassDlgItem(1025, *this);
            btnYes.SetImages(187, "GIF", 188, "GIF", 187, "GIF");
            btnYes.SetCaption(L"Yes");
            return true;
        }
        const MessageMap& GetMessageMap() const override
        {
            static const MessageMap map(&Dialog::GetMessageMap(),
                                        {platform::OnMessage(WM_NOTIFY, &RemovalDialog::OnNotify)});
            return map;
        }

    private:
        LRESULT OnNotify(WPARAM wParam, LPARAM lParam)
        {
            const auto& nm = *reinterpret_cast<const NMBMPBUTTON*>(lParam);
            arrNotes.push_back(Note{wParam, nm.hdr.hwndFrom, nm.hdr.idFrom, nm.hdr.code, nm.pData});
            return 0;
        }
    };
    RemovalDialog dialog;
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(dialog.bBound);
    const DialogControlTemplate& ok = resources::FindDialogTemplate(resources::IDD_UNINSTALL)->arrControls[0];
    EXPECT_EQ(dialog.GetDlgItem(IDOK), &dialog.btnYes);
    EXPECT_EQ(dialog.GetChildren().front(), &dialog.btnYes) << "the template's z-order";
    EXPECT_EQ(dialog.btnYes.GetWindowRectInParent(), DialogUnitsToPixels(ok.x, ok.y, ok.cx, ok.cy));
    EXPECT_EQ(dialog.btnYes.GetWindowText(), L"OK");
    EXPECT_TRUE(dialog.btnYes.IsWindowVisible());

    Rect rcYes = dialog.btnYes.GetWindowRectInParent();
    Point ptYes{rcYes.left + 5, rcYes.top + 5};
    Mouse(dialog, InputEvent::Kind::MouseMove, ptYes);
    Mouse(dialog, InputEvent::Kind::MouseDown, ptYes, 1);
    Mouse(dialog, InputEvent::Kind::MouseUp, ptYes, 1);
    ASSERT_EQ(dialog.arrNotes.size(), 2u);
    EXPECT_EQ(dialog.arrNotes[1].code, BMPBN_CLICKED);
    EXPECT_EQ(dialog.arrNotes[1].idFrom, static_cast<uintptr_t>(IDOK));
    EXPECT_EQ(dialog.arrNotes[1].hwndFrom, dialog.btnYes.GetSafeHwnd());
    // A notification, not the OK command: the dialog decides what a click does.
    EXPECT_TRUE(dialog.IsCreated());
}
