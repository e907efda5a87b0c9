#pragma once

// What the game lifecycle's workers need of the main window beyond the network workers' share:
// a row in the games list for a game they work on. The lifetime rule of CWorkerOwner holds for
// these workers too: their owner and records outlive them until they have ended or parked.
//
// Thread rules: as CWorkerOwner; RequestGameRow is safe from any thread.

#include "catalogue/tagGames.h"
#include "net/CWorkerOwner.h"

class CLifecycleOwner : public CWorkerOwner
{
public:
    // Asks the window thread to give the game a row in the games list when it has none
    // (bListed clear). Rows are windows, so only the window thread makes them; the call returns
    // at once.
    virtual void RequestGameRow(tagGames* pGame) = 0;
};
