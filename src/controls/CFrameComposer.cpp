/*
 * Turns a GIF's frames into a looping animation. DecodeFrames cuts and decodes the frames, and
 * Create pairs a work surface, where frames are composed, with a display surface that readers copy
 * from. For each frame, ShowFrame draws it onto the work surface and publishes it, then EndFrame
 * applies the frame's GIF disposal and advances. Disposal 2 clears the frame's area to the
 * background and disposal 3 restores what lay under it. Only the display is guarded: Publish
 * writes it and the copy methods read it under m_displayLock, so no reader sees a half-copied
 * frame.
 */
#include "controls/CFrameComposer.h"

#include "platform/image/GifFrameDecoder.h"

#include <algorithm>

using platform::ColorToPixel;

std::vector<tagGifFrame> CFrameComposer::DecodeFrames(platform::GifParser& parser, int nCount,
                                                      int64_t nPixelBudget)
{
    std::vector<tagGifFrame> arrFrames;
    platform::GifFrameDecoder decoder(nPixelBudget);
    // The loop ends at the first frame the parser cannot cut, but a frame the decoder rejects is
    // only skipped, so fewer than nCount frames may come back.
    for (int i = 0; i < nCount; ++i) {
        std::optional<platform::GifFrameData> cut = parser.ExtractNextFrame();
        if (!cut)
            break;
        std::optional<platform::Image> img = decoder.Decode(*cut, parser.GetWidth(), parser.GetHeight());
        if (!img)
            continue;
        const int nWidth = img->GetWidth();
        const int nHeight = img->GetHeight();
        // The size comes from the decoded image; position, delay and disposal come from the cut.
        arrFrames.push_back(tagGifFrame{std::move(*img), nWidth, nHeight, cut->nLeft, cut->nTop, cut->nDelay,
                                        cut->nDisposal});
    }
    return arrFrames;
}

std::unique_ptr<CFrameComposer> CFrameComposer::Create(int nWidth, int nHeight,
                                                       std::vector<tagGifFrame> arrFrames)
{
    std::optional<platform::Surface> display =
        platform::Surface::Create(nWidth, nHeight, ColorToPixel(kColorMenu));
    if (!display)
        return nullptr;
    std::unique_ptr<CFrameComposer> pComposer(
        new CFrameComposer(nWidth, nHeight, std::move(arrFrames), std::move(*display)));
    // If either surface fails to allocate, Create returns null rather than a composer that cannot
    // draw.
    if (pComposer->m_work.IsNull())
        return nullptr;
    return pComposer;
}

CFrameComposer::CFrameComposer(int nWidth, int nHeight, std::vector<tagGifFrame> arrFrames,
                               platform::Surface display)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_arrFrames(std::move(arrFrames)),
      m_work(nWidth, nHeight, ColorToPixel(kColorMenu)), m_display(std::move(display))
{
}

bool CFrameComposer::ShowStill(const platform::Image& img)
{
    if (img.IsNull())
        return false;
    m_work.DrawImage(0, 0, img);
    Publish();
    return true;
}

void CFrameComposer::Publish()
{
    std::span<const uint32_t> source = m_work.GetSurface()->GetBits();
    std::lock_guard<std::mutex> guard(m_displayLock);
    std::copy(source.begin(), source.end(), m_display.GetBits().begin());
}

void CFrameComposer::FillFrameArea(const tagGifFrame& frame)
{
    m_work.FillSolidRect(platform::Rect::FromSize(frame.nLeft, frame.nTop, frame.nWidth, frame.nHeight),
                         m_nBackground);
}

void CFrameComposer::SaveFrameArea(const tagGifFrame& frame)
{
    m_saved.emplace(frame.nWidth, frame.nHeight);
    // When the copy cannot be allocated, m_saved stays empty and later disposal-3 steps skip the
    // restore, because they test m_saved first.
    if (m_saved->IsNull()) {
        m_saved.reset();
        return;
    }
    m_saved->BitBlt(0, 0, frame.nWidth, frame.nHeight, m_work, frame.nLeft, frame.nTop);
}

void CFrameComposer::RestoreSavedArea(const tagGifFrame& frame)
{
    m_work.BitBlt(frame.nLeft, frame.nTop, frame.nWidth, frame.nHeight, *m_saved, 0, 0);
    m_saved.reset();
}

void CFrameComposer::BeginAnimation()
{
    if (m_nCurrentFrame >= m_arrFrames.size())
        return;
    const tagGifFrame& frame = m_arrFrames[m_nCurrentFrame];
    if (frame.nDisposal == 2)
        FillFrameArea(frame);
    if (m_saved && frame.nDisposal == 3 && m_nHoldCounter <= 0)
        RestoreSavedArea(frame);
}

CFrameComposer::tagShown CFrameComposer::ShowFrame()
{
    tagShown shown;
    if (m_nCurrentFrame >= m_arrFrames.size())
        return shown;
    const tagGifFrame& frame = m_arrFrames[m_nCurrentFrame];
    // The delay is reported even for a frame whose image is empty, with bRendered left false.
    shown.nDelayMs = DelayMs(frame.nDelay);
    if (frame.img.IsNull())
        return shown;
    // The area under a disposal-3 frame is saved before the frame is drawn, so EndFrame can put it
    // back. Nothing is saved while holding, since EndFrame then restores nothing.
    if (frame.nDisposal == 3 && m_nHoldCounter <= 0)
        SaveFrameArea(frame);
    m_work.DrawImage(frame.nLeft, frame.nTop, frame.img);
    Publish();
    shown.bRendered = true;
    shown.bRepaint = m_nHoldCounter <= 0;
    return shown;
}

void CFrameComposer::EndFrame(float nLoopPause)
{
    if (m_nCurrentFrame >= m_arrFrames.size())
        return;
    const tagGifFrame& frame = m_arrFrames[m_nCurrentFrame];
    if (m_nHoldCounter <= 0) {
        if (frame.nDisposal == 2)
            FillFrameArea(frame);
        else if (frame.nDisposal == 3 && m_saved)
            RestoreSavedArea(frame);
    }

    if (m_nHoldCounter > 0) {
        m_nHoldCounter -= 1;
        return;
    }
    if (++m_nCurrentFrame >= m_arrFrames.size()) {
        m_nCurrentFrame = 0;
        m_work.FillSolidRect(platform::Rect{0, 0, m_nWidth, m_nHeight}, m_nBackground);
        // A fractional pause rounds up. Example: nLoopPause 1.5 holds at 1.5, then at 0.5, and
        // advances once the counter reaches -0.5, so frame 0 is shown twice more. A negative pause
        // is clamped to 0 and holds none.
        m_nHoldCounter = std::max(nLoopPause, 0.0f);
    }
}

void CFrameComposer::CopyDisplay(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy) const
{
    std::lock_guard<std::mutex> guard(m_displayLock);
    dc.BitBlt(x, y, w, h, m_display, sx, sy);
}

void CFrameComposer::CopyDisplayKeyed(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy,
                                      int sw, int sh, platform::COLORREF nKey) const
{
    std::lock_guard<std::mutex> guard(m_displayLock);
    // Pixels of colour nKey are left out, and the sw by sh source rectangle is stretched to w by
    // h.
    dc.TransparentBlt(x, y, w, h, m_display, sx, sy, sw, sh, nKey);
}

platform::Surface CFrameComposer::GetDisplay() const
{
    std::lock_guard<std::mutex> guard(m_displayLock);
    // m_display is returned by value while the lock is held.
    return m_display;
}
