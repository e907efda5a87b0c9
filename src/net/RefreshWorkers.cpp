#include "net/RefreshWorkers.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/GameAssets.h"
#include "net/CFetchClaim.h"
#include "net/HttpClient.h"
#include "net/NetTimings.h"
#include "net/ServerQueries.h"
#include "platform/fs/FileSystem.h"
#include "platform/thread/Thread.h"
#include "resources/StringTable.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kAssetAttempts = 20;
// How long a worker waits for another that is fetching the same asset file.
constexpr uint32_t kAssetClaimWaitMs = 30000;
const wchar_t* const kAssetNames[] = {kActionThumb, kActionFeature, kActionBanner, kActionBrief};

// Fetches one asset into strFolder + strName + "_s", unless it is there already.
void FetchAsset(CWorkerOwner& owner, const std::wstring& strId, const std::wstring& strFolder,
                const std::wstring& strName, tagGames* pGame)
{
    const std::wstring strPath = strFolder + strName;
    const std::wstring strComplete = strPath + L"_s";
    // Held across the attempts: a second worker waits, then finds the complete file. The
    // holder may be a game's download worker that the user paused; then the wait ends and this
    // worker leaves the file to it rather than wait for as long as the pause lasts.
    CFetchClaim claim(strPath, kAssetClaimWaitMs);
    if (!claim.IsHeld()) {
        SessionLog()->WriteLine(L"LoadGameInfo")->WriteLine(L"busy elsewhere: " + strName);
        return;
    }
    if (platform::FileExists(strComplete))
        return;
    for (int nAttempt = 0; nAttempt < kAssetAttempts; ++nAttempt) {
        int nResult = FetchAssetFile(owner, strId, strFolder, strName);
        // A stopped game's worker ends here rather than retrying, and lets go of the asset; a
        // file too large is not asked for again.
        if (nResult == kDownloadDone || nResult == kDownloadStopped || nResult == kDownloadTooLarge)
            return;
        platform::Sleep(GetNetTimings().nRetryPauseMs);
        if (!pGame)
            continue;
        if (nResult == kDownloadConnectionProblem)
            pGame->SetError(resources::LoadString(resources::IDS_CONNECTION_PROBLEMS));
        else if (nResult == kDownloadServerError)
            pGame->SetError(resources::LoadString(resources::IDS_SERVER_ERROR));
        else
            pGame->ClearError();
    }
}

// The game to advertise among the related ids, with "ListIdBanner" brought up to date.
std::wstring ChooseBannerGame(const std::vector<std::wstring>& arrRelated)
{
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    if (!key.Create())
        return arrRelated.front();
    std::wstring strShown;
    if (!key.ReadString(kValueListIdBanner, strShown)) {
        key.WriteString(kValueListIdBanner, arrRelated.front());
        return arrRelated.front();
    }
    std::vector<std::wstring> arrShown = SplitRelatedList(strShown);
    for (const std::wstring& strId : arrRelated) {
        if (std::find(arrShown.begin(), arrShown.end(), strId) == arrShown.end()) {
            key.WriteString(kValueListIdBanner, strShown + (strShown.empty() ? L"" : L",") + strId);
            return strId;
        }
    }
    // Every related game has been shown: the rotation begins again, and the first game is not
    // recorded, so the next run shows it once more.
    key.WriteString(kValueListIdBanner, strShown);
    key.WriteString(kValueListIdBanner, L"");
    return arrRelated.front();
}

} // namespace

int FetchAssetFile(CWorkerOwner& owner, const std::wstring& strId, const std::wstring& strFolder,
                   const std::wstring& strName)
{
    const std::wstring strPath = strFolder + strName;
    if (owner.GetRefusedFiles().Contains(strPath))
        return kDownloadTooLarge;
    tagRequest request;
    request.pOwner = &owner;
    request.nMaxLength = GetAssetMaxBytes(strName);
    request.SetQuery(BuildServerQuery(owner.GetVersion(), strId, strName));
    int nResult = DownloadFile(&request, strId, strName);
    // An empty answer is no picture: it stays partial, so the next refresh asks again.
    if (nResult == kDownloadDone && platform::GetFileSize(strPath).value_or(0) == 0) {
        SessionLog()->WriteLine(L"LoadGameInfo")->WriteLine(L"empty answer: " + strName);
        platform::DeleteFile(strPath);
        return kDownloadDone;
    }
    // A picture is judged by its header before it counts as complete: a few bytes may declare
    // a screen of gigabytes.
    if (nResult == kDownloadDone && IsPictureAsset(strName) &&
        CheckPictureFile(strPath) == PictureCheck::TooLarge)
        nResult = kDownloadTooLarge;
    if (nResult == kDownloadTooLarge) {
        SessionLog()->WriteLine(L"LoadGameInfo")->WriteLine(L"too large, not fetched again: " + strPath);
        owner.GetRefusedFiles().Add(strPath);
        return nResult;
    }
    if (nResult == kDownloadDone)
        platform::MoveFile(strPath, strPath + L"_s");
    return nResult;
}

void LoadGameInfo(const tagRequest* pRequest)
{
    SessionLog()->WriteLine(L"LoadGameInfo");
    if (!pRequest || !pRequest->pOwner)
        return;
    CWorkerOwner& owner = *pRequest->pOwner;
    const std::wstring strId = pRequest->GetQuery();
    if (!IsValidGameId(strId)) {
        SessionLog()->WriteLine(L"bad game id");
        return;
    }
    // A record whose assets are in memory needs nothing; otherwise the asset folder is made.
    tagGames* pGame = owner.GetGames().Find(strId);
    if (pGame && pGame->bAssetsLoaded)
        return;
    const std::wstring strFolder = GetAssetFolder(owner.GetDownloadDir(), strId);
    if (strFolder.empty() || !platform::CreateFolders(strFolder))
        return;
    // The four files that are not complete yet, then the record's pictures and texts.
    for (const wchar_t* pszName : kAssetNames)
        FetchAsset(owner, strId, strFolder, pszName, pGame);
    if (pGame && InitStructGames(pGame, strFolder) == kAssetsOk)
        pGame->bAssetsLoaded = true;
}

void UpdateListGameBannerList(CWorkerOwner& owner, tagBannerLists& lists)
{
    SessionLog()->WriteLine(L"UpdateListGameBannerList");
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
    key.CreateKeyAllPerm();
    lists.arrBannerIds.clear();
    lists.arrRelatedIds.clear();

    // The detail page's game first, then every game key but that one. As many ids are sent as
    // keys were enumerated.
    const std::wstring strCurrent = owner.GetDetailGameId();
    if (IsValidGameId(strCurrent))
        lists.arrBannerIds.push_back(strCurrent);
    size_t nKeys = 0;
    std::wstring strName;
    for (uint32_t nIndex = 0; key.EnumKey(nIndex, strName); ++nIndex) {
        // A key that is not a game id is not a game (and would not fit into a query).
        if (!IsValidGameId(strName))
            continue;
        ++nKeys;
        if (strName != strCurrent)
            lists.arrBannerIds.push_back(strName);
    }
    std::vector<std::wstring> arrSent(
        lists.arrBannerIds.begin(),
        lists.arrBannerIds.begin() + static_cast<std::ptrdiff_t>(std::min(nKeys, lists.arrBannerIds.size())));

    tagRequest request;
    request.pOwner = &owner;
    request.SetQuery(BuildRelatedListQuery(owner.GetVersion(), arrSent));
    if (std::optional<std::string> strBody = DownloadToMemory(&request))
        lists.arrRelatedIds = ReadRelatedListIds(*strBody);
}

uint32_t LoadGameBanner(std::unique_ptr<tagRequest> pRequest)
{
    if (!pRequest || !pRequest->pOwner)
        return 0;
    CWorkerOwner& owner = *pRequest->pOwner;
    pRequest.reset();

    SessionLog()->WriteLine(L"LoadGameBanner");
    // One banner worker at a time; a second one runs after the first.
    CFetchClaim turn(L"LoadGameBanner");
    tagBannerLists lists;
    UpdateListGameBannerList(owner, lists);
    if (lists.arrRelatedIds.empty()) {
        owner.GetBannerSlot().Set(nullptr);
        owner.InvalidateFromWorker();
        return 0;
    }

    const std::wstring strChoice = ChooseBannerGame(lists.arrRelatedIds);
    tagRequest info;
    info.pOwner = &owner;
    info.SetQuery(strChoice);
    LoadGameInfo(&info);

    // The new record is complete before the window can see it.
    auto pBanner = std::make_shared<tagGames>();
    CopyToFixed(pBanner->szID, strChoice);
    if (InitStructGames(pBanner.get(), GetAssetFolder(owner.GetDownloadDir(), strChoice)) == kAssetsOk)
        pBanner->bAssetsLoaded = true;
    owner.GetBannerSlot().Set(std::move(pBanner));
    owner.InvalidateFromWorker();
    return 0;
}
