#pragma once

// The single-instance lock: a lock file named after the instance, held with flock(). The kernel
// drops the lock when the holder exits in any way, so a crashed launcher never blocks the next.
//
// The file lives in the runtime folder (GetRuntimeFolder): $XDG_RUNTIME_DIR, else a private
// folder of the user's in the temporary folder, so users of one machine neither block each other
// nor take each other's lock.
//
// Thread rules: Acquire may be called from any thread. An InstanceLock is owned by one thread at
// a time; destroying it releases the lock.

#include <memory>
#include <string>

namespace platform {

class InstanceLock
{
public:
    // Takes the lock named strName. Returns null with bAlreadyHeld set when another holder (any
    // process, or another InstanceLock in this one) has it, and null with bAlreadyHeld clear on
    // any other failure (an empty name, no runtime folder, a file that cannot be created or
    // locked); then *pstrError, when given, holds a one-line reason.
    static std::unique_ptr<InstanceLock> Acquire(const std::wstring& strName, bool& bAlreadyHeld,
                                                 std::wstring* pstrError = nullptr);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Path of the lock file, for messages.
    const std::wstring& GetPath() const { return m_strPath; }

    // The lock file's path for strName, without taking anything; empty, with the reason in
    // *pstrWhy, when there is no runtime folder.
    static std::wstring GetLockPath(const std::wstring& strName, std::wstring* pstrWhy = nullptr);

private:
    InstanceLock(int hFile, std::wstring strPath);

    int m_hFile;
    std::wstring m_strPath;
};

} // namespace platform
