#pragma once

// Decodes one graphic block of GIF data (as GifParser hands it out) into the pixels it has on the
// logical screen: colour indices through the block's colour table, interlaced rows put in their
// places, and what lies beyond the screen's right or bottom edge left out.
//
//   pixel                                          value
//   an index within the colour table               its colour, opaque (0xFFRRGGBB)
//   an index past the table's end                  opaque black, as in a table padded to 256
//   the control extension's transparent index      0
//   not reached by the data (it ends early, or     0
//     holds a code of no meaning)
//
// Thread rules: a decoder is a scratch object for one thread; one serves any number of frames.

#include "platform/image/GifLzwDecoder.h"
#include "platform/image/GifParser.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class GifFrameDecoder
{
public:
    // The most pixels the frames of one animation may hold together (16 MiB): many times the
    // program's largest animation, and far below what a few bytes of GIF can ask for, since
    // every graphic block may claim the whole screen.
    static constexpr int64_t kAnimationPixelBudget = 4 * 1024 * 1024;

    // The frames this decoder hands out hold at most nPixelBudget pixels together.
    explicit GifFrameDecoder(int64_t nPixelBudget = kAnimationPixelBudget) : m_nPixelsLeft(nPixelBudget) {}

    // The frame's pixels on a logical screen of nScreenWidth x nScreenHeight, the frame's size cut
    // to the screen; the image's (0, 0) is the frame's (nLeft, nTop). nullopt when the frame has
    // no pixels on the screen, no image, no colour table, or a minimum code size other than 2 to 8,
    // and when its pixels are more than what is left of the budget (then without decoding it).
    std::optional<Image> Decode(const GifFrameData& frame, int nScreenWidth, int nScreenHeight);
    int64_t GetPixelsLeft() const { return m_nPixelsLeft; }

private:
    int64_t m_nPixelsLeft;
    // The LZW tables are large for the stack of a thread.
    std::unique_ptr<GifLzwDecoder> m_pLzw = std::make_unique<GifLzwDecoder>();
    std::vector<uint8_t> m_arrRow;
};

} // namespace platform
