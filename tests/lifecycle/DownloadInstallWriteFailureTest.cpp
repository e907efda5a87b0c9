// Suite: threaded
// The download and install worker when its download folder takes no more bytes: a file size
// limit for this process (RLIMIT_FSIZE, with SIGXFSZ ignored) makes every write past it fail as
// a full disk would, and lifting it is the space coming back. The installer comes from the real
// brevanto-server on loopback, and from a scripted server whose answers send the head alone
// and the body a moment later, so that the client's first read holds no body bytes.
#include "lifecycle/DownloadInstallThread.h"

#include "catalogue/GameRecords.h"
#include "net/NetTimings.h"
#include "platform/fs/FileSystem.h"
#include "platform/text/Text.h"
#include "platform/thread/Thread.h"
#include "services/CGP_Registry.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/LifecycleFixture.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <thread>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

// Files of this process grow to nBytes at most while the object lives or until Lift(). Child
// processes started meanwhile inherit the limit.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t nBytes)
    {
        m_bSet = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        m_bSet = m_bSet && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() { Lift(); }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsSet() const { return m_bSet; }
    void Lift()
    {
        if (m_bSet)
            setrlimit(RLIMIT_FSIZE, &m_old);
        m_bSet = false;
        if (m_oldSignal != SIG_ERR)
            std::signal(SIGXFSZ, m_oldSignal);
        m_oldSignal = SIG_ERR;
    }

private:
    rlimit m_old{};
    bool m_bSet = false;
    void (*m_oldSignal)(int) = SIG_ERR;
};

enum class Answers
{
    AsTheServerSendsThem,
    HeadApartFromBody,
};

class CWriteFailureFixture : public testing_support::LifecycleFixture<>
{
public:
    void SetUpWith(Answers answers)
    {
        LifecycleFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetNetTimingsForTests({100, 100, 3000, 10});
        // The installer counts its runs and keeps a copy of itself; the padding after "exit"
        // only gives the download its size.
        m_strInstaller = "#!/bin/sh\necho run >> \"$BREVANTO_TEST_DIR/installer-runs\"\n"
                         "cp \"$0\" \"$BREVANTO_TEST_DIR/installer-copy\"\nexit 0\n";
        while (m_strInstaller.size() < 600000)
            m_strInstaller += "# padding padding padding padding padding padding padding padding\n";
        if (answers == Answers::AsTheServerSendsThem)
            StartServer();
        else
            StartScriptedServer();
    }

    void TearDown() override
    {
        LifecycleFixture::TearDown();
        m_pScripted.reset();
    }

    void StartServer()
    {
        std::filesystem::create_directories(m_root / "games/12");
        for (const char* pszFile : {"thumb", "feature", "banner", "brief"})
            WriteFile(m_root / ("games/12/" + std::string(pszFile)), "x");
        WriteFile(m_root / "games/12/game.ini",
                  "id=12\nname=Star Hopper\nversion=1.2.0.0\nthumbimg=thumb\nfeatureimg=feature\n"
                  "bannerimg=banner\nbriefdesc=brief\ntrialinstaller=setup.sh\n");
        WriteFile(m_root / "games/12/setup.sh", m_strInstaller);
        LifecycleFixture::StartServer(m_root.Path());
    }

    void StartScriptedServer()
    {
        m_pScripted = std::make_unique<testing_support::ScriptedHttpServer>();
        ASSERT_TRUE(m_pScripted->IsListening());
        auto serve = testing_support::ScriptedHttpServer::ServeFiles(
            {{"12/thumbimg", "x"},
             {"12/featureimg", "x"},
             {"12/bannerimg", "x"},
             {"12/briefdesc", "x"},
             {"12/trialinstaller", m_strInstaller},
             {"12/signedrecord", testing_support::BrevantoServerProcess::SignedGameRecord(m_strInstaller)}});
        m_pScripted->SetHandler([serve](const std::string& strRequest) {
            testing_support::ScriptedAnswer answer = serve(strRequest);
            const size_t nHeadEnd = answer.strBytes.find("\r\n\r\n");
            if (nHeadEnd != std::string::npos) {
                answer.nPauseAfter = nHeadEnd + 4;
                answer.nPauseMs = 5;
            }
            return answer;
        });
        ConnectTo(m_pScripted->ConnectTo());
    }

    size_t CountRequests(const std::string& strText) const
    {
        if (m_pServer)
            return m_pServer->CountRequests(strText);
        size_t nCount = 0;
        for (const std::string& strRequest : m_pScripted->Requests())
            nCount += strRequest.find(strText) != std::string::npos ? 1 : 0;
        return nCount;
    }

    uint64_t PartialSize() const
    {
        std::error_code error;
        uint64_t nSize = std::filesystem::file_size(m_dir / "download/12/trialinstaller", error);
        return error ? 0 : nSize;
    }

    ScopedEnv m_testDir{"BREVANTO_TEST_DIR", m_dir.Path()};
    std::unique_ptr<testing_support::ScriptedHttpServer> m_pScripted;
    std::string m_strInstaller;
};

class DownloadInstallWriteFailureTest : public CWriteFailureFixture,
                                        public ::testing::WithParamInterface<Answers>
{
public:
    void SetUp() override { SetUpWith(GetParam()); }
};

class DownloadInstallNoRoomToRunTest : public CWriteFailureFixture
{
public:
    void SetUp() override { SetUpWith(Answers::AsTheServerSendsThem); }
};

TEST_P(DownloadInstallWriteFailureTest, FullDiskShowsAnErrorKeepsThePartialFileAndResumesWhenSpaceReturns)
{
    constexpr uint64_t kRoom = 200000;
    CFileSizeLimit limit(kRoom);
    ASSERT_TRUE(limit.IsSet());
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);

    // The row shows the failure and keeps showing it while attempts go on, each of them
    // without losing or adding a byte.
    ASSERT_TRUE(WaitUntil([&] { return PartialSize() == kRoom && pGame->GetError() == L"Server error"; }))
        << PartialSize() << " bytes, error \"" << platform::ToUtf8(pGame->GetError()) << "\"";
    const size_t nAttempts = CountRequests("action=trialinstaller");
    int nLooks = 0, nShown = 0;
    for (; nLooks < 1000 && CountRequests("action=trialinstaller") < nAttempts + 5; ++nLooks) {
        nShown += pGame->GetError() == L"Server error" ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(CountRequests("action=trialinstaller"), nAttempts + 5);
    EXPECT_GE(nShown * 10, nLooks * 9) << "the error showed in " << nShown << " of " << nLooks << " looks";
    EXPECT_EQ(ReadFile(m_dir / "download/12/trialinstaller"), m_strInstaller.substr(0, kRoom));
    EXPECT_FALSE(pGame->bDownloaded);
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-runs"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "download/12/trialinstaller_s"));

    // Space again: the next attempt goes on from the partial file, and the game installs once.
    limit.Lift();
    ASSERT_TRUE(hThread->Wait(30000));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_FALSE(pGame->HasError());
    EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
    EXPECT_EQ(ReadFile(m_dir / "installer-runs"), "run\n");
    EXPECT_EQ(CountRequests("action=trialinstaller&resume=0"), 1u);
    CGP_Registry key(platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Brevanto Launcher\\12");
    uint32_t nInstalled = 0;
    EXPECT_TRUE(key.Open() && key.ReadDword(kValueInstalled, nInstalled));
    EXPECT_EQ(nInstalled, 1u);
}

// The installer is whole but the copy that runs cannot be made (a folder stands in its way, and
// a full disk refuses it the same way): the worker keeps the installer and shows the failure,
// and runs it once the copy can be made, without downloading it again.
TEST_F(DownloadInstallNoRoomToRunTest, CompleteInstallerWaitsForRoomToRunWithoutANewDownload)
{
    const std::string strInTheWay = m_dir / "download/12/trialinstaller_s.exe";
    std::filesystem::create_directories(strInTheWay + "/x");
    tagGames* pGame = Start();
    ASSERT_TRUE(pGame);
    std::shared_ptr<platform::Thread> hThread = Worker(*pGame);

    ASSERT_TRUE(WaitUntil([&] { return pGame->bDownloaded && pGame->GetError() == L"Server error"; }));
    // Ten pauses later: the same one download, and nothing ran.
    EXPECT_FALSE(WaitUntil([&] { return CountRequests("action=trialinstaller") > 1; },
                           std::chrono::milliseconds(1000)));
    EXPECT_EQ(ReadFile(m_dir / "download/12/trialinstaller_s"), m_strInstaller);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "installer-runs"));
    EXPECT_FALSE(pGame->bInstalled);
    EXPECT_EQ(pGame->GetError(), L"Server error");

    std::filesystem::remove_all(strInTheWay);
    ASSERT_TRUE(hThread->Wait(30000));
    EXPECT_TRUE(pGame->bInstalled);
    EXPECT_FALSE(pGame->HasError());
    EXPECT_EQ(ReadFile(m_dir / "installer-copy"), m_strInstaller);
    EXPECT_EQ(ReadFile(m_dir / "installer-runs"), "run\n");
    EXPECT_EQ(CountRequests("action=trialinstaller"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, DownloadInstallWriteFailureTest,
                         ::testing::Values(Answers::AsTheServerSendsThem, Answers::HeadApartFromBody),
                         [](const ::testing::TestParamInfo<Answers>& param) {
                             return param.param == Answers::AsTheServerSendsThem ? "AsTheServerSendsThem"
                                                                                 : "HeadApartFromBody";
                         });

} // namespace
