#pragma once

// Walks the blocks of GIF data without decoding pixels: counts the graphic blocks (a graphic
// control extension with the image it applies to, or an image alone) and notes, for each, where
// its colour table and its compressed pixels lie and what its control extension says.
//
// Block kinds at a parse position and their lengths:
//
//   "!" 0xFF  application extension   14 + sub-blocks
//   "!" 0xFE  comment extension        2 + sub-blocks
//   "!" 0xF9  graphic control ext.     8
//   "!" 0x01  plain text extension    15 + sub-blocks
//   "!" other any other extension      2 + sub-blocks: skipped, as every extension is a label
//                                        and sub-blocks
//   ","       image                   11 + local colour table + sub-blocks
//   ";"       trailer                  1
//   other     unrecognised             none: parsing ends there
//
// Sub-blocks are a size byte and that many bytes, repeated up to a zero size byte. A block counts
// only when it lies wholly within the data, so damaged data ends the walk at the last whole block
// and nothing is read outside the data.
//
// Thread rules: a parser is a scratch object for one thread. It does not copy the data, which
// must outlive it and the frame data it hands out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// One graphic block of the data, pointing into it.
struct GifFrameData
{
    // The image's local colour table, else the global one (3 bytes an entry); empty when there
    // is neither, or when the graphic block has no image.
    std::span<const uint8_t> arrColourTable;
    // The image's LZW minimum code size byte and its sub-blocks; empty without an image.
    std::span<const uint8_t> arrImageData;
    int nLeft = 0;
    int nTop = 0;
    int nWidth = 0;
    int nHeight = 0;
    bool bInterlaced = false;
    int nTransparent = -1; // colour index from the graphic control extension, or -1
    int nDelay = -1;       // hundredths of a second; -1 without a graphic control extension
    int nDisposal = 0;     // 0 to 7, from the graphic control extension
};

class GifParser
{
public:
    enum class Block
    {
        ApplicationExt,
        CommentExt,
        ControlExt,
        PlainTextExt,
        OtherExt, // an extension of a label not named above
        Image,
        Trailer,
        Unknown, // also what lies past the end of the data
    };

    // False when the data is not GIF: too short for the header and its global colour table, no
    // "GIF" signature, or a logical screen of width or height 0.
    bool Open(std::span<const uint8_t> data);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    size_t GetGlobalTableSize() const { return m_nGlobalTableSize; }

    // Counts the graphic blocks from the first block on, stopping at the first that is not whole;
    // then rewinds.
    int CountGraphicBlocks();
    // Back to the first block after the header.
    void Rewind() { m_nParsePos = FirstBlockPos(); }
    // The next graphic block; nullopt when there is none or it is not whole.
    std::optional<GifFrameData> ExtractNextFrame();

    // The kind and whole length of the block at the parse position; 0 when it is unrecognised or
    // does not lie within the data.
    Block GetNextBlock() const;
    size_t GetNextBlockLen() const;

private:
    size_t FirstBlockPos() const { return 13 + m_nGlobalTableSize; }
    // The length of the sub-blocks starting at nPos, terminator included; 0 when they run past
    // the data.
    size_t SubBlocksLen(size_t nPos) const;
    uint16_t Read16(size_t nPos) const
    {
        return static_cast<uint16_t>(m_data[nPos] | (m_data[nPos + 1] << 8));
    }
    bool SkipNextBlock();
    // Moves over the next graphic block; with pFrame, also notes what the frame needs.
    bool SkipNextGraphicBlock(GifFrameData* pFrame);
    // Notes the image descriptor and data at the parse position, whose block is nLen bytes long.
    void ReadImage(size_t nLen, GifFrameData& frame) const;

    std::span<const uint8_t> m_data;
    size_t m_nParsePos = 0;
    size_t m_nGlobalTableSize = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

} // namespace platform
