#pragma once

// One game started from the launcher: its executable, named by the game's key ("LaunchFile"
// inside the install folder the installer wrote as the key's default value), started with
// "ID:" and the game's id, and watched until it ends.
//
// The launcher waits for the game off the window thread, so its window keeps painting and
// answering other programs while the game runs; the order stays that of a blocking wait: the
// caller minimises, starts, and only when the game has ended restores and shows the game.
//
// Thread rules: Start and IsRunning run on the window thread. onEnded runs on the session's own
// watcher thread and must only post to the window (it is the window thread's cue to restore);
// it touches nothing else. The watcher holds nothing of its owner, so it may outlive it.

#include "catalogue/tagGames.h"
#include "platform/thread/Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CGameSession
{
public:
    // The watcher is never joined: it ends when the game does and holds only its own state, so
    // a session may go while its game still runs.
    CGameSession() = default;
    CGameSession(const CGameSession&) = delete;
    CGameSession& operator=(const CGameSession&) = delete;

    // Starts the game and its watcher. False, with a log line, when a game is running already,
    // the key names no executable inside its install folder, or the game does not start; then
    // onEnded is not called.
    bool Start(const tagGames& game, std::function<void()> onEnded);

    // True from a successful Start until the game has ended and onEnded has been called.
    bool IsRunning() const { return m_pState && !m_pState->bEnded.load(); }
    // The watcher of the last game started, for teardown to park; null before any.
    platform::Thread* GetWatcher() const { return m_hWatcher.get(); }

    // The executable of the game strId and its folder, read from its key; false when the key
    // names none or names one outside the install folder.
    static bool FindExecutable(const std::wstring& strId, std::wstring& strExecutable,
                               std::wstring& strFolder);

private:
    struct tagState
    {
        std::atomic<bool> bEnded{false};
    };
    std::shared_ptr<tagState> m_pState;
    std::unique_ptr<platform::Thread> m_hWatcher;
};
