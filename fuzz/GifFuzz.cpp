// libFuzzer target: GIF data through the block walker, the LZW decoder and the frame composer.
// Nothing may read or write outside the data or the frames, and the decoder never reports more
// than it was asked for nor stops early while it says it is running.
#include "controls/CFrameComposer.h"
#include "controls/CGifLzwDecoder.h"
#include "controls/CGifParser.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::span<const uint8_t> data(pData, nSize);
    // The LZW decoder alone over the whole input.
    {
        CGifLzwDecoder decoder;
        if (decoder.Open(data)) {
            std::vector<uint8_t> arrOut(977);
            for (int i = 0; i < 200; ++i) {
                const size_t nRead = decoder.Read(arrOut);
                if (nRead > arrOut.size())
                    std::abort();
                if (nRead < arrOut.size()) {
                    if (decoder.GetState() == CGifLzwDecoder::State::Running)
                        std::abort();
                    break;
                }
            }
        }
    }
    CGifParser parser;
    if (!parser.Open(data) || static_cast<int64_t>(parser.GetWidth()) * parser.GetHeight() > (1 << 20))
        return 0;
    std::vector<tagGifFrame> arrFrames = CFrameComposer::DecodeFrames(parser, parser.CountGraphicBlocks());
    for (const tagGifFrame& frame : arrFrames)
        if (frame.nLeft + frame.nWidth > parser.GetWidth() || frame.nTop + frame.nHeight > parser.GetHeight() ||
            frame.img.GetWidth() != frame.nWidth || frame.img.GetHeight() != frame.nHeight)
            std::abort();
    const size_t nFrames = arrFrames.size();
    auto pComposer = CFrameComposer::Create(parser.GetWidth(), parser.GetHeight(), std::move(arrFrames));
    if (!pComposer)
        return 0;
    pComposer->BeginAnimation();
    for (size_t i = 0; i < nFrames + 1; ++i) {
        pComposer->ShowFrame();
        pComposer->EndFrame(1);
    }
    return 0;
}
