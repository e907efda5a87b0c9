#pragma once

// SHA-256 (FIPS 180-4) of bytes and of files, for checking a download against the digest its
// server announced.
//
// Thread rules: a Sha256 object is used by one thread at a time; Sha256OfFile is safe from any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256
{
public:
    Sha256();

    // Adds bytes to the message.
    void Update(const void* pData, size_t nSize);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // Pads the message and returns its digest; the object then starts a new message.
    Sha256Digest Finish();

private:
    void Reset();
    // Whole 64-byte blocks, through the processor's SHA instructions when it has them.
    void Compress(const uint8_t* pBlocks, size_t nBlocks);
    void CompressPortable(const uint8_t* pBlock);

    std::array<uint32_t, 8> m_arrState{};
    std::array<uint8_t, 64> m_arrBlock{};
    size_t m_nBlockUsed = 0;
    uint64_t m_nTotalBytes = 0;
};

// The digest of a whole byte string.
Sha256Digest Sha256Of(std::string_view data);

// The digest of a whole file, read in chunks; nullopt when it cannot be opened or read.
std::optional<Sha256Digest> Sha256OfFile(const std::wstring& strPath);

} // namespace platform
