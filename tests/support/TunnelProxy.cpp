#include "support/TunnelProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

TunnelProxy::TunnelProxy(uint16_t nTargetPort, std::string strAnswer)
    : m_nTargetPort(nTargetPort), m_strAnswer(std::move(strAnswer))
{
    m_hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_hListen, 8);
    getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength);
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { AcceptLoop(); });
}

TunnelProxy::~TunnelProxy()
{
    m_bStop = true;
    m_thread.join();
    close(m_hListen);
}

std::vector<std::string> TunnelProxy::Heads() const
{
    std::lock_guard guard(m_lock);
    return m_arrHeads;
}

void TunnelProxy::AcceptLoop()
{
    std::vector<std::thread> arrConnections;
    while (!m_bStop) {
        pollfd pfd{m_hListen, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        int hClient = accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (hClient >= 0)
            arrConnections.emplace_back([this, hClient] { Serve(hClient); });
    }
    for (std::thread& connection : arrConnections)
        connection.join();
}

void TunnelProxy::Serve(int hClient)
{
    std::string strHead;
    char buffer[16384];
    while (strHead.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(hClient, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        strHead.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard guard(m_lock);
        m_arrHeads.push_back(strHead);
    }
    send(hClient, m_strAnswer.data(), m_strAnswer.size(), MSG_NOSIGNAL);
    if (m_strAnswer.compare(9, 3, "200") == 0)
        Relay(hClient);
    close(hClient);
}

void TunnelProxy::Relay(int hClient)
{
    int hTarget = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_nTargetPort);
    if (connect(hTarget, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        char buffer[16384];
        while (!m_bStop) {
            pollfd pfds[2] = {{hClient, POLLIN, 0}, {hTarget, POLLIN, 0}};
            if (poll(pfds, 2, 50) <= 0)
                continue;
            int hFrom = (pfds[0].revents != 0) ? hClient : hTarget;
            int hTo = hFrom == hClient ? hTarget : hClient;
            ssize_t n = recv(hFrom, buffer, sizeof(buffer), 0);
            if (n <= 0 || send(hTo, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
    }
    close(hTarget);
}

} // namespace testing_support
