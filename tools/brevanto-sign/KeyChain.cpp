/*
 * Reads a file of key-change records and checks that a launcher could walk it from its built-in
 * key. SplitRecords cuts the text after each signature line. The first record, whose signer is not
 * known here, goes through ReadUnverifiedKeyChange; each later one is verified by
 * ParseSignedRecord under the key the change before it handed over. Every record must be a key
 * change with a rising serial and an expiry not before nNow. The returned tagKeyChain keeps the
 * file's bytes unchanged, the last key, the earliest expiry and the number of changes.
 */
#include "KeyChain.h"

#include "net/SignedRecord.h"
#include "platform/digest/Base64.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace sign {

namespace {

// A record ends at the first line that begins with this text; SplitRecords and the spelling check
// in ReadUnverifiedKeyChange both depend on it.
constexpr std::string_view kSignatureName = "signature=";
// A chain longer than this is no longer a few key changes.
constexpr uint64_t kMaxChainBytes = 16 * kMaxRecordBytes;

// A plain decimal of at most 18 digits, without a leading zero, as records spell numbers.
std::optional<uint64_t> ReadNumber(std::string_view text)
{
    // At most 18 digits stays below 10^18, so the loop cannot overflow uint64_t, and the later
    // cast to int64_t keeps the value. "0" alone passes; "007", "" and "12a" do not.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0') ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    uint64_t nValue = 0;
    for (char c : text)
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
    return nValue;
}

// The fields of a key change read without checking its signature, for the first change, whose
// signer only the launcher knows. It must have the very bytes FormatRecordBody gives its fields,
// the one spelling a launcher reads.
std::optional<tagSignedRecord> ReadUnverifiedKeyChange(std::string_view text)
{
    // Each line is split at its first '=' into a name and a value, so "expires=5\n" gives
    // ("expires", "5"). A line without '=', or a last line without a line feed, rejects the
    // record.
    std::vector<std::pair<std::string_view, std::string_view>> arrLines;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t nEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, nEnd);
        const size_t nEquals = line.find('=');
        if (nEnd == std::string_view::npos || nEquals == std::string_view::npos)
            return std::nullopt;
        arrLines.emplace_back(line.substr(0, nEquals), line.substr(nEquals + 1));
        rest.remove_prefix(nEnd + 1);
    }
    // Exactly these five names, in this order; an extra, missing or reordered line fails.
    const std::array<std::string_view, 5> kNames = {"record", "serial", "public-key", "expires", "signature"};
    if (arrLines.size() != kNames.size())
        return std::nullopt;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (arrLines[i].first != kNames[i])
            return std::nullopt;
    }
    tagSignedRecord record;
    record.nKind = RecordKind::Key;
    const auto serial = ReadNumber(arrLines[1].second);
    const auto key = platform::DecodeBase64(arrLines[2].second);
    const auto expires = ReadNumber(arrLines[3].second);
    const auto signature = platform::DecodeBase64(arrLines[4].second);
    if (arrLines[0].second != "key" || !serial || !key || key->size() != record.newKey.size() || !expires ||
        !signature || signature->size() != platform::Ed25519Signature().size())
        return std::nullopt;
    record.nKeySerial = *serial;
    std::copy(key->begin(), key->end(), record.newKey.begin());
    record.nExpires = static_cast<int64_t>(*expires);
    // The parsed fields are formatted again and compared with the text, so the record passes only
    // when its bytes are the ones FormatRecordBody gives those values. Only the signature's
    // decoded size was checked; its bytes are not compared here.
    if (!text.starts_with(FormatRecordBody(record) + std::string(kSignatureName)))
        return std::nullopt;
    return record;
}

// The records of the file, each ending with its signature line.
std::optional<std::vector<std::string_view>> SplitRecords(std::string_view text)
{
    // nStart is where the current record began and nLine is where the next line starts. For
    // "a=1\nsignature=x\n", the second line closes one record of all 16 bytes. Text after the last
    // signature line leaves nStart short of the end and fails. Empty text gives no records.
    std::vector<std::string_view> arrRecords;
    size_t nStart = 0;
    size_t nLine = 0;
    while (nLine < text.size()) {
        const size_t nEnd = text.find('\n', nLine);
        if (nEnd == std::string_view::npos)
            return std::nullopt;
        if (text.substr(nLine).starts_with(kSignatureName)) {
            arrRecords.push_back(text.substr(nStart, nEnd + 1 - nStart));
            nStart = nEnd + 1;
        }
        nLine = nEnd + 1;
    }
    if (nStart != text.size())
        return std::nullopt;
    return arrRecords;
}

} // namespace

std::optional<tagKeyChain> ReadKeyChain(const std::string& strPath, int64_t nNow, std::string& strError)
{
    // The one extra byte lets the size check below tell a file just over the limit from one
    // exactly at it.
    const auto bytes = platform::ReadFileBytes(platform::FromUtf8(strPath), kMaxChainBytes + 1);
    if (!bytes) {
        strError = "cannot read the chain file " + strPath;
        return std::nullopt;
    }
    if (bytes->size() > kMaxChainBytes) {
        strError = strPath + " is too long for a chain of key changes";
        return std::nullopt;
    }
    tagKeyChain chain;
    // The string_views from SplitRecords point into chain.strBytes, so it must stay unchanged
    // while the loop runs. An empty file yields a chain with no changes and no lastKey.
    chain.strBytes = *bytes;
    const auto arrRecords = SplitRecords(chain.strBytes);
    if (!arrRecords) {
        strError = strPath + ": text after the last signature line, or a line without a line feed";
        return std::nullopt;
    }
    // Starting at 0 means the first change needs a serial of at least 1. Each later serial must be
    // strictly higher than the one before.
    uint64_t nSerial = 0;
    for (std::string_view text : *arrRecords) {
        const std::string strWhere = strPath + ", key change " + std::to_string(chain.nChanges + 1);
        std::optional<tagSignedRecord> record;
        // Once a key is known, every record must verify under it. Only the first record uses the
        // unverified reader, and only if it fits in kMaxRecordBytes; otherwise record stays empty
        // and the "not a key change" error follows.
        if (chain.lastKey) {
            const tagRecordResult result = ParseSignedRecord(text, *chain.lastKey);
            if (result.nError != RecordError::None) {
                strError = strWhere + ": " + ToString(result.nError) + " (under the key before it)";
                return std::nullopt;
            }
            record = result.record;
        } else if (text.size() <= kMaxRecordBytes) {
            record = ReadUnverifiedKeyChange(text);
        }
        if (!record || record->nKind != RecordKind::Key) {
            strError = strWhere + " is not a key change (record=key, serial, public-key, expires, signature)";
            return std::nullopt;
        }
        if (record->nKeySerial <= nSerial) {
            strError = strWhere + ": its serial is not higher than the one before";
            return std::nullopt;
        }
        // A change expiring exactly at nNow still passes; one earlier than nNow fails the whole
        // chain.
        if (record->nExpires < nNow) {
            strError = strWhere + " has expired; sign it again with the key before it";
            return std::nullopt;
        }
        nSerial = record->nKeySerial;
        chain.lastKey = record->newKey;
        // nEarliestExpiry starts at INT64_MAX, so it keeps that value when the chain has no
        // changes.
        chain.nEarliestExpiry = std::min(chain.nEarliestExpiry, record->nExpires);
        ++chain.nChanges;
    }
    return chain;
}

} // namespace sign
