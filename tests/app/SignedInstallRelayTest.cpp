// The real launcher downloading a game's installer through a relay that sits between it and the
// real brevanto-server: a relay that swaps the installer for a script of the same length and
// rewrites the answer's digest to match cannot get its script run, and the honest answer through
// the same relay installs.

#include "platform/digest/Base64.h"
#include "platform/digest/Sha256.h"
#include "platform/ipc/IpcClient.h"
#include "platform/process/Process.h"
#include "platform/text/Text.h"
#include "platform/window/Message.h"
#include "services/RegistryNames.h"
#include "support/BrevantoServerProcess.h"
#include "support/LauncherProcessTest.h"
#include "support/LoopbackListener.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using testing_support::BrevantoServerProcess;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

namespace {

constexpr uint32_t kStartDownload = 0x4C8;
constexpr const char* kInstallerPath = "/games/12/setup.sh";
constexpr size_t kInstallerSize = 600000;

// A shell script that writes "ran" into strMarker, padded with comment to nSize bytes.
std::string MarkerScript(const std::string& strMarker, size_t nSize)
{
    std::string strScript = "#!/bin/sh\necho ran > '" + strMarker + "'\nexit 0\n";
    if (strScript.size() < nSize)
        strScript += std::string(nSize - strScript.size(), '#');
    return strScript;
}

// The value of a header in an answer's head (names compared without case), if there is one.
std::optional<std::string> HeaderValue(const std::string& strHead, const std::string& strName)
{
    size_t nPos = 0;
    while ((nPos = strHead.find("\r\n", nPos)) != std::string::npos) {
        nPos += 2;
        size_t nColon = strHead.find(':', nPos);
        size_t nEnd = strHead.find("\r\n", nPos);
        if (nColon == std::string::npos || nEnd == std::string::npos || nColon > nEnd)
            continue;
        if (strcasecmp(strHead.substr(nPos, nColon - nPos).c_str(), strName.c_str()) != 0)
            continue;
        size_t nValue = strHead.find_first_not_of(' ', nColon + 1);
        return strHead.substr(nValue, nEnd - nValue);
    }
    return std::nullopt;
}

// A loopback relay that forwards every connection to the server, one request and its answer at
// a time. While swapping is on, every installer body it passes on is a slice of strEvil, and the
// answer's Digest header is rewritten to the digest of strEvil, so that the answer looks whole.
class SwappingRelay
{
public:
    SwappingRelay(uint16_t nServerPort, std::string strEvil)
        : m_nServerPort(nServerPort), m_strEvil(std::move(strEvil))
    {
        m_strEvilDigest =
            "sha-256=" +
            EncodeBase64(std::string_view(reinterpret_cast<const char*>(Sha256Of(m_strEvil).data()), 32));
    }

    SwappingRelay(const SwappingRelay&) = delete;
    SwappingRelay& operator=(const SwappingRelay&) = delete;

    uint16_t GetPort() const { return m_listener.GetPort(); }
    std::string ConnectTo() const { return "www.brevanto.games:80:127.0.0.1:" + std::to_string(GetPort()); }
    void SetSwapping(bool bSwap) { m_bSwap = bSwap; }
    int Swapped() const { return m_nSwapped; }

private:
    // Reads more bytes into strBuffer; false at the end of the stream, on an error or on stop.
    bool ReadMore(int hSocket, std::string& strBuffer)
    {
        char buffer[65536];
        while (!m_listener.IsStopping()) {
            pollfd pfd{hSocket, POLLIN, 0};
            int nReady = poll(&pfd, 1, 100);
            if (nReady < 0)
                return false;
            if (nReady == 0)
                continue;
            ssize_t nRead = recv(hSocket, buffer, sizeof(buffer), 0);
            if (nRead <= 0)
                return false;
            strBuffer.append(buffer, static_cast<size_t>(nRead));
            return true;
        }
        return false;
    }

    // One message (head and a body of Content-Length bytes) off the front of strBuffer.
    bool ReadMessage(int hSocket, std::string& strBuffer, std::string& strHead, std::string& strBody,
                     bool bBodyless)
    {
        size_t nEnd;
        while ((nEnd = strBuffer.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(hSocket, strBuffer))
                return false;
        strHead = strBuffer.substr(0, nEnd + 4);
        strBuffer.erase(0, nEnd + 4);
        size_t nLength = 0;
        if (!bBodyless)
            if (auto length = HeaderValue(strHead, "Content-Length"))
                nLength = std::stoul(*length);
        while (strBuffer.size() < nLength)
            if (!ReadMore(hSocket, strBuffer))
                return false;
        strBody = strBuffer.substr(0, nLength);
        strBuffer.erase(0, nLength);
        return true;
    }

    static bool SendAll(int hSocket, const std::string& strData)
    {
        size_t nSent = 0;
        while (nSent < strData.size()) {
            ssize_t n = send(hSocket, strData.data() + nSent, strData.size() - nSent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            nSent += static_cast<size_t>(n);
        }
        return true;
    }

    // The installer's answer made out of the evil script: the slice the answer's range names,
    // and the digest of the whole script. False when the answer is not one to swap.
    bool Swap(std::string& strHead, std::string& strBody)
    {
        size_t nFirst = 0;
        if (strHead.starts_with("HTTP/1.1 206")) {
            auto range = HeaderValue(strHead, "Content-Range");
            if (!range || !range->starts_with("bytes "))
                return false;
            nFirst = std::stoul(range->substr(6));
        } else if (!strHead.starts_with("HTTP/1.1 200")) {
            return false;
        }
        auto digest = HeaderValue(strHead, "Digest");
        if (!digest || nFirst + strBody.size() > m_strEvil.size())
            return false;
        strBody = m_strEvil.substr(nFirst, strBody.size());
        size_t nAt = strHead.find(*digest, strHead.find("\r\n"));
        strHead.replace(nAt, digest->size(), m_strEvilDigest);
        return true;
    }

    void Serve(int hClient)
    {
        const int hServer = testing_support::ConnectLoopback(m_nServerPort);
        if (hServer < 0)
            return;
        std::string strFromClient;
        std::string strFromServer;
        std::string strHead;
        std::string strBody;
        while (ReadMessage(hClient, strFromClient, strHead, strBody, false)) {
            const std::string strLine = strHead.substr(0, strHead.find("\r\n"));
            const bool bHead = strLine.starts_with("HEAD ");
            const bool bInstaller =
                strLine.find(std::string(" ") + kInstallerPath + " ") != std::string::npos ||
                strLine.find(std::string(" ") + kInstallerPath + "?") != std::string::npos;
            if (!SendAll(hServer, strHead + strBody) ||
                !ReadMessage(hServer, strFromServer, strHead, strBody, bHead))
                break;
            if (bInstaller && !bHead && m_bSwap && Swap(strHead, strBody))
                ++m_nSwapped;
            if (!SendAll(hClient, strHead + strBody))
                break;
        }
        close(hServer);
    }

    const uint16_t m_nServerPort;
    const std::string m_strEvil;
    std::string m_strEvilDigest;
    std::atomic<bool> m_bSwap{false};
    std::atomic<int> m_nSwapped{0};
    testing_support::LoopbackListener m_listener{[this](int hClient) {
        Serve(hClient);
        close(hClient);
    }}; // last: ends first
};

// A catalogue of one game whose installer writes a marker, served by its own server, and every
// connection of the launcher going through the relay.
class SignedInstallRelayTest : public testing_support::LauncherProcessTest
{
protected:
    void SetUp() override
    {
        LauncherProcessTest::SetUp();
        ASSERT_TRUE(m_relay.GetPort() != 0);
    }

    void StartLauncher()
    {
        m_pLauncher = Process::Start(ProcessStartInfo{Launcher(), L"", FromUtf8(m_dir.Path())});
        ASSERT_TRUE(m_pLauncher);
        ASSERT_TRUE(WaitUntil([] { return SendIpcMessage(kTitle, WM_NULL, 0, 0).has_value(); },
                              std::chrono::seconds(20)));
    }

    void CloseLauncher()
    {
        SendIpcMessage(kTitle, WM_CLOSE, 0, 0);
        ASSERT_TRUE(m_pLauncher->Wait(30000));
        m_pLauncher.reset();
    }

    bool LogHas(const std::string& strText) const { return Log().find(strText) != std::string::npos; }

    static std::string MakeRoot(const TempDir& root, const std::string& strInstaller)
    {
        const std::string strDemo = BrevantoServerProcess::DemoRoot() + "/games/12/";
        std::filesystem::create_directories(root / "games/12");
        for (const char* pszFile : {"thumb.png", "feature.png", "banner.png", "brief.txt"})
            std::filesystem::copy_file(strDemo + pszFile, root / ("games/12/" + std::string(pszFile)));
        WriteFile(root / "games/12/game.ini",
                  "id=12\nname=Star Hopper\nversion=1.2.0.0\nthumbimg=thumb.png\nfeatureimg=feature.png\n"
                  "bannerimg=banner.png\nbriefdesc=brief.txt\ntrialinstaller=setup.sh\n");
        WriteFile(root / "games/12/setup.sh", strInstaller);
        return root.Path();
    }

    TempDir m_markers;
    const std::string m_strHonestMarker = m_markers / "honest";
    const std::string m_strEvilMarker = m_markers / "evil";
    TempDir m_root;
    BrevantoServerProcess m_gameServer{MakeRoot(m_root, MarkerScript(m_strHonestMarker, kInstallerSize))};
    SwappingRelay m_relay{m_gameServer.GetPort(), MarkerScript(m_strEvilMarker, kInstallerSize)};
    ScopedEnv m_throughRelay{"BREVANTO_CONNECT_TO", m_relay.ConnectTo()};
};

} // namespace

// With the installer swapped in transit and its digest rewritten to match, the launcher refuses
// the download and nothing runs; the honest answer through the same relay installs.
TEST_F(SignedInstallRelayTest, SwappedInstallerWithMatchingDigestNeverRunsAndHonestOneInstalls)
{
    ASSERT_TRUE(m_gameServer.IsRunning());

    m_relay.SetSwapping(true);
    StartLauncher();
    ASSERT_EQ(SendIpcMessage(kTitle, kStartDownload, 12, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return LogHas("installer refused: "); }, std::chrono::seconds(60))) << Log();
    EXPECT_GE(m_relay.Swapped(), 1);
    EXPECT_FALSE(LogHas("installer accepted: ")) << Log();
    CloseLauncher();
    EXPECT_FALSE(std::filesystem::exists(m_strEvilMarker));
    EXPECT_FALSE(std::filesystem::exists(m_strHonestMarker));
    EXPECT_NE(ReadGameValue(L"12", kValueInstalled), 1u);

    m_relay.SetSwapping(false);
    const int nSwapped = m_relay.Swapped();
    StartLauncher();
    SendIpcMessage(kTitle, kStartDownload, 12, 0);
    EXPECT_TRUE(
        WaitUntil([] { return ReadGameValue(L"12", kValueInstalled) == 1; }, std::chrono::seconds(60)))
        << Log();
    EXPECT_TRUE(LogHas("installer accepted: ")) << Log();
    EXPECT_TRUE(std::filesystem::exists(m_strHonestMarker));
    EXPECT_FALSE(std::filesystem::exists(m_strEvilMarker));
    EXPECT_EQ(m_relay.Swapped(), nSwapped);
    EXPECT_GE(m_gameServer.CountRequests("setup.sh"), 2u);
}
