#pragma once

// The real main window with two messages more, for test programs that run the launcher as a child
// process (test-launcher-crash, test-launcher-probe). The launcher itself knows neither.
//
//  - WM_TEST_CRASH crashes the window thread on purpose, for the tests of the crash capture.
//    wParam picks the fault: 0 a null pointer write, 1 abort, 2 an exception nothing catches,
//    3 an integer division by zero, 4 SIGBUS, 5 an illegal instruction, 6 a null pointer write in
//    every paint of the window from now on, 7 a null pointer write while the banner slot's lock
//    is held, 8 heap damage that the allocator finds (and aborts on) while it holds its own lock,
//    9 a null pointer write in the middle of a drag, with the mouse captured.
//  - WM_TEST_PROBE tells what the window shows: wParam 0 gives the kProbe* flags, 1 and 2 the
//    window's left and top.
//
// Thread rules: as CLauncherDlg.

#include "ui/CLauncherDlg.h"

#include <atomic>

class CTestLauncherDlg : public CLauncherDlg
{
public:
    static constexpr platform::UINT WM_TEST_CRASH = platform::WM_APP + 0x40;
    static constexpr platform::UINT WM_TEST_PROBE = platform::WM_APP + 0x41;
    enum : platform::LRESULT
    {
        kProbeListShown = 1 << 0,
        kProbeGamePageShown = 1 << 1,
        kProbeGameTabShown = 1 << 2,
        kProbeGameTabLatched = 1 << 3,
        kProbeAllTabLatched = 1 << 4,
        kProbeIconic = 1 << 5,
        kProbeDownloadShown = 1 << 6,
        kProbeUpdateShown = 1 << 7,
        kProbeDragging = 1 << 8,
        kProbeGameRunning = 1 << 9,
    };

    // The kProbe* flags of the window now.
    platform::LRESULT GetProbeFlags() const;

protected:
    const platform::MessageMap& GetMessageMap() const override;
    // The launcher's own set and the two test messages, which the test programs send.
    OutsideMessageFilter GetOutsideMessageFilter() const override;

private:
    void OnPaintOrCrash();
    platform::LRESULT OnTestCrash(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTestProbe(platform::WPARAM wParam, platform::LPARAM lParam);
    void CrashInPaint();

    std::atomic<bool> m_bCrashInPaint{false};
};
