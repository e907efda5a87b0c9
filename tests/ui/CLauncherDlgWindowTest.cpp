// Suite: threaded
// The main window in this process on the headless display, driven by injected input: its
// controls, its tabs, the drag, its buttons and the reserved messages, and the banner panel's
// pixels. The server is a closed port, so the workers only fail and wait; they run beside the
// window all the same, as does the watcher of a game started from it.

#include "ui/CLauncherDlg.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameRecords.h"
#include "controls/CBmpButton.h"
#include "controls/CHyperLink.h"
#include "net/CFetchClaim.h"
#include "platform/display/SdlDisplay.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/ForwardingDisplay.h"
#include "platform/window/MessageBox.h"
#include "platform/window/WindowSystem.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/TestSupport.h"
#include "ui/CdialogUninstall.h"
#include "ui/DLG_Page_One.h"
#include "ui/DLG_Page_Two.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using platform::InputEvent;
using platform::Point;
using platform::Rect;

// The SDL dummy display with a pointer of its own (the dummy driver has none) and a count of the
// minimise requests.
struct PointerState
{
    std::atomic<int> nX{0}, nY{0};
    std::atomic<int> nMinimized{0};
};

class PointerDisplay final : public platform::ForwardingDisplay
{
public:
    PointerDisplay(std::unique_ptr<platform::DisplayDriver> pInner, std::shared_ptr<PointerState> pState)
        : ForwardingDisplay(std::move(pInner)), m_pState(std::move(pState))
    {
    }
    Point GetCursorPos() override { return Point{m_pState->nX.load(), m_pState->nY.load()}; }
    platform::Size GetScreenSize() override { return platform::Size{1280, 1024}; }
    void Minimize(platform::NativeWindowId nWindow) override
    {
        ++m_pState->nMinimized;
        ForwardingDisplay::Minimize(nWindow);
    }

private:
    std::shared_ptr<PointerState> m_pState;
};

// Answers the first message box that opens: notes its text and what the main window answers to
// other programs' messages meanwhile, then presses OK.
class BoxAnswerer : public platform::Window
{
public:
    explicit BoxAnswerer(platform::Window& main) : m_main(main) {}
    std::wstring strText;
    platform::LRESULT nReservedOne = -1, nUnknownGame = -1;
    int nBoxes = 0;

    bool Start() { return Create(nullptr, Rect{0, 0, 1, 1}, platform::WS_POPUP, 0) && SetTimer(1, 10); }

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {platform::OnTimer(&BoxAnswerer::OnTimer)});
        return map;
    }

private:
    void OnTimer(uintptr_t)
    {
        platform::MessageBoxWindow* pBox = platform::MessageBoxWindow::GetOpen();
        if (!pBox)
            return;
        ++nBoxes;
        strText = pBox->GetDlgItem(platform::MessageBoxWindow::kTextId)->GetWindowText();
        nReservedOne = m_main.SendMessage(CLauncherDlg::WM_RESERVED_ONE);
        nUnknownGame = m_main.SendMessage(CLauncherDlg::WM_BOOT_OPEN_TAB, 99);
        pBox->EndDialog(platform::IDOK);
    }

    platform::Window& m_main;
};

// Closes the main window as soon as a removal question is open, noting that it was.
class CloseOnQuestion : public platform::Window
{
public:
    explicit CloseOnQuestion(platform::Window& main) : m_main(main) {}
    bool bSawQuestion = false;
    bool Start() { return Create(nullptr, Rect{0, 0, 1, 1}, platform::WS_POPUP, 0) && SetTimer(1, 10); }

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {platform::OnTimer(&CloseOnQuestion::OnTimer)});
        return map;
    }

private:
    void OnTimer(uintptr_t)
    {
        if (bSawQuestion || !g_pUninstallDlg.Get())
            return;
        bSawQuestion = true;
        m_main.SendMessage(platform::WM_CLOSE);
    }

    platform::Window& m_main;
};

// Acts on every removal question that opens: step gets the open question, once.
class QuestionAgent : public platform::Window
{
public:
    std::function<void(CdialogUninstall&)> step;
    bool Start() { return Create(nullptr, Rect{0, 0, 1, 1}, platform::WS_POPUP, 0) && SetTimer(1, 10); }

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {platform::OnTimer(&QuestionAgent::OnTimer)});
        return map;
    }

private:
    void OnTimer(uintptr_t)
    {
        CdialogUninstall* pQuestion = g_pUninstallDlg.Get();
        if (!pQuestion || pQuestion == m_pSeen || !step)
            return;
        m_pSeen = pQuestion;
        step(*pQuestion);
    }

    CdialogUninstall* m_pSeen = nullptr;
};

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        auto pDriver = platform::OpenSdlDisplay(strError);
        ASSERT_TRUE(pDriver) << strError;
        m_pSystem =
            platform::WindowSystem::Start(std::make_unique<PointerDisplay>(std::move(pDriver), m_pPointer));
        ASSERT_TRUE(m_pSystem);
    }

    void TearDown() override
    {
        if (m_pDlg) {
            EXPECT_TRUE(m_pDlg->Shutdown());
        }
        m_pDlg.reset();
        if (m_pSystem)
            m_pSystem->Stop();
    }

    // The window with its download folder in this test's folder, not beside the executable.
    void Open()
    {
        std::filesystem::create_directories(m_dir / "launcher");
        m_pDlg = std::make_unique<CLauncherDlg>();
        m_pDlg->GetCore().strLauncherDir = platform::FromUtf8(m_dir / "launcher");
        ASSERT_TRUE(m_pDlg->CreateModeless(nullptr));
        Drain();
    }

    void Drain()
    {
        while (m_pSystem->PumpPending()) {
        }
        m_pDlg->UpdateWindow();
    }

    // A mouse event at a point of the window (client coordinates, which may lie outside it),
    // with the pointer there.
    void Mouse(InputEvent::Kind nKind, Point pt, bool /*bButtonHeld*/)
    {
        const Point ptScreen = m_pDlg->ClientToScreen(pt);
        m_pPointer->nX = ptScreen.x;
        m_pPointer->nY = ptScreen.y;
        InputEvent event;
        event.nKind = nKind;
        event.nWindow = m_pDlg->GetNativeId();
        event.pt = pt;
        event.nButton = nKind == InputEvent::Kind::MouseMove ? 0 : 1;
        m_pSystem->InjectInput(event);
        Drain();
    }
    void Click(Point pt)
    {
        Mouse(InputEvent::Kind::MouseMove, pt, false);
        Mouse(InputEvent::Kind::MouseDown, pt, true);
        Mouse(InputEvent::Kind::MouseUp, pt, false);
    }
    static Point CentreOf(const Rect& rc)
    {
        return Point{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    void ClickButton(uint32_t nId) { Click(CentreOf(m_pDlg->GetButton(nId)->GetWindowRectInParent())); }

    // How many pixels of a rectangle of the window are exactly this colour.
    int CountPixels(const Rect& rc, uint32_t nColor) const
    {
        const platform::Surface* pSurface = m_pDlg->GetSurface();
        int nCount = 0;
        for (int y = rc.top; pSurface && y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                nCount += (pSurface->GetPixel(x, y) & 0xFFFFFF) == nColor ? 1 : 0;
        return nCount;
    }

    // A game record in the catalogue, at its head.
    tagGames* AddGame(const std::wstring& strId, bool bInstalled)
    {
        tagGames* pGame = CreateGameRecord(strId, m_pDlg->GetCore().strDownloadDir).release();
        pGame->bInstalled = bInstalled;
        m_pDlg->GetCore().arrGames.InsertAt(0, pGame);
        return pGame;
    }

    static void WriteGameKey(const std::wstring& strId, uint8_t nInstalled, uint8_t nLoading)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, nInstalled) &&
                    key.WriteByte(kValueLoading, nLoading));
    }

    static std::wstring ReadOrder()
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
        std::wstring strOrder;
        return key.Open() && key.ReadString(kValueOrder, strOrder) ? strOrder : L"(none)";
    }

    // A game's folder with an executable "run" that sleeps for nSeconds, named by its key.
    void MakeRunnableGame(const std::wstring& strId, int nSeconds)
    {
        const std::string strGame = m_dir / ("game" + platform::ToUtf8(strId));
        std::filesystem::create_directories(strGame);
        testing_support::WriteFile(strGame + "/run", "#!/bin/sh\nsleep " + std::to_string(nSeconds) + "\n");
        ASSERT_TRUE(platform::MakeExecutable(platform::FromUtf8(strGame + "/run")));
        CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteString(L"", platform::FromUtf8(strGame)) &&
                    key.WriteString(kValueLaunchFile, L"run"));
    }

    testing_support::TempDir m_dir;
    testing_support::ScopedEnv m_registry{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    testing_support::ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", "www.brevanto.games:80:127.0.0.1:1"};
    testing_support::ScopedEnv m_host{"BREVANTO_SERVER_HOST", "", true};
    testing_support::ScopedEnv m_video{"SDL_VIDEODRIVER", "dummy"};
    std::shared_ptr<PointerState> m_pPointer = std::make_shared<PointerState>();
    std::shared_ptr<platform::WindowSystem> m_pSystem;
    std::unique_ptr<CLauncherDlg> m_pDlg;
};

} // namespace

TEST_F(MainWindowTest, OpensCentredWithEveryControlInItsPlace)
{
    Open();
    EXPECT_EQ(m_pDlg->GetWindowRect(), Rect::FromSize(265, 210, 750, 604));
    EXPECT_EQ(m_pDlg->GetWindowText(), L"Brevanto Games");
    struct Case
    {
        uint32_t nId;
        Rect rc;
        bool bVisible;
    } cases[] = {
        {CLauncherDlg::kLogoId, {4, 4, 165, 65}, true},
        {CLauncherDlg::kTabGameId, {385, 31, 550, 68}, false},
        {CLauncherDlg::kTabAllId, {550, 31, 715, 68}, true},
        {CLauncherDlg::kMinimizeId, {635, 0, 680, 25}, true},
        {CLauncherDlg::kCloseId, {680, 0, 725, 25}, true},
        {CLauncherDlg::kDownloadId, {550, 450, 705, 493}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nId);
        CBmpButton* pButton = m_pDlg->GetButton(c.nId);
        ASSERT_NE(pButton, nullptr);
        EXPECT_EQ(pButton->GetWindowRectInParent(), c.rc);
        EXPECT_EQ(pButton->IsWindowVisible(), c.bVisible);
    }
    // The update notice stands at (10, 526), 200 pixels wide or as wide as its caption needs.
    const Rect rcUpdate = m_pDlg->GetButton(CLauncherDlg::kUpdateId)->GetWindowRectInParent();
    EXPECT_EQ(rcUpdate.TopLeft(), (Point{10, 526}));
    EXPECT_EQ(rcUpdate.Height(), 20);
    EXPECT_GE(rcUpdate.Width(), 200);
    EXPECT_GE(rcUpdate.Width(),
              m_pDlg->GetGamesListPage()->GetPlainFont().GetTextWidth(L"Update found! Click to update"));
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kUpdateId)->IsWindowVisible());
    // The "All games" tab is the released one; the list page shows at (0, 76).
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kTabAllId)->IsLatched());
    EXPECT_TRUE(m_pDlg->GetGamesListPage()->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->GetGamePage()->IsWindowVisible());
    EXPECT_EQ(m_pDlg->GetGamesListPage()->GetWindowRectInParent().TopLeft(), (Point{0, 76}));
    EXPECT_EQ(m_pDlg->GetGamePage()->GetWindowRectInParent().TopLeft(), (Point{0, 76}));
    // The link goes to the support page of the www host; the window has its icon, big and small.
    // Both in plain HTTP only where the server is spoken to that way.
    EXPECT_EQ(m_pDlg->GetSupportLink()->GetTarget(), L"http://www.brevanto.games/support/");
    EXPECT_EQ(CLauncherDlg::GetGamesPageUrl(), L"http://brevanto.games/games/");
    {
        testing_support::ScopedEnv tls("BREVANTO_PLAIN_HTTP", "", true);
        EXPECT_EQ(CLauncherDlg::GetGamesPageUrl(), L"https://brevanto.games/games/");
    }
    EXPECT_NE(m_pDlg->SendMessage(platform::WM_GETICON, platform::ICON_BIG), 0);
    EXPECT_NE(m_pDlg->SendMessage(platform::WM_GETICON, platform::ICON_SMALL), 0);
    EXPECT_NE(m_pDlg->SendMessage(platform::WM_QUERYDRAGICON), 0);
}

// Whatever the order of the clicks, the visible page's tab is the released one.
TEST_F(MainWindowTest, TabsShowTheirPagesAndKeepTheVisiblePagesTabReleased)
{
    Open();
    std::unique_ptr<tagGames> pGame = CreateGameRecord(L"12", m_pDlg->GetCore().strDownloadDir);
    ASSERT_TRUE(pGame);
    m_pDlg->ShowGamePage(pGame.get()); // as after the game has ended
    Drain();
    CBmpButton& tabGame = *m_pDlg->GetButton(CLauncherDlg::kTabGameId);
    CBmpButton& tabAll = *m_pDlg->GetButton(CLauncherDlg::kTabAllId);
    auto expectShowing = [&](bool bGamePage) {
        EXPECT_EQ(m_pDlg->GetGamePage()->IsWindowVisible(), bGamePage);
        EXPECT_EQ(m_pDlg->GetGamesListPage()->IsWindowVisible(), !bGamePage);
        EXPECT_EQ(tabGame.IsLatched(), !bGamePage);
        EXPECT_EQ(tabAll.IsLatched(), bGamePage);
        EXPECT_TRUE(tabGame.IsWindowVisible());
    };
    expectShowing(true);
    EXPECT_EQ(m_pDlg->GetGamePage()->pGame, pGame.get());
    EXPECT_EQ(m_pDlg->GetCore().GetDetailGameId(), L"12");
    const uint32_t clicks[] = {CLauncherDlg::kTabAllId, CLauncherDlg::kTabAllId, CLauncherDlg::kTabGameId,
                               CLauncherDlg::kTabGameId, CLauncherDlg::kTabAllId};
    for (uint32_t nId : clicks) {
        SCOPED_TRACE(nId);
        ClickButton(nId);
        expectShowing(nId == CLauncherDlg::kTabGameId);
    }
    m_pDlg->GetGamePage()->pGame = nullptr;
}

// The window moves by exactly the pointer's movement while the left button is held on its
// background, also when the pointer leaves the window; a release outside ends the drag.
TEST_F(MainWindowTest, DragFollowsThePointerAndEndsOnAReleaseOutside)
{
    Open();
    const Rect rcStart = m_pDlg->GetWindowRect();
    const Point ptBackground{300, 12};
    Mouse(InputEvent::Kind::MouseMove, ptBackground, false);
    Mouse(InputEvent::Kind::MouseDown, ptBackground, true);
    ASSERT_TRUE(m_pDlg->IsDragging());
    // Small steps, then a jump that leaves the window behind the pointer.
    Mouse(InputEvent::Kind::MouseMove, Point{310, 17}, true);
    Mouse(InputEvent::Kind::MouseMove, Point{ptBackground.x + 25, ptBackground.y - 3}, true);
    EXPECT_EQ(m_pDlg->GetWindowRect().TopLeft(), (Point{rcStart.left + 35, rcStart.top + 2}));
    const Point ptFar{ptBackground.x + 900, ptBackground.y + 700};
    Mouse(InputEvent::Kind::MouseMove, ptFar, true);
    EXPECT_EQ(m_pDlg->GetWindowRect().TopLeft(), (Point{rcStart.left + 35 + 900, rcStart.top + 2 + 700}));
    // The release far outside the window's outline still reaches it and ends the drag.
    const Point ptOutside{-400, -300};
    Mouse(InputEvent::Kind::MouseUp, ptOutside, false);
    EXPECT_FALSE(m_pDlg->IsDragging());
    const Rect rcDropped = m_pDlg->GetWindowRect();
    Mouse(InputEvent::Kind::MouseMove, Point{200, 20}, false);
    Mouse(InputEvent::Kind::MouseMove, Point{250, 40}, false);
    EXPECT_EQ(m_pDlg->GetWindowRect(), rcDropped);
}

TEST_F(MainWindowTest, MinimiseAndCloseButtonsDoWhatTheySay)
{
    Open();
    ClickButton(CLauncherDlg::kMinimizeId);
    EXPECT_TRUE(m_pDlg->IsIconic());
    EXPECT_EQ(m_pPointer->nMinimized.load(), 1);
    m_pDlg->ShowWindow(platform::SW_RESTORE);
    Drain();
    ClickButton(CLauncherDlg::kCloseId);
    // The close button ends the window's modal run with OK.
    EXPECT_EQ(m_pDlg->RunModalLoop(), platform::IDOK);
}

TEST_F(MainWindowTest, ReservedAndGameMessagesAnswerAsSpecified)
{
    Open();
    std::unique_ptr<tagGames> pOwned = CreateGameRecord(L"27", m_pDlg->GetCore().strDownloadDir);
    tagGames* pGame = pOwned.release();
    m_pDlg->GetCore().arrGames.InsertAt(0, pGame);
    struct Case
    {
        const char* pszName;
        platform::UINT nMsg;
        platform::WPARAM wParam;
        platform::LRESULT nResult;
    } cases[] = {
        {"reserved one", CLauncherDlg::WM_RESERVED_ONE, 5, 1},
        {"reserved zero", CLauncherDlg::WM_RESERVED_ZERO, 5, 0},
        {"show an unknown game", CLauncherDlg::WM_BOOT_OPEN_TAB, 99, 0},
        {"show game 0", CLauncherDlg::WM_BOOT_OPEN_TAB, 0, 0},
        {"show a huge id", CLauncherDlg::WM_BOOT_OPEN_TAB, ~platform::WPARAM{0}, 0},
        {"download game 0", CLauncherDlg::WM_NSIS_START_DOWNLOAD, 0, 0},
        {"download a huge id", CLauncherDlg::WM_NSIS_START_DOWNLOAD, ~platform::WPARAM{0}, 0},
        {"show a known game", CLauncherDlg::WM_BOOT_OPEN_TAB, 27, 1},
    };
    m_pDlg->ShowGamePage(pGame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(m_pDlg->SendMessage(c.nMsg, c.wParam), c.nResult);
    }
    // The known game brings the list forward with the "Game" tab hidden, and the window back.
    Drain();
    EXPECT_TRUE(m_pDlg->GetGamesListPage()->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->GetGamePage()->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kTabGameId)->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->IsIconic());
}

// Without a banner game the lower panel is the empty one and there is no Download button; with
// one, its panel, picture and button; the version line stands where the update notice would.
TEST_F(MainWindowTest, BannerPanelFollowsTheBannerGameAndTheVersionLineTheUpdateFlags)
{
    // The banner worker waits for its turn while the test holds it (a worker of an earlier
    // window, parked inside its turn, has the same effect), so the banner below is the test's.
    CFetchClaim bannerTurn(L"LoadGameBanner", 100);
    Open();
    const Rect rcBanner{191, 425, 191 + 90, 425 + 80};
    const uint32_t kBannerColor = 0x3070B0;
    const Rect rcVersion{10, 526, 360, 546};
    EXPECT_EQ(CountPixels(rcBanner, kBannerColor), 0);
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kDownloadId)->IsWindowVisible());
    const int nVersionPixels = CountPixels(rcVersion, 0xFFFFFF);
    EXPECT_GT(nVersionPixels, 20);

    auto pBanner = std::make_shared<tagGames>();
    CopyToFixed(pBanner->szID, L"45");
    CopyToFixed(pBanner->szName, L"Pixel Racer");
    pBanner->imgBanner = *platform::Image::Create(90, 80, 0xFF000000 | kBannerColor);
    m_pDlg->GetCore().pBannerGame.Set(pBanner);
    m_pDlg->Invalidate();
    Drain();
    EXPECT_EQ(CountPixels(rcBanner, kBannerColor), 90 * 80);
    EXPECT_TRUE(m_pDlg->GetButton(CLauncherDlg::kDownloadId)->IsWindowVisible());

    m_pDlg->GetCore().bGamesUpdate = true;
    m_pDlg->Invalidate();
    Drain();
    EXPECT_EQ(CountPixels(rcVersion, 0xFFFFFF), 0);

    m_pDlg->GetCore().pBannerGame.Set(nullptr);
    m_pDlg->Invalidate();
    Drain();
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kDownloadId)->IsWindowVisible());
    EXPECT_EQ(CountPixels(rcBanner, kBannerColor), 0);
}

// The logo opens the publisher's games page in the desktop's browser; without one the user is
// told why in a message box, during which the window still answers other programs.
TEST_F(MainWindowTest, LogoOpensTheGamesPageOrSaysWhyNot)
{
    const std::string strBin = m_dir / "bin";
    std::filesystem::create_directories(strBin);
    testing_support::ScopedEnv path("PATH", strBin);
    Open();

    // No xdg-open and no web program.
    BoxAnswerer answerer(*m_pDlg);
    ASSERT_TRUE(answerer.Start());
    ClickButton(CLauncherDlg::kLogoId);
    EXPECT_EQ(answerer.nBoxes, 1);
    EXPECT_EQ(answerer.strText.rfind(L"Unable to open hyperlink:", 0), 0u)
        << testing::PrintToString(answerer.strText);
    EXPECT_EQ(answerer.nReservedOne, 1);
    EXPECT_EQ(answerer.nUnknownGame, 0);

    // An opener that notes the address it was given.
    const std::string strNote = m_dir / "opened";
    testing_support::WriteFile(strBin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + strNote + "'\n");
    ASSERT_TRUE(platform::MakeExecutable(platform::FromUtf8(strBin + "/xdg-open")));
    ClickButton(CLauncherDlg::kLogoId);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !testing_support::ReadFile(strNote).empty(); }));
    EXPECT_EQ(testing_support::ReadFile(strNote), "http://brevanto.games/games/");
    EXPECT_EQ(answerer.nBoxes, 1);
    answerer.DestroyWindow();
}

// Closing the launcher while it asks whether to remove a game ends the question as a no, and the
// window's own run ends too.
TEST_F(MainWindowTest, CloseWhileAQuestionIsOpenEndsItAsNo)
{
    Open();
    std::unique_ptr<tagGames> pOwned = CreateGameRecord(L"27", m_pDlg->GetCore().strDownloadDir);
    tagGames* pGame = pOwned.release();
    pGame->bInstalled = true;
    m_pDlg->GetCore().arrGames.InsertAt(0, pGame);
    CloseOnQuestion closer(*m_pDlg);
    ASSERT_TRUE(closer.Start());
    m_pDlg->Uninstall(pGame);
    EXPECT_TRUE(closer.bSawQuestion);
    EXPECT_EQ(g_pUninstallDlg.Get(), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"27"), pGame);
    EXPECT_EQ(m_pDlg->RunModalLoop(), platform::IDCANCEL);
    closer.DestroyWindow();
}

// While a game runs the window is minimised and still answers other programs; when the game
// ends the window comes back with the game's page.
TEST_F(MainWindowTest, MessagesAreAnsweredWhileAGameRunsAndItsPageFollows)
{
    const std::string strGame = m_dir / "game";
    std::filesystem::create_directories(strGame);
    testing_support::WriteFile(strGame + "/run", "#!/bin/sh\nsleep 1\n");
    ASSERT_TRUE(platform::MakeExecutable(platform::FromUtf8(strGame + "/run")));
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(L"27"));
    ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteString(L"", platform::FromUtf8(strGame)) &&
                key.WriteString(kValueLaunchFile, L"run"));
    Open();
    std::unique_ptr<tagGames> pOwned = CreateGameRecord(L"27", m_pDlg->GetCore().strDownloadDir);
    tagGames* pGame = pOwned.release();
    pGame->bInstalled = true;
    m_pDlg->GetCore().arrGames.InsertAt(0, pGame);

    m_pDlg->PlayNow(pGame);
    ASSERT_TRUE(m_pDlg->IsGameRunning());
    EXPECT_TRUE(m_pDlg->IsIconic());
    EXPECT_EQ(m_pDlg->SendMessage(CLauncherDlg::WM_RESERVED_ONE), 1);
    EXPECT_EQ(m_pDlg->SendMessage(CLauncherDlg::WM_BOOT_OPEN_TAB, 99), 0);
    // A second play while the game runs starts nothing.
    m_pDlg->PlayNow(pGame);
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        Drain();
        return !m_pDlg->IsGameRunning() && m_pDlg->GetGamePage()->IsWindowVisible();
    }));
    EXPECT_FALSE(m_pDlg->IsIconic());
    EXPECT_EQ(m_pDlg->GetGamePage()->pGame, pGame);
    EXPECT_TRUE(m_pDlg->GetButton(CLauncherDlg::kTabGameId)->IsWindowVisible());
}

// The banner's Download after a game has been played: the new row is on the games list, which
// comes forward without the "Game" tab, and the stored order has the game at once. A store that
// cannot be written does not stop the download.
TEST_F(MainWindowTest, BannerDownloadShowsTheListAndStoresTheOrderAtOnce)
{
    // As above: the banners below are the test's own.
    CFetchClaim bannerTurn(L"LoadGameBanner", 100);
    Open();
    tagGames* pPlayed = AddGame(L"27", true);
    m_pDlg->ShowGamePage(pPlayed); // as after the game has ended
    auto offer = [&](const wchar_t* pszId) {
        auto pBanner = std::make_shared<tagGames>();
        CopyToFixed(pBanner->szID, pszId);
        CopyToFixed(pBanner->szName, L"Pixel Racer");
        m_pDlg->GetCore().pBannerGame.Set(pBanner);
        m_pDlg->Invalidate();
        Drain();
        ASSERT_TRUE(m_pDlg->GetButton(CLauncherDlg::kDownloadId)->IsWindowVisible());
    };
    auto expectListShown = [&] {
        EXPECT_TRUE(m_pDlg->GetGamesListPage()->IsWindowVisible());
        EXPECT_FALSE(m_pDlg->GetGamePage()->IsWindowVisible());
        EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kTabGameId)->IsWindowVisible());
        EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kTabAllId)->IsLatched());
    };

    offer(L"45");
    ClickButton(CLauncherDlg::kDownloadId);
    ASSERT_NE(m_pDlg->GetCore().arrGames.Find(L"45"), nullptr);
    EXPECT_EQ(m_pDlg->GetCore().arrGames.IndexOf(m_pDlg->GetCore().arrGames.Find(L"45")), 0);
    expectListShown();
    EXPECT_EQ(ReadOrder(), L"45 27 ");
    // Another program's request adds at the head the same way.
    EXPECT_EQ(m_pDlg->SendMessage(CLauncherDlg::WM_NSIS_START_DOWNLOAD, 31), 1);
    EXPECT_EQ(ReadOrder(), L"31 45 27 ");

    // The store replaced by a file that is no store: the click still adds the game.
    m_pDlg->ShowGamePage(pPlayed);
    offer(L"46");
    const std::string strStore = m_dir / "registry.db";
    std::filesystem::rename(strStore, strStore + ".away");
    testing_support::WriteFile(strStore, std::string(4096, 'x'));
    ClickButton(CLauncherDlg::kDownloadId);
    std::filesystem::remove(strStore);
    std::filesystem::rename(strStore + ".away", strStore);
    EXPECT_NE(m_pDlg->GetCore().arrGames.Find(L"46"), nullptr);
    EXPECT_TRUE(m_pDlg->GetCore().pBannerGame.IsEmpty());
    expectListShown();
}

// 0x4C8 ends an open removal question only when it adds a game, or shows one the catalogue has
// (as 0x4C9 does); any other request leaves the question to the user.
TEST_F(MainWindowTest, OutsideRequestEndsAnOpenQuestionOnlyWhenItAddsOrShowsAGame)
{
    Open();
    WriteGameKey(L"45", 1, 0);
    WriteGameKey(L"28", 0, 1);
    WriteGameKey(L"29", 1, 0);
    tagGames* pAsked = AddGame(L"45", true);
    struct Case
    {
        const char* pszName;
        platform::WPARAM wParam;
        bool bEndsQuestion;
    } cases[] = {
        {"id 0", 0, false},
        {"not a game id", ~platform::WPARAM{0}, false},
        {"a game that is loading already", 28, false},
        {"an installed game the catalogue lacks", 29, false},
        {"an installed game the catalogue shows", 45, true},
        {"a new game", 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QuestionAgent agent;
        ASSERT_TRUE(agent.Start());
        std::optional<bool> bEnded;
        agent.step = [&](CdialogUninstall& question) {
            m_pDlg->SendMessage(CLauncherDlg::WM_NSIS_START_DOWNLOAD, c.wParam);
            bEnded = g_pUninstallDlg.PendingEnd(&question).has_value();
            if (!*bEnded)
                question.EndDialog(platform::IDCANCEL);
        };
        m_pDlg->Uninstall(pAsked);
        agent.DestroyWindow();
        ASSERT_TRUE(bEnded.has_value());
        EXPECT_EQ(*bEnded, c.bEndsQuestion);
        EXPECT_EQ(m_pDlg->GetCore().arrGames.Find(L"45"), pAsked);
    }
}

// A game removed while it ran leaves no page behind: when it ends, the window comes back with
// the games list, and the "Game" tab is hidden.
TEST_F(MainWindowTest, GameRemovedWhileItRanBringsBackTheList)
{
    MakeRunnableGame(L"27", 2);
    Open();
    tagGames* pGame = AddGame(L"27", true);
    m_pDlg->PlayNow(pGame);
    ASSERT_TRUE(m_pDlg->IsGameRunning());
    // The user restores the window and removes the game; it has no uninstaller to run.
    m_pDlg->ShowWindow(platform::SW_RESTORE);
    QuestionAgent agent;
    ASSERT_TRUE(agent.Start());
    agent.step = [](CdialogUninstall& question) { question.EndDialog(platform::IDOK); };
    m_pDlg->Uninstall(pGame);
    agent.DestroyWindow();
    ASSERT_EQ(m_pDlg->GetCore().arrGames.Find(L"27"), nullptr);
    ASSERT_TRUE(m_pDlg->IsGameRunning());
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        Drain();
        return !m_pDlg->IsGameRunning();
    }));
    Drain();
    EXPECT_FALSE(m_pDlg->IsIconic());
    EXPECT_TRUE(m_pDlg->GetGamesListPage()->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->GetGamePage()->IsWindowVisible());
    EXPECT_FALSE(m_pDlg->GetButton(CLauncherDlg::kTabGameId)->IsWindowVisible());
    EXPECT_EQ(m_pDlg->GetGamePage()->pGame, nullptr);
}
