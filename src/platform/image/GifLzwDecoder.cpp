#include "platform/image/GifLzwDecoder.h"

#include <algorithm>

namespace platform {

bool GifLzwDecoder::Open(std::span<const uint8_t> data)
{
    m_data = {};
    m_nPos = 0;
    m_nBlockLeft = 0;
    m_nBits = 0;
    m_nBitCount = 0;
    m_nPendingPos = m_nPendingLen = 0;
    m_state = State::DataEnded;
    m_nMinCodeSize = 0;
    if (data.empty() || data[0] < 2 || data[0] > 8)
        return false;
    m_data = data;
    m_nPos = 1;
    m_nMinCodeSize = data[0];
    m_nClear = 1 << m_nMinCodeSize;
    for (int i = 0; i < m_nClear; ++i) {
        m_arrPrefix[i] = 0;
        m_arrSuffix[i] = static_cast<uint8_t>(i);
        m_arrFirst[i] = static_cast<uint8_t>(i);
        m_arrLength[i] = 1;
    }
    ResetTable();
    m_state = State::Running;
    return true;
}

void GifLzwDecoder::ResetTable()
{
    m_nCodeBits = m_nMinCodeSize + 1;
    m_nNextFree = m_nClear + 2;
    m_nPrevious = -1;
}

bool GifLzwDecoder::NextByte(uint8_t& nByte)
{
    if (m_nBlockLeft == 0) {
        if (m_nPos >= m_data.size())
            return false;
        m_nBlockLeft = m_data[m_nPos++];
        if (m_nBlockLeft == 0) {
            m_nPos = m_data.size(); // the terminator: nothing after it belongs to the image
            return false;
        }
    }
    // A sub-block that claims more bytes than the data has ends with the data.
    if (m_nPos >= m_data.size())
        return false;
    nByte = m_data[m_nPos++];
    --m_nBlockLeft;
    return true;
}

int GifLzwDecoder::NextCode()
{
    while (m_nBitCount < m_nCodeBits) {
        uint8_t nByte = 0;
        if (!NextByte(nByte))
            return -1;
        m_nBits |= static_cast<uint32_t>(nByte) << m_nBitCount;
        m_nBitCount += 8;
    }
    const int nCode = static_cast<int>(m_nBits & ((1u << m_nCodeBits) - 1));
    m_nBits >>= m_nCodeBits;
    m_nBitCount -= m_nCodeBits;
    return nCode;
}

void GifLzwDecoder::WriteString(int nCode, uint8_t* pOut) const
{
    // Walks the prefixes from the last index back to the first. The walk is bounded by the
    // stored length, so pOut's room is all it ever touches.
    size_t i = m_arrLength[static_cast<size_t>(nCode)];
    size_t nAt = static_cast<size_t>(nCode);
    while (i > 1) {
        pOut[--i] = m_arrSuffix[nAt];
        nAt = m_arrPrefix[nAt];
    }
    pOut[0] = m_arrSuffix[nAt];
}

bool GifLzwDecoder::DecodeCode(std::span<uint8_t> arrOut, size_t& nWritten)
{
    const int nCode = NextCode();
    if (nCode < 0) {
        m_state = State::DataEnded;
        return false;
    }
    if (nCode == m_nClear) {
        ResetTable();
        return true;
    }
    if (nCode == m_nClear + 1) {
        m_state = State::EndCode;
        return false;
    }
    // Right after a clear only single indices exist; later, a code may name the entry about to
    // be made (the previous string and its own first index). Anything above names nothing. A full
    // table cannot be named past: codes are at most 12 bits, so below kMaxCodes.
    if ((m_nPrevious < 0 && nCode > m_nClear) || nCode > m_nNextFree) {
        m_state = State::BadCode;
        return false;
    }
    if (m_nPrevious >= 0 && m_nNextFree < kMaxCodes) {
        const size_t nNew = static_cast<size_t>(m_nNextFree);
        const size_t nPrevious = static_cast<size_t>(m_nPrevious);
        m_arrPrefix[nNew] = static_cast<uint16_t>(nPrevious);
        m_arrSuffix[nNew] =
            nCode < m_nNextFree ? m_arrFirst[static_cast<size_t>(nCode)] : m_arrFirst[nPrevious];
        m_arrFirst[nNew] = m_arrFirst[nPrevious];
        m_arrLength[nNew] = static_cast<uint16_t>(m_arrLength[nPrevious] + 1);
        ++m_nNextFree;
        if (m_nNextFree == (1 << m_nCodeBits) && m_nCodeBits < kMaxCodeBits)
            ++m_nCodeBits;
    }
    m_nPrevious = nCode;

    const size_t nLength = m_arrLength[static_cast<size_t>(nCode)];
    const size_t nRoom = arrOut.size() - nWritten;
    if (nLength <= nRoom) {
        WriteString(nCode, arrOut.data() + nWritten);
        nWritten += nLength;
        return true;
    }
    WriteString(nCode, m_arrPending.data());
    std::copy_n(m_arrPending.begin(), nRoom, arrOut.begin() + static_cast<ptrdiff_t>(nWritten));
    nWritten += nRoom;
    m_nPendingPos = nRoom;
    m_nPendingLen = nLength;
    return true;
}

size_t GifLzwDecoder::Read(std::span<uint8_t> arrOut)
{
    size_t nWritten = 0;
    if (m_nPendingPos < m_nPendingLen) {
        nWritten = std::min(arrOut.size(), m_nPendingLen - m_nPendingPos);
        std::copy_n(m_arrPending.begin() + static_cast<ptrdiff_t>(m_nPendingPos), nWritten, arrOut.begin());
        m_nPendingPos += nWritten;
    }
    while (nWritten < arrOut.size() && m_state == State::Running) {
        if (!DecodeCode(arrOut, nWritten))
            break;
    }
    return nWritten;
}

} // namespace platform
