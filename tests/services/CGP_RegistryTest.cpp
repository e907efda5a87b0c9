/*
 * Tests the CGP_Registry wrapper against a store file in a fresh temporary folder, which the
 * fixture names through an environment variable. Open gives a handle that can only read, while
 * Create and CreateKeyAllPerm give writable ones, and calls return false once nothing is open.
 * Reads fill their output only on success, so preset values reveal failures. StoredValue reads the
 * raw kind and bytes through platform::RegistryKey to check how the wrapper stores values.
 */
#include "services/CGP_Registry.h"

#include "platform/registry/RegistryKey.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::RegistryRoot;

namespace {

const std::wstring kLauncherKey = L"SOFTWARE\\Brevanto Launcher";
// A subkey of the key above, used by several tests as a single game's key.
const std::wstring kGameKey = L"SOFTWARE\\Brevanto Launcher\\12";

// Opens the key read-only and yields nothing when either the key or the value is missing.
std::optional<platform::RegistryValue> StoredValue(const std::wstring& strPath, const std::wstring& strName)
{
    std::optional<platform::RegistryKey> key =
        platform::RegistryKey::Open(RegistryRoot::LocalMachine, strPath, platform::RegistryAccess::Read);
    return key ? key->ReadValue(strName) : std::nullopt;
}

class CGP_RegistryTest : public ::testing::Test
{
protected:
    testing_support::TempDir m_dir;
    // The store sits in a subfolder that does not exist yet, which lets a test see whether any
    // call created it.
    std::string m_strFile = m_dir / "state/registry.db";
    testing_support::ScopedEnv m_env{"BREVANTO_REGISTRY", m_strFile};
};

} // namespace

TEST_F(CGP_RegistryTest, MissingKeyFailsEverythingAndKeepsPresets)
{
    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    // Open fails on a key that does not exist and does not create it.
    EXPECT_FALSE(reg.Open());

    std::wstring strValue = L"preset";
    uint32_t nDword = 77;
    uint8_t nByte = 7;
    std::wstring strName = L"untouched";
    EXPECT_FALSE(reg.ReadString(L"Name", strValue));
    EXPECT_FALSE(reg.ReadDword(L"ContentLen", nDword));
    EXPECT_FALSE(reg.ReadByte(L"Flag", nByte));
    EXPECT_FALSE(reg.EnumKey(0, strName));
    EXPECT_FALSE(reg.WriteString(L"Name", L"x"));
    EXPECT_FALSE(reg.WriteDword(L"ContentLen", 1));
    EXPECT_FALSE(reg.WriteByte(L"Flag", 1));
    // Close fails as well, since nothing was opened.
    EXPECT_FALSE(reg.Close());
    EXPECT_EQ(strValue, L"preset");
    EXPECT_EQ(nDword, 77u);
    EXPECT_EQ(nByte, 7u);
    EXPECT_EQ(strName, L"untouched");
    EXPECT_FALSE(std::filesystem::exists(m_strFile)); // nothing was created along the way

    // An open key with a missing value leaves the presets too.
    ASSERT_TRUE(reg.Create());
    EXPECT_FALSE(reg.ReadString(L"Name", strValue));
    EXPECT_FALSE(reg.ReadDword(L"ContentLen", nDword));
    EXPECT_EQ(strValue, L"preset");
    EXPECT_EQ(nDword, 77u);
}

TEST_F(CGP_RegistryTest, DwordIsFourLittleEndianBinaryBytes)
{
    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(reg.Create());
    // 1000 is 0x3E8, stored as the four little-endian bytes E8 03 00 00 under the binary kind
    // rather than a dword kind; a byte is stored as one binary byte.
    ASSERT_TRUE(reg.WriteDword(L"ContentLen", 1000));
    std::optional<platform::RegistryValue> stored = StoredValue(kGameKey, L"ContentLen");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, platform::RegistryValueKind::Binary);
    EXPECT_EQ(stored->data, std::string("\xE8\x03\x00\x00", 4));

    uint32_t nValue = 0;
    EXPECT_TRUE(reg.ReadDword(L"ContentLen", nValue));
    EXPECT_EQ(nValue, 1000u);

    ASSERT_TRUE(reg.WriteByte(L"Flag", 0xAB));
    stored = StoredValue(kGameKey, L"Flag");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, platform::RegistryValueKind::Binary);
    EXPECT_EQ(stored->data, "\xAB");
}

// ReadDword takes any value of up to four bytes and copies them into the low bytes of the output,
// keeping the rest of the preset: 0xFFFFFFFF with the single byte 01 becomes 0xFFFFFF01. ReadByte
// rejects the four-byte values and keeps 0xEE.
TEST_F(CGP_RegistryTest, ReadsAcceptValuesUpToTheirSize)
{
    CGP_Registry writer(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.WriteDword(L"Four", 0x11223344));
    ASSERT_TRUE(writer.WriteByte(L"One", 1));
    ASSERT_TRUE(writer.WriteString(L"Text", L"1"));

    struct Case
    {
        const wchar_t* pszName;
        uint32_t nPreset;
        bool bDwordOk;
        uint32_t nDword;
        bool bByteOk;
        uint8_t nByte;
    } cases[] = {
        {L"Four", 0, true, 0x11223344, false, 0xEE},
        {L"One", 0, true, 1, true, 1},
        {L"One", 0xFFFFFFFF, true, 0xFFFFFF01, true, 1}, // only the low byte is filled
        {L"Text", 0, true, 0x31, false, 0xEE},           // REG_SZ "1" is 31 00 00 00
    };
    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(reg.Open());
    for (const Case& c : cases) {
        uint32_t nDword = c.nPreset;
        uint8_t nByte = 0xEE;
        EXPECT_EQ(reg.ReadDword(c.pszName, nDword), c.bDwordOk) << c.nPreset;
        EXPECT_EQ(nDword, c.nDword) << c.nPreset;
        EXPECT_EQ(reg.ReadByte(c.pszName, nByte), c.bByteOk) << c.nPreset;
        EXPECT_EQ(nByte, c.nByte) << c.nPreset;
    }

    // Five bytes are too many for a DWORD.
    std::optional<platform::RegistryKey> raw = platform::RegistryKey::Open(
        RegistryRoot::LocalMachine, kGameKey, platform::RegistryAccess::ReadWrite);
    ASSERT_TRUE(raw);
    // A raw read-write handle stores a value the wrapper cannot write.
    ASSERT_TRUE(raw->WriteValue(L"Five", {platform::RegistryValueKind::Binary, "12345"}));
    uint32_t nDword = 9;
    EXPECT_FALSE(reg.ReadDword(L"Five", nDword));
    EXPECT_EQ(nDword, 9u);
}

TEST_F(CGP_RegistryTest, WritesThroughOpenFail)
{
    CGP_Registry writer(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.WriteDword(L"ContentLen", 5));

    CGP_Registry reader(RegistryRoot::LocalMachine, kGameKey);
    // Open gives read access only: the writes fail and create nothing, while reads still work.
    ASSERT_TRUE(reader.Open());
    EXPECT_FALSE(reader.WriteDword(L"ContentLen", 6));
    EXPECT_FALSE(reader.WriteByte(L"Flag", 1));
    EXPECT_FALSE(reader.WriteString(L"Name", L"x"));
    uint32_t nValue = 0;
    EXPECT_TRUE(reader.ReadDword(L"ContentLen", nValue));
    EXPECT_EQ(nValue, 5u);
    EXPECT_FALSE(StoredValue(kGameKey, L"Flag"));
}

TEST_F(CGP_RegistryTest, StringsRoundTripUpTo1023Characters)
{
    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    // Strings are stored under the string kind; 1023 characters take 2048 bytes, two per character
    // plus a two-byte terminator. 1024 characters can be written but not read back, and the failed
    // read keeps the earlier value.
    ASSERT_TRUE(reg.Create());
    const std::wstring strName = L"Игра «Brevanto» \U0001F3AE";
    ASSERT_TRUE(reg.WriteString(L"Name", strName));
    ASSERT_TRUE(reg.WriteString(L"Max", std::wstring(1023, L'x')));
    ASSERT_TRUE(reg.WriteString(L"Over", std::wstring(1024, L'y')));
    // An empty name addresses the key's default value, and an empty string round-trips as empty.
    ASSERT_TRUE(reg.WriteString(L"", L"default"));
    ASSERT_TRUE(reg.WriteString(L"Empty", L""));
    EXPECT_EQ(StoredValue(kGameKey, L"Max")->data.size(), 2048u);
    EXPECT_EQ(StoredValue(kGameKey, L"Name")->kind, platform::RegistryValueKind::String);

    CGP_Registry reader(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(reader.Open());
    std::wstring strValue;
    EXPECT_TRUE(reader.ReadString(L"Name", strValue));
    EXPECT_EQ(strValue, strName);
    EXPECT_TRUE(reader.ReadString(L"Max", strValue));
    EXPECT_EQ(strValue, std::wstring(1023, L'x'));
    EXPECT_FALSE(reader.ReadString(L"Over", strValue));
    EXPECT_EQ(strValue, std::wstring(1023, L'x'));
    EXPECT_TRUE(reader.ReadString(L"", strValue));
    EXPECT_EQ(strValue, L"default");
    EXPECT_TRUE(reader.ReadString(L"Empty", strValue));
    EXPECT_EQ(strValue, L"");
}

TEST_F(CGP_RegistryTest, CreateKeyAllPermKeepsTheAccessOfAnExistingKey)
{
    CGP_Registry plain(RegistryRoot::LocalMachine, kLauncherKey);
    ASSERT_TRUE(plain.Create());
    ASSERT_TRUE(plain.WriteByte(L"Kept", 3));

    // A different case and a trailing backslash still reach the same key, whose values stay
    // readable.
    CGP_Registry again(RegistryRoot::LocalMachine, L"software\\brevanto launcher\\");
    ASSERT_TRUE(again.CreateKeyAllPerm());
    uint8_t nByte = 0;
    EXPECT_TRUE(again.ReadByte(L"Kept", nByte));
    EXPECT_EQ(nByte, 3u);
    EXPECT_TRUE(again.WriteByte(L"New", 4));
    auto key =
        platform::RegistryKey::Open(RegistryRoot::LocalMachine, kLauncherKey, platform::RegistryAccess::Read);
    ASSERT_TRUE(key);
    // CreateKeyAllPerm opened the existing key for writing but left its access as it was; only the
    // key it creates below gets all access.
    EXPECT_FALSE(key->HasAllAccess());

    CGP_Registry fresh(RegistryRoot::LocalMachine, kGameKey + L"\\Open");
    ASSERT_TRUE(fresh.CreateKeyAllPerm());
    key = platform::RegistryKey::Open(RegistryRoot::LocalMachine, kGameKey + L"\\Open",
                                      platform::RegistryAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->HasAllAccess());
}

TEST_F(CGP_RegistryTest, CloseTwiceAndOperationsAfterClose)
{
    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(reg.Create());
    EXPECT_TRUE(reg.Close());
    // A second Close fails, writes after Close store nothing, and Open works again on the closed
    // object.
    EXPECT_FALSE(reg.Close());
    EXPECT_FALSE(reg.WriteDword(L"ContentLen", 1));
    EXPECT_FALSE(StoredValue(kGameKey, L"ContentLen"));
    ASSERT_TRUE(reg.Open()); // a closed object can be opened again
    EXPECT_TRUE(reg.Close());
}

TEST_F(CGP_RegistryTest, EnumKeyWalksSubkeysUntilItFails)
{
    // Subkeys come back in ascending order of their characters, digits before capitals before
    // lower case: 12, 7, A, b, then the 1024-character name.
    for (const wchar_t* pszName : {L"7", L"12", L"b", L"A"}) {
        CGP_Registry game(RegistryRoot::LocalMachine, kLauncherKey + L"\\" + pszName);
        ASSERT_TRUE(game.Create());
    }
    const std::wstring strLong(1024, L'n');
    const std::wstring strTooLong(1025, L'o');
    CGP_Registry longName(RegistryRoot::LocalMachine, kLauncherKey + L"\\" + strLong);
    ASSERT_TRUE(longName.Create());

    CGP_Registry reg(RegistryRoot::LocalMachine, kLauncherKey);
    ASSERT_TRUE(reg.Open());
    std::vector<std::wstring> seen;
    std::wstring strName;
    // Walks index by index until EnumKey returns false.
    for (uint32_t i = 0; reg.EnumKey(i, strName); ++i)
        seen.push_back(strName);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"12", L"7", L"A", L"b", strLong}));

    // A name longer than the launcher's buffer cannot be enumerated.
    CGP_Registry tooLong(RegistryRoot::LocalMachine, kLauncherKey + L"\\" + strTooLong);
    // A 1025-character name sorts last, after the n's, so index 5 fails and leaves the output as
    // it was, while earlier indexes still succeed.
    ASSERT_TRUE(tooLong.Create());
    EXPECT_TRUE(reg.EnumKey(0, strName));
    EXPECT_TRUE(reg.EnumKey(4, strName));
    strName = L"kept";
    EXPECT_FALSE(reg.EnumKey(5, strName));
    EXPECT_EQ(strName, L"kept");
}

TEST_F(CGP_RegistryTest, ABrokenStoreFailsEveryOperationQuietly)
{
    // The store file holds text that is not a database; every call fails, leaves its output alone
    // and does not rewrite the file.
    std::filesystem::create_directories(std::filesystem::path(m_strFile).parent_path());
    testing_support::WriteFile(m_strFile, "not a database");

    CGP_Registry reg(RegistryRoot::LocalMachine, kGameKey);
    EXPECT_FALSE(reg.Create());
    EXPECT_FALSE(reg.CreateKeyAllPerm());
    EXPECT_FALSE(reg.Open());
    uint32_t nValue = 5;
    EXPECT_FALSE(reg.ReadDword(L"ContentLen", nValue));
    EXPECT_FALSE(reg.WriteDword(L"ContentLen", 1));
    EXPECT_EQ(nValue, 5u);
    EXPECT_EQ(testing_support::ReadFile(m_strFile), "not a database");
}
