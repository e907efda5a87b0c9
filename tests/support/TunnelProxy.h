#pragma once

// An HTTP proxy for the tests: a real listening socket on 127.0.0.1 that opens tunnels
// (CONNECT) to one server on loopback, whatever host the client names, and answers with the
// given text; anything but a "200" ends the connection after the answer. It records every head
// it is sent.
//
// Thread rules: the proxy serves on threads of its own; every method may be called from any
// thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class TunnelProxy
{
public:
    TunnelProxy(uint16_t nTargetPort, std::string strAnswer);
    ~TunnelProxy();
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    uint16_t GetPort() const { return m_nPort; }
    std::vector<std::string> Heads() const;

private:
    void AcceptLoop();
    void Serve(int hClient);
    // Bytes both ways until either side closes.
    void Relay(int hClient);

    uint16_t m_nTargetPort;
    std::string m_strAnswer;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_arrHeads;
};

} // namespace testing_support
