/*
 * Carries out a confirmed game removal on the window thread and later finishes removals whose
 * uninstaller runs in the background. Uninstall asks the question and stops any worker. It then
 * cancels a pending update, starts the uninstaller, or completes the removal at once. A started
 * uninstaller is kept in m_arrPending with a shared watch state that its watcher thread sets when
 * the process ends. CompleteEndedUninstalls and CompleteAtClose then move those games to the
 * removed list. Both a cancelled update and a completed removal write the game's store values and
 * create or delete the installed marker.
 */
#include "lifecycle/Uninstall.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/DownloadInstallThread.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/thread/Thread.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

namespace {

// The dialog result that means yes; any other value leaves the game unchanged.
constexpr int kIdOk = 1;
// Lets a stopped worker see its stop before the store is written.
constexpr uint32_t kStopSettleMs = 100;

// A null pnUpdate leaves UpdateProduct as it is, which is how a removal keeps it. The first
// failing write stops the rest and is logged once; the record in memory is not changed back.
void WriteState(const tagGames& game, uint8_t nInstalled, uint8_t nLoading, const uint8_t* pnUpdate)
{
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(game.szID));
    if (!key.CreateKeyAllPerm() || !key.WriteByte(kValueInstalled, nInstalled) ||
        !key.WriteByte(kValueLoading, nLoading) ||
        (pnUpdate && !key.WriteByte(kValueUpdateProduct, *pnUpdate)))
        SessionLog()->WriteLine(L"Uninstall")->Write(L"cannot write the game key ID:")->WriteLine(game.szID);
}

// Empty when the game has no asset folder, so callers then delete nothing.
std::wstring MarkerOf(const CLifecycleOwner& owner, const tagGames& game)
{
    const std::wstring strFolder = GetAssetFolder(owner.GetDownloadDir(), game.szID);
    return strFolder.empty() ? std::wstring() : strFolder + kInstalledMarkerFile;
}

// The folders are created first, so the marker can be written even if the asset folder was
// removed.
void CreateMarker(const CLifecycleOwner& owner, const tagGames& game)
{
    const std::wstring strFolder = GetAssetFolder(owner.GetDownloadDir(), game.szID);
    if (strFolder.empty() || !platform::CreateFolders(strFolder) ||
        !platform::CreateEmptyFile(strFolder + kInstalledMarkerFile))
        SessionLog()
            ->WriteLine(L"Uninstall")
            ->Write(L"cannot write the installed marker ID:")
            ->WriteLine(game.szID);
}

// Only the handle's presence is tested, under the game's lock, so a handle whose worker has ended
// still counts.
bool HasWorker(const tagGames& game)
{
    std::lock_guard guard(game.lock);
    return game.hThread != nullptr;
}

} // namespace

// An update question comes first whatever the installed state, matching Uninstall, which cancels
// an update before it considers an uninstaller.
tagQuestion GetRemovalQuestion(const tagGames& game)
{
    if (game.bUpdate)
        return {resources::LoadString(resources::IDS_CANCEL_UPDATE),
                resources::LoadString(resources::IDS_CANCEL_UPDATE_QUESTION)};
    return {resources::LoadString(resources::IDS_REMOVE) + L" " + game.GetName(),
            resources::LoadString(game.bInstalled ? resources::IDS_REMOVE_INSTALLED_QUESTION
                                                  : resources::IDS_REMOVE_DOWNLOAD_QUESTION)};
}

// What a watcher thread shares with the window thread: the uninstaller and whether the wait
// for it is over.
struct CGameRemoval::tagWatch
{
    // Owned by the shared watch state rather than by CGameRemoval, so the watcher keeps the
    // process object alive on its own.
    std::unique_ptr<platform::Process> pUninstaller;
    // Written by the watcher thread and read by the window thread with no lock.
    std::atomic<bool> bEnded{false};
};

CGameRemoval::CGameRemoval(CLifecycleOwner& owner, CGameArray& arrRemovedGames,
                           std::function<void()> onUninstallerEnded)
    : m_owner(owner), m_arrRemovedGames(arrRemovedGames), m_onUninstallerEnded(std::move(onUninstallerEnded))
{
}

CGameRemoval::~CGameRemoval() = default;

// The checks run in this order: a null game, a removal already under way (no question then),
// membership in the catalogue, then the answer.
UninstallOutcome CGameRemoval::Uninstall(tagGames* pGame, const AskUser& ask)
{
    SessionLog()->WriteLine(L"Uninstall");
    if (!pGame)
        return UninstallOutcome::Unchanged;
    SessionLog()->Write(L"ID:")->WriteLine(pGame->szID);
    if (IsUninstalling(pGame)) {
        SessionLog()->WriteLine(L"its uninstaller runs already");
        return UninstallOutcome::Unchanged;
    }
    const tagQuestion question = GetRemovalQuestion(*pGame);
    // A null ask counts as no.
    if (m_owner.GetGames().IndexOf(pGame) < 0 || !ask || ask(question) != kIdOk)
        return UninstallOutcome::Unchanged;
    // The question ran a loop of its own: the game may have gone meanwhile.
    if (m_owner.GetGames().IndexOf(pGame) < 0 || IsUninstalling(pGame))
        return UninstallOutcome::Unchanged;

    // The worker is stopped before any of the three actions touches the record or the store.
    if (HasWorker(*pGame))
        StopGameWorker(*pGame);
    if (pGame->bUpdate) {
        CancelUpdate(*pGame);
        return UninstallOutcome::UpdateCancelled;
    }
    // An installed game whose uninstaller is missing, or cannot be started or watched, falls
    // through to an immediate removal.
    if (pGame->bInstalled && StartUninstaller(*pGame))
        return UninstallOutcome::Uninstalling;
    CompleteRemoval(*pGame);
    return UninstallOutcome::Removed;
}

void CGameRemoval::CancelUpdate(tagGames& game)
{
    platform::Sleep(kStopSettleMs);
    // Puts the game back as installed and downloaded and writes UpdateProduct as 0. The marker is
    // recreated because StartGameUpdate deleted it.
    game.bInstalled = true;
    game.bDownloading = false;
    game.bDownloaded = true;
    game.bUpdate = false;
    const uint8_t nUpdate = 0;
    WriteState(game, 1, 0, &nUpdate);
    CreateMarker(m_owner, game);
}

bool CGameRemoval::StartUninstaller(tagGames& game)
{
    std::wstring strFolder;
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(game.szID));
    // Only an absolute install folder: an empty or relative one would run some other file.
    std::optional<std::wstring> strUninstaller;
    // The key's default value holds the install folder; if it cannot be read, strUninstaller stays
    // empty and the removal goes on without an uninstaller.
    if (key.Open() && key.ReadString(L"", strFolder))
        strUninstaller = GetGameExecutablePath(strFolder, kUninstallerFile);
    if (!strUninstaller || !platform::FileExists(*strUninstaller)) {
        SessionLog()->WriteLine(L"Uninstall")->Write(L"no uninstaller ID:")->WriteLine(game.szID);
        return false;
    }
    // The watch state is shared by the pending entry and the watcher's lambda; whichever is
    // released last frees it.
    auto pWatch = std::make_shared<tagWatch>();
    pWatch->pUninstaller = platform::Process::Start(platform::ProcessStartInfo{
        *strUninstaller, kUninstallerSwitches, strFolder, platform::ShowMode::Hide});
    if (!pWatch->pUninstaller) {
        SessionLog()->WriteLine(L"Uninstall")->Write(L"cannot start ")->WriteLine(*strUninstaller);
        return false;
    }
    // The watcher holds its own state only: the records and this object may go before it ends.
    // Past the time limit the game is not reported removed while its files may still be in use:
    // the watcher notes the delay and goes on waiting.
    std::unique_ptr<platform::Thread> hWatcher = platform::Thread::Create(
        [pWatch, nWaitMs = m_nWaitMs, onEnded = m_onUninstallerEnded, strId = std::wstring(game.szID)] {
            // Waits up to the limit, logs a hang once, then waits without limit, so bEnded is set
            // only after the process has ended.
            uint32_t nExitCode = 0;
            if (!pWatch->pUninstaller->Wait(nWaitMs)) {
                SessionLog()->WriteLine(L"Uninstall")->Write(L"uninstaller still runs ID:")->WriteLine(strId);
                pWatch->pUninstaller->Wait();
            }
            // A non-zero exit code is only logged; the removal still completes once the
            // uninstaller has ended.
            if (pWatch->pUninstaller->GetExitCode(nExitCode) && nExitCode != 0)
                SessionLog()->WriteLine(L"Uninstall")->Write(L"uninstaller failed ID:")->WriteLine(strId);
            // bEnded is set before onEnded runs, so the window thread that handles the cue already
            // sees the end.
            pWatch->bEnded = true;
            if (onEnded)
                onEnded();
            return 0u;
        },
        platform::ThreadPriority::Lowest);
    if (!hWatcher) {
        // Nothing could wait for it: it is left to run, and the removal completes at once.
        SessionLog()->WriteLine(L"Uninstall")->Write(L"no watcher ID:")->WriteLine(game.szID);
        return false;
    }
    // The deadline is fixed at start from the current m_nWaitMs, so SetUninstallerWaitMs affects
    // only later starts; CompleteAtClose waits against it.
    m_arrPending.push_back({&game, std::move(pWatch), std::move(hWatcher),
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nWaitMs)});
    return true;
}

void CGameRemoval::CompleteRemoval(tagGames& game)
{
    // The record is marked not installed and the store set to 0, 0 before it moves to the removed
    // list. Only the marker is deleted from the asset folder.
    platform::Sleep(kStopSettleMs);
    game.bInstalled = false;
    WriteState(game, 0, 0, nullptr);
    if (const std::wstring strMarker = MarkerOf(m_owner, game); !strMarker.empty())
        platform::DeleteFile(strMarker);
    MoveToRemoved(m_owner.GetGames(), m_arrRemovedGames, &game);
}

std::vector<tagGames*> CGameRemoval::CompleteEndedUninstalls()
{
    std::vector<tagGames*> arrRemoved;
    // Entries still running stay at the front in their order. Example: pending [A ended, B
    // running, C ended] leaves [B] pending and completes A, then C.
    auto itEnded = std::stable_partition(m_arrPending.begin(), m_arrPending.end(),
                                         [](const tagPending& pending) { return !pending.pWatch->bEnded; });
    // Ended entries are moved out and erased before any completion, so m_arrPending no longer
    // holds them when their records change lists.
    std::vector<tagPending> arrEnded(std::make_move_iterator(itEnded),
                                     std::make_move_iterator(m_arrPending.end()));
    m_arrPending.erase(itEnded, m_arrPending.end());
    for (tagPending& pending : arrEnded) {
        CompleteRemoval(*pending.pGame);
        arrRemoved.push_back(pending.pGame);
    }
    return arrRemoved;
}

std::vector<tagGames*> CGameRemoval::CompleteAtClose()
{
    // Each wait is on that entry's watcher thread, bounded by the time left to its own deadline.
    // ceil rounds up, so 1.2 ms left waits 2 ms; a passed deadline waits not at all.
    for (const tagPending& pending : m_arrPending) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(pending.deadline - std::chrono::steady_clock::now());
        if (!pending.pWatch->bEnded && remaining.count() > 0)
            pending.hWatcher->Wait(static_cast<uint32_t>(remaining.count()));
    }
    // Whatever ended during these waits is completed here; the rest stay pending and are only
    // logged.
    std::vector<tagGames*> arrRemoved = CompleteEndedUninstalls();
    for (const tagPending& pending : m_arrPending)
        SessionLog()
            ->WriteLine(L"Uninstall")
            ->Write(L"uninstaller still runs at close, game kept ID:")
            ->WriteLine(pending.pGame->szID);
    return arrRemoved;
}

// Matches by pointer; the overload below matches by szID, for callers that hold only an id.
bool CGameRemoval::IsUninstalling(const tagGames* pGame) const
{
    return std::any_of(m_arrPending.begin(), m_arrPending.end(),
                       [pGame](const tagPending& pending) { return pending.pGame == pGame; });
}

bool CGameRemoval::IsUninstalling(const std::wstring& strId) const
{
    return std::any_of(m_arrPending.begin(), m_arrPending.end(),
                       [&strId](const tagPending& pending) { return strId == pending.pGame->szID; });
}

// The pointers are borrowed from m_arrPending and stay valid only while their entries remain,
// which CompleteEndedUninstalls can change.
std::vector<platform::Thread*> CGameRemoval::GetWatchers() const
{
    std::vector<platform::Thread*> arrWatchers;
    for (const tagPending& pending : m_arrPending)
        arrWatchers.push_back(pending.hWatcher.get());
    return arrWatchers;
}
