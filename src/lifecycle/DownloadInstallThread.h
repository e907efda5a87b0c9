#pragma once

// The download and install worker of one game: it fetches the game's assets, downloads the
// game's installer with the resumable client, runs it silently into the games folder, waits for
// it and records the outcome in the game's key and record. A failed installation starts the
// cycle again; the worker ends only when the game is installed or when it is stopped.
//
// States of a game as the worker and its starters leave them:
//
//   state                "installed" "loading"  record
//   asked for                 0          1      new record, worker started
//   downloading               0          1      bDownloading, nPercent rising, szError = last failure
//   paused                    -          -      bPaused, worker suspended
//   installing                -          -      bDownloaded
//   no room to install        -          -      bDownloaded, szError set, the copy that runs
//                                                tried again after each pause
//   installed                 1          0      bInstalled, hThread cleared, marker file present
//   installation failed       0          1      bDownloading again, marker deleted, szError
//                                                "Installation failed"; a growing pause, then a
//                                                new cycle with the installer it already has
//   stopped                   -          -      worker ended, nothing more written
//
// The worker honours bStop at every step (between attempts, in every wait, after the assets,
// before the installer runs and before "installed" is written), so a removed game is never
// installed afterwards; a stopped worker deletes the complete installer and the copy that runs,
// and leaves a partial download for a later resume. The installer runs only after a complete
// download; twenty failed attempts start a new cycle, not an installation. A failed
// installation keeps the complete installer for the next cycle, which starts after a pause
// that doubles with each failure (the retry pause, up to 120 of them).
//
// Without a games folder from its owner the worker uses the store's (GetGamesInstallPath), so
// a launcher run without its installer still installs into the default folder.
//
// Thread rules: StartDownloadInstall, PauseGameWorker, ResumeGameWorker and StopGameWorker run
// on the window thread. DownloadInstallThread runs on the worker thread they start, at the
// lowest priority; workers of different games run at the same time.

#include "catalogue/tagGames.h"
#include "lifecycle/CLifecycleOwner.h"

#include <cstdint>
#include <string>

// Installer switches: silent, the games folder (appended as it stands, without quotes: the
// installer takes everything after "/D=" as the folder), and an update of an installed game.
inline constexpr wchar_t kInstallerSwitches[] = L"/S /D=";
inline constexpr wchar_t kUpdateInstallerSwitches[] = L"/S /isUpdate=1 /D=";

// The worker of the game strId. Its record must be in the owner's catalogue with its hThread
// set before the worker runs (StartDownloadInstall sees to both), so teardown always knows the
// worker that uses a record. Returns 0.
uint32_t DownloadInstallThread(CLifecycleOwner& owner, std::wstring strId);

// Starts the worker of the game strId: finds its record or appends a new one to the catalogue,
// sets bWorkerStarted, and starts DownloadInstallThread at the lowest priority with its handle
// in the record's hThread. Returns the record; null when strId is not a game id or no thread
// could be made (bWorkerStarted is then clear again).
tagGames* StartDownloadInstall(CLifecycleOwner& owner, const std::wstring& strId);

// Pause and resume of a game's download: the worker is suspended wherever it is and goes on
// from there.
void PauseGameWorker(tagGames& game);
void ResumeGameWorker(tagGames& game);

// Asks the worker to stop. A paused worker is resumed so that it can end instead of staying
// suspended for ever.
void StopGameWorker(tagGames& game);
