#pragma once

// A connection to the publisher's server, made the one way every client of the launcher makes
// it: TLS to the www form of the server host on port 443, its certificate checked against that
// name, through the proxy inside a CONNECT tunnel when there is one; under BREVANTO_PLAIN_HTTP
// (IsServerPlainHttp) plain HTTP, directly to port 80 or to the proxy, which is then given
// absolute URIs. The request bytes inside are the same either way.
//
// Reading an answer's head lives here too: the proxy's answer to CONNECT is one.
//
// Thread rules: worker threads only (everything here blocks); any number at once.

#include "net/SystemProxy.h"
#include "platform/socket/Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Where and how to connect.
struct tagServerSettings
{
    std::wstring strConnectHost;
    uint16_t nPort = 80;
    bool bProxy = false;
    bool bTls = true;
    std::string strBareHost;
    std::string strWwwHost;
};

// The settings for the given proxy settings (the launcher's or the system's, see SystemProxy).
// Without a proxy a plain connection goes to proxy.nPort, the port of direct connections.
tagServerSettings MakeServerSettings(const tagProxySettings& proxy);

// The text goes on the wire as it stands, one byte per character: anything but printable ASCII
// without spaces would change the request line, so such a text is refused.
std::optional<std::string> ToRequestText(const std::wstring& strText);

// The target of a request line for strPath (without its leading '/'): the absolute URI for a
// proxy in plain HTTP, else the path alone (a proxy only sees the tunnel).
std::string RequestTarget(const tagServerSettings& settings, const std::string& strPath);

struct tagConnectOptions
{
    uint32_t nConnectLimitMs = platform::Socket::kNoLimit; // for each address
    uint32_t nSilenceLimitMs = platform::Socket::kNoLimit; // the proxy's answer, the handshake
    const std::atomic<bool>* pbStop = nullptr;             // the TLS handshake gives up at it
    // With pbStop, every wait of the connection gives up at it, sending and receiving included.
    bool bStopEveryWait = false;
};

// Connects (through the tunnel and with TLS, as the settings say); null when it fails, with a
// log line for a refused tunnel or certificate. The socket's receive limit is the silence limit.
std::unique_ptr<platform::Socket> OpenServerConnection(const tagServerSettings& settings,
                                                       const tagConnectOptions& options);

// RecvUnlessStopped's answer when the stop request came first.
inline constexpr int kRecvStopped = -2;

// Receives like Socket::Recv with a silence limit of nLimitMs, but waits in slices and looks at
// the stop request (when there is one) between them. Returns the count, 0 at the end of the
// stream, -1 on an error or after nLimitMs of silence, or kRecvStopped. Time parked by a
// suspension does not count as silence.
int RecvUnlessStopped(platform::Socket& socket, char* pBuffer, size_t nSize, uint32_t nLimitMs,
                      const std::atomic<bool>* pbStop);

// What arrived of an answer's head, and where the head ends in it.
struct tagHeadRead
{
    std::string data;
    size_t nHeadEnd = std::string::npos; // npos: the head did not end
    bool bRecvError = false;             // the connection failed (or stayed silent) first
    bool bTooLong = false;               // no empty line within kMaxHeadBytes
    bool bStopped = false;               // the stop request came first
};

// Reads until the head's empty line, however many reads the head takes, for at most nLimitMs
// in all: a head that trickles in a byte at a time, each just within the silence limit, would
// otherwise hold the worker for days. The time a pause parks the worker counts here too; a head
// cut short by it ends like a silent connection.
tagHeadRead ReadHeadWithin(platform::Socket& socket, uint32_t nLimitMs, const std::atomic<bool>* pbStop);
