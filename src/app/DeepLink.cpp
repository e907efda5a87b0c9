/*
 * Recognises brevanto: links among the command-line arguments, checks their form, and passes an
 * accepted link to a launcher that is already running. SplitDeepLinkArguments separates the first
 * link from the other arguments and parses it with ParseDeepLink. HandOverDeepLink turns the
 * link's kind and id into a message number and a numeric parameter, then retries the send until a
 * window answers or the time runs out. DeepLinkForLog makes a link's text fit for a single log
 * line.
 */
#include "app/DeepLink.h"

#include "platform/ipc/IpcClient.h"

#include <chrono>
#include <cwctype>
#include <thread>

namespace {

constexpr std::wstring_view kScheme = L"brevanto:";
constexpr std::wstring_view kDownloadPath = L"//download/";
constexpr std::wstring_view kGamePath = L"//game/";
// Nine digits keep the id below 10^9, so the value HandOverDeepLink builds from it fits even a
// 32-bit uintptr_t.
constexpr size_t kMaxIdDigits = 9;
constexpr uint32_t kAskDownloadMessage = 0x4CC;
constexpr uint32_t kShowGameMessage = 0x4C9;

bool StartsWithNoCase(std::wstring_view strText, std::wstring_view strPrefix)
{
    if (strText.size() < strPrefix.size())
        return false;
    for (size_t i = 0; i < strPrefix.size(); ++i) {
        // Only strText is lowered, so strPrefix must already be lower-case, as kScheme is.
        if (std::towlower(static_cast<wint_t>(strText[i])) != static_cast<wint_t>(strPrefix[i]))
            return false;
    }
    return true;
}

// Stores the reason when the caller asked for one and returns an empty optional, so each refusal
// is a single return.
std::optional<tagDeepLink> Refuse(std::wstring* pstrWhy, const wchar_t* pszWhy)
{
    if (pstrWhy)
        *pstrWhy = pszWhy;
    return std::nullopt;
}

} // namespace

bool IsDeepLinkArgument(std::wstring_view strArgument)
{
    return StartsWithNoCase(strArgument, kScheme);
}

std::optional<tagDeepLink> ParseDeepLink(std::wstring_view strLink, std::wstring* pstrWhy)
{
    if (!IsDeepLinkArgument(strLink))
        return Refuse(pstrWhy, L"not a brevanto link");
    // The scheme in any case, the rest exactly as our pages write it.
    const std::wstring_view strRest = strLink.substr(kScheme.size());
    tagDeepLink link;
    std::wstring_view strId;
    if (strRest.starts_with(kDownloadPath)) {
        link.nKind = tagDeepLink::Kind::Download;
        strId = strRest.substr(kDownloadPath.size());
    } else if (strRest.starts_with(kGamePath)) {
        link.nKind = tagDeepLink::Kind::Game;
        strId = strRest.substr(kGamePath.size());
    } else {
        return Refuse(pstrWhy, L"not a download or game link");
    }
    if (strId.empty() || strId.size() > kMaxIdDigits)
        return Refuse(pstrWhy, L"the id must have 1 to 9 digits");
    for (wchar_t ch : strId) {
        if (ch < L'0' || ch > L'9')
            return Refuse(pstrWhy, L"the id must be decimal digits alone");
    }
    // With no leading zero allowed, each accepted id is the only decimal spelling of its value.
    if (strId[0] == L'0')
        return Refuse(pstrWhy, L"the id must not start with 0");
    link.strId = strId;
    return link;
}

tagDeepLinkArguments SplitDeepLinkArguments(const std::vector<std::wstring>& arrArgs)
{
    tagDeepLinkArguments split;
    for (size_t i = 0; i < arrArgs.size(); ++i) {
        // Argument 0 is the program itself and is kept even if it reads like a link.
        if (i == 0 || !IsDeepLinkArgument(arrArgs[i])) {
            split.arrOthers.push_back(arrArgs[i]);
            continue;
        }
        // Only the first link counts; a link never reaches the command line the catalogue reads,
        // so a refused one cannot smuggle an "ID:" in.
        if (split.bHasLink)
            continue;
        split.bHasLink = true;
        split.strLink = arrArgs[i];
        split.link = ParseDeepLink(arrArgs[i], &split.strWhy);
    }
    return split;
}

std::optional<intptr_t> HandOverDeepLink(const tagDeepLink& link, uint32_t nMilliseconds)
{
    const uint32_t nMessage =
        link.nKind == tagDeepLink::Kind::Download ? kAskDownloadMessage : kShowGameMessage;
    uintptr_t wParam = 0;
    for (wchar_t ch : link.strId)
        wParam = wParam * 10 + static_cast<uintptr_t>(ch - L'0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    for (;;) {
        // A launcher that holds the lock but has no window yet is still starting.
        if (std::optional<intptr_t> nResult =
                platform::SendIpcMessage(L"Brevanto Games", nMessage, wParam, 0))
            return nResult;
        // An empty result means no window took the message; with 100 ms between tries, a 10000 ms
        // limit allows about a hundred attempts.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::wstring DeepLinkForLog(std::wstring_view strLink)
{
    // At most 200 characters are kept, and control characters and DEL become '?', so a link cannot
    // break or forge log lines.
    std::wstring strText(strLink.substr(0, 200));
    for (wchar_t& ch : strText) {
        if (ch < L' ' || ch == 0x7F)
            ch = L'?';
    }
    return strText;
}
