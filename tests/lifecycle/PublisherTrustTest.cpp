/*
 * Checks the publisher trust rules by building signed record texts from deterministic Ed25519 keys
 * and passing each to CheckProgramAgainst, together with the trusted public key, a description of
 * the downloaded file and a fixed clock. Each case must give its expected ProgramTrust and a
 * non-empty reason. Key-change records pass trust from the trusted key to a new one, so the cases
 * cover chains that hold and chains that break. Two smaller tests check that each refusal kind has
 * its own text id, that a built-in key exists, and that version text parses only as four plain
 * numbers.
 */
#include "lifecycle/PublisherTrust.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Passed to CheckProgramAgainst as the current time, so every expiry below is set relative to this
// value and never depends on the real clock.
constexpr int64_t kNow = 1'800'000'000;

// Each byte depends on nFill and on its position, so each fill gives a different key and the keys
// are the same on every run, with no random source.
platform::Ed25519PrivateKey Seed(uint8_t nFill)
{
    platform::Ed25519PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(nFill * 31 + i * 5);
    return key;
}

const platform::Ed25519PrivateKey kPublisher = Seed(1);
const platform::Ed25519PrivateKey kNextKey = Seed(2);
const platform::Ed25519PrivateKey kStranger = Seed(3);
// Only the public half of kPublisher is trusted; records signed by kNextKey or kStranger pass only
// through a chain of key changes that starts at this key.
const platform::Ed25519PublicKey kTrusted = *platform::GetEd25519PublicKey(kPublisher);

const std::string kInstaller = "the game's full installer";
const std::string kUpdate = "the game's update installer";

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

// A key-change record in which signer vouches for newKey under nSerial. In a working chain the
// serials move on (1, then 2), and a change that has expired breaks the chain.
std::string KeyChange(const platform::Ed25519PrivateKey& signer, const platform::Ed25519PrivateKey& newKey,
                      uint64_t nSerial, int64_t nExpires = kNow + 86400)
{
    tagSignedRecord record;
    record.nKind = RecordKind::Key;
    record.nKeySerial = nSerial;
    record.newKey = *platform::GetEd25519PublicKey(newKey);
    record.nExpires = nExpires;
    return *SignRecordText(FormatRecordBody(record), signer);
}

// Signs with kPublisher by default; a case passes another key to model a wrong signer or a key
// that has been replaced.
std::string Signed(const tagSignedRecord& record, const platform::Ed25519PrivateKey& key = kPublisher)
{
    return *SignRecordText(FormatRecordBody(record), key);
}

tagDownloadedFile Download(const std::string& strBytes, bool bUpdate = false,
                           std::optional<platform::FileVersion> installed = std::nullopt)
{
    tagDownloadedFile file;
    file.nKind = RecordKind::Game;
    file.strID = "12";
    file.installed = installed;
    file.bIsUpdate = bUpdate;
    file.nLength = strBytes.size();
    file.sha256 = platform::Sha256Of(strBytes);
    return file;
}

} // namespace

// Every way a record or file can fail, and the one text a user then sees for it.
TEST(PublisherTrustTest, OnlyTheFileThePublisherSignedIsTrusted)
{
    struct Case
    {
        const char* pszName;
        // Produces the server's answer; std::nullopt means no answer at all, which is a different
        // case from an empty string.
        std::function<std::optional<std::string>()> answer;
        tagDownloadedFile file;
        ProgramTrust nExpected;
    } cases[] = {
        {"the honest installer", [] { return Signed(GameRecord()); }, Download(kInstaller),
         ProgramTrust::Trusted},
        {"the honest update", [] { return Signed(GameRecord()); }, Download(kUpdate, true, {{1, 0, 0, 3}}),
         ProgramTrust::Trusted},
        {"no record at all", [] { return std::nullopt; }, Download(kInstaller), ProgramTrust::Unsigned},
        {"an empty answer", [] { return std::string(); }, Download(kInstaller), ProgramTrust::Unsigned},
        {"signed by another key", [] { return Signed(GameRecord(), kStranger); }, Download(kInstaller),
         ProgramTrust::Unsigned},
        {"a tampered body", [] { return Signed(GameRecord()); }, Download("the game's full installeR"),
         ProgramTrust::Damaged},
        {"a truncated body", [] { return Signed(GameRecord()); }, Download(kInstaller.substr(1)),
         ProgramTrust::Damaged},
        {"another game's record",
         [] {
             tagSignedRecord record = GameRecord();
             record.strID = "27";
             return Signed(record);
         },
         Download(kInstaller), ProgramTrust::Damaged},
        {"a rollback below the installed version", [] { return Signed(GameRecord()); },
         Download(kInstaller, false, {{1, 0, 0, 5}}), ProgramTrust::Older},
        {"an update to the version in place", [] { return Signed(GameRecord()); },
         Download(kUpdate, true, {{1, 0, 0, 4}}), ProgramTrust::Older},
        {"an expired record",
         [] {
             tagSignedRecord record = GameRecord();
             // One second beyond the allowed clock skew gives Expired; the next case, one second
             // inside it, is still Trusted.
             record.nExpires = kNow - kRecordClockSkewSeconds - 1;
             return Signed(record);
         },
         Download(kInstaller), ProgramTrust::Expired},
        {"a record expired within the clock skew",
         [] {
             tagSignedRecord record = GameRecord();
             record.nExpires = kNow - kRecordClockSkewSeconds + 1;
             return Signed(record);
         },
         Download(kInstaller), ProgramTrust::Trusted},
        {"a 10 MB answer", [] { return Signed(GameRecord()) + std::string(10 << 20, 'x'); },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"bytes after the record", [] { return Signed(GameRecord()) + "id=27\n"; }, Download(kInstaller),
         ProgramTrust::Unsigned},
        {"the honest record twice", [] { return Signed(GameRecord()) + Signed(GameRecord()); },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"a new key the trusted one signed",
         [] { return KeyChange(kPublisher, kNextKey, 1) + Signed(GameRecord(), kNextKey); },
         Download(kInstaller), ProgramTrust::Trusted},
        {"two key changes in a row",
         [] {
             return KeyChange(kPublisher, kNextKey, 1) + KeyChange(kNextKey, kStranger, 2) +
                    Signed(GameRecord(), kStranger);
         },
         Download(kInstaller), ProgramTrust::Trusted},
        {"a new key the stranger signed",
         [] { return KeyChange(kStranger, kNextKey, 1) + Signed(GameRecord(), kNextKey); },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"a record under the new key without its change", [] { return Signed(GameRecord(), kNextKey); },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"a key change that does not move the serial on",
         [] {
             // Both changes use serial 1, so the second one does not move the serial on and the
             // record signed by kStranger is Unsigned.
             return KeyChange(kPublisher, kNextKey, 1) + KeyChange(kNextKey, kStranger, 1) +
                    Signed(GameRecord(), kStranger);
         },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"an expired key change",
         [] { return KeyChange(kPublisher, kNextKey, 1, kNow - 86400) + Signed(GameRecord(), kNextKey); },
         Download(kInstaller), ProgramTrust::Unsigned},
        {"a key change alone", [] { return KeyChange(kPublisher, kNextKey, 1); }, Download(kInstaller),
         ProgramTrust::Unsigned},
        {"a game record where the launcher's is due", [] { return Signed(GameRecord()); },
         [] {
             // The same bytes as the honest installer, but the file expects a launcher record, so
             // a game record does not match its kind.
             tagDownloadedFile file = Download(kInstaller);
             file.nKind = RecordKind::Launcher;
             return file;
         }(),
         ProgramTrust::Unsigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::optional<std::string> answer = c.answer();
        // The view points into answer, which lives until the end of this iteration, so the view
        // outlives the call that uses it.
        std::optional<std::string_view> view;
        if (answer)
            view = *answer;
        tagTrustVerdict verdict = CheckProgramAgainst(view, kTrusted, c.file, kNow);
        EXPECT_EQ(verdict.nTrust, c.nExpected)
            << std::string(verdict.strReason.begin(), verdict.strReason.end());
        // Every verdict, trusted or refused, must carry a reason.
        EXPECT_FALSE(verdict.strReason.empty());
    }
}

TEST(PublisherTrustTest, EveryRefusalHasItsOwnTextAndTheBuiltInKeyIsValid)
{
    // The set drops duplicate ids, so a size of 4 shows that the four refusal kinds map to four
    // different text ids.
    std::set<uint32_t> ids;
    for (ProgramTrust nTrust :
         {ProgramTrust::Unsigned, ProgramTrust::Damaged, ProgramTrust::Older, ProgramTrust::Expired})
        ids.insert(RefusalTextId(nTrust));
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(GetBuiltInPublisherKey().has_value());
}

TEST(PublisherTrustTest, VersionTextIsFourPlainNumbers)
{
    EXPECT_EQ(ParseVersionText(L"1.0.0.12"), (platform::FileVersion{1, 0, 0, 12}));
    // Empty, too few or too many parts, an empty part, a trailing dot, letters, a minus sign and
    // an overlong number must all fail; the failure message shows the input's length so the
    // failing case can be found.
    for (const wchar_t* pszBad :
         {L"", L"1.0.0", L"1.0.0.0.0", L"1..0.0", L"1.0.0.", L"a.b.c.d", L"1.0.0.-1", L"1.0.0.1234567890"})
        EXPECT_FALSE(ParseVersionText(pszBad).has_value()) << std::wstring(pszBad).size();
}
