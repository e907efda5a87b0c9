#pragma once

// Ed25519 signatures (RFC 8032, the pure form without pre-hashing), from OpenSSL's libcrypto.
// The launcher only verifies, under the publisher's public key built into it; signing is for the
// publisher's tools and for tests, which hold a private key.
//
// Thread rules: none; every function is safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

using Ed25519PublicKey = std::array<uint8_t, 32>;
// The 32-byte seed form of RFC 8032, from which the public key follows.
using Ed25519PrivateKey = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;

// True only when signature is a valid signature of message under publicKey. False for anything
// else, a public key that is not a point of the curve included.
bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature);

// The signature of message under privateKey; nullopt only when libcrypto fails.
std::optional<Ed25519Signature> SignEd25519(const Ed25519PrivateKey& privateKey, std::string_view message);

// The public key of privateKey; nullopt only when libcrypto fails.
std::optional<Ed25519PublicKey> GetEd25519PublicKey(const Ed25519PrivateKey& privateKey);

// A new private key from the system's random source; nullopt when it has none to give.
std::optional<Ed25519PrivateKey> NewEd25519PrivateKey();

} // namespace platform
