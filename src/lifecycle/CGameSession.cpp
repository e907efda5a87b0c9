/*
 * Finds a game's executable through its registry key, starts it with "ID:" and its id, and waits
 * for its end on a low-priority watcher thread. The session and the watcher share one tagState
 * through a shared_ptr, so the watcher never touches the session itself. Start refuses while that
 * state says the last game still runs.
 */
#include "lifecycle/CGameSession.h"

#include "catalogue/CatalogueSettings.h"
#include "platform/process/Process.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

bool CGameSession::FindExecutable(const std::wstring& strId, std::wstring& strExecutable,
                                  std::wstring& strFolder)
{
    const std::wstring strKeyPath = GetGameKeyPath(strId);
    if (strKeyPath.empty())
        return false;
    CGP_Registry key(platform::RegistryRoot::LocalMachine, strKeyPath);
    std::wstring strLaunchFile;
    // The empty value name reads the key's default value, which is the install folder.
    if (!key.Open() || !key.ReadString(kValueLaunchFile, strLaunchFile) || !key.ReadString(L"", strFolder))
        return false;
    std::optional<std::wstring> strPath = GetGameExecutablePath(strFolder, strLaunchFile);
    if (!strPath)
        return false;
    strExecutable = *strPath;
    return true;
}

bool CGameSession::Start(const tagGames& game, std::function<void()> onEnded)
{
    if (IsRunning()) {
        SessionLog()->WriteLine(L"PlayNow")->WriteLine(L"a game is running already");
        return false;
    }
    std::wstring strExecutable, strFolder;
    if (!FindExecutable(game.szID, strExecutable, strFolder)) {
        SessionLog()->WriteLine(L"PlayNow")->Write(L"no executable ID:")->WriteLine(game.szID);
        return false;
    }
    std::shared_ptr<platform::Process> pGame = platform::Process::Start(platform::ProcessStartInfo{
        strExecutable, std::wstring(L"ID:") + game.szID, strFolder, platform::ShowMode::Normal});
    if (!pGame) {
        SessionLog()->WriteLine(L"PlayNow")->Write(L"cannot start ")->WriteLine(strExecutable);
        return false;
    }

    // A fresh state for each game; m_pState takes it only once the watcher exists, so a failed
    // start leaves IsRunning unchanged.
    auto pState = std::make_shared<tagState>();
    m_hWatcher = platform::Thread::Create(
        [pGame, pState, onEnded = std::move(onEnded)] {
            pGame->Wait();
            // Set before onEnded, so IsRunning is already false when the window thread handles the
            // post.
            pState->bEnded = true;
            onEnded();
            return 0u;
        },
        platform::ThreadPriority::Lowest);
    if (!m_hWatcher) {
        // Without a watcher nobody would see the end: wait here, as a blocking launcher would.
        pGame->Wait();
        return false;
    }
    m_pState = pState;
    return true;
}
