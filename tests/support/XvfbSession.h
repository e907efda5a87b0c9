#pragma once

// A real X server for the tests that need a window manager's behaviour: Xvfb (1280 x 1024) on a
// display number it picks itself, with openbox managing its windows, and DISPLAY pointing at it
// while the session lives. xdotool drives a real pointer on it.

#include "platform/process/Process.h"
#include "support/TestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class XvfbSession
{
public:
    XvfbSession();
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // False when Xvfb or openbox is not installed or did not come up; Why() says which.
    bool IsRunning() const { return m_bRunning; }
    const std::string& Why() const { return m_strWhy; }

    // Runs xdotool with these arguments; true when it exited with 0.
    static bool XDoTool(const std::vector<std::string>& args, std::string* pOut = nullptr);
    // The screen position of the first mapped window titled exactly strTitle.
    static std::optional<std::pair<int, int>> WindowPosition(const std::string& strTitle);
    // A left click, or a press or a release alone, at a screen point, after moving there.
    static bool ClickAt(int x, int y);

private:
    TempDir m_dir;
    std::unique_ptr<platform::Process> m_pXvfb;
    std::unique_ptr<platform::Process> m_pWindowManager;
    std::optional<ScopedEnv> m_display;
    bool m_bRunning = false;
    std::string m_strWhy;
};

} // namespace testing_support
