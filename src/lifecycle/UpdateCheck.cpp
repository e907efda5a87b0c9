#include "lifecycle/UpdateCheck.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "lifecycle/DownloadInstallThread.h"
#include "lifecycle/PublisherTrust.h"
#include "net/HttpClient.h"
#include "net/NetTimings.h"
#include "net/ServerQueries.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int kAttempts = 20;
constexpr int kIdOk = 1;
// Lets the confirmation's window go before the worker starts.
constexpr uint32_t kStartUpdateDelayMs = 100;
// The most an "updateproducts" answer is read of.
constexpr uint64_t kMaxAnswerBytes = 65536;

// Up to twenty attempts of DownloadFile, a pause between two; the last result. With digest, the
// file is a program, whose length and SHA-256 it receives.
int DownloadWithRetries(const tagRequest& request, const std::wstring& strFileName,
                        std::optional<tagFileDigest>* pDigest = nullptr)
{
    int nResult = kDownloadConnectionProblem;
    for (int nAttempt = 0; nAttempt < kAttempts; ++nAttempt) {
        nResult = pDigest ? DownloadProgram(&request, L"", strFileName, *pDigest)
                          : DownloadFile(&request, L"", strFileName);
        if (nResult == kDownloadDone || nResult == kDownloadTooLarge)
            break;
        platform::Sleep(GetNetTimings().nRetryPauseMs);
    }
    return nResult;
}

bool HasRunningWorker(const tagGames& game)
{
    std::lock_guard guard(game.lock);
    return game.hThread && !game.hThread->HasEnded();
}

} // namespace

CUpdateCheck::CUpdateCheck(CLifecycleOwner& owner) : m_owner(owner) {}

CUpdateCheck::~CUpdateCheck() = default;

bool CUpdateCheck::Start()
{
    if (m_hThread)
        return false;
    m_hThread =
        platform::Thread::Create([this] { return GetUpdateVersion(); }, platform::ThreadPriority::Lowest);
    return m_hThread != nullptr;
}

bool CUpdateCheck::IsLauncherDownloaded() const
{
    std::lock_guard guard(m_downloadLock);
    return m_bLauncherDownloaded;
}

bool CUpdateCheck::RunLauncherDownload(const std::function<void()>& runDialog)
{
    {
        std::lock_guard guard(m_downloadLock);
        if (!m_hThread || !m_owner.IsLauncherUpdateAnnounced() || m_bDownloadOver || m_hThread->HasEnded())
            return false;
    }
    // The announcement comes just before the worker parks itself; a resume in between would be
    // lost, and the worker parked for good.
    m_hThread->WaitAtRest(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    m_hThread->Resume();
    if (runDialog)
        runDialog();
    // Parked again only while it still downloads: the worker marks the end under the same lock
    // before it does anything else, so it is never parked past its download.
    std::lock_guard guard(m_downloadLock);
    if (!m_bDownloadOver && !m_hThread->HasEnded())
        m_hThread->Suspend();
    return true;
}

uint32_t CUpdateCheck::GetUpdateVersion()
{
    SessionLog()->WriteLine(L"GetUpdateVersion");
    tagRequest request;
    request.pOwner = &m_owner;
    request.SetQuery(BuildServerQuery(m_owner.GetVersion(), L"0", kActionUpdateLauncher));
    const std::wstring strLauncherFile = platform::JoinPath(m_owner.GetDownloadDir(), kLauncherUpdateFile);
    platform::DeleteFile(strLauncherFile + L".exe");

    // A redirect announces the new launcher and parks this thread in the download until the
    // user asks for it.
    std::optional<tagFileDigest> digest;
    const int nResult = DownloadWithRetries(request, kLauncherUpdateFile, &digest);

    // Then the launcher's update, or else the games' updates.
    if (m_owner.IsLauncherUpdateAnnounced())
        FinishLauncherUpdate(nResult, digest);
    else
        GetListGamesUpdate();
    return 0;
}

bool CUpdateCheck::IsLauncherInstallerTrusted(const std::optional<tagFileDigest>& digest)
{
    tagTrustVerdict verdict{ProgramTrust::Damaged, L"the downloaded file could not be read"};
    std::optional<platform::FileVersion> running = ParseVersionText(m_owner.GetVersion());
    if (!running) {
        // Without its own version the launcher cannot tell a newer one from a rollback.
        verdict = {ProgramTrust::Older, L"the running launcher has no version"};
    } else if (digest) {
        tagDownloadedFile file;
        file.nKind = RecordKind::Launcher;
        file.installed = running;
        file.nLength = digest->nLength;
        file.sha256 = digest->sha256;
        verdict = CheckDownloadedProgram(m_owner, kLauncherRecordId, file);
    }
    SessionLog()
        ->WriteLine(L"GetUpdateVersion")
        ->Write(verdict.nTrust == ProgramTrust::Trusted ? L"launcher installer accepted: "
                                                        : L"launcher installer refused: ")
        ->WriteLine(verdict.strReason);
    return verdict.nTrust == ProgramTrust::Trusted;
}

void CUpdateCheck::FinishLauncherUpdate(int nResult, const std::optional<tagFileDigest>& digest)
{
    const std::wstring strDownloadDir = m_owner.GetDownloadDir();
    const std::wstring strFile = platform::JoinPath(strDownloadDir, kLauncherUpdateFile);
    // A launcher installer runs only under the publisher's signed record, and only when it is
    // newer than the running launcher; any other is deleted, never run, for this start.
    bool bTrusted = false;
    if (nResult == kDownloadDone) {
        bTrusted = IsLauncherInstallerTrusted(digest);
        if (!bTrusted)
            platform::DeleteFile(strFile);
    }
    {
        std::lock_guard guard(m_downloadLock);
        m_bDownloadOver = true;
        m_bLauncherDownloaded = bTrusted;
    }
    m_owner.EndLauncherDownload();
    if (nResult != kDownloadDone) {
        // A part of an installer is no installer: the download is given up for this start.
        SessionLog()->WriteLine(L"GetUpdateVersion")->WriteLine(L"launcher download failed");
        return;
    }
    if (!bTrusted)
        return;
    const std::wstring strInstaller = strFile + L".exe";
    platform::DeleteFile(strInstaller);
    if (!platform::MoveFile(strFile, strInstaller)) {
        SessionLog()->WriteLine(L"GetUpdateVersion")->WriteLine(L"cannot keep the launcher installer");
        return;
    }
    if (!platform::ShellExecute(platform::ProcessStartInfo{strInstaller, kLauncherInstallerSwitches,
                                                           strDownloadDir, platform::ShowMode::Hide}))
        SessionLog()->WriteLine(L"GetUpdateVersion")->WriteLine(L"launcher installer did not start");
    else
        SessionLog()->WriteLine(L"GetUpdateVersion")->WriteLine(L"launcher installer started");
}

void CUpdateCheck::GetListGamesUpdate()
{
    SessionLog()->WriteLine(L"GetListGamesUpdate");
    tagRequest request;
    request.pOwner = &m_owner;
    // Only the first 64 KiB are ever read: a longer answer is refused as it arrives.
    request.nMaxLength = kMaxAnswerBytes;
    if (!request.SetQuery(BuildUpdateProductsQuery(m_owner.GetVersion(), m_owner.GetGames())))
        return;
    const std::wstring strFile = platform::JoinPath(m_owner.GetDownloadDir(), kUpdateProductsFile);
    platform::DeleteFile(strFile + L"tmp");
    platform::DeleteFile(strFile);
    if (DownloadWithRetries(request, kUpdateProductsFile) != kDownloadDone)
        return;

    // Only ids are taken from the answer, each once; an answer without any changes nothing.
    std::vector<std::wstring> arrIds;
    for (std::wstring& strId :
         ReadUpdateProductsIds(platform::ReadFileBytes(strFile, kMaxAnswerBytes).value_or(""))) {
        if (std::find(arrIds.begin(), arrIds.end(), strId) == arrIds.end())
            arrIds.push_back(std::move(strId));
    }
    if (arrIds.empty())
        return;
    SessionLog()
        ->WriteLine(L"GetListGamesUpdate")
        ->Write(L"updates: ")
        ->WriteIntLine(static_cast<int32_t>(arrIds.size()));
    m_owner.AnnounceGameUpdates(std::move(arrIds));
    m_owner.InvalidateFromWorker();
}

tagQuestion GetUpdateQuestion(const tagGames& game)
{
    return {game.GetName() + L" " + resources::LoadString(resources::IDS_UPDATE_FOUND),
            resources::LoadString(resources::IDS_UPDATE_QUESTION)};
}

bool StartGameUpdate(CLifecycleOwner& owner, tagGames& game)
{
    if (!game.bInstalled || HasRunningWorker(game)) {
        SessionLog()->WriteLine(L"Update Games")->Write(L"not installed or busy ID:")->WriteLine(game.szID);
        return false;
    }
    platform::Sleep(kStartUpdateDelayMs);
    game.bInstalled = false;
    game.bDownloading = true;
    game.bDownloaded = false;
    CGP_Registry key(platform::RegistryRoot::LocalMachine, GetGameKeyPath(game.szID));
    if (!key.CreateKeyAllPerm() || !key.WriteByte(kValueInstalled, 0) || !key.WriteByte(kValueLoading, 1) ||
        !key.WriteByte(kValueUpdateProduct, 1))
        SessionLog()
            ->WriteLine(L"Update Games")
            ->Write(L"cannot write the game key ID:")
            ->WriteLine(game.szID);
    game.bUpdate = true;
    if (const std::wstring strFolder = GetAssetFolder(owner.GetDownloadDir(), game.szID); !strFolder.empty())
        platform::DeleteFile(strFolder + kInstalledMarkerFile);
    // A cancelled removal or update left the stop of an earlier worker, which has ended.
    game.bStop = false;
    if (!StartDownloadInstall(owner, game.szID)) {
        SessionLog()->WriteLine(L"Update Games")->Write(L"no worker ID:")->WriteLine(game.szID);
        return false;
    }
    owner.InvalidateFromWorker();
    return true;
}

int OfferGameUpdates(CLifecycleOwner& owner, const std::vector<std::wstring>& arrIds, const AskUser& ask)
{
    SessionLog()->WriteLine(L"Update Games");
    int nStarted = 0;
    std::vector<std::wstring> arrOffered;
    for (const std::wstring& strId : arrIds) {
        if (std::find(arrOffered.begin(), arrOffered.end(), strId) != arrOffered.end())
            continue;
        arrOffered.push_back(strId);
        tagGames* pGame = owner.GetGames().Find(strId);
        // Only an installed game without a running worker can take an update.
        if (!pGame || !ask || !pGame->bInstalled || HasRunningWorker(*pGame))
            continue;
        if (ask(GetUpdateQuestion(*pGame)) != kIdOk)
            continue;
        // The question ran a loop of its own: the game may have been removed meanwhile.
        if (owner.GetGames().IndexOf(pGame) >= 0 && StartGameUpdate(owner, *pGame))
            ++nStarted;
    }
    return nStarted;
}
