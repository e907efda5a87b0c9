/*
 * Checks how the catalogue settings code builds an ordered list of game records from game keys in
 * a registry store, saves that order back, refreshes one game's state, handles a game asked for on
 * the command line, and resolves executable and games folders. Each test runs in a fresh temporary
 * folder. The fixture points BREVANTO_REGISTRY at a store file in that folder and sends the
 * session log there, so keys written by one test never reach another. Helpers write game keys the
 * way installers leave them, set or read the stored Order text, and load the catalogue into an
 * OwnedGames that frees its records.
 */
#include "catalogue/CatalogueSettings.h"

#include "CatalogueTestSupport.h"
#include "catalogue/GameRecords.h"
#include "platform/registry/RegistryKey.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace catalogue_test;
using platform::RegistryRoot;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Parent of every game key, since GameKey appends the id below this path. It also holds the Order
// and GamesInstallPath values that the code under test reads and writes.
const std::wstring kLauncherKey = L"SOFTWARE\\Brevanto Launcher";

class CatalogueSettingsTest : public ::testing::Test
{
protected:
    // The constructor body runs after the members are built, so m_strInstall already names a
    // folder inside the temporary directory.
    CatalogueSettingsTest() { std::filesystem::create_directories(m_strInstall); }

    // An installed game: its key, its install folder and its executable.
    void AddInstalled(const std::string& strId, uint8_t nUpdate = 0)
    {
        std::filesystem::create_directories(m_strInstall + "/" + strId);
        WriteFile(m_strInstall + "/" + strId + "/game", "#!/bin/sh\n");
        // installed=1 and loading=0, with a real folder and a relative executable name inside it.
        // This is the one combination that SkipsKeysThatAreNoGame shows the loader keeps when the
        // game is installed.
        WriteGameKey(strId, 1, 0, nUpdate, m_strInstall + "/" + strId, "game");
    }
    // installed=0 and loading=1, with no folder or executable. The loader still lists such a key
    // as a game.
    void AddPending(const std::string& strId) { WriteGameKey(strId, 0, 1); }
    void SetOrder(const std::wstring& strOrder)
    {
        CGP_Registry key(RegistryRoot::LocalMachine, kLauncherKey);
        // An ASSERT inside a void helper leaves only the helper. The calling test goes on, and the
        // failure also shows up later as a mismatch.
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.WriteString(L"Order", strOrder));
    }
    std::wstring StoredOrder()
    {
        // A missing key or value yields the text "(none)", so an absent Order can be told apart
        // from an empty one.
        std::optional<platform::RegistryKey> key = platform::RegistryKey::Open(
            RegistryRoot::LocalMachine, kLauncherKey, platform::RegistryAccess::Read);
        std::optional<platform::RegistryValue> value = key ? key->ReadValue(L"Order") : std::nullopt;
        return value ? platform::DecodeRegistryString(value->data) : L"(none)";
    }
    std::vector<std::wstring> Load(const std::wstring& strCommandLine = L"launcher")
    {
        // A fresh OwnedGames on each call means every load starts from an empty array and its
        // records are freed on return. Only the ids, in array order, are kept.
        OwnedGames games;
        LoadSettings(games.arrGames, W(m_strDownload), strCommandLine);
        return games.Ids();
    }
    uint8_t ReadStateByte(const std::string& strId, const wchar_t* pszName, uint8_t nPreset = 0xEE)
    {
        CGP_Registry key(RegistryRoot::LocalMachine, GameKey(strId));
        key.Open();
        // nPreset receives the value read. When the key or value is absent it keeps 0xEE, which
        // tells an absent byte apart from a stored 0 or 1.
        key.ReadByte(pszName, nPreset);
        return nPreset;
    }

    // m_dir must stay declared first, because the store, log and folder members below are built
    // from its path during construction.
    testing_support::TempDir m_dir;
    // UnusableStoreGivesOnlyTheCommandLineGame shows that this variable chooses the store file, so
    // every key these tests touch lives inside the temporary folder.
    testing_support::ScopedEnv m_env{"BREVANTO_REGISTRY", m_dir / "registry.db"};
    ScopedLog m_log{m_dir / "Exception.log"};
    std::string m_strDownload = m_dir / "download";
    std::string m_strInstall = m_dir / "games";
};

using Ids = std::vector<std::wstring>;

} // namespace

TEST_F(CatalogueSettingsTest, BuildsTheCatalogueInTheStoredOrder)
{
    // The cases show the placement rule. First come the games the order does not name, in reverse
    // enumeration order. Next comes a command-line game that the order does not name. Last come
    // the named ones, in order. With keys 3, 5 and 8 and order "5 3 ", game 8 is unnamed and
    // leads, giving 8 5 3; adding ID:12 puts 12 between 8 and 5.
    struct Case
    {
        const char* pszWhat;
        std::wstring strOrder;
        std::wstring strCommandLine;
        Ids expected;
    } cases[] = {
        {"ordered games after the unnamed one", L"5 3 ", L"launcher", {L"8", L"5", L"3"}},
        {"no trailing space", L"5 3", L"launcher", {L"8", L"5", L"3"}},
        {"an id named twice counts once", L"5 3 5 3 ", L"launcher", {L"8", L"5", L"3"}},
        {"unknown ids are ignored", L"99 5 x 3 ", L"launcher", {L"8", L"5", L"3"}},
        {"no order: enumeration order reversed", L"", L"launcher", {L"8", L"5", L"3"}},
        {"a leading space ends the split", L" 3 5 8 ", L"launcher", {L"8", L"5", L"3"}},
        {"every game named", L"3 8 5 ", L"launcher", {L"3", L"8", L"5"}},
        {"command-line game before the ordered, after the unnamed",
         L"5 3 ",
         L"launcher ID:12",
         {L"8", L"12", L"5", L"3"}},
        {"command-line game named in the order takes its place",
         L"5 12 3 ",
         L"launcher ID:12",
         {L"8", L"5", L"12", L"3"}},
        {"command-line game that has a key", L"5 3 ", L"launcher ID:5", {L"8", L"5", L"3"}},
        {"an empty command-line id", L"5 3 ", L"launcher ID:", {L"8", L"5", L"3"}},
        {"a command-line id that is no game id", L"5 3 ", L"launcher ID:../../x", {L"8", L"5", L"3"}},
    };
    // The keys are written once. Each case only rewrites Order, and Load builds a new catalogue,
    // so the cases do not depend on one another.
    AddInstalled("3");
    AddInstalled("5");
    AddInstalled("8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        SetOrder(c.strOrder);
        EXPECT_EQ(Load(c.strCommandLine), c.expected);
    }
    // The log file collects text from every case, so finding the rejected id anywhere in it is
    // enough.
    EXPECT_NE(m_log.Text().find("Ignored game id:../../x\r\n"), std::string::npos);
}

TEST_F(CatalogueSettingsTest, UnnamedGamesComeFirstInReverse)
{
    AddPending("8");
    AddPending("9");
    AddInstalled("1");
    SetOrder(L"1 ");
    // Pending 8 and 9 are not in the order. They lead in reverse enumeration, 9 before 8, ahead of
    // the named 1.
    EXPECT_EQ(Load(), (Ids{L"9", L"8", L"1"}));
}

TEST_F(CatalogueSettingsTest, SkipsKeysThatAreNoGame)
{
    AddInstalled("1");
    AddPending("2");
    WriteGameKey("3", 0, 0);                                      // neither installed nor pending
    WriteGameKey("4", 1, 0, 0, m_strInstall + "/4", "game");      // installed, files gone
    WriteGameKey("5", 1, 0, 0, m_strInstall + "/1", "../1/game"); // outside its folder
    WriteGameKey("6", 1, 0, 0, m_strInstall + "/1", m_strInstall + "/1/game"); // absolute
    WriteGameKey("7", 1, 0, 0, "", "bin/sh");                                  // no install folder
    WriteGameKey("8", 1, 0, 0, m_strInstall + "/1", "");                       // no executable name
    // These key names are no game ids: a path, a ten-digit number and letters. The first two are
    // expected in the log below, and the abc key must still open afterwards.
    WriteGameKey("../../x", 0, 1);
    WriteGameKey("1234567890", 0, 1);
    WriteGameKey("abc", 0, 1);
    {
        CGP_Registry key(RegistryRoot::LocalMachine, GameKey("9"));
        key.Create();
    } // no values
    // No Order value is stored, so both surviving games are unnamed and come in reverse
    // enumeration order.
    EXPECT_EQ(Load(), (Ids{L"2", L"1"}));

    const std::string strLog = m_log.Text();
    EXPECT_NE(strLog.find("Ignored game key:../../x\r\n"), std::string::npos);
    EXPECT_NE(strLog.find("Ignored game key:1234567890\r\n"), std::string::npos);
    EXPECT_NE(strLog.find("Bad LaunchFile ID:5\r\n"), std::string::npos);
    EXPECT_NE(strLog.find("Bad LaunchFile ID:6\r\n"), std::string::npos);
    // Skipped keys stay as they are.
    EXPECT_EQ(ReadStateByte("4", L"installed"), 1);
    EXPECT_EQ(ReadStateByte("3", L"installed"), 0);
    // Loading does not delete the key named abc either; Open still succeeds on it.
    EXPECT_TRUE(CGP_Registry(RegistryRoot::LocalMachine, GameKey("abc")).Open());
}

TEST_F(CatalogueSettingsTest, RecordsCarryTheKeysState)
{
    AddInstalled("1");
    AddPending("2");
    AddInstalled("3", 1);
    WriteAssets(m_strDownload + "/1", "One&&The first");
    OwnedGames games;
    LoadSettings(games.arrGames, W(m_strDownload), L"launcher ID:4");
    // With no Order value, 3 2 1 come in reverse enumeration order. Game 4 has no key and follows
    // them as the command-line game.
    ASSERT_EQ(games.Ids(), (Ids{L"3", L"2", L"1", L"4"}));

    tagGames* p1 = games.arrGames.Find(L"1");
    // Only game 1 has asset files in the download folder. So only its record reports assets loaded
    // and takes its name from the briefing text before &&.
    EXPECT_TRUE(p1->bInstalled && p1->bDownloaded && p1->bAssetsLoaded);
    EXPECT_FALSE(p1->bUpdate);
    EXPECT_EQ(p1->GetName(), L"One");
    tagGames* p2 = games.arrGames.Find(L"2");
    EXPECT_FALSE(p2->bInstalled || p2->bDownloaded || p2->bAssetsLoaded);
    EXPECT_TRUE(games.arrGames.Find(L"3")->bUpdate);
    tagGames* p4 = games.arrGames.Find(L"4");
    // Game 4 has no key, so its record is not installed, no worker has started for it and it has
    // no assets.
    EXPECT_FALSE(p4->bInstalled || p4->bWorkerStarted || p4->bAssetsLoaded);
    // rfind at position 0 only matches at the start, so this checks that the log begins with the
    // LoadSettings line.
    EXPECT_EQ(m_log.Text().rfind("LoadSettings\r\n", 0), 0u);

    // The command-line game takes only the installed state from its key.
    OwnedGames again;
    LoadSettings(again.arrGames, W(m_strDownload), L"launcher ID:3");
    tagGames* p3 = again.arrGames.Find(L"3");
    // Key 3 holds update byte 1, yet as the command-line game its bUpdate stays false. bDownloaded
    // is set together with bInstalled.
    EXPECT_TRUE(p3->bInstalled && p3->bDownloaded);
    EXPECT_FALSE(p3->bUpdate);
}

TEST_F(CatalogueSettingsTest, UnusableStoreGivesOnlyTheCommandLineGame)
{
    const std::string strStore = m_dir / "not-a-store.db";
    // A file of 4096 'x' bytes is no valid store. The check below confirms that neither loading
    // nor a failed save writes to it.
    WriteFile(strStore, std::string(4096, 'x'));
    // This inner ScopedEnv overrides the fixture's variable for this test only.
    testing_support::ScopedEnv env("BREVANTO_REGISTRY", strStore);
    EXPECT_EQ(Load(L"launcher ID:12"), (Ids{L"12"}));
    EXPECT_FALSE(SaveOrder(L"12 "));
    EXPECT_EQ(ReadFile(strStore), std::string(4096, 'x'));
}

TEST_F(CatalogueSettingsTest, OversizedOrderIsIgnoredAndLong)
{
    AddInstalled("3");
    AddInstalled("5");
    AddInstalled("8");
    // Ids repeated a thousand times: far beyond a string read, still read and split once.
    std::wstring strRepeated;
    for (int i = 0; i < 1000; ++i)
        strRepeated += L"5 3 ";
    SetOrder(strRepeated);
    // Repeated ids keep only one place each, so 8 is still the only unnamed game and leads.
    EXPECT_EQ(Load(), (Ids{L"8", L"5", L"3"}));

    // A megabyte of text is damage: the order is dropped, the games are all there.
    SetOrder(std::wstring(1024 * 1024, L'7'));
    // With the order dropped, all three games are unnamed, and reverse enumeration gives 8 5 3
    // again.
    EXPECT_EQ(Load(), (Ids{L"8", L"5", L"3"}));
    EXPECT_NE(m_log.Text().find("Order too long, ignored:"), std::string::npos);
}

TEST_F(CatalogueSettingsTest, OrderSurvivesARoundTrip)
{
    // 120 nine-digit ids: the order text is longer than a plain string read takes.
    for (int i = 0; i < 120; ++i)
        AddPending(std::to_string(100000000 + i * 7919));
    AddPending("42");
    AddPending("43");
    OwnedGames games;
    LoadSettings(games.arrGames, W(m_strDownload), L"launcher");
    // The catalogue holds the 120 generated ids plus 42 and 43.
    ASSERT_EQ(games.arrGames.GetSize(), 122u);

    // Changes of a run: a new game first, one moved to the end, one removed.
    AddPending("77");
    // The array takes the released pointer, so OwnedGames frees the new record with the others.
    games.arrGames.InsertAt(0, CreateGameRecord(L"77", W(m_strDownload)).release());
    tagGames* p43 = games.arrGames.Find(L"43");
    ASSERT_TRUE(games.arrGames.Remove(p43));
    // Remove followed by Add moves 43 to the end without freeing it; the same array keeps owning
    // it.
    games.arrGames.Add(p43);
    CGameArray arrRemoved;
    // MoveToRemoved takes 42 out of the catalogue into arrRemoved. Records there are not freed by
    // OwnedGames, hence the delete loop below.
    ASSERT_TRUE(MoveToRemoved(games.arrGames, arrRemoved, games.arrGames.Find(L"42")));
    const Ids expected = games.Ids();
    ASSERT_TRUE(SaveOrder(games.arrGames));
    EXPECT_EQ(StoredOrder(), BuildOrderText(games.arrGames));
    for (tagGames* pGame : arrRemoved.TakeAll())
        delete pGame;

    WriteGameKey("42", 0, 0); // removed: neither installed nor pending
    // The reload must reproduce the saved order, including the new 77, whose key was added above.
    EXPECT_EQ(Load(), expected);
}

TEST_F(CatalogueSettingsTest, OrderTextEndsEveryIdWithASpace)
{
    OwnedGames games;
    for (const wchar_t* pszId : {L"12", L"7", L"31"}) {
        auto pGame = std::make_unique<tagGames>();
        CopyToFixed(pGame->szID, pszId);
        games.arrGames.Add(pGame.release());
    }
    // Every id is followed by one space, so three ids give a trailing space.
    EXPECT_EQ(BuildOrderText(games.arrGames), L"12 7 31 ");
    ASSERT_TRUE(SaveOrder(games.arrGames));
    EXPECT_EQ(StoredOrder(), L"12 7 31 ");

    OwnedGames none;
    ASSERT_TRUE(SaveOrder(none.arrGames));
    // An empty catalogue stores an empty string, not a missing value, since StoredOrder would
    // return "(none)" for a missing one.
    EXPECT_EQ(StoredOrder(), L"");
}

TEST_F(CatalogueSettingsTest, StartUpRefreshSetsInstalledAndLogs)
{
    AddInstalled("12");
    AddPending("7");
    // Each case starts with bInstalled set the wrong way, so the refresh has to overwrite it from
    // the key. A missing key reads as installed 0 and loading 0. Each call logs two lines: id and
    // name, then the two state bytes.
    struct Case
    {
        const wchar_t* pszId;
        bool bInstalledBefore;
        bool bInstalledAfter;
        const char* pszLog;
    } cases[] = {
        {L"12", false, true, "ID:12   Name:Twelve\r\ninstaled:1   loading:0\r\n"},
        {L"7", true, false, "ID:7   Name:Twelve\r\ninstaled:0   loading:1\r\n"},
        {L"99", true, false, "ID:99   Name:Twelve\r\ninstaled:0   loading:0\r\n"}, // no key
    };
    for (const Case& c : cases) {
        tagGames game;
        CopyToFixed(game.szID, c.pszId);
        CopyToFixed(game.szName, L"Twelve");
        game.bInstalled = c.bInstalledBefore;
        // The log is sliced at its earlier length, so only the text this call adds is compared.
        const size_t nBefore = m_log.Text().size();
        RefreshGameState(game);
        EXPECT_EQ(game.bInstalled, c.bInstalledAfter) << c.pszId;
        EXPECT_EQ(m_log.Text().substr(nBefore), c.pszLog);
    }
}

TEST_F(CatalogueSettingsTest, CommandLineRequestMarksTheDownload)
{
    AddInstalled("5");
    for (const char* pszId : {"5", "12"}) {
        std::filesystem::create_directories(m_strDownload + "/" + pszId);
        // The trialinstaller_c marker in each download folder shows whether a request removed it.
        WriteFile(m_strDownload + "/" + pszId + "/trialinstaller_c", "");
    }

    // A new game: its key is made and marked, its old installed marker goes.
    EXPECT_EQ(RequestCommandLineGame(L"launcher ID:12", W(m_strDownload)), L"12");
    EXPECT_EQ(ReadStateByte("12", L"installed"), 0);
    EXPECT_EQ(ReadStateByte("12", L"loading"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_strDownload + "/12/trialinstaller_c"));
    // The key made for 12 must report all access when it is reopened for reading.
    EXPECT_TRUE(
        platform::RegistryKey::Open(RegistryRoot::LocalMachine, GameKey("12"), platform::RegistryAccess::Read)
            ->HasAllAccess());

    // An installed game is left alone.
    EXPECT_EQ(RequestCommandLineGame(L"launcher ID:5", W(m_strDownload)), L"5");
    EXPECT_EQ(ReadStateByte("5", L"installed"), 1);
    EXPECT_EQ(ReadStateByte("5", L"loading"), 0);
    EXPECT_TRUE(std::filesystem::exists(m_strDownload + "/5/trialinstaller_c"));

    // No request, or one for something that is no game id: nothing is made.
    EXPECT_EQ(RequestCommandLineGame(L"launcher", W(m_strDownload)), std::nullopt);
    EXPECT_EQ(RequestCommandLineGame(L"launcher ID:../../x", W(m_strDownload)), std::nullopt);
    // Any text after the id gives no request.
    EXPECT_EQ(RequestCommandLineGame(L"launcher ID:12 --verbose", W(m_strDownload)), std::nullopt);
    // A ten-digit id fails before any key is made.
    EXPECT_EQ(MarkDownloadRequested(L"1234567890"), DownloadRequest::Failed);
    std::optional<platform::RegistryKey> launcher =
        platform::RegistryKey::Open(RegistryRoot::LocalMachine, kLauncherKey, platform::RegistryAccess::Read);
    ASSERT_TRUE(launcher);
    // Only 12 and 5 exist under the launcher key, so none of the rejected requests created a key.
    EXPECT_EQ(launcher->GetSubkeyNames(), (std::vector<std::wstring>{L"12", L"5"}));
}

TEST_F(CatalogueSettingsTest, ExecutablePathStaysInsideTheInstallFolder)
{
    // Folder and file are joined with one slash, and a trailing slash on the folder does not
    // double it. A name that only starts with two dots is accepted. A .. component that climbs
    // out, an absolute or empty file, and an empty or relative folder all give nullopt.
    struct Case
    {
        const wchar_t* pszDir;
        const wchar_t* pszFile;
        std::optional<std::wstring> expected;
    } cases[] = {
        {L"/games/12", L"game", L"/games/12/game"},
        {L"/games/12/", L"bin/game.x86_64", L"/games/12/bin/game.x86_64"},
        {L"/games/12", L"..game", L"/games/12/..game"},
        {L"/games/12", L"../../bin/sh", std::nullopt},
        {L"/games/12", L"bin/../../x", std::nullopt},
        {L"/games/12", L"..", std::nullopt},
        {L"/games/12", L"/bin/sh", std::nullopt},
        {L"/games/12", L"", std::nullopt},
        {L"", L"game", std::nullopt},
        {L"games/12", L"game", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetGameExecutablePath(c.pszDir, c.pszFile), c.expected) << c.pszDir << " " << c.pszFile;
}

// A launcher run without its installer finds no games folder in the store: the default one
// (the one the launcher's installer writes) serves and is written, so the games' installers and
// the next start agree on it. A folder the installers can use is kept as it stands.
TEST_F(CatalogueSettingsTest, GamesFolderFallsBackToTheDefaultAndStoresIt)
{
    // XDG_DATA_HOME points into the temporary folder, so the default folder resolves to
    // data/brevanto/games there.
    testing_support::ScopedEnv dataHome("XDG_DATA_HOME", m_dir / "data");
    const std::wstring strDefault = W(m_dir / "data/brevanto/games");
    struct Case
    {
        const char* pszWhat;
        std::optional<std::wstring> strStored; // nullopt: no value at all
        std::wstring strExpected;
    } cases[] = {
        {"no value", std::nullopt, strDefault},
        {"an empty value", L"", strDefault},
        {"a relative folder", L"games", strDefault},
        {"an absolute folder", L"/opt/brevanto games", L"/opt/brevanto games"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        {
            CGP_Registry key(RegistryRoot::LocalMachine, kLauncherKey);
            ASSERT_TRUE(key.Create());
            std::optional<platform::RegistryKey> raw = platform::RegistryKey::Open(
                RegistryRoot::LocalMachine, kLauncherKey, platform::RegistryAccess::ReadWrite);
            ASSERT_TRUE(raw);
            // The value is deleted first so that each case starts from nothing. It is then written
            // only when the case has one.
            raw->DeleteValue(L"GamesInstallPath");
            if (c.strStored) {
                ASSERT_TRUE(key.WriteString(L"GamesInstallPath", *c.strStored));
            }
        }
        // The returned folder is also written to the store, whether it was kept or is the
        // fallback, so the stored value must match it.
        EXPECT_EQ(GetGamesInstallPath(), c.strExpected);
        CGP_Registry key(RegistryRoot::LocalMachine, kLauncherKey);
        std::wstring strStored;
        ASSERT_TRUE(key.Open() && key.ReadString(L"GamesInstallPath", strStored));
        EXPECT_EQ(strStored, c.strExpected);
    }
}
