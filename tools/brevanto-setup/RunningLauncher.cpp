/*
 * Finds, closes and restarts the launcher. A launcher counts as running when its single-instance
 * lock cannot be taken because another process holds it. Closing sends WM_CLOSE to the window with
 * the launcher's title, then checks that lock every 100 ms until it is free or the time runs out.
 */
#include "RunningLauncher.h"

#include "app/CLauncherApp.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/sync/InstanceLock.h"
#include "platform/thread/Thread.h"
#include "platform/window/Message.h"

#include <chrono>

namespace {

constexpr wchar_t kWindowTitle[] = L"Brevanto Games";
constexpr uint32_t kPollMs = 100;

} // namespace

bool IsLauncherRunning()
{
    bool bHeld = false;
    std::unique_ptr<platform::InstanceLock> pLock =
        platform::InstanceLock::Acquire(CLauncherApp::kInstanceName, bHeld);
    // Running means the lock could not be taken and bHeld reports it held; an acquire that fails
    // without setting bHeld counts as no launcher.
    return !pLock && bHeld;
}

bool CloseRunningLauncher(uint32_t nMilliseconds, std::wstring& strError)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    bool bCloseSent = false;
    std::wstring strSendError;
    while (IsLauncherRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The message depends on whether any send succeeded; strSendError holds the reason
            // from the last failed send.
            strError = bCloseSent ? L"the running launcher did not end"
                                  : L"the running launcher did not take the close message: " + strSendError;
            return false;
        }
        // A launcher still starting has no window yet: the message is sent again until one
        // takes it.
        if (!bCloseSent)
            bCloseSent =
                platform::SendIpcMessage(kWindowTitle, platform::WM_CLOSE, 0, 0, &strSendError).has_value();
        platform::Sleep(kPollMs);
    }
    return true;
}

bool StartLauncher(const std::wstring& strPath)
{
    return platform::ShellExecute(
        platform::ProcessStartInfo{strPath, L"", platform::GetFolderOf(strPath), platform::ShowMode::Normal});
}
