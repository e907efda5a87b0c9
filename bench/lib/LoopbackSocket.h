#pragma once

// Plain loopback sockets for the benchmark programs that stand between the launcher and the
// server (download-driver's cutting proxy, cut-relay).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// A listening socket on 127.0.0.1 at a port the system picks (returned in nPort); -1 on failure.
inline int ListenLoopback(uint16_t& nPort)
{
    int hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    if (hListen < 0 || bind(hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(hListen, 64) != 0 ||
        getsockname(hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        if (hListen >= 0)
            close(hListen);
        return -1;
    }
    nPort = ntohs(address.sin_port);
    return hListen;
}

// A connection to 127.0.0.1:nPort; -1 on failure.
inline int ConnectLoopback(uint16_t nPort)
{
    int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(nPort);
    if (hSocket >= 0 && connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return hSocket;
    if (hSocket >= 0)
        close(hSocket);
    return -1;
}

// Sends every byte; false when the peer went away.
inline bool SendAll(int hSocket, const char* pData, size_t nSize)
{
    while (nSize > 0) {
        ssize_t n = send(hSocket, pData, nSize, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        pData += n;
        nSize -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace bench
