// libFuzzer target: GIF data through the block walker, the LZW decoder and the frame composer,
// the way a picture loads it: the parser opens it, every graphic block is decoded into a frame,
// and the composer plays every frame, twice round and through a loop pause. The same data also
// goes through Image::Decode, which gives the first frame on the logical screen. Nothing may read or
// write outside the data or the frames; the decoder never reports more than it was asked for nor
// stops early while it says it is running; frames lie on the logical screen with opaque or fully
// transparent pixels; and the composer shows them in order, each drawn where it belongs.
//
// Picture sizes: a logical screen that no surface may have is handed to the composer, which must
// refuse it as it refuses it for a picture. Screens the product accepts but that are larger than
// kMaxFuzzPixels are not decoded, to keep the runs quick; the frames are decoded within a pixel
// budget of kFrameBudgetPixels, smaller than the product's, and must stay within it.

#include "FuzzCheck.h"
#include "controls/CFrameComposer.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/gdi/Surface.h"
#include "platform/image/GifLzwDecoder.h"
#include "platform/image/GifParser.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using platform::GifLzwDecoder;
using platform::GifParser;

constexpr int64_t kMaxFuzzPixels = 1 << 18;
constexpr int64_t kFrameBudgetPixels = 1 << 20;

bool SurfaceAllowed(int nWidth, int nHeight)
{
    using platform::Surface;
    return nWidth > 0 && nHeight > 0 && nWidth <= Surface::kMaxSide && nHeight <= Surface::kMaxSide &&
           static_cast<int64_t>(nWidth) * nHeight <= Surface::kMaxPixels;
}

// The LZW decoder alone over the whole input, in reads of an odd size.
void DecodeWhole(std::span<const uint8_t> data)
{
    GifLzwDecoder decoder;
    if (!decoder.Open(data))
        return;
    std::vector<uint8_t> arrOut(977);
    for (int i = 0; i < 200; ++i) {
        const size_t nRead = decoder.Read(arrOut);
        Check(nRead <= arrOut.size());
        if (nRead < arrOut.size()) {
            Check(decoder.GetState() != GifLzwDecoder::State::Running);
            break;
        }
    }
}

void CheckFrame(const tagGifFrame& frame, const GifParser& parser)
{
    Check(frame.nLeft >= 0 && frame.nTop >= 0 && frame.nWidth > 0 && frame.nHeight > 0);
    Check(frame.nLeft + frame.nWidth <= parser.GetWidth() &&
          frame.nTop + frame.nHeight <= parser.GetHeight());
    Check(frame.img.GetWidth() == frame.nWidth && frame.img.GetHeight() == frame.nHeight);
    Check(frame.nDisposal >= 0 && frame.nDisposal <= 7);
    for (uint32_t nPixel : frame.img.GetPixels())
        Check((nPixel >> 24) == 0 || (nPixel >> 24) == 0xFF);
}

// Plays the frames through one pass, a loop pause of nPause repetitions of the first frame, and a
// second pass, checking each frame against the order of the animation.
void Play(CFrameComposer& composer, float nPause)
{
    const std::vector<tagGifFrame>& arrFrames = composer.GetFrames();
    const size_t nFrames = arrFrames.size();
    platform::MemoryCanvas probe(1, 1);
    Check(!probe.IsNull());

    size_t nExpected = 0;
    float nHold = 0;
    composer.BeginAnimation();
    for (size_t nStep = 0; nStep < 2 * nFrames + static_cast<size_t>(nPause) + 1; ++nStep) {
        Check(composer.GetCurrentFrame() == nExpected);
        const tagGifFrame& frame = arrFrames[nExpected];
        const CFrameComposer::tagShown shown = composer.ShowFrame();
        Check(shown.bRendered && shown.nDelayMs == CFrameComposer::DelayMs(frame.nDelay));

        // An opaque corner of the frame is on the display as it is in the frame.
        const uint32_t nCorner = frame.img.GetPixel(0, 0);
        if ((nCorner >> 24) == 0xFF) {
            composer.CopyDisplay(probe, 0, 0, 1, 1, frame.nLeft, frame.nTop);
            Check(probe.GetSurface()->GetPixel(0, 0) == nCorner);
        }

        composer.EndFrame(nPause);
        if (nHold > 0) {
            nHold -= 1;
        } else if (++nExpected == nFrames) {
            nExpected = 0;
            nHold = nPause;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::span<const uint8_t> data(pData, nSize);
    DecodeWhole(data);

    GifParser parser;
    if (!parser.Open(data))
        return 0;
    const int nWidth = parser.GetWidth();
    const int nHeight = parser.GetHeight();
    Check(nWidth > 0 && nHeight > 0);
    if (!SurfaceAllowed(nWidth, nHeight)) {
        Check(CFrameComposer::Create(nWidth, nHeight, {}) == nullptr);
        return 0;
    }
    const int64_t nScreenPixels = static_cast<int64_t>(nWidth) * nHeight;
    if (nScreenPixels > kMaxFuzzPixels)
        return 0;

    // The first frame as an image: the whole logical screen, or nothing when no frame decodes.
    const std::optional<platform::Image> first = platform::Image::Decode(pData, nSize);
    Check(!first || (first->GetWidth() == nWidth && first->GetHeight() == nHeight));
    if (first)
        for (uint32_t nPixel : first->GetPixels())
            Check((nPixel >> 24) == 0xFF || nPixel == 0);

    const int nBlocks = parser.CountGraphicBlocks();
    Check(nBlocks >= 0);
    std::vector<tagGifFrame> arrFrames = CFrameComposer::DecodeFrames(parser, nBlocks, kFrameBudgetPixels);
    Check(arrFrames.size() <= static_cast<size_t>(nBlocks));
    int64_t nFramePixels = 0;
    for (const tagGifFrame& frame : arrFrames) {
        CheckFrame(frame, parser);
        nFramePixels += static_cast<int64_t>(frame.nWidth) * frame.nHeight;
    }
    Check(nFramePixels <= kFrameBudgetPixels);

    const bool bAnyFrame = !arrFrames.empty();
    auto pComposer = CFrameComposer::Create(nWidth, nHeight, std::move(arrFrames));
    Check(pComposer != nullptr && pComposer->GetWidth() == nWidth && pComposer->GetHeight() == nHeight);
    if (bAnyFrame)
        Play(*pComposer, static_cast<float>(nSize % 3));
    return 0;
}
