#pragma once

// A TLS web server for the tests: a real listening socket on 127.0.0.1 (port 0, the real port
// reported) that speaks TLS with one of the certificates in tests/fixtures/tls, reads one
// request per connection (up to its empty line), records it and sends the handler's answer.
// The certificates name www.brevanto.games, www.example.test, localhost and 127.0.0.1;
// ca.pem (CaFile()) signs all of them but stranger.pem.
//
// Thread rules: the server answers on threads of its own; every method may be called from any
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace testing_support {

class TlsTestServer
{
public:
    struct Answer
    {
        std::string strBytes;     // sent as they stand, in TLS records
        bool bCloseNotice = true; // end with TLS's close notice; false: cut the connection
        uint32_t nSilenceMs = 0;  // wait this long before the first byte
    };
    using Handler = std::function<Answer(const std::string& strRequest)>;

    // strCertificate: a file name in tests/fixtures/tls (the key is server.key for all).
    explicit TlsTestServer(const std::string& strCertificate = "server.pem");
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool IsListening() const { return m_hListen >= 0; }
    uint16_t GetPort() const { return m_nPort; }

    // Without a handler every request gets "HTTP/1.0 200 OK" with the body "hello".
    void SetHandler(Handler handler);

    // Every request received so far, in arrival order, and how many handshakes completed.
    std::vector<std::string> Requests() const;
    int HandshakeCount() const { return m_nHandshakes; }

    // The BREVANTO_CONNECT_TO entry that sends strHost:nPort here.
    std::string ConnectTo(const std::string& strHost = "www.brevanto.games", uint16_t nPort = 443) const;

    // The fixture file trusted by the tests (for BREVANTO_CA_FILE), and any fixture's path.
    static std::string CaFile();
    static std::string FixturePath(const std::string& strName);

private:
    void AcceptLoop();
    void Serve(int hClient);

    ssl_ctx_st* m_pContext = nullptr;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nHandshakes{0};
    std::thread m_acceptThread;

    mutable std::mutex m_lock; // guards everything below
    Handler m_handler;
    std::vector<std::string> m_arrRequests;
    std::vector<std::thread> m_arrConnections;
};

} // namespace testing_support
