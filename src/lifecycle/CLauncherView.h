#pragma once

// What the launcher's core needs of the window that shows it: the steps of the start-up and the
// shutdown that make, show and drop windows, and the calls through which the core's workers
// reach the window thread. The main window implements it.
//
// Thread rules: the methods under "any thread" return at once and are safe from any thread
// (they post to the window thread); the others run on the window thread, called by the core's
// Start and Shutdown.

#include "catalogue/tagGames.h"

class CLauncherView
{
public:
    virtual ~CLauncherView() = default;

    // Any thread.
    // Repaints the whole window; without a window on screen, nothing.
    virtual void InvalidateFromWorker() = 0;
    // Shows the update notice (an update of the launcher or of games was found) and repaints.
    virtual void ShowUpdateNotice() = 0;
    // Gives the game a row in the games list when it has none.
    virtual void RequestGameRow(tagGames* pGame) = 0;
    // The new launcher's installer has arrived: an open update dialog ends.
    virtual void EndLauncherDownload() = 0;
    // An uninstaller's watcher saw it end: its removal is completed on the window thread.
    virtual void PostUninstallerEnded() = 0;
    // The launcher is asked to close; no more work starts.
    virtual bool IsClosing() const = 0;

    // Window thread, start-up: the skinned controls and the panel pictures; the pages (the
    // catalogue is loaded); the games list shown, the window titled and shaped (every game has
    // its worker); the window centred and reachable (the banner and update workers run).
    virtual void MakeControls() = 0;
    virtual void MakePages() = 0;
    virtual void ShowFirstPage() = 0;
    virtual void ShowOnScreen() = 0;

    // Window thread, shutdown: the pages, which paint the records, go before them; the window
    // hides while running removals are completed.
    virtual void DropPages() = 0;
    virtual void Hide() = 0;
};
