/*
 * Runs a loopback TCP listener whose accept thread wakes every 50 ms to check the stop flag and
 * hands each accepted socket to the handler on a thread of its own, joining them all once stopped.
 * ConnectLoopback opens a client socket to a loopback port. RelayToLoopback pumps bytes between an
 * accepted client and such a connection, ending on the listener's stop flag, either side closing,
 * or the byte-count callback refusing.
 */
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testing_support {

LoopbackListener::LoopbackListener(Handler handler) : m_handler(std::move(handler))
{
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
    // back.
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_hListen, 16);
    getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength);
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { AcceptLoop(); });
}

LoopbackListener::~LoopbackListener()
{
    // The flag must be set before the join: AcceptLoop only returns once it sees the flag, and it
    // first waits for every handler thread, so handlers that loop on IsStopping end too.
    m_bStop = true;
    m_thread.join();
    close(m_hListen);
}

void LoopbackListener::AcceptLoop()
{
    std::vector<std::thread> arrConnections;
    while (!m_bStop) {
        pollfd pfd{m_hListen, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (hClient >= 0)
            arrConnections.emplace_back([this, hClient] { m_handler(hClient); });
    }
    for (std::thread& connection : arrConnections)
        connection.join();
}

int ConnectLoopback(uint16_t nPort)
{
    int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(nPort);
    if (connect(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(hSocket);
        return -1;
    }
    return hSocket;
}

void RelayToLoopback(int hClient, uint16_t nTargetPort, const LoopbackListener& listener,
                     const std::function<bool(size_t nToClient)>& keepGoing)
{
    const int hTarget = ConnectLoopback(nTargetPort);
    if (hTarget < 0)
        return;
    char buffer[16384];
    size_t nToClient = 0;
    while (!listener.IsStopping()) {
        pollfd pfds[2] = {{hClient, POLLIN, 0}, {hTarget, POLLIN, 0}};
        if (poll(pfds, 2, 50) <= 0)
            continue;
        // When both sides are readable the client is served first, and the target is read on a
        // later pass.
        const bool bFromClient = pfds[0].revents != 0;
        ssize_t n = recv(bFromClient ? hClient : hTarget, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        if (!bFromClient) {
            nToClient += static_cast<size_t>(n);
            if (keepGoing && !keepGoing(nToClient)) {
                // Linger on with a zero timeout makes the caller's later close of hClient send a
                // reset instead of an orderly end, so the client sees a broken stream rather than
                // a finished one.
                linger option{1, 0};
                setsockopt(hClient, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
                break;
            }
        }
        if (send(bFromClient ? hTarget : hClient, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
            break;
    }
    close(hTarget);
}

} // namespace testing_support
