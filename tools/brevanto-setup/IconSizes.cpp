/*
 * Makes the hicolor icon files from a single resource image. LoadLauncherIcon decodes resource
 * 128, GetIconSizes picks the standard sizes that fit inside its shorter side, and ScaleIcon
 * box-filters the full source down to each of them. GetStandardIconSizes returns the whole list
 * regardless of the source, so removal can find every file an installation may have written.
 */
#include "IconSizes.h"

#include "resources/Resources.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kIconId = 128;
// Ascending; GetIconSizes keeps this order.
constexpr int kStandardSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

std::vector<int> GetStandardIconSizes()
{
    return std::vector<int>(std::begin(kStandardSizes), std::end(kStandardSizes));
}

std::vector<int> GetIconSizes(const platform::Image& source)
{
    // The shorter side bounds the sizes, so a 200x100 source yields 16 through 64. A source under
    // 16 pixels yields no sizes, and StageDesktop then stages no icons.
    const int nLargest = std::min(source.GetWidth(), source.GetHeight());
    std::vector<int> arrSizes;
    for (int nSize : kStandardSizes) {
        if (nSize <= nLargest)
            arrSizes.push_back(nSize);
    }
    return arrSizes;
}

platform::Image ScaleIcon(const platform::Image& source, int nSize)
{
    std::optional<platform::Image> target = platform::Image::Create(nSize, nSize, 0);
    // A failed Create or a null source yields a default-constructed Image.
    if (!target || source.IsNull())
        return platform::Image();
    // Each target pixel covers a box of source pixels. For 256 to 48 the scale is 5.333, so target
    // x=1 covers 5.333–10.667: source pixels 5 and 10 each weigh 0.667 and pixels 6–9 weigh 1.
    const double dScaleX = static_cast<double>(source.GetWidth()) / nSize;
    const double dScaleY = static_cast<double>(source.GetHeight()) / nSize;
    for (int y = 0; y < nSize; ++y) {
        const double y0 = y * dScaleY, y1 = (y + 1) * dScaleY;
        for (int x = 0; x < nSize; ++x) {
            const double x0 = x * dScaleX, x1 = (x + 1) * dScaleX;
            double a = 0, r = 0, g = 0, b = 0, dArea = 0;
            for (int sy = static_cast<int>(y0); sy < static_cast<int>(std::ceil(y1)); ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, static_cast<double>(sy));
                for (int sx = static_cast<int>(x0); sx < static_cast<int>(std::ceil(x1)); ++sx) {
                    const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, static_cast<double>(sx)));
                    const uint32_t nPixel = source.GetPixel(sx, sy);
                    // Colour is summed premultiplied by alpha and then divided by the summed
                    // alpha, so transparent pixels add no colour; alpha itself is averaged over
                    // the covered area.
                    const double dAlpha = (nPixel >> 24) / 255.0;
                    a += w * dAlpha;
                    r += w * dAlpha * ((nPixel >> 16) & 0xFF);
                    g += w * dAlpha * ((nPixel >> 8) & 0xFF);
                    b += w * dAlpha * (nPixel & 0xFF);
                    dArea += w;
                }
            }
            // Target pixels with no alpha in their area are not set and keep whatever Create gave
            // them.
            if (a <= 0 || dArea <= 0)
                continue;
            auto Channel = [](double dValue) {
                // lround followed by clamp keeps rounding from pushing a channel outside 0..255.
                return static_cast<uint32_t>(std::clamp(std::lround(dValue), 0L, 255L));
            };
            const uint32_t nPixel = (Channel(a / dArea * 255.0) << 24) | (Channel(r / a) << 16) |
                                    (Channel(g / a) << 8) | Channel(b / a);
            target->SetPixel(x, y, nPixel);
        }
    }
    return std::move(*target);
}

// An empty span from FindResource counts as missing; otherwise Decode's result is returned as it
// is.
std::optional<platform::Image> LoadLauncherIcon()
{
    std::span<const uint8_t> data = resources::FindResource(kIconId, resources::kTypeIcon);
    if (data.empty())
        return std::nullopt;
    return platform::Image::Decode(data.data(), data.size());
}
