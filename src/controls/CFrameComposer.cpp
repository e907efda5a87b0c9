#include "controls/CFrameComposer.h"

#include "controls/CGifLzwDecoder.h"

#include <algorithm>
#include <array>

using platform::ColorToPixel;

namespace {

// The row of an interlaced image of nHeight rows that comes nRow-th in its data: every 8th row
// from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
int InterlacedRow(int nRow, int nHeight)
{
    const int arrStart[] = {0, 4, 2, 1};
    const int arrStep[] = {8, 8, 4, 2};
    for (int nPass = 0; nPass < 4; ++nPass) {
        const int nRows =
            nHeight > arrStart[nPass] ? (nHeight - arrStart[nPass] + arrStep[nPass] - 1) / arrStep[nPass] : 0;
        if (nRow < nRows)
            return arrStart[nPass] + nRow * arrStep[nPass];
        nRow -= nRows;
    }
    return nHeight;
}

int RowInImage(int nRow, const tagGifFrameData& cut)
{
    return cut.bInterlaced ? InterlacedRow(nRow, cut.nHeight) : nRow;
}

// How many rows of the data reach the nVisible rows on the logical screen; the rest need not be
// decoded.
int RowsToDecode(const tagGifFrameData& cut, int nVisible)
{
    if (!cut.bInterlaced)
        return nVisible;
    int nRows = 0;
    for (int nRow = 0; nRow < cut.nHeight; ++nRow)
        if (InterlacedRow(nRow, cut.nHeight) < nVisible)
            nRows = nRow + 1;
    return nRows;
}

// Opaque colours of the colour table; indices past its end are black, as in a table padded to
// 256 entries, and the transparent index is fully transparent.
std::array<uint32_t, 256> Palette(const tagGifFrameData& cut)
{
    std::array<uint32_t, 256> arrPalette;
    arrPalette.fill(0xFF000000);
    const size_t nEntries = std::min<size_t>(cut.arrColourTable.size() / 3, arrPalette.size());
    for (size_t i = 0; i < nEntries; ++i) {
        const uint8_t* pRgb = &cut.arrColourTable[3 * i];
        arrPalette[i] =
            0xFF000000 | static_cast<uint32_t>(pRgb[0]) << 16 | static_cast<uint32_t>(pRgb[1]) << 8 | pRgb[2];
    }
    if (cut.nTransparent >= 0 && static_cast<size_t>(cut.nTransparent) < arrPalette.size())
        arrPalette[static_cast<size_t>(cut.nTransparent)] = 0;
    return arrPalette;
}

// Decodes one frame's pixels that lie on the logical screen, row by row into arrRow.
std::optional<tagGifFrame> DecodeFrame(const tagGifFrameData& cut, int nScreenWidth, int nScreenHeight,
                                       CGifLzwDecoder& decoder, std::vector<uint8_t>& arrRow)
{
    const int nWidth = std::min(cut.nWidth, nScreenWidth - cut.nLeft);
    const int nHeight = std::min(cut.nHeight, nScreenHeight - cut.nTop);
    if (nWidth <= 0 || nHeight <= 0 || cut.arrColourTable.empty() || !decoder.Open(cut.arrImageData))
        return std::nullopt;
    std::optional<platform::Image> img = platform::Image::Create(nWidth, nHeight);
    if (!img)
        return std::nullopt;

    const std::array<uint32_t, 256> arrPalette = Palette(cut);
    std::span<uint32_t> arrBits = img->GetBits();
    arrRow.resize(static_cast<size_t>(cut.nWidth));
    const int nRows = RowsToDecode(cut, nHeight);
    for (int nRow = 0; nRow < nRows; ++nRow) {
        const size_t nRead = decoder.Read(arrRow);
        const int y = RowInImage(nRow, cut);
        if (y < nHeight) {
            uint32_t* pDest = arrBits.data() + static_cast<size_t>(y) * static_cast<size_t>(nWidth);
            const size_t nCount = std::min(nRead, static_cast<size_t>(nWidth));
            for (size_t x = 0; x < nCount; ++x)
                pDest[x] = arrPalette[arrRow[x]];
        }
        if (nRead < arrRow.size())
            break; // the data has ended: the rest stays transparent
    }
    return tagGifFrame{std::move(*img), nWidth, nHeight, cut.nLeft, cut.nTop, cut.nDelay, cut.nDisposal};
}

} // namespace

std::vector<tagGifFrame> CFrameComposer::DecodeFrames(CGifParser& parser, int nCount)
{
    std::vector<tagGifFrame> arrFrames;
    // The decoder's tables are large for the stack of a thread; one serves every frame.
    auto pDecoder = std::make_unique<CGifLzwDecoder>();
    std::vector<uint8_t> arrRow;
    for (int i = 0; i < nCount; ++i) {
        std::optional<tagGifFrameData> cut = parser.ExtractNextFrame();
        if (!cut)
            break;
        std::optional<tagGifFrame> frame =
            DecodeFrame(*cut, parser.GetWidth(), parser.GetHeight(), *pDecoder, arrRow);
        if (frame)
            arrFrames.push_back(std::move(*frame));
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
    shown.nDelayMs = DelayMs(frame.nDelay);
    if (frame.img.IsNull())
        return shown;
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
    dc.TransparentBlt(x, y, w, h, m_display, sx, sy, sw, sh, nKey);
}

platform::Surface CFrameComposer::GetDisplay() const
{
    std::lock_guard<std::mutex> guard(m_displayLock);
    return m_display;
}
