#pragma once

// Links that web pages hand to the launcher: "brevanto://download/12" asks for the download of
// game 12, "brevanto://game/12" shows game 12. Only these two forms are taken, with a decimal id
// of 1 to 9 digits and no leading zero; anything else (other actions, paths, queries, fragments,
// signs, blanks or shell characters) is refused.
//
// A web page is not the user: a download link never installs on its own. With a launcher
// running, a link goes to its window as message 0x4CC (download: the window asks the user
// first) or 0x4C9 (game) with the id as wParam, and the process that got the link ends. Without
// one, the launcher starts and, once its window is up, asks about the game (download) or shows
// its page (game). Message 0x4C8, which installers send, stays the silent start of a download.
//
// Thread rules: main thread, before and while the launcher starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct tagDeepLink
{
    enum class Kind
    {
        Download,
        Game,
    };
    Kind nKind = Kind::Download;
    std::wstring strId;
};

// True for an argument that is meant as a link of ours: it starts with "brevanto:" in any case.
bool IsDeepLinkArgument(std::wstring_view strArgument);

// The link's request, or nothing with the reason in pstrWhy when it is refused.
std::optional<tagDeepLink> ParseDeepLink(std::wstring_view strLink, std::wstring* pstrWhy = nullptr);

// The first argument after the program that is a link of ours, and what the launcher makes of
// it; the other arguments stay as they are.
struct tagDeepLinkArguments
{
    bool bHasLink = false;
    std::wstring strLink;                // as given
    std::optional<tagDeepLink> link;     // empty when refused
    std::wstring strWhy;                 // why it was refused
    std::vector<std::wstring> arrOthers; // every argument that is not a link, program first
};
tagDeepLinkArguments SplitDeepLinkArguments(const std::vector<std::wstring>& arrArgs);

// Hands the link to the running launcher's window, waiting up to nMilliseconds for a window
// that is still starting. The window's result, or nothing when no window answered.
std::optional<intptr_t> HandOverDeepLink(const tagDeepLink& link, uint32_t nMilliseconds);

// A link as text for the log, cut at 200 characters, with control characters shown as '?'.
std::wstring DeepLinkForLog(std::wstring_view strLink);
