/*
 * Names the number of each launcher text and declares LoadString, which resolves a number to its
 * text. The numbers are not contiguous: gaps such as 114 to 115 or 161 to 169 hold no text, and
 * LoadString returns an empty string for them.
 */
#pragma once

// The launcher's string table: every text the windows show, by number.

#include <cstdint>
#include <string>

namespace resources {

// The texts' numbers, each named once here; the table and every caller use the names.
inline constexpr uint32_t IDS_MORE_GAMES = 102;
inline constexpr uint32_t IDS_MINIMIZE = 103;
inline constexpr uint32_t IDS_CLOSE = 104;
inline constexpr uint32_t IDS_ALL_GAMES = 105;
inline constexpr uint32_t IDS_TITLE = 106;
inline constexpr uint32_t IDS_STATUS = 107;
inline constexpr uint32_t IDS_REMOVE_GAME = 108;
inline constexpr uint32_t IDS_CONTACT_SUPPORT = 109;
inline constexpr uint32_t IDS_OF = 110;
inline constexpr uint32_t IDS_CONNECTING = 111;
inline constexpr uint32_t IDS_DOWNLOAD = 112;
inline constexpr uint32_t IDS_PLAY_NOW = 113;
inline constexpr uint32_t IDS_INSTALLING = 116;
inline constexpr uint32_t IDS_SERVER_ERROR = 119;
inline constexpr uint32_t IDS_CONNECTION_PROBLEMS = 120;
// IDS_YES follows a gap after 120; a new number placed in any gap needs its entry in kStrings at
// the matching sorted place, or the build fails.
inline constexpr uint32_t IDS_YES = 129;
inline constexpr uint32_t IDS_NO = 130;
inline constexpr uint32_t IDS_REMOVE = 131;
inline constexpr uint32_t IDS_REMOVE_INSTALLED_QUESTION = 132;
inline constexpr uint32_t IDS_REMOVE_DOWNLOAD_QUESTION = 133;
// IDS_CLOSE_UPDATE has its own number although its text is the same as IDS_CLOSE, so either text
// can be changed without affecting the other.
inline constexpr uint32_t IDS_CLOSE_UPDATE = 142;
inline constexpr uint32_t IDS_THANKS = 144;
inline constexpr uint32_t IDS_EXIT = 145;
inline constexpr uint32_t IDS_PAUSE = 146;
inline constexpr uint32_t IDS_RESUME = 147;
inline constexpr uint32_t IDS_PAUSED = 148;
inline constexpr uint32_t IDS_GAME = 149;
inline constexpr uint32_t IDS_UPDATE_NOTICE = 150;
inline constexpr uint32_t IDS_VERSION = 151;
inline constexpr uint32_t IDS_DOWNLOADING_UPDATE = 152;
inline constexpr uint32_t IDS_UPDATE_FOUND = 154;
inline constexpr uint32_t IDS_UPDATE_QUESTION = 155;
inline constexpr uint32_t IDS_CANCEL_UPDATE = 156;
inline constexpr uint32_t IDS_CANCEL_UPDATE_QUESTION = 157;
inline constexpr uint32_t IDS_INSTALLATION_FAILED = 160;
inline constexpr uint32_t IDS_INSTALL = 170;
// IDS_INSTALL_QUESTION and IDS_GAME_BY_ID carry a %s placeholder that takes one string.
inline constexpr uint32_t IDS_INSTALL_QUESTION = 171;
inline constexpr uint32_t IDS_GAME_BY_ID = 172;
inline constexpr uint32_t IDS_UNSIGNED_REFUSED = 173;
inline constexpr uint32_t IDS_DAMAGED_REFUSED = 174;
inline constexpr uint32_t IDS_OLDER_REFUSED = 175;
// The highest number; a text given a number above 176 goes at the end of kStrings to keep it
// ascending.
inline constexpr uint32_t IDS_EXPIRED_SIGNATURE = 176;

// The text with that number; empty when the table has none.
std::wstring LoadString(uint32_t nId);

} // namespace resources
