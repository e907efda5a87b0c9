#pragma once

// The picture-drawn vertical scrollbar beside the games list: a track picture and a draggable
// thumb picture, without arrow buttons. Dragging the thumb scrolls the partner (the list grid);
// scrolling the partner by other means moves the thumb, since the partner places it after every
// change (CScrollPartner.h). A turn of the wheel over the bar goes to the partner too.
//
// The thumb is a 26 x 26 square at (0, nThumbY) for the pointer; its top stays between 0 and the
// client height minus 20, so a thumb dragged to the bottom stops 20 pixels above the bar's bottom
// edge while the partner scrolls to its end. While pressed, the thumb follows the pointer by its
// centre, and the fraction handed to the partner comes from the pointer's place, not from the
// clamped thumb: a drag past either end is limited by the partner's own clamp.
//
// The thumb's picture, by the pointer's way (the new state in each cell; "-" keeps it):
//
//     event                               Idle (181)   Hover (183)   Pressed (182)
//     move over the thumb                 Hover        -             -
//     move off the thumb                  -            Idle          - (the thumb follows)
//     button down on the thumb            Pressed      Pressed       -
//     button down on the track            -            -             -
//     button up over the thumb            -            -             Hover
//     button up elsewhere                 -            -             Idle
//     capture taken away                  -            -             Idle or Hover
//     hover timer, pointer off the thumb  -            Idle          -
//
// A button down anywhere captures the mouse until the button comes up. The hover timer (3, every
// 200 ms while hovering) notices a pointer that left the bar, or a thumb that the wheel moved
// away from a resting pointer; the bar knows the pointer from its own mouse messages and learns
// from WM_MOUSELEAVE that it has gone.
//
// The pictures are drawn outside the paint too (while dragging, at once); a hidden bar draws
// nothing.
//
// Thread rules: window thread only. The partner calls SetThumbFraction on that thread.

#include "controls/CPictureEx.h"
#include "controls/CScrollPartner.h"
#include "platform/gdi/Geometry.h"
#include "platform/window/DisplayDriver.h"
#include "platform/window/StockControls.h"
#include "resources/PictureIds.h"

#include <cstdint>
#include <memory>
#include <optional>

class CSkinVerticleScrollbar : public platform::StaticControl
{
public:
    // The skin's pictures.
    static constexpr uint32_t kPicTrack = resources::IDP_SCROLL_TRACK;
    static constexpr uint32_t kPicThumb = resources::IDP_SCROLL_THUMB;
    static constexpr uint32_t kPicThumbPressed = resources::IDP_SCROLL_THUMB_PRESSED;
    static constexpr uint32_t kPicThumbHover = resources::IDP_SCROLL_THUMB_HOVER;
    static constexpr platform::COLORREF kTransparent = 0xFF00FF;
    // The thumb's square for the pointer, and its travel: the top stops kThumbStop above the
    // bottom, and fractions are measured over the client height minus kThumbTravelCut.
    static constexpr int kThumbSize = 26;
    static constexpr int kThumbGrip = 13; // from the thumb's top to the pointer while dragging
    static constexpr int kThumbStop = 20;
    static constexpr int kThumbTravelCut = 18;
    static constexpr uintptr_t kHoverTimer = 3;
    static constexpr uint32_t kHoverTimerMs = 200;

    // The four pictures are made empty, with the bar as their owner.
    CSkinVerticleScrollbar();
    ~CSkinVerticleScrollbar() override;

    // The partner that dragging and the wheel scroll; not owned, may be null (then the bar moves
    // its thumb alone). The partner must outlive the bar or be unlinked first.
    void SetPartner(CScrollPartner* pPartner) { pGrid = pPartner; }

    // Loads the four pictures from the skin and starts each that loaded. False when any is
    // missing or broken; that one stays empty and draws nothing.
    bool LoadPictures();
    // Takes the system hand cursor for the hovered thumb, once.
    void LoadHandCursor();

    // Places the thumb at the fraction (0 top, 1 bottom) of the client height minus 18, clamps
    // it and repaints. A fraction that is not a number counts as 0.
    void SetThumbFraction(double nFraction);
    // Keeps the thumb's top between 0 and the client height minus 20 (0 wins on a short bar).
    void ClampThumb();
    // Draws the track and the thumb now, through a canvas of the whole window.
    void PaintBar();

    int GetThumbY() const { return nThumbY; }
    bool IsPressed() const { return bPressed; }
    bool IsHover() const { return bHover; }
    platform::Rect GetThumbRect() const
    {
        return platform::Rect::FromSize(0, nThumbY, kThumbSize, kThumbSize);
    }

protected:
    const platform::MessageMap& GetMessageMap() const override;
    void OnDefaultPaint(platform::Canvas& dc) override;

private:
    void DrawBar(platform::Canvas& dc) const;
    void OnLButtonDown(platform::UINT nFlags, platform::Point pt);
    void OnMouseMove(platform::UINT nFlags, platform::Point pt);
    void OnLButtonUp(platform::UINT nFlags, platform::Point pt);
    void OnTimer(uintptr_t nIdEvent);
    bool OnSetCursor(platform::HWND hWndUnder, platform::UINT nHitTest, platform::UINT nMouseMsg);
    platform::LRESULT OnMouseWheel(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMouseLeave(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnCaptureChanged(platform::WPARAM wParam, platform::LPARAM lParam);
    static void ShowCursor(platform::CursorKind nCursor);

    std::unique_ptr<CPictureEx> pPicTrack;
    std::unique_ptr<CPictureEx> pPicThumb;
    std::unique_ptr<CPictureEx> pPicThumbHover;
    std::unique_ptr<CPictureEx> pPicThumbPressed;
    std::optional<platform::CursorKind> hCursorHand;
    CScrollPartner* pGrid = nullptr;
    bool bPressed = false;
    bool bHover = false;
    int32_t nThumbY = 0;
    // Where the pointer was at the bar's last mouse message (client coordinates); none once it
    // has left the bar.
    std::optional<platform::Point> ptLastMouse;
};
