#pragma once

// What the control gallery shows each control on: the window system on SDL's dummy driver with
// a pointer that goes where injected input puts it, the launcher's window backgrounds composed
// from the skin pictures, and stages (top-level windows showing part of such a background) in
// which a control is created at its launcher coordinates and driven by injected mouse input.
//
// Thread rules: everything here runs on the one thread that started the window system.

#include "SkinPictures.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Geometry.h"
#include "platform/gdi/Surface.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace gallery {

// The skin's pictures, decoded once.
using Pictures = SkinPictures;

// The windows the controls sit on, each in its own coordinates.
//   main window: 750 x 604, background 138, the games list page at (0, 76), the banner panel 202
//   list page:   748 x 342, background 135 with three rows (136, 137, 172) in the grid at (21, 33)
//   list row:    670 x 88, a row picture over the page behind it; a downloading row (137) also
//                has the frame 158 behind its progress bar
//   detail page: 748 x 342, background 148
platform::Surface MainWindowBackdrop(Pictures& pictures);
platform::Surface ListPageBackdrop(Pictures& pictures);
platform::Surface ListRowBackdrop(Pictures& pictures, uint32_t nRowPicture);
platform::Surface DetailPageBackdrop(Pictures& pictures);

// A top-level window that shows the part rcCrop of a backdrop. Controls are its children, placed
// with Place at their coordinates in the backdrop's window.
class Stage : public platform::Window
{
public:
    ~Stage() override;

    bool Open(const platform::Surface& backdrop, const platform::Rect& rcCrop,
              const platform::Font* pFont = nullptr);

    platform::Rect Place(platform::Rect rc) const;
    platform::Point Place(platform::Point pt) const;

    // What an owner paints over the backdrop (the grid's row buttons and progress bars), with
    // the canvas's origin at the backdrop window's corner.
    std::function<void(platform::Canvas& dc)> paintOwned;

protected:
    void OnDefaultPaint(platform::Canvas& dc) override;

private:
    const platform::Surface* m_pBackdrop = nullptr;
    platform::Rect m_rcCrop;
};

// The window system and the pointer the controls see.
class Director
{
public:
    // Starts the window system on SDL's dummy driver. Null with the reason when it cannot.
    static std::unique_ptr<Director> Start(std::string& strError);
    ~Director();

    // Injected mouse input at a point of the stage's client area, handled at once. The pointer
    // the controls ask for (hover timers) is there from then on.
    void MoveTo(Stage& stage, platform::Point pt);
    void Press(Stage& stage, platform::Point pt);
    void Release(Stage& stage, platform::Point pt);
    void Drain();

    // The stage's pixels after what is invalid has been painted. With bRepaintAll the whole
    // stage is painted afresh first (an owner-drawn control's look is its owner's paint).
    // Otherwise a stage that looks different once repainted whole means that a control forgot to
    // invalidate something; that is reported on stderr with strWhat.
    platform::Surface Snapshot(Stage& stage, bool bRepaintAll, const std::wstring& strWhat);
    int GetStaleCount() const { return m_nStale; }

private:
    Director(std::shared_ptr<platform::WindowSystem> pSystem, std::shared_ptr<platform::Point> pPointer);
    void Inject(Stage& stage, platform::InputEvent::Kind nKind, platform::Point pt);

    std::shared_ptr<platform::WindowSystem> m_pSystem;
    std::shared_ptr<platform::Point> m_pPointer; // in screen coordinates
    int m_nStale = 0;
};

} // namespace gallery
