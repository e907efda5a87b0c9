#pragma once

// The display driver over SDL2: every top-level window is an SDL window whose pixels are our
// surface, borderless and shaped on X11 with the shape extension, or framed by the window manager
// when it asks for a frame, with SDL's input (and the desktop's keyboard focus) translated into
// the window system's input events. Headless with SDL_VIDEODRIVER=dummy.
//
// This is the only place in the program that includes SDL or X11.
//
// Thread rules: created and used on the window thread only.

#include "platform/window/DisplayDriver.h"

#include <memory>
#include <string>

namespace platform {

// Opens the display. Null when there is none, with SDL's reason in strError.
std::unique_ptr<DisplayDriver> OpenSdlDisplay(std::string& strError);

} // namespace platform
