/*
 * Maps each text number to its English text through a constant array of pairs sorted by number,
 * which LoadString searches by binary search. The sort order is checked at compile time, so the
 * numbers in StringTable.h and the entries here must be kept ascending together. A number with no
 * entry yields an empty string, not an error.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace resources {
namespace {

// Entries must stay in ascending order of number. A number out of order fails the static_assert
// below. A duplicate number passes that check, but only its first text is ever found.
constexpr std::pair<uint32_t, const wchar_t*> kStrings[] = {
    {IDS_MORE_GAMES, L"More Funny Games"},
    {IDS_MINIMIZE, L"Minimize"},
    {IDS_CLOSE, L"Close"},
    {IDS_ALL_GAMES, L"All games"},
    {IDS_TITLE, L"Title"},
    {IDS_STATUS, L"Status"},
    {IDS_REMOVE_GAME, L"Remove this game"},
    {IDS_CONTACT_SUPPORT, L"Contact support"},
    {IDS_OF, L"of"},
    {IDS_CONNECTING, L"connecting..."},
    {IDS_DOWNLOAD, L"Download"},
    {IDS_PLAY_NOW, L"Play now"},
    {IDS_INSTALLING, L"Installing..."},
    {IDS_SERVER_ERROR, L"Server error"},
    {IDS_CONNECTION_PROBLEMS, L"Connection problems"},
    {IDS_YES, L"Yes"},
    {IDS_NO, L"No"},
    {IDS_REMOVE, L"Remove"},
    {IDS_REMOVE_INSTALLED_QUESTION, L"Are you sure you want to remove this game?"},
    {IDS_REMOVE_DOWNLOAD_QUESTION, L"Abort download and remove this game?"},
    {IDS_CLOSE_UPDATE, L"Close"},
    {IDS_THANKS, L"Thank you for playing"},
    {IDS_EXIT, L"Exit"},
    {IDS_PAUSE, L"Pause"},
    {IDS_RESUME, L"Resume"},
    {IDS_PAUSED, L"Paused"},
    {IDS_GAME, L"Game"},
    {IDS_UPDATE_NOTICE, L"Update found! Click to update"},
    {IDS_VERSION, L"Ver"},
    {IDS_DOWNLOADING_UPDATE, L"Downloading update..."},
    {IDS_UPDATE_FOUND, L"update found"},
    {IDS_UPDATE_QUESTION, L"Do you want to update the game?"},
    {IDS_CANCEL_UPDATE, L"Cancel update"},
    {IDS_CANCEL_UPDATE_QUESTION, L"Abort download and cancel update?"},
    {IDS_INSTALLATION_FAILED, L"Installation failed"},
    {IDS_INSTALL, L"Install"},
    {IDS_INSTALL_QUESTION, L"Do you want to download and install %s?"},
    {IDS_GAME_BY_ID, L"game %s"},
    {IDS_UNSIGNED_REFUSED, L"Unsigned file refused"},
    {IDS_DAMAGED_REFUSED, L"Damaged file refused"},
    {IDS_OLDER_REFUSED, L"Older version refused"},
    {IDS_EXPIRED_SIGNATURE, L"Expired signature"},
};

// std::is_sorted is constexpr, so an unsorted table stops the build; the lower_bound search below
// is only correct on this order.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

} // namespace

std::wstring LoadString(uint32_t nId)
{
    // Finds the first entry whose number is not below nId; for 114, which has no entry, it lands
    // on the entry for 116 (IDS_INSTALLING).
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), nId,
                               [](const auto& entry, uint32_t n) { return entry.first < n; });
    // That entry matches only if its number equals nId; the end of the table or a larger number
    // means there is no text.
    if (it == std::end(kStrings) || it->first != nId)
        return {};
    // The wide C string is copied into the returned std::wstring.
    return it->second;
}

} // namespace resources
