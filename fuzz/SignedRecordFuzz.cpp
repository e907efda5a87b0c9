// libFuzzer target: the publisher's signed records. The first byte picks how the rest is used.
// Even: the rest is a record as it arrived from the network, read under the fuzz key; random bytes
// almost never carry a valid signature, so this drives the size, character and signature-line
// checks. Odd: the rest is a record's body, which the target signs with the fuzz key itself, so the
// field reader behind the signature check is reached too. Whatever the bytes:
// - a record over the size limit, or with a byte outside printable ASCII and line feeds, is
//   refused as such before anything else;
// - a body the publisher signed is never refused for its signature, and a body read without error
//   is written back to exactly the same bytes (one text per meaning), and its own file passes it;
// - a record read without error no longer reads once any one of its bytes is changed.

#include "FuzzCheck.h"
#include "net/SignedRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

platform::Ed25519PrivateKey FuzzKey()
{
    platform::Ed25519PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0x5A ^ (i * 13));
    return key;
}

bool IsRecordText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

// A record that reads passes a file made from its own fields (a key change: a serial below its
// own, and not its own), and fails with any one byte changed.
void CheckReadRecord(const tagRecordResult& result, std::string strBytes,
                     const platform::Ed25519PublicKey& key, size_t nFlip)
{
    const tagSignedRecord& record = result.record;
    if (record.nKind == RecordKind::Key) {
        Check(record.nKeySerial == 0 ||
              CheckKeyRecord(record, record.nKeySerial - 1, record.nExpires, 0) == RecordCheck::Ok);
        Check(CheckKeyRecord(record, record.nKeySerial, record.nExpires, 0) == RecordCheck::NotNewer);
    } else {
        const tagDownloadedFile file{
            record.nKind, record.strID, std::nullopt, false, record.nInstallerLength, record.installerSha256};
        Check(CheckRecordForFile(record, file, record.nExpires, 0) == RecordCheck::Ok);
    }

    const size_t nAt = nFlip % strBytes.size();
    strBytes[nAt] = static_cast<char>(strBytes[nAt] ^ (1 + nFlip / strBytes.size() % 255));
    Check(ParseSignedRecord(strBytes, key).nError != RecordError::None);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static const platform::Ed25519PrivateKey s_privateKey = FuzzKey();
    static const platform::Ed25519PublicKey s_publicKey = *platform::GetEd25519PublicKey(s_privateKey);
    if (nSize == 0)
        return 0;
    const bool bSignHere = (pData[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(pData + 1), nSize - 1);

    std::string strBytes(input);
    if (bSignHere) {
        const std::optional<std::string> signedText = SignRecordText(input, s_privateKey);
        Check(signedText.has_value());
        strBytes = *signedText;
    }
    const tagRecordResult result = ParseSignedRecord(strBytes, s_publicKey);

    if (strBytes.size() > kMaxRecordBytes) {
        Check(result.nError == RecordError::TooLarge);
        return 0;
    }
    if (!IsRecordText(strBytes)) {
        Check(result.nError == RecordError::BadCharacter);
        return 0;
    }
    if (bSignHere) {
        // The signature line starts a line of its own only after a body that ends one.
        const bool bLineStart = input.empty() || input.back() == '\n';
        Check((result.nError == RecordError::MissingSignature) == !bLineStart);
        Check(result.nError != RecordError::BadSignature);
        if (result.nError == RecordError::None)
            Check(FormatRecordBody(result.record) == input);
    }
    if (result.nError == RecordError::None)
        CheckReadRecord(result, strBytes, s_publicKey, static_cast<size_t>(pData[0]) * 131);
    return 0;
}
