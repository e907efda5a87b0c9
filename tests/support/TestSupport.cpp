/*
 * Implements the shared test fixtures as scope guards: each constructor changes process-wide state
 * (a temporary folder, an environment variable, the umask, the session log) and its destructor
 * undoes the change. The remaining helpers read and write files, poll a condition, and list open
 * descriptors. Run spawns a program with stdin from /dev/null and with stdout and stderr captured
 * to files in a TempDir. A static initializer sets the plain-HTTP variable before main.
 */
#include "support/TestSupport.h"

#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// The tests' scripted servers and the publisher's server they start speak plain HTTP; the
// tests of TLS take the variable away for their own scope. Set before main, so that every
// child process a test starts inherits it too.
[[maybe_unused]] const bool g_bPlainHttp = setenv("BREVANTO_PLAIN_HTTP", "1", 1) == 0;

} // namespace

TempDir::TempDir()
{
    const char* pszBase = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated copy; on failure
    // the path stays empty and the destructor removes nothing.
    std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/brevanto-test-XXXXXX";
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        m_strPath = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!m_strPath.empty())
        std::filesystem::remove_all(m_strPath, ec);
}

ScopedEnv::ScopedEnv(const char* pszName, const std::string& strValue, bool bUnset) : m_strName(pszName)
{
    // The old value is copied now, since the pointer getenv returns may not stay valid after
    // setenv or unsetenv.
    if (const char* pszOld = std::getenv(pszName)) {
        m_bHadOld = true;
        m_strOld = pszOld;
    }
    if (bUnset)
        unsetenv(pszName);
    else
        setenv(pszName, strValue.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    // A variable that was absent before is removed again rather than left set to an empty string.
    if (m_bHadOld)
        setenv(m_strName.c_str(), m_strOld.c_str(), 1);
    else
        unsetenv(m_strName.c_str());
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(unsigned nMask) : m_nOld(umask(static_cast<mode_t>(nMask))) {}

ScopedUmask::~ScopedUmask()
{
    umask(static_cast<mode_t>(m_nOld));
}

int FileMode(const std::string& strPath)
{
    struct stat st
    {
    };
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type;
    // example: a regular file with mode 0644 gives 0644.
    return lstat(strPath.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

ScopedLog::ScopedLog(const std::string& strPath)
    : m_strPath(strPath), m_pLog(std::make_shared<CGP_LogFile>(platform::FromUtf8(strPath), true))
{
    m_pLog->Open();
    SetSessionLog(m_pLog);
}

ScopedLog::ScopedLog(const std::string& strPath, std::optional<std::wstring> strVersion)
    : m_strPath(strPath),
      m_pLog(std::make_shared<CGP_LogFile>(platform::FromUtf8(strPath), true, std::move(strVersion)))
{
    m_pLog->Open();
    SetSessionLog(m_pLog);
}

ScopedLog::~ScopedLog()
{
    End();
}

void ScopedLog::End()
{
    if (m_bEnded)
        return;
    // Marked before the calls, so a second End, including the destructor's, does nothing; the
    // session log is cleared before the file is closed.
    m_bEnded = true;
    SetSessionLog(nullptr);
    m_pLog->Close();
}

std::string ScopedLog::Text() const
{
    return ReadFile(m_strPath);
}

bool WaitUntil(const std::function<bool()>& bCondition, std::chrono::milliseconds nLimit)
{
    auto deadline = std::chrono::steady_clock::now() + nLimit;
    // The condition is always tested at least once, even with a zero limit.
    while (!bCondition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::set<int> OpenDescriptors()
{
    std::set<int> arrFds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        arrFds.insert(std::stoi(entry.path().filename().string()));
    return arrFds;
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& strPath, const std::string& strData)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strData;
}

std::string BinPath(const std::string& strName)
{
    return std::string(BREVANTO_BIN_DIR) + "/" + strName;
}

RunResult Run(const std::vector<std::string>& args)
{
    RunResult result;
    TempDir dir;
    std::string strOut = dir / "stdout";
    std::string strErr = dir / "stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened on the capture files in the child only, before the program
    // starts.
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int nRc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, the result keeps nExitCode -1 and empty output.
    if (nRc != 0)
        return result;

    int nStatus = 0;
    // Retries waitpid until it succeeds, for example after an interrupting signal.
    while (waitpid(pid, &nStatus, 0) < 0) {
    }
    // A death by signal is reported shell-style: signal 9 gives 137.
    result.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    result.strOut = ReadFile(strOut);
    result.strErr = ReadFile(strErr);
    return result;
}

} // namespace testing_support
