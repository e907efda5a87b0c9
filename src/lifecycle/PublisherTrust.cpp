/*
 * Decides whether a downloaded program may run by reading the publisher's signed answer for it.
 * CheckDownloadedProgram decodes the built-in key, fetches the answer through the owner's
 * connection and hands it, with the current time, to CheckProgramAgainst. That function walks the
 * chain of key records with ReadRecordChain, then checks the final record against the file with
 * CheckRecordForFile. Each failure becomes a ProgramTrust category plus a reason text for the log.
 * RefusalTextId maps a refusal to its string, and ParseVersionText reads the four-part version
 * text the launcher compares against.
 */
#include "lifecycle/PublisherTrust.h"

#include "lifecycle/PublisherKey.h"
#include "net/CWorkerOwner.h"
#include "net/ServerQueries.h"
#include "platform/digest/Base64.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <ctime>

namespace {

// Marks the line that closes one record; FirstRecordLength cuts the answer just after the first
// such line.
constexpr std::string_view kSignatureLine = "signature=";

// The length of the first record of bytes: up to and with the line feed that ends its signature
// line, or all of bytes when no signature line ends in it.
size_t FirstRecordLength(std::string_view bytes)
{
    // Only the start of each line is tested, so "signature=" inside a line does not end a record.
    // Example: "kind=key\nsignature=X\nkind=game\n..." returns the offset just past the line feed
    // after "X".
    for (size_t nLine = 0; nLine < bytes.size();) {
        const size_t nEnd = bytes.find('\n', nLine);
        // A last line with no line feed ends the scan, and the whole rest then counts as one
        // record.
        if (nEnd == std::string_view::npos)
            break;
        if (bytes.substr(nLine, kSignatureLine.size()) == kSignatureLine)
            return nEnd + 1;
        nLine = nEnd + 1;
    }
    return bytes.size();
}

tagTrustVerdict Verdict(ProgramTrust nTrust, const std::string& strReason)
{
    return {nTrust, platform::FromUtf8(strReason)};
}

// Rollback and not-newer both count as Older, a record of the wrong kind as Unsigned, and any
// mismatch with the file or game as Damaged.
ProgramTrust TrustOfCheck(RecordCheck nCheck)
{
    switch (nCheck) {
    case RecordCheck::Ok:
        return ProgramTrust::Trusted;
    case RecordCheck::Rollback:
    case RecordCheck::NotNewer:
        return ProgramTrust::Older;
    case RecordCheck::Expired:
        return ProgramTrust::Expired;
    case RecordCheck::WrongKind:
        return ProgramTrust::Unsigned;
    case RecordCheck::WrongGame:
    case RecordCheck::LengthMismatch:
    case RecordCheck::HashMismatch:
        return ProgramTrust::Damaged;
    }
    // Reached only for a value outside the listed cases, which is then refused as Unsigned.
    return ProgramTrust::Unsigned;
}

} // namespace

// A decode failure or any decoded length other than the key type's size gives nullopt, never a
// partly filled key.
std::optional<platform::Ed25519PublicKey> GetBuiltInPublisherKey()
{
    std::optional<std::string> bytes = platform::DecodeBase64(BuiltInPublisherKeyText());
    if (!bytes || bytes->size() != platform::Ed25519PublicKey{}.size())
        return std::nullopt;
    platform::Ed25519PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

tagChainResult ReadRecordChain(std::string_view bytes, const platform::Ed25519PublicKey& trustedKey,
                               int64_t nNow)
{
    tagChainResult result;
    // The size cap applies to the whole answer before any parsing, so an oversized answer is
    // refused without reading a record.
    if (bytes.size() > kMaxRecordChainBytes) {
        result.nError = RecordError::TooLarge;
        return result;
    }
    // key is the key the next record must be signed with. It starts at the built-in key and moves
    // to each accepted key change. nSerial starts at 0 and then holds the last accepted change's
    // serial, for CheckKeyRecord to compare.
    platform::Ed25519PublicKey key = trustedKey;
    uint64_t nSerial = 0;
    for (;;) {
        const size_t nLength = FirstRecordLength(bytes);
        // Each record is parsed on its own slice under the key reached so far; the slice is
        // dropped whether or not it parses.
        tagRecordResult one = ParseSignedRecord(bytes.substr(0, nLength), key);
        bytes.remove_prefix(nLength);
        if (one.nError != RecordError::None) {
            result.nError = one.nError;
            return result;
        }
        if (one.record.nKind != RecordKind::Key) {
            // The record comes last: anything after it is not the publisher's.
            if (!bytes.empty())
                result.nError = RecordError::BadFormat;
            else
                result.record = std::move(one.record);
            return result;
        }
        const RecordCheck nCheck = CheckKeyRecord(one.record, nSerial, nNow, kRecordClockSkewSeconds);
        // A key change that fails its check is reported as BadSignature, with the exact check kept
        // in nKeyCheck for the reason text.
        if (nCheck != RecordCheck::Ok) {
            result.nError = RecordError::BadSignature;
            result.nKeyCheck = nCheck;
            return result;
        }
        key = one.record.newKey;
        nSerial = one.record.nKeySerial;
        // An answer that ends right after a key change has no record of another kind to return.
        if (bytes.empty()) {
            // A key change alone names no file.
            result.nError = RecordError::MissingField;
            return result;
        }
    }
}

tagTrustVerdict CheckProgramAgainst(std::optional<std::string_view> answer,
                                    const platform::Ed25519PublicKey& key, const tagDownloadedFile& file,
                                    int64_t nNow)
{
    // An absent answer (no download, or a query that could not be built) is Unsigned, not an error
    // of its own.
    if (!answer)
        return Verdict(ProgramTrust::Unsigned, "no signed record");
    tagChainResult chain = ReadRecordChain(*answer, key, nNow);
    if (chain.nError != RecordError::None) {
        // Example: a rejected key change gives "record refused: " plus the error, then ", key
        // change " plus the failing check.
        std::string strReason = std::string("record refused: ") + ToString(chain.nError);
        if (chain.nKeyCheck != RecordCheck::Ok)
            strReason += std::string(", key change ") + ToString(chain.nKeyCheck);
        return Verdict(ProgramTrust::Unsigned, strReason);
    }
    const RecordCheck nCheck = CheckRecordForFile(chain.record, file, nNow, kRecordClockSkewSeconds);
    if (nCheck != RecordCheck::Ok)
        return Verdict(TrustOfCheck(nCheck), std::string("file refused: ") + ToString(nCheck));
    return Verdict(ProgramTrust::Trusted, "signed by the publisher");
}

tagTrustVerdict CheckDownloadedProgram(CWorkerOwner& owner, const std::wstring& strRecordId,
                                       const tagDownloadedFile& file)
{
    const std::optional<platform::Ed25519PublicKey> key = GetBuiltInPublisherKey();
    if (!key)
        return Verdict(ProgramTrust::Unsigned, "no publisher key built in");
    tagRequest request;
    request.pOwner = &owner;
    std::optional<std::string> answer;
    // When the query cannot be set, no request is made and answer stays empty, which reads as "no
    // signed record".
    if (request.SetQuery(BuildServerQuery(owner.GetVersion(), strRecordId, kActionSignedRecord)))
        answer = DownloadToMemory(&request, true);
    std::optional<std::string_view> view;
    if (answer)
        view = *answer;
    // The record's times are compared against the system clock in whole seconds.
    return CheckProgramAgainst(view, *key, file, static_cast<int64_t>(std::time(nullptr)));
}

// Damaged, Older and Expired have their own texts; Unsigned, and Trusted if asked, share the
// unsigned refusal text.
uint32_t RefusalTextId(ProgramTrust nTrust)
{
    switch (nTrust) {
    case ProgramTrust::Damaged:
        return resources::IDS_DAMAGED_REFUSED;
    case ProgramTrust::Older:
        return resources::IDS_OLDER_REFUSED;
    case ProgramTrust::Expired:
        return resources::IDS_EXPIRED_SIGNATURE;
    case ProgramTrust::Trusted:
    case ProgramTrust::Unsigned:
        break;
    }
    return resources::IDS_UNSIGNED_REFUSED;
}

std::optional<platform::FileVersion> ParseVersionText(std::wstring_view text)
{
    uint32_t arrParts[4] = {};
    size_t nPart = 0;
    size_t nDigits = 0;
    for (wchar_t c : text) {
        if (c == L'.') {
            // An empty part before a dot, or a fourth dot, fails at once.
            if (nDigits == 0 || ++nPart == 4)
                return std::nullopt;
            nDigits = 0;
            continue;
        }
        if (c < L'0' || c > L'9' || nDigits == 9)
            return std::nullopt;
        arrParts[nPart] = arrParts[nPart] * 10 + static_cast<uint32_t>(c - L'0');
        ++nDigits;
    }
    // Exactly three dots and a non-empty last part are needed; "1.2.3" and a trailing dot both
    // fail here.
    if (nPart != 3 || nDigits == 0)
        return std::nullopt;
    return platform::FileVersion{arrParts[0], arrParts[1], arrParts[2], arrParts[3]};
}
