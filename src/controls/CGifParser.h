#pragma once

// The GIF block walker is the platform layer's, which decodes GIF pictures with it; these are the
// names the controls have known it by.

#include "platform/image/GifParser.h"

using CGifParser = platform::GifParser;
using tagGifFrameData = platform::GifFrameData;
