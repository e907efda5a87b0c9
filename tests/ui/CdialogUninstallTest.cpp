/*
 * Tests the uninstall question dialog in a headless window session: what its modal run returns and
 * where it draws its text. Each test creates a visible popup owner in SetUp and destroys it in
 * TearDown. AnsweringDialog answers from inside OnInitDialog, either by injecting a click on one
 * of its buttons or by ending the dialog through the global g_pUninstallDlg. The layout test
 * instead opens the dialog modeless, pumps messages, then checks its window rectangle and counts
 * dark pixel rows on its drawn surface.
 */
#include "ui/CdialogUninstall.h"

#include "platform/gdi/Surface.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "platform/window/Window.h"
#include "support/HeadlessWindowTest.h"
#include "support/InjectedInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using platform::Rect;

// The question, answered the moment it is up: a click on one of its buttons, or an end from
// outside, as the main window's message handlers do it.
class AnsweringDialog : public CdialogUninstall
{
public:
    AnsweringDialog(platform::Window* pOwner, std::function<void(AnsweringDialog&)> answer)
        : CdialogUninstall(pOwner), m_answer(std::move(answer))
    {
    }

    void Click(CBmpButton& button) { testing_support::InjectClickAt(*this, button.GetWindowRectInParent()); }

protected:
    bool OnInitDialog() override
    {
        // The base initialisation runs before the answer, so the dialog is set up when the click
        // or end arrives.
        CdialogUninstall::OnInitDialog();
        m_answer(*this);
        return true;
    }

private:
    std::function<void(AnsweringDialog&)> m_answer;
};

class CdialogUninstallTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        ASSERT_TRUE(
            m_owner.Create(nullptr, Rect{100, 50, 850, 654}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    // Rows of the surface between y0 and y1 (exclusive) in the box [x0, x1) that hold a dark
    // (text) pixel.
    static int DarkRows(const platform::Surface& surface, int x0, int x1, int y0, int y1)
    {
        // Each row counts at most once because the inner loop breaks on its first dark pixel. A
        // 16-pixel band therefore yields between 0 and 16.
        int nRows = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint32_t nPixel = surface.GetPixel(x, y);
                // A pixel counts as dark only when all three of its colour bytes are below 60.
                if (((nPixel >> 16) & 0xFF) < 60 && ((nPixel >> 8) & 0xFF) < 60 && (nPixel & 0xFF) < 60) {
                    ++nRows;
                    break;
                }
            }
        }
        return nRows;
    }

    platform::Window m_owner;
    platform::Font m_fontBold = platform::Font::Create(
        {.strFace = L"Verdana", .nHeight = 16, .nWeight = 700, .nCharSet = platform::kRussianCharSet});
    platform::Font m_fontPlain = platform::Font::Create(
        {.strFace = L"Verdana", .nHeight = 16, .nWeight = 400, .nCharSet = platform::kRussianCharSet});
};

TEST_F(CdialogUninstallTest, YesIsOkAndNoCloseBoxAndOutsideRequestAreNo)
{
    struct Case
    {
        const char* pszName;
        std::function<void(AnsweringDialog&)> answer;
        int nExpected;
    } cases[] = {
        {"Yes", [](AnsweringDialog& dlg) { dlg.Click(dlg.GetYesButton()); }, 1},
        {"No", [](AnsweringDialog& dlg) { dlg.Click(dlg.GetNoButton()); }, 2},
        {"close box", [](AnsweringDialog& dlg) { dlg.Click(dlg.GetCloseBox()); }, 2},
        {"0x4C8 from outside", [](AnsweringDialog&) { g_pUninstallDlg.End(0); }, 0},
    };
    // Expected results: 1 for Yes, 2 for both No and the close box, and 0 when ended from outside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        AnsweringDialog dialog(&m_owner, c.answer);
        dialog.strTitle = L"Remove Star Hopper";
        dialog.strMessage = L"Are you sure you want to remove this game?";
        // The dialog is registered globally so the outside case can reach it. It is cleared
        // afterwards so no stale pointer outlives the local dialog.
        g_pUninstallDlg.Set(&dialog);
        EXPECT_EQ(dialog.DoModal(), c.nExpected);
        g_pUninstallDlg.Set(nullptr);
        // Each way of closing must leave the owner enabled again once the modal run ends.
        EXPECT_TRUE(m_owner.IsWindowEnabled());
    }
    // Registration was cleared, so End has no dialog and must report false.
    EXPECT_FALSE(g_pUninstallDlg.End(0)); // nothing open: nothing to end
}

TEST_F(CdialogUninstallTest, SitsOverItsOwnerAndWrapsALongHeading)
{
    struct Case
    {
        const wchar_t* pszTitle;
        int nTitleLines;
        const char* pszShot;
    } cases[] = {
        {L"Remove Star Hopper", 1, "uninstall-dialog.png"},
        {L"Remove The Unbelievably Long Adventures of Captain Starlight", 2, "uninstall-dialog-long.png"},
    };
    for (const Case& c : cases) {
        CdialogUninstall dialog(&m_owner);
        dialog.strTitle = c.pszTitle;
        dialog.strMessage = L"Are you sure you want to remove this game?";
        dialog.pTitleFont = &m_fontBold;
        dialog.pMessageFont = &m_fontPlain;
        ASSERT_TRUE(dialog.CreateModeless(&m_owner));
        dialog.ShowWindow(platform::SW_SHOW);
        dialog.Invalidate();
        // Pumping lets the queued paint reach the surface before any pixels are read.
        PumpFor(std::chrono::milliseconds(200));

        // 320 x 230, centred on the owner and 50 pixels above its middle.
        EXPECT_EQ(dialog.GetWindowRect(),
                  (Rect{100 + 215, 50 + 187 - 50, 100 + 215 + 320, 50 + 187 - 50 + 230}));
        const platform::Surface* pSurface = dialog.GetSurface();
        ASSERT_TRUE(pSurface);
        const int nLine = m_fontBold.GetDescription().nHeight;
        // The heading's lines, then the question's (180 wide: two lines here), below them.
        EXPECT_GT(DarkRows(*pSurface, 20, 300, 40, 40 + nLine), 4) << "first heading line";
        // The second heading band starts 2 pixels below the first. It must hold ink exactly when
        // the title is expected to wrap.
        EXPECT_EQ(DarkRows(*pSurface, 20, 300, 40 + nLine + 2, 40 + 2 * nLine + 2) > 4, c.nTitleLines == 2);
        // With 16-pixel lines the band spans rows 90 to 126 and needs more than 10 dark rows.
        EXPECT_GT(DarkRows(*pSurface, 70, 250, 90, 90 + 2 * nLine + 4), 2 * nLine / 3)
            << "the question's two lines";
        // Screenshots are written only when the environment variable names a directory.
        if (const char* pszDir = std::getenv("BREVANTO_SCREENSHOT_DIR"))
            pSurface->ToImage().SavePng(platform::FromUtf8(std::string(pszDir) + "/" + c.pszShot));
        dialog.DestroyWindow();
    }
}

} // namespace
