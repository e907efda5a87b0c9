/*
 * Tests the platform Ed25519 functions against RFC 8032 vectors: the public key derived from each
 * private key, the exact signature, and its verification. Verification must fail for a changed
 * message, a changed signature byte or key byte, another key, and a signature whose S is not
 * reduced below the group order. Freshly made private keys differ and sign for their own public
 * key only.
 */
#include "platform/digest/Ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads N bytes from the first 2N hex digits, two digits per byte, so hex must hold at least that
// many; digits past them are ignored.
template <size_t N> std::array<uint8_t, N> FromHex(std::string_view hex)
{
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return bytes;
}

// The first two test vectors of RFC 8032, section 7.1: an empty message and the one byte 0x72.
struct Vector
{
    const char* pszPrivate;
    const char* pszPublic;
    std::string strMessage;
    const char* pszSignature;
};
// Each signature is written as several literals that the compiler joins into its 128 hex digits,
// which make 64 bytes.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe2"
     "4655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302ae"
     "eb00d291612bb0c00"},
};

TEST(Ed25519Test, KnownVectorsSignDeriveAndVerify)
{
    for (const Vector& v : kVectors) {
        const auto privateKey = FromHex<32>(v.pszPrivate);
        const auto publicKey = FromHex<32>(v.pszPublic);
        const auto signature = FromHex<64>(v.pszSignature);
        EXPECT_EQ(platform::GetEd25519PublicKey(privateKey), publicKey);
        EXPECT_EQ(platform::SignEd25519(privateKey, v.strMessage), signature);
        EXPECT_TRUE(platform::VerifyEd25519(publicKey, v.strMessage, signature));
    }
}

TEST(Ed25519Test, AnyChangedByteOrAnotherKeyIsRefused)
{
    const Vector& v = kVectors[1];
    const auto publicKey = FromHex<32>(v.pszPublic);
    const auto signature = FromHex<64>(v.pszSignature);
    // A different byte, no byte, and the right byte followed by a zero must all fail, so the
    // message length is covered too.
    EXPECT_FALSE(platform::VerifyEd25519(publicKey, "\x73", signature));
    EXPECT_FALSE(platform::VerifyEd25519(publicKey, "", signature));
    EXPECT_FALSE(platform::VerifyEd25519(publicKey, std::string("\x72\x00", 2), signature));
    for (size_t i = 0; i < signature.size(); ++i) {
        auto changed = signature;
        changed[i] ^= 0x01;
        EXPECT_FALSE(platform::VerifyEd25519(publicKey, v.strMessage, changed)) << "signature byte " << i;
    }
    for (size_t i = 0; i < publicKey.size(); ++i) {
        auto changed = publicKey;
        // Flips bit 7 of each byte; in the last byte that bit holds the sign of x in the encoded
        // point.
        changed[i] ^= 0x80;
        EXPECT_FALSE(platform::VerifyEd25519(changed, v.strMessage, signature)) << "key byte " << i;
    }
    EXPECT_FALSE(platform::VerifyEd25519(FromHex<32>(kVectors[0].pszPublic), v.strMessage, signature));
}

// S + L verifies under the curve's arithmetic; accepting it would give every signed record a second
// valid signature, so a signature is refused unless its S is below the group order L.
TEST(Ed25519Test, SignatureWithScalarNotReducedIsRefused)
{
    const Vector& v = kVectors[0];
    // L in little-endian bytes, the same byte order as the signature's S half.
    const auto order = FromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    auto signature = FromHex<64>(v.pszSignature);
    unsigned nCarry = 0;
    // Adds L to S, which is bytes 32 to 63, low byte first, carrying into the next byte.
    for (size_t i = 0; i < 32; ++i) {
        const unsigned nSum = signature[32 + i] + order[i] + nCarry;
        signature[32 + i] = static_cast<uint8_t>(nSum);
        nCarry = nSum >> 8;
    }
    // With no carry out of the top byte, S + L still fits in 32 bytes, so this signature differs
    // only in not being reduced.
    ASSERT_EQ(nCarry, 0u);
    EXPECT_FALSE(platform::VerifyEd25519(FromHex<32>(v.pszPublic), v.strMessage, signature));
}

TEST(Ed25519Test, NewKeysDifferAndSignForTheirPublicKey)
{
    const auto first = platform::NewEd25519PrivateKey();
    const auto second = platform::NewEd25519PrivateKey();
    // Both results are optional; the test stops if either key could not be made.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const auto signature = platform::SignEd25519(*first, "record");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(platform::VerifyEd25519(*platform::GetEd25519PublicKey(*first), "record", *signature));
    EXPECT_FALSE(platform::VerifyEd25519(*platform::GetEd25519PublicKey(*second), "record", *signature));
}

} // namespace
