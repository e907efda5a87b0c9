// Suite: threaded
#include "platform/window/WindowSystem.h"
#include "platform/display/SdlDisplay.h"
#include "platform/gdi/Canvas.h"
#include "platform/image/Image.h"
#include "platform/window/Dialog.h"
#include "platform/window/PaintDC.h"
#include "platform/window/StockControls.h"

#include "support/HeadlessWindowTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform;

namespace {

// Every test runs a real window system on the SDL dummy driver.
class WindowSystemTest : public testing_support::HeadlessWindowTest
{
protected:
    // The click is pumped before returning, so callers can check the commands it produced right
    // away. Key does not pump, so its callers pump once after a batch of keys.
    void Click(Window& top, Point pt)
    {
        InputEvent event;
        event.nWindow = top.GetNativeId();
        event.pt = pt;
        event.nButton = 1;
        event.nKind = InputEvent::Kind::MouseDown;
        m_pSystem->InjectInput(event);
        event.nKind = InputEvent::Kind::MouseUp;
        m_pSystem->InjectInput(event);
        m_pSystem->PumpPending();
    }

    void Key(Window& top, uint32_t nKey)
    {
        InputEvent event;
        event.nWindow = top.GetNativeId();
        event.nKind = InputEvent::Kind::KeyDown;
        event.nKey = nKey;
        m_pSystem->InjectInput(event);
    }
};

// A window that fills itself with one colour and records what it receives.
class ProbeWindow : public Window
{
public:
    // The default colour is used by windows whose colour no test checks.
    explicit ProbeWindow(COLORREF nColor = 0x202020) : m_nColor(nColor) {}
    ~ProbeWindow() override { DestroyWindow(); }

    int m_nPaints = 0;
    int m_nTimers = 0;
    std::vector<UINT> m_arrCommands;
    std::vector<UINT> m_arrNotifyCodes;
    std::atomic<int> m_nUserMessages{0};

protected:
    const MessageMap& GetMessageMap() const override
    {
        // The map is built once and chains to Window's map, so messages it does not list still
        // reach the base handlers.
        static const MessageMap map(&Window::GetMessageMap(),
                                    {
                                        platform::OnPaint(&ProbeWindow::OnPaint),
                                        platform::OnTimer(&ProbeWindow::OnTimer),
                                        OnMessage(WM_COMMAND, &ProbeWindow::OnCommand),
                                        OnMessage(WM_NOTIFY, &ProbeWindow::OnNotifyMessage),
                                        OnMessage(WM_USER + 1, &ProbeWindow::OnUser),
                                    });
        return map;
    }

private:
    void OnPaint()
    {
        ++m_nPaints;
        PaintDC dc(this);
        dc.FillSolidRect(GetClientRect(), m_nColor);
    }
    void OnTimer(uintptr_t) { ++m_nTimers; }
    LRESULT OnCommand(WPARAM wParam, LPARAM)
    {
        m_arrCommands.push_back(LowWord(wParam));
        return 0;
    }
    LRESULT OnNotifyMessage(WPARAM, LPARAM lParam)
    {
        m_arrNotifyCodes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        // The value 5 lets a test check that NotifyParent passes the parent's result back to the
        // sender.
        return 5;
    }
    LRESULT OnUser(WPARAM wParam, LPARAM lParam)
    {
        ++m_nUserMessages;
        // For example, wParam 20 and lParam 2 give 42, the value the cross-thread SendMessage test
        // expects.
        return static_cast<LRESULT>(wParam) * 2 + lParam;
    }

    COLORREF m_nColor;
};

COLORREF PixelAt(const Window& top, int x, int y)
{
    // The top-level surface holds the whole tree, so x and y are in the top-level window's client
    // coordinates.
    return PixelToColor(top.GetSurface()->GetPixel(x, y));
}

} // namespace

TEST_F(WindowSystemTest, ChildrenPaintOverTheirParentAtTheirOffset)
{
    // Worked numbers: the child covers 10,20 to 60,70 in the top window, and the grandchild's 5,5
    // to 15,15 inside it becomes 15,25 to 25,35. Right and bottom edges are excluded, so 24,34 is
    // the grandchild's colour, 25,35 the child's, and 60,70 the top window's.
    ProbeWindow top(0x0000FF), child(0x00FF00), grandchild(0xFF0000);
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 100, 80}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(child.Create(&top, Rect{10, 20, 60, 70}, WS_CHILD | WS_VISIBLE, 1));
    ASSERT_TRUE(grandchild.Create(&child, Rect{5, 5, 15, 15}, WS_CHILD | WS_VISIBLE, 2));
    m_pSystem->PumpPending();
    EXPECT_EQ(PixelAt(top, 5, 5), 0x0000FFu);
    EXPECT_EQ(PixelAt(top, 10, 20), 0x00FF00u);
    EXPECT_EQ(PixelAt(top, 15, 25), 0xFF0000u);
    EXPECT_EQ(PixelAt(top, 24, 34), 0xFF0000u);
    EXPECT_EQ(PixelAt(top, 25, 35), 0x00FF00u);
    EXPECT_EQ(PixelAt(top, 60, 70), 0x0000FFu);

    // Hiding the child also hides the grandchild inside it, so the top window's colour shows at
    // 15,25.
    child.ShowWindow(SW_HIDE);
    m_pSystem->PumpPending();
    EXPECT_EQ(PixelAt(top, 15, 25), 0x0000FFu);
}

TEST_F(WindowSystemTest, InvalidationIsCoalescedIntoOnePaint)
{
    ProbeWindow top;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, 0));
    m_pSystem->PumpPending();
    int nBefore = top.m_nPaints;
    // Ten overlapping rectangles are invalidated without pumping; none of them paints, and the
    // next pump paints once for all of them.
    for (int i = 0; i < 10; ++i) {
        Rect rc{i, i, i + 5, i + 5};
        top.InvalidateRect(&rc);
    }
    EXPECT_EQ(top.m_nPaints, nBefore);
    m_pSystem->PumpPending();
    EXPECT_EQ(top.m_nPaints, nBefore + 1);
    // A second pump with nothing invalid paints nothing more.
    m_pSystem->PumpPending();
    EXPECT_EQ(top.m_nPaints, nBefore + 1);
}

TEST_F(WindowSystemTest, TimersTickUntilKilled)
{
    ProbeWindow top;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 10, 10}, WS_POPUP, 0));
    ASSERT_TRUE(top.SetTimer(7, 10));
    ASSERT_TRUE(PumpUntil([&] { return top.m_nTimers >= 3; }));
    EXPECT_TRUE(top.KillTimer(7));
    // The second KillTimer returns false, because timer 7 no longer exists.
    EXPECT_FALSE(top.KillTimer(7));
    int nTicks = top.m_nTimers;
    // After sleeping for five periods of the timer and pumping, the count stays the same, so no
    // tick already due is delivered after the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_pSystem->PumpPending();
    EXPECT_EQ(top.m_nTimers, nTicks);
}

TEST_F(WindowSystemTest, ButtonClickReachesTheParentAsCommandAndNotifyAsNotify)
{
    ProbeWindow top;
    PushButton button;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 200, 100}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(button.Create(&top, Rect{10, 10, 90, 40}, WS_CHILD | WS_VISIBLE, 1025, L"Close"));
    Click(top, Point{20, 20});
    ASSERT_EQ(top.m_arrCommands.size(), 1u);
    // The command's low word is the button's control id, 1025.
    EXPECT_EQ(top.m_arrCommands[0], 1025u);

    // Pressed inside, released outside: no click.
    InputEvent event;
    event.nWindow = top.GetNativeId();
    event.nButton = 1;
    event.nKind = InputEvent::Kind::MouseDown;
    event.pt = Point{20, 20};
    m_pSystem->InjectInput(event);
    event.nKind = InputEvent::Kind::MouseUp;
    event.pt = Point{150, 80};
    m_pSystem->InjectInput(event);
    m_pSystem->PumpPending();
    EXPECT_EQ(top.m_arrCommands.size(), 1u);

    // NotifyParent fills idFrom and hwndFrom from the button itself and returns the parent's
    // result, 5.
    NMHDR header;
    EXPECT_EQ(button.NotifyParent(header, 1229), 5);
    EXPECT_EQ(header.idFrom, 1025u);
    EXPECT_EQ(header.hwndFrom, button.GetSafeHwnd());
    EXPECT_EQ(top.m_arrNotifyCodes, std::vector<UINT>{1229});
}

TEST_F(WindowSystemTest, DisabledWindowsGetNoClicks)
{
    ProbeWindow top;
    PushButton button;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 200, 100}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(button.Create(&top, Rect{10, 10, 90, 40}, WS_CHILD | WS_VISIBLE, 1025, L"Close"));
    // Both paths are checked: first the button is disabled, then the button is enabled but its
    // top-level window is disabled. Neither click may produce a command.
    button.EnableWindow(false);
    Click(top, Point{20, 20});
    top.EnableWindow(true);
    button.EnableWindow(true);
    top.EnableWindow(false);
    Click(top, Point{20, 20});
    EXPECT_TRUE(top.m_arrCommands.empty());
}

TEST_F(WindowSystemTest, SendFromAWorkerWaitsForTheWindowThreadAndPostsArriveInOrder)
{
    ProbeWindow top;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 10, 10}, WS_POPUP, 0));
    HWND hWnd = top.GetSafeHwnd();
    std::atomic<LRESULT> lResult{-1};
    std::thread worker([&] {
        // The post, with 1 and 0, is queued before the send, with 20 and 2; the send blocks the
        // worker until this thread pumps and handles it, which yields 20 * 2 + 2 = 42.
        platform::PostMessage(hWnd, WM_USER + 1, 1, 0);
        lResult = platform::SendMessage(hWnd, WM_USER + 1, 20, 2);
    });
    ASSERT_TRUE(PumpUntil([&] { return lResult.load() != -1; }));
    worker.join();
    EXPECT_EQ(lResult.load(), 42);
    m_pSystem->PumpPending();
    // Both messages were handled: the post as well as the send.
    EXPECT_EQ(top.m_nUserMessages.load(), 2);

    // A handle whose window is gone: the message is dropped.
    top.DestroyWindow();
    // Posting to a handle whose window is gone still returns true; the message is dropped when it
    // is pumped, and SendMessage to the same handle returns 0.
    EXPECT_TRUE(platform::PostMessage(hWnd, WM_USER + 1, 0, 0));
    m_pSystem->PumpPending();
    EXPECT_EQ(platform::SendMessage(hWnd, WM_USER + 1, 1, 1), 0);
}

namespace {

DialogTemplate SmallDialog()
{
    DialogTemplate dlg;
    dlg.nId = 184;
    dlg.nStyle = WS_POPUP | WS_VISIBLE;
    dlg.cx = 213;
    dlg.cy = 141;
    // The control positions are in dialog units, as the test below checks against pixel
    // rectangles.
    dlg.arrControls = {
        {L"BUTTON", L"OK", IDOK, 58, 106, 40, 20, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {L"BUTTON", L"Cancel", IDCANCEL, 117, 106, 40, 20, WS_VISIBLE | WS_TABSTOP},
        {L"STATIC", L"Remove the game?", 1000, 10, 10, 190, 20, WS_VISIBLE},
    };
    return dlg;
}

} // namespace

TEST_F(WindowSystemTest, DialogControlsArePlacedInDialogUnits)
{
    DialogTemplate dlg = SmallDialog();
    Dialog dialog(dlg);
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    Window* pOk = dialog.GetDlgItem(IDOK);
    ASSERT_TRUE(pOk);
    // The expected pixels match x times 6/4 and y times 13/8 with fractions dropped: 58 gives 87,
    // 106 gives 172, 58+40 gives 147, 106+20=126 gives 204, and the client area 213 by 141 gives
    // 319 by 229.
    EXPECT_EQ(pOk->GetWindowRectInParent(), (Rect{87, 172, 147, 204}));
    EXPECT_EQ(dialog.GetClientRect(), (Rect{0, 0, 319, 229}));
    EXPECT_EQ(dialog.GetDlgItem(1000)->GetWindowText(), L"Remove the game?");
}

namespace {

// Looks at its owner from inside the modal run, on the window thread.
class OwnerCheckDialog : public Dialog
{
public:
    using Dialog::Dialog;
    // This flag is atomic because the worker thread polls it while the dialog sets it inside the
    // modal run.
    std::atomic<bool> bChecked{false};
    bool bOwnerEnabled = true;

protected:
    const MessageMap& GetMessageMap() const override
    {
        static const MessageMap map(&Dialog::GetMessageMap(),
                                    {platform::OnTimer(&OwnerCheckDialog::OnTimer)});
        return map;
    }
    bool OnInitDialog() override
    {
        // A 1 ms timer makes the check run inside the modal loop, after the owner has been
        // disabled, rather than during OnInitDialog.
        SetTimer(1, 1);
        return true;
    }

private:
    void OnTimer(uintptr_t)
    {
        // This is safe to dereference only because the test constructs the dialog with an owner.
        bOwnerEnabled = GetOwner()->IsWindowEnabled();
        bChecked = true;
    }
};

} // namespace

TEST_F(WindowSystemTest, ModalRunEndsFromAnotherThreadAndReenablesTheOwner)
{
    ProbeWindow owner;
    ASSERT_TRUE(owner.Create(nullptr, Rect{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE, 0));
    DialogTemplate dlg = SmallDialog();
    OwnerCheckDialog dialog(dlg, &owner);
    std::thread worker([&] {
        while (!dialog.bChecked.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // EndDialog is called from the worker thread, not from the window thread that runs
        // DoModal.
        dialog.EndDialog(7);
    });
    int nResult = dialog.DoModal();
    worker.join();
    EXPECT_EQ(nResult, 7);
    EXPECT_FALSE(dialog.bOwnerEnabled);
    EXPECT_TRUE(owner.IsWindowEnabled());
    // When the modal run ends, the dialog window is destroyed, and the owner is enabled again.
    EXPECT_FALSE(dialog.IsCreated());
}

namespace {

// Presses a key at itself as soon as it is up, as a user would.
class KeyDialog : public Dialog
{
public:
    KeyDialog(const DialogTemplate& dlg, uint32_t nKey) : Dialog(dlg), m_nKey(nKey) {}

protected:
    bool OnInitDialog() override
    {
        InputEvent event;
        event.nWindow = GetNativeId();
        event.nKind = InputEvent::Kind::KeyDown;
        event.nKey = m_nKey;
        // The key is only injected here; it is handled once the modal loop pumps, so it ends the
        // dialog from inside DoModal.
        WindowSystem::Get()->InjectInput(event);
        return true;
    }

private:
    uint32_t m_nKey;
};

} // namespace

TEST_F(WindowSystemTest, EnterAndEscapeEndTheDialogWithOkAndCancel)
{
    // SmallDialog has IDOK as its default push button and an IDCANCEL button, which are the
    // results Enter and Escape should give.
    for (auto [nKey, nExpected] : {std::pair<uint32_t, int>{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}}) {
        DialogTemplate dlg = SmallDialog();
        KeyDialog dialog(dlg, nKey);
        EXPECT_EQ(dialog.DoModal(), nExpected);
    }
}

TEST_F(WindowSystemTest, EditTakesTypedTextWithCaretAndSelection)
{
    ProbeWindow top;
    EditControl edit;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 200, 60}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(edit.Create(&top, Rect{10, 10, 190, 34}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 1001));
    edit.SetFocus();
    InputEvent text;
    text.nWindow = top.GetNativeId();
    text.nKind = InputEvent::Kind::Text;
    text.strText = L"player@example";
    m_pSystem->InjectInput(text);
    // Worked example: Backspace removes the final 'e', giving "player@exampl". Home moves the
    // caret to 0, and Delete removes the 'p', giving "layer@exampl".
    Key(top, VK_BACK);
    Key(top, VK_HOME);
    Key(top, VK_DELETE);
    m_pSystem->PumpPending();
    EXPECT_EQ(edit.GetWindowText(), L"layer@exampl");
    // Selecting 0 to 5 covers "layer", so typed text replaces it, and the caret ends after the
    // five new characters.
    edit.SetSel(0, 5);
    text.strText = L"gamer";
    m_pSystem->InjectInput(text);
    m_pSystem->PumpPending();
    EXPECT_EQ(edit.GetWindowText(), L"gamer@exampl");
    EXPECT_EQ(edit.GetCaret(), 5u);
}

TEST_F(WindowSystemTest, StaticShowsItsIconOrItsText)
{
    ProbeWindow top(0xFFFFFF);
    StaticControl icon, text;
    ASSERT_TRUE(top.Create(nullptr, Rect{0, 0, 200, 60}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(icon.Create(&top, Rect{10, 10, 42, 42}, WS_CHILD | WS_VISIBLE | SS_ICON, 20));
    ASSERT_TRUE(text.Create(&top, Rect{50, 10, 190, 40}, WS_CHILD | WS_VISIBLE, 21, L"Application error"));
    auto image = Image::Create(32, 32, 0xFFD04010);
    ASSERT_TRUE(image);
    // The transparent pixel at the icon's corner maps to 10,10 in the top window, where the white
    // parent must show through.
    image->SetPixel(0, 0, 0x00000000); // fully transparent: the parent shows through
    icon.SetIcon(&*image);
    m_pSystem->PumpPending();
    EXPECT_EQ(PixelAt(top, 10, 10), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(top, 20, 20), Rgb(0xD0, 0x40, 0x10));
    // The text is not compared pixel for pixel; it is enough that more than 50 pixels of the text
    // rectangle are not the parent's white.
    int nInk = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 50; x < 190; ++x)
            nInk += PixelAt(top, x, y) != 0xFFFFFFu;
    EXPECT_GT(nInk, 50);
}

namespace {

InputEvent DesktopEvent(const Window& top, InputEvent::Kind nKind)
{
    // The event carries only the target window and the kind, as the desktop's notices of
    // activation do.
    InputEvent event;
    event.nWindow = top.GetNativeId();
    event.nKind = nKind;
    return event;
}

InputEvent Typed(const Window& top, const std::wstring& strText)
{
    InputEvent event = DesktopEvent(top, InputEvent::Kind::Text);
    event.strText = strText;
    return event;
}

} // namespace

// A window that asks for the focus while another top-level window has the keyboard (as a page
// does at every paint under an open dialog) does not get it: typing stays in the other window,
// and the focus comes back to the asking window when its own window is active again.
TEST_F(WindowSystemTest, FocusNeverMovesToAnotherTopLevelWindow)
{
    ProbeWindow main, other;
    Window child;
    EditControl edit;
    ASSERT_TRUE(main.Create(nullptr, Rect{0, 0, 300, 200}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(child.Create(&main, Rect{10, 10, 100, 40}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 1));
    child.SetFocus();
    EXPECT_EQ(Window::GetFocus(), &child);

    ASSERT_TRUE(other.Create(nullptr, Rect{50, 50, 250, 110}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(edit.Create(&other, Rect{10, 10, 190, 34}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 2));
    // Creating a visible top-level window makes it the active window.
    EXPECT_EQ(Window::GetActiveWindow(), &other);
    edit.SetFocus();
    m_pSystem->InjectInput(Typed(other, L"me@"));
    m_pSystem->PumpPending();
    // The refused SetFocus returns nullptr and leaves the focus on the edit, so the second text
    // also lands there.
    EXPECT_EQ(child.SetFocus(), nullptr);
    EXPECT_EQ(Window::GetFocus(), &edit);
    m_pSystem->InjectInput(Typed(other, L"example.org"));
    m_pSystem->PumpPending();
    EXPECT_EQ(edit.GetWindowText(), L"me@example.org");

    other.DestroyWindow();
    EXPECT_EQ(Window::GetActiveWindow(), &main);
    // When the other window is destroyed, main becomes active again, and the focus returns to the
    // child that main last focused.
    EXPECT_EQ(Window::GetFocus(), &child);
}

// Which top-level window is active: the last one shown or clicked, the one the desktop gives the
// keyboard, never a window shown without activation; a disabled owner passes it to its dialog.
TEST_F(WindowSystemTest, ActiveWindowFollowsShowsClicksAndTheDesktop)
{
    ProbeWindow main, dialog, tip;
    EditControl edit;
    ASSERT_TRUE(main.Create(nullptr, Rect{0, 0, 300, 200}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(dialog.Create(&main, Rect{50, 50, 250, 110}, WS_POPUP | WS_VISIBLE, 0));
    ASSERT_TRUE(edit.Create(&dialog, Rect{10, 10, 190, 34}, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 2));
    // The tip is created hidden, so only the later SW_SHOWNOACTIVATE shows it.
    ASSERT_TRUE(tip.Create(nullptr, Rect{0, 0, 40, 20}, WS_POPUP, 0));
    edit.SetFocus();
    tip.ShowWindow(SW_SHOWNOACTIVATE);
    EXPECT_EQ(Window::GetActiveWindow(), &dialog);
    // Even an Activated notice from the desktop does not make a window shown without activation
    // the active one.
    m_pSystem->InjectInput(DesktopEvent(tip, InputEvent::Kind::Activated));
    m_pSystem->PumpPending();
    EXPECT_EQ(Window::GetActiveWindow(), &dialog);

    // The desktop gives the keyboard to another program and back.
    m_pSystem->InjectInput(DesktopEvent(dialog, InputEvent::Kind::Deactivated));
    m_pSystem->PumpPending();
    EXPECT_EQ(Window::GetActiveWindow(), nullptr);
    EXPECT_EQ(Window::GetFocus(), nullptr);
    // While no window of the program is active, SetFocus is refused and returns nullptr.
    EXPECT_EQ(edit.SetFocus(), nullptr);
    m_pSystem->InjectInput(DesktopEvent(dialog, InputEvent::Kind::Activated));
    m_pSystem->PumpPending();
    EXPECT_EQ(Window::GetActiveWindow(), &dialog);
    // Reactivation restores the focus to the edit, which held it before the window was
    // deactivated.
    EXPECT_EQ(Window::GetFocus(), &edit);

    // A late notice that a window lost the keyboard does not take it from the one that has it.
    m_pSystem->InjectInput(DesktopEvent(main, InputEvent::Kind::Deactivated));
    m_pSystem->PumpPending();
    EXPECT_EQ(Window::GetActiveWindow(), &dialog);

    // The point 10,150 lies in main outside the dialog's rectangle, so the click goes to main and
    // activates it.
    Click(main, Point{10, 150});
    EXPECT_EQ(Window::GetActiveWindow(), &main);
    main.EnableWindow(false); // as under a modal run of the dialog
    dialog.SetActiveWindow();
    // Main is disabled, so activating it hands activation on to its enabled dialog.
    m_pSystem->InjectInput(DesktopEvent(main, InputEvent::Kind::Activated));
    m_pSystem->PumpPending();
    EXPECT_EQ(Window::GetActiveWindow(), &dialog);
    main.EnableWindow(true);

    // Hidden, the active window hands over to its owner.
    dialog.ShowWindow(SW_HIDE);
    EXPECT_EQ(Window::GetActiveWindow(), &main);
}
