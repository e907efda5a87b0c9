#pragma once

// The background work that keeps what the launcher shows in step with the server: a game's four
// asset files (LoadGameInfo) and the advertised game of the banner (LoadGameBanner, with
// UpdateListGameBannerList asking the server for the candidates).
//
// Thread rules: all three run on worker threads and block on the network. They never touch a
// window: they write records and the owner's banner slot and ask the owner to repaint.
// - LoadGameInfo may run for one game on several workers at once; each asset file is fetched by
//   one of them at a time (CFetchClaim), and a file that another worker has completed is not
//   fetched again.
// - Banner workers take turns: a second one waits until the first has finished, then runs.
//   Each has its own lists of ids; they alone write the registry value "ListIdBanner".
// - The banner record is built in full before it goes into pBannerGame, and the record it
//   replaces lives on while the window thread paints it (CBannerSlot).

#include "net/tagRequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The ids a banner worker sent with "relatedlist" and the ids the server answered: the
// candidates for the banner. They belong to the worker that fills them.
struct tagBannerLists
{
    std::vector<std::wstring> arrBannerIds;
    std::vector<std::wstring> arrRelatedIds;
};

// Fetches the asset file strName of game strId into strFolder (its asset folder) with one call
// of DownloadFile, within the size its kind allows (GetAssetMaxBytes), and makes a whole file
// complete (strName + "_s"); an empty answer is deleted and also ends with kDownloadDone. A file
// longer than allowed, or a picture whose header declares more than kMaxPictureSide pixels a
// side, is deleted, logged and remembered in the owner's refused files: kDownloadTooLarge, then
// and for the rest of the run without a request. Otherwise DownloadFile's code. The caller holds
// the file's CFetchClaim.
int FetchAssetFile(CWorkerOwner& owner, const std::wstring& strId, const std::wstring& strFolder,
                   const std::wstring& strName);

// Fetches the four asset files of the game named by pRequest->szQuery (a game id) that are not
// complete yet, then loads them into the game's catalogue record, if it has one.
void LoadGameInfo(const tagRequest* pRequest);

// Fills lists.arrBannerIds (the ids sent) and lists.arrRelatedIds (the server's related games);
// a failed request leaves arrRelatedIds empty.
void UpdateListGameBannerList(CWorkerOwner& owner, tagBannerLists& lists);

// Thread procedure of the banner worker, given its own block (pOwner set).
// It does not touch hBannerThread: the window thread, which stores the handle, tells a finished
// worker by the handle's HasEnded().
uint32_t LoadGameBanner(std::unique_ptr<tagRequest> pRequest);
