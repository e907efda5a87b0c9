/*
 * Tests the signed text records that vouch for downloads. A record body is written by
 * FormatRecordBody, signed with an Ed25519 private key by SignRecordText, then read back by
 * ParseSignedRecord against a single trusted public key. A record that parses is then checked: by
 * CheckRecordForFile against a downloaded file's kind, game id, installed version, update flag,
 * length and hash, or by CheckKeyRecord against the current key serial. Both checks run at the
 * fixed time kNow with kSkew of tolerance. Parse errors and check results are separate enums, so
 * each row of the tables names the stage that must refuse it.
 */
#include "net/SignedRecord.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <functional>

using platform::FileVersion;

namespace {

// A fixed clock, so expiry never depends on the machine's time; records built here expire at kNow
// + 86400.
constexpr int64_t kNow = 1'800'000'000;
// Tolerance for expiry: a record still passes while its expiry is at least kNow − kSkew.
constexpr int64_t kSkew = 300;

// Deterministic keys from a fill byte. Byte i is nFill + 7i kept to 8 bits, so Seed(1) begins 1,
// 8, 15 and Seed(2) begins 2, 9, 16, giving two different keys that are the same on every run.
platform::Ed25519PrivateKey Seed(uint8_t nFill)
{
    platform::Ed25519PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(nFill + i * 7);
    return key;
}

const platform::Ed25519PrivateKey kPublisher = Seed(1);
const platform::Ed25519PrivateKey kStranger = Seed(2);
// The public half of the publisher's key; every parse here trusts it, except the one that uses the
// key handed over by a key change.
const platform::Ed25519PublicKey kTrusted = *platform::GetEd25519PublicKey(kPublisher);

// The contents only feed lengths and hashes. The installer text is 25 bytes and the update 17,
// which are the installer-length and update-length values in the body.
const std::string kInstaller = "the game's full installer";
const std::string kUpdate = "the game's update";
const std::string kLauncherInstaller = "the launcher's next installer";

tagSignedRecord GameRecord()
{
    tagSignedRecord record;
    record.nKind = RecordKind::Game;
    record.strID = "12";
    record.version = {1, 0, 0, 3};
    record.nInstallerLength = kInstaller.size();
    record.installerSha256 = platform::Sha256Of(kInstaller);
    record.bHasUpdate = true;
    record.updateVersion = {1, 0, 0, 4};
    record.nUpdateLength = kUpdate.size();
    record.updateSha256 = platform::Sha256Of(kUpdate);
    record.nExpires = kNow + 86400;
    return record;
}

// A launcher record has no id and no update, only a version, its installer's length and hash, and
// an expiry.
tagSignedRecord LauncherRecord()
{
    tagSignedRecord record;
    record.nKind = RecordKind::Launcher;
    record.version = {1, 0, 0, 2};
    record.nInstallerLength = kLauncherInstaller.size();
    record.installerSha256 = platform::Sha256Of(kLauncherInstaller);
    record.nExpires = kNow + 86400;
    return record;
}

// Announces newKey's public half under serial nSerial; it carries neither id nor versions.
tagSignedRecord KeyRecord(const platform::Ed25519PrivateKey& newKey, uint64_t nSerial)
{
    tagSignedRecord record;
    record.nKind = RecordKind::Key;
    record.nKeySerial = nSerial;
    record.newKey = *platform::GetEd25519PublicKey(newKey);
    record.nExpires = kNow + 86400;
    return record;
}

// Appends the signature line to the body; the edited bodies are signed through here, so the parse,
// not the signature, is what rejects them.
std::string Signed(const std::string& strBody, const platform::Ed25519PrivateKey& key = kPublisher)
{
    return *SignRecordText(strBody, key);
}

// The body with the first strFrom replaced by strTo, which must be there.
std::string Edited(std::string strBody, const std::string& strFrom, const std::string& strTo)
{
    const size_t nAt = strBody.find(strFrom);
    // A missing strFrom fails the test here, rather than leaving the body unedited and letting the
    // row pass for the wrong reason.
    EXPECT_NE(nAt, std::string::npos) << strFrom;
    if (nAt != std::string::npos)
        strBody.replace(nAt, strFrom.size(), strTo);
    return strBody;
}

// The game's body, edited and then signed by the publisher: well signed, badly written.
std::string SignedGame(const std::string& strFrom, const std::string& strTo)
{
    return Signed(Edited(FormatRecordBody(GameRecord()), strFrom, strTo));
}

// The download a record is checked against, in positional order: kind, id, installed version (none
// for a fresh install), whether it is an update, length and hash.
tagDownloadedFile GameInstall(std::optional<FileVersion> installed = std::nullopt)
{
    return {RecordKind::Game, "12", installed, false, kInstaller.size(), platform::Sha256Of(kInstaller)};
}

// An update download: the update's length and hash, and the version installed now.
tagDownloadedFile GameUpdate(FileVersion installed)
{
    return {RecordKind::Game, "12", installed, true, kUpdate.size(), platform::Sha256Of(kUpdate)};
}

// The launcher's next installer, paired with the version now running.
tagDownloadedFile LauncherUpdate(FileVersion running)
{
    return {RecordKind::Launcher,
            "",
            running,
            false,
            kLauncherInstaller.size(),
            platform::Sha256Of(kLauncherInstaller)};
}

TEST(SignedRecordTest, SignedRecordsReadBackWhole)
{
    // Every update field cleared, to show that an absent update reads back as absent.
    tagSignedRecord withoutUpdate = GameRecord();
    withoutUpdate.bHasUpdate = false;
    withoutUpdate.updateVersion = {};
    withoutUpdate.nUpdateLength = 0;
    withoutUpdate.updateSha256 = {};
    // Edge values: the largest nine-digit id, a version part of 4294967295 and one of 65536, a
    // length of 2^63 − 1 and an expiry of 0 must all survive the round trip.
    tagSignedRecord large = GameRecord();
    large.strID = "999999999";
    large.version = {4294967295u, 0, 65536, 7};
    large.nInstallerLength = 9223372036854775807u;
    large.nExpires = 0;
    for (const tagSignedRecord& record :
         {GameRecord(), withoutUpdate, LauncherRecord(), large, KeyRecord(kStranger, 2)}) {
        const std::string strBytes = Signed(FormatRecordBody(record));
        // A signed record must fit within the size limit, or parsing would fail on size alone.
        ASSERT_LE(strBytes.size(), kMaxRecordBytes);
        const tagRecordResult result = ParseSignedRecord(strBytes, kTrusted);
        ASSERT_EQ(result.nError, RecordError::None) << ToString(result.nError) << "\n" << strBytes;
        // Comparing the formatted bodies checks every written field at once; the lines below check
        // the fields that the body may not show.
        EXPECT_EQ(FormatRecordBody(result.record), FormatRecordBody(record));
        EXPECT_EQ(result.record.bHasUpdate, record.bHasUpdate);
        EXPECT_EQ(result.record.updateVersion, record.updateVersion);
        EXPECT_EQ(result.record.newKey, record.newKey);
    }
}

// Every row a record as an attacker or a broken server could send it, for a download of game
// "12": each ends at its own error, before a file is ever trusted; only the honest rows pass.
TEST(SignedRecordTest, HostileRecordsEndAtTheirOwnError)
{
    const std::string strGame = FormatRecordBody(GameRecord());
    const std::string strHonest = Signed(strGame);
    const auto tampered = [&] {
        std::string strBytes = strHonest;
        // 17 is the length of "installer-length=", so this flips the low bit of the first digit of
        // 25 and turns it into 35. The record stays well formed but is no longer the one that was
        // signed.
        strBytes[strBytes.find("installer-length=") + 17] ^= 1;
        return strBytes;
    };
    const auto crlf = [](std::string strText) {
        // Puts a CR before every LF; stepping by 2 moves past the inserted pair, so no LF is seen
        // twice.
        for (size_t nAt = 0; (nAt = strText.find('\n', nAt)) != std::string::npos; nAt += 2)
            strText.insert(nAt, "\r");
        return strText;
    };
    // Signs game 12 with the given expiry, for the rows on either side of the skew boundary.
    const auto expiring = [&](int64_t nExpires) {
        tagSignedRecord record = GameRecord();
        record.nExpires = nExpires;
        return Signed(FormatRecordBody(record));
    };
    // otherGame differs only in id, older only in version and noUpdate only in the update flag, so
    // each isolates one check.
    tagSignedRecord otherGame = GameRecord();
    otherGame.strID = "13";
    tagSignedRecord older = GameRecord();
    older.version = {1, 0, 0, 2};
    tagSignedRecord noUpdate = GameRecord();
    noUpdate.bHasUpdate = false;

    // nCheck is compared only for rows that parse; rows that fail to parse just give Ok as a
    // placeholder.
    struct Case
    {
        const char* pszName;
        std::string strBytes;
        RecordError nError;
        RecordCheck nCheck;
        // Rows without a file of their own are checked as a fresh install of game 12.
        tagDownloadedFile file = GameInstall();
    } cases[] = {
        {"honest", strHonest, RecordError::None, RecordCheck::Ok},
        {"honest update", strHonest, RecordError::None, RecordCheck::Ok, GameUpdate({1, 0, 0, 3})},
        {"honest reinstall", strHonest, RecordError::None, RecordCheck::Ok,
         GameInstall(FileVersion{1, 0, 0, 3})},
        {"tampered byte", tampered(), RecordError::BadSignature, RecordCheck::Ok},
        {"signed by another key", Signed(strGame, kStranger), RecordError::BadSignature, RecordCheck::Ok},
        {"signature of other bytes",
         strHonest.substr(0, strHonest.find("signature=")) + Signed("record=game\n").substr(12),
         RecordError::BadSignature, RecordCheck::Ok},
        {"10 MB", strHonest + std::string(10 << 20, 'a'), RecordError::TooLarge, RecordCheck::Ok},
        {"one byte too many", std::string(kMaxRecordBytes + 1, 'a'), RecordError::TooLarge, RecordCheck::Ok},
        {"no signature", strGame, RecordError::MissingSignature, RecordCheck::Ok},
        {"nothing", "", RecordError::MissingSignature, RecordCheck::Ok},
        {"signature without its line feed", strHonest.substr(0, strHonest.size() - 1),
         RecordError::MissingSignature, RecordCheck::Ok},
        {"signature cut short", Edited(strHonest, "=\n", "\n"), RecordError::MissingSignature,
         RecordCheck::Ok},
        {"line after the signature", strHonest + "id=12\n", RecordError::MissingSignature, RecordCheck::Ok},
        {"CR LF after signing", crlf(strHonest), RecordError::BadCharacter, RecordCheck::Ok},
        {"CR LF signed", Signed(crlf(strGame)), RecordError::BadCharacter, RecordCheck::Ok},
        {"zero byte", SignedGame("id=12", std::string("id=12\0", 6)), RecordError::BadCharacter,
         RecordCheck::Ok},
        {"non-ASCII", SignedGame("id=12", "id=\xd9\xa1\xd9\xa2"), RecordError::BadCharacter, RecordCheck::Ok},
        {"unknown kind", SignedGame("record=game", "record=patch"), RecordError::UnknownKind,
         RecordCheck::Ok},
        {"launcher kind with game fields", SignedGame("record=game", "record=launcher"),
         RecordError::UnknownField, RecordCheck::Ok},
        {"line without a value", SignedGame("id=12\n", "id=12\nid\n"), RecordError::BadFormat,
         RecordCheck::Ok},
        {"empty line", SignedGame("id=12\n", "id=12\n\n"), RecordError::BadFormat, RecordCheck::Ok},
        {"duplicate key", SignedGame("id=12\n", "id=12\nid=12\n"), RecordError::DuplicateField,
         RecordCheck::Ok},
        {"duplicate key at the end", SignedGame("expires=", "version=1.0.0.9\nexpires="),
         RecordError::DuplicateField, RecordCheck::Ok},
        {"two signatures", Signed(strHonest), RecordError::DuplicateField, RecordCheck::Ok},
        {"missing field", SignedGame("version=1.0.0.3\n", ""), RecordError::MissingField, RecordCheck::Ok},
        {"fields swapped", SignedGame("id=12\nversion=1.0.0.3", "version=1.0.0.3\nid=12"),
         RecordError::MissingField, RecordCheck::Ok},
        {"half an update", SignedGame("update-length=17\n", ""), RecordError::MissingField, RecordCheck::Ok},
        {"no kind", SignedGame("record=game\n", ""), RecordError::MissingField, RecordCheck::Ok},
        {"no expiry", Signed(Edited(strGame, "expires=" + std::to_string(kNow + 86400) + "\n", "")),
         RecordError::MissingField, RecordCheck::Ok},
        {"unknown field", SignedGame("id=12\n", "id=12\ncolour=red\n"), RecordError::UnknownField,
         RecordCheck::Ok},
        {"id with a letter", SignedGame("id=12", "id=12a"), RecordError::BadID, RecordCheck::Ok},
        {"empty id", SignedGame("id=12", "id="), RecordError::BadID, RecordCheck::Ok},
        {"negative length", SignedGame("installer-length=", "installer-length=-"), RecordError::BadNumber,
         RecordCheck::Ok},
        {"length with a leading zero", SignedGame("installer-length=", "installer-length=0"),
         RecordError::BadNumber, RecordCheck::Ok},
        {"length with a blank", SignedGame("installer-length=", "installer-length= "), RecordError::BadNumber,
         RecordCheck::Ok},
        {"empty length", SignedGame("installer-length=25", "installer-length="), RecordError::BadNumber,
         RecordCheck::Ok},
        {"length past 63 bits", SignedGame("installer-length=25", "installer-length=9223372036854775808"),
         RecordError::BadNumber, RecordCheck::Ok},
        {"length past 64 bits", SignedGame("installer-length=25", "installer-length=18446744073709551641"),
         RecordError::BadNumber, RecordCheck::Ok},
        {"hex expiry", SignedGame("expires=", "expires=0x"), RecordError::BadNumber, RecordCheck::Ok},
        {"three-part version", SignedGame("version=1.0.0.3", "version=1.0.3"), RecordError::BadVersion,
         RecordCheck::Ok},
        {"five-part version", SignedGame("version=1.0.0.3", "version=1.0.0.3.0"), RecordError::BadVersion,
         RecordCheck::Ok},
        {"version part past 32 bits", SignedGame("version=1.0.0.3", "version=1.0.0.4294967296"),
         RecordError::BadVersion, RecordCheck::Ok},
        {"version part with a leading zero", SignedGame("update-version=1.0.0.4", "update-version=1.0.0.04"),
         RecordError::BadVersion, RecordCheck::Ok},
        {"upper-case hash", SignedGame("installer-sha256=", "installer-sha256=A"), RecordError::BadHash,
         RecordCheck::Ok},
        {"hash run into the next line", Signed(Edited(strGame, "\nupdate-version", "update-version")),
         RecordError::BadHash, RecordCheck::Ok},
        {"wrong game", Signed(FormatRecordBody(otherGame)), RecordError::None, RecordCheck::WrongGame},
        {"launcher record for a game", Signed(FormatRecordBody(LauncherRecord())), RecordError::None,
         RecordCheck::WrongKind},
        {"lower version", Signed(FormatRecordBody(older)), RecordError::None, RecordCheck::Rollback,
         GameInstall(FileVersion{1, 0, 0, 3})},
        {"lower by a number, not by its text", strHonest, RecordError::None, RecordCheck::Rollback,
         GameInstall(FileVersion{1, 0, 0, 10})},
        {"same version as an update", strHonest, RecordError::None, RecordCheck::NotNewer,
         GameUpdate({1, 0, 0, 4})},
        {"update lower than installed", strHonest, RecordError::None, RecordCheck::Rollback,
         GameUpdate({1, 1, 0, 0})},
        {"update of a game without one: its full installer at the installed version",
         Signed(FormatRecordBody(noUpdate)), RecordError::None, RecordCheck::NotNewer,
         GameUpdate({1, 0, 0, 3})},
        {"expired", expiring(kNow - kSkew - 1), RecordError::None, RecordCheck::Expired},
        {"expired within the skew", expiring(kNow - kSkew), RecordError::None, RecordCheck::Ok},
        {"truncated file",
         strHonest,
         RecordError::None,
         RecordCheck::LengthMismatch,
         {RecordKind::Game, "12", std::nullopt, false, kInstaller.size() - 1,
          platform::Sha256Of(kInstaller)}},
        {"other bytes of the same length",
         strHonest,
         RecordError::None,
         RecordCheck::HashMismatch,
         {RecordKind::Game, "12", std::nullopt, false, kInstaller.size(),
          platform::Sha256Of(std::string(kInstaller.size(), '#'))}},
        {"full installer as the update of an older version",
         strHonest,
         RecordError::None,
         RecordCheck::Ok,
         {RecordKind::Game, "12", FileVersion{1, 0, 0, 2}, true, kInstaller.size(),
          platform::Sha256Of(kInstaller)}},
        {"full installer as the update, not above the installed version",
         strHonest,
         RecordError::None,
         RecordCheck::NotNewer,
         {RecordKind::Game, "12", FileVersion{1, 0, 0, 3}, true, kInstaller.size(),
          platform::Sha256Of(kInstaller)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Size is judged first: kMaxRecordBytes + 1 bytes of 'a' give TooLarge, not
        // MissingSignature. The "signature of other bytes" row keeps the honest body up to
        // "signature=" and appends Signed("record=game\n").substr(12), 12 being that body's
        // length, so a valid signature over other bytes is refused.
        const tagRecordResult result = ParseSignedRecord(c.strBytes, kTrusted);
        // 9223372036854775808 is 2^63, one past the largest signed 64-bit value.
        // 18446744073709551641 is 2^64 + 25, equal to the real length 25 modulo 2^64. 4294967296
        // is 2^32, one past the largest version part.
        EXPECT_EQ(result.nError, c.nError) << ToString(result.nError);
        // Rows that fail parsing stop here, so no check ever runs on their contents.
        if (result.nError == RecordError::None) {
            EXPECT_EQ(CheckRecordForFile(result.record, c.file, kNow, kSkew), c.nCheck)
                << ToString(CheckRecordForFile(result.record, c.file, kNow, kSkew));
        }
    }
}

// The launcher runs only an installer that moves it forward: its own version again is refused
// as firmly as an older one, so an attacker cannot hold it where it is.
TEST(SignedRecordTest, LauncherUpdateMustMoveForward)
{
    const tagRecordResult result = ParseSignedRecord(Signed(FormatRecordBody(LauncherRecord())), kTrusted);
    ASSERT_EQ(result.nError, RecordError::None);
    struct Case
    {
        FileVersion running;
        RecordCheck nCheck;
    } cases[] = {
        {{1, 0, 0, 1}, RecordCheck::Ok},       {{0, 9, 9, 9}, RecordCheck::Ok},
        {{1, 0, 0, 2}, RecordCheck::NotNewer}, {{1, 0, 0, 3}, RecordCheck::Rollback},
        {{0, 0, 0, 0}, RecordCheck::Ok},       {{2, 0, 0, 0}, RecordCheck::Rollback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRecordForFile(result.record, LauncherUpdate(c.running), kNow, kSkew), c.nCheck)
            << platform::ToUtf8(c.running.ToString());
    tagDownloadedFile asGame = GameInstall();
    // The same record offered for a game download fails on its kind.
    EXPECT_EQ(CheckRecordForFile(result.record, asGame, kNow, kSkew), RecordCheck::WrongKind);
}

// A new key is trusted only when the trusted key signed it, and only ahead of the key in place:
// an old change sent again cannot bring back a key the publisher has left.
TEST(SignedRecordTest, KeyChangeComesFromTheTrustedKeyAndMovesForward)
{
    // A change to the stranger's key at serial 2, signed by the trusted publisher key.
    const std::string strChange = Signed(FormatRecordBody(KeyRecord(kStranger, 2)));
    const tagRecordResult change = ParseSignedRecord(strChange, kTrusted);
    ASSERT_EQ(change.nError, RecordError::None);
    // The serial must exceed the one in place: current serials 0 and 1 accept serial 2, while 2
    // and 3 give NotNewer.
    EXPECT_EQ(CheckKeyRecord(change.record, 0, kNow, kSkew), RecordCheck::Ok);
    EXPECT_EQ(CheckKeyRecord(change.record, 1, kNow, kSkew), RecordCheck::Ok);
    EXPECT_EQ(CheckKeyRecord(change.record, 2, kNow, kSkew), RecordCheck::NotNewer);
    EXPECT_EQ(CheckKeyRecord(change.record, 3, kNow, kSkew), RecordCheck::NotNewer);
    // The expiry kNow + 86400 counts as past only once the time exceeds it by more than kSkew, so
    // kNow + 86400 + kSkew + 1 is the first time that fails.
    EXPECT_EQ(CheckKeyRecord(change.record, 0, kNow + 86400 + kSkew + 1, kSkew), RecordCheck::Expired);
    // A key record is refused when offered as the record for a file.
    EXPECT_EQ(CheckRecordForFile(change.record, GameInstall(), kNow, kSkew), RecordCheck::WrongKind);

    // The new key now signs what the launcher runs, and the old one no longer does for it.
    const std::string strGame = Signed(FormatRecordBody(GameRecord()), kStranger);
    EXPECT_EQ(ParseSignedRecord(strGame, change.record.newKey).nError, RecordError::None);
    EXPECT_EQ(ParseSignedRecord(strGame, kTrusted).nError, RecordError::BadSignature);
    // A game record passed to CheckKeyRecord fails on its kind, even when the new key signed it.
    EXPECT_EQ(CheckKeyRecord(ParseSignedRecord(strGame, change.record.newKey).record, 0, kNow, kSkew),
              RecordCheck::WrongKind);

    struct Case
    {
        const char* pszName;
        std::string strBytes;
        RecordError nError;
    } cases[] = {
        {"signed by the new key itself", Signed(FormatRecordBody(KeyRecord(kStranger, 2)), kStranger),
         RecordError::BadSignature},
        {"key too long",
         Signed(Edited(FormatRecordBody(KeyRecord(kStranger, 2)), "public-key=", "public-key=AAAA")),
         RecordError::BadKey},
        {"key not base64",
         Signed(Edited(FormatRecordBody(KeyRecord(kStranger, 2)), "public-key=", "public-key=*")),
         RecordError::BadKey},
        {"no serial", Signed(Edited(FormatRecordBody(KeyRecord(kStranger, 2)), "serial=2\n", "")),
         RecordError::MissingField},
        {"game fields in a key change",
         Signed(Edited(FormatRecordBody(KeyRecord(kStranger, 2)), "serial=2\n", "serial=2\nid=12\n")),
         RecordError::UnknownField},
    };
    // Only the trusted key can sign a change, so the new key signing its own gives BadSignature.
    // Extra characters in the key, or a character outside base64, give BadKey. A key record with
    // no serial is missing a field, and one with an id has an unknown field.
    for (const Case& c : cases)
        EXPECT_EQ(ParseSignedRecord(c.strBytes, kTrusted).nError, c.nError) << c.pszName;
}

} // namespace
