/*
 * Answers the launcher's query map in three steps. It first checks that the three required keys
 * are present and that the optional resume flag is valid. It then dispatches on "action" to one
 * builder per kind of answer. File actions, the launcher update and signed records answer with
 * redirects to catalogue URL paths, while updateproducts and relatedlist answer with comma lists
 * worked out from the ids in "gameid". Every error goes through one helper, so its body starts
 * with "E", and nothing here changes the catalogue.
 */
#include "LauncherQuery.h"

#include "Catalogue.h"
#include "HttpRequest.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace server {

namespace {

// The action string itself is the key looked up in the game's mapFiles, so each name here must
// match a file key of the catalogue.
constexpr const char* kFileActions[] = {"thumbimg", "featureimg", "bannerimg", "briefdesc", "trialinstaller"};

HttpAnswer Error(int nStatus, const std::string& strText)
{
    // Only the body gets the "E " prefix; the bare text is passed alongside it without the prefix.
    return HttpAnswer::Text(nStatus, "E " + strText, strText);
}

std::vector<std::string> SplitCommas(const std::string& strText)
{
    std::vector<std::string> arrParts;
    size_t nStart = 0;
    // With "<=" an empty input yields one empty part and a trailing comma yields a final empty
    // part, so "a,b," gives "a", "b" and "".
    while (nStart <= strText.size()) {
        size_t nComma = strText.find(',', nStart);
        if (nComma == std::string::npos)
            nComma = strText.size();
        arrParts.push_back(strText.substr(nStart, nComma - nStart));
        nStart = nComma + 1;
    }
    return arrParts;
}

HttpAnswer RedirectTo(const std::string& strUrlPath)
{
    // The path is percent-encoded before ".." is put in front, so characters not allowed in a
    // Location header survive.
    return HttpAnswer::Redirect(".." + PercentEncodePath(strUrlPath));
}

HttpAnswer AnswerFile(const Catalogue& catalogue, const std::string& strAction, const std::string& strId)
{
    // The id is checked before the look-up, so a malformed id gets 400 rather than 404.
    if (!IsGameId(strId))
        return Error(400, "bad game id");
    const CatalogueGame* pGame = catalogue.FindGame(strId);
    if (!pGame)
        return Error(404, "unknown game " + strId);
    auto it = pGame->mapFiles.find(strAction);
    if (it == pGame->mapFiles.end())
        return Error(404, "game " + strId + " has no " + strAction);
    return RedirectTo(it->second);
}

HttpAnswer AnswerUpdateLauncher(const Catalogue& catalogue, const std::string& strVersion)
{
    auto version = ParseVersion(strVersion);
    if (!version)
        return Error(400, "bad version");
    const auto& latest = catalogue.GetLauncherVersion();
    if (latest && *latest > *version)
        return RedirectTo(catalogue.GetLauncherUrl());
    return HttpAnswer::Text(200, {});
}

// The record of what is served now: the offered update's record while it is offered, so that a
// static server can answer the same with a redirect to a file.
HttpAnswer AnswerSignedRecord(const Catalogue& catalogue, const std::string& strId)
{
    if (!IsGameId(strId))
        return Error(400, "bad game id");
    std::string strUrl;
    // Id "0" stands for the launcher; its offered record is used only while an update is offered
    // and that record's URL is set.
    if (strId == "0") {
        strUrl = catalogue.IsLauncherUpdateOffered() && !catalogue.GetLauncherOfferedRecordUrl().empty()
                     ? catalogue.GetLauncherOfferedRecordUrl()
                     : catalogue.GetLauncherRecordUrl();
    } else {
        const CatalogueGame* pGame = catalogue.FindGame(strId);
        if (!pGame)
            return Error(404, "unknown game " + strId);
        strUrl = pGame->strOfferedRecordUrl.empty() ? pGame->strRecordUrl : pGame->strOfferedRecordUrl;
    }
    // The URL must also name a file the catalogue has, so a record that is listed but absent gives
    // 404.
    if (strUrl.empty() || !catalogue.FindFile(strUrl))
        return Error(404, "no signed record");
    return RedirectTo(strUrl);
}

// Entries "id-a.b.c.d"; empty and malformed entries (a trailing comma, a game without a
// readable version) are passed over, as the launcher may send them.
HttpAnswer AnswerUpdateProducts(const Catalogue& catalogue, const std::string& strList)
{
    std::string strBody;
    std::vector<std::string> arrListed;
    size_t nSkipped = 0;
    for (const std::string& strEntry : SplitCommas(strList)) {
        size_t nDash = strEntry.find('-');
        std::string strId = strEntry.substr(0, nDash);
        auto version = nDash == std::string::npos ? std::nullopt : ParseVersion(strEntry.substr(nDash + 1));
        if (!IsGameId(strId) || !version) {
            // Empty entries, such as the one after a trailing comma, are not counted as malformed.
            nSkipped += strEntry.empty() ? 0 : 1;
            continue;
        }
        const CatalogueGame* pGame = catalogue.FindGame(strId);
        // An id sent twice is listed once, and each listed id is followed by a comma, so the body
        // reads like "12,15,".
        if (pGame && pGame->version > *version &&
            std::find(arrListed.begin(), arrListed.end(), strId) == arrListed.end()) {
            arrListed.push_back(strId);
            strBody += strId + ",";
        }
    }
    HttpAnswer answer = HttpAnswer::Text(200, strBody);
    if (nSkipped)
        answer.strNote = std::to_string(nSkipped) + " malformed entries skipped";
    return answer;
}

// The first id is the game the user looks at: its own related games come first when it names
// any, else the whole catalogue. Games the user already has (every id sent) are left out.
HttpAnswer AnswerRelatedList(const Catalogue& catalogue, const std::string& strList)
{
    std::vector<std::string> arrKnown = SplitCommas(strList);
    std::vector<std::string> arrCandidates;
    const CatalogueGame* pCurrent = arrKnown.empty() ? nullptr : catalogue.FindGame(arrKnown.front());
    if (pCurrent && !pCurrent->arrRelated.empty()) {
        arrCandidates = pCurrent->arrRelated;
    } else {
        for (const CatalogueGame& game : catalogue.GetGames())
            arrCandidates.push_back(game.strId);
    }
    std::string strBody;
    for (const std::string& strId : arrCandidates) {
        // The current game is itself among the sent ids, so it is never advertised; ids missing
        // from the catalogue are dropped too.
        if (!catalogue.FindGame(strId) ||
            std::find(arrKnown.begin(), arrKnown.end(), strId) != arrKnown.end())
            continue;
        strBody += (strBody.empty() ? "" : ",") + strId;
    }
    if (strBody.empty())
        return HttpAnswer::Text(200, "E no related games", "no related games");
    return HttpAnswer::Text(200, strBody);
}

} // namespace

HttpAnswer AnswerLauncherQuery(const Catalogue& catalogue, const std::map<std::string, std::string>& mapQuery)
{
    // These keys are checked first, so the at() calls below cannot throw for them.
    for (const char* pszKey : {"version", "gameid", "action"}) {
        if (mapQuery.find(pszKey) == mapQuery.end())
            return Error(400, std::string("missing key ") + pszKey);
    }
    auto resume = mapQuery.find("resume");
    if (resume != mapQuery.end() && resume->second != "0" && resume->second != "1")
        return Error(400, "bad resume flag");

    const std::string& strAction = mapQuery.at("action");
    const std::string& strGameId = mapQuery.at("gameid");
    for (const char* pszAction : kFileActions) {
        if (strAction == pszAction)
            return AnswerFile(catalogue, strAction, strGameId);
    }
    if (strAction == "updatelauncher")
        return AnswerUpdateLauncher(catalogue, mapQuery.at("version"));
    if (strAction == "updateproducts")
        return AnswerUpdateProducts(catalogue, strGameId);
    if (strAction == "relatedlist")
        return AnswerRelatedList(catalogue, strGameId);
    if (strAction == "signedrecord")
        return AnswerSignedRecord(catalogue, strGameId);
    return Error(400, "unknown action");
}

} // namespace server
