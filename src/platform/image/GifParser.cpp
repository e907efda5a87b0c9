/*
 * Walks GIF blocks through a single parse position that every method reads or moves; Open checks
 * the header and sets the position just past the global colour table. GetNextBlock names the kind
 * at that position, GetNextBlockLen adds its fixed part and sub-blocks and gives 0 for any block
 * not wholly inside the data, and SkipNextBlock moves only on a nonzero length.
 * SkipNextGraphicBlock chains these to pass a control extension and the block it applies to,
 * filling a frame on the way. CountGraphicBlocks rewinds before and after counting, so calling it
 * resets any extraction in progress.
 */
#include "platform/image/GifParser.h"

namespace platform {

namespace {

constexpr size_t kHeaderSize = 13; // signature and version (6), logical screen descriptor (7)
constexpr size_t kControlExtLen = 8;

// The bytes of a colour table whose packed byte has the table flag (bit 7) and size bits n (low
// three): 3 x 2^(n+1).
size_t ColourTableSize(uint8_t nPacked)
{
    if ((nPacked & 0x80) == 0)
        return 0;
    // The entry count is 2 << n: size bits 0 give 2 entries (6 bytes), size bits 7 give 256
    // entries (768 bytes).
    return 3u * (2u << (nPacked & 0x07));
}

} // namespace

bool GifParser::Open(std::span<const uint8_t> data)
{
    m_data = {};
    m_nParsePos = 0;
    m_nGlobalTableSize = 0;
    m_nWidth = m_nHeight = 0;
    if (data.size() < kHeaderSize || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return false;
    // The packed byte of the logical screen descriptor is at offset 10; the whole global table
    // must fit, so FirstBlockPos never lies past the data.
    const size_t nTable = ColourTableSize(data[10]);
    if (data.size() < kHeaderSize + nTable)
        return false;
    // Little-endian 16-bit width and height at offsets 6 to 9.
    const int nWidth = data[6] | (data[7] << 8);
    const int nHeight = data[8] | (data[9] << 8);
    if (nWidth == 0 || nHeight == 0)
        return false;
    // Members are set only after every check passes, so a failed Open leaves empty data and the
    // walkers return nothing.
    m_data = data;
    m_nGlobalTableSize = nTable;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nParsePos = FirstBlockPos();
    return true;
}

GifParser::Block GifParser::GetNextBlock() const
{
    if (m_nParsePos >= m_data.size())
        return Block::Unknown;
    switch (m_data[m_nParsePos]) {
    case ',':
        return Block::Image;
    case ';':
        return Block::Trailer;
    case '!':
        if (m_nParsePos + 1 >= m_data.size())
            return Block::Unknown;
        switch (m_data[m_nParsePos + 1]) {
        case 0xFF:
            return Block::ApplicationExt;
        case 0xFE:
            return Block::CommentExt;
        case 0xF9:
            return Block::ControlExt;
        case 0x01:
            return Block::PlainTextExt;
        default:
            return Block::OtherExt;
        }
    default:
        return Block::Unknown;
    }
}

size_t GifParser::SubBlocksLen(size_t nPos) const
{
    size_t nLen = 0;
    for (;;) {
        // A size byte past the end, or a missing terminator, gives 0. Example: sizes 3 then 0 give
        // 4 + 1 = 5.
        if (nPos + nLen >= m_data.size())
            return 0;
        const size_t nSize = m_data[nPos + nLen];
        nLen += nSize + 1;
        if (nSize == 0)
            return nLen;
    }
}

size_t GifParser::GetNextBlockLen() const
{
    // The fixed part of each kind, then its sub-blocks where it has them.
    size_t nFixed = 0;
    bool bSubBlocks = true;
    switch (GetNextBlock()) {
    case Block::ApplicationExt:
        nFixed = 14;
        break;
    case Block::CommentExt:
    case Block::OtherExt:
        nFixed = 2;
        break;
    case Block::ControlExt:
        nFixed = kControlExtLen;
        bSubBlocks = false;
        break;
    case Block::PlainTextExt:
        nFixed = 15;
        break;
    case Block::Image:
        // The packed byte at offset 9 is needed to size the local colour table; the 11 fixed bytes
        // also take in the LZW minimum code size byte.
        if (m_nParsePos + 10 > m_data.size())
            return 0;
        nFixed = 11 + ColourTableSize(m_data[m_nParsePos + 9]);
        break;
    case Block::Trailer:
        nFixed = 1;
        bSubBlocks = false;
        break;
    case Block::Unknown:
        return 0;
    }
    // Written as a subtraction so that a huge nFixed cannot overflow; a recognised kind means
    // m_nParsePos is inside the data.
    if (nFixed > m_data.size() - m_nParsePos)
        return 0;
    if (!bSubBlocks)
        return nFixed;
    const size_t nSubBlocks = SubBlocksLen(m_nParsePos + nFixed);
    return nSubBlocks == 0 ? 0 : nFixed + nSubBlocks;
}

bool GifParser::SkipNextBlock()
{
    const size_t nLen = GetNextBlockLen();
    if (nLen == 0)
        return false;
    m_nParsePos += nLen;
    return true;
}

void GifParser::ReadImage(size_t nLen, GifFrameData& frame) const
{
    // Relies on nLen coming from a nonzero GetNextBlockLen, so every offset up to nPos + nLen lies
    // in the data and the image data runs from the minimum code size byte through the terminator.
    const size_t nPos = m_nParsePos;
    const uint8_t nPacked = m_data[nPos + 9];
    frame.nLeft = Read16(nPos + 1);
    frame.nTop = Read16(nPos + 3);
    frame.nWidth = Read16(nPos + 5);
    frame.nHeight = Read16(nPos + 7);
    frame.bInterlaced = (nPacked & 0x40) != 0;
    const size_t nLocalTable = ColourTableSize(nPacked);
    if (nLocalTable != 0)
        frame.arrColourTable = m_data.subspan(nPos + 10, nLocalTable);
    else
        frame.arrColourTable = m_data.subspan(kHeaderSize, m_nGlobalTableSize);
    const size_t nData = nPos + 10 + nLocalTable;
    frame.arrImageData = m_data.subspan(nData, nPos + nLen - nData);
}

bool GifParser::SkipNextGraphicBlock(GifFrameData* pFrame)
{
    // Up to a graphic control extension or an image.
    Block block = GetNextBlock();
    while (block != Block::ControlExt && block != Block::Image) {
        if (block == Block::Unknown || block == Block::Trailer || !SkipNextBlock())
            return false;
        block = GetNextBlock();
    }

    if (block == Block::ControlExt) {
        // The length is checked before the packed byte (offset 3), delay (4 and 5) and transparent
        // index (6) are read.
        if (GetNextBlockLen() == 0)
            return false;
        if (pFrame) {
            const uint8_t nPacked = m_data[m_nParsePos + 3];
            pFrame->nDisposal = (nPacked >> 2) & 0x07;
            pFrame->nDelay = Read16(m_nParsePos + 4);
            pFrame->nTransparent = (nPacked & 0x01) != 0 ? m_data[m_nParsePos + 6] : -1;
        }
        m_nParsePos += kControlExtLen;
        // The extension applies to the next image, or to a plain text extension, which ends the
        // search as well.
        block = GetNextBlock();
        while (block != Block::Image && block != Block::PlainTextExt) {
            if (block == Block::Unknown || block == Block::Trailer || !SkipNextBlock())
                return false;
            block = GetNextBlock();
        }
    }

    const size_t nLen = GetNextBlockLen();
    if (nLen == 0)
        return false;
    // A control extension followed by a plain text extension still counts, but the frame keeps its
    // empty spans and zero geometry, with only the control fields set.
    if (block == Block::Image && pFrame)
        ReadImage(nLen, *pFrame);
    m_nParsePos += nLen;
    return true;
}

int GifParser::CountGraphicBlocks()
{
    if (m_data.empty())
        return 0;
    Rewind();
    int nCount = 0;
    while (SkipNextGraphicBlock(nullptr))
        ++nCount;
    Rewind();
    return nCount;
}

std::optional<GifFrameData> GifParser::ExtractNextFrame()
{
    if (m_data.empty())
        return std::nullopt;
    GifFrameData frame;
    if (!SkipNextGraphicBlock(&frame))
        return std::nullopt;
    return frame;
}

} // namespace platform
