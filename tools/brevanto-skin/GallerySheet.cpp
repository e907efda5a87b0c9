/*
 * Builds the gallery's PNG sheets. Crop and Zoom prepare the pictures that fill the cells, AddRow
 * collects the rows, and Save makes two passes over them. The first pass measures the column
 * widths and the total height from the cell surfaces alone. The second pass draws the titles,
 * labels, frames and cells into a memory canvas of exactly that size and writes it. RowCellHeight
 * serves both passes, so the vertical advance while drawing matches the height that was measured.
 */
#include "GallerySheet.h"

#include "platform/gdi/Canvas.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <optional>

namespace gallery {

using platform::COLORREF;
using platform::Rect;
using platform::Surface;

namespace {

// Every font uses the same face; only the height and the weight differ.
platform::Font MakeFont(int nHeight, int nWeight)
{
    platform::FontDescription desc;
    desc.strFace = L"Verdana";
    desc.nHeight = nHeight;
    desc.nWeight = nWeight;
    return platform::Font::Create(desc);
}

// The font and colour are set on each call because the three fonts take turns on one canvas.
// DT_NOPREFIX prints an '&' in a label as it is, and DT_SINGLELINE keeps long text from wrapping
// into the next band.
void DrawLine(platform::Canvas& dc, const platform::Font& font, COLORREF nColor, Rect rc,
              const std::wstring& strText, unsigned nFormat)
{
    dc.SelectFont(font);
    dc.SetTextColor(nColor);
    dc.DrawText(strText, rc, nFormat | platform::DT_SINGLELINE | platform::DT_NOPREFIX);
}

} // namespace

Surface Crop(const Surface& source, Rect rc)
{
    // The first offset pushes a rect that lies off the left or top edge inward, and the second
    // pulls back one that overruns the right or bottom. Example on a 100x100 source: {80,0,130,50}
    // gets no first shift, then a shift of min(0, 100-130) = -30, giving {50,0,100,50}, still
    // 50x50.
    rc.Offset(std::max(0, -rc.left), std::max(0, -rc.top));
    rc.Offset(std::min(0, source.GetWidth() - rc.right), std::min(0, source.GetHeight() - rc.bottom));
    std::optional<Surface> part = Surface::Create(rc.Width(), rc.Height());
    // When the surface cannot be made, for example for an empty rect, a default (null) Surface is
    // returned.
    if (!part)
        return {};
    platform::Canvas(*part).BitBlt(0, 0, rc.Width(), rc.Height(), source, rc.left, rc.top);
    return std::move(*part);
}

Surface Zoom(const Surface& source, int nFactor)
{
    // Each target pixel reads the source at (x/nFactor, y/nFactor). With a factor of 3, target
    // columns 0..2 all copy source column 0.
    std::optional<Surface> big = Surface::Create(source.GetWidth() * nFactor, source.GetHeight() * nFactor);
    if (!big)
        return {};
    for (int y = 0; y < big->GetHeight(); ++y) {
        for (int x = 0; x < big->GetWidth(); ++x)
            big->SetPixel(x, y, source.GetPixel(x / nFactor, y / nFactor));
    }
    return std::move(*big);
}

void Sheet::AddRow(std::wstring strTitle, std::vector<Cell> arrCells)
{
    m_arrRows.push_back({std::move(strTitle), std::move(arrCells)});
}

int Sheet::RowCellHeight(const Row& row)
{
    int nHeight = 0;
    for (const Cell& cell : row.arrCells)
        nHeight = std::max(nHeight, cell.surface.GetHeight());
    return nHeight;
}

bool Sheet::Save(const std::string& strPath) const
{
    // Each cell has a one-pixel frame around it.
    std::vector<int> arrColumns;
    for (const Row& row : m_arrRows) {
        // The vector only grows. Columns that are new start at kMinColumn, and the +2 leaves room
        // for the one-pixel frame on either side.
        arrColumns.resize(std::max(arrColumns.size(), row.arrCells.size()), kMinColumn);
        for (size_t i = 0; i < row.arrCells.size(); ++i)
            arrColumns[i] = std::max(arrColumns[i], row.arrCells[i].surface.GetWidth() + 2);
    }
    int nWidth = 2 * kMargin - kColumnGap;
    for (int nColumn : arrColumns)
        nWidth += nColumn + kColumnGap;
    nWidth = std::max(nWidth, 400);
    int nHeight = kMargin + kTitleBand;
    for (const Row& row : m_arrRows)
        nHeight += kRowTitleBand + kLabelBand + RowCellHeight(row) + 2 + kRowGap;
    nHeight += kMargin - kRowGap;

    const platform::Font fontTitle = MakeFont(18, platform::kFontWeightBold);
    const platform::Font fontRow = MakeFont(14, platform::kFontWeightBold);
    const platform::Font fontLabel = MakeFont(13, platform::kFontWeightNormal);
    // The canvas starts filled with kPaper. The transparent background mode keeps text from
    // painting boxes over it.
    platform::MemoryCanvas dc(nWidth, nHeight, platform::ColorToPixel(kPaper));
    if (dc.IsNull())
        return false;
    dc.SetBkMode(platform::BackgroundMode::Transparent);
    DrawLine(dc, fontTitle, 0xFFFFFF, Rect{kMargin, kMargin, nWidth, kMargin + kTitleBand}, m_strTitle, 0);
    int y = kMargin + kTitleBand;
    for (const Row& row : m_arrRows) {
        DrawLine(dc, fontRow, 0xE8E8E8, Rect{kMargin, y, nWidth - kMargin, y + kRowTitleBand}, row.strTitle,
                 0);
        y += kRowTitleBand;
        int x = kMargin;
        for (size_t i = 0; i < row.arrCells.size(); ++i) {
            const Cell& cell = row.arrCells[i];
            const int nCellWidth = cell.surface.GetWidth(), nCellHeight = cell.surface.GetHeight();
            DrawLine(dc, fontLabel, 0xB4B4B4, Rect{x, y, x + arrColumns[i], y + kLabelBand}, cell.strLabel,
                     platform::DT_CENTER);
            // The cell is centred in its column: a 50-wide cell in a 90 column starts 20 pixels
            // in. nTop leaves one pixel above it for the frame.
            const int nLeft = x + (arrColumns[i] - nCellWidth) / 2;
            const int nTop = y + kLabelBand + 1;
            dc.FrameRect(Rect::FromSize(nLeft - 1, nTop - 1, nCellWidth + 2, nCellHeight + 2), kFrame);
            dc.BitBlt(nLeft, nTop, nCellWidth, nCellHeight, cell.surface, 0, 0);
            x += arrColumns[i] + kColumnGap;
        }
        // The row advances by the same amount the height pass added per row, so the last row ends
        // where the canvas does.
        y += kLabelBand + RowCellHeight(row) + 2 + kRowGap;
    }
    // The UTF-8 path is converted to a wide string for the PNG writer.
    return dc.GetSurface()->ToImage().SavePng(platform::FromUtf8(strPath));
}

} // namespace gallery
