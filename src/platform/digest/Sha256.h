#pragma once

// SHA-256 (FIPS 180-4) of bytes and of files, computed by OpenSSL's libcrypto, for checking a
// download against the digest its publisher signed.
//
// Thread rules: a Sha256 object is used by one thread at a time; Sha256Of and Sha256OfFile are
// safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// OpenSSL's digest context, named here so that callers need not see OpenSSL's headers.
struct evp_md_ctx_st;

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256
{
public:
    Sha256();
    ~Sha256();
    // A copy carries on from the same message: hashing a common prefix once serves two messages.
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    // Adds bytes to the message.
    void Update(const void* pData, size_t nSize);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // Pads the message and returns its digest; the object then starts a new message.
    Sha256Digest Finish();

private:
    evp_md_ctx_st* m_pContext = nullptr;
};

// The digest of a whole byte string.
Sha256Digest Sha256Of(std::string_view data);

// The digest of a whole file, read in chunks; nullopt when it cannot be opened or read.
std::optional<Sha256Digest> Sha256OfFile(const std::wstring& strPath);

} // namespace platform
