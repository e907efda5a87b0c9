#pragma once

// Input for window tests on the headless display: events pushed into the window system as the
// display would deliver them, so routing, capture and hit-testing all take part.

#include "platform/gdi/Geometry.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace testing_support {

// A left click (move, press, release) at a point of a top-level window's client area. The
// events are queued; the window handles them when the system is pumped.
inline void InjectClick(platform::Window& top, platform::Point pt)
{
    for (auto nKind : {platform::InputEvent::Kind::MouseMove, platform::InputEvent::Kind::MouseDown,
                       platform::InputEvent::Kind::MouseUp}) {
        platform::InputEvent event;
        event.nKind = nKind;
        event.nWindow = top.GetNativeId();
        event.pt = pt;
        event.nButton = nKind == platform::InputEvent::Kind::MouseMove ? 0 : 1;
        platform::WindowSystem::Get()->InjectInput(event);
    }
}

// The same at the centre of a child's rectangle (in the top-level window's coordinates).
inline void InjectClickAt(platform::Window& top, const platform::Rect& rc)
{
    InjectClick(top, platform::Point{rc.left + rc.Width() / 2, rc.top + rc.Height() / 2});
}

} // namespace testing_support
