/*
 * Runs brevanto-server as a child process on a loopback port it picks itself, learns that port
 * from a file the server writes into the object's temporary folder, and stops it with SIGTERM when
 * the object ends. The request counts and lines are read back from the server's log in the same
 * folder. Static helpers find the demo catalogue and key, and build game records signed with that
 * key.
 */
#include "support/BrevantoServerProcess.h"

#include "net/SignedRecord.h"
#include "platform/digest/Base64.h"
#include "platform/text/Text.h"
#include "support/TlsTestServer.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace testing_support {

namespace {

// Signs a root the way a publisher would, so the launcher finds the records of what it serves.
void SignUnsignedRoot(const std::string& strRoot)
{
    // Passing an error code keeps the filesystem calls from throwing; a failed check counts as
    // false.
    std::error_code error;
    // An empty root means the demo root, which is left as it is, like any root that already has a
    // records folder.
    if (strRoot.empty() || std::filesystem::equivalent(strRoot, BrevantoServerProcess::DemoRoot(), error) ||
        std::filesystem::exists(strRoot + "/records", error))
        return;
    Run({BinPath("brevanto-sign"), "sign", strRoot, "--key",
         BrevantoServerProcess::DemoKeyDir() + "/publisher.key", "--valid-days", "30"});
}

} // namespace

BrevantoServerProcess::BrevantoServerProcess(const std::string& strRoot, uint64_t nRate, bool bTls)
    : m_bTls(bTls)
{
    SignUnsignedRoot(strRoot);
    const std::string strPortFile = m_dir / "port";
    platform::ProcessStartInfo info;
    info.strFile = platform::FromUtf8(BinPath("brevanto-server"));
    // Listening on port 0 lets the system choose a free port, which the server then writes to the
    // port file.
    info.strParameters =
        platform::FromUtf8("--root \"" + (strRoot.empty() ? DemoRoot() : strRoot) +
                           "\" --listen 127.0.0.1:0 --idle-timeout 1000" + " --port-file \"" + strPortFile +
                           "\" --log \"" + (m_dir / "requests.log") + "\" --rate " + std::to_string(nRate) +
                           (bTls ? " --tls-cert \"" + TlsTestServer::FixturePath("server.pem") +
                                       "\" --tls-key \"" + TlsTestServer::FixturePath("server.key") + "\""
                                 : std::string()));
    m_pServer = platform::Process::Start(info);
    // The file is also checked for content, since it may exist before the port is written. If the
    // server does not start or never writes the port, m_nPort stays 0 and IsRunning() is false.
    if (m_pServer &&
        WaitUntil([&] { return std::filesystem::exists(strPortFile) && !ReadFile(strPortFile).empty(); }))
        m_nPort = static_cast<uint16_t>(std::stoi(ReadFile(strPortFile)));
}

BrevantoServerProcess::~BrevantoServerProcess()
{
    if (!m_pServer)
        return;
    // The wait is bounded, so a server that ignores SIGTERM cannot hang the destructor.
    kill(m_pServer->GetPid(), SIGTERM);
    m_pServer->Wait(10000);
}

std::string BrevantoServerProcess::ConnectTo() const
{
    return std::string("www.brevanto.games:") + (m_bTls ? "443" : "80") +
           ":127.0.0.1:" + std::to_string(m_nPort);
}

size_t BrevantoServerProcess::CountRequests(const std::string& strText) const
{
    std::string strLog = ReadFile(m_dir / "requests.log");
    size_t nCount = 0;
    // The search moves on by one character after each hit, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t nPos = 0; (nPos = strLog.find(strText, nPos)) != std::string::npos; ++nPos)
        ++nCount;
    return nCount;
}

std::vector<std::string> BrevantoServerProcess::RequestLines(const std::string& strText) const
{
    std::vector<std::string> arrLines;
    std::istringstream log(ReadFile(m_dir / "requests.log"));
    for (std::string strLine; std::getline(log, strLine);)
        if (strLine.find(strText) != std::string::npos)
            arrLines.push_back(strLine);
    return arrLines;
}

std::string BrevantoServerProcess::DemoRoot()
{
    return std::string(BREVANTO_BIN_DIR) + "/../demo-root";
}

std::string BrevantoServerProcess::DemoKeyDir()
{
    return BREVANTO_DEMO_KEY_DIR;
}

platform::Ed25519PrivateKey BrevantoServerProcess::DemoPrivateKey()
{
    std::string strText = ReadFile(DemoKeyDir() + "/publisher.key");
    // Trailing newlines of the key file are dropped before decoding.
    while (!strText.empty() && strText.back() == '\n')
        strText.pop_back();
    std::optional<std::string> bytes = platform::DecodeBase64(strText);
    platform::Ed25519PrivateKey key{};
    // Text that does not decode, or decodes to the wrong length, leaves the key as it was
    // initialised.
    if (bytes && bytes->size() == key.size())
        std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::string BrevantoServerProcess::SignedGameRecord(const std::string& strInstaller, const std::string& strId,
                                                    std::optional<platform::Ed25519PrivateKey> key,
                                                    int64_t nExpires)
{
    tagSignedRecord record;
    record.nKind = RecordKind::Game;
    record.strID = strId;
    record.version = {1, 2, 0, 0};
    record.nInstallerLength = strInstaller.size();
    record.installerSha256 = platform::Sha256Of(strInstaller);
    // A zero nExpires means one day (86400 seconds) from now.
    record.nExpires = nExpires ? nExpires : static_cast<int64_t>(std::time(nullptr)) + 86400;
    // If signing fails, an empty string is returned.
    return SignRecordText(FormatRecordBody(record), key.value_or(DemoPrivateKey())).value_or("");
}

} // namespace testing_support
