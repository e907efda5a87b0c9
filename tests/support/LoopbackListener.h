#pragma once

// Loopback plumbing for the tests' stand-in proxies and relays.
//
// LoopbackListener: a listening socket on 127.0.0.1 at a free port; each connection is handed to
// the handler on a thread of its own, and the handler closes it. The destructor stops accepting
// and waits for every connection's thread, so a listener declared as its owner's last member
// ends before the members its handler uses.
//
// Thread rules: GetPort and IsStopping from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace testing_support {

class LoopbackListener
{
public:
    using Handler = std::function<void(int hClient)>;

    explicit LoopbackListener(Handler handler);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t GetPort() const { return m_nPort; }
    // Set once the destructor runs: a handler's loop ends then.
    bool IsStopping() const { return m_bStop; }

private:
    void AcceptLoop();

    Handler m_handler;
    int m_hListen = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// A new connection to 127.0.0.1:nPort; -1 when it is refused.
int ConnectLoopback(uint16_t nPort);

// Copies bytes both ways between hClient and a new connection to 127.0.0.1:nTargetPort until
// either side closes or listener stops. keepGoing, when given, is told how many bytes have gone
// towards the client so far, before they go; when it answers false, the client is reset (closed
// without the rest) and the relay ends. hClient stays open for the caller.
void RelayToLoopback(int hClient, uint16_t nTargetPort, const LoopbackListener& listener,
                     const std::function<bool(size_t nToClient)>& keepGoing = {});

} // namespace testing_support
