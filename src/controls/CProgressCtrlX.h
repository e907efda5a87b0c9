#pragma once

// The launcher's progress bar: a horizontal bar filled with a colour gradient over a fixed dark
// background, with the percentage centred on it.
//
// Every bar of the launcher is painted by its owner: the owner creates the control window, sets
// bOwnerPainted, sets the values, and during its own paint calls PaintAt with its off-screen
// canvas. The bar's own window then paints nothing, so the owner's picture under it stays.
//
// The gradient is laid over the whole bar and shown only where it is filled: a half-full bar
// shows the first half of the colour run. With n colours the bar is cut into n - 1 segments, and
// each segment is drawn as solid strips, one per colour step (never more strips than pixels).
//
// The text format is the window text and the text mode two bits of the window style (0x300);
// only the percentage mode (0x100), which every owner uses, draws text. The text's centre-bottom
// point is fixed at (40, 22) from the bar's corner, which suits the launcher's 74 x 24 bars.
//
// Thread rules: window thread only. Workers write the progress into their own records; the owner
// reads it on its thread and calls SetBarPos before it paints.

#include "platform/gdi/Canvas.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Geometry.h"
#include "platform/window/StockControls.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CProgressCtrlX : public platform::StaticControl
{
public:
    // Text mode bits of the window style.
    static constexpr uint32_t kTextModeMask = 0x300;
    static constexpr uint32_t kTextPercent = 0x100;
    // The bar's background, a very dark olive.
    static constexpr platform::COLORREF kBackground = 0x001414;
    // Where the text's centre-bottom point lies, from the bar's corner.
    static constexpr int kTextX = 40;
    static constexpr int kTextBottom = 22;
    // The progress-bar message that sets a two-colour gradient; answers kDefaultColor.
    static constexpr platform::UINT PBM_SETBARCOLOR = 0x0409;
    static constexpr platform::LRESULT kDefaultColor = 0xFF000000;

    CProgressCtrlX();

    // Stores both bounds; no redraw.
    void SetBarRange(int32_t nLow, int32_t nHigh);
    // Stores the position; no redraw (the owner repaints).
    void SetBarPos(int32_t nValue) { nPosition = nValue; }
    int32_t GetBarPos() const { return nPosition; }
    // The gradient becomes exactly these two colours.
    void SetGradient(platform::COLORREF nFirst, platform::COLORREF nSecond);
    // The gradient becomes the colours given, left to right. False for fewer than two colours,
    // which leave the gradient as it was.
    bool SetGradientList(std::span<const platform::COLORREF> arrColours);
    // An empty format or a mode of 0 switches the text off (window text emptied, mode bits
    // cleared); otherwise the mode bits become nMode and the window text strFormat. In the format,
    // "%d" stands for the value and "%%" for a percent sign; any other text is shown as it is.
    // Call it after Create, which sets the window's text and style afresh.
    void SetTextFormat(const std::wstring& strFormat, uint32_t nMode);

    // Draws the bar with its top-left corner at (x, y) of the canvas, at the size of the window.
    // The position, the range and the gradient decide what shows: a position outside the range,
    // or a range without width, shows the background alone. The canvas's font, text colour and
    // background mode are as they were afterwards.
    void PaintAt(platform::Canvas& dc, int x, int y) const;

    // The text the bar shows for a value under a format, as PaintAt fills it in.
    static std::wstring FormatText(const std::wstring& strFormat, int nValue);

    // The fields, public as the owners set them.
    int32_t nPosition = 0;
    int32_t nRangeLow = 0;
    int32_t nRangeHigh = 100;
    // The window's own paint draws nothing; the owner calls PaintAt.
    bool bOwnerPainted = false;
    // The text's font; without one the bar shows no text. The owner keeps it alive.
    const platform::Font* pTextFont = nullptr;
    // Gradient stops, left to right; fewer than two draw no bar.
    std::vector<platform::COLORREF> arrGradient;
    // Text colours over the filled part and over the rest; every owner sets them equal.
    platform::COLORREF clrTextBar;
    platform::COLORREF clrTextEmpty;

protected:
    const platform::MessageMap& GetMessageMap() const override;
    void OnDefaultPaint(platform::Canvas& dc) override;

private:
    platform::LRESULT OnSetBarColor(platform::WPARAM wParam, platform::LPARAM lParam);
    void PaintText(platform::Canvas& dc, const platform::Rect& rcBar, int nFilledRight, float nDone,
                   float nSpan) const;
};
