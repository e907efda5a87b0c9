// Windows on a real X server with a real window manager (openbox): a dialog with a caption gets
// the manager's frame and title bar while the borderless windows stay bare, it opens centred over
// its owner, and typing into it arrives while its owner repaints and asks for the focus.
//
// With BREVANTO_REVIEW_DIR set, the screen is saved there as framed-dialog.png for review.
#include "platform/display/SdlDisplay.h"
#include "platform/window/Dialog.h"
#include "platform/window/PaintDC.h"
#include "platform/window/StockControls.h"
#include "platform/window/WindowSystem.h"
#include "resources/DialogTemplates.h"

#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Rect;

// The owner's content: a child that takes the focus at every paint, as the launcher's pages do,
// repainted ten times a second, as a row's progress is during a download.
class GreedyPage : public platform::Window
{
public:
    ~GreedyPage() override { DestroyWindow(); }
    int m_nPaints = 0;

protected:
    const platform::MessageMap& GetMessageMap() const override
    {
        static const platform::MessageMap map(&Window::GetMessageMap(),
                                              {
                                                  platform::OnPaint(&GreedyPage::OnPaint),
                                                  platform::OnTimer(&GreedyPage::OnTimer),
                                              });
        return map;
    }

private:
    void OnPaint()
    {
        ++m_nPaints;
        platform::PaintDC dc(this);
        dc.FillSolidRect(GetClientRect(), m_nPaints % 2 ? 0x804020 : 0x402080);
        SetFocus();
    }
    void OnTimer(uintptr_t) { Invalidate(); }
};

class FramedWindowTest : public testing_support::HeadlessWindowTest
{
protected:
    // Replaces the headless set-up: the same window system, on the session's X server.
    void SetUp() override
    {
        m_pX.emplace();
        if (!m_pX->IsRunning())
            GTEST_SKIP() << m_pX->Why();
        m_driverEnv.emplace("SDL_VIDEODRIVER", "x11");
        std::string strError;
        auto pDriver = platform::OpenSdlDisplay(strError);
        ASSERT_TRUE(pDriver) << strError;
        m_pSystem = platform::WindowSystem::Start(std::move(pDriver));
        ASSERT_TRUE(m_pSystem);
    }

    void TearDown() override
    {
        if (m_pSystem)
            m_pSystem->Stop();
        m_pSystem.reset();
    }

    // A property of the window titled strTitle as xprop prints it; empty when it has none.
    static std::string Property(const std::string& strTitle, const std::string& strName)
    {
        auto result = testing_support::Run({"/usr/bin/env", "xprop", "-name", strTitle, strName});
        if (result.nExitCode != 0 || result.strOut.find("not found") != std::string::npos ||
            result.strOut.find("no such atom") != std::string::npos)
            return {};
        return result.strOut;
    }

    // _NET_FRAME_EXTENTS as left, right, top, bottom; null until the manager has set them.
    static std::optional<std::vector<int>> FrameExtents(const std::string& strTitle)
    {
        const std::string strValue = Property(strTitle, "_NET_FRAME_EXTENTS");
        const size_t nEquals = strValue.find('=');
        if (nEquals == std::string::npos)
            return std::nullopt;
        std::vector<int> arrExtents;
        std::istringstream values(strValue.substr(nEquals + 1));
        for (std::string strPart; std::getline(values, strPart, ',');)
            arrExtents.push_back(std::atoi(strPart.c_str()));
        if (arrExtents.size() != 4)
            return std::nullopt;
        return arrExtents;
    }

    std::optional<testing_support::XvfbSession> m_pX;
    std::optional<testing_support::ScopedEnv> m_driverEnv;
    testing_support::TempDir m_runtime;
    testing_support::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.Path()};
};

} // namespace

TEST_F(FramedWindowTest, CaptionedDialogIsFramedCentredAndKeepsWhatIsTypedIntoIt)
{
    const Rect rcOwner = Rect::FromSize(200, 150, 750, 604);
    platform::Window owner;
    GreedyPage page;
    ASSERT_TRUE(
        owner.Create(nullptr, rcOwner, platform::WS_POPUP | platform::WS_VISIBLE, 0, L"Owner window"));
    ASSERT_TRUE(page.Create(&owner, Rect{0, 40, 750, 600},
                            platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP, 1));
    page.SetTimer(1, 100);

    const platform::DialogTemplate* pTemplate = resources::FindDialogTemplate(resources::IDD_EXCEPTION);
    ASSERT_TRUE(pTemplate);
    platform::Dialog dialog(*pTemplate, &owner);
    ASSERT_TRUE(dialog.CreateModeless(&owner));
    dialog.ShowWindow(platform::SW_SHOW);
    const std::string strTitle = "Application error";
    ASSERT_TRUE(PumpUntil([&] { return FrameExtents(strTitle) && (*FrameExtents(strTitle))[2] > 0; }))
        << "the manager gave the dialog no frame: " << Property(strTitle, "_NET_FRAME_EXTENTS");

    // The owner is skinned: no decoration of the manager's.
    const std::optional<std::vector<int>> ownerFrame = FrameExtents("Owner window");
    if (ownerFrame) {
        EXPECT_EQ(*ownerFrame, (std::vector<int>{0, 0, 0, 0}));
    }

    // The dialog's own area where the window system has it, centred over the owner.
    const Rect rcDialog = dialog.GetWindowRect();
    EXPECT_NEAR(rcDialog.left + rcDialog.Width() / 2.0, rcOwner.left + rcOwner.Width() / 2.0, 1.0);
    EXPECT_NEAR(rcDialog.top + rcDialog.Height() / 2.0, rcOwner.top + rcOwner.Height() / 2.0, 1.0);
    std::optional<std::pair<int, int>> ptOnScreen;
    ASSERT_TRUE(PumpUntil([&] {
        ptOnScreen = testing_support::XvfbSession::WindowPosition(strTitle);
        return ptOnScreen && *ptOnScreen == std::make_pair(rcDialog.left, rcDialog.top);
    })) << (ptOnScreen ? ptOnScreen->first : -1)
        << ", " << (ptOnScreen ? ptOnScreen->second : -1);

    // A click into each field and typing, as a user does, while the owner repaints.
    platform::Window* pEmail = dialog.GetDlgItem(1037);
    platform::Window* pDescription = dialog.GetDlgItem(1038);
    ASSERT_TRUE(pEmail && pDescription);
    const struct
    {
        platform::Window* pField;
        const char* pszText;
    } fields[] = {{pEmail, "player@example.org"}, {pDescription, "It stopped at forty"}};
    for (const auto& field : fields) {
        const Rect rc = field.pField->GetWindowRect();
        PumpFor(std::chrono::milliseconds(300));
        ASSERT_TRUE(testing_support::XvfbSession::ClickAt(rc.left + 20, rc.top + rc.Height() / 2));
        PumpFor(std::chrono::milliseconds(300));
        ASSERT_TRUE(testing_support::XvfbSession::XDoTool({"type", "--delay", "30", field.pszText}));
        const std::wstring strExpected(field.pszText, field.pszText + std::strlen(field.pszText));
        EXPECT_TRUE(
            PumpUntil([&] { return field.pField->GetWindowText() == strExpected; }, std::chrono::seconds(5)))
            << testing::PrintToString(field.pField->GetWindowText());
    }
    EXPECT_GT(page.m_nPaints, 5);

    if (const char* pszDir = std::getenv("BREVANTO_REVIEW_DIR")) {
        PumpFor(std::chrono::milliseconds(300));
        testing_support::Run(
            {"/usr/bin/env", "import", "-window", "root", std::string(pszDir) + "/framed-dialog.png"});
    }
}
