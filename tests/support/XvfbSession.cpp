#include "support/XvfbSession.h"

#include "platform/text/Text.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

bool IsInstalled(const std::string& strProgram)
{
    return Run({"/bin/sh", "-c", "command -v " + strProgram}).nExitCode == 0;
}

void Stop(std::unique_ptr<platform::Process>& pProcess)
{
    if (!pProcess)
        return;
    ::kill(pProcess->GetPid(), SIGTERM);
    if (!pProcess->Wait(5000))
        ::kill(pProcess->GetPid(), SIGKILL);
    pProcess->Wait(5000);
    pProcess.reset();
}

} // namespace

XvfbSession::XvfbSession()
{
    for (const char* pszProgram : {"Xvfb", "openbox", "xdotool"}) {
        if (!IsInstalled(pszProgram)) {
            m_strWhy = std::string(pszProgram) + " is not installed (scripts/setup.sh installs it)";
            return;
        }
    }
    // Xvfb writes the display number it chose to descriptor 3 once it accepts clients.
    const std::string strNumberFile = m_dir / "display";
    m_pXvfb = platform::Process::StartArgs(
        {L"/bin/sh", L"-c",
         platform::FromUtf8("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>'" +
                            strNumberFile + "' 2>'" + (m_dir / "xvfb.log") + "'")});
    if (!m_pXvfb || !WaitUntil([&] { return !ReadFile(strNumberFile).empty(); }, std::chrono::seconds(20))) {
        m_strWhy = "Xvfb did not start: " + ReadFile(m_dir / "xvfb.log");
        return;
    }
    std::string strNumber = ReadFile(strNumberFile);
    strNumber.erase(strNumber.find_last_not_of("\n ") + 1);
    m_display.emplace("DISPLAY", ":" + strNumber);
    m_pWindowManager = platform::Process::StartArgs(
        {L"/bin/sh", L"-c",
         platform::FromUtf8("HOME='" + m_dir.Path() + "' exec openbox --sm-disable >'" +
                            (m_dir / "openbox.log") + "' 2>&1")});
    // The manager is ready once it has set its supporting window on the root.
    const bool bManaged = m_pWindowManager && WaitUntil(
                                                  [] {
                                                      return Run({"/bin/sh", "-c",
                                                                  "xprop -root _NET_SUPPORTING_WM_CHECK "
                                                                  "| grep -q 'window id'"})
                                                                 .nExitCode == 0;
                                                  },
                                                  std::chrono::seconds(20));
    if (!bManaged) {
        m_strWhy = "openbox did not start: " + ReadFile(m_dir / "openbox.log");
        return;
    }
    // The check window comes before the manager has taken over the windows already there, and a
    // window mapped in between may never be mapped: SDL then waits for it forever. The manager
    // sets nothing when it is done, so it is given a moment, which a busy machine needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m_bRunning = true;
}

XvfbSession::~XvfbSession()
{
    Stop(m_pWindowManager);
    Stop(m_pXvfb);
}

bool XvfbSession::XDoTool(const std::vector<std::string>& args, std::string* pOut)
{
    std::vector<std::string> argv{"/usr/bin/env", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = Run(argv);
    if (pOut)
        *pOut = result.strOut;
    return result.nExitCode == 0;
}

std::optional<std::pair<int, int>> XvfbSession::WindowPosition(const std::string& strTitle)
{
    std::string strIds;
    if (!XDoTool({"search", "--onlyvisible", "--name", "^" + strTitle + "$"}, &strIds))
        return std::nullopt;
    std::istringstream ids(strIds);
    std::string strId;
    if (!std::getline(ids, strId) || strId.empty())
        return std::nullopt;
    // xwininfo's absolute corner is the client area's, inside a window manager's frame too;
    // xdotool's geometry counts a frame's title bar twice.
    RunResult result = Run({"/usr/bin/env", "xwininfo", "-id", strId});
    if (result.nExitCode != 0)
        return std::nullopt;
    std::istringstream lines(result.strOut);
    std::optional<int> x, y;
    for (std::string strLine; std::getline(lines, strLine);) {
        const size_t nColon = strLine.find(':');
        if (nColon == std::string::npos)
            continue;
        if (strLine.find("Absolute upper-left X") != std::string::npos)
            x = std::atoi(strLine.c_str() + nColon + 1);
        else if (strLine.find("Absolute upper-left Y") != std::string::npos)
            y = std::atoi(strLine.c_str() + nColon + 1);
    }
    if (!x || !y)
        return std::nullopt;
    return std::make_pair(*x, *y);
}

bool XvfbSession::ClickAt(int x, int y)
{
    // A pause between the move and the press lets the button see the pointer arrive.
    return XDoTool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"});
}

} // namespace testing_support
