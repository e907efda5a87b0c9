// The faults the crash capture's tests ask for, each in a state of the window thread that a real
// crash can meet, and the probe of what the window shows.

#include "support/CTestLauncherDlg.h"

#include "controls/CBmpButton.h"
#include "services/CGP_LogFile.h"
#include "ui/DLG_Page_One.h"
#include "ui/DLG_Page_Two.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

// An address the compiler cannot know to be null, so the write through it is really made.
volatile std::uintptr_t s_nNullAddress = 0;

__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull()
{
    *reinterpret_cast<volatile int*>(s_nNullAddress) = 1;
}

// Damages the allocator's own records: the size of a free chunk in the unsorted list is
// overwritten, so the next allocation that sorts the list finds it while it holds the heap's
// lock, and the allocator aborts there.
__attribute__((noinline, no_sanitize("address", "undefined"))) void DamageTheHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps its records elsewhere; the fault alone stands for it.
    WriteThroughNull();
#else
    void* pGuardBefore = std::malloc(64);
    void* pVictim = std::malloc(2000);
    void* pGuardAfter = std::malloc(64);
    // The chunk's size field, just before the memory handed out, as an address the compiler
    // does not follow.
    volatile std::uintptr_t nSizeField = reinterpret_cast<std::uintptr_t>(pVictim) - sizeof(std::size_t);
    std::free(pVictim);
    *reinterpret_cast<volatile std::size_t*>(nSizeField) = ~std::size_t{0} & ~std::size_t{0xF};
    void* volatile pNext = std::malloc(3000);
    std::free(pNext);
    std::free(pGuardBefore);
    std::free(pGuardAfter);
    // Should the allocator not notice, the fault still comes.
    WriteThroughNull();
#endif
}

} // namespace

// Kept out of line, so a debugger shows this function on the crashing frame, and out of the
// undefined-behaviour checks, which would stop the faults before they happen.
__attribute__((noinline, no_sanitize("undefined"))) platform::LRESULT
CTestLauncherDlg::OnTestCrash(platform::WPARAM wParam, platform::LPARAM)
{
    SessionLog()->Write(L"OnTestCrash")->WriteIntLine(static_cast<int32_t>(wParam));
    switch (wParam) {
    case 0:
        WriteThroughNull();
        break;
    case 1:
        std::abort();
    case 2:
        throw std::runtime_error("test crash");
    case 3: {
        volatile int nOne = 1, nZero = 0;
        volatile int nValue = nOne / nZero;
        (void)nValue;
        break;
    }
    case 4:
        std::raise(SIGBUS);
        break;
    case 5:
        __builtin_trap();
    case 6:
        // Every paint faults from now on: a repaint after the crash faults again.
        m_bCrashInPaint = true;
        Invalidate();
        break;
    case 7:
        GetCore().pBannerGame.RunLocked([] { WriteThroughNull(); });
        break;
    case 8:
        DamageTheHeap();
        break;
    case 9:
        OnLButtonDown(0, platform::Point{300, 30});
        WriteThroughNull();
        break;
    default:
        break;
    }
    return 0;
}

__attribute__((noinline)) void CTestLauncherDlg::CrashInPaint()
{
    WriteThroughNull();
}

void CTestLauncherDlg::OnPaintOrCrash()
{
    if (m_bCrashInPaint.load(std::memory_order_relaxed))
        CrashInPaint();
    OnPaint();
}

platform::LRESULT CTestLauncherDlg::GetProbeFlags() const
{
    auto shown = [](const platform::Window* pWindow) { return pWindow && pWindow->IsWindowVisible(); };
    platform::LRESULT nFlags = 0;
    auto set = [&nFlags](bool bSet, platform::LRESULT nFlag) { nFlags |= bSet ? nFlag : 0; };
    set(shown(GetGamesListPage()), kProbeListShown);
    set(shown(GetGamePage()), kProbeGamePageShown);
    set(shown(GetButton(kTabGameId)), kProbeGameTabShown);
    set(GetButton(kTabGameId) && GetButton(kTabGameId)->IsLatched(), kProbeGameTabLatched);
    set(GetButton(kTabAllId) && GetButton(kTabAllId)->IsLatched(), kProbeAllTabLatched);
    set(IsIconic(), kProbeIconic);
    set(shown(GetButton(kDownloadId)), kProbeDownloadShown);
    set(shown(GetButton(kUpdateId)), kProbeUpdateShown);
    set(IsDragging(), kProbeDragging);
    set(IsGameRunning(), kProbeGameRunning);
    return nFlags;
}

platform::LRESULT CTestLauncherDlg::OnTestProbe(platform::WPARAM wParam, platform::LPARAM)
{
    const platform::Rect rc = GetWindowRect();
    return wParam == 1 ? rc.left : wParam == 2 ? rc.top : GetProbeFlags();
}

const platform::MessageMap& CTestLauncherDlg::GetMessageMap() const
{
    static const platform::MessageMap map(
        &CLauncherDlg::GetMessageMap(),
        {
            platform::OnPaint(&CTestLauncherDlg::OnPaintOrCrash),
            platform::OnMessage(WM_TEST_CRASH, &CTestLauncherDlg::OnTestCrash),
            platform::OnMessage(WM_TEST_PROBE, &CTestLauncherDlg::OnTestProbe),
        });
    return map;
}

CTestLauncherDlg::OutsideMessageFilter CTestLauncherDlg::GetOutsideMessageFilter() const
{
    return [](platform::UINT nMsg) {
        return nMsg == WM_TEST_CRASH || nMsg == WM_TEST_PROBE || IsOpenToOtherPrograms(nMsg);
    };
}
