// Dialogs built from templates: where a top-level dialog opens, and whether the launcher's
// templates show their texts whole in the fonts of the machine the tests run on.
#include "platform/window/Dialog.h"

#include "platform/gdi/Canvas.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/StockControls.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"

#include "support/HeadlessWindowTest.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform;

namespace {

class DialogTest : public testing_support::HeadlessWindowTest
{
protected:
    Rect Screen() const
    {
        const Size screen = m_pSystem->GetDriver().GetScreenSize();
        return Rect{0, 0, screen.cx, screen.cy};
    }
};

DialogTemplate CaptionedTemplate()
{
    DialogTemplate dlg;
    dlg.nStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dlg.x = 40; // a template's own position is not where a dialog opens
    dlg.y = 30;
    dlg.cx = 200; // 300 x 130 pixels
    dlg.cy = 80;
    dlg.strCaption = L"Application error";
    return dlg;
}

} // namespace

TEST_F(DialogTest, OpensCentredOverItsOwnerAGivenRectangleOrTheScreenAndNeverOffIt)
{
    const Rect rcScreen = Screen();
    struct Case
    {
        const char* pszName;
        std::optional<Rect> rcOwner;
        std::optional<Rect> rcCenter;
        Rect rcExpected;
    } cases[] = {
        {"owner", Rect::FromSize(100, 80, 750, 604), std::nullopt, Rect::FromSize(325, 317, 300, 130)},
        {"rectangle over owner", Rect::FromSize(100, 80, 750, 604), Rect::FromSize(10, 20, 400, 300),
         Rect::FromSize(60, 105, 300, 130)},
        {"screen", std::nullopt, std::nullopt,
         Rect::FromSize((rcScreen.Width() - 300) / 2, (rcScreen.Height() - 130) / 2, 300, 130)},
        {"rectangle at the corner", std::nullopt, Rect::FromSize(-200, -100, 100, 60),
         Rect::FromSize(0, 0, 300, 130)},
        {"rectangle past the far corner", std::nullopt,
         Rect::FromSize(rcScreen.right + 50, rcScreen.bottom - 10, 100, 100),
         Rect::FromSize(rcScreen.right - 300, rcScreen.bottom - 130, 300, 130)},
    };
    const DialogTemplate dlg = CaptionedTemplate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Window owner;
        if (c.rcOwner) {
            ASSERT_TRUE(owner.Create(nullptr, *c.rcOwner, WS_POPUP | WS_VISIBLE, 0));
        }
        Dialog dialog(dlg, c.rcOwner ? &owner : nullptr);
        if (c.rcCenter)
            dialog.SetCenterRect(*c.rcCenter);
        ASSERT_TRUE(dialog.CreateModeless(c.rcOwner ? &owner : nullptr));
        EXPECT_EQ(dialog.GetWindowRect(), c.rcExpected);
        EXPECT_TRUE(dialog.HasFrame());
        EXPECT_FALSE(owner.HasFrame());
    }
}

// Every static text of every template of the launcher fits its rectangle in the dialog's font as
// the machine has it: one line where the template gives it one line. The skinned templates keep
// the face as it is; only a template whose texts would not fit gets a narrower font.
TEST_F(DialogTest, EveryTemplateShowsItsStaticTextsWhole)
{
    for (uint32_t nId : {resources::IDD_LAUNCHER_DIALOG, resources::IDD_PAGE_ONE, resources::IDD_PAGE_TWO,
                         resources::IDD_UNINSTALL, resources::IDD_UPDATE, resources::IDD_EXCEPTION}) {
        SCOPED_TRACE(nId);
        const DialogTemplate* pTemplate = resources::FindDialogTemplate(nId);
        ASSERT_TRUE(pTemplate);
        Dialog dialog(*pTemplate);
        ASSERT_TRUE(dialog.CreateModeless(nullptr));
        const Font& font = dialog.GetDialogFont();
        ASSERT_FALSE(font.IsNull());
        EXPECT_EQ(font.GetDescription().nHeight, DialogFontHeight(pTemplate->nPointSize));
        if (nId != resources::IDD_EXCEPTION) {
            EXPECT_EQ(font.GetDescription().nStretch, 0);
        }
        MemoryCanvas measure;
        measure.SelectFont(font);
        int nTexts = 0;
        for (Window* pChild : dialog.GetChildren()) {
            if (!dynamic_cast<StaticControl*>(pChild) || (pChild->GetStyle() & 0xF) == SS_ICON ||
                pChild->GetWindowText().empty())
                continue;
            ++nTexts;
            const Rect rcControl = pChild->GetClientRect();
            Rect rc{0, 0, rcControl.Width(), 0};
            measure.DrawText(pChild->GetWindowText(), rc, DT_WORDBREAK | DT_CALCRECT);
            EXPECT_LE(rc.Height(), rcControl.Height()) << testing::PrintToString(pChild->GetWindowText());
            EXPECT_LE(rc.Width(), rcControl.Width()) << testing::PrintToString(pChild->GetWindowText());
            // Not shrunk out of reading: at least three quarters of the face's own width.
            const Font normal =
                Font::Create(FontDescription{pTemplate->strFont, font.GetDescription().nHeight});
            EXPECT_GE(font.GetTextWidth(pChild->GetWindowText()) * 4,
                      normal.GetTextWidth(pChild->GetWindowText()) * 3);
        }
        EXPECT_EQ(nTexts, nId == resources::IDD_EXCEPTION         ? 5
                          : nId == resources::IDD_LAUNCHER_DIALOG ? 1
                                                                  : 0);
    }
}
