#pragma once

// An HTTP proxy for the tests: a real listening socket on 127.0.0.1 that opens tunnels
// (CONNECT) to one server on loopback, whatever host the client names, and answers with the
// given text; anything but a "200" ends the connection after the answer. It records every head
// it is sent.
//
// Thread rules: the proxy serves on threads of its own; every method may be called from any
// thread.

#include "support/LoopbackListener.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class TunnelProxy
{
public:
    TunnelProxy(uint16_t nTargetPort, std::string strAnswer);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    uint16_t GetPort() const { return m_listener.GetPort(); }
    std::vector<std::string> Heads() const;

private:
    void Serve(int hClient);

    uint16_t m_nTargetPort;
    std::string m_strAnswer;
    mutable std::mutex m_lock;
    std::vector<std::string> m_arrHeads;
    LoopbackListener m_listener{[this](int hClient) { Serve(hClient); }}; // last: ends first
};

} // namespace testing_support
