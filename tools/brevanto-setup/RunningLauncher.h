#pragma once

// The launcher that may be running while its files are replaced or removed: found by its
// single-instance lock, closed through its window's message socket (WM_CLOSE, as its own close
// command), waited for until the lock is free, and started again from its new file.

#include <cstdint>
#include <string>

// True when a launcher holds the single-instance lock.
bool IsLauncherRunning();

// Closes the running launcher and waits up to nMilliseconds for it to end. True when no
// launcher runs afterwards; strError says why otherwise.
bool CloseRunningLauncher(uint32_t nMilliseconds, std::wstring& strError);

// Starts the launcher at strPath with its folder as the working folder, without waiting.
bool StartLauncher(const std::wstring& strPath);
