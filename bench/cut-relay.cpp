// cut-relay: a relay on loopback between the launcher and brevanto-server that breaks the
// launcher's own connections, for bench/faults.sh:
//
//   cut-relay --to PORT --match TEXT --cuts N --span BYTES [--seed S] [--port-file FILE]
//             [--head-pause MS]
//
// Every connection is forwarded to 127.0.0.1:PORT. The first N connections whose request line
// holds TEXT (the installer's path, which the launcher's range requests name) are cut after a
// random number of body bytes from 1 to BYTES, each at random with a reset or a plain close, so
// each cut breaks a body that the client must resume. Other connections pass untouched. With --head-pause,
// the head of every answer goes out alone and its body MS milliseconds later, as from servers that write the
// two separately: the client's first read then holds no body bytes.
//
// It prints "port=P" when it listens (and writes P to FILE), one "cut ..." line per cut made,
// and "cuts=N connections=M" when SIGTERM or SIGINT ends it.

#include "lib/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using bench::ConnectLoopback;
using bench::ListenLoopback;
using bench::SendAll;

namespace {

volatile std::sig_atomic_t g_bStop = 0;

void OnStopSignal(int)
{
    g_bStop = 1;
}

// A close that the peer sees as a reset rather than an end of stream.
void CloseWithReset(int hSocket)
{
    linger option{1, 0};
    setsockopt(hSocket, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    close(hSocket);
}

struct tagCut
{
    uint64_t nAfterBodyBytes = 0; // 0: this connection is not cut
    bool bReset = false;
    int nIndex = 0;
};

class CCutRelay
{
public:
    CCutRelay(uint16_t nServerPort, int nCuts, uint64_t nSpan, uint32_t nSeed, std::string strMatch,
              int nHeadPauseMs)
        : m_nServerPort(nServerPort), m_nCutsLeft(nCuts), m_nSpan(std::max<uint64_t>(nSpan, 1)),
          m_random(nSeed), m_strMatch(std::move(strMatch)), m_nHeadPauseMs(nHeadPauseMs)
    {
    }

    // Accepts until a stop signal; connections run on detached threads, since one blocked in a
    // receive must not hold up the end.
    void Run(int hListen)
    {
        while (!g_bStop) {
            pollfd pfd{hListen, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            int hClient = accept4(hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hClient < 0)
                continue;
            ++m_nConnections;
            std::thread([this, hClient] { Forward(hClient); }).detach();
        }
    }

    int GetCutsMade() const { return m_nCutsMade; }
    int GetConnections() const { return m_nConnections; }

private:
    tagCut ChooseCut(const std::string& strRequest)
    {
        tagCut cut;
        const std::string strLine = strRequest.substr(0, strRequest.find("\r\n"));
        if (strLine.find(m_strMatch) == std::string::npos)
            return cut;
        std::lock_guard guard(m_lock);
        if (m_nCutsLeft <= 0)
            return cut;
        --m_nCutsLeft;
        cut.nAfterBodyBytes = 1 + m_random() % m_nSpan;
        cut.bReset = (m_random() & 1) != 0;
        cut.nIndex = ++m_nCutsChosen;
        return cut;
    }

    void Forward(int hClient)
    {
        std::vector<char> buffer(1 << 16);
        std::string strRequest;
        while (strRequest.find("\r\n\r\n") == std::string::npos && strRequest.size() < 65536) {
            ssize_t n = recv(hClient, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            strRequest.append(buffer.data(), static_cast<size_t>(n));
        }
        int hServer = strRequest.empty() ? -1 : ConnectLoopback(m_nServerPort);
        if (hServer < 0 || !SendAll(hServer, strRequest.data(), strRequest.size())) {
            if (hServer >= 0)
                close(hServer);
            close(hClient);
            return;
        }
        const tagCut cut = ChooseCut(strRequest);

        // The answer's head passes whole; body bytes are counted from its end.
        std::string strHead;
        bool bInBody = false;
        uint64_t nBody = 0;
        bool bCut = false;
        for (;;) {
            ssize_t n = recv(hServer, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            size_t nSize = static_cast<size_t>(n);
            size_t nBodyStart = 0;
            if (!bInBody) {
                const size_t nBefore = strHead.size();
                strHead.append(buffer.data(), nSize);
                const size_t nEnd = strHead.find("\r\n\r\n");
                if (nEnd == std::string::npos) {
                    if (!SendAll(hClient, buffer.data(), nSize))
                        break;
                    continue;
                }
                bInBody = true;
                nBodyStart = nEnd + 4 - nBefore;
                if (m_nHeadPauseMs > 0) {
                    if (!SendAll(hClient, buffer.data(), nBodyStart))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_nHeadPauseMs));
                    nSize -= nBodyStart;
                    std::memmove(buffer.data(), buffer.data() + nBodyStart, nSize);
                    nBodyStart = 0;
                }
            }
            size_t nTake = nSize;
            if (cut.nAfterBodyBytes > 0) {
                const uint64_t nLeft = cut.nAfterBodyBytes - nBody;
                if (nSize - nBodyStart >= nLeft) {
                    nTake = nBodyStart + static_cast<size_t>(nLeft);
                    bCut = true;
                }
            }
            nBody += nTake - nBodyStart;
            if (!SendAll(hClient, buffer.data(), nTake) || bCut)
                break;
        }
        close(hServer);
        if (!bCut) {
            close(hClient);
            return;
        }
        ++m_nCutsMade;
        std::printf("cut %d after %llu body bytes (%s)\n", cut.nIndex,
                    static_cast<unsigned long long>(cut.nAfterBodyBytes), cut.bReset ? "reset" : "close");
        std::fflush(stdout);
        if (cut.bReset)
            CloseWithReset(hClient);
        else
            close(hClient);
    }

    const uint16_t m_nServerPort;
    std::mutex m_lock; // the random source and the cuts left
    int m_nCutsLeft;
    int m_nCutsChosen = 0;
    const uint64_t m_nSpan;
    std::mt19937_64 m_random;
    const std::string m_strMatch;
    const int m_nHeadPauseMs;
    std::atomic<int> m_nCutsMade{0};
    std::atomic<int> m_nConnections{0};
};

} // namespace

int main(int argc, char** argv)
{
    int nServerPort = 0, nCuts = 0, nHeadPauseMs = 0;
    uint64_t nSpan = 0;
    uint32_t nSeed = static_cast<uint32_t>(getpid());
    std::string strMatch, strPortFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strName = argv[i], strValue = argv[i + 1];
        if (strName == "--to")
            nServerPort = std::atoi(strValue.c_str());
        else if (strName == "--cuts")
            nCuts = std::atoi(strValue.c_str());
        else if (strName == "--span")
            nSpan = std::strtoull(strValue.c_str(), nullptr, 10);
        else if (strName == "--seed")
            nSeed = static_cast<uint32_t>(std::strtoul(strValue.c_str(), nullptr, 10));
        else if (strName == "--match")
            strMatch = strValue;
        else if (strName == "--port-file")
            strPortFile = strValue;
        else if (strName == "--head-pause")
            nHeadPauseMs = std::atoi(strValue.c_str());
    }
    if (nServerPort <= 0 || nServerPort > 65535 || nCuts < 0 || strMatch.empty()) {
        std::fprintf(stderr, "usage: cut-relay --to PORT --match TEXT --cuts N --span BYTES [--seed S] "
                             "[--port-file FILE] [--head-pause MS]\n");
        return 1;
    }

    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    uint16_t nPort = 0;
    int hListen = ListenLoopback(nPort);
    if (hListen < 0) {
        std::perror("cut-relay: listen");
        return 1;
    }
    std::printf("port=%u\n", nPort);
    std::fflush(stdout);
    if (!strPortFile.empty()) {
        // Written under another name first, so a reader never sees half of it.
        const std::string strTemp = strPortFile + ".tmp";
        if (FILE* pFile = std::fopen(strTemp.c_str(), "w")) {
            std::fprintf(pFile, "%u\n", nPort);
            std::fclose(pFile);
            std::rename(strTemp.c_str(), strPortFile.c_str());
        }
    }

    CCutRelay relay(static_cast<uint16_t>(nServerPort), nCuts, nSpan, nSeed, strMatch, nHeadPauseMs);
    relay.Run(hListen);
    close(hListen);
    std::printf("cuts=%d connections=%d\n", relay.GetCutsMade(), relay.GetConnections());
    std::fflush(stdout);
    // Connection threads may still sit in a receive; the process ends without waiting for them.
    _exit(0);
}
