#pragma once

// The control gallery's pages: PNG sheets of labelled cells, and the small picture cuts that fill
// them.
//
// Thread rules: plain values, one thread at a time.

#include "platform/gdi/Geometry.h"
#include "platform/gdi/Surface.h"

#include <string>
#include <vector>

namespace gallery {

// The part rc of the source, shifted (not shrunk) to lie inside it, so that every cell of a row
// keeps one size. A null surface for an empty rc.
platform::Surface Crop(const platform::Surface& source, platform::Rect rc);
// The source nFactor times as large, each pixel a square.
platform::Surface Zoom(const platform::Surface& source, int nFactor);

// Rows with a title, cells side by side with a label above each, in columns as wide as their
// widest cell (at least kMinColumn). The size follows from the cells alone, not from the fonts.
class Sheet
{
public:
    struct Cell
    {
        std::wstring strLabel;
        platform::Surface surface;
    };

    explicit Sheet(std::wstring strTitle) : m_strTitle(std::move(strTitle)) {}

    void AddRow(std::wstring strTitle, std::vector<Cell> arrCells);
    // Writes the sheet as a PNG file (path in UTF-8); false when it cannot.
    bool Save(const std::string& strPath) const;

private:
    struct Row
    {
        std::wstring strTitle;
        std::vector<Cell> arrCells;
    };

    static constexpr platform::COLORREF kPaper = 0x262626;
    static constexpr platform::COLORREF kFrame = 0x5A5A5A;
    static constexpr int kMargin = 12;
    static constexpr int kTitleBand = 30;
    static constexpr int kRowTitleBand = 20;
    static constexpr int kLabelBand = 17;
    static constexpr int kRowGap = 14;
    static constexpr int kColumnGap = 12;
    static constexpr int kMinColumn = 90;

    static int RowCellHeight(const Row& row);

    std::wstring m_strTitle;
    std::vector<Row> m_arrRows;
};

} // namespace gallery
