/*
 * Tests a hyperlink control on a real window system over SDL's dummy video driver. It checks that
 * the window fits its text by alignment, that colour and underline follow the hover and visited
 * states, that a watch timer notices the pointer leaving, and that a click opens the target. The
 * fixture starts the window system with a RecordingDisplay that counts beeps and keeps the last
 * cursor, creates a white Backdrop parent with a font, and starts a BoxAnswerer that ends any
 * message box. Input is injected as events and drained with PumpPending, and painting is checked
 * by counting pixels on the parent's surface. FakeDesktop swaps PATH, the XDG data folders and the
 * working folder for scripts that record how xdg-open, xdg-mime and a web program were run.
 */
#include "controls/CHyperLink.h"

#include "platform/display/SdlDisplay.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Surface.h"
#include "platform/text/Text.h"
#include "platform/window/ForwardingDisplay.h"
#include "platform/window/MessageBox.h"
#include "platform/window/WindowSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// A target that a shell would split, expand and run pieces of.
const std::wstring kNastyTarget = L"http://x/a b;$(touch pwned)'\"";

// The SDL display, counting beeps (the dummy driver makes none) and keeping the last cursor.
class RecordingDisplay final : public ForwardingDisplay
{
public:
    // Shared through a shared_ptr so the test can still read it after the display itself has moved
    // into the window system.
    struct Record
    {
        int nBeeps = 0;
        CursorKind nCursor = CursorKind::Arrow;
    };

    // Takes ownership of the real driver; every call not overridden here passes through
    // ForwardingDisplay to it.
    RecordingDisplay(std::unique_ptr<DisplayDriver> pInner, std::shared_ptr<Record> pRecord)
        : ForwardingDisplay(std::move(pInner)), m_pRecord(std::move(pRecord))
    {
    }

    void SetCursor(CursorKind nCursor) override
    {
        m_pRecord->nCursor = nCursor;
        // Forwarded as well as recorded, so the real driver still changes the cursor.
        ForwardingDisplay::SetCursor(nCursor);
    }
    // Beeps are only counted, never forwarded.
    void Beep() override { ++m_pRecord->nBeeps; }

private:
    std::shared_ptr<Record> m_pRecord;
};

// The link's parent: white, and noting which part of it was painted.
class Backdrop : public Window
{
public:
    // Union of the clip boxes of every paint; a test clears it to Rect{} just before the step
    // whose repaint it checks.
    Rect rcPainted;

protected:
    void OnDefaultPaint(Canvas& dc) override
    {
        // The clip box, not the client rectangle, is recorded, so this shows which area was
        // invalidated rather than the whole window.
        rcPainted = Rect::Union(rcPainted, dc.GetClipBox());
        dc.FillSolidRect(GetClientRect(), 0xFFFFFF);
    }
};

// Answers the message box that a failed click opens, from inside its modal loop: counts it,
// notes its text and type and ends it with OK.
class BoxAnswerer : public Window
{
public:
    std::wstring strText;
    UINT nType = 0;
    int nBoxes = 0;

    // A 1x1 popup without WS_VISIBLE, so it is never shown; only its timer 1, with interval 10,
    // matters.
    bool Start() { return Create(nullptr, Rect{0, 0, 1, 1}, WS_POPUP, 0) && SetTimer(1, 10); }

protected:
    const MessageMap& GetMessageMap() const override
    {
        // Built once and chained to Window's map, so only the timer message is added.
        static const MessageMap map(&Window::GetMessageMap(), {platform::OnTimer(&BoxAnswerer::OnTimer)});
        return map;
    }

private:
    void OnTimer(uintptr_t)
    {
        // Most ticks find no box open and return here.
        MessageBoxWindow* pBox = MessageBoxWindow::GetOpen();
        if (!pBox)
            return;
        ++nBoxes;
        // Text and type are read before EndDialog, while the box is still the open one.
        strText = pBox->GetDlgItem(MessageBoxWindow::kTextId)->GetWindowText();
        nType = pBox->GetType();
        pBox->EndDialog(IDOK);
    }
};

// The working folder for one scope: a command injected into a shell would leave its files here.
class ScopedCwd
{
public:
    // The old folder is saved before the change, so the destructor can return to it even when an
    // assertion ends the test early.
    explicit ScopedCwd(const std::string& strFolder) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(strFolder);
    }
    ~ScopedCwd() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

// A desktop of test programs: PATH holds only the fake xdg-open and xdg-mime put there, and the
// desktop entries come from a data folder of the test's own.
class FakeDesktop
{
public:
    // Before this body runs, the member initializers have already set PATH, the XDG variables and
    // the working folder, in declaration order.
    FakeDesktop()
    {
        std::filesystem::create_directories(m_strBin);
        std::filesystem::create_directories(m_dir / "data/applications");
    }

    // An xdg-open that notes its arguments, one per line and a "--" after each run, and exits
    // with nExitCode.
    void PutOpener(int nExitCode)
    {
        // Each argument goes on its own line, appended with >> so that runs add up. A "--" line
        // closes each run. printf gets -- so that a format starting with '-' is not read as an
        // option. The exit code decides whether the open counts as done or failed.
        PutScript("xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + Quoted(m_strOpened) +
                                  "\nprintf -- '--\\n' >> " + Quoted(m_strOpened) + "\nexit " +
                                  std::to_string(nExitCode) + "\n");
    }
    // An xdg-mime that names this desktop file id for every type.
    void PutMime(const std::string& strId)
    {
        // Ignores its arguments and prints the same id whatever type is asked about.
        PutScript("xdg-mime", "printf '%s\\n' " + Quoted(strId) + "\n");
    }
    void PutEntry(const std::string& strId, const std::string& strExec)
    {
        // The Exec value is written unchanged, so each test picks its own quoting and %u field
        // code.
        WriteFile(m_dir / ("data/applications/" + strId),
                  "[Desktop Entry]\nType=Application\nExec=" + strExec + "\n");
    }
    // A web program that notes its arguments, one per line, in browser.txt.
    std::string PutBrowser(const std::string& strName)
    {
        // Writes to a .part file and then moves it into place, so WasBrowserStarted only ever sees
        // a complete list. mv is named by absolute path because PATH holds only the bin folder,
        // and > overwrites any earlier list.
        return PutScript(strName, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                      Quoted(m_strBrowsed + ".part") + "\n/bin/mv " +
                                      Quoted(m_strBrowsed + ".part") + " " + Quoted(m_strBrowsed) + "\n");
    }
    // The default mode makes the script executable; passing 0644 makes one that exists but may not
    // run.
    std::string PutScript(const std::string& strName, const std::string& strBody, mode_t nMode = 0755)
    {
        std::string strPath = m_strBin + "/" + strName;
        WriteFile(strPath, "#!/bin/sh\n" + strBody);
        // The mode is set separately after WriteFile has created the file.
        chmod(strPath.c_str(), nMode);
        return strPath;
    }

    // Each element is one run's arguments joined by '\n'. For example, a single run with one
    // argument X gives {"X"}.
    std::vector<std::string> OpenerRuns() const { return Split(ReadFile(m_strOpened), "--"); }
    // An empty separator gives one element per line, i.e. one per argument.
    std::vector<std::string> BrowserArgs() const { return Split(ReadFile(m_strBrowsed), ""); }
    bool WasBrowserStarted() const { return std::filesystem::exists(m_strBrowsed); }
    // True when no file "pwned" appeared anywhere a shell would have made it.
    bool NothingInjected() const
    {
        // m_dir is also the working folder through m_cwd, so a relative "touch pwned" would land
        // there; the bin folder is checked too.
        return !std::filesystem::exists(m_dir / "pwned") && !std::filesystem::exists(m_strBin + "/pwned");
    }
    const TempDir& Dir() const { return m_dir; }
    const std::string& Bin() const { return m_strBin; }

private:
    static std::string Quoted(const std::string& str) { return "'" + str + "'"; }
    // Lines, or with a separator, the runs of lines between separator lines (joined by '\n').
    static std::vector<std::string> Split(const std::string& strText, const std::string& strSeparator)
    {
        // Lines after the last separator are dropped. Every opener run ends with "--", so no run
        // is lost. Example: "a\nb\n--\nc\n--\n" split on "--" gives {"a\nb", "c"}.
        std::vector<std::string> parts;
        std::istringstream in(strText);
        std::string strLine, strRun;
        while (std::getline(in, strLine)) {
            if (strSeparator.empty()) {
                parts.push_back(strLine);
            } else if (strLine == strSeparator) {
                parts.push_back(strRun);
                strRun.clear();
            } else {
                strRun += (strRun.empty() ? "" : "\n") + strLine;
            }
        }
        return parts;
    }

    // Declared first, so the paths and scoped settings below, which all derive from it, are built
    // after it and undone before it is removed.
    TempDir m_dir;
    std::string m_strBin = m_dir / "bin";
    std::string m_strOpened = m_dir / "opened.txt";
    std::string m_strBrowsed = m_dir / "browser.txt";
    // PATH names only the fake bin folder, so the link can find no real opener. The scripts still
    // run because their #!/bin/sh line is an absolute path.
    ScopedEnv m_path{"PATH", m_strBin};
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_dir / "data"};
    // Points at a folder that is never created, so only entries under XDG_DATA_HOME can be found.
    ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_dir / "none"};
    // Declared last, so it is destroyed first, leaving the temporary folder before that folder is
    // removed.
    ScopedCwd m_cwd{m_dir.Path()};
};

class CHyperLinkTest : public ::testing::Test
{
protected:
    // The template rectangle is 200 wide and 40 high; the fitted link must come out narrower.
    static constexpr Rect kLinkRect{20, 20, 220, 60};

    void SetUp() override
    {
        // Set before the display is opened, so SDL draws to memory instead of a screen.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string strError;
        auto pDriver = OpenSdlDisplay(strError);
        ASSERT_TRUE(pDriver) << strError;
        // The record goes in alongside the driver, so the test keeps its own reference to the
        // counts.
        m_pSystem = WindowSystem::Start(std::make_unique<RecordingDisplay>(std::move(pDriver), m_pRecord));
        ASSERT_TRUE(m_pSystem);
        m_font = Font::Create(
            FontDescription{L"Verdana", -13, 0, kFontWeightNormal, false, false, kRussianCharSet});
        // The parent is a visible popup at 50,50. The link and kOffLink are both placed in its
        // client coordinates.
        ASSERT_TRUE(m_top.Create(nullptr, Rect::FromSize(50, 50, 400, 120), WS_POPUP | WS_VISIBLE, 0));
        m_top.SetFont(&m_font, false);
        // Started in every test, so a box opened by a failed click is answered instead of waiting
        // for a user.
        ASSERT_TRUE(m_answerer.Start());
    }

    void TearDown() override
    {
        // Windows are destroyed while the window system still runs; it is stopped last.
        m_answerer.DestroyWindow();
        m_top.DestroyWindow();
        // Guarded because SetUp may have failed before the system was started.
        if (m_pSystem)
            m_pSystem->Stop();
    }

    bool CreateLink(CHyperLink& link, const std::wstring& strText, uint32_t nStyle = SS_LEFT,
                    const Rect& rc = kLinkRect)
    {
        // The link's own style bits are added to WS_CHILD | WS_VISIBLE, and m_top is its parent.
        return link.Create(&m_top, rc, WS_CHILD | WS_VISIBLE | nStyle, 1029, strText);
    }

    void Drain()
    {
        // Repeats until PumpPending reports that nothing was handled, so messages posted while
        // handling others are also handled.
        while (m_pSystem->PumpPending()) {
        }
    }
    // Delivers mouse input to the top-level window (its client coordinates) and handles it.
    void Mouse(InputEvent::Kind nKind, Point pt, int nClicks = 1)
    {
        InputEvent event;
        event.nKind = nKind;
        event.nWindow = m_top.GetNativeId();
        event.pt = pt;
        // Button 1 for presses and releases, none for moves.
        event.nButton = nKind == InputEvent::Kind::MouseMove ? 0 : 1;
        event.nClicks = nClicks;
        m_pSystem->InjectInput(event);
        // Drained at once, so every effect of the input is visible to the next line of the test.
        Drain();
    }
    void MoveTo(Point pt) { Mouse(InputEvent::Kind::MouseMove, pt); }
    void Click(const CHyperLink& link, int nClicks = 1)
    {
        // The link is a child of m_top, so its centre in parent coordinates is also a client point
        // of m_top, as Mouse expects.
        Point pt = Centre(link);
        Mouse(InputEvent::Kind::MouseDown, pt, nClicks);
        Mouse(InputEvent::Kind::MouseUp, pt, nClicks);
    }
    // A watch timer tick, delivered at once.
    void Tick(CHyperLink& link) { link.SendMessage(WM_TIMER, 100, 0); }

    static Point Centre(const Window& window)
    {
        Rect rc = window.GetWindowRectInParent();
        // For example, a link spanning 20..120 by 20..36 gives the point (70, 28).
        return Point{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // Inside the parent window but to the right of and below kLinkRect, so the pointer is on the
    // backdrop.
    static constexpr Point kOffLink{300, 100};

    void PaintAll()
    {
        Drain();
        // UpdateWindow paints whatever is still invalid now, rather than waiting for a later pump.
        m_top.UpdateWindow();
    }
    // Pixels of exactly this colour in the rectangle, after everything due is painted.
    int CountColour(const Rect& rc, COLORREF nColor)
    {
        // Painting first makes the surface show every pending change before pixels are read.
        PaintAll();
        const Surface* pSurface = m_top.GetSurface();
        int nCount = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x)
                nCount += PixelToColor(pSurface->GetPixel(x, y)) == nColor ? 1 : 0;
        }
        return nCount;
    }
    // True when some row of the link is a line of this colour across its whole text.
    bool IsUnderlined(const CHyperLink& link, COLORREF nColor)
    {
        Rect rc = link.GetWindowRectInParent();
        for (int y = rc.top; y < rc.bottom; ++y) {
            // Each row is tested on its own, and 90% of the link's width must match, allowing gaps
            // at the ends. For example, a width of 150 needs 135 pixels.
            if (CountColour(Rect{rc.left, y, rc.right, y + 1}, nColor) >= rc.Width() * 9 / 10)
                return true;
        }
        return false;
    }

    // Created along with the fixture, before SetUp, so the display built there can share it.
    std::shared_ptr<RecordingDisplay::Record> m_pRecord = std::make_shared<RecordingDisplay::Record>();
    std::shared_ptr<WindowSystem> m_pSystem;
    Font m_font;
    Backdrop m_top;
    // Answers every message box at once, so a click that fails cannot hang a test.
    BoxAnswerer m_answerer;
};

} // namespace

// Each case creates a link from the template rectangle and checks which edge or centre of that
// rectangle the fitted window kept.
TEST_F(CHyperLinkTest, AttachingMakesALinkThatFitsItsTextByItsAlignment)
{
    struct Case
    {
        const char* pszWhat;
        std::wstring strText;
        std::wstring strPresetTarget;
        uint32_t nStyle;
        // Which part of the template's rectangle 20..220 x 20..60 stays.
        enum Anchor
        {
            Left,
            Right,
            Centre,
        } nAnchor;
        bool bMiddle;
    } cases[] = {
        {"text becomes the target", L"Contact support", L"", SS_LEFT, Case::Left, false},
        {"target becomes the text", L"", L"www.example.com/support/", SS_RIGHT, Case::Right, false},
        {"centred text keeps its centre", L"Centred", L"", SS_CENTER, Case::Centre, false},
        {"centre-image keeps the middle", L"Middle", L"", SS_LEFT | CHyperLink::SS_CENTERIMAGE, Case::Left,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CHyperLink link;
        // With a target set before Create and empty text, the shown text comes from the target.
        if (!c.strPresetTarget.empty())
            link.SetTarget(c.strPresetTarget, L"");
        ASSERT_TRUE(CreateLink(link, c.strText, c.nStyle));
        const std::wstring strShown = c.strText.empty() ? c.strPresetTarget : c.strText;
        EXPECT_EQ(link.GetWindowText(), strShown);
        EXPECT_EQ(link.GetTarget(), strShown);
        // Attaching adds SS_NOTIFY, so the link receives clicks even if the template lacked it.
        EXPECT_TRUE(link.GetStyle() & CHyperLink::SS_NOTIFY);
        EXPECT_EQ(link.GetFont(), &m_font) << "the font stays the dialog's until the link is hot";

        const Rect rc = link.GetWindowRectInParent();
        // The fitted size is exactly the text's width and the font's height, with no margin.
        EXPECT_EQ(rc.Width(), m_font.GetTextWidth(strShown));
        EXPECT_EQ(rc.Height(), m_font.GetMetrics().nHeight);
        EXPECT_LT(rc.Width(), kLinkRect.Width());
        switch (c.nAnchor) {
        case Case::Left:
            EXPECT_EQ(rc.left, kLinkRect.left);
            break;
        case Case::Right:
            EXPECT_EQ(rc.right, kLinkRect.right);
            break;
        case Case::Centre:
            // The template's centre is (20 + 220) / 2 = 120. One pixel of slack allows for
            // rounding when the fitted width and the template width differ by an odd amount.
            EXPECT_LE(std::abs((rc.left + rc.right) / 2 - 120), 1);
            break;
        }
        if (c.bMiddle)
            EXPECT_LE(std::abs((rc.top + rc.bottom) / 2 - 40), 1);
        else
            EXPECT_EQ(rc.top, kLinkRect.top);
    }
}

TEST_F(CHyperLinkTest, SettingTheTargetRefitsTheWindowToItsText)
{
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    const Rect rcFirst = link.GetWindowRectInParent();

    // Changing only the text leaves the rectangle as it was; the refit happens in SetTarget.
    link.SetWindowText(L"Contact the support team of the publisher");
    EXPECT_EQ(link.GetWindowRectInParent(), rcFirst) << "the text alone does not refit";
    link.SetTarget(L"www.example.com/support/", L"");
    Rect rc = link.GetWindowRectInParent();
    EXPECT_EQ(rc.left, rcFirst.left);
    EXPECT_EQ(rc.Width(), m_font.GetTextWidth(L"Contact the support team of the publisher"));
    // Refitting is not bounded by the template, so a long text can extend past 220.
    EXPECT_GT(rc.right, kLinkRect.right) << "grows past the template's rectangle";

    link.SetWindowText(L"Help");
    link.SetTarget(L"www.example.com/help/", L"");
    rc = link.GetWindowRectInParent();
    EXPECT_EQ(rc.left, rcFirst.left);
    EXPECT_EQ(rc.Width(), m_font.GetTextWidth(L"Help"));

    // With fitting off, SetTarget leaves the last fitted rectangle unchanged even for a different
    // text.
    link.SetFitToText(false);
    link.SetWindowText(L"Contact support");
    link.SetTarget(L"www.example.com/support/", L"");
    EXPECT_EQ(link.GetWindowRectInParent(), rc);
}

TEST_F(CHyperLinkTest, TextColourFollowsHoverAndVisitedStates)
{
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    const Rect rc = link.GetWindowRectInParent();
    constexpr COLORREF kLink = CHyperLink::kDefaultLinkColor, kVisited = CHyperLink::kDefaultVisitedColor,
                       kHover = CHyperLink::kDefaultHoverColor;
    // A state passes when the reported colour is painted on more than 10 pixels and every other
    // link colour is painted on none.
    auto expectOnly = [&](COLORREF nColor, const char* pszWhen) {
        SCOPED_TRACE(pszWhen);
        EXPECT_EQ(link.GetTextColor(), nColor);
        EXPECT_GT(CountColour(rc, nColor), 10);
        for (COLORREF nOther : {kLink, kVisited, kHover, CHyperLink::kSystemHighlight}) {
            if (nOther != nColor) {
                EXPECT_EQ(CountColour(rc, nOther), 0);
            }
        }
    };

    expectOnly(kLink, "at first");
    MoveTo(Centre(link));
    EXPECT_TRUE(link.IsHot());
    expectOnly(kHover, "hot");
    MoveTo(kOffLink);
    // The move alone does not end the hot state; the watch timer tick does.
    Tick(link);
    EXPECT_FALSE(link.IsHot());
    expectOnly(kLink, "left");
    link.MarkVisited(true);
    expectOnly(kVisited, "visited");
    MoveTo(Centre(link));
    // Hover wins over visited while the pointer is on the link.
    expectOnly(kHover, "visited and hot");

    // kSystemHover given as the hover colour is reported as kSystemHighlight and painted in that
    // colour.
    link.SetLinkColors(0xC8FFC8, 0xFFFFFE, CHyperLink::kSystemHover);
    EXPECT_EQ(link.GetHoverColor(), CHyperLink::kSystemHighlight);
    expectOnly(CHyperLink::kSystemHighlight, "hot, system hover colour");
    MoveTo(kOffLink);
    Tick(link);
    link.MarkVisited(false);
    // After leaving and clearing the visit, the custom link colour is painted at rest.
    EXPECT_GT(CountColour(rc, 0xC8FFC8), 10);
}

TEST_F(CHyperLinkTest, UnderlineModesDecideTheFontAtRestAndWhileHot)
{
    struct Case
    {
        int32_t nMode;
        bool bAtRest;
        // Mode -1 underlines only while hot, 0 never, and 1 always.
        bool bHot;
    } cases[] = {{-1, false, true}, {0, false, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMode);
        CHyperLink link;
        ASSERT_TRUE(CreateLink(link, L"Contact support"));
        link.SetUnderlineMode(c.nMode);
        EXPECT_EQ(link.GetUnderlineMode(), c.nMode);
        EXPECT_EQ(link.GetFont()->GetDescription().bUnderline, c.bAtRest);
        EXPECT_EQ(IsUnderlined(link, link.GetLinkColor()), c.bAtRest);

        MoveTo(Centre(link));
        EXPECT_EQ(link.GetFont()->GetDescription().bUnderline, c.bHot);
        EXPECT_EQ(IsUnderlined(link, link.GetHoverColor()), c.bHot);

        MoveTo(kOffLink);
        Tick(link);
        EXPECT_EQ(link.GetFont()->GetDescription().bUnderline, c.bAtRest);
        EXPECT_EQ(IsUnderlined(link, link.GetLinkColor()), c.bAtRest);
        // After leaving, no row is fully in the hover colour, so the hot paint was replaced.
        EXPECT_FALSE(IsUnderlined(link, link.GetHoverColor())) << "the hot underline is painted over";
    }
}

TEST_F(CHyperLinkTest, CustomFontStandsForThePlainFont)
{
    Font custom = Font::Create(FontDescription{L"Verdana", -11});
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    // The custom font is what the link shows at rest instead of the dialog's font.
    link.SetCustomFont(&custom);
    link.SetUnderlineMode(0);
    EXPECT_EQ(link.GetFont(), &custom);

    CHyperLink hover;
    ASSERT_TRUE(CreateLink(hover, L"Games", SS_LEFT, Rect{20, 80, 220, 100}));
    hover.SetCustomFont(&custom);
    MoveTo(Centre(hover));
    // While hot, the link uses an underlined font even though the custom font has no underline.
    EXPECT_TRUE(hover.GetFont()->GetDescription().bUnderline);
    MoveTo(kOffLink);
    Tick(hover);
    // Leaving gives back the custom font itself, not another copy of it.
    EXPECT_EQ(hover.GetFont(), &custom);
}

TEST_F(CHyperLinkTest, LeavingIsNoticedByTheWatchTimerAndRepaintsBelowTheLink)
{
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    MoveTo(Centre(link));
    ASSERT_TRUE(link.IsHot());
    // A tick while the pointer is still on the link keeps it hot.
    Tick(link);
    EXPECT_TRUE(link.IsHot()) << "the pointer is still on the link";

    MoveTo(kOffLink);
    EXPECT_TRUE(link.IsHot()) << "the watch timer decides";
    PaintAll();
    m_top.rcPainted = Rect{};
    Tick(link);
    EXPECT_FALSE(link.IsHot());
    // KillTimer returning false shows that timer 100 was no longer running.
    EXPECT_FALSE(link.KillTimer(100)) << "the watch timer stopped itself";
    PaintAll();
    Rect rcBelow = link.GetWindowRectInParent();
    rcBelow.bottom += 10;
    // The union equals the painted area only if that area already contains the link's rectangle
    // and 10 pixels below it.
    EXPECT_EQ(Rect::Union(m_top.rcPainted, rcBelow), m_top.rcPainted);

    // Leaving the whole window counts as leaving the link.
    MoveTo(Centre(link));
    ASSERT_TRUE(link.IsHot());
    // A MouseLeave for the whole parent window, with no point, followed by a tick, must also end
    // the hot state.
    InputEvent leave;
    leave.nKind = InputEvent::Kind::MouseLeave;
    leave.nWindow = m_top.GetNativeId();
    m_pSystem->InjectInput(leave);
    Drain();
    Tick(link);
    EXPECT_FALSE(link.IsHot());
}

TEST_F(CHyperLinkTest, PointerOverTheLinkIsAHand)
{
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    MoveTo(Centre(link));
    // Only the last cursor set is recorded, so this checks the state after each move.
    EXPECT_EQ(m_pRecord->nCursor, CursorKind::Hand);
    MoveTo(kOffLink);
    EXPECT_EQ(m_pRecord->nCursor, CursorKind::Arrow);
}

TEST_F(CHyperLinkTest, TooltipShowsTheTargetThenTheTipTextSetWithIt)
{
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    MoveTo(Centre(link));
    // The tooltip appears after a delay, so the loop pumps for up to 10 seconds and sleeps 1 ms
    // whenever nothing is pending.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!link.GetToolTip().IsShowing() && std::chrono::steady_clock::now() < deadline) {
        if (!m_pSystem->PumpPending())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(link.GetToolTip().IsShowing());
    // The target defaults to the text, so the tip first shows the text.
    EXPECT_EQ(link.GetToolTip().GetShownText(), L"Contact support");
    // Setting a target with tip text changes the tooltip at once, even while it is showing.
    link.SetTarget(L"www.example.com/support/", L"The support page");
    EXPECT_EQ(link.GetToolTip().GetShownText(), L"The support page");
}

TEST_F(CHyperLinkTest, ClickHandsTheTargetToTheOpenerAsOneArgumentWithoutAShell)
{
    FakeDesktop desktop;
    desktop.PutOpener(0);
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    link.SetTarget(kNastyTarget, L"");

    Click(link);
    // Exactly one run, whose only argument is the whole target in UTF-8. Spaces, quotes and $(...)
    // stay part of that one argument.
    ASSERT_EQ(desktop.OpenerRuns(), std::vector<std::string>{ToUtf8(kNastyTarget)});
    EXPECT_TRUE(link.WasVisited());
    EXPECT_FALSE(link.IsHot());
    EXPECT_EQ(link.GetTextColor(), CHyperLink::kDefaultVisitedColor);
    // A successful open makes no beep and opens no message box.
    EXPECT_EQ(m_pRecord->nBeeps, 0);
    EXPECT_EQ(m_answerer.nBoxes, 0);
    EXPECT_TRUE(desktop.NothingInjected());

    // A double click opens once more, not twice.
    Click(link);
    // The double-click event of a pair does not open again, so three clicks give two runs.
    Click(link, 2);
    EXPECT_EQ(desktop.OpenerRuns().size(), 2u);

    // A bare "www." address reaches the opener as a web address.
    EXPECT_EQ(CHyperLink::OpenTarget(L"www.example.com/support/", SW_SHOW), CHyperLink::kOpened);
    EXPECT_EQ(desktop.OpenerRuns().back(), "http://www.example.com/support/");
}

TEST_F(CHyperLinkTest, FailedOpenerFallsBackToTheDesktopsWebProgram)
{
    FakeDesktop desktop;
    // The opener exits with 3, so the link falls back to the web program named by xdg-mime.
    desktop.PutOpener(3);
    desktop.PutMime("test-browser.desktop");
    std::string strBrowser = desktop.PutBrowser("my browser");
    // The quoted path keeps "my browser" as one word, and %u becomes the target as one argument
    // after --new-window.
    desktop.PutEntry("test-browser.desktop", "\"" + strBrowser + "\" --new-window %u");
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    link.SetTarget(kNastyTarget, L"");

    Click(link);
    EXPECT_EQ(desktop.OpenerRuns().size(), 1u);
    // The web program runs on its own, so the test waits until its list of arguments appears.
    ASSERT_TRUE(WaitUntil([&] { return desktop.WasBrowserStarted(); }));
    EXPECT_EQ(desktop.BrowserArgs(), (std::vector<std::string>{"--new-window", ToUtf8(kNastyTarget)}));
    EXPECT_TRUE(link.WasVisited());
    EXPECT_EQ(m_pRecord->nBeeps, 0);
    EXPECT_EQ(m_answerer.nBoxes, 0);
    EXPECT_TRUE(desktop.NothingInjected());
}

TEST_F(CHyperLinkTest, OpenTargetNamesWhyNeitherWayOpened)
{
    struct Case
    {
        const char* pszWhat;
        std::function<void(FakeDesktop&)> setUp;
        std::wstring strTarget;
        int nExpected;
        // nOpenerRuns tells whether the opener was tried at all before the reason was decided.
        size_t nOpenerRuns;
    } cases[] = {
        {"no opener, no web program", [](FakeDesktop&) {}, kNastyTarget, CHyperLink::SE_ERR_NOASSOC, 0},
        {"the opener finds no file", [](FakeDesktop& d) { d.PutOpener(2); }, L"x", CHyperLink::SE_ERR_FNF, 1},
        {"no entry for the web program",
         [](FakeDesktop& d) {
             d.PutOpener(4);
             d.PutMime("gone.desktop");
         },
         kNastyTarget, CHyperLink::SE_ERR_NOASSOC, 1},
        {"the entry's program is missing",
         [](FakeDesktop& d) {
             d.PutOpener(4);
             d.PutMime("b.desktop");
             d.PutEntry("b.desktop", d.Bin() + "/missing %u");
         },
         kNastyTarget, CHyperLink::SE_ERR_FNF, 1},
        {"the entry's program may not run",
         [](FakeDesktop& d) {
             d.PutOpener(4);
             d.PutMime("b.desktop");
             // The script exists with mode 0644, so it may not be run.
             d.PutEntry("b.desktop", d.PutScript("browser", "exit 0\n", 0644) + " %u");
         },
         kNastyTarget, CHyperLink::SE_ERR_ACCESSDENIED, 1},
        {"the entry's program is no program, and no shell runs it",
         [](FakeDesktop& d) {
             d.PutOpener(4);
             d.PutMime("b.desktop");
             // A file with no #! line is marked executable. It must fail as a bad format and must
             // not be handed to a shell that would run "touch pwned".
             std::string strPath = d.Bin() + "/browser";
             WriteFile(strPath, "touch pwned\n");
             chmod(strPath.c_str(), 0755);
             d.PutEntry("b.desktop", strPath + " %u");
         },
         kNastyTarget, CHyperLink::ERROR_BAD_FORMAT, 1},
        {"the entry's command cannot be read",
         [](FakeDesktop& d) {
             d.PutOpener(4);
             d.PutMime("b.desktop");
             // The Exec value has an unclosed quote, so the command cannot be split into words.
             d.PutEntry("b.desktop", "\"browser %u");
         },
         kNastyTarget, CHyperLink::SE_ERR_ASSOCINCOMPLETE, 1},
        {"an empty target", [](FakeDesktop& d) { d.PutOpener(0); }, L"", CHyperLink::SE_ERR_FNF, 0},
        {"a target that looks like an option", [](FakeDesktop& d) { d.PutOpener(0); }, L"--help",
         CHyperLink::SE_ERR_FNF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh desktop for each case, so recorded runs and scripts never carry over between
        // cases.
        FakeDesktop desktop;
        c.setUp(desktop);
        EXPECT_EQ(CHyperLink::OpenTarget(c.strTarget, SW_SHOW), c.nExpected);
        EXPECT_EQ(desktop.OpenerRuns().size(), c.nOpenerRuns);
        EXPECT_TRUE(desktop.NothingInjected());
    }
}

TEST_F(CHyperLinkTest, ClickThatOpensNothingBeepsAndShowsTheReason)
{
    FakeDesktop desktop; // no opener and no web program at all
    CHyperLink link;
    ASSERT_TRUE(CreateLink(link, L"Contact support"));
    // The link starts as visited, so the test can show that a failed open clears that state.
    link.MarkVisited(true);

    Click(link);
    // Two beeps: one from the link and one from the message box.
    EXPECT_EQ(m_pRecord->nBeeps, 2) << "the link's warning beep, then the box's own sound";
    EXPECT_EQ(m_answerer.nBoxes, 1);
    // SE_ERR_NOASSOC's reason under the fixed heading, as GetOpenErrorText builds it.
    EXPECT_EQ(m_answerer.strText, L"Unable to open hyperlink:\r\n\r\nThere is no application associated\r\n"
                                  L"with the given filename extension.");
    EXPECT_EQ(m_answerer.nType, MB_OK | MB_ICONEXCLAMATION);
    // The answerer has ended the box, so none is open once the click returns.
    EXPECT_EQ(MessageBoxWindow::GetOpen(), nullptr);
    EXPECT_FALSE(link.WasVisited()) << "a failed open forgets the earlier visit";
    EXPECT_EQ(link.GetTextColor(), CHyperLink::kDefaultLinkColor);
}

TEST_F(CHyperLinkTest, ErrorTextsFollowTheShellsNumbers)
{
    struct Case
    {
        int nResult;
        std::wstring strReason;
    } cases[] = {
        {0, L"The operating system is out\r\nof memory or resources."},
        {2, L"The specified file was not found."},
        {3, L"The specified path was not found."},
        {5, L"The operating system denied\r\naccess to the specified file."},
        {8, L"There was not enough memory to complete the operation."},
        {11, L"The .EXE file is invalid\r\n(non-Win32 .EXE or error in .EXE image)."},
        {26, L"A sharing violation occurred. "},
        {27, L"The filename association is\r\nincomplete or invalid."},
        {28, L"The DDE transaction could not\r\nbe completed because the request timed out."},
        {29, L"The DDE transaction failed."},
        {30, L"The DDE transaction could not\r\nbe completed because other DDE transactions\r\nwere being "
             L"processed."},
        {31, L"There is no application associated\r\nwith the given filename extension."},
        {32, L"The specified dynamic-link library was not found."},
        {1, L"Unknown Error (1) occurred."},
        {-7, L"Unknown Error (-7) occurred."},
    };
    // Every text starts with the same heading. Numbers not in the table, including negative ones,
    // give an "Unknown Error (n) occurred." text containing the number.
    for (const Case& c : cases)
        EXPECT_EQ(CHyperLink::GetOpenErrorText(c.nResult), L"Unable to open hyperlink:\r\n\r\n" + c.strReason)
            << c.nResult;
}
