/*
 * Reads, checks, formats and signs the publisher's line-based records. ParseSignedRecord takes the
 * raw bytes through a size check, a character check, SplitSignature and VerifyEd25519 before
 * ReadBody sees any field. ReadBody splits lines at the first '=', picks the field order for the
 * record's kind and hands each value to ReadField, while MisplacedField names the error when a
 * line is out of place. Callers then judge a verified record with CheckRecordForFile or
 * CheckKeyRecord. FormatRecordBody and SignRecordText write the same order and spellings, since
 * every name comes from the single kFieldNames table.
 */
#include "net/SignedRecord.h"

#include "catalogue/tagGames.h"
#include "platform/digest/Base64.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <vector>

namespace {

// The constant includes the '=', so it matches the start of the signature line; MisplacedField
// drops the last character to compare it with a bare name.
constexpr std::string_view kSignatureName = "signature=";

enum class Field
{
    Record,
    ID,
    Version,
    InstallerLength,
    InstallerSha256,
    UpdateVersion,
    UpdateLength,
    UpdateSha256,
    Expires,
    Serial,
    PublicKey,
};

struct tagFieldName
{
    Field nField;
    std::string_view strName;
};

// NameOf and FieldNamed both scan this one table, so reading and writing use the same spellings;
// "signature" is not in it, so FieldNamed finds no field for it.
constexpr std::array<tagFieldName, 11> kFieldNames = {{
    {Field::Record, "record"},
    {Field::ID, "id"},
    {Field::Version, "version"},
    {Field::InstallerLength, "installer-length"},
    {Field::InstallerSha256, "installer-sha256"},
    {Field::UpdateVersion, "update-version"},
    {Field::UpdateLength, "update-length"},
    {Field::UpdateSha256, "update-sha256"},
    {Field::Expires, "expires"},
    {Field::Serial, "serial"},
    {Field::PublicKey, "public-key"},
}};

// The fields after the "record" line, in their order.
const std::vector<Field> kGameFields = {Field::ID,
                                        Field::Version,
                                        Field::InstallerLength,
                                        Field::InstallerSha256,
                                        Field::UpdateVersion,
                                        Field::UpdateLength,
                                        Field::UpdateSha256,
                                        Field::Expires};
// The launcher list has no id and no UpdateVersion, so ReadBody's update skip never applies to it.
const std::vector<Field> kLauncherFields = {Field::Version, Field::InstallerLength, Field::InstallerSha256,
                                            Field::Expires};
const std::vector<Field> kKeyFields = {Field::Serial, Field::PublicKey, Field::Expires};

std::string_view NameOf(Field nField)
{
    for (const tagFieldName& name : kFieldNames) {
        if (name.nField == nField)
            return name.strName;
    }
    // This return is not reached for any Field value, since each of the eleven enumerators has an
    // entry in the table.
    return {};
}

std::optional<Field> FieldNamed(std::string_view strName)
{
    for (const tagFieldName& name : kFieldNames) {
        if (name.strName == strName)
            return name.nField;
    }
    return std::nullopt;
}

// Both views point into the bytes passed to ParseSignedRecord and stay valid only while those
// bytes do.
struct tagLine
{
    std::string_view name;
    std::string_view value;
};

// A plain decimal up to nMax: digits only, no sign, no leading zero but in "0" itself.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t nMax)
{
    // "0" is accepted, but "00" and "07" are refused, which keeps one spelling per number.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    uint64_t nValue = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t nDigit = static_cast<uint64_t>(c - '0');
        // This guard rejects overflow: nValue*10+nDigit stays within nMax exactly when nValue <=
        // (nMax-nDigit)/10. With nMax 4294967295 and nValue 429496729, digit 5 passes (limit
        // 429496729) and digit 6 fails (limit 429496728).
        if (nValue > (nMax - nDigit) / 10)
            return std::nullopt;
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

std::optional<platform::FileVersion> ParseVersion(std::string_view text)
{
    std::array<uint32_t, 4> arrParts{};
    for (size_t i = 0; i < arrParts.size(); ++i) {
        // The first three parts end at a dot and the last takes all that remains. "1.2.3" fails at
        // the third search, and "1.2.3.4.5" fails because "4.5" is not a plain decimal.
        const size_t nDot = i + 1 < arrParts.size() ? text.find('.') : text.size();
        if (nDot == std::string_view::npos)
            return std::nullopt;
        const std::optional<uint64_t> nPart =
            ParseDecimal(text.substr(0, nDot), std::numeric_limits<uint32_t>::max());
        if (!nPart)
            return std::nullopt;
        arrParts[i] = static_cast<uint32_t>(*nPart);
        // On the last part nDot equals the size, so the min keeps remove_prefix within the view.
        text.remove_prefix(std::min(text.size(), nDot + 1));
    }
    return platform::FileVersion{arrParts[0], arrParts[1], arrParts[2], arrParts[3]};
}

// Only lower-case hex digits count, so "AB" makes ParseHash fail.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<platform::Sha256Digest> ParseHash(std::string_view text)
{
    platform::Sha256Digest digest{};
    // The text must hold exactly two hex digits per digest byte, high digit first.
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int nHigh = HexValue(text[2 * i]);
        const int nLow = HexValue(text[2 * i + 1]);
        if (nHigh < 0 || nLow < 0)
            return std::nullopt;
        digest[i] = static_cast<uint8_t>(nHigh * 16 + nLow);
    }
    return digest;
}

// Writes the lower-case hex that ParseHash accepts, so a formatted digest reads back unchanged.
std::string FormatHash(const platform::Sha256Digest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string strHex;
    for (uint8_t nByte : digest) {
        strHex += kDigits[nByte >> 4];
        strHex += kDigits[nByte & 15];
    }
    return strHex;
}

std::string FormatVersion(const platform::FileVersion& version)
{
    return std::to_string(version.nMajor) + "." + std::to_string(version.nMinor) + "." +
           std::to_string(version.nBuild) + "." + std::to_string(version.nRevision);
}

auto VersionKey(const platform::FileVersion& version)
{
    return std::tie(version.nMajor, version.nMinor, version.nBuild, version.nRevision);
}

bool IsRecordCharacter(char c)
{
    // Tab, carriage return and DEL fall outside these ranges, so a record with CRLF line ends is
    // refused.
    return c == '\n' || (c >= 0x20 && c <= 0x7E);
}

// The signed body and the signature of a record: the last line is "signature=" and the base64 of
// 64 bytes, ended by a line feed, and the body is everything before it.
std::optional<std::pair<std::string_view, platform::Ed25519Signature>> SplitSignature(std::string_view bytes)
{
    if (bytes.empty() || bytes.back() != '\n')
        return std::nullopt;
    // Dropping the final line feed lets rfind find the feed that ends the body, not the one that
    // ends the signature line.
    const std::string_view withoutEnd = bytes.substr(0, bytes.size() - 1);
    const size_t nPreviousEnd = withoutEnd.rfind('\n');
    // With no earlier line feed, the signature line is the whole input and the body is empty;
    // ReadBody then reports a missing field.
    const size_t nLineStart = nPreviousEnd == std::string_view::npos ? 0 : nPreviousEnd + 1;
    const std::string_view line = withoutEnd.substr(nLineStart);
    if (!line.starts_with(kSignatureName))
        return std::nullopt;
    const std::optional<std::string> decoded = platform::DecodeBase64(line.substr(kSignatureName.size()));
    platform::Ed25519Signature signature{};
    if (!decoded || decoded->size() != signature.size())
        return std::nullopt;
    std::copy(decoded->begin(), decoded->end(), signature.begin());
    // The body keeps its own final line feed, which is exactly the byte range SignRecordText
    // signed.
    return std::make_pair(bytes.substr(0, nLineStart), signature);
}

// Reads one field's value into the record.
RecordError ReadField(Field nField, std::string_view value, tagSignedRecord& record)
{
    // The cap at the int64 maximum lets an expiry convert to int64_t without wrapping; lengths and
    // serials share the same cap.
    constexpr uint64_t kMaxNumber = std::numeric_limits<int64_t>::max();
    switch (nField) {
    case Field::Record:
        return RecordError::None;
    case Field::ID:
        // Values are printable ASCII by now, so widening each byte to wchar_t gives the same text
        // for IsValidGameId.
        if (!IsValidGameId(std::wstring(value.begin(), value.end())))
            return RecordError::BadID;
        record.strID = value;
        return RecordError::None;
    case Field::Version:
    case Field::UpdateVersion: {
        const std::optional<platform::FileVersion> version = ParseVersion(value);
        if (!version)
            return RecordError::BadVersion;
        (nField == Field::Version ? record.version : record.updateVersion) = *version;
        // Only an update-version line sets bHasUpdate; a game record that skipped the three update
        // lines keeps it false.
        record.bHasUpdate = record.bHasUpdate || nField == Field::UpdateVersion;
        return RecordError::None;
    }
    case Field::InstallerLength:
    case Field::UpdateLength:
    case Field::Expires: {
        const std::optional<uint64_t> nNumber = ParseDecimal(value, kMaxNumber);
        if (!nNumber)
            return RecordError::BadNumber;
        if (nField == Field::Expires)
            record.nExpires = static_cast<int64_t>(*nNumber);
        else
            (nField == Field::InstallerLength ? record.nInstallerLength : record.nUpdateLength) = *nNumber;
        return RecordError::None;
    }
    case Field::Serial: {
        const std::optional<uint64_t> nSerial = ParseDecimal(value, kMaxNumber);
        if (!nSerial)
            return RecordError::BadNumber;
        record.nKeySerial = *nSerial;
        return RecordError::None;
    }
    case Field::PublicKey: {
        const std::optional<std::string> key = platform::DecodeBase64(value);
        if (!key || key->size() != record.newKey.size())
            return RecordError::BadKey;
        std::copy(key->begin(), key->end(), record.newKey.begin());
        return RecordError::None;
    }
    case Field::InstallerSha256:
    case Field::UpdateSha256: {
        const std::optional<platform::Sha256Digest> digest = ParseHash(value);
        if (!digest)
            return RecordError::BadHash;
        (nField == Field::InstallerSha256 ? record.installerSha256 : record.updateSha256) = *digest;
        return RecordError::None;
    }
    }
    // This line is reached only for a value outside the enum's named cases.
    return RecordError::UnknownField;
}

// Why a line named strName stands where the field at nExpected of fields belongs.
RecordError MisplacedField(std::string_view strName, const std::vector<Field>& fields, size_t nExpected)
{
    const std::optional<Field> nField = FieldNamed(strName);
    // A second "signature" line inside the body counts as a repeat, because the real one was split
    // off earlier; any other name missing from the table is UnknownField.
    if (!nField)
        return strName == kSignatureName.substr(0, kSignatureName.size() - 1) ? RecordError::DuplicateField
                                                                              : RecordError::UnknownField;
    // When the name belongs at a later place in this kind's list, the expected field was left out.
    for (size_t i = nExpected; i < fields.size(); ++i) {
        if (fields[i] == *nField)
            return RecordError::MissingField;
    }
    // A second record line or a field already passed is a repeat; a field of another kind, such as
    // "serial" in a game record, is unknown here.
    return *nField == Field::Record || std::find(fields.begin(), fields.end(), *nField) != fields.end()
               ? RecordError::DuplicateField
               : RecordError::UnknownField;
}

// The body's fields, in their fixed order; the signature is already checked.
RecordError ReadBody(std::string_view body, tagSignedRecord& record)
{
    std::vector<tagLine> lines;
    // Every line, the last one included, must end with a line feed; a body from SplitSignature
    // always does unless it is empty.
    while (!body.empty()) {
        const size_t nEnd = body.find('\n');
        if (nEnd == std::string_view::npos)
            return RecordError::BadFormat;
        const std::string_view line = body.substr(0, nEnd);
        // Splitting at the first '=' keeps a base64 value with '=' padding whole.
        const size_t nEquals = line.find('=');
        if (nEquals == std::string_view::npos)
            return RecordError::BadFormat;
        lines.push_back({line.substr(0, nEquals), line.substr(nEquals + 1)});
        body.remove_prefix(nEnd + 1);
    }
    // With no lines, or with a first line naming another known field, the record line is missing;
    // a first name outside the table is unknown.
    if (lines.empty() || lines[0].name != NameOf(Field::Record))
        return lines.empty() || FieldNamed(lines[0].name) ? RecordError::MissingField
                                                          : RecordError::UnknownField;
    if (lines[0].value == "game")
        record.nKind = RecordKind::Game;
    else if (lines[0].value == "launcher")
        record.nKind = RecordKind::Launcher;
    else if (lines[0].value == "key")
        record.nKind = RecordKind::Key;
    else
        return RecordError::UnknownKind;

    const std::vector<Field>& fields = record.nKind == RecordKind::Game       ? kGameFields
                                       : record.nKind == RecordKind::Launcher ? kLauncherFields
                                                                              : kKeyFields;
    // nLine walks the body lines while nExpected walks the kind's list; the two advance together,
    // and only the update skip moves nExpected further.
    size_t nLine = 1;
    for (size_t nExpected = 0; nExpected < fields.size(); ++nExpected, ++nLine) {
        if (nLine == lines.size())
            return RecordError::MissingField;
        // A game without an update leaves out the update's three lines together.
        if (fields[nExpected] == Field::UpdateVersion && lines[nLine].name == NameOf(Field::Expires))
            nExpected += 3;
        if (lines[nLine].name != NameOf(fields[nExpected]))
            return MisplacedField(lines[nLine].name, fields, nExpected);
        if (RecordError nError = ReadField(fields[nExpected], lines[nLine].value, record);
            nError != RecordError::None)
            return nError;
    }
    // Lines left over after the last expected field count as repeats or unknown, never as missing,
    // because nExpected is past the end of the list.
    if (nLine < lines.size())
        return MisplacedField(lines[nLine].name, fields, fields.size());
    return RecordError::None;
}

} // namespace

const char* ToString(RecordError nError)
{
    switch (nError) {
    case RecordError::None:
        return "no error";
    case RecordError::TooLarge:
        return "record too large";
    case RecordError::BadCharacter:
        return "record holds a byte that is not printable ASCII or a line feed";
    case RecordError::MissingSignature:
        return "record has no signature line";
    case RecordError::BadSignature:
        return "record's signature does not verify";
    case RecordError::BadFormat:
        return "record has a line without a name and value";
    case RecordError::UnknownKind:
        return "record of an unknown kind";
    case RecordError::MissingField:
        return "record lacks a field";
    case RecordError::DuplicateField:
        return "record repeats a field";
    case RecordError::UnknownField:
        return "record has an unknown field";
    case RecordError::BadID:
        return "record's game id is malformed";
    case RecordError::BadNumber:
        return "record has a malformed number";
    case RecordError::BadVersion:
        return "record has a malformed version";
    case RecordError::BadHash:
        return "record has a malformed SHA-256";
    case RecordError::BadKey:
        return "record has a malformed public key";
    }
    return "unknown record error";
}

const char* ToString(RecordCheck nCheck)
{
    switch (nCheck) {
    case RecordCheck::Ok:
        return "file matches its record";
    case RecordCheck::WrongKind:
        return "record is of the wrong kind";
    case RecordCheck::WrongGame:
        return "record is for another game";
    case RecordCheck::Rollback:
        return "record's version is lower than the installed one";
    case RecordCheck::NotNewer:
        return "record's version is not higher than the installed one";
    case RecordCheck::Expired:
        return "record has expired";
    case RecordCheck::LengthMismatch:
        return "file's length differs from its record";
    case RecordCheck::HashMismatch:
        return "file's SHA-256 differs from its record";
    }
    return "unknown record check";
}

tagRecordResult ParseSignedRecord(std::string_view bytes, const platform::Ed25519PublicKey& trustedKey)
{
    tagRecordResult result;
    // The checks run in this order so that oversized or non-ASCII input is refused before any
    // base64 decoding or signature work.
    if (bytes.size() > kMaxRecordBytes) {
        result.nError = RecordError::TooLarge;
        return result;
    }
    if (!std::all_of(bytes.begin(), bytes.end(), IsRecordCharacter)) {
        result.nError = RecordError::BadCharacter;
        return result;
    }
    const auto signed_ = SplitSignature(bytes);
    if (!signed_) {
        result.nError = RecordError::MissingSignature;
        return result;
    }
    // Only the body before the signature line is verified, and no field is read until this check
    // passes.
    if (!platform::VerifyEd25519(trustedKey, signed_->first, signed_->second)) {
        result.nError = RecordError::BadSignature;
        return result;
    }
    result.nError = ReadBody(signed_->first, result.record);
    if (result.nError != RecordError::None)
        result.record = {};
    return result;
}

// The checks run in order: kind, game id, version direction, expiry, length, then hash, and the
// first failing check is returned.
RecordCheck CheckRecordForFile(const tagSignedRecord& record, const tagDownloadedFile& file, int64_t nNow,
                               int64_t nAllowedSkew)
{
    if (record.nKind != file.nKind)
        return RecordCheck::WrongKind;
    const bool bGame = record.nKind == RecordKind::Game;
    if (bGame && record.strID != file.strID)
        return RecordCheck::WrongGame;
    const bool bUpdate = bGame && file.bIsUpdate;
    // An update is the record's update installer, or its full installer where one installer
    // serves for both (the server then names the newer version itself); either way it must move
    // the game forward.
    const bool bFullInstaller =
        file.nLength == record.nInstallerLength && file.sha256 == record.installerSha256;
    const bool bUpdateLines = bUpdate && record.bHasUpdate && !bFullInstaller;

    // The launcher runs only an installer that moves it forward; a game's full installer may
    // reinstall the installed version, its update must move it forward.
    const platform::FileVersion& version = bUpdateLines ? record.updateVersion : record.version;
    if (file.installed) {
        if (VersionKey(version) < VersionKey(*file.installed))
            return RecordCheck::Rollback;
        // Equal versions are refused for game updates and for every launcher installer; for a
        // game's full install they pass.
        if ((bUpdate || !bGame) && VersionKey(version) == VersionKey(*file.installed))
            return RecordCheck::NotNewer;
    }
    // A negative skew counts as zero. With expiry 1000, now 1100 and skew 300, the test is 1000 <
    // 800, which is false, so the record still passes.
    if (record.nExpires < nNow - std::max<int64_t>(nAllowedSkew, 0))
        return RecordCheck::Expired;
    if (file.nLength != (bUpdateLines ? record.nUpdateLength : record.nInstallerLength))
        return RecordCheck::LengthMismatch;
    if (file.sha256 != (bUpdateLines ? record.updateSha256 : record.installerSha256))
        return RecordCheck::HashMismatch;
    return RecordCheck::Ok;
}

RecordCheck CheckKeyRecord(const tagSignedRecord& record, uint64_t nTrustedSerial, int64_t nNow,
                           int64_t nAllowedSkew)
{
    if (record.nKind != RecordKind::Key)
        return RecordCheck::WrongKind;
    // An older key change sent again must not bring back a key the publisher has left.
    if (record.nKeySerial <= nTrustedSerial)
        return RecordCheck::NotNewer;
    if (record.nExpires < nNow - std::max<int64_t>(nAllowedSkew, 0))
        return RecordCheck::Expired;
    return RecordCheck::Ok;
}

std::string FormatRecordBody(const tagSignedRecord& record)
{
    // Each field is written as name=value plus a line feed, the form ReadBody splits.
    const auto line = [](Field nField, const std::string& strValue) {
        return std::string(NameOf(nField)) + "=" + strValue + "\n";
    };
    if (record.nKind == RecordKind::Key) {
        return line(Field::Record, "key") + line(Field::Serial, std::to_string(record.nKeySerial)) +
               line(Field::PublicKey,
                    platform::EncodeBase64(std::string_view(
                        reinterpret_cast<const char*>(record.newKey.data()), record.newKey.size()))) +
               line(Field::Expires, std::to_string(record.nExpires));
    }
    const bool bGame = record.nKind == RecordKind::Game;
    std::string strBody = line(Field::Record, bGame ? "game" : "launcher");
    // The launcher body leaves out the id line, as kLauncherFields expects.
    if (bGame)
        strBody += line(Field::ID, record.strID);
    strBody += line(Field::Version, FormatVersion(record.version));
    strBody += line(Field::InstallerLength, std::to_string(record.nInstallerLength));
    strBody += line(Field::InstallerSha256, FormatHash(record.installerSha256));
    // The three update lines are written together or not at all, which is the only omission
    // ReadBody accepts.
    if (bGame && record.bHasUpdate) {
        strBody += line(Field::UpdateVersion, FormatVersion(record.updateVersion));
        strBody += line(Field::UpdateLength, std::to_string(record.nUpdateLength));
        strBody += line(Field::UpdateSha256, FormatHash(record.updateSha256));
    }
    strBody += line(Field::Expires, std::to_string(record.nExpires));
    return strBody;
}

std::optional<std::string> SignRecordText(std::string_view body,
                                          const platform::Ed25519PrivateKey& privateKey)
{
    const std::optional<platform::Ed25519Signature> signature = platform::SignEd25519(privateKey, body);
    if (!signature)
        return std::nullopt;
    // The signature line follows the body directly, so the body must end with a line feed for
    // SplitSignature to find that line; an empty body gives a record holding only the signature
    // line.
    return std::string(body) + std::string(kSignatureName) +
           platform::EncodeBase64(
               std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size())) +
           "\n";
}
