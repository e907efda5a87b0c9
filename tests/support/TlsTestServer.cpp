#include "support/TlsTestServer.h"

#include <chrono>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Serve checks the size before each 4096-byte read, so a recorded request can reach up to 4095
// bytes past this cap.
constexpr size_t kMaxRequest = 65536;

TlsTestServer::Answer Hello()
{
    return {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"};
}

} // namespace

TlsTestServer::TlsTestServer(const std::string& strCertificate)
{
    // OpenSSL writes to the socket with write(): a client that has gone away must not end the
    // test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    m_pContext = SSL_CTX_new(TLS_server_method());
    // On any failure the constructor returns with m_hListen still -1, so IsListening() is false
    // and no thread starts; the destructor then frees whatever context was made.
    if (!m_pContext ||
        SSL_CTX_use_certificate_file(m_pContext, FixturePath(strCertificate).c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(m_pContext, FixturePath("server.key").c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_hListen < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the value-initialisation, so bind lets the kernel pick a free port,
    // which getsockname reads back into m_nPort.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    if (bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_hListen, 16) != 0 ||
        getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        close(m_hListen);
        m_hListen = -1;
        return;
    }
    m_nPort = ntohs(address.sin_port);
    m_acceptThread = std::thread(&TlsTestServer::AcceptLoop, this);
}

TlsTestServer::~TlsTestServer()
{
    m_bStop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> arrConnections;
    {
        std::lock_guard guard(m_lock);
        arrConnections.swap(m_arrConnections);
    }
    for (std::thread& connection : arrConnections)
        connection.join();
    if (m_hListen >= 0)
        close(m_hListen);
    SSL_CTX_free(m_pContext);
}

void TlsTestServer::SetHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

std::vector<std::string> TlsTestServer::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_arrRequests;
}

std::string TlsTestServer::ConnectTo(const std::string& strHost, uint16_t nPort) const
{
    return strHost + ":" + std::to_string(nPort) + ":127.0.0.1:" + std::to_string(m_nPort);
}

std::string TlsTestServer::CaFile()
{
    return FixturePath("ca.pem");
}

std::string TlsTestServer::FixturePath(const std::string& strName)
{
    return std::string(BREVANTO_TEST_FIXTURES) + "/tls/" + strName;
}

void TlsTestServer::AcceptLoop()
{
    while (!m_bStop) {
        pollfd pfd{m_hListen, POLLIN, 0};
        // The 50 ms time-out bounds how long the destructor waits for this loop to notice m_bStop;
        // time-outs and poll errors simply loop again.
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (hClient < 0)
            continue;
        std::lock_guard guard(m_lock);
        m_arrConnections.emplace_back(&TlsTestServer::Serve, this, hClient);
    }
}

// Blocking TLS with a short receive time-out, so that a client that never speaks cannot hold
// the server's destructor.
void TlsTestServer::Serve(int hClient)
{
    timeval limit{5, 0};
    setsockopt(hClient, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL* pSsl = SSL_new(m_pContext);
    SSL_set_fd(pSsl, hClient);
    if (SSL_accept(pSsl) != 1) {
        SSL_free(pSsl);
        close(hClient);
        return;
    }
    // Only completed handshakes are counted; a client that aborts the handshake leaves
    // HandshakeCount() unchanged.
    ++m_nHandshakes;
    std::string strRequest;
    char buffer[4096];
    // Reading ends at the empty line, at the cap, on stop, or on a read error or the 5-second
    // time-out; whatever arrived is still recorded and handed to the handler.
    while (strRequest.find("\r\n\r\n") == std::string::npos && strRequest.size() < kMaxRequest && !m_bStop) {
        size_t nRead = 0;
        if (SSL_read_ex(pSsl, buffer, sizeof(buffer), &nRead) != 1)
            break;
        strRequest.append(buffer, nRead);
    }
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        m_arrRequests.push_back(strRequest);
        // The handler is copied under the lock and called outside it, so a slow handler blocks
        // neither SetHandler, Requests nor other connections.
        handler = m_handler;
    }
    Answer answer = handler ? handler(strRequest) : Hello();
    // The silence is slept in 10 ms steps that check m_bStop, so the destructor can cut it short;
    // nSilenceMs = 2000 gives about 200 steps.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.nSilenceMs);
    while (!m_bStop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    size_t nWritten = 0;
    // An empty strBytes sends nothing, and the write's result is not checked.
    if (!answer.strBytes.empty())
        SSL_write_ex(pSsl, answer.strBytes.data(), answer.strBytes.size(), &nWritten);
    // Without the close notice the socket is simply closed, so the client sees the connection end
    // without TLS's orderly shutdown.
    if (answer.bCloseNotice)
        SSL_shutdown(pSsl);
    SSL_free(pSsl);
    close(hClient);
}

} // namespace testing_support
