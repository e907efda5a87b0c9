#include "lifecycle/DownloadInstallThread.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/PublisherTrust.h"
#include "net/HttpClient.h"
#include "net/NetTimings.h"
#include "net/RefreshWorkers.h"
#include "net/ServerQueries.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "platform/version/FileVersion.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kDownloadAttempts = 20;
// After a failed installation the next one waits the retry pause, twice as long after each
// further failure, up to this many retry pauses (5 s growing to 10 min): an installer that
// always fails is not run again and again without end.
constexpr uint32_t kMaxInstallPauseFactor = 120;
// How often a wait looks at the stop request.
constexpr uint32_t kStopCheckMs = 100;

// The files of one game's installation in its asset folder.
struct tagInstallFiles
{
    explicit tagInstallFiles(const std::wstring& strAssetFolder)
        : strPartial(strAssetFolder + kInstallerFile), strComplete(strPartial + L"_s"),
          strRunCopy(strComplete + L".exe"), strMarker(strAssetFolder + kInstalledMarkerFile)
    {
    }
    const std::wstring strPartial;  // while it downloads
    const std::wstring strComplete; // downloaded whole
    const std::wstring strRunCopy;  // the copy that runs
    const std::wstring strMarker;   // the installed marker
};

enum class Download
{
    Complete,
    Failed,  // every attempt failed: a new cycle
    Stopped, // the game was removed
};

enum class Install
{
    Succeeded,
    Failed,
    NoCopy, // the copy that runs could not be made; the complete installer is kept
    Stopped,
};

void LogStep(const wchar_t* pszStep, const tagGames& game)
{
    SessionLog()
        ->WriteLine(L"DownloadInstallThread")
        ->WriteLine(pszStep)
        ->Write(L"ID:")
        ->WriteLine(game.szID);
}

// Waits nMilliseconds unless the game is stopped first; false when it is. Every slice is a
// suspension point, so a pause parks the worker here as anywhere else.
bool WaitUnlessStopped(const tagGames& game, uint32_t nMilliseconds)
{
    for (uint32_t nWaited = 0; nWaited < nMilliseconds;) {
        if (game.bStop)
            return false;
        const uint32_t nSlice = std::min(kStopCheckMs, nMilliseconds - nWaited);
        platform::Sleep(nSlice);
        nWaited += nSlice;
    }
    return !game.bStop;
}

// The row's text for a failed attempt's result.
void ShowFailure(tagGames& game, int nResult)
{
    if (nResult == kDownloadConnectionProblem)
        game.SetError(resources::LoadString(resources::IDS_CONNECTION_PROBLEMS));
    else if (nResult == kDownloadServerError)
        game.SetError(resources::LoadString(resources::IDS_SERVER_ERROR));
    else
        game.ClearError();
}

// Up to twenty attempts of the installer's download, a pause between two. A failure shows in
// the row after the pause that follows it. The client clears the text as soon as bytes arrive,
// even bytes it then cannot store (a full disk), so an attempt that fails right after another
// one (bFailing, kept across cycles) shows its failure at once as well: the row keeps the error
// instead of a bar that never moves.
Download FetchInstaller(CLifecycleOwner& owner, tagGames& game, const tagInstallFiles& files, bool& bFailing,
                        std::optional<tagFileDigest>& digest)
{
    tagRequest request;
    request.pOwner = &owner;
    request.SetQuery(BuildServerQuery(owner.GetVersion(), game.szID, kActionInstaller));
    for (int nAttempt = 0; nAttempt < kDownloadAttempts; ++nAttempt) {
        if (game.bStop)
            return Download::Stopped;
        const int nResult = DownloadProgram(&request, game.szID, kInstallerFile, digest);
        if (nResult == kDownloadDone) {
            bFailing = false;
            platform::DeleteFile(files.strComplete);
            if (!platform::MoveFile(files.strPartial, files.strComplete)) {
                LogStep(L"cannot keep the installer", game);
                return Download::Failed;
            }
            game.ClearError();
            return Download::Complete;
        }
        if (nResult == kDownloadStopped)
            return Download::Stopped;
        if (bFailing)
            ShowFailure(game, nResult);
        if (!WaitUnlessStopped(game, GetNetTimings().nRetryPauseMs))
            return Download::Stopped;
        ShowFailure(game, nResult);
        bFailing = true;
    }
    LogStep(L"download failed", game);
    return game.bStop ? Download::Stopped : Download::Failed;
}

// The version of the game installed now, from its executable; nullopt when none can be read.
std::optional<platform::FileVersion> InstalledVersion(const tagGames& game)
{
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(game.szID));
    std::wstring strLaunchFile;
    std::wstring strFolder;
    if (!key.Open() || !key.ReadString(kValueLaunchFile, strLaunchFile) || !key.ReadString(L"", strFolder))
        return std::nullopt;
    std::optional<std::wstring> strExecutable = GetGameExecutablePath(strFolder, strLaunchFile);
    return strExecutable ? platform::GetFileVersion(*strExecutable) : std::nullopt;
}

// Whether the installer just downloaded whole is the one the publisher signed for this game. A
// refused one is deleted at once, its reason in the row, and never runs.
bool IsInstallerTrusted(CLifecycleOwner& owner, tagGames& game, const tagInstallFiles& files,
                        const std::optional<tagFileDigest>& digest)
{
    tagTrustVerdict verdict{ProgramTrust::Damaged, L"the downloaded file could not be read"};
    if (digest) {
        tagDownloadedFile file;
        file.nKind = RecordKind::Game;
        file.strID = platform::ToUtf8(game.szID);
        file.installed = InstalledVersion(game);
        file.bIsUpdate = game.bUpdate;
        file.nLength = digest->nLength;
        file.sha256 = digest->sha256;
        verdict = CheckDownloadedProgram(owner, game.szID, file);
    }
    SessionLog()
        ->WriteLine(L"DownloadInstallThread")
        ->Write(verdict.nTrust == ProgramTrust::Trusted ? L"installer accepted: " : L"installer refused: ")
        ->Write(verdict.strReason)
        ->Write(L" ID:")
        ->WriteLine(game.szID);
    if (verdict.nTrust == ProgramTrust::Trusted)
        return true;
    platform::DeleteFile(files.strComplete);
    platform::DeleteFile(files.strPartial);
    game.SetError(resources::LoadString(RefusalTextId(verdict.nTrust)));
    return false;
}

// Runs the complete installer silently into the games folder and waits for it. The complete
// installer is deleted only after a successful run: a failed one is run again by the next cycle
// instead of being fetched again.
Install RunInstaller(CLifecycleOwner& owner, tagGames& game, const tagInstallFiles& files)
{
    platform::DeleteFile(files.strRunCopy);
    if (!platform::FileExists(files.strComplete)) {
        LogStep(L"installer missing", game);
        return Install::Failed;
    }
    if (!platform::CopyFile(files.strComplete, files.strRunCopy)) {
        // Most often a full disk, where a partial copy would only hold on to the space.
        platform::DeleteFile(files.strRunCopy);
        LogStep(L"cannot copy the installer", game);
        return Install::NoCopy;
    }
    // A launcher run without its installer has no games folder in the store: the default serves.
    std::wstring strInstallDir = owner.GetInstallDir();
    if (strInstallDir.empty())
        strInstallDir = GetGamesInstallPath();
    if (strInstallDir.empty() || !platform::CreateFolders(strInstallDir)) {
        LogStep(L"no games folder", game);
        platform::DeleteFile(files.strRunCopy);
        return Install::Failed;
    }
    if (game.bStop) {
        platform::DeleteFile(files.strRunCopy);
        return Install::Stopped;
    }
    const std::wstring strParameters =
        std::wstring(game.bUpdate ? kUpdateInstallerSwitches : kInstallerSwitches) + strInstallDir;
    SessionLog()->WriteLine(L"DownloadInstallThread")->Write(L"Install:")->WriteLine(strParameters);
    uint32_t nExitCode = 1;
    std::unique_ptr<platform::Process> pInstaller = platform::Process::Start(
        platform::ProcessStartInfo{files.strRunCopy, strParameters, strInstallDir, platform::ShowMode::Hide});
    if (pInstaller) {
        // No time limit: a hanging installer holds its worker, which can still be paused or
        // parked at teardown since the wait is a suspension point.
        pInstaller->Wait();
        if (!pInstaller->GetExitCode(nExitCode))
            nExitCode = 1;
    } else {
        LogStep(L"installer did not start", game);
    }
    SessionLog()
        ->WriteLine(L"DownloadInstallThread")
        ->Write(L"Exit code:")
        ->WriteIntLine(static_cast<int32_t>(nExitCode));
    platform::Sleep(GetNetTimings().nInstallerSettleMs);
    platform::DeleteFile(files.strRunCopy);
    if (game.bStop)
        return Install::Stopped;
    if (nExitCode != 0)
        return Install::Failed;
    platform::DeleteFile(files.strComplete);
    return Install::Succeeded;
}

void RecordInstalled(CGP_Registry& key, tagGames& game, const tagInstallFiles& files)
{
    key.WriteByte(kValueUpdateProduct, 0);
    game.bInstalled = true;
    game.bUpdate = false;
    key.WriteByte(kValueInstalled, 1);
    key.WriteByte(kValueLoading, 0);
    platform::CreateEmptyFile(files.strMarker);
    LogStep(L"installed", game);
}

// The failure shows in the row until the next installation starts.
void RecordFailedInstall(CGP_Registry& key, tagGames& game, const tagInstallFiles& files)
{
    game.bDownloading = true;
    game.bDownloaded = false;
    key.WriteByte(kValueInstalled, 0);
    key.WriteByte(kValueLoading, 1);
    platform::DeleteFile(files.strMarker);
    game.SetError(resources::LoadString(resources::IDS_INSTALLATION_FAILED));
    LogStep(L"installation failed", game);
}

// The pause before the installation that follows nFailures failed ones in a row.
uint32_t InstallPauseMs(uint32_t nFailures)
{
    const uint64_t nBase = GetNetTimings().nRetryPauseMs;
    uint64_t nPause = nBase;
    for (uint32_t n = 1; n < nFailures && nPause < nBase * kMaxInstallPauseFactor; ++n)
        nPause *= 2;
    return static_cast<uint32_t>(std::min(nPause, nBase * kMaxInstallPauseFactor));
}

// A stopped worker ends without its installer's files: the copy that runs and the complete
// installer kept for another attempt go. A partial download stays for a later resume.
uint32_t EndStopped(tagGames& game, const tagInstallFiles& files)
{
    platform::DeleteFile(files.strRunCopy);
    platform::DeleteFile(files.strComplete);
    LogStep(L"stopped", game);
    return 0;
}

// The worker's end in the installed state: the handle goes last, after which the worker
// touches nothing of the record.
void EndInstalled(tagGames& game)
{
    game.bInstalled = true;
    std::shared_ptr<platform::Thread> hThread;
    {
        std::lock_guard guard(game.lock);
        hThread.swap(game.hThread);
    }
}

} // namespace

uint32_t DownloadInstallThread(CLifecycleOwner& owner, std::wstring strId)
{
    tagGames* pGame = IsValidGameId(strId) ? owner.GetGames().Find(strId) : nullptr;
    if (!pGame) {
        SessionLog()->WriteLine(L"DownloadInstallThread")->Write(L"no record ID:")->WriteLine(strId);
        return 0;
    }
    tagGames& game = *pGame;
    LogStep(L"start", game);

    // A row in the games list, made on the window thread; then the assets that are missing.
    if (!game.bListed)
        owner.RequestGameRow(pGame);
    tagRequest info;
    info.pOwner = &owner;
    info.SetQuery(strId);
    LoadGameInfo(&info);
    if (game.bStop)
        return 0;

    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(strId));
    key.CreateKeyAllPerm();
    uint32_t nInstalled = 0;
    key.ReadDword(kValueInstalled, nInstalled);
    if (nInstalled == 1) {
        EndInstalled(game);
        return 0;
    }

    const tagInstallFiles files(GetAssetFolder(owner.GetDownloadDir(), strId));
    bool bFailing = false;
    // The complete installer this worker fetched and has not installed yet. One left by an
    // earlier run is not trusted: the server may have a newer one by now.
    bool bHaveInstaller = false;
    uint32_t nInstallFailures = 0;
    for (;;) {
        // A cycle: the installer fetched (resumed where a partial file stands) unless the last
        // cycle left it complete, then run.
        platform::DeleteFile(files.strMarker);
        if (!bHaveInstaller || !platform::FileExists(files.strComplete)) {
            game.bDownloaded = false;
            game.nPercent = 0;
            game.bDownloading = true;
            std::optional<tagFileDigest> digest;
            const Download download = FetchInstaller(owner, game, files, bFailing, digest);
            if (download == Download::Stopped)
                return EndStopped(game, files);
            if (download == Download::Failed)
                continue;
            if (!IsInstallerTrusted(owner, game, files, digest)) {
                // Fetched again after the same growing pause as a failed installation: the
                // publisher's honest file may come next time, an attacker's never runs.
                const uint32_t nPauseMs = InstallPauseMs(++nInstallFailures);
                if (!WaitUnlessStopped(game, nPauseMs))
                    return EndStopped(game, files);
                continue;
            }
            bHaveInstaller = true;
        }

        game.bDownloading = false;
        game.bDownloaded = true;
        game.ClearError();
        Install install = RunInstaller(owner, game, files);
        // Without room for the copy, the complete installer waits for it, the failure in the
        // row: a new download could only take more of the space.
        for (; install == Install::NoCopy; install = RunInstaller(owner, game, files)) {
            ShowFailure(game, kDownloadServerError);
            if (!WaitUnlessStopped(game, GetNetTimings().nRetryPauseMs))
                return EndStopped(game, files);
        }
        game.ClearError();
        if (install == Install::Stopped)
            return EndStopped(game, files);
        if (install == Install::Succeeded) {
            RecordInstalled(key, game, files);
            EndInstalled(game);
            return 0;
        }
        RecordFailedInstall(key, game, files);
        const uint32_t nPauseMs = InstallPauseMs(++nInstallFailures);
        SessionLog()
            ->WriteLine(L"DownloadInstallThread")
            ->Write(L"next installation in ms:")
            ->WriteIntLine(static_cast<int32_t>(nPauseMs));
        if (!WaitUnlessStopped(game, nPauseMs))
            return EndStopped(game, files);
    }
}

tagGames* StartDownloadInstall(CLifecycleOwner& owner, const std::wstring& strId)
{
    if (!IsValidGameId(strId))
        return nullptr;
    tagGames* pGame = owner.GetGames().Find(strId);
    if (!pGame) {
        std::unique_ptr<tagGames> pNew = CreateGameRecord(strId, owner.GetDownloadDir());
        if (!pNew)
            return nullptr;
        pGame = pNew.get();
        // The window thread alone adds records, so the id cannot have come in meanwhile.
        owner.GetGames().Add(pNew.release());
    }
    pGame->bWorkerStarted = true;
    // Started suspended, so the handle is in the record before the worker can look at it.
    CLifecycleOwner* pOwner = &owner;
    std::shared_ptr<platform::Thread> hThread =
        platform::Thread::Create([pOwner, strId] { return DownloadInstallThread(*pOwner, strId); },
                                 platform::ThreadPriority::Lowest, true);
    if (!hThread) {
        pGame->bWorkerStarted = false;
        return nullptr;
    }
    {
        std::lock_guard guard(pGame->lock);
        pGame->hThread = hThread;
    }
    hThread->Resume();
    return pGame;
}

namespace {

std::shared_ptr<platform::Thread> WorkerOf(const tagGames& game)
{
    std::lock_guard guard(game.lock);
    return game.hThread;
}

} // namespace

void PauseGameWorker(tagGames& game)
{
    game.bPaused = true;
    if (auto hThread = WorkerOf(game))
        hThread->Suspend();
}

void ResumeGameWorker(tagGames& game)
{
    game.bPaused = false;
    if (auto hThread = WorkerOf(game))
        hThread->Resume();
}

void StopGameWorker(tagGames& game)
{
    game.bStop = true;
    if (game.bPaused)
        ResumeGameWorker(game);
}
