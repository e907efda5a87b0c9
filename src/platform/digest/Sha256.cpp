#include "platform/digest/Sha256.h"

#include "platform/fs/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace platform {

namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr size_t kFileChunk = 1 << 16;

uint32_t RotateRight(uint32_t nValue, int nBits)
{
    return (nValue >> nBits) | (nValue << (32 - nBits));
}

#if defined(__x86_64__)
// The processor's SHA extensions (with the SSSE3 and SSE4.1 shuffles they need) hash several
// times faster than the portable rounds; a download of a large installer is checked at close to
// the speed it arrives.
bool HasShaInstructions()
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool bShuffles = (c & bit_SSSE3) && (c & bit_SSE4_1);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return bShuffles && (b & bit_SHA);
}

// Blocks through the SHA instructions. The state is held as the pairs ABEF and CDGH the
// instructions work on; each group of four rounds also prepares the message words of a later group.
__attribute__((target("sha,sse4.1,ssse3"))) void
CompressWithShaInstructions(uint32_t* pState, const uint8_t* pBlocks, size_t nBlocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pState));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pState + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; nBlocks > 0; --nBlocks, pBlocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[4];
        // Unrolled whole, so the four message registers stay in registers.
#pragma GCC unroll 16
        for (int nGroup = 0; nGroup < 16; ++nGroup) {
            __m128i& current = words[nGroup % 4];
            if (nGroup < 4) {
                current = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlocks + 16 * nGroup)), byteSwap);
            }
            __m128i input = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                       kRoundConstants.data() + 4 * nGroup)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
            if (nGroup >= 3 && nGroup <= 14) {
                __m128i& next = words[(nGroup + 1) % 4];
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, words[(nGroup + 3) % 4], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            input = _mm_shuffle_epi32(input, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, input);
            if (nGroup >= 1 && nGroup <= 12) {
                __m128i& previous = words[(nGroup + 3) % 4];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pState), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pState + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

} // namespace

Sha256::Sha256()
{
    Reset();
}

void Sha256::Reset()
{
    m_arrState = kInitialState;
    m_nBlockUsed = 0;
    m_nTotalBytes = 0;
}

void Sha256::Compress(const uint8_t* pBlocks, size_t nBlocks)
{
#if defined(__x86_64__)
    static const bool s_bShaInstructions = HasShaInstructions();
    if (s_bShaInstructions) {
        CompressWithShaInstructions(m_arrState.data(), pBlocks, nBlocks);
        return;
    }
#endif
    for (; nBlocks > 0; --nBlocks, pBlocks += 64)
        CompressPortable(pBlocks);
}

void Sha256::CompressPortable(const uint8_t* pBlock)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(pBlock[i * 4]) << 24) | (uint32_t(pBlock[i * 4 + 1]) << 16) |
               (uint32_t(pBlock[i * 4 + 2]) << 8) | uint32_t(pBlock[i * 4 + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_arrState[0], b = m_arrState[1], c = m_arrState[2], d = m_arrState[3];
    uint32_t e = m_arrState[4], f = m_arrState[5], g = m_arrState[6], h = m_arrState[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
        uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_arrState[0] += a;
    m_arrState[1] += b;
    m_arrState[2] += c;
    m_arrState[3] += d;
    m_arrState[4] += e;
    m_arrState[5] += f;
    m_arrState[6] += g;
    m_arrState[7] += h;
}

void Sha256::Update(const void* pData, size_t nSize)
{
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    m_nTotalBytes += nSize;
    while (nSize > 0) {
        if (m_nBlockUsed == 0 && nSize >= 64) {
            const size_t nBlocks = nSize / 64;
            Compress(pBytes, nBlocks);
            pBytes += nBlocks * 64;
            nSize -= nBlocks * 64;
            continue;
        }
        size_t nTake = std::min(nSize, 64 - m_nBlockUsed);
        std::memcpy(m_arrBlock.data() + m_nBlockUsed, pBytes, nTake);
        m_nBlockUsed += nTake;
        pBytes += nTake;
        nSize -= nTake;
        if (m_nBlockUsed == 64) {
            Compress(m_arrBlock.data(), 1);
            m_nBlockUsed = 0;
        }
    }
}

Sha256Digest Sha256::Finish()
{
    const uint64_t nBits = m_nTotalBytes * 8;
    // A one bit, zeros up to 56 bytes of the last block, then the length in bits, big-endian.
    m_arrBlock[m_nBlockUsed++] = 0x80;
    if (m_nBlockUsed > 56) {
        std::memset(m_arrBlock.data() + m_nBlockUsed, 0, 64 - m_nBlockUsed);
        Compress(m_arrBlock.data(), 1);
        m_nBlockUsed = 0;
    }
    std::memset(m_arrBlock.data() + m_nBlockUsed, 0, 56 - m_nBlockUsed);
    for (int i = 0; i < 8; ++i)
        m_arrBlock[56 + i] = static_cast<uint8_t>(nBits >> (56 - 8 * i));
    Compress(m_arrBlock.data(), 1);

    Sha256Digest digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = static_cast<uint8_t>(m_arrState[i] >> (24 - 8 * j));
    }
    Reset();
    return digest;
}

Sha256Digest Sha256Of(std::string_view data)
{
    Sha256 hash;
    hash.Update(data);
    return hash.Finish();
}

std::optional<Sha256Digest> Sha256OfFile(const std::wstring& strPath)
{
    int hFile = ::open(ToNativePath(strPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
        return std::nullopt;
    Sha256 hash;
    std::vector<char> buffer(kFileChunk);
    for (;;) {
        ssize_t n = ::read(hFile, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(hFile);
            return std::nullopt;
        }
        if (n == 0)
            break;
        hash.Update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(hFile);
    return hash.Finish();
}

} // namespace platform
