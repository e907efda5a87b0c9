#pragma once

// Blocking TCP for the launcher's HTTP client, over IPv4 or IPv6.
//
// Every blocking call (name lookup, connect, send, receive) waits in slices of at most 100 ms and
// passes a suspension point between them, so a worker that is suspended while it waits on the network
// parks there and carries on after Resume(). By default nothing has a time limit; a caller may give
// one to a connection attempt, to sending and to receiving.
//
// A connection may carry TLS (StartTls): the server's certificate chain is checked against the
// system's certificate store and the PEM file named by $BREVANTO_CA_FILE, and its names against
// the name the caller speaks to. SendAll and Recv then carry the decrypted stream, with the same
// suspension points and limits.
//
// The environment variable BREVANTO_CONNECT_TO redirects connections, like curl's --connect-to:
// "HOST1:PORT1:HOST2:PORT2[,...]" sends a connection meant for HOST1:PORT1 to HOST2:PORT2 while
// the caller still speaks to HOST1 (its request bytes are not touched).
//
// A connection made with a stop flag gives up as soon as another thread sets it: every wait,
// from the name lookup to the last send, looks at the flag at least every 100 ms. That is how
// another thread stops a socket's user; it never closes the socket itself.
//
// Thread rules: a Socket belongs to the thread that uses it; its methods are called by one thread
// at a time. Connect and ResolveConnectTarget are safe to call from any thread; the stop flag
// may be set from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct addrinfo;

namespace platform {

struct ConnectTarget
{
    std::wstring strHost; // a name or an address; an IPv6 address without brackets
    uint16_t nPort = 0;

    bool operator==(const ConnectTarget&) const = default;
};

// Where a connection to strHost:nPort goes under the override text (the value of
// BREVANTO_CONNECT_TO). Entries are separated by commas, and the first one that matches wins:
//  - HOST1 matches case-insensitively, PORT1 exactly; an empty HOST1 or PORT1 matches any;
//  - an empty HOST2 or PORT2 keeps the original host or port;
//  - IPv6 addresses are written in brackets ("[::1]");
//  - malformed entries (wrong field count, a bad port, an unclosed bracket) are skipped.
ConnectTarget ResolveConnectTarget(const std::wstring& strHost, uint16_t nPort,
                                   std::wstring_view strOverride);

// The system's resolver, or a test's stand-in with the same contract.
using NameResolver = int (*)(const char* pszName, const char* pszService, const ::addrinfo* pHints,
                             ::addrinfo** ppList);
// For tests only: every name lookup goes to pResolver (null puts the system's back). A name
// lookup runs on a thread of its own, which a suspended caller leaves behind: pResolver must
// stay callable for as long as such a lookup may still run.
void SetNameResolverForTests(NameResolver pResolver);

class SocketBio;
class TlsSession;

class Socket
{
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    // Resolves the host (after the override) and connects to its addresses in turn; null when
    // the name does not resolve or no address accepts the connection. Each address is given up
    // after nConnectLimitMs of waiting. With pbStop the attempt, and every later wait of the
    // socket it gives (handshake, sending, receiving), ends as failed once *pbStop is set; the
    // flag must outlive the socket.
    static std::unique_ptr<Socket> Connect(const std::wstring& strHost, uint16_t nPort,
                                           uint32_t nConnectLimitMs = kNoLimit,
                                           const std::atomic<bool>* pbStop = nullptr);

    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Starts TLS as a client of strServerName (a host name or an address): true once the handshake
    // is done and the certificate is accepted. Only TLS 1.2 and newer are spoken. The handshake
    // waits for the server as long as the receive limit allows; with pbCancel it also looks at
    // that flag at least every 100 ms and gives up once it is set. False when the handshake fails,
    // the peer stays silent, the flag is set or the certificate is refused; the connection is
    // then closed and GetTlsProblem() says why, in a line for the log.
    bool StartTls(const std::wstring& strServerName, const std::atomic<bool>* pbCancel = nullptr);
    const std::string& GetTlsProblem() const { return m_strTlsProblem; }

    // Sends all nSize bytes; false when the connection fails first (or is closed), or when the
    // peer takes nothing for the send limit. A peer that has gone away gives false, never a signal.
    bool SendAll(const void* pData, size_t nSize);

    // Limits how long SendAll waits for the peer to take more: after nMilliseconds without
    // progress it gives false. Time parked by a suspension does not count. kNoLimit (the default)
    // waits for ever.
    void SetSendTimeout(uint32_t nMilliseconds) { m_nSendTimeoutMs = nMilliseconds; }

    // Ends the sending side (the peer reads the end of the stream; under TLS it gets the close
    // notice); the socket can still receive.
    void ShutdownSend();

    // Waits for data and receives up to nSize bytes: the count received, 0 once the peer has
    // closed its side, -1 on an error or a closed socket. Asking for 0 bytes gives 0. Under TLS
    // the peer has closed its side only with TLS's close notice: a connection cut without it is
    // -1, so that a truncated answer never passes for a whole one. A receive limit that runs out
    // gives -1 and leaves the connection usable, with or without TLS.
    int Recv(void* pBuffer, size_t nSize);

    // Limits how long Recv waits for the first byte: after nMilliseconds of silence it gives -1.
    // Time spent parked by a suspension does not count. 0xFFFFFFFF (the default) waits for ever.
    void SetReceiveTimeout(uint32_t nMilliseconds) { m_nReceiveTimeoutMs = nMilliseconds; }

    // Closes the connection; later calls fail. Safe to call more than once.
    void Close();

    // Closes the connection at once, as a cancelled transfer must: bytes still queued for the
    // peer are dropped and the peer sees the connection reset; under TLS no close notice is
    // sent, so the cut can never pass for a whole stream.
    void Abort();

private:
    friend class SocketBio; // TLS's records travel through the plain stream

    Socket(int hSocket, const std::atomic<bool>* pbStop);

    // The plain TCP stream below TLS. RecvPlain sets bSilent when the receive limit ran out.
    bool SendPlain(const void* pData, size_t nSize);
    int RecvPlain(void* pBuffer, size_t nSize, bool& bSilent);

    int m_hSocket = -1;
    std::unique_ptr<TlsSession> m_pTls;
    std::string m_strTlsProblem;
    uint32_t m_nReceiveTimeoutMs = kNoLimit;
    uint32_t m_nSendTimeoutMs = kNoLimit;
    const std::atomic<bool>* m_pbStop = nullptr;
};

} // namespace platform
