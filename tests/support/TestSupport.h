#pragma once

// Small fixtures shared by the test suites: a temporary folder that cleans up after itself,
// an environment variable set for one scope, the session log in a file for one scope, the umask
// for one scope and a path's mode, and a child process run with its output captured.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CGP_LogFile;

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

// Sets (or, with bUnset, removes) an environment variable and restores the old value on exit.
class ScopedEnv
{
public:
    ScopedEnv(const char* pszName, const std::string& strValue, bool bUnset = false);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHadOld = false;
};

// The session log goes to a file of the test's until End() or the end of the scope, so that an
// assertion that fails half-way never leaves the next test writing to it. The log runs without
// the banner; its header carries the program's own version unless a version (or none) is given.
class ScopedLog
{
public:
    explicit ScopedLog(const std::string& strPath);
    ScopedLog(const std::string& strPath, std::optional<std::wstring> strVersion);
    ~ScopedLog();
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    // Clears the session log and closes the file (its footer written); later calls do nothing.
    void End();
    const std::shared_ptr<CGP_LogFile>& Log() const { return m_pLog; }
    std::string Text() const;

private:
    std::string m_strPath;
    std::shared_ptr<CGP_LogFile> m_pLog;
    bool m_bEnded = false;
};

// The process's umask set to nMask for one scope. Tests of file modes run with 0, so a mode they
// see is the one the code asked for, not what the machine's umask happened to take away.
class ScopedUmask
{
public:
    explicit ScopedUmask(unsigned nMask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned m_nOld;
};

// The permission bits of a path itself (a link is not followed); -1 when there is nothing there.
int FileMode(const std::string& strPath);

struct RunResult
{
    int nExitCode = -1;
    std::string strOut;
    std::string strErr;
};

// Runs a program (argv[0] is its path) to completion, capturing stdout and stderr.
RunResult Run(const std::vector<std::string>& args);

// Path of a program built into build/bin.
std::string BinPath(const std::string& strName);

// Polls a condition until it holds, for at most nLimit: generous enough for a loaded machine
// under sanitizers. False when it never held.
bool WaitUntil(const std::function<bool()>& bCondition,
               std::chrono::milliseconds nLimit = std::chrono::milliseconds(10000));

// The file descriptors this process has open now.
std::set<int> OpenDescriptors();

std::string ReadFile(const std::string& strPath);
void WriteFile(const std::string& strPath, const std::string& strData);

} // namespace testing_support
