#pragma once

// The real brevanto-server as a child process on a free loopback port, with its request log in
// a folder of the test's, and the environment that sends the launcher's connections to it.
//
// Thread rules: one thread uses an object; the server answers on threads of its own process.

#include "platform/digest/Ed25519.h"
#include "platform/process/Process.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class BrevantoServerProcess
{
public:
    // Serves strRoot (the demo catalogue when empty), each file body at most nRate bytes a
    // second when nRate is not 0. IsRunning() tells whether it came up. A root of the test's own
    // without a records folder is first signed with the demo key, as the build signs the demo's;
    // a test that writes its own records keeps them. With bTls it speaks HTTPS only, with the
    // test certificate for www.brevanto.games (tests/fixtures/tls, signed by TlsTestServer::CaFile()).
    explicit BrevantoServerProcess(const std::string& strRoot = {}, uint64_t nRate = 0, bool bTls = false);
    // SIGTERM, and a wait for the end.
    ~BrevantoServerProcess();
    BrevantoServerProcess(const BrevantoServerProcess&) = delete;
    BrevantoServerProcess& operator=(const BrevantoServerProcess&) = delete;

    bool IsRunning() const { return m_pServer && m_nPort != 0; }
    uint16_t GetPort() const { return m_nPort; }
    // "www.brevanto.games:80:127.0.0.1:PORT" (443 with TLS), for BREVANTO_CONNECT_TO.
    std::string ConnectTo() const;
    // How many requests so far hold strText (a query's action, a file name).
    size_t CountRequests(const std::string& strText) const;
    // The lines of the request log that hold strText, in order: '"REQUEST LINE" STATUS BYTES [NOTE]'.
    std::vector<std::string> RequestLines(const std::string& strText) const;

    // The demo catalogue the build generates.
    static std::string DemoRoot();
    // The demo key pair the build makes (publisher.pub, publisher.key), which the launcher under
    // test trusts.
    static std::string DemoKeyDir();
    // The demo pair's private key; all zero when it cannot be read.
    static platform::Ed25519PrivateKey DemoPrivateKey();
    // The record of game strId at version 1.2.0.0 whose installer is strInstaller, signed with
    // key (the demo key when none), valid for a day unless nExpires says otherwise.
    static std::string SignedGameRecord(const std::string& strInstaller, const std::string& strId = "12",
                                        std::optional<platform::Ed25519PrivateKey> key = std::nullopt,
                                        int64_t nExpires = 0);

private:
    TempDir m_dir;
    std::unique_ptr<platform::Process> m_pServer;
    uint16_t m_nPort = 0;
    bool m_bTls = false;
};

} // namespace testing_support
