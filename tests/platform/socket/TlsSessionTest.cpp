// Suite: threaded
#include "platform/socket/Socket.h"

#include "support/TestSupport.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using testing_support::ScopedEnv;
using testing_support::TlsTestServer;

namespace {

// Byte i is (i * 131 + i / 256) mod 256, so the pattern does not repeat every 256 bytes: byte 0 is
// 0 but byte 256 is 1. A dropped, repeated or reordered block therefore changes what the caller
// compares.
std::string Pattern(size_t nSize)
{
    std::string bytes(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return bytes;
}

// Everything up to the end of the stream, in reads of nReadSize; -1 as the last result ends it too.
std::string ReadToEnd(Socket& socket, int& nLast, size_t nReadSize = 8192)
{
    std::string strData;
    std::vector<char> buffer(nReadSize);
    // The loop stops on the first result that is not positive, and nLast keeps it, so callers can
    // tell a clean end (0) from an error or timeout (-1).
    while ((nLast = socket.Recv(buffer.data(), buffer.size())) > 0)
        strData.append(buffer.data(), static_cast<size_t>(nLast));
    return strData;
}

// Reads smaller than a record, and the download's reads, which take many records at once.
constexpr size_t kReadSizes[] = {8192, 512 * 1024};

// Returns null with strProblem set to "no connection" or to the socket's TLS problem text. The 10
// s receive limit is set before the handshake so that a silent server cannot stall StartTls.
std::unique_ptr<Socket> ConnectTls(const TlsTestServer& server, const std::wstring& strName,
                                   std::string& strProblem)
{
    std::unique_ptr<Socket> pSocket = Socket::Connect(L"127.0.0.1", server.GetPort(), 5000);
    if (!pSocket) {
        strProblem = "no connection";
        return nullptr;
    }
    pSocket->SetReceiveTimeout(10000);
    if (!pSocket->StartTls(strName)) {
        strProblem = pSocket->GetTlsProblem();
        return nullptr;
    }
    return pSocket;
}

// pszProblem is a piece of text that must appear in the problem reported for a refused
// certificate. bTrustTestCa decides whether BREVANTO_CA_FILE names the test CA.
struct CertificateCase
{
    const char* pszName;
    const char* pszCertificate;
    const wchar_t* pszServerName;
    bool bTrustTestCa;
    const char* pszProblem; // nullptr: accepted
};

class TlsCertificateTest : public testing::TestWithParam<CertificateCase>
{
};

TEST_P(TlsCertificateTest, AcceptsOnlyATrustedCertificateForTheNameSpokenTo)
{
    const CertificateCase& c = GetParam();
    TlsTestServer server(c.pszCertificate);
    ASSERT_TRUE(server.IsListening());
    ScopedEnv caFile("BREVANTO_CA_FILE", TlsTestServer::CaFile(), !c.bTrustTestCa);
    ScopedEnv connectTo("BREVANTO_CONNECT_TO", "", true);

    std::string strProblem;
    std::unique_ptr<Socket> pSocket = ConnectTls(server, c.pszServerName, strProblem);
    if (!c.pszProblem) {
        ASSERT_TRUE(pSocket) << strProblem;
        const std::string strRequest = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(pSocket->SendAll(strRequest.data(), strRequest.size()));
        int nLast = 0;
        EXPECT_EQ(ReadToEnd(*pSocket, nLast), "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
        EXPECT_EQ(nLast, 0);
        // The server records each request it received, so exactly one request must have reached
        // it.
        EXPECT_EQ(server.Requests(), std::vector<std::string>{strRequest});
    } else {
        EXPECT_FALSE(pSocket);
        EXPECT_NE(strProblem.find(c.pszProblem), std::string::npos) << strProblem;
        // A refused handshake ends before the request is sent, so the server must have recorded
        // nothing.
        EXPECT_TRUE(server.Requests().empty()) << "nothing is sent to a refused server";
    }
}

// The last argument turns each case's pszName into the end of the generated test's name, such as
// .../Expired.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificateTest,
    testing::Values(
        CertificateCase{"SignedForTheHost", "server.pem", L"www.brevanto.games", true, nullptr},
        CertificateCase{"SignedForTheAddress", "server.pem", L"127.0.0.1", true, nullptr},
        CertificateCase{"IssuerNotTrusted", "server.pem", L"www.brevanto.games", false, "local issuer"},
        CertificateCase{"SelfSigned", "stranger.pem", L"www.brevanto.games", true, "self-signed"},
        CertificateCase{"Expired", "expired.pem", L"www.brevanto.games", true, "expired"},
        CertificateCase{"ForAnotherHost", "other-host.pem", L"www.brevanto.games", true, "mismatch"},
        CertificateCase{"NameNotInCertificate", "server.pem", L"evil.brevanto.games", true, "mismatch"},
        CertificateCase{"AddressNotInCertificate", "server.pem", L"127.0.0.2", true, "mismatch"}),
    [](const testing::TestParamInfo<CertificateCase>& param) { return std::string(param.param.pszName); });

// Both members are built before each TEST_F body runs. Every test in this fixture therefore starts
// out trusting the test CA and sets BREVANTO_CONNECT_TO as the certificate tests do, with an empty
// value and true.
class TlsSessionTest : public testing::Test
{
protected:
    ScopedEnv m_caFile{"BREVANTO_CA_FILE", TlsTestServer::CaFile()};
    ScopedEnv m_connectTo{"BREVANTO_CONNECT_TO", "", true};
};

TEST_F(TlsSessionTest, CarriesALongAnswerWhole)
{
    // The loop makes a fresh connection for each read size, and the handler answers each
    // connection with the same body.
    const std::string strBody = Pattern(3000000); // many TLS records
    TlsTestServer server;
    server.SetHandler([&](const std::string&) { return TlsTestServer::Answer{strBody}; });
    for (size_t nReadSize : kReadSizes) {
        SCOPED_TRACE(nReadSize);
        std::string strProblem;
        std::unique_ptr<Socket> pSocket = ConnectTls(server, L"www.brevanto.games", strProblem);
        ASSERT_TRUE(pSocket) << strProblem;
        const std::string strRequest = "GET /big HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(pSocket->SendAll(strRequest.data(), strRequest.size()));
        int nLast = 0;
        EXPECT_TRUE(ReadToEnd(*pSocket, nLast, nReadSize) == strBody);
        EXPECT_EQ(nLast, 0);
    }
}

TEST_F(TlsSessionTest, ACutWithoutTheCloseNoticeIsAnError)
{
    TlsTestServer server;
    // The answer reaches the client whole, but the server ends the stream without a close notice.
    // The client must then report the end as -1, and so must a further Recv.
    server.SetHandler([](const std::string&) {
        return TlsTestServer::Answer{"HTTP/1.0 200 OK\r\n\r\npart", false};
    });
    for (size_t nReadSize : kReadSizes) {
        SCOPED_TRACE(nReadSize);
        std::string strProblem;
        std::unique_ptr<Socket> pSocket = ConnectTls(server, L"www.brevanto.games", strProblem);
        ASSERT_TRUE(pSocket) << strProblem;
        ASSERT_TRUE(pSocket->SendAll("GET / HTTP/1.0\r\n\r\n", 18));
        int nLast = 0;
        EXPECT_EQ(ReadToEnd(*pSocket, nLast, nReadSize), "HTTP/1.0 200 OK\r\n\r\npart");
        EXPECT_EQ(nLast, -1) << "a truncated answer must not look complete";
        char c = 0;
        EXPECT_EQ(pSocket->Recv(&c, 1), -1);
    }
}

TEST_F(TlsSessionTest, ASilenceLongerThanTheReceiveLimitLeavesTheSessionUsable)
{
    TlsTestServer server;
    // The server stays silent longer than the 200 ms receive limit set below. The first Recv must
    // therefore time out with -1, and the same session must still deliver the whole answer once
    // the limit is raised again.
    server.SetHandler([](const std::string&) { return TlsTestServer::Answer{"late", true, 1500}; });
    std::string strProblem;
    std::unique_ptr<Socket> pSocket = ConnectTls(server, L"www.brevanto.games", strProblem);
    ASSERT_TRUE(pSocket) << strProblem;
    ASSERT_TRUE(pSocket->SendAll("GET / HTTP/1.0\r\n\r\n", 18));
    pSocket->SetReceiveTimeout(200);
    char buffer[16];
    EXPECT_EQ(pSocket->Recv(buffer, sizeof(buffer)), -1);
    pSocket->SetReceiveTimeout(10000);
    int nLast = 0;
    EXPECT_EQ(ReadToEnd(*pSocket, nLast), "late");
    EXPECT_EQ(nLast, 0);
}

TEST_F(TlsSessionTest, APlainServerFailsTheHandshakeAndClosesTheSocket)
{
    // A server that answers in plain HTTP (or anything else) is no TLS peer.
    int hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(hListen, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    ASSERT_EQ(bind(hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(hListen, 1), 0);
    // Binding with port 0 lets the system choose a free port; getsockname reads it back into
    // address, and nLength is both input and output.
    ASSERT_EQ(getsockname(hListen, reinterpret_cast<sockaddr*>(&address), &nLength), 0);
    // The thread accepts one connection, sends plain HTTP text and closes without reading the
    // client's handshake. The handshake must fail on that reply or on the close.
    std::thread plain([&] {
        int hClient = accept(hListen, nullptr, nullptr);
        const char szAnswer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
        send(hClient, szAnswer, sizeof(szAnswer) - 1, MSG_NOSIGNAL);
        close(hClient);
    });
    std::unique_ptr<Socket> pSocket = Socket::Connect(L"127.0.0.1", ntohs(address.sin_port), 5000);
    ASSERT_TRUE(pSocket);
    pSocket->SetReceiveTimeout(10000);
    EXPECT_FALSE(pSocket->StartTls(L"www.brevanto.games"));
    EXPECT_FALSE(pSocket->GetTlsProblem().empty());
    // A failed StartTls closes the socket, so SendAll on it must fail.
    EXPECT_FALSE(pSocket->SendAll("x", 1)) << "the socket is closed";
    // The thread is joined before the listening socket is closed because the thread still uses
    // hListen in accept.
    plain.join();
    close(hListen);
}

TEST_F(TlsSessionTest, AnUnreadableCaFileIsNamedInTheProblem)
{
    TlsTestServer server;
    // This local ScopedEnv is built after the fixture's, so for this test BREVANTO_CA_FILE names a
    // file that does not exist. The problem text must mention both the variable and the file.
    ScopedEnv caFile("BREVANTO_CA_FILE", TlsTestServer::FixturePath("no-such.pem"));
    std::string strProblem;
    EXPECT_FALSE(ConnectTls(server, L"www.brevanto.games", strProblem));
    EXPECT_NE(strProblem.find("BREVANTO_CA_FILE"), std::string::npos) << strProblem;
    EXPECT_NE(strProblem.find("no-such.pem"), std::string::npos) << strProblem;
}

} // namespace
