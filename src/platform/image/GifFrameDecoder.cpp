#include "platform/image/GifFrameDecoder.h"

#include <algorithm>
#include <array>
#include <span>

namespace platform {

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

int RowInImage(int nRow, const GifFrameData& frame)
{
    return frame.bInterlaced ? InterlacedRow(nRow, frame.nHeight) : nRow;
}

// How many rows of the data reach the nVisible rows on the logical screen; the rest need not be
// decoded.
int RowsToDecode(const GifFrameData& frame, int nVisible)
{
    if (!frame.bInterlaced)
        return nVisible;
    int nRows = 0;
    for (int nRow = 0; nRow < frame.nHeight; ++nRow)
        if (InterlacedRow(nRow, frame.nHeight) < nVisible)
            nRows = nRow + 1;
    return nRows;
}

// Opaque colours of the colour table; indices past its end are black, as in a table padded to
// 256 entries, and the transparent index is fully transparent.
std::array<uint32_t, 256> Palette(const GifFrameData& frame)
{
    std::array<uint32_t, 256> arrPalette;
    arrPalette.fill(0xFF000000);
    const size_t nEntries = std::min<size_t>(frame.arrColourTable.size() / 3, arrPalette.size());
    for (size_t i = 0; i < nEntries; ++i) {
        const uint8_t* pRgb = &frame.arrColourTable[3 * i];
        arrPalette[i] =
            0xFF000000 | static_cast<uint32_t>(pRgb[0]) << 16 | static_cast<uint32_t>(pRgb[1]) << 8 | pRgb[2];
    }
    if (frame.nTransparent >= 0 && static_cast<size_t>(frame.nTransparent) < arrPalette.size())
        arrPalette[static_cast<size_t>(frame.nTransparent)] = 0;
    return arrPalette;
}

} // namespace

std::optional<Image> GifFrameDecoder::Decode(const GifFrameData& frame, int nScreenWidth, int nScreenHeight)
{
    const int nWidth = std::min(frame.nWidth, nScreenWidth - frame.nLeft);
    const int nHeight = std::min(frame.nHeight, nScreenHeight - frame.nTop);
    if (nWidth <= 0 || nHeight <= 0 || frame.arrColourTable.empty())
        return std::nullopt;
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    if (nPixels > m_nPixelsLeft || !m_pLzw->Open(frame.arrImageData))
        return std::nullopt;
    std::optional<Image> img = Image::Create(nWidth, nHeight);
    if (!img)
        return std::nullopt;
    m_nPixelsLeft -= nPixels;

    // Row by row: each row of the data is read whole, and only its part on the screen is kept.
    const std::array<uint32_t, 256> arrPalette = Palette(frame);
    std::span<uint32_t> arrBits = img->GetBits();
    m_arrRow.resize(static_cast<size_t>(frame.nWidth));
    const int nRows = RowsToDecode(frame, nHeight);
    for (int nRow = 0; nRow < nRows; ++nRow) {
        const size_t nRead = m_pLzw->Read(m_arrRow);
        const int y = RowInImage(nRow, frame);
        if (y < nHeight) {
            uint32_t* pDest = arrBits.data() + static_cast<size_t>(y) * static_cast<size_t>(nWidth);
            const size_t nCount = std::min(nRead, static_cast<size_t>(nWidth));
            for (size_t x = 0; x < nCount; ++x)
                pDest[x] = arrPalette[m_arrRow[x]];
        }
        if (nRead < m_arrRow.size())
            break; // the data has ended: the rest stays transparent
    }
    return img;
}

} // namespace platform
