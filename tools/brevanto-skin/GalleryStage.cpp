#include "GalleryStage.h"

#include "platform/window/ForwardingDisplay.h"

#include "platform/display/SdlDisplay.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "resources/Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace gallery {

using platform::COLORREF;
using platform::Point;
using platform::Rect;
using platform::Surface;

namespace {

// Where every stage stands on the (virtual) screen.
constexpr Point kStageOrigin{100, 100};

// A surface of the size, filled with the dialog grey the window system paints where no picture
// lies.
Surface Blank(int nWidth, int nHeight)
{
    std::optional<Surface> surface = Surface::Create(nWidth, nHeight, platform::ColorToPixel(0xF0F0F0));
    return surface ? std::move(*surface) : Surface();
}

// The SDL driver, with the pointer where the injected input says it is: the dummy driver has no
// pointer of its own, and a button's hover timer asks the driver where the pointer is.
class PointerDisplay final : public platform::ForwardingDisplay
{
public:
    PointerDisplay(std::unique_ptr<platform::DisplayDriver> pInner, std::shared_ptr<Point> pPointer)
        : ForwardingDisplay(std::move(pInner)), m_pPointer(std::move(pPointer))
    {
    }

    Point GetCursorPos() override { return *m_pPointer; }
    void Beep() override {}

private:
    std::shared_ptr<Point> m_pPointer;
};

} // namespace

Surface MainWindowBackdrop(Pictures& pictures)
{
    Surface surface = Blank(750, 604);
    platform::Canvas dc(surface);
    pictures.Blit(dc, 138, 0, 0);
    pictures.Blit(dc, 135, 0, 76);
    pictures.Blit(dc, 202, -1, 417);
    return surface;
}

Surface ListPageBackdrop(Pictures& pictures)
{
    Surface surface = Blank(748, 342);
    platform::Canvas dc(surface);
    pictures.Blit(dc, 135, 0, 0);
    // The grid's rows, clipped to the grid as it clips them.
    platform::Canvas::StateGuard guard(dc);
    dc.IntersectClipRect({21, 33, 728, 333});
    const uint32_t arrRows[] = {136, 137, 172, 203};
    for (int i = 0; i < 4; ++i)
        pictures.Blit(dc, arrRows[i], 21, 33 + 96 * i);
    return surface;
}

Surface ListRowBackdrop(Pictures& pictures, uint32_t nRowPicture)
{
    // The grid paints the page's background behind its first row, at the grid's place in the page.
    Surface surface = Blank(670, 88);
    platform::Canvas dc(surface);
    pictures.Blit(dc, 135, -21, -33);
    pictures.Blit(dc, nRowPicture, 0, 0);
    if (nRowPicture == 137)
        pictures.Blit(dc, 158, 430, 22);
    return surface;
}

Surface DetailPageBackdrop(Pictures& pictures)
{
    Surface surface = Blank(748, 342);
    platform::Canvas dc(surface);
    pictures.Blit(dc, 148, 0, 0);
    return surface;
}

Stage::~Stage()
{
    DestroyWindow();
}

bool Stage::Open(const Surface& backdrop, const Rect& rcCrop, const platform::Font* pFont)
{
    m_pBackdrop = &backdrop;
    m_rcCrop = rcCrop;
    // The font before the children: they take their parent's font when they are made.
    SetFont(pFont, false);
    const Rect rcScreen = Rect::FromSize(kStageOrigin.x, kStageOrigin.y, rcCrop.Width(), rcCrop.Height());
    return Create(nullptr, rcScreen, platform::WS_POPUP | platform::WS_VISIBLE, 0);
}

Rect Stage::Place(Rect rc) const
{
    rc.Offset(-m_rcCrop.left, -m_rcCrop.top);
    return rc;
}

Point Stage::Place(Point pt) const
{
    return {pt.x - m_rcCrop.left, pt.y - m_rcCrop.top};
}

void Stage::OnDefaultPaint(platform::Canvas& dc)
{
    if (m_pBackdrop)
        dc.BitBlt(0, 0, m_rcCrop.Width(), m_rcCrop.Height(), *m_pBackdrop, m_rcCrop.left, m_rcCrop.top);
    if (paintOwned) {
        platform::Canvas::StateGuard guard(dc);
        dc.OffsetOrigin(-m_rcCrop.left, -m_rcCrop.top);
        paintOwned(dc);
    }
}

std::unique_ptr<Director> Director::Start(std::string& strError)
{
    // Never a window on the user's desktop: the gallery reads the pictures back from memory.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::unique_ptr<platform::DisplayDriver> pInner = platform::OpenSdlDisplay(strError);
    if (!pInner)
        return nullptr;
    auto pPointer = std::make_shared<Point>();
    auto pSystem =
        platform::WindowSystem::Start(std::make_unique<PointerDisplay>(std::move(pInner), pPointer));
    if (!pSystem) {
        strError = "the window system does not start";
        return nullptr;
    }
    return std::unique_ptr<Director>(new Director(std::move(pSystem), std::move(pPointer)));
}

Director::Director(std::shared_ptr<platform::WindowSystem> pSystem, std::shared_ptr<Point> pPointer)
    : m_pSystem(std::move(pSystem)), m_pPointer(std::move(pPointer))
{
}

Director::~Director()
{
    m_pSystem->Stop();
}

void Director::Inject(Stage& stage, platform::InputEvent::Kind nKind, Point pt)
{
    *m_pPointer = stage.ClientToScreen(pt);
    platform::InputEvent event;
    event.nKind = nKind;
    event.nWindow = stage.GetNativeId();
    event.pt = pt;
    event.nButton = nKind == platform::InputEvent::Kind::MouseMove ? 0 : 1;
    m_pSystem->InjectInput(event);
    Drain();
}

void Director::MoveTo(Stage& stage, Point pt)
{
    Inject(stage, platform::InputEvent::Kind::MouseMove, pt);
}

void Director::Press(Stage& stage, Point pt)
{
    Inject(stage, platform::InputEvent::Kind::MouseDown, pt);
}

void Director::Release(Stage& stage, Point pt)
{
    Inject(stage, platform::InputEvent::Kind::MouseUp, pt);
}

void Director::Drain()
{
    while (m_pSystem->PumpPending()) {
    }
}

Surface Director::Snapshot(Stage& stage, bool bRepaintAll, const std::wstring& strWhat)
{
    Drain();
    if (bRepaintAll)
        stage.Invalidate();
    stage.UpdateWindow();
    const Surface* pSurface = stage.GetSurface();
    if (!pSurface)
        return {};
    Surface shown = *pSurface;
    if (bRepaintAll)
        return shown;
    stage.Invalidate();
    stage.UpdateWindow();
    if (!std::ranges::equal(shown.GetBits(), pSurface->GetBits())) {
        std::fprintf(stderr,
                     "brevanto-control-gallery: %s: the window shows stale pixels until it is "
                     "repainted whole\n",
                     platform::ToUtf8(strWhat).c_str());
        ++m_nStale;
    }
    return shown;
}

} // namespace gallery
