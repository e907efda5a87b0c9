/*
 * Serve is called by m_listener for each client: it reads until the empty line or until recv ends,
 * records the head under m_lock, sends the fixed answer, and relays the connection to
 * m_nTargetPort through RelayToLoopback only when the answer's status is "200".
 */
#include "support/TunnelProxy.h"

#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

TunnelProxy::TunnelProxy(uint16_t nTargetPort, std::string strAnswer)
    : m_nTargetPort(nTargetPort), m_strAnswer(std::move(strAnswer))
{
}

TunnelProxy::~TunnelProxy() = default;

std::vector<std::string> TunnelProxy::Heads() const
{
    std::lock_guard guard(m_lock);
    return m_arrHeads;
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
    // Characters 9 to 11 are the status code in an answer such as "HTTP/1.1 200 Connection
    // established"; an answer shorter than 9 characters makes compare throw std::out_of_range.
    if (m_strAnswer.compare(9, 3, "200") == 0)
        RelayToLoopback(hClient, m_nTargetPort, m_listener);
    close(hClient);
}

} // namespace testing_support
