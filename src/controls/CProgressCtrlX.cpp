#include "controls/CProgressCtrlX.h"

#include "platform/window/MessageMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

using platform::COLORREF;
using platform::Rect;

// The desktop's classic caption colours stand in for the system colours the defaults name: the
// active caption and its gradient partner, the caption text and the button text.
constexpr COLORREF kActiveCaption = platform::Rgb(10, 36, 106);
constexpr COLORREF kGradientActiveCaption = platform::Rgb(166, 202, 240);
constexpr COLORREF kCaptionText = platform::Rgb(255, 255, 255);
constexpr COLORREF kButtonText = platform::Rgb(0, 0, 0);

// A float truncated toward zero, kept to the range of int (a NaN counts as 0).
int TruncToInt(float nValue)
{
    if (std::isnan(nValue))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(nValue), static_cast<float>(INT_MIN), 2147483520.0f));
}

// Draws the run from nStart to nEnd over rcSegment as solid strips, one per colour step, and
// shows only what lies inside rcClip.
void DrawTwoColourGradient(platform::Canvas& dc, const Rect& rcSegment, const Rect& rcClip, COLORREF nStart,
                           COLORREF nEnd)
{
    const int dR = platform::GetR(nEnd) - platform::GetR(nStart);
    const int dG = platform::GetG(nEnd) - platform::GetG(nStart);
    const int dB = platform::GetB(nEnd) - platform::GetB(nStart);
    const int nWidth = rcSegment.Width();
    const int nSteps = std::max(std::min({std::max({std::abs(dR), std::abs(dG), std::abs(dB)}), nWidth}), 1);
    const float nStripWidth = static_cast<float>(nWidth) / static_cast<float>(nSteps);
    for (int i = 0; i < nSteps; ++i) {
        const int nLeft = TruncToInt(static_cast<float>(i) * nStripWidth) + rcSegment.left;
        const int nRight = i == nSteps - 1
                               ? rcSegment.right
                               : TruncToInt(static_cast<float>(i + 1) * nStripWidth) + rcSegment.left;
        if (nRight < rcClip.left)
            continue;
        const COLORREF nColour =
            platform::Rgb(static_cast<uint8_t>(platform::GetR(nStart) + i * dR / nSteps),
                          static_cast<uint8_t>(platform::GetG(nStart) + i * dG / nSteps),
                          static_cast<uint8_t>(platform::GetB(nStart) + i * dB / nSteps));
        const Rect rcStrip{std::max(nLeft, rcClip.left), rcSegment.top, std::min(nRight, rcClip.right),
                           rcSegment.bottom};
        dc.FillSolidRect(Rect::Intersect(rcStrip, rcClip), nColour);
        if (nRight >= rcClip.right)
            break;
    }
}

// Lays the colours over rcBar in n - 1 equal segments and shows the part inside rcFilled.
void DrawGradient(platform::Canvas& dc, const Rect& rcBar, const Rect& rcFilled,
                  const std::vector<COLORREF>& arrColours)
{
    const size_t nColours = arrColours.size();
    if (nColours < 2 || rcFilled.IsEmpty())
        return;
    const float nSegmentWidth = static_cast<float>(rcBar.Width()) / static_cast<float>(nColours - 1);
    for (size_t c = 0; c + 1 < nColours; ++c) {
        const int nLeft = TruncToInt(static_cast<float>(c) * nSegmentWidth) + rcBar.left;
        const int nRight = c + 2 == nColours
                               ? rcBar.right
                               : TruncToInt(static_cast<float>(c + 1) * nSegmentWidth) + rcBar.left;
        if (nRight < rcFilled.left)
            continue;
        DrawTwoColourGradient(dc, Rect{nLeft, rcBar.top, nRight, rcBar.bottom}, rcFilled, arrColours[c],
                              arrColours[c + 1]);
        if (nRight >= rcFilled.right)
            break;
    }
}

} // namespace

CProgressCtrlX::CProgressCtrlX()
    : arrGradient{kActiveCaption, kGradientActiveCaption}, clrTextBar(kCaptionText), clrTextEmpty(kButtonText)
{
}

const platform::MessageMap& CProgressCtrlX::GetMessageMap() const
{
    static const platform::MessageMap map(
        &platform::StaticControl::GetMessageMap(),
        {
            platform::OnMessage(PBM_SETBARCOLOR, &CProgressCtrlX::OnSetBarColor),
        });
    return map;
}

void CProgressCtrlX::SetBarRange(int32_t nLow, int32_t nHigh)
{
    nRangeLow = nLow;
    nRangeHigh = nHigh;
}

void CProgressCtrlX::SetGradient(COLORREF nFirst, COLORREF nSecond)
{
    arrGradient = {nFirst, nSecond};
}

bool CProgressCtrlX::SetGradientList(std::span<const COLORREF> arrColours)
{
    if (arrColours.size() < 2)
        return false;
    arrGradient.assign(arrColours.begin(), arrColours.end());
    return true;
}

void CProgressCtrlX::SetTextFormat(const std::wstring& strFormat, uint32_t nMode)
{
    if (strFormat.empty() || nMode == 0) {
        SetWindowText(L"");
        ModifyStyle(kTextModeMask, 0);
        return;
    }
    ModifyStyle(kTextModeMask, nMode & kTextModeMask);
    SetWindowText(strFormat);
}

platform::LRESULT CProgressCtrlX::OnSetBarColor(platform::WPARAM wParam, platform::LPARAM lParam)
{
    const auto nFrom = static_cast<COLORREF>(lParam);
    const auto nTo = static_cast<COLORREF>(wParam);
    SetGradient(nFrom, nTo != 0 ? nTo : nFrom);
    return kDefaultColor;
}

void CProgressCtrlX::OnDefaultPaint(platform::Canvas& dc)
{
    if (!bOwnerPainted)
        PaintAt(dc, 0, 0);
}

void CProgressCtrlX::PaintAt(platform::Canvas& dc, int x, int y) const
{
    // The bar's rectangle at (x, y).
    Rect rcBar = GetClientRect();
    rcBar.Offset(x, y);
    // The background.
    dc.FillSolidRect(rcBar, kBackground);
    // A position outside the range shows nothing more; nor does a range without width, where
    //    no part of the bar stands for the position.
    if (nPosition < nRangeLow || nPosition > nRangeHigh || nRangeLow == nRangeHigh)
        return;
    // The filled part, computed in single precision.
    const float nDone = static_cast<float>(static_cast<int64_t>(nPosition) - nRangeLow);
    const float nSpan = static_cast<float>(static_cast<int64_t>(nRangeHigh) - nRangeLow);
    const int nLength = rcBar.Width();
    const int nFilled = std::clamp(TruncToInt(nDone * static_cast<float>(nLength) / nSpan), 0, nLength);
    Rect rcFilled = rcBar;
    rcFilled.right = rcBar.left + nFilled;
    // The gradient over the whole bar, shown in the filled part.
    DrawGradient(dc, rcBar, rcFilled, arrGradient);
    // The text.
    PaintText(dc, rcBar, rcFilled.right, nDone, nSpan);
}

void CProgressCtrlX::PaintText(platform::Canvas& dc, const Rect& rcBar, int nFilledRight, float nDone,
                               float nSpan) const
{
    if ((GetStyle() & kTextModeMask) != kTextPercent || !pTextFont || pTextFont->IsNull())
        return;
    const int nPercent = TruncToInt(nDone * 100.0f / nSpan);
    const std::wstring& strFormat = GetWindowText();
    const std::wstring strText = FormatText(strFormat.empty() ? L"%d%%" : strFormat, nPercent);

    platform::Canvas::StateGuard restore(dc);
    dc.SelectFont(*pTextFont);
    dc.SetBkMode(platform::BackgroundMode::Transparent);
    const platform::Size size = dc.GetTextExtent(strText);
    // Centre-bottom alignment at the fixed point.
    const int nLeft = rcBar.left + kTextX - size.cx / 2;
    const int nTop = rcBar.top + kTextBottom - size.cy;
    if (clrTextBar == clrTextEmpty) {
        dc.SetTextColor(clrTextBar);
        dc.TextOut(nLeft, nTop, strText);
        return;
    }
    // Two colours: the text over the filled part in one, the rest in the other.
    const Rect rcParts[2] = {{INT_MIN, INT_MIN, nFilledRight, INT_MAX},
                             {nFilledRight, INT_MIN, INT_MAX, INT_MAX}};
    const COLORREF nColours[2] = {clrTextBar, clrTextEmpty};
    for (int i = 0; i < 2; ++i) {
        platform::Canvas::StateGuard clip(dc);
        dc.IntersectClipRect(rcParts[i]);
        dc.SetTextColor(nColours[i]);
        dc.TextOut(nLeft, nTop, strText);
    }
}

std::wstring CProgressCtrlX::FormatText(const std::wstring& strFormat, int nValue)
{
    // Only "%d" and "%%" are read: the format is never handed to a printf function, so no other
    // sequence can read arguments that are not there.
    std::wstring strText;
    strText.reserve(strFormat.size() + 8);
    for (size_t i = 0; i < strFormat.size(); ++i) {
        if (strFormat[i] == L'%' && i + 1 < strFormat.size()) {
            if (strFormat[i + 1] == L'd') {
                strText += std::to_wstring(nValue);
                ++i;
                continue;
            }
            if (strFormat[i + 1] == L'%') {
                strText += L'%';
                ++i;
                continue;
            }
        }
        strText += strFormat[i];
    }
    return strText;
}
