#pragma once

// Decodes the LZW-compressed colour indices of one GIF image, as many at a time as the caller
// asks for. The input is the image's data as the file has it: the LZW minimum code size byte,
// then sub-blocks (a size byte and that many bytes, up to a zero size byte).
//
// Codes are read least significant bit first, starting minimum code size + 1 bits wide and
// growing by one bit each time the table fills the current width, up to 12 bits. Damaged or
// unusual data decodes as browsers show it:
//
//   data                                what happens
//   no clear code at the start          decoding starts from a fresh table, as after a clear
//   end code                            the image ends there; data after it is ignored
//   codes run out (the sub-blocks end   the image ends there: what was decoded stays
//     or the input does)
//   a code above the next free code     the image ends there (it has no meaning, and nothing is
//     (or above the clear code first)     read or written for it)
//   table full (4096 entries)           no more entries and the width stays 12 until a clear
//                                       code ("deferred clear")
//
// Nothing is read outside the input and nothing written outside the caller's span, whatever the
// input holds.
//
// Thread rules: a decoder is a scratch object for one thread. It does not copy the data, which
// must outlive it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class GifLzwDecoder
{
public:
    static constexpr int kMaxCodeBits = 12;
    static constexpr int kMaxCodes = 1 << kMaxCodeBits;

    enum class State
    {
        Running,   // more indices may follow
        EndCode,   // the end code was read
        DataEnded, // the codes ran out before an end code
        BadCode,   // a code that names no table entry
    };

    // Starts decoding data (minimum code size byte and sub-blocks). False when the data is empty
    // or its minimum code size is not 2 to 8.
    bool Open(std::span<const uint8_t> data);

    // Writes the next indices to arrOut, up to its size; returns how many. Fewer than asked only
    // once the image has ended (GetState says how).
    size_t Read(std::span<uint8_t> arrOut);

    State GetState() const { return m_state; }
    int GetMinCodeSize() const { return m_nMinCodeSize; }

private:
    void ResetTable();
    // The next byte of the sub-blocks; false when they (or the data) have ended.
    bool NextByte(uint8_t& nByte);
    // The next code; -1 when the data ends before all of its bits.
    int NextCode();
    // Writes the string of nCode to pOut, which has room for its length.
    void WriteString(int nCode, uint8_t* pOut) const;
    // Decodes one code into the output (or the pending tail where it does not fit); false when the
    // image ends instead.
    bool DecodeCode(std::span<uint8_t> arrOut, size_t& nWritten);

    std::span<const uint8_t> m_data;
    size_t m_nPos = 0;       // the next byte of m_data
    size_t m_nBlockLeft = 0; // bytes left in the current sub-block
    uint32_t m_nBits = 0;    // bits read and not yet used, the oldest lowest
    int m_nBitCount = 0;
    State m_state = State::DataEnded;

    int m_nMinCodeSize = 0;
    int m_nClear = 0;
    int m_nCodeBits = 0;
    int m_nNextFree = 0;
    int m_nPrevious = -1; // the code before, -1 right after a clear

    // The table: each string is an earlier string (its prefix) and one more index. Codes below the
    // clear code are the single indices themselves.
    std::array<uint16_t, kMaxCodes> m_arrPrefix{};
    std::array<uint8_t, kMaxCodes> m_arrSuffix{};
    std::array<uint8_t, kMaxCodes> m_arrFirst{};
    std::array<uint16_t, kMaxCodes> m_arrLength{};

    // The tail of a string that did not fit into the caller's span, for the next Read.
    std::array<uint8_t, kMaxCodes> m_arrPending{};
    size_t m_nPendingPos = 0;
    size_t m_nPendingLen = 0;
};

} // namespace platform
