// Painting a skinned button: the banner's 155 x 43 Download button with its caption, drawn into a
// canvas the way its window's paint or an owner's DrawAt does (target: at most 50 microseconds).

#include "controls/CBmpButton.h"
#include "platform/display/SdlDisplay.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs once per state registered below; the display, window system, parent window and button are
// all set up before the loop, so only DrawAt is timed.
void BM_PaintCaptionedButton(benchmark::State& state)
{
    const auto nState = static_cast<CBmpButton::State>(state.range(0));
    // The dummy driver lets SDL open without a real screen; the third argument replaces any value
    // already set.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string strError;
    auto pDisplay = platform::OpenSdlDisplay(strError);
    auto pSystem = pDisplay ? platform::WindowSystem::Start(std::move(pDisplay)) : nullptr;
    if (!pSystem) {
        state.SkipWithError(("no window system: " + strError).c_str());
        return;
    }
    {
        // Parent and button live in this inner block, so both are destroyed before the window
        // system is stopped at the end.
        platform::Window parent;
        CBmpButton button;
        // The button's rectangle runs from 550 to 705 and from 450 to 493, which gives 155 x 43,
        // the same size as the canvas below.
        if (!parent.Create(nullptr, platform::Rect{0, 0, 750, 604}, platform::WS_POPUP, 0) ||
            !button.Create(L"", platform::WS_VISIBLE, platform::Rect{550, 450, 705, 493}, &parent, 1015)) {
            state.SkipWithError("the button could not be made");
            return;
        }
        if (!button.SetImages(160, "GIF", 161, "GIF", 162, "GIF")) {
            state.SkipWithError("the Download faces (160 to 162) do not load");
            return;
        }
        button.SetTransparentColor(0xE600FF);
        button.SetCaption(L"Download");
        button.SetTextMargins(-48, -12, 0, 0);
        button.SetHoverTextColor(0xB6FFFF);
        button.SetState(nState);
        // Drawing at 0,0 into a canvas of the button's own size covers every pixel.
        platform::MemoryCanvas canvas(155, 43, 0xFF404040);
        for (auto _ : state) {
            button.DrawAt(canvas, 0, 0);
            // Keeps the compiler from dropping the painting as unused work.
            benchmark::DoNotOptimize(canvas.GetSurface()->GetBits().data());
        }
    }
    pSystem->Stop();
}
// Each Arg is the enum value as an int, and the first line of the benchmark casts it back to the
// state.
BENCHMARK(BM_PaintCaptionedButton)
    ->Arg(static_cast<int>(CBmpButton::State::Normal))
    ->Arg(static_cast<int>(CBmpButton::State::Hover))
    ->Arg(static_cast<int>(CBmpButton::State::Pressed))
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
