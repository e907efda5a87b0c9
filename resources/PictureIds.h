#pragma once

// The ids of the skin's pictures, named once: the skin generator draws each picture under its
// id, and the windows and controls load them by these names. Types: the icon is kTypeIcon, the
// two outlines kTypeBitmap, every other picture kTypeGif.

#include <cstdint>

namespace resources {

inline constexpr uint32_t IDP_ICON = 128;
// The main window: the logo (animated), its background and outline, the banner panel without and
// with a banner game.
inline constexpr uint32_t IDP_LOGO = 134;
inline constexpr uint32_t IDP_BACKGROUND = 138;
inline constexpr uint32_t IDP_PANEL_EMPTY = 139;
inline constexpr uint32_t IDP_OUTLINE = 140;
inline constexpr uint32_t IDP_PANEL_BANNER = 202;
// The caption buttons and the tabs.
inline constexpr uint32_t IDP_CLOSE = 141;
inline constexpr uint32_t IDP_CLOSE_HOVER = 142;
inline constexpr uint32_t IDP_CLOSE_PRESSED = 143;
inline constexpr uint32_t IDP_MINIMIZE = 144;
inline constexpr uint32_t IDP_MINIMIZE_HOVER = 145;
inline constexpr uint32_t IDP_MINIMIZE_PRESSED = 146;
inline constexpr uint32_t IDP_TAB_ALL = 147;
inline constexpr uint32_t IDP_TAB_ALL_PRESSED = 151;
inline constexpr uint32_t IDP_TAB_GAME = 152;
inline constexpr uint32_t IDP_TAB_GAME_PRESSED = 153;
// The banner's "Download" button.
inline constexpr uint32_t IDP_DOWNLOAD = 160;
inline constexpr uint32_t IDP_DOWNLOAD_HOVER = 161;
inline constexpr uint32_t IDP_DOWNLOAD_PRESSED = 162;
// The games list page: its background, the row backgrounds, the progress bar's frame and the
// busy animation, the row buttons.
inline constexpr uint32_t IDP_LIST_PAGE = 135;
inline constexpr uint32_t IDP_ROW_INSTALLED = 136;
inline constexpr uint32_t IDP_ROW_LOADING = 137;
inline constexpr uint32_t IDP_ROW_ERROR = 172;
inline constexpr uint32_t IDP_ROW_NO_THUMB = 203;
inline constexpr uint32_t IDP_PROGRESS_FRAME = 158;
inline constexpr uint32_t IDP_BUSY = 159;
inline constexpr uint32_t IDP_REMOVE = 155;
inline constexpr uint32_t IDP_REMOVE_PRESSED = 156;
inline constexpr uint32_t IDP_REMOVE_HOVER = 157;
inline constexpr uint32_t IDP_PLAY = 169;
inline constexpr uint32_t IDP_PLAY_HOVER = 170;
inline constexpr uint32_t IDP_PLAY_PRESSED = 171;
inline constexpr uint32_t IDP_PAUSE = 201;
// The skinned scrollbar.
inline constexpr uint32_t IDP_SCROLL_TRACK = 180;
inline constexpr uint32_t IDP_SCROLL_THUMB = 181;
inline constexpr uint32_t IDP_SCROLL_THUMB_PRESSED = 182;
inline constexpr uint32_t IDP_SCROLL_THUMB_HOVER = 183;
// The game page: its background and the "Exit" button.
inline constexpr uint32_t IDP_DETAIL_PAGE = 148;
inline constexpr uint32_t IDP_EXIT = 198;
inline constexpr uint32_t IDP_EXIT_HOVER = 199;
inline constexpr uint32_t IDP_EXIT_PRESSED = 200;
// The question and update dialogs: outline, body, buttons and close box.
inline constexpr uint32_t IDP_DIALOG_OUTLINE = 185;
inline constexpr uint32_t IDP_DIALOG_BODY = 186;
inline constexpr uint32_t IDP_DIALOG_BUTTON = 187;
inline constexpr uint32_t IDP_DIALOG_BUTTON_HOVER = 188;
inline constexpr uint32_t IDP_CLOSE_BOX = 190;
inline constexpr uint32_t IDP_CLOSE_BOX_HOVER = 191;
inline constexpr uint32_t IDP_CLOSE_BOX_PRESSED = 192;

} // namespace resources
