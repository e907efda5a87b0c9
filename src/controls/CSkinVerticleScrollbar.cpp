#include "controls/CSkinVerticleScrollbar.h"

#include "platform/window/MessageMap.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowSystem.h"
#include "resources/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

CSkinVerticleScrollbar::CSkinVerticleScrollbar()
    : pPicTrack(std::make_unique<CPictureEx>(this)), pPicThumb(std::make_unique<CPictureEx>(this)),
      pPicThumbHover(std::make_unique<CPictureEx>(this)), pPicThumbPressed(std::make_unique<CPictureEx>(this))
{
}

CSkinVerticleScrollbar::~CSkinVerticleScrollbar()
{
    // The window ends while the pictures it draws are still there.
    DestroyWindow();
}

const platform::MessageMap& CSkinVerticleScrollbar::GetMessageMap() const
{
    using Self = CSkinVerticleScrollbar;
    static const platform::MessageMap map(
        &platform::StaticControl::GetMessageMap(),
        {
            platform::OnMouse(platform::WM_LBUTTONDOWN, &Self::OnLButtonDown),
            platform::OnMouse(platform::WM_MOUSEMOVE, &Self::OnMouseMove),
            platform::OnMouse(platform::WM_LBUTTONUP, &Self::OnLButtonUp),
            platform::OnTimer(&Self::OnTimer),
            platform::OnSetCursor(&Self::OnSetCursor),
            platform::OnMessage(platform::WM_MOUSEWHEEL, &Self::OnMouseWheel),
            platform::OnMessage(platform::WM_MOUSELEAVE, &Self::OnMouseLeave),
            platform::OnMessage(platform::WM_CAPTURECHANGED, &Self::OnCaptureChanged),
        });
    return map;
}

bool CSkinVerticleScrollbar::LoadPictures()
{
    const std::pair<CPictureEx*, uint32_t> arrPictures[] = {
        {pPicTrack.get(), kPicTrack},
        {pPicThumb.get(), kPicThumb},
        {pPicThumbPressed.get(), kPicThumbPressed},
        {pPicThumbHover.get(), kPicThumbHover},
    };
    bool bAll = true;
    for (const auto& [pPicture, nId] : arrPictures) {
        if (pPicture->LoadFromResource(nId, resources::kTypeGif))
            pPicture->Start();
        else
            bAll = false;
    }
    return bAll;
}

void CSkinVerticleScrollbar::LoadHandCursor()
{
    if (!hCursorHand)
        hCursorHand = platform::CursorKind::Hand;
}

void CSkinVerticleScrollbar::SetThumbFraction(double nFraction)
{
    // Kept well inside int before truncating (an infinite fraction on a bar without travel
    // makes no number at all); ClampThumb brings it onto the bar.
    double nY = static_cast<double>(GetClientRect().Height() - kThumbTravelCut) * nFraction;
    if (std::isnan(nY))
        nY = 0;
    nThumbY = static_cast<int32_t>(std::trunc(std::clamp(nY, -1e9, 1e9)));
    ClampThumb();
    PaintBar();
    Invalidate(false);
}

void CSkinVerticleScrollbar::ClampThumb()
{
    const int nHeight = GetClientRect().Height();
    if (nThumbY + kThumbStop > nHeight)
        nThumbY = nHeight - kThumbStop;
    if (nThumbY < 0)
        nThumbY = 0;
}

void CSkinVerticleScrollbar::PaintBar()
{
    if (!IsWindowVisible())
        return;
    platform::PaintDC dc(this);
    DrawBar(dc);
}

void CSkinVerticleScrollbar::OnDefaultPaint(platform::Canvas& dc)
{
    DrawBar(dc);
}

void CSkinVerticleScrollbar::DrawBar(platform::Canvas& dc) const
{
    pPicTrack->Draw(dc, kTransparent);
    const CPictureEx& thumb = bPressed ? *pPicThumbPressed : bHover ? *pPicThumbHover : *pPicThumb;
    thumb.DrawAt(dc, kTransparent, 0, nThumbY);
}

void CSkinVerticleScrollbar::OnLButtonDown(platform::UINT, platform::Point pt)
{
    ptLastMouse = pt;
    SetCapture();
    if (GetThumbRect().Contains(pt))
        bPressed = true;
    Invalidate(false);
}

void CSkinVerticleScrollbar::OnMouseMove(platform::UINT, platform::Point pt)
{
    ptLastMouse = pt;
    // A pressed thumb follows the pointer by its centre; the partner scrolls to the pointer's
    //    place. A track too short for the thumb to travel has no place to scroll to.
    if (bPressed) {
        nThumbY = pt.y - kThumbGrip;
        ClampThumb();
        const int nTravel = GetClientRect().Height() - kThumbTravelCut;
        if (pGrid && nTravel > 0) {
            const auto nFraction = static_cast<float>(static_cast<double>(pt.y - kThumbGrip) / nTravel);
            pGrid->ScrollToFraction(-nFraction);
        }
        PaintBar();
    }
    // Hover while the pointer is over the thumb; the timer notices when it has gone.
    if (GetThumbRect().Contains(pt)) {
        bHover = true;
        SetTimer(kHoverTimer, kHoverTimerMs);
    } else {
        bHover = false;
        ShowCursor(platform::CursorKind::Arrow);
    }
    // The thumb shows its new picture at the next paint.
    Invalidate(false);
}

void CSkinVerticleScrollbar::OnLButtonUp(platform::UINT, platform::Point pt)
{
    ptLastMouse = pt;
    ClampThumb();
    PaintBar();
    if (GetCapture() == this)
        ReleaseCapture();
    bPressed = false;
    Invalidate(false);
}

platform::LRESULT CSkinVerticleScrollbar::OnCaptureChanged(platform::WPARAM, platform::LPARAM)
{
    // The capture went elsewhere before the button came up (the bar was disabled, or another
    // window took it): the button-up will not reach the bar, so the press ends here. Otherwise
    // every later move, button down or not, would still drag the partner.
    if (bPressed) {
        bPressed = false;
        Invalidate(false);
    }
    return 0;
}

void CSkinVerticleScrollbar::OnTimer(uintptr_t nIdEvent)
{
    if (nIdEvent != kHoverTimer)
        return;
    if (!ptLastMouse || !GetThumbRect().Contains(*ptLastMouse)) {
        KillTimer(kHoverTimer);
        bHover = false;
        Invalidate();
    }
}

platform::LRESULT CSkinVerticleScrollbar::OnMouseLeave(platform::WPARAM, platform::LPARAM)
{
    ptLastMouse.reset();
    return 0;
}

bool CSkinVerticleScrollbar::OnSetCursor(platform::HWND, platform::UINT, platform::UINT)
{
    if (!bHover || !hCursorHand)
        return false;
    ShowCursor(*hCursorHand);
    return true;
}

platform::LRESULT CSkinVerticleScrollbar::OnMouseWheel(platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (!pGrid)
        return DefWindowProc(platform::WM_MOUSEWHEEL, wParam, lParam);
    const auto nDelta = static_cast<int16_t>(platform::HighWord(wParam));
    pGrid->ScrollByWheel(nDelta);
    return 0;
}

void CSkinVerticleScrollbar::ShowCursor(platform::CursorKind nCursor)
{
    if (auto pSystem = platform::WindowSystem::Get())
        pSystem->GetDriver().SetCursor(nCursor);
}
