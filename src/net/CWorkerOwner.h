#pragma once

// What a worker thread may use of the window that started it: the settings fixed before any
// worker starts, the catalogue and the banner slot, and the few calls that are safe from any
// thread. The main window implements it; tests and benchmarks use small fakes.
//
// Lifetime rule: the owner, its catalogue records and its banner slot outlive every worker
// that was given them, until that worker has ended or parked. Teardown suspends the workers
// and frees nothing before each has parked; every blocking call a worker makes, name lookups
// included, is a suspension point, so a worker parks within a fraction of a second. An owner
// whose worker does not park in time is never freed: it lives on until the process ends.
//
// Thread rules: the getters of settings are called from any thread, after the owner has set
// them and before the first worker starts; they never change while workers run. Everything
// else is safe from any thread.

#include "catalogue/CBannerSlot.h"
#include "catalogue/CGameArray.h"
#include "net/CRefusedFiles.h"

#include <cstdint>
#include <string>

class CWorkerOwner
{
public:
    virtual ~CWorkerOwner() = default;

    // The launcher's file version, "major.minor.build.revision"; empty without a version.
    virtual const std::wstring& GetVersion() const = 0;
    // The download folder: server files, one asset folder per game.
    virtual const std::wstring& GetDownloadDir() const = 0;
    // The common games folder (empty when the store names none).
    virtual const std::wstring& GetInstallDir() const = 0;
    // The proxy: whether one is used, its host and the port connected to (80 without a proxy,
    // which only plain HTTP uses: a direct TLS connection goes to port 443).
    virtual bool IsProxyEnabled() const = 0;
    virtual const std::wstring& GetProxyHost() const = 0;
    virtual uint16_t GetPort() const = 0;

    virtual CGameArray& GetGames() = 0;
    virtual CBannerSlot& GetBannerSlot() = 0;
    // The files refused in this run for their size, which are not fetched again.
    virtual CRefusedFiles& GetRefusedFiles() = 0;

    // The id of the game the detail page shows; empty when it shows none.
    virtual std::wstring GetDetailGameId() const = 0;
    // Asks the window thread to repaint; does nothing when no window is on screen.
    virtual void InvalidateFromWorker() = 0;
    // A new launcher waits: true once it has been announced.
    virtual bool IsLauncherUpdateAnnounced() const = 0;
    // Marks the new launcher as waiting, shows and blinks the update button and repaints.
    virtual void AnnounceLauncherUpdate() = 0;
    // How much of the new launcher has arrived, 0 to 100.
    virtual void SetUpdatePercent(int32_t nPercent) = 0;
};
