// Suite: threaded
// The download and install worker against the real brevanto-server on loopback, with a real
// installer process: a small shell script served as the game's installer that records its
// arguments and a copy of itself and exits with the codes the test lines up.
#include "lifecycle/DownloadInstallThread.h"

#include "catalogue/GameAssets.h"
#include "catalogue/GameRecords.h"
#include "lifecycle/Uninstall.h"
#include "lifecycle/UpdateCheck.h"
#include "net/NetTimings.h"
#include "net/SignedRecord.h"
#include "platform/digest/Base64.h"
#include "platform/digest/Sha256.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/text/Text.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/LifecycleFixture.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

const std::wstring kGameKey = L"SOFTWARE\\Brevanto Launcher\\12";

// The installer: its arguments one per line and "---" after each run, a copy of itself, what
// the store said while it ran, then the next exit code of "exit-codes" (0 when none is left).
// Everything after "exit" is padding that only makes the download take its time.
std::string InstallerScript(size_t nSize)
{
    std::string strScript = R"(#!/bin/sh
dir="$BREVANTO_TEST_DIR"
printf '%s\n' "$@" >> "$dir/installer-args"
echo --- >> "$dir/installer-args"
cp "$0" "$dir/installer-copy"
"$BREVANTO_TEST_REG" query 'HKLM\SOFTWARE\Brevanto Launcher\12' >> "$dir/store-seen" 2>&1
[ -n "$BREVANTO_TEST_INSTALL_SLEEP" ] && sleep "$BREVANTO_TEST_INSTALL_SLEEP"
code=0
if [ -s "$dir/exit-codes" ]; then
    code=$(head -n 1 "$dir/exit-codes")
    sed -i 1d "$dir/exit-codes"
fi
exit "$code"
)";
    std::string strLine = "# padding padding padding padding padding padding padding padding\n";
    while (strScript.size() + strLine.size() <= nSize)
        strScript += strLine;
    return strScript;
}

std::string GameRecordText(const std::string& strInstaller, const platform::Ed25519PrivateKey& key,
                           const std::string& strId = "12", int64_t nExpires = 0)
{
    return testing_support::BrevantoServerProcess::SignedGameRecord(strInstaller, strId, key, nExpires);
}

platform::Ed25519PrivateKey DemoPrivateKey()
{
    return testing_support::BrevantoServerProcess::DemoPrivateKey();
}

class DownloadInstallTest : public testing_support::LifecycleFixture<>
{
public:
    void SetUp() override
    {
        LifecycleFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_strInstaller = InstallerScript(600000);
        ServeGame12(m_strInstaller);
    }

    // The server for the suite's own root, at most nRate bytes a second for file bodies.
    void StartServer(uint64_t nRate = 0) { LifecycleFixture::StartServer(m_root.Path(), nRate); }

    // Waits for the worker to end; it clears its handle only when the game is installed.
    static bool WaitForEnd(const std::shared_ptr<platform::Thread>& hThread, uint32_t nMilliseconds = 30000)
    {
        return hThread && hThread->Wait(nMilliseconds);
    }

    uint32_t ReadGameValue(const wchar_t* pszName)
    {
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
        uint32_t nValue = 99;
        if (!key.Open() || !key.ReadDword(pszName, nValue))
            return 99;
        return nValue;
    }

    std::string Args() const { return ReadFile(m_dir / "installer-args"); }
    std::string Games() const { return m_dir / "games"; }
    std::string Marker() const { return m_dir / "download/12/trialinstaller_c"; }
    size_t InstallerRequests() const { return m_pServer->CountRequests("action=trialinstaller"); }
    // How often the installer has run so far.
    size_t InstallerRuns() const
    {
        const std::string strArgs = ReadFile(m_dir / "installer-args");
        size_t nRuns = 0;
        for (size_t nPos = 0; (nPos = strArgs.find("---\n", nPos)) != std::string::npos; nPos += 4)
            ++nRuns;
        return nRuns;
    }
    static std::wstring InstallationFailed() { return L"Installation failed"; }

    ScopedEnv m_testDir{"BREVANTO_TEST_DIR", m_dir.Path()};
    ScopedEnv m_reg{"BREVANTO_TEST_REG", testing_support::BinPath("brevanto-reg")};
    std::string m_strInstaller;
};

TEST_F(DownloadInstallTest, NewGameIsDownloadedInstalledAndRecorded)
{
    struct Case
    {
        bool bUpdate;
        const char* pszSwitches;
    } cases[] = {
        {false, "/S\n/D="},
        {true, "/S\n/isUpdate=1\n/D="},
    };
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSwitches);
        std::filesystem::remove(m_dir / "installer-args");
        CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
        ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 0) &&
                    key.WriteByte(kValueLoading, 1));
        tagGames* pGame = Start(c.bUpdate);
        ASSERT_TRUE(pGame);
        std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
        ASSERT_TRUE(WaitForEnd(hThread));

        EXPECT_TRUE(pGame->bInstalled);
        EXPECT_FALSE(pGame->bUpdate);
        EXPECT_TRUE(pGame->bListed);
        EXPECT_EQ(pGame->GetName(), L"Star Hopper");
        EXPECT_EQ(Worker(*pGame), nullptr); // cleared by the worker at its end
        EXPECT_EQ(Args(), std::string(c.pszSwitches) + Games() + "\n---\n");
        EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
        EXPECT_EQ(ReadGameValue(kValueInstalled), 1u);
        EXPECT_EQ(ReadGameValue(kValueLoading), 0u);
        EXPECT_EQ(ReadGameValue(kValueUpdateProduct), 0u);
        EXPECT_TRUE(std::filesystem::exists(Marker()));
        // The installer's files are gone once it has run.
        for (const char* pszFile : {"trialinstaller", "trialinstaller_s", "trialinstaller_s.exe"})
            EXPECT_FALSE(std::filesystem::exists(m_dir / ("download/12/" + std::string(pszFile)))) << pszFile;

        // The record goes, as a removal would take it; the next case starts afresh.
        m_owner.arrGames.TakeAll();
        delete pGame;
    }
}

TEST_F(DownloadInstallTest, InstalledGameGetsItsAssetsAndNoDownload)
{
    StartServer();
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 1));
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitForEnd(Worker(*pGame)));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_TRUE(pGame->bAssetsLoaded);
    EXPECT_EQ(InstallerRequests(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-args"));
}

TEST_F(DownloadInstallTest, FailedInstallationStartsANewCycle)
{
    StartServer();
    WriteFile(m_dir / "exit-codes", "1\n0\n");
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitForEnd(Worker(*pGame)));
    EXPECT_TRUE(pGame->bInstalled);
    const std::string strRun = "/S\n/D=" + Games() + "\n---\n";
    EXPECT_EQ(Args(), strRun + strRun);
    // The second installer ran after the first had failed: the store said so meanwhile.
    std::string strSeen = ReadFile(m_dir / "store-seen");
    size_t nSecond = strSeen.rfind("HKEY_LOCAL_MACHINE");
    ASSERT_NE(nSecond, std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("installed    REG_BINARY    00", nSecond), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("loading    REG_BINARY    01", nSecond), std::string::npos) << strSeen;
    EXPECT_EQ(InstallerRequests(), 1u); // the new cycle runs the installer it has
    EXPECT_EQ(ReadGameValue(kValueInstalled), 1u);
    for (const char* pszFile : {"trialinstaller", "trialinstaller_s", "trialinstaller_s.exe"})
        EXPECT_FALSE(std::filesystem::exists(m_dir / ("download/12/" + std::string(pszFile)))) << pszFile;
}

TEST_F(DownloadInstallTest, PausedDownloadResumesToTheSameBytes)
{
    m_strInstaller = InstallerScript(1500000);
    WriteFile(m_root / "games/12/setup.sh", m_strInstaller);
    StartServer(1000000);
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitUntil([&] { return pGame->nPercent > 10; }));
    PauseGameWorker(*pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    ASSERT_TRUE(WaitUntil([&] { return hThread->IsParked(); }));
    const int32_t nPercent = pGame->nPercent;
    EXPECT_LT(nPercent, 100);
    // Long enough for the server to give up on the silent connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(pGame->nPercent, nPercent);
    EXPECT_TRUE(pGame->bPaused);

    ResumeGameWorker(*pGame);
    ASSERT_TRUE(WaitForEnd(hThread));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
}

// A removed game is never installed afterwards, whatever its worker was doing.
TEST_F(DownloadInstallTest, StoppedWorkerEndsAtEveryPhaseWithoutInstalling)
{
    struct Case
    {
        const char* pszName;
        std::function<void(DownloadInstallTest&, tagGames&)> reach;
        bool bInstallerRan;
    } cases[] = {
        {"downloading",
         [](DownloadInstallTest&, tagGames& game) {
             ASSERT_TRUE(WaitUntil([&] { return game.nPercent > 0; }));
         },
         false},
        {"paused while downloading",
         [](DownloadInstallTest&, tagGames& game) {
             ASSERT_TRUE(WaitUntil([&] { return game.nPercent > 0; }));
             PauseGameWorker(game);
             ASSERT_TRUE(WaitUntil([&] { return Worker(game)->IsParked(); }));
         },
         false},
        {"installer running",
         [](DownloadInstallTest& test, tagGames&) {
             ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(test.m_dir / "installer-args"); }));
         },
         true},
    };
    ScopedEnv sleep("BREVANTO_TEST_INSTALL_SLEEP", "1");
    StartServer(2000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove(m_dir / "installer-args");
        std::filesystem::remove_all(m_dir / "download/12");
        tagGames* pGame = Start();
        ASSERT_TRUE(pGame);
        std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
        c.reach(*this, *pGame);
        StopGameWorker(*pGame);
        ASSERT_TRUE(WaitForEnd(hThread));
        EXPECT_FALSE(pGame->bInstalled);
        EXPECT_NE(ReadGameValue(kValueInstalled), 1u);
        EXPECT_FALSE(std::filesystem::exists(Marker()));
        EXPECT_EQ(std::filesystem::exists(m_dir / "installer-args"), c.bInstallerRan);
        m_owner.arrGames.TakeAll();
        delete pGame;
    }
}

// Twenty failed attempts start a new cycle, never an installation of what is not there.
TEST_F(DownloadInstallTest, ServerThatAlwaysFailsNeverRunsAnInstaller)
{
    std::filesystem::remove(m_root / "games/12/setup.sh");
    StartServer();
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitUntil([&] { return InstallerRequests() > 45; }, std::chrono::seconds(30)));
    EXPECT_EQ(pGame->GetError(), L"Server error");
    EXPECT_TRUE(pGame->bDownloading);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-args"));
    EXPECT_NE(ReadGameValue(kValueInstalled), 1u);
}

// A truncated installer fails like any other: the game is not recorded as installed, the store
// says it is still loading, and the worker starts a new cycle that runs it again.
TEST_F(DownloadInstallTest, TruncatedInstallerFailsAndStartsANewCycle)
{
    WriteFile(m_root / "games/12/setup.sh", m_strInstaller.substr(0, m_strInstaller.find("if [ -s") + 7));
    StartServer();
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitUntil([&] { return InstallerRuns() >= 2; }));
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(ReadGameValue(kValueInstalled), 0u);
    EXPECT_EQ(ReadGameValue(kValueLoading), 1u);
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "installer-args")) << "the installer did not run";
}

TEST_F(DownloadInstallTest, GamesFolderThatCannotBeMadeFailsTheInstallationAndRetries)
{
    WriteFile(m_dir / "blocker", "a file where the games folder would go");
    m_owner.strInstallDir = platform::FromUtf8(m_dir / "blocker/games");
    StartServer();
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    ASSERT_TRUE(WaitUntil([&] { return pGame->GetError() == InstallationFailed(); }));
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(ReadGameValue(kValueInstalled), 0u);
    EXPECT_EQ(ReadGameValue(kValueLoading), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-args"));
    EXPECT_EQ(InstallerRequests(), 1u);
}

// A launcher run without its installer has no games folder: the default one serves, is made,
// and is written to the store, where the games' installers and the next start find it.
TEST_F(DownloadInstallTest, WithoutAGamesFolderTheDefaultOneIsUsedAndStored)
{
    ScopedEnv dataHome("XDG_DATA_HOME", m_dir / "data");
    const std::string strDefault = m_dir / "data/brevanto/games";
    struct Case
    {
        const char* pszWhat;
        std::optional<std::wstring> strStored; // nullopt: no value at all
    } cases[] = {{"no value", std::nullopt}, {"an empty value", L""}};
    m_owner.strInstallDir.clear();
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::filesystem::remove(m_dir / "installer-args");
        std::filesystem::remove_all(m_dir / "data");
        {
            CGP_Registry launcher(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
            ASSERT_TRUE(launcher.CreateKeyAllPerm());
            std::optional<platform::RegistryKey> raw = platform::RegistryKey::Open(
                platform::RegistryRoot::LocalMachine, kLauncherKeyPath, platform::RegistryAccess::ReadWrite);
            ASSERT_TRUE(raw);
            raw->DeleteValue(kValueGamesInstallPath);
            if (c.strStored) {
                ASSERT_TRUE(launcher.WriteString(kValueGamesInstallPath, *c.strStored));
            }
            CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
            ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 0));
        }
        tagGames* pGame = Start();
        ASSERT_TRUE(pGame);
        ASSERT_TRUE(WaitForEnd(Worker(*pGame)));
        EXPECT_TRUE(pGame->bInstalled);
        EXPECT_EQ(Args(), "/S\n/D=" + strDefault + "\n---\n");
        EXPECT_TRUE(std::filesystem::is_directory(strDefault));
        CGP_Registry launcher(platform::RegistryRoot::LocalMachine, kLauncherKeyPath);
        std::wstring strStored;
        EXPECT_TRUE(launcher.Open() && launcher.ReadString(kValueGamesInstallPath, strStored));
        EXPECT_EQ(strStored, platform::FromUtf8(strDefault));
        m_owner.arrGames.TakeAll();
        delete pGame;
    }
}

// An installer that keeps failing says so in the row and is run again after pauses that double
// up to their limit (120 retry pauses; 10 ms here), from the one download it needed.
TEST_F(DownloadInstallTest, FailingInstallerIsShownAndRunAgainAfterGrowingPausesWithoutANewDownload)
{
    testing_support::ScopedLog log(m_dir / "session.log");
    WriteFile(m_dir / "exit-codes", "1\n1\n1\n1\n1\n1\n1\n1\n1\n0\n");
    StartServer();
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    EXPECT_TRUE(WaitUntil([&] { return pGame->GetError() == InstallationFailed(); }));
    // Ten installer runs and nine pauses: a busy machine (a sanitizer build) needs a while.
    ASSERT_TRUE(WaitForEnd(hThread, 100000));
    log.End();

    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_FALSE(pGame->HasError());
    EXPECT_EQ(InstallerRuns(), 10u);
    EXPECT_EQ(InstallerRequests(), 1u);
    const std::string strLog = ReadFile(m_dir / "session.log");
    std::vector<int> arrPauses;
    const std::string strPause = "next installation in ms:";
    for (size_t nPos = 0; (nPos = strLog.find(strPause, nPos)) != std::string::npos; nPos += strPause.size())
        arrPauses.push_back(std::atoi(strLog.c_str() + nPos + strPause.size()));
    EXPECT_EQ(arrPauses, (std::vector<int>{10, 20, 40, 80, 160, 320, 640, 1200, 1200})) << strLog;
}

// The pause after a failed installation is a wait like the others: a pause of the download
// parks the worker in it, and a removal ends it at once, taking the kept installer along.
TEST_F(DownloadInstallTest, PauseAfterAFailedInstallationParksAndEndsAtAStop)
{
    SetNetTimingsForTests({60000, 100, 3000, 10}); // the first pause lasts a minute
    WriteFile(m_dir / "exit-codes", "1\n");
    StartServer();
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    ASSERT_TRUE(WaitUntil([&] { return pGame->GetError() == InstallationFailed(); }));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "download/12/trialinstaller_s"));

    PauseGameWorker(*pGame);
    ASSERT_TRUE(WaitUntil([&] { return hThread->IsParked(); }));
    ResumeGameWorker(*pGame);
    StopGameWorker(*pGame);
    ASSERT_TRUE(hThread->Wait(20000));
    EXPECT_EQ(InstallerRuns(), 1u);
    EXPECT_EQ(InstallerRequests(), 1u);
    EXPECT_NE(ReadGameValue(kValueInstalled), 1u);
    for (const char* pszFile : {"trialinstaller_s", "trialinstaller_s.exe"})
        EXPECT_FALSE(std::filesystem::exists(m_dir / ("download/12/" + std::string(pszFile)))) << pszFile;
}

// Cancelling an update whose installer's connection has stalled: the transfer ends at once
// although the cancel has cleared bDownloading, nothing arrives afterwards when the server goes
// on, nothing is installed, and the partial download stays for a later update to resume.
TEST_F(DownloadInstallTest, CancelledUpdateWithAStalledConnectionStopsItsTransfer)
{
    SetNetTimingsForTests({10, 100, 30000, 10}); // the stall is no broken connection
    std::map<std::string, std::string> files;
    const std::pair<const char*, const char*> arrAssets[] = {{"thumbimg", "thumb.png"},
                                                             {"featureimg", "feature.png"},
                                                             {"bannerimg", "banner.png"},
                                                             {"briefdesc", "brief.txt"}};
    for (const auto& [pszAction, pszFile] : arrAssets)
        files["12/" + std::string(pszAction)] = ReadFile(m_root / ("games/12/" + std::string(pszFile)));
    files["12/trialinstaller"] = m_strInstaller;
    files["12/signedrecord"] = GameRecordText(m_strInstaller, DemoPrivateKey());
    auto serve = testing_support::ScriptedHttpServer::ServeFiles(files);
    constexpr size_t kBeforeStall = 100000;
    constexpr uint32_t kStallMs = 2500;
    testing_support::ScriptedHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.SetHandler([&](const std::string& strRequest) {
        testing_support::ScriptedAnswer answer = serve(strRequest);
        if (strRequest.find("GET /files/12/trialinstaller ") == 0) {
            answer.nPauseAfter = answer.strBytes.find("\r\n\r\n") + 4 + kBeforeStall;
            answer.nPauseMs = kStallMs;
        }
        return answer;
    });
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());

    // An installed game whose update the user accepted.
    CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
    ASSERT_TRUE(key.CreateKeyAllPerm() && key.WriteByte(kValueInstalled, 1) &&
                key.WriteByte(kValueLoading, 0));
    std::unique_ptr<tagGames> pRecord = CreateGameRecord(L"12", m_owner.strDownloadDir);
    ASSERT_TRUE(pRecord);
    tagGames* pGame = pRecord.get();
    pGame->bInstalled = true;
    m_owner.arrGames.Add(pRecord.release());
    ASSERT_TRUE(StartGameUpdate(m_owner, *pGame));
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    const std::wstring strPartial = platform::FromUtf8(m_dir / "download/12/trialinstaller");
    ASSERT_TRUE(WaitUntil([&] { return platform::GetFileSize(strPartial).value_or(0) >= kBeforeStall; }));

    CGameArray arrRemoved;
    CGameRemoval removal(m_owner, arrRemoved, {});
    EXPECT_EQ(removal.Uninstall(pGame, [](const tagQuestion&) { return 1; }),
              UninstallOutcome::UpdateCancelled);
    ASSERT_TRUE(hThread->Wait(kStallMs / 2));
    // Past the stall's end: a transfer that went on would have the rest by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs + 500));

    EXPECT_EQ(platform::GetFileSize(strPartial), std::optional<uint64_t>(kBeforeStall));
    EXPECT_EQ(ReadFile(m_dir / "download/12/trialinstaller"), m_strInstaller.substr(0, kBeforeStall));
    for (const char* pszFile : {"trialinstaller_s", "trialinstaller_s.exe"})
        EXPECT_FALSE(std::filesystem::exists(m_dir / ("download/12/" + std::string(pszFile)))) << pszFile;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-args"));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_TRUE(std::filesystem::exists(Marker()));
    EXPECT_EQ(ReadGameValue(kValueInstalled), 1u);
    EXPECT_EQ(ReadGameValue(kValueLoading), 0u);
    EXPECT_EQ(ReadGameValue(kValueUpdateProduct), 0u);
}

// A server whose installer does not match the digest it announces: the worker throws each such
// file away, shows "Server error" and fetches it again; only the file that matches is ever run.
TEST_F(DownloadInstallTest, InstallerThatMissesItsDigestIsFetchedAgainAndNeverRun)
{
    testing_support::ScopedLog log(m_dir / "session.log");
    // Files served as the publisher's server would, the installer with the digest of the real one.
    std::map<std::string, std::string> files;
    for (const char* pszAction : {"thumbimg", "featureimg", "bannerimg", "briefdesc"}) {
        const std::string strName = std::string(pszAction) == "briefdesc"    ? "brief.txt"
                                    : std::string(pszAction) == "thumbimg"   ? "thumb.png"
                                    : std::string(pszAction) == "featureimg" ? "feature.png"
                                                                             : "banner.png";
        files["12/" + std::string(pszAction)] = ReadFile(m_root / ("games/12/" + strName));
    }
    std::map<std::string, std::string> tampered = files;
    files["12/trialinstaller"] = m_strInstaller;
    files["12/signedrecord"] = GameRecordText(m_strInstaller, DemoPrivateKey());
    tampered["12/trialinstaller"] =
        "#!/bin/sh\necho ran > \"$BREVANTO_TEST_DIR/tampered\"\nexit 0\n" + std::string(5000, '#');
    const platform::Sha256Digest digest = platform::Sha256Of(m_strInstaller);
    const std::string strDigest = "Digest: sha-256=" +
                                  platform::EncodeBase64(std::string_view(
                                      reinterpret_cast<const char*>(digest.data()), digest.size())) +
                                  "\r\n";
    auto serveReal = testing_support::ScriptedHttpServer::ServeFiles(files);
    auto serveTampered = testing_support::ScriptedHttpServer::ServeFiles(tampered);
    std::atomic<int> nLies{2};
    testing_support::ScriptedHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.SetHandler([&](const std::string& strRequest) {
        if (strRequest.find("GET /files/12/trialinstaller ") != 0)
            return serveReal(strRequest);
        testing_support::ScriptedAnswer answer =
            nLies.fetch_sub(1) > 0 ? serveTampered(strRequest) : serveReal(strRequest);
        answer.strBytes.insert(answer.strBytes.find("\r\n") + 2, strDigest);
        return answer;
    });
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", server.ConnectTo());

    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
    // The row shows the failure while the worker waits between two attempts.
    ASSERT_TRUE(WaitUntil([&] { return pGame->GetError() == L"Server error" || pGame->bInstalled; }));
    ASSERT_TRUE(WaitForEnd(hThread));
    log.End();

    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "tampered")) << "a file that missed its digest ran";
    EXPECT_EQ(Args(), "/S\n/D=" + Games() + "\n---\n"); // one run, of the real installer
    EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
    size_t nInstallerFetches = 0;
    for (const std::string& strRequest : server.Requests())
        nInstallerFetches += strRequest.find("GET /files/12/trialinstaller ") == 0 ? 1 : 0;
    EXPECT_EQ(nInstallerFetches, 3u);
    const std::string strLog = ReadFile(m_dir / "session.log");
    size_t nMismatches = 0;
    for (size_t nPos = 0;
         (nPos = strLog.find("Digest mismatch: installer discarded", nPos)) != std::string::npos; ++nPos)
        ++nMismatches;
    EXPECT_EQ(nMismatches, 2u) << strLog;
}

// Only the installer the publisher signed runs. Every hostile answer, from the real server,
// ends without an installer start, without the file, and with its own text in the row; the
// honest one installs, once.
TEST_F(DownloadInstallTest, OnlyTheInstallerThePublisherSignedRuns)
{
    // Long pauses: a refused installer is fetched again only after the row has been checked.
    SetNetTimingsForTests({4000, 100, 3000, 10});
    const platform::Ed25519PrivateKey publisher = DemoPrivateKey();
    const platform::Ed25519PrivateKey stranger = *platform::NewEd25519PrivateKey();
    const std::string strEvil = "#!/bin/sh\necho ran > \"$BREVANTO_TEST_DIR/evil\"\nexit 0\n";
    const std::string strSameLength = strEvil + std::string(m_strInstaller.size() - strEvil.size(), '#');
    const int64_t nNow = static_cast<int64_t>(std::time(nullptr));
    struct Case
    {
        const char* pszName;
        std::string strRecord; // written as the game's record; none when empty
        std::function<void()> prepare;
        const wchar_t* pszText; // the row's text; nullptr: installs
    } cases[] = {
        {"a tampered body with a matching Digest", GameRecordText(m_strInstaller, publisher),
         [&] { WriteFile(m_root / "games/12/setup.sh", strSameLength); }, L"Damaged file refused"},
        {"no record", "", [] {}, L"Unsigned file refused"},
        {"a record signed by another key", GameRecordText(m_strInstaller, stranger), [] {},
         L"Unsigned file refused"},
        {"a record for another game", GameRecordText(m_strInstaller, publisher, "27"), [] {},
         L"Damaged file refused"},
        {"a rollback below the installed version", GameRecordText(m_strInstaller, publisher),
         [&] {
             CGP_Registry key(platform::RegistryRoot::LocalMachine, kGameKey);
             const std::filesystem::path helper = testing_support::BinPath("test-helper-versioned");
             ASSERT_TRUE(key.CreateKeyAllPerm() &&
                         key.WriteString(L"", platform::FromUtf8(helper.parent_path().string())) &&
                         key.WriteString(kValueLaunchFile, platform::FromUtf8(helper.filename().string())));
         },
         L"Older version refused"},
        {"an expired record", GameRecordText(m_strInstaller, publisher, "12", nNow - 3600), [] {},
         L"Expired signature"},
        // The honest server's digest already throws the mixed file away; the honest installer,
        // fetched again whole, is the one that runs.
        {"a poisoned first part completed by the honest server", GameRecordText(m_strInstaller, publisher),
         [&] {
             ASSERT_TRUE(platform::CreateFolders(m_owner.strDownloadDir + L"/12"));
             WriteFile(m_dir / "download/12/trialinstaller", strEvil);
         },
         nullptr},
        {"a truncated file", GameRecordText(m_strInstaller + "#", publisher), [] {}, L"Damaged file refused"},
        {"a record of 10 MB", GameRecordText(m_strInstaller, publisher) + std::string(10 << 20, '#'), [] {},
         L"Unsigned file refused"},
        {"a malformed record", "record=game\nid=12\nversion=1.2.0.0\nsignature=\n", [] {},
         L"Unsigned file refused"},
        {"the honest installer", GameRecordText(m_strInstaller, publisher), [] {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(m_root / "games/12/setup.sh", m_strInstaller);
        std::filesystem::remove_all(m_root / "records");
        std::filesystem::remove_all(m_dir / "download/12");
        std::filesystem::remove(m_dir / "installer-args");
        platform::RegistryKey::Delete(platform::RegistryRoot::LocalMachine, kGameKey);
        // An empty folder of records stands for a publisher who signed nothing.
        std::filesystem::create_directories(m_root / "records");
        if (!c.strRecord.empty())
            WriteFile(m_root / "records/game-12.rec", c.strRecord);
        c.prepare();
        StartServer();

        tagGames* pGame = Start();
        ASSERT_TRUE(pGame);
        std::shared_ptr<platform::Thread> hThread = Worker(*pGame);
        if (c.pszText) {
            EXPECT_TRUE(WaitUntil([&] { return pGame->GetError() == c.pszText; }, std::chrono::seconds(20)))
                << platform::ToUtf8(pGame->GetError());
            StopGameWorker(*pGame);
            ASSERT_TRUE(WaitForEnd(hThread));
            EXPECT_FALSE(pGame->bInstalled);
            EXPECT_EQ(InstallerRuns(), 0u);
            for (const char* pszFile : {"trialinstaller", "trialinstaller_s", "trialinstaller_s.exe"})
                EXPECT_FALSE(std::filesystem::exists(m_dir / ("download/12/" + std::string(pszFile))))
                    << pszFile;
        } else {
            ASSERT_TRUE(WaitForEnd(hThread));
            EXPECT_TRUE(pGame->bInstalled);
            EXPECT_EQ(InstallerRuns(), 1u);
            EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
        }
        EXPECT_FALSE(std::filesystem::exists(m_dir / "evil")) << "a file the publisher did not sign ran";

        m_owner.arrGames.TakeAll();
        delete pGame;
        m_pConnectTo.reset();
        m_pServer.reset();
    }
}

} // namespace
