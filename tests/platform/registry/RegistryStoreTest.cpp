// Suite: threaded
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryKey.h"
#include "platform/text/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sqlite3.h>
#include <thread>

using namespace platform;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

const std::wstring kLauncherKey = L"SOFTWARE\\Brevanto Launcher";

// The bytes are stored exactly as given, with no terminator added.
RegistryValue Binary(std::string bytes)
{
    return RegistryValue{RegistryValueKind::Binary, std::move(bytes)};
}

RegistryValue String(const std::wstring& strText)
{
    // The text is stored in the UTF-16 form with a terminator that the RegistryStrings test pins
    // down.
    return RegistryValue{RegistryValueKind::String, EncodeRegistryString(strText)};
}

// Every test has a store file of its own, in a folder whose name has a space and non-ASCII text.
class RegistryStoreTest : public ::testing::Test
{
protected:
    RegistryKey CreateKey(const std::wstring& strPath, bool bAllAccess = false)
    {
        RegistryError error;
        std::optional<RegistryKey> key =
            RegistryKey::Create(RegistryRoot::LocalMachine, strPath, bAllAccess, &error);
        // On failure, the store's error text is shown alongside the check.
        EXPECT_TRUE(key) << ToUtf8(error.strText);
        return std::move(*key);
    }

    std::optional<RegistryKey> OpenKey(const std::wstring& strPath,
                                       RegistryAccess access = RegistryAccess::Read,
                                       RegistryError* pError = nullptr)
    {
        return RegistryKey::Open(RegistryRoot::LocalMachine, strPath, access, pError);
    }

    testing_support::TempDir m_dir;
    // The store lies in a subfolder that does not exist yet, so the first create must make the
    // folder. Its name has a space and non-ASCII UTF-8 bytes.
    std::string m_strFile = m_dir / "Brevanto \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B/registry.db";
    // Declared after the path, so the variable pointing the store at this file is set once the
    // path is known.
    testing_support::ScopedEnv m_env{"BREVANTO_REGISTRY", m_strFile};
};

} // namespace

TEST(RegistryStrings, EncodeAsUtf16WithTerminator)
{
    // Each UTF-16 unit is written little-endian, and two zero bytes follow as the terminator. "1"
    // becomes 31 00 plus 00 00, which is 4 bytes.
    EXPECT_EQ(EncodeRegistryString(L"1"), std::string("1\0\0\0", 4));
    // An empty string is still two bytes, just the terminator.
    EXPECT_EQ(EncodeRegistryString(L""), std::string(2, '\0'));
    // A code point above U+FFFF takes two units, a surrogate pair, so this two-character string
    // takes 6 bytes plus the terminator.
    EXPECT_EQ(EncodeRegistryString(L"\u0418\U0001F3AE"), std::string("\x18\x04\x3C\xD8\xAE\xDF\0\0", 8));

    EXPECT_EQ(DecodeRegistryString(EncodeRegistryString(L"\u0418\U0001F3AE x")), L"\u0418\U0001F3AE x");
    EXPECT_EQ(DecodeRegistryString(std::string("a\0b\0\0\0c\0", 8)), L"ab"); // up to the first terminator
    EXPECT_EQ(DecodeRegistryString(std::string("a\0b", 3)), L"a");           // no terminator, odd size
    EXPECT_EQ(DecodeRegistryString(std::string("\x3C\xD8", 2)), L"\uFFFD");  // lone surrogate
}

TEST(RegistryPath, FollowsTheEnvironment)
{
    testing_support::ScopedEnv noStore("BREVANTO_REGISTRY", "", true);
    {
        testing_support::ScopedEnv xdg("XDG_DATA_HOME", "/data/x");
        // XDG_DATA_HOME, when set, is where the store goes.
        EXPECT_EQ(RegistryStore::GetDefaultPath(), L"/data/x/brevanto/registry.db");
    }
    testing_support::ScopedEnv noXdg("XDG_DATA_HOME", "", true);
    testing_support::ScopedEnv home("HOME", "/home/someone");
    // Without XDG_DATA_HOME, the store goes under HOME's .local/share.
    EXPECT_EQ(RegistryStore::GetDefaultPath(), L"/home/someone/.local/share/brevanto/registry.db");
    testing_support::ScopedEnv store("BREVANTO_REGISTRY", "/somewhere/r.db");
    // The explicit store variable wins over both locations above.
    EXPECT_EQ(RegistryStore::GetDefaultPath(), L"/somewhere/r.db");
}

// Without a home folder of its own the store is nowhere, never in a shared folder such as /tmp.
TEST(RegistryPath, WithoutAHomeFolderThereIsNoStore)
{
    testing_support::ScopedEnv noStore("BREVANTO_REGISTRY", "", true);
    testing_support::ScopedEnv noXdg("XDG_DATA_HOME", "", true);
    {
        // A relative $HOME is no home: the password database's entry is taken instead.
        testing_support::ScopedEnv home("HOME", "relative/home");
        const std::wstring strPath = RegistryStore::GetDefaultPath();
        // Whatever path comes back must be absolute or empty, and must never be built on the
        // relative HOME.
        EXPECT_TRUE(strPath.empty() || strPath.front() == L'/') << ToUtf8(strPath);
        EXPECT_EQ(strPath.find(L"relative/home"), std::wstring::npos) << ToUtf8(strPath);
    }
    RegistryError error;
    // An empty path asks for a store that cannot exist. The failure is StoreUnusable, and its text
    // names the missing home folder.
    EXPECT_FALSE(RegistryStore::ForThread(L"", true, error));
    EXPECT_EQ(error.status, RegistryStatus::StoreUnusable);
    EXPECT_NE(error.strText.find(L"no home folder"), std::wstring::npos) << ToUtf8(error.strText);
}

// SQLite alone would make the store and its WAL files readable by everyone.
TEST_F(RegistryStoreTest, ANewStoreItsFolderAndItsWalFilesArePrivate)
{
    // With the umask at 0, any mode narrower than 0666 or 0777 must come from the store code
    // itself, not from the process umask.
    testing_support::ScopedUmask noMask(0);
    RegistryKey key = CreateKey(kLauncherKey);
    // The key stays open through the checks below, so the -wal and -shm files still exist to be
    // examined.
    ASSERT_TRUE(key.WriteValue(L"Name", String(L"value")));
    // The folder gets 0700 and each of the three files gets 0600.
    EXPECT_EQ(testing_support::FileMode(std::filesystem::path(m_strFile).parent_path()), 0700);
    for (const char* pszSuffix : {"", "-wal", "-shm"})
        EXPECT_EQ(testing_support::FileMode(m_strFile + pszSuffix), 0600) << pszSuffix;
}

// What an older launcher left readable by everyone is closed to others once a connection has
// proven the file a store of ours.
TEST_F(RegistryStoreTest, AnOpenStoreLeftOpenToAllIsClosedToOthers)
{
    CreateKey(kLauncherKey);
    ASSERT_EQ(chmod(m_strFile.c_str(), 0644), 0);
    // The open happens on a new thread, which has not used the store before, and only after the
    // mode was widened to 0644. It must narrow the file back to 0600.
    std::thread([this] { EXPECT_TRUE(OpenKey(kLauncherKey)); }).join();
    EXPECT_EQ(testing_support::FileMode(m_strFile), 0600);
}

TEST_F(RegistryStoreTest, ValuesKeepKindAndBytes)
{
    RegistryKey key = CreateKey(kLauncherKey + L"\\12");
    // Creating a key is what makes the store file.
    ASSERT_TRUE(std::filesystem::exists(m_strFile));

    // The set covers binary values of several sizes including zero, a string with non-ASCII text
    // and a surrogate pair, and the default value, whose name is empty.
    const std::pair<std::wstring, RegistryValue> values[] = {
        {L"ContentLen", Binary(std::string("\xE8\x03\x00\x00", 4))},
        {L"Flag", Binary(std::string("\x01", 1))},
        {L"Empty", Binary("")},
        {L"Name", String(L"Игра \U0001F3AE")},
        {L"", String(L"the default value")},
    };
    for (const auto& [strName, value] : values)
        ASSERT_TRUE(key.WriteValue(strName, value)) << ToUtf8(strName);

    // A second handle reads what the first one wrote, with the same kind and the same bytes.
    std::optional<RegistryKey> reader = OpenKey(kLauncherKey + L"\\12");
    ASSERT_TRUE(reader);
    for (const auto& [strName, value] : values) {
        std::optional<RegistryValue> read = reader->ReadValue(strName);
        ASSERT_TRUE(read) << ToUtf8(strName);
        EXPECT_EQ(read->kind, value.kind) << ToUtf8(strName);
        EXPECT_EQ(read->data, value.data) << ToUtf8(strName);
    }
    // Four letters, a space and the emoji's two units make 7 units. Adding the terminator gives 8
    // units, which is 16 bytes.
    EXPECT_EQ(reader->ReadValue(L"Name")->data.size(), (7u + 1u) * 2u); // the emoji is two units

    // Overwriting replaces kind and bytes; values list in the order they were first written.
    ASSERT_TRUE(key.WriteValue(L"Flag", String(L"1")));
    // The reader sees the overwrite at once. Flag keeps index 1, its place from first being
    // written, but its kind is now String.
    EXPECT_EQ(reader->ReadValue(L"Flag")->data, std::string("1\0\0\0", 4));
    std::optional<std::vector<RegistryNamedValue>> all = reader->GetValues();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 5u);
    EXPECT_EQ((*all)[1].strName, L"Flag");
    EXPECT_EQ((*all)[1].value.kind, RegistryValueKind::String);

    EXPECT_FALSE(reader->ReadValue(L"Missing"));
    // A missing value reads as empty and leaves NotFound in the handle's last error.
    EXPECT_EQ(reader->GetLastError().status, RegistryStatus::NotFound);
    ASSERT_TRUE(key.DeleteValue(L"ContentLen"));
    EXPECT_FALSE(reader->ReadValue(L"ContentLen"));
    // Deleting the same value a second time fails, also with NotFound.
    EXPECT_FALSE(key.DeleteValue(L"ContentLen"));
    EXPECT_EQ(key.GetLastError().status, RegistryStatus::NotFound);
}

TEST_F(RegistryStoreTest, KeyAndValueNamesIgnoreCaseButKeepIt)
{
    // A single trailing backslash is accepted and names the same key.
    RegistryKey key = CreateKey(L"SOFTWARE\\Brevanto Launcher\\");
    ASSERT_TRUE(key.WriteValue(L"LastGame", Binary("\x07")));

    // Lower-case and upper-case spellings, the latter with a trailing backslash, both reach the
    // same key and value.
    for (const wchar_t* pszPath : {L"software\\brevanto launcher", L"SOFTWARE\\BREVANTO LAUNCHER\\"}) {
        std::optional<RegistryKey> same = OpenKey(pszPath);
        ASSERT_TRUE(same) << ToUtf8(pszPath);
        ASSERT_TRUE(same->ReadValue(L"lastgame"));
        EXPECT_EQ(same->ReadValue(L"LASTGAME")->data, "\x07");
    }
    // Creating with yet another spelling opens the existing key, and writing LASTGAME replaces
    // LastGame. The one remaining value keeps its first spelling and takes the new data.
    RegistryKey again = CreateKey(L"Software\\BREVANTO launcher");
    ASSERT_TRUE(again.WriteValue(L"LASTGAME", Binary("\x08")));
    std::optional<std::vector<RegistryNamedValue>> values = key.GetValues();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].strName, L"LastGame");
    EXPECT_EQ((*values)[0].value.data, "\x08");

    std::optional<RegistryKey> software = OpenKey(L"SOFTWARE");
    ASSERT_TRUE(software);
    // A subkey name is listed with the case it was created with.
    EXPECT_EQ(software->GetSubkeyNames(), std::vector<std::wstring>{L"Brevanto Launcher"});

    // The two roots are separate trees.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, kLauncherKey, RegistryAccess::Read));
}

TEST_F(RegistryStoreTest, MalformedPathsAndNamesAreRefused)
{
    CreateKey(L"A\\B");
    // Refused paths are: a leading backslash, an empty middle part, a doubled trailing backslash,
    // an embedded NUL, and a lone surrogate. Each gives InvalidArgument on create and fails on
    // open.
    const std::wstring paths[] = {L"\\A", L"A\\\\B", L"A\\B\\\\", std::wstring(L"A\0B", 3), L"A\\\xD800"};
    for (const std::wstring& strPath : paths) {
        RegistryError error;
        EXPECT_FALSE(RegistryKey::Create(RegistryRoot::LocalMachine, strPath, false, &error))
            << ToUtf8(strPath);
        EXPECT_EQ(error.status, RegistryStatus::InvalidArgument) << ToUtf8(strPath);
        EXPECT_FALSE(OpenKey(strPath)) << ToUtf8(strPath);
    }
    RegistryKey key = CreateKey(L"A");
    // A NUL inside a value name is refused in the same way.
    EXPECT_FALSE(key.WriteValue(std::wstring(L"x\0y", 3), Binary("1")));
    EXPECT_EQ(key.GetLastError().status, RegistryStatus::InvalidArgument);
    // None of the refused creates left anything behind, so A still has only B.
    EXPECT_EQ(OpenKey(L"A")->GetSubkeyNames(), std::vector<std::wstring>{L"B"});
}

TEST_F(RegistryStoreTest, SubkeysEnumerateInCaseInsensitiveOrderFromASnapshot)
{
    // Upper-case folding puts '_' after the letters, as the platform orders names.
    for (const wchar_t* pszName : {L"b", L"Z", L"a_b", L"AB", L"12", L"3", L"A"})
        CreateKey(kLauncherKey + L"\\" + pszName);
    // '_' comes after 'Z' in upper-case folding, so "a_b" follows "AB". Names compare character by
    // character, so "12" comes before "3".
    const std::vector<std::wstring> expected = {L"12", L"3", L"A", L"AB", L"a_b", L"b", L"Z"};

    std::optional<RegistryKey> key = OpenKey(kLauncherKey);
    ASSERT_TRUE(key);
    std::vector<std::wstring> seen;
    // Indexes are walked from 0 until one returns nothing. A key created after index 2 must not
    // appear, because the names were taken when index 0 was read.
    for (uint32_t i = 0;; ++i) {
        std::optional<std::wstring> strName = key->EnumSubkey(i);
        if (!strName)
            break;
        seen.push_back(*strName);
        if (i == 2)
            CreateKey(kLauncherKey + L"\\0 added meanwhile"); // not part of this pass
    }
    EXPECT_EQ(seen, expected);
    // Running past the end leaves NotFound as the last error.
    EXPECT_EQ(key->GetLastError().status, RegistryStatus::NotFound);
    // Asking for index 0 again takes a new snapshot. The new name sorts first, since '0' comes
    // before '1'.
    EXPECT_EQ(key->EnumSubkey(0), L"0 added meanwhile"); // index 0 starts a new pass
    // There are now 8 names, so index 7 is Z and index 8 is past the end.
    EXPECT_EQ(key->EnumSubkey(7), L"Z");
    EXPECT_FALSE(key->EnumSubkey(8));

    std::optional<RegistryKey> leaf = OpenKey(kLauncherKey + L"\\A");
    ASSERT_TRUE(leaf);
    EXPECT_FALSE(leaf->EnumSubkey(0));
}

TEST_F(RegistryStoreTest, ReadOnlyHandlesRefuseWrites)
{
    RegistryKey writer = CreateKey(kLauncherKey);
    ASSERT_TRUE(writer.WriteValue(L"Lang", String(L"en")));
    EXPECT_TRUE(writer.IsWritable());

    std::optional<RegistryKey> reader = OpenKey(kLauncherKey);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->IsWritable());
    EXPECT_FALSE(reader->WriteValue(L"Lang", String(L"ru")));
    // A handle opened for reading only refuses writes with AccessDenied, and no value changes.
    EXPECT_EQ(reader->GetLastError().status, RegistryStatus::AccessDenied);
    EXPECT_FALSE(reader->WriteValue(L"New", Binary("1")));
    EXPECT_FALSE(reader->DeleteValue(L"Lang"));
    EXPECT_EQ(reader->ReadValue(L"Lang")->data, EncodeRegistryString(L"en"));
    EXPECT_FALSE(reader->ReadValue(L"New"));

    std::optional<RegistryKey> readWrite = OpenKey(kLauncherKey, RegistryAccess::ReadWrite);
    ASSERT_TRUE(readWrite);
    // A second handle opened ReadWrite can write, and the read-only handle sees the result.
    EXPECT_TRUE(readWrite->WriteValue(L"Lang", String(L"ru")));
    EXPECT_EQ(reader->ReadValue(L"Lang")->data, EncodeRegistryString(L"ru"));
}

TEST_F(RegistryStoreTest, ReadsAndDeletesNeverCreateTheStore)
{
    RegistryError error;
    // Opening a key when no store exists yet gives NotFound.
    EXPECT_FALSE(OpenKey(kLauncherKey, RegistryAccess::Read, &error));
    EXPECT_EQ(error.status, RegistryStatus::NotFound);
    EXPECT_FALSE(OpenKey(L"", RegistryAccess::ReadWrite));
    EXPECT_FALSE(RegistryKey::Delete(RegistryRoot::LocalMachine, kLauncherKey));
    // None of these calls created even the store's folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_strFile).parent_path()));

    // A zero-length file is not a store yet; a read leaves it so, a create makes it one.
    std::filesystem::create_directories(std::filesystem::path(m_strFile).parent_path());
    // A zero-length file is not yet a store. Opening the root fails and leaves the file at size 0,
    // while a create turns it into a store.
    WriteFile(m_strFile, "");
    EXPECT_FALSE(OpenKey(L""));
    EXPECT_EQ(std::filesystem::file_size(m_strFile), 0u);
    CreateKey(kLauncherKey);
    EXPECT_TRUE(OpenKey(kLauncherKey));
}

TEST_F(RegistryStoreTest, DeletingAKeyRemovesItsTree)
{
    RegistryKey game = CreateKey(kLauncherKey + L"\\12\\Patches\\1");
    ASSERT_TRUE(game.WriteValue(L"Size", Binary("\x01\x02")));
    RegistryKey sibling = CreateKey(kLauncherKey + L"\\13");
    ASSERT_TRUE(sibling.WriteValue(L"Size", Binary("\x03")));

    // Deleting 12 removes it together with Patches and 1 below it, and the sibling 13 with its
    // value is untouched.
    ASSERT_TRUE(RegistryKey::Delete(RegistryRoot::LocalMachine, kLauncherKey + L"\\12"));
    EXPECT_FALSE(OpenKey(kLauncherKey + L"\\12"));
    EXPECT_FALSE(OpenKey(kLauncherKey + L"\\12\\Patches\\1"));
    EXPECT_EQ(OpenKey(kLauncherKey)->GetSubkeyNames(), std::vector<std::wstring>{L"13"});
    EXPECT_EQ(OpenKey(kLauncherKey + L"\\13")->ReadValue(L"Size")->data, "\x03");

    // A handle to a deleted key finds nothing and cannot write, even after the path is remade.
    EXPECT_FALSE(game.ReadValue(L"Size"));
    // The handle still points at the deleted key, so reading and writing both find nothing.
    EXPECT_FALSE(game.WriteValue(L"Size", Binary("\x09")));
    EXPECT_EQ(game.GetLastError().status, RegistryStatus::NotFound);
    // Remaking the same path creates a new key. The old handle still cannot write to it, and the
    // new key has no Size value.
    CreateKey(kLauncherKey + L"\\12\\Patches\\1");
    EXPECT_FALSE(game.WriteValue(L"Size", Binary("\x09")));
    EXPECT_FALSE(OpenKey(kLauncherKey + L"\\12\\Patches\\1")->ReadValue(L"Size"));

    RegistryError error;
    // The root itself cannot be deleted, which gives AccessDenied. A path that does not exist
    // gives NotFound.
    EXPECT_FALSE(RegistryKey::Delete(RegistryRoot::LocalMachine, L"", &error));
    EXPECT_EQ(error.status, RegistryStatus::AccessDenied);
    EXPECT_FALSE(RegistryKey::Delete(RegistryRoot::LocalMachine, L"NoSuchKey", &error));
    EXPECT_EQ(error.status, RegistryStatus::NotFound);
}

TEST_F(RegistryStoreTest, AllAccessIsRecordedForNewKeysAndInherited)
{
    CreateKey(L"SOFTWARE\\Plain");
    // All access is recorded for a new key created with the flag, and a later subkey inherits it
    // without asking.
    EXPECT_TRUE(CreateKey(kLauncherKey, true).HasAllAccess());
    EXPECT_TRUE(CreateKey(kLauncherKey + L"\\12").HasAllAccess()); // inherited by later subkeys
    EXPECT_TRUE(OpenKey(kLauncherKey)->HasAllAccess());
    // Asking for all access on a key that already exists does not change it.
    EXPECT_FALSE(CreateKey(L"SOFTWARE\\Plain", true).HasAllAccess()); // an existing key keeps its access
    // SOFTWARE was created earlier as a parent of Plain, without the flag.
    EXPECT_FALSE(OpenKey(L"SOFTWARE")->HasAllAccess());               // created before, as a parent
}

TEST_F(RegistryStoreTest, AStoreReplacedOnDiskIsOpenedAfresh)
{
    ASSERT_TRUE(CreateKey(kLauncherKey).WriteValue(L"Old", Binary("1")));
    // The whole folder is removed while this thread may still hold a connection to the old file.
    std::filesystem::remove_all(std::filesystem::path(m_strFile).parent_path());
    EXPECT_FALSE(OpenKey(kLauncherKey));
    // A failed open must not recreate the removed file.
    EXPECT_FALSE(std::filesystem::exists(m_strFile));

    ASSERT_TRUE(CreateKey(L"Fresh").WriteValue(L"New", Binary("2")));
    EXPECT_FALSE(OpenKey(kLauncherKey));
    // The next create makes a fresh store holding only the new key.
    EXPECT_EQ(OpenKey(L"Fresh")->ReadValue(L"New")->data, "2");
}

namespace {

// Writes a database directly through SQLite and returns the resulting bytes. The caller's check
// that they are non-empty is what shows a file was made.
std::string MakeSqliteFile(const std::string& strFile, const char* pszSql)
{
    sqlite3* pDb = nullptr;
    sqlite3_open(strFile.c_str(), &pDb);
    sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr);
    sqlite3_close(pDb);
    return ReadFile(strFile);
}

// A real store at $BREVANTO_REGISTRY, made and closed on its own thread so that everything is in
// the main file, then with the pages after the first overwritten.
std::string MakeDamagedStore(const std::string& strFile)
{
    std::thread maker([] {
        // Fifty keys, each with a 100-byte value, make the store span more than the first page.
        for (int i = 0; i < 50; ++i) {
            std::optional<RegistryKey> key =
                RegistryKey::Create(RegistryRoot::LocalMachine, FormatW(L"SOFTWARE\\Key %d", i));
            if (key)
                key->WriteValue(L"Data", RegistryValue{RegistryValueKind::Binary, std::string(100, 'x')});
        }
    });
    maker.join();
    std::string bytes = ReadFile(strFile);
    // The first 4096 bytes are kept so the file still begins like an SQLite database. Every byte
    // after them is overwritten with a pattern that changes with the offset.
    for (size_t i = 4096; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
    WriteFile(strFile, bytes);
    return bytes;
}

} // namespace

TEST_F(RegistryStoreTest, FilesThatAreNotOurStoreFailEveryOperationAndStayUntouched)
{
    struct Case
    {
        const char* pszName;
        // Each maker builds a file and returns its bytes as they were before any registry call.
        std::string (*make)(const std::string& strFile);
        // This text must appear in the error message for that case.
        const char* pszReason;
    } cases[] = {
        {"text", [](const std::string& f) { return WriteFile(f, "key=value\n"), ReadFile(f); },
         "not a SQLite"},
        {"short header",
         [](const std::string& f) { return WriteFile(f, std::string("SQLite format 3\0", 16)), ReadFile(f); },
         "not a SQLite"},
        {"foreign database",
         [](const std::string& f) {
             return MakeSqliteFile(f, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         },
         "another program"},
        {"foreign database with an id",
         [](const std::string& f) {
             // 305419896 is 0x12345678 in hex, which is the form the message is expected to show.
             return MakeSqliteFile(f, "PRAGMA application_id = 305419896; CREATE TABLE t(x);");
         },
         "0x12345678"},
        {"foreign database in WAL mode",
         [](const std::string& f) {
             return MakeSqliteFile(f, "PRAGMA journal_mode = WAL; CREATE TABLE t(x);");
         },
         "another program"},
        {"damaged store", MakeDamagedStore, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        testing_support::TempDir dir;
        // Every case gets a fresh folder and a file name with a space and a non-ASCII byte pair.
        // The error text must include that full path.
        const std::string strFile = dir / "not ours \xC3\xA9.db";
        testing_support::ScopedEnv env("BREVANTO_REGISTRY", strFile);
        const std::string before = c.make(strFile);
        ASSERT_FALSE(before.empty());

        RegistryError error;
        // Create, ReadWrite open of the root, Read open and Delete must all fail. The failure
        // status is StoreUnusable wherever it is checked.
        EXPECT_FALSE(RegistryKey::Create(RegistryRoot::LocalMachine, kLauncherKey, true, &error));
        EXPECT_EQ(error.status, RegistryStatus::StoreUnusable);
        EXPECT_NE(error.strText.find(FromUtf8(strFile)), std::wstring::npos) << ToUtf8(error.strText);
        EXPECT_NE(ToUtf8(error.strText).find(c.pszReason), std::string::npos) << ToUtf8(error.strText);
        EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, L"", RegistryAccess::ReadWrite, &error));
        EXPECT_EQ(error.status, RegistryStatus::StoreUnusable);
        EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, L"SOFTWARE\\Key 1", RegistryAccess::Read));
        EXPECT_FALSE(RegistryKey::Delete(RegistryRoot::LocalMachine, L"SOFTWARE", &error));
        EXPECT_EQ(error.status, RegistryStatus::StoreUnusable);

        // The bytes are compared with == inside EXPECT_TRUE, so a failure does not print the whole
        // file. Any repair, journal change or write would make them differ.
        EXPECT_TRUE(ReadFile(strFile) == before) << "the file was changed";
    }
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNoValue)
{
    // The store file does not exist yet: the writers also race to create it.
    constexpr int kThreads = 4;
    // Four threads with 60 values each give 240 values under one key.
    constexpr int kValuesEach = 60;
    // All threads wait on this counter, so they reach the store, which does not exist yet, at
    // about the same moment.
    std::atomic<int> nReady{0};
    std::atomic<int> nFailures{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            nReady.fetch_add(1);
            while (nReady.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kValuesEach; ++i) {
                // Each write on a handle of its own, as threads that each construct their object.
                std::optional<RegistryKey> key =
                    RegistryKey::Create(RegistryRoot::LocalMachine, kLauncherKey + L"\\12");
                std::optional<RegistryKey> own = RegistryKey::Create(
                    RegistryRoot::LocalMachine, FormatW(L"%ls\\Writer %d\\%d", kLauncherKey.c_str(), t, i));
                // Any failed create or write is counted rather than asserted, because it happens
                // on a worker thread.
                if (!key || !own ||
                    !key->WriteValue(FormatW(L"T%d-%d", t, i), Binary(std::string(1, char(i)))))
                    nFailures.fetch_add(1);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(nFailures.load(), 0);

    std::optional<RegistryKey> key = OpenKey(kLauncherKey + L"\\12");
    ASSERT_TRUE(key);
    std::optional<std::vector<RegistryNamedValue>> values = key->GetValues();
    ASSERT_TRUE(values);
    // A lost write, or one value overwriting another, would leave fewer than 240.
    EXPECT_EQ(values->size(), static_cast<size_t>(kThreads * kValuesEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValuesEach; ++i) {
            std::optional<RegistryValue> value = key->ReadValue(FormatW(L"T%d-%d", t, i));
            ASSERT_TRUE(value) << t << " " << i;
            EXPECT_EQ(value->data, std::string(1, char(i)));
        }
        std::optional<RegistryKey> writer = OpenKey(FormatW(L"%ls\\Writer %d", kLauncherKey.c_str(), t));
        ASSERT_TRUE(writer);
        // Each thread also created 60 keys of its own under its Writer key.
        EXPECT_EQ(writer->GetSubkeyNames()->size(), static_cast<size_t>(kValuesEach));
    }
}

// An installer's brevanto-reg runs while the launcher holds the store on one thread and opens
// it on another. Opening must not drop the first thread's locks (POSIX locks go with any
// descriptor closed in the process), or the installer's process takes itself for the last
// user, checkpoints and deletes the WAL under the launcher, and the store reads as damaged.
TEST_F(RegistryStoreTest, OpeningOnAnotherThreadKeepsTheStoreWholeForOtherProcesses)
{
    // This handle stays open on the main thread for all three rounds.
    RegistryKey first = CreateKey(kLauncherKey + L"\\12", true);
    ASSERT_TRUE(first.WriteValue(L"installed", Binary("\x00")));
    const std::string strReg = testing_support::BinPath("brevanto-reg");
    // Each round opens the store on another thread, runs the registry tool as a separate process,
    // then writes through the first handle. The round number is the byte written.
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        // The thread opens its own handle, writes and ends while the main thread's handle is still
        // open.
        std::thread other([&] {
            RegistryError error;
            std::optional<RegistryKey> key =
                RegistryKey::Create(RegistryRoot::LocalMachine, kLauncherKey + L"\\12", true, &error);
            ASSERT_TRUE(key) << ToUtf8(error.strText);
            EXPECT_TRUE(key->WriteValue(L"loading", Binary("\x01")));
        });
        other.join();
        // The separate process must find the store whole and exit with 0.
        testing_support::RunResult result =
            testing_support::Run({strReg, "query", "HKLM\\SOFTWARE\\Brevanto Launcher\\12"});
        EXPECT_EQ(result.nExitCode, 0) << result.strErr;
        // The write through the first handle must still succeed after the other process has come
        // and gone.
        EXPECT_TRUE(first.WriteValue(L"installed", Binary(std::string(1, static_cast<char>(nRound)))))
            << ToUtf8(first.GetLastError().strText);
        // A fresh thread reads the byte back, so it sees what is in the store rather than state
        // held by the main thread.
        std::thread reader([&] {
            std::optional<RegistryKey> key = OpenKey(kLauncherKey + L"\\12");
            ASSERT_TRUE(key);
            std::optional<RegistryValue> value = key->ReadValue(L"installed");
            ASSERT_TRUE(value);
            EXPECT_EQ(value->data, std::string(1, static_cast<char>(nRound)));
        });
        reader.join();
    }
}
