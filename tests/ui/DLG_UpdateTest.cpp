// Suite: threaded
#include "ui/DLG_Update.h"

#include "platform/gdi/Surface.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "platform/window/Window.h"
#include "support/HeadlessWindowTest.h"
#include "support/InjectedInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using platform::Rect;

// The bar sits at (120, 110), 74 x 24; its filled part is green, the rest dark olive.
constexpr int kBarLeft = 120;
// FilledWidth samples the row 3 pixels below this top, across the bar's 74-pixel width.
constexpr int kBarTop = 110;
constexpr int kBarWidth = 74;

bool IsGreen(uint32_t nPixel)
{
    // The test needs a high middle byte and low outer bytes. That holds whichever of the outer
    // bytes is red, so the channel order of the surface does not matter.
    return ((nPixel >> 8) & 0xFF) > 150 && ((nPixel >> 16) & 0xFF) < 80 && (nPixel & 0xFF) < 80;
}

// How far the bar is filled, in pixels, along a row below the text.
int FilledWidth(const platform::Surface& surface)
{
    int nFilled = 0;
    for (int x = kBarLeft; x < kBarLeft + kBarWidth; ++x)
        nFilled += IsGreen(surface.GetPixel(x, kBarTop + 3)) ? 1 : 0;
    return nFilled;
}

class DLG_UpdateTest : public testing_support::HeadlessWindowTest
{
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        // A 750 x 604 owner puts the 320 x 230 dialog at x (750 - 320) / 2 = 215 and y (604 - 230)
        // / 2 - 50 = 137.
        ASSERT_TRUE(
            m_owner.Create(nullptr, Rect{0, 0, 750, 604}, platform::WS_POPUP | platform::WS_VISIBLE, 0));
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        HeadlessWindowTest::TearDown();
    }

    platform::Window m_owner;
    platform::Font m_fontBold = platform::Font::Create({.strFace = L"Arial", .nHeight = 16, .nWeight = 700});
    // The dialog reads this percent on its ticks; the test changes it from inside a tick.
    std::atomic<int32_t> m_nPercent{0};
};

// A dialog that runs a step of the test on every repaint tick, inside its modal loop.
class TickingDialog : public DLG_Update
{
public:
    using DLG_Update::DLG_Update;
    // Runs after the base OnTimer, so it sees what that tick has just painted and set.
    std::function<void(TickingDialog&)> onTick;

    void Click(CBmpButton& button) { testing_support::InjectClickAt(*this, button.GetWindowRectInParent()); }

protected:
    void OnTimer(uintptr_t nIdEvent)
    {
        DLG_Update::OnTimer(nIdEvent);
        if (onTick)
            onTick(*this);
    }
    const platform::MessageMap& GetMessageMap() const override
    {
        // Chains to the base map so every other message is still handled by DLG_Update.
        static const platform::MessageMap map(&DLG_Update::GetMessageMap(),
                                              {platform::OnTimer(&TickingDialog::OnTimer)});
        return map;
    }
};

TEST_F(DLG_UpdateTest, BarFollowsThePercentAtEveryTick)
{
    TickingDialog dialog(&m_owner, m_nPercent, m_fontBold);
    int nTicks = 0;
    int nFilledAtZero = -1, nFilledAt37 = -1;
    dialog.onTick = [&](TickingDialog& dlg) {
        // Each tick paints what the previous one set.
        const platform::Surface* pSurface = dlg.GetSurface();
        ++nTicks;
        // Over the main window: centred, 50 pixels above its middle.
        EXPECT_EQ(dlg.GetWindowRect(), (Rect{215, 137, 535, 367}));
        // Tick 3 measures the bar at 0 % and sets 37. By tick 6 it must be filled about 74 * 37 /
        // 100 = 27 pixels, within 3.
        if (nTicks == 3) {
            nFilledAtZero = FilledWidth(*pSurface);
            m_nPercent = 37;
        } else if (nTicks == 6) {
            nFilledAt37 = FilledWidth(*pSurface);
            if (const char* pszDir = std::getenv("BREVANTO_SCREENSHOT_DIR"))
                pSurface->ToImage().SavePng(platform::FromUtf8(std::string(pszDir) + "/update-dialog.png"));
            dlg.EndDialog(0);
        }
    };
    // The global slot holds the dialog only while its modal loop runs, and is cleared afterwards.
    g_pUpdateDlg.Set(&dialog);
    EXPECT_EQ(dialog.DoModal(), 0);
    g_pUpdateDlg.Set(nullptr);
    EXPECT_EQ(nFilledAtZero, 0);
    EXPECT_NEAR(nFilledAt37, kBarWidth * 37 / 100, 3);
    EXPECT_EQ(dialog.GetProgress().GetBarPos(), 37);
}

TEST_F(DLG_UpdateTest, CloseAndCloseBoxCancel)
{
    for (bool bCloseBox : {false, true}) {
        TickingDialog dialog(&m_owner, m_nPercent, m_fontBold);
        // onTick is cleared first so the click is sent only once. Both the close button and the
        // close box end the loop with 2.
        dialog.onTick = [bCloseBox](TickingDialog& dlg) {
            dlg.onTick = nullptr;
            dlg.Click(bCloseBox ? dlg.GetCloseBox() : dlg.GetCloseButton());
        };
        EXPECT_EQ(dialog.DoModal(), 2) << bCloseBox;
    }
}

TEST_F(DLG_UpdateTest, WorkerEndsTheDialogEvenBeforeItsLoopBegins)
{
    // From another thread while the dialog runs, and before it was even shown.
    for (bool bEarly : {false, true}) {
        SCOPED_TRACE(bEarly);
        DLG_Update dialog(&m_owner, m_nPercent, m_fontBold);
        g_pUpdateDlg.Set(&dialog);
        std::thread worker;
        // Early: End succeeds before DoModal starts, and the loop still returns 0 at once.
        // Otherwise the worker retries End every 5 ms until the dialog accepts it.
        if (bEarly)
            EXPECT_TRUE(g_pUpdateDlg.End(0));
        else
            worker = std::thread([] {
                while (!g_pUpdateDlg.End(0))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
        EXPECT_EQ(dialog.DoModal(), 0);
        g_pUpdateDlg.Set(nullptr);
        if (worker.joinable())
            worker.join();
        // With the slot emptied, End finds no dialog and returns false.
        EXPECT_FALSE(g_pUpdateDlg.End(0));
    }
}

} // namespace
