#pragma once

// Removing a game from the launcher, behind the remove button of its row: after the user has
// said yes, one of three things happens, by the game's state.
//
//   before                          action                          store after           record after
//                                                                   (installed, loading,
//                                                                    UpdateProtuct)
//   update pending or downloading   cancel the update               1, 0, 0               installed, in the
//   catalogue,
//                                                                                         marker present
//   downloading, not installed      abort the download and remove   0, 0, unchanged       in the removed list
//   installed                       run "Uninstall.exe" "/S",       0, 0, unchanged       in the removed list
//                                   then remove
//
// The game key itself, its "ContentLen" and "LaunchFile", and the asset folder but the installed
// marker stay, so a later download of the game resumes a partial installer.
//
// The game's worker is asked to stop and, when paused, resumed so that it can end; its handle
// stays in the record, so teardown still knows the worker that may touch it. A stopped worker
// never installs the game afterwards.
//
// The uninstaller runs without blocking the window: it is waited for on a watcher thread of its
// own, and the removal is completed on the window thread once it has ended. Until then the
// record stays in the catalogue and the store as it was, and a second removal of the same game
// asks nothing; the window lets such a game start nothing (IsUninstalling). The store never
// says "removed" while the uninstaller runs: past its time limit one that hangs is only
// logged, and the game waits for its end. At close the launcher waits for a running
// uninstaller until its time limit (CompleteAtClose), so the removal is completed before the
// order is saved; one that still runs then leaves the game installed in the store.
//
// Thread rules: every method runs on the window thread. onUninstallerEnded runs on a watcher
// thread and must only post to the window (the cue to call CompleteEndedUninstalls); the
// watchers hold nothing of this object, so they may outlive it.

#include "catalogue/CGameArray.h"
#include "catalogue/tagGames.h"
#include "lifecycle/CLifecycleOwner.h"
#include "platform/thread/Thread.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The uninstaller in a game's install folder and its switch.
inline constexpr wchar_t kUninstallerFile[] = L"Uninstall.exe";
inline constexpr wchar_t kUninstallerSwitches[] = L"/S";

// A yes/no question to the user: a heading and the question below it.
struct tagQuestion
{
    std::wstring strTitle;
    std::wstring strMessage;
};

// Asks the user and returns the dialog's result: 1 (IDOK) is yes, anything else no.
using AskUser = std::function<int(const tagQuestion& question)>;

// The removal question for a game: "Cancel update" / "Abort download and cancel update?" when an
// update is pending, else "Remove" and the name / "Are you sure you want to remove this game?"
// (installed) or "Abort download and remove this game?".
tagQuestion GetRemovalQuestion(const tagGames& game);

enum class UninstallOutcome
{
    Unchanged,       // no answer but yes, a game not in the catalogue, or one being removed
    UpdateCancelled, // the game stays in the catalogue as installed
    Removed,         // moved to the removed list: its row goes and the games list is shown
    Uninstalling,    // its uninstaller runs; CompleteEndedUninstalls finishes the removal
};

class CGameRemoval
{
public:
    // How long an uninstaller is waited for before the removal completes without it.
    static constexpr uint32_t kUninstallerWaitMs = 120000;

    CGameRemoval(CLifecycleOwner& owner, CGameArray& arrRemovedGames,
                 std::function<void()> onUninstallerEnded);
    ~CGameRemoval();
    CGameRemoval(const CGameRemoval&) = delete;
    CGameRemoval& operator=(const CGameRemoval&) = delete;

    // Logs "Uninstall" and the id, asks (only for a game in the catalogue) and acts on a yes.
    UninstallOutcome Uninstall(tagGames* pGame, const AskUser& ask);

    // Completes the removals whose uninstaller has ended, and returns their records (now in the
    // removed list), whose rows the window takes away.
    std::vector<tagGames*> CompleteEndedUninstalls();

    // At close: waits for the running uninstallers, each until its time limit (counted from its
    // start), and completes the removals of those that ended, as CompleteEndedUninstalls does.
    // A game whose uninstaller still runs stays in the catalogue, installed, with a log line.
    std::vector<tagGames*> CompleteAtClose();

    // True while the game's uninstaller runs.
    bool IsUninstalling(const tagGames* pGame) const;
    bool IsUninstalling(const std::wstring& strId) const;

    // The watcher threads of the uninstallers that still run, for teardown to park.
    std::vector<platform::Thread*> GetWatchers() const;

    // For tests: a shorter time limit for the uninstallers started afterwards.
    void SetUninstallerWaitMs(uint32_t nMilliseconds) { m_nWaitMs = nMilliseconds; }

private:
    struct tagWatch;
    struct tagPending
    {
        tagGames* pGame;
        std::shared_ptr<tagWatch> pWatch;
        std::unique_ptr<platform::Thread> hWatcher;     // closed, never joined
        std::chrono::steady_clock::time_point deadline; // the uninstaller's time limit
    };

    void CancelUpdate(tagGames& game);
    // Starts the uninstaller and its watcher; false when there is none to run.
    bool StartUninstaller(tagGames& game);
    void CompleteRemoval(tagGames& game);

    CLifecycleOwner& m_owner;
    CGameArray& m_arrRemovedGames;
    std::function<void()> m_onUninstallerEnded;
    uint32_t m_nWaitMs = kUninstallerWaitMs;
    std::vector<tagPending> m_arrPending;
};
