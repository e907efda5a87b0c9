#pragma once

// A lifecycle owner without a window for the update check's tests: the worker owner's fake plus
// a record of the game updates announced and of the ends of the launcher download.
//
// Thread rules: as CFakeWorkerOwner; the update list has a lock of its own.

#include "support/CFakeWorkerOwner.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CFakeLifecycleOwner : public CFakeWorkerOwner
{
public:
    std::atomic<int> nGameUpdateAnnouncements{0};
    std::atomic<int> nLauncherDownloadEnds{0};

    void AnnounceGameUpdates(std::vector<std::wstring> arrIds) override
    {
        {
            std::lock_guard guard(m_updateLock);
            m_arrUpdateIds.insert(m_arrUpdateIds.end(), arrIds.begin(), arrIds.end());
        }
        ++nGameUpdateAnnouncements;
    }
    void EndLauncherDownload() override { ++nLauncherDownloadEnds; }

    std::vector<std::wstring> GetUpdateIds() const
    {
        std::lock_guard guard(m_updateLock);
        return m_arrUpdateIds;
    }

private:
    mutable std::mutex m_updateLock;
    std::vector<std::wstring> m_arrUpdateIds;
};
