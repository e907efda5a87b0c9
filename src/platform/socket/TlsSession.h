#pragma once

// TLS on a connected Socket, as a client, with OpenSSL's libssl. The encrypted records travel
// through the socket's plain stream, so a worker waiting in a handshake or a read passes the
// same suspension points and limits as on a plain connection.
//
// The certificate chain is checked against the system's certificate store and, when
// $BREVANTO_CA_FILE names one, an extra PEM file of certificate authorities (the demo's and
// the tests' own). The leaf certificate must name the server the caller speaks to.
//
// Thread rules: a session belongs to its socket and is used by the socket's thread only.
// Sessions on different threads share OpenSSL contexts, which is safe.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct ssl_st;

namespace platform {

class Socket;

class TlsSession
{
public:
    // Performs the handshake on socket for strServerName (a host name, also sent as the server
    // name; or an IPv4/IPv6 address). Each time the socket's receive limit runs out, keepWaiting
    // says whether to wait again. Null on failure, with strProblem saying why.
    static std::unique_ptr<TlsSession> Start(Socket& socket, const std::string& strServerName,
                                             const std::function<bool()>& keepWaiting,
                                             std::string& strProblem);

    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Socket::SendAll and Socket::Recv under TLS. A failed session fails every later call.
    bool Send(const void* pData, size_t nSize);
    int Recv(void* pBuffer, size_t nSize);

    // Sends the close notice once (no answer is awaited); nothing on a failed session.
    void SendCloseNotice();

private:
    explicit TlsSession(ssl_st* pSsl);
    // Recv's answers to a read that returned nResult: after nTotal bytes, or before any.
    int FinishPartRead(int nResult, size_t nTotal);
    int Failure(int nResult);

    ssl_st* m_pSsl = nullptr;
    bool m_bFailed = false;
    bool m_bCloseSent = false;
};

} // namespace platform
