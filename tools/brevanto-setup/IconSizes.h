#pragma once

// The launcher's icon in the sizes of the desktop's icon theme, made from the one picture the
// resources carry (icon 128) by averaging the source pixels each target pixel covers.

#include "platform/image/Image.h"

#include <optional>
#include <vector>

// Every size an installation may have written, for its removal.
std::vector<int> GetStandardIconSizes();

// The square sizes written into the hicolor theme: the source's own size and the smaller
// standard ones.
std::vector<int> GetIconSizes(const platform::Image& source);

// The icon scaled down (or copied) to nSize x nSize; colours are averaged weighted by alpha, so
// transparent pixels do not darken the edges.
platform::Image ScaleIcon(const platform::Image& source, int nSize);

// The resources' icon 128, decoded; nullopt when it is missing or damaged.
std::optional<platform::Image> LoadLauncherIcon();
