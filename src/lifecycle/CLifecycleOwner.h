#pragma once

// What the game lifecycle's workers need of the main window beyond the network workers' share:
// a row in the games list for a game they work on. The lifetime rule of CWorkerOwner holds for
// these workers too: their owner and records outlive them until they have ended or parked.
//
// Thread rules: as CWorkerOwner; every method here is safe from any thread. The methods with a
// body do nothing by default, so an owner without the update check need not have them.

#include "catalogue/tagGames.h"
#include "net/CWorkerOwner.h"

#include <string>
#include <vector>

class CLifecycleOwner : public CWorkerOwner
{
public:
    // Asks the window thread to give the game a row in the games list when it has none
    // (bListed clear). Rows are windows, so only the window thread makes them; the call returns
    // at once.
    virtual void RequestGameRow(tagGames* pGame) = 0;

    // The update check found updates of these installed games (valid ids, no repeats, in the
    // server's order): the window keeps them for the update button's click (arrUpdateIds, under
    // a lock or handed to the window thread), sets bGamesUpdate, shows the update button, makes
    // it blink for 4000 ms and repaints. Returns at once.
    virtual void AnnounceGameUpdates(std::vector<std::wstring> arrIds) { (void)arrIds; }

    // The new launcher's installer has arrived whole and is about to start: the window ends the
    // open update dialog's modal loop with result 0 (g_pUpdateDlg), if one is open. Returns at
    // once.
    virtual void EndLauncherDownload() {}
};
