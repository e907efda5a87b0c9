#pragma once

// A worker owner without a window, for the network and lifecycle tests and the download
// benchmark: settings set by the test, a catalogue and a banner slot, and counters for what the
// workers ask of the window. Records stay the test's to free (DeleteGameRecords frees those that
// workers were started on).
//
// Thread rules: the test sets the fields before it starts workers; the counters and flags are
// atomics that workers change from any thread.

#include "catalogue/CBannerSlot.h"
#include "catalogue/CGameArray.h"
#include "lifecycle/CLifecycleOwner.h"
#include "platform/thread/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CFakeWorkerOwner : public CLifecycleOwner
{
public:
    std::wstring strVersion;
    std::wstring strDownloadDir;
    std::wstring strInstallDir;
    bool bProxyEnable = false;
    std::wstring strProxyHost;
    uint16_t nPort = 80;
    CGameArray arrGames;
    CBannerSlot pBannerGame;
    CRefusedFiles refusedFiles;
    // The update worker's handle, for tests that run one.
    std::unique_ptr<platform::Thread> hUpdateThread;

    std::atomic<bool> bLauncherUpdate{false};
    std::atomic<int32_t> nUpdatePercent{0};
    std::atomic<int> nAnnouncements{0};
    std::atomic<int> nInvalidates{0};
    std::atomic<int> nRowRequests{0};

    ~CFakeWorkerOwner() { arrGames.TakeAll(); }

    void SetDetailGameId(std::wstring strId)
    {
        std::lock_guard guard(m_lock);
        m_strDetailGameId = std::move(strId);
    }

    const std::wstring& GetVersion() const override { return strVersion; }
    const std::wstring& GetDownloadDir() const override { return strDownloadDir; }
    const std::wstring& GetInstallDir() const override { return strInstallDir; }
    bool IsProxyEnabled() const override { return bProxyEnable; }
    const std::wstring& GetProxyHost() const override { return strProxyHost; }
    uint16_t GetPort() const override { return nPort; }
    CGameArray& GetGames() override { return arrGames; }
    CBannerSlot& GetBannerSlot() override { return pBannerGame; }
    CRefusedFiles& GetRefusedFiles() override { return refusedFiles; }
    std::wstring GetDetailGameId() const override
    {
        std::lock_guard guard(m_lock);
        return m_strDetailGameId;
    }
    void InvalidateFromWorker() override { ++nInvalidates; }
    bool IsLauncherUpdateAnnounced() const override { return bLauncherUpdate; }
    void AnnounceLauncherUpdate() override
    {
        bLauncherUpdate = true;
        ++nAnnouncements;
    }
    void SetUpdatePercent(int32_t nPercent) override { nUpdatePercent = nPercent; }
    // The window thread would make the row; here the record is only marked.
    void RequestGameRow(tagGames* pGame) override
    {
        ++nRowRequests;
        pGame->bListed = true;
    }

private:
    mutable std::mutex m_lock;
    std::wstring m_strDetailGameId;
};
