#include "ui/DLG_Page_One.h"

#include "platform/window/StockControls.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"
#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::Rect;

constexpr uint32_t kFeatureColor = 0xFF20A040;

// The main window as the page sees it: a record of its two commands.
class CFakePageOwner : public CGamePageOwner
{
public:
    std::vector<std::pair<std::string, tagGames*>> arrCalls;
    void PlayNow(tagGames* pGame) override { arrCalls.emplace_back("PlayNow", pGame); }
    void OnStaticExit() override { arrCalls.emplace_back("OnStaticExit", nullptr); }
};

class DLG_Page_OneTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        ASSERT_TRUE(
            m_main.Create(nullptr, Rect{0, 0, 764, 341}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
        m_pPage = std::make_unique<DLG_Page_One>(m_owner, &m_main);
        ASSERT_TRUE(m_pPage->CreateModeless(&m_main));
        m_pPage->MoveWindow(0, 0, 764, 341);
        m_pPage->ShowWindow(platform::SW_SHOW);
        CopyToFixed(m_game.szID, L"12");
        m_game.imgFeature = *platform::Image::Create(200, 200, kFeatureColor);
    }

    void TearDown() override
    {
        m_pPage.reset();
        m_main.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // The page painted now, as the window's pixels.
    std::vector<uint32_t> Paint()
    {
        m_pPage->Invalidate();
        m_main.UpdateWindow();
        std::vector<uint32_t> arrPixels;
        for (int y = 0; y < 341; ++y)
            for (int x = 0; x < 764; ++x)
                arrPixels.push_back(PixelAt(x, y));
        return arrPixels;
    }

    uint32_t PixelAt(int x, int y) const
    {
        const platform::Surface* pSurface = m_main.GetSurface();
        return pSurface ? pSurface->GetPixel(x, y) : 0;
    }

    // The rows of the greeting's band (above the Exit button) where two paints differ, grouped
    // into lines, each with its leftmost and rightmost changed column.
    struct Line
    {
        int nTop, nBottom, nLeft, nRight;
    };
    std::vector<Line> GreetingLines(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
    {
        const int nWidth = 764;
        std::vector<Line> arrLines;
        bool bInLine = false;
        for (int y = 50; y < 135; ++y) {
            int nLeft = -1, nRight = -1;
            for (int x = 0; x < 530; ++x) {
                const size_t i = static_cast<size_t>(y * nWidth + x);
                if (before[i] != after[i]) {
                    nLeft = nLeft < 0 ? x : nLeft;
                    nRight = x;
                }
            }
            if (nLeft < 0) {
                bInLine = false;
                continue;
            }
            if (!bInLine)
                arrLines.push_back(Line{y, y, nLeft, nRight});
            Line& line = arrLines.back();
            line.nBottom = y;
            line.nLeft = std::min(line.nLeft, nLeft);
            line.nRight = std::max(line.nRight, nRight);
            bInLine = true;
        }
        return arrLines;
    }

    platform::Window m_main;
    CFakePageOwner m_owner;
    std::unique_ptr<DLG_Page_One> m_pPage;
    tagGames m_game;
};

} // namespace

TEST_F(DLG_Page_OneTest, WithoutAGameOnlyTheBackgroundIsPainted)
{
    const std::vector<uint32_t> empty = Paint();
    EXPECT_FALSE(m_pPage->GetExitButton().IsWindowVisible());
    // The background is a picture of its own: the page is not blank.
    EXPECT_GT(std::count_if(empty.begin(), empty.end(), [&](uint32_t n) { return n != empty[0]; }), 1000);
    EXPECT_EQ(PixelAt(600, 150) & 0xFFFFFF, empty[150 * 764 + 600] & 0xFFFFFF);
    EXPECT_NE(PixelAt(600, 150), kFeatureColor);
}

// The greeting is one centred line for a short name and breaks into several centred lines for a
// long one; the feature picture stands at its place and the Exit button shows.
TEST_F(DLG_Page_OneTest, GreetingIsWrappedAndCentredWithTheFeaturePicture)
{
    EXPECT_EQ(DLG_Page_One::GreetingFor(L"Star Catcher"), L"Thank you for playing Star Catcher!");
    const std::vector<uint32_t> empty = Paint();
    struct Case
    {
        const wchar_t* pszName;
        size_t nLines;
    } cases[] = {
        {L"Pong", 1},
        {L"The Extraordinary Adventures of the Very Long Named Galactic Star Catcher", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pszName)));
        CopyToFixed(m_game.szName, c.pszName);
        m_pPage->pGame = &m_game;
        const std::vector<Line> arrLines = GreetingLines(empty, Paint());
        ASSERT_GE(arrLines.size(), c.nLines);
        EXPECT_LE(arrLines.size(), c.nLines + 1);
        EXPECT_GE(arrLines.front().nTop, 60);
        for (const Line& line : arrLines) {
            // Centred in the 500 pixel box that starts at 20.
            EXPECT_NEAR((line.nLeft + line.nRight) / 2.0, 270.0, 6.0);
            EXPECT_LE(line.nRight - line.nLeft, 500);
        }
        EXPECT_EQ(PixelAt(600, 150), kFeatureColor);
        EXPECT_TRUE(m_pPage->GetExitButton().IsWindowVisible());
    }
    // Every paint gives the keyboard focus back to the page.
    EXPECT_EQ(platform::Window::GetFocus(), m_pPage.get());
}

TEST_F(DLG_Page_OneTest, PictureClickPlaysTheGameAndExitEndsTheLauncher)
{
    m_pPage->pGame = &m_game;
    Paint();
    EXPECT_EQ(m_pPage->GetPictureButton().GetWindowRectInParent(), DLG_Page_One::kFeatureRect);
    for (CBmpButton* pButton : {&m_pPage->GetPictureButton(), &m_pPage->GetExitButton()}) {
        pButton->SendMessage(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, 0);
        pButton->SendMessage(platform::WM_LBUTTONUP, 0, 0);
    }
    ASSERT_EQ(m_owner.arrCalls.size(), 2u);
    EXPECT_EQ(m_owner.arrCalls[0], std::make_pair(std::string("PlayNow"), &m_game));
    EXPECT_EQ(m_owner.arrCalls[1].first, "OnStaticExit");
}

// While another top-level window has the keyboard (the error dialog during a download), the
// page's paints leave the focus there: every key typed into the dialog's field arrives. Once the
// dialog is gone the page takes the focus again at its next paint.
TEST_F(DLG_Page_OneTest, PaintsDoNotTakeTheFocusFromAnotherActiveWindow)
{
    m_pPage->pGame = &m_game;
    Paint();
    platform::Window dialog;
    platform::EditControl edit;
    ASSERT_TRUE(
        dialog.Create(nullptr, Rect{100, 100, 400, 200}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
    ASSERT_TRUE(edit.Create(&dialog, Rect{10, 10, 290, 34},
                            platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP, 1037));
    edit.SetFocus();
    const std::wstring strTyped = L"player@example.org";
    for (wchar_t ch : strTyped) {
        Paint();
        platform::InputEvent event;
        event.nWindow = dialog.GetNativeId();
        event.nKind = platform::InputEvent::Kind::Text;
        event.strText = std::wstring(1, ch);
        m_pSystem->InjectInput(event);
        m_pSystem->PumpPending();
    }
    EXPECT_EQ(edit.GetWindowText(), strTyped);
    EXPECT_EQ(platform::Window::GetFocus(), &edit);

    dialog.DestroyWindow();
    Paint();
    EXPECT_EQ(platform::Window::GetFocus(), m_pPage.get());
}
