/*
 * Wraps libcrypto's EVP interface for Ed25519. Raw 32-byte keys become EVP_PKEY objects, and
 * one-shot digest-sign and digest-verify calls run over the whole message. Keys and contexts are
 * held in unique_ptrs whose deleters call the matching free functions, so each early return
 * releases them. Every call builds its own key and context, and no state is shared between calls.
 */
#include "platform/digest/Ed25519.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace platform {

namespace {

struct KeyFree
{
    void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Presents the view's characters as the unsigned bytes libcrypto takes; the length is passed
// separately.
const unsigned char* Bytes(std::string_view data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

// Null when libcrypto refuses the seed or cannot allocate; callers test the pointer before use.
KeyPtr PrivateKey(const Ed25519PrivateKey& privateKey)
{
    return KeyPtr(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()));
}

} // namespace

bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature)
{
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    ContextPtr context(EVP_MD_CTX_new());
    // A key that libcrypto will not build, or a failed allocation, is reported as an invalid
    // signature rather than as an error.
    if (!key || !context)
        return false;
    // Ed25519 hashes the message itself, so no digest is named and the message goes in whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 means valid. Zero for a bad signature and negative values for
    // errors all become false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), Bytes(message),
                            message.size()) == 1;
}

std::optional<Ed25519Signature> SignEd25519(const Ed25519PrivateKey& privateKey, std::string_view message)
{
    KeyPtr key = PrivateKey(privateKey);
    ContextPtr context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    Ed25519Signature signature{};
    // nLength goes in as the buffer's capacity and comes back as the number of bytes written; any
    // length other than 64 counts as failure.
    size_t nLength = signature.size();
    if (EVP_DigestSign(context.get(), signature.data(), &nLength, Bytes(message), message.size()) != 1 ||
        nLength != signature.size())
        return std::nullopt;
    return signature;
}

std::optional<Ed25519PublicKey> GetEd25519PublicKey(const Ed25519PrivateKey& privateKey)
{
    KeyPtr key = PrivateKey(privateKey);
    Ed25519PublicKey publicKey{};
    size_t nLength = publicKey.size();
    // libcrypto derives the public key from the seed, and the returned length is checked in the
    // same way as in signing.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &nLength) != 1 ||
        nLength != publicKey.size())
        return std::nullopt;
    return publicKey;
}

std::optional<Ed25519PrivateKey> NewEd25519PrivateKey()
{
    Ed25519PrivateKey privateKey{};
    // The 32 random bytes are used as the seed just as they come; RAND_bytes reports success only
    // by returning 1.
    if (RAND_bytes(privateKey.data(), static_cast<int>(privateKey.size())) != 1)
        return std::nullopt;
    return privateKey;
}

} // namespace platform
