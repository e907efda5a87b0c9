// brevanto-sign as a child process on publisher folders of the test's own, its records read back
// with the launcher's own reader; and the demo's records as the build signs them.

#include "lifecycle/PublisherKey.h"
#include "net/SignedRecord.h"
#include "platform/digest/Base64.h"
#include "platform/text/Text.h"

#include "support/BrevantoServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sys/stat.h>

using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::WriteFile;

namespace {

// Puts the brevanto-sign binary in front of the arguments, so callers pass only the subcommand and
// its options, and runs it as a child process whose exit code, stdout and stderr come back in the
// RunResult.
RunResult Sign(std::vector<std::string> arrArgs)
{
    arrArgs.insert(arrArgs.begin(), testing_support::BinPath("brevanto-sign"));
    return testing_support::Run(arrArgs);
}

// Reads the one base64 line that keygen writes to publisher.pub. A line that does not decode to
// exactly the key's size is reported as a test failure, but the function still returns, with the
// key left as it was initialised.
platform::Ed25519PublicKey PublicKeyIn(const std::string& strFolder)
{
    platform::Ed25519PublicKey key{};
    std::string strLine = ReadFile(strFolder + "/publisher.pub");
    // Drops the trailing newline before decoding. On an empty file, size() - 1 wraps to npos and
    // substr keeps the whole empty string, so decoding sees nothing instead of throwing.
    const auto bytes = platform::DecodeBase64(strLine.substr(0, strLine.size() - 1));
    EXPECT_TRUE(bytes && bytes->size() == key.size()) << strLine;
    if (bytes && bytes->size() == key.size())
        std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Parses a record with the launcher's own parser against the given key. Any error other than None
// is reported with the path and its text. The record is returned either way, so the caller's field
// checks still report their own mismatches.
tagSignedRecord ReadRecord(const std::string& strPath, const platform::Ed25519PublicKey& key)
{
    const tagRecordResult result = ParseSignedRecord(ReadFile(strPath), key);
    EXPECT_EQ(result.nError, RecordError::None) << strPath << ": " << ToString(result.nError);
    return result.record;
}

// Gives two lowercase hex digits per byte, so bytes 0x0a and 0xff give "0aff". Comparing with
// Sha256Hex then checks the whole digest at once.
std::string Hex(const platform::Sha256Digest& digest)
{
    std::string strHex;
    for (uint8_t nByte : digest)
        strHex += platform::ToUtf8(platform::FormatW(L"%02x", nByte));
    return strHex;
}

std::string Sha256Hex(const std::string& strData)
{
    return Hex(platform::Sha256Of(strData));
}

std::string VersionText(const platform::FileVersion& version)
{
    return platform::ToUtf8(version.ToString());
}

// A publisher's folder: game 12 with an update, game 7 without, a folder that is no game, and a
// launcher with its newer version.
class BrevantoSignTest : public ::testing::Test
{
protected:
    // Builds the publisher folder before each test, then makes a fresh key pair in m_keys. Every
    // record the tests read is verified against the public half kept in m_key.
    void SetUp() override
    {
        std::filesystem::create_directories(m_root / "games/12");
        std::filesystem::create_directories(m_root / "games/seven");
        std::filesystem::create_directories(m_root / "games/drafts");
        std::filesystem::create_directories(m_root / "launcher");
        // This ini has CRLF line endings, a "#" line and an installer name with a blank. The
        // records test expects all of these read as the values they hold, with the 70000-byte
        // installer matched by its length and hash.
        WriteFile(m_root / "games/12/game.ini",
                  "# Star Hopper\r\nid=12\r\nversion=1.2.0.0\r\ntrialinstaller=setup "
                  "12.bin\r\nupdateversion=1.3.0.0\r\nupdateinstaller=update.bin\r\n");
        WriteFile(m_root / "games/12/setup 12.bin", std::string(70000, 'S'));
        WriteFile(m_root / "games/12/update.bin", "update installer");
        WriteFile(m_root / "games/seven/game.ini",
                  "id=7\nversion=01.5.0.0\ntrialinstaller=empty.bin\nid=8\n");
        // An empty installer: its record must carry length 0 and the SHA-256 of empty data.
        WriteFile(m_root / "games/seven/empty.bin", "");
        WriteFile(m_root / "launcher/launcher.ini",
                  "version=1.0.0.5\ninstaller=setup.bin\nupdateversion=1.0.0.6\nupdateinstaller=next.bin\n");
        WriteFile(m_root / "launcher/setup.bin", "launcher 5");
        WriteFile(m_root / "launcher/next.bin", "launcher 6");
        ASSERT_EQ(Sign({"keygen", m_keys.Path()}).nExitCode, 0);
        m_key = PublicKeyIn(m_keys.Path());
    }

    std::string KeyFile() const { return m_keys / "publisher.key"; }
    // sign writes its records into a "records" folder under the publisher root.
    // BadInputFailsWithAMessage checks that a failed argument check never creates that folder.
    std::string Record(const std::string& strName) const { return m_root / ("records/" + strName); }

    testing_support::TempDir m_root;
    testing_support::TempDir m_keys;
    platform::Ed25519PublicKey m_key{};
};

TEST_F(BrevantoSignTest, KeygenMakesOnePairAndNeverWritesOverAKey)
{
    testing_support::TempDir dir;
    const std::string strFolder = dir / "new";
    RunResult made = Sign({"keygen", strFolder});
    ASSERT_EQ(made.nExitCode, 0) << made.strErr;
    const std::string strPublic = ReadFile(strFolder + "/publisher.pub");
    const std::string strPrivate = ReadFile(strFolder + "/publisher.key");
    EXPECT_EQ(made.strOut, strPublic);
    // 32 key bytes take 44 base64 characters (11 groups of 4), plus the newline, so the line is 45
    // bytes.
    ASSERT_EQ(strPublic.size(), 45u);
    EXPECT_EQ(strPublic.back(), '\n');
    struct stat info
    {
    };
    ASSERT_EQ(stat((strFolder + "/publisher.key").c_str(), &info), 0);
    // Only the owner may read and write the private key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The private file holds the 32-byte seed in base64. Deriving a public key from it must give
    // the key in publisher.pub, which proves the two files are one pair.
    const auto seed = platform::DecodeBase64(strPrivate.substr(0, strPrivate.size() - 1));
    ASSERT_TRUE(seed && seed->size() == 32);
    platform::Ed25519PrivateKey privateKey{};
    std::copy(seed->begin(), seed->end(), privateKey.begin());
    EXPECT_EQ(platform::GetEd25519PublicKey(privateKey), PublicKeyIn(strFolder));

    // A second keygen on a complete pair keeps it: it exits 0, prints the same public line, says
    // "kept" on stderr and leaves the private key byte for byte.
    RunResult kept = Sign({"keygen", strFolder});
    EXPECT_EQ(kept.nExitCode, 0);
    EXPECT_EQ(kept.strOut, strPublic);
    EXPECT_NE(kept.strErr.find("kept"), std::string::npos);
    EXPECT_EQ(ReadFile(strFolder + "/publisher.key"), strPrivate);

    // A key file without its own public half is left alone, whatever keeps it company.
    const std::pair<const char*, std::string> broken[] = {
        {"no public key", ""},
        {"another pair's public key", ReadFile(m_keys / "publisher.pub")},
        {"not a key", "hello\n"},
    };
    // Each case first deletes publisher.pub and then writes the case's text unless it is empty, so
    // the "no public key" case leaves no public file at all. Every case must exit 1, name a
    // publisher.* file and leave the private key unchanged.
    for (const auto& [pszCase, strPublicText] : broken) {
        SCOPED_TRACE(pszCase);
        std::filesystem::remove(strFolder + "/publisher.pub");
        if (!strPublicText.empty())
            WriteFile(strFolder + "/publisher.pub", strPublicText);
        RunResult refused = Sign({"keygen", strFolder});
        EXPECT_EQ(refused.nExitCode, 1);
        EXPECT_NE(refused.strErr.find("publisher."), std::string::npos) << refused.strErr;
        EXPECT_EQ(ReadFile(strFolder + "/publisher.key"), strPrivate);
    }
}

TEST_F(BrevantoSignTest, RecordsNameEveryInstallerAsTheServerServesIt)
{
    // The expiry is bounded from both sides of the run. With --valid-days 10 it must lie between
    // nBefore + 864000 and nAfter + 864000 seconds.
    const int64_t nBefore = static_cast<int64_t>(std::time(nullptr));
    RunResult run = Sign({"sign", m_root.Path(), "--key", KeyFile(), "--valid-days", "10"});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    const int64_t nAfter = static_cast<int64_t>(std::time(nullptr));

    struct Expected
    {
        const char* pszName;
        RecordKind nKind;
        std::string strId, strVersion, strInstaller, strUpdateVersion, strUpdate; // no update: empty
    };
    const std::string strSetup(70000, 'S');
    // Five records are expected: a base record and an "offered" record for game 12 and for the
    // launcher, and a single record for game 7, which has no update.
    const Expected expected[] = {
        {"game-12.rec", RecordKind::Game, "12", "1.2.0.0", strSetup, "1.3.0.0", "update installer"},
        // The state of a server that offers the update: its "trialinstaller" is the update.
        {"game-12-offered.rec", RecordKind::Game, "12", "1.3.0.0", "update installer", "1.3.0.0",
         "update installer"},
        {"game-7.rec", RecordKind::Game, "7", "1.5.0.0", "", "", ""},
        {"launcher.rec", RecordKind::Launcher, "", "1.0.0.5", "launcher 5", "", ""},
        {"launcher-offered.rec", RecordKind::Launcher, "", "1.0.0.6", "launcher 6", "", ""},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.pszName);
        const tagSignedRecord record = ReadRecord(Record(e.pszName), m_key);
        EXPECT_EQ(record.nKind, e.nKind);
        EXPECT_EQ(record.strID, e.strId);
        EXPECT_EQ(VersionText(record.version), e.strVersion);
        EXPECT_EQ(record.nInstallerLength, e.strInstaller.size());
        EXPECT_EQ(Hex(record.installerSha256), Sha256Hex(e.strInstaller));
        // A record should carry an update only when the expected update text is non-empty. So the
        // launcher records carry none, even though launcher.ini names an update; the newer
        // launcher appears as launcher-offered.rec instead.
        EXPECT_EQ(record.bHasUpdate, !e.strUpdate.empty());
        if (record.bHasUpdate) {
            EXPECT_EQ(VersionText(record.updateVersion), e.strUpdateVersion);
            EXPECT_EQ(record.nUpdateLength, e.strUpdate.size());
            EXPECT_EQ(Hex(record.updateSha256), Sha256Hex(e.strUpdate));
        }
        EXPECT_GE(record.nExpires, nBefore + 10 * 86400);
        EXPECT_LE(record.nExpires, nAfter + 10 * 86400);
    }
    std::vector<std::string> arrFiles;
    for (const auto& entry : std::filesystem::directory_iterator(m_root / "records"))
        arrFiles.push_back(entry.path().filename().string());
    // The count check covers both things that must not be written: a record for an update game 7
    // does not have, and one for the drafts folder, which has no game.ini.
    EXPECT_EQ(arrFiles.size(), std::size(expected)); // nothing for game 7's update or the drafts
    EXPECT_NE(run.strErr.find("drafts has no game.ini"), std::string::npos) << run.strErr;

    // The default lifetime is 30 days.
    ASSERT_EQ(Sign({"sign", m_root.Path(), "--key", KeyFile()}).nExitCode, 0);
    // The rerun without --valid-days rewrites game-7.rec. Only the lower bound of 30 days (2592000
    // seconds) is checked.
    EXPECT_GE(ReadRecord(Record("game-7.rec"), m_key).nExpires, nBefore + 30 * 86400);
}

TEST_F(BrevantoSignTest, RecordsOfGamesGoneAreRemovedButNotAfterAFailedRun)
{
    ASSERT_EQ(Sign({"sign", m_root.Path(), "--key", KeyFile()}).nExitCode, 0);
    // Removing game 7 and the update lines from both inis leaves the earlier records for them
    // stale. The next successful run must delete them and keep the base records.
    std::filesystem::remove_all(m_root / "games/seven");
    WriteFile(m_root / "games/12/game.ini", "id=12\nversion=1.2.0.0\ntrialinstaller=setup 12.bin\n");
    WriteFile(m_root / "launcher/launcher.ini", "version=1.0.0.5\ninstaller=setup.bin\n");
    ASSERT_EQ(Sign({"sign", m_root.Path(), "--key", KeyFile()}).nExitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(Record("game-12.rec")));
    EXPECT_TRUE(std::filesystem::exists(Record("launcher.rec")));
    for (const char* pszGone : {"game-7.rec", "game-12-offered.rec", "launcher-offered.rec"})
        EXPECT_FALSE(std::filesystem::exists(Record(pszGone))) << pszGone;

    // A game whose ini is wrong might still be there: a failed run removes nothing.
    std::filesystem::create_directories(m_root / "games/5");
    WriteFile(m_root / "games/5/game.ini", "id=5\nversion=1.0.0.0\ntrialinstaller=setup.bin\n");
    WriteFile(m_root / "games/5/setup.bin", "five");
    ASSERT_EQ(Sign({"sign", m_root.Path(), "--key", KeyFile()}).nExitCode, 0);
    // A two-part version like "1.0" is refused, so this run fails. It names the ini path and
    // removes neither game-5.rec from the previous run nor any other record.
    WriteFile(m_root / "games/5/game.ini", "id=5\nversion=1.0\ntrialinstaller=setup.bin\n");
    RunResult failed = Sign({"sign", m_root.Path(), "--key", KeyFile()});
    EXPECT_EQ(failed.nExitCode, 1);
    EXPECT_NE(failed.strErr.find("games/5/game.ini"), std::string::npos) << failed.strErr;
    EXPECT_TRUE(std::filesystem::exists(Record("game-5.rec")));
    EXPECT_TRUE(std::filesystem::exists(Record("game-12.rec")));
}

TEST_F(BrevantoSignTest, BadInputFailsWithAMessage)
{
    testing_support::TempDir other;
    WriteFile(other / "garbage.key", "not a key\n");
    WriteFile(other / "game.ini",
              "id=3\nversion=1.0.0.0\ntrialinstaller=../../../../../../../../etc/hostname\n");
    // Each argument list is a misuse that must fail before any signing: a missing or misspelt
    // subcommand, a missing, unreadable or public-half key, a bad lifetime or option, a missing
    // chain or root, keygen without a folder, a rekey to serial 0, and a rekey into a folder that
    // already holds a key.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"sing", m_root.Path()},
        {"sign", m_root.Path()},
        {"sign", m_root.Path(), "--key", other / "missing.key"},
        {"sign", m_root.Path(), "--key", other / "garbage.key"},
        {"sign", m_root.Path(), "--key", m_keys / "publisher.pub"},
        {"sign", m_root.Path(), "--key", KeyFile(), "--valid-days", "0"},
        {"sign", m_root.Path(), "--key", KeyFile(), "--valid-days", "ten"},
        {"sign", m_root.Path(), "--key", KeyFile(), "--days", "10"},
        {"sign", m_root.Path(), "--key", KeyFile(), "--chain", other / "missing.chain"},
        {"sign", other / "nothing-here", "--key", KeyFile()},
        {"keygen"},
        {"rekey", "--key", KeyFile(), "--new", other / "next", "--serial", "0"},
        {"rekey", "--key", KeyFile(), "--new", m_keys.Path(), "--serial", "2"},
    };
    for (const auto& arrArgs : cases) {
        std::string strCase;
        for (const std::string& strArg : arrArgs)
            strCase += strArg + " ";
        SCOPED_TRACE(strCase);
        RunResult run = Sign(arrArgs);
        EXPECT_EQ(run.nExitCode, 1);
        // Every failure message starts with the tool's name, and no records folder may appear.
        EXPECT_NE(run.strErr.find("brevanto-sign: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(m_root / "records"));
    }

    // Mistakes in the folder are named; the games without them are still signed.
    WriteFile(other / "outside.bin", "not the publisher's");
    // This is a relative path from games/3 up into another temporary folder, so the ini names an
    // installer outside the publisher root. The error must say "outside".
    const std::string strOutside =
        std::filesystem::relative(other / "outside.bin", m_root / "games/3").string();
    const std::pair<std::string, std::string> mistakes[] = {
        {"id=x1\nversion=1.0.0.0\ntrialinstaller=a.bin\n", "\"id\""},
        {"id=3\nversion=1.0.0\ntrialinstaller=a.bin\n", "\"version\""},
        {"id=12\nversion=1.0.0.0\ntrialinstaller=a.bin\n", "game 12"},
        {"id=3\nversion=1.0.0.0\ntrialinstaller=missing.bin\n", "missing.bin"},
        {"id=3\nversion=1.0.0.0\ntrialinstaller=" + strOutside + "\n", "outside"},
        {"id=3\nversion=1.0.0.0\ntrialinstaller=a.bin\nupdateversion=1.1.0.0\n", "updateinstaller"},
        {"id=3\nversion=1.0.0.0\ntrialinstaller=a.bin\nupdateversion=1.0.0.0\nupdateinstaller=a.bin\n",
         "not higher"},
    };
    std::filesystem::create_directories(m_root / "games/3");
    WriteFile(m_root / "games/3/a.bin", "three");
    for (const auto& [strIni, strNamed] : mistakes) {
        SCOPED_TRACE(strIni);
        WriteFile(m_root / "games/3/game.ini", strIni);
        RunResult run = Sign({"sign", m_root.Path(), "--key", KeyFile()});
        EXPECT_EQ(run.nExitCode, 1);
        EXPECT_NE(run.strErr.find(strNamed), std::string::npos) << run.strErr;
        // After each failed run, game-7.rec must still parse with id 7, because the games without
        // a mistake are still signed. game-3.rec is never written.
        EXPECT_EQ(ReadRecord(Record("game-7.rec"), m_key).strID, "7");
        EXPECT_FALSE(std::filesystem::exists(Record("game-3.rec")));
    }
}

TEST_F(BrevantoSignTest, KeyChangesChainFromTheOldKeyToTheOneThatSigns)
{
    testing_support::TempDir keys;
    RunResult change = Sign({"rekey", "--key", KeyFile(), "--new", keys / "2", "--serial", "2"});
    ASSERT_EQ(change.nExitCode, 0) << change.strErr;
    const platform::Ed25519PublicKey key2 = PublicKeyIn(keys / "2");
    // rekey prints a Key record, signed by the old key, that carries the new serial and the new
    // public key. It must stay valid for at least 364 days.
    const tagRecordResult read = ParseSignedRecord(change.strOut, m_key);
    ASSERT_EQ(read.nError, RecordError::None) << change.strOut;
    EXPECT_EQ(read.record.nKind, RecordKind::Key);
    EXPECT_EQ(read.record.nKeySerial, 2u);
    EXPECT_EQ(read.record.newKey, key2);
    EXPECT_GE(read.record.nExpires, static_cast<int64_t>(std::time(nullptr)) + 364 * 86400);

    RunResult change3 =
        Sign({"rekey", "--key", keys / "2/publisher.key", "--new", keys / "3", "--serial", "3"});
    ASSERT_EQ(change3.nExitCode, 0) << change3.strErr;
    // The chain is the two key changes in order, from the first key to 2 and from 2 to 3. Signing
    // with key 3 and --chain puts these exact bytes in front of every record, and the rest of the
    // record verifies with key 3.
    const std::string strChain = change.strOut + change3.strOut;
    WriteFile(keys / "chain", strChain);
    RunResult run =
        Sign({"sign", m_root.Path(), "--key", keys / "3/publisher.key", "--chain", keys / "chain"});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    for (const char* pszName : {"game-12.rec", "game-7.rec", "launcher-offered.rec"}) {
        SCOPED_TRACE(pszName);
        const std::string strFile = ReadFile(Record(pszName));
        ASSERT_EQ(strFile.substr(0, strChain.size()), strChain);
        EXPECT_EQ(ParseSignedRecord(strFile.substr(strChain.size()), PublicKeyIn(keys / "3")).nError,
                  RecordError::None);
    }

    // Chains no launcher could walk to the signing key are refused, and the records stay.
    const std::string strBefore = ReadFile(Record("game-12.rec"));
    // rekey itself accepts a second change from key 3 that reuses serial 3. Only the chains that
    // include it are refused.
    RunResult again =
        Sign({"rekey", "--key", keys / "3/publisher.key", "--new", keys / "4", "--serial", "3"});
    ASSERT_EQ(again.nExitCode, 0);
    // Each pair is a chain file and the key signed with. Each must fail with exit 1, name the
    // chain file and leave game-12.rec byte for byte.
    const std::pair<std::string, std::string> chains[] = {
        {strChain, keys / "2/publisher.key"},                       // ends at another key
        {change3.strOut + change.strOut, keys / "3/publisher.key"}, // out of order
        {strChain + again.strOut, keys / "4/publisher.key"},        // a serial used before
        {strChain + "trailing words\n", keys / "3/publisher.key"},  // text after the last change
        {change.strOut.substr(0, 30) + change3.strOut, keys / "3/publisher.key"}, // a broken change
    };
    for (const auto& [strBadChain, strKey] : chains) {
        SCOPED_TRACE(strBadChain);
        WriteFile(keys / "bad", strBadChain);
        RunResult refused = Sign({"sign", m_root.Path(), "--key", strKey, "--chain", keys / "bad"});
        EXPECT_EQ(refused.nExitCode, 1);
        EXPECT_NE(refused.strErr.find(keys / "bad"), std::string::npos) << refused.strErr;
        EXPECT_EQ(ReadFile(Record("game-12.rec")), strBefore);
    }
}

TEST(BrevantoSignDemoTest, TheBuildSignsTheDemoWithTheKeyBuiltIntoTheLauncher)
{
    const std::string strKeys = testing_support::BrevantoServerProcess::DemoKeyDir();
    // The key compiled into the launcher, plus a newline, must equal the demo's publisher.pub, so
    // the launcher verifies the demo's records.
    EXPECT_EQ(std::string(BuiltInPublisherKeyText()) + "\n", ReadFile(strKeys + "/publisher.pub"));
    const platform::Ed25519PublicKey key = PublicKeyIn(strKeys);
    const std::string strDemo = testing_support::BrevantoServerProcess::DemoRoot();
    size_t nGames = 0;
    // Each folder under the demo's games folder is named by a game id and holds setup-<id>.bin.
    // Its record must match that installer's length and hash, carry an update and be valid for
    // more than 300 more days.
    for (const auto& entry : std::filesystem::directory_iterator(strDemo + "/games")) {
        const std::string strId = entry.path().filename().string();
        SCOPED_TRACE(strId);
        const std::string strInstaller = ReadFile(entry.path().string() + "/setup-" + strId + ".bin");
        const tagSignedRecord record = ReadRecord(strDemo + "/records/game-" + strId + ".rec", key);
        EXPECT_EQ(record.strID, strId);
        EXPECT_EQ(record.nInstallerLength, strInstaller.size());
        EXPECT_EQ(Hex(record.installerSha256), Sha256Hex(strInstaller));
        EXPECT_TRUE(record.bHasUpdate);
        EXPECT_GT(record.nExpires, static_cast<int64_t>(std::time(nullptr)) + 300 * 86400);
        const tagSignedRecord offered = ReadRecord(strDemo + "/records/game-" + strId + "-offered.rec", key);
        // The offered record announces the base record's update version as its own version.
        EXPECT_EQ(offered.version, record.updateVersion);
        ++nGames;
    }
    // At least six demo games must have been checked.
    EXPECT_GE(nGames, 6u);
    const tagSignedRecord launcher = ReadRecord(strDemo + "/records/launcher-offered.rec", key);
    EXPECT_EQ(launcher.nKind, RecordKind::Launcher);
}

} // namespace
