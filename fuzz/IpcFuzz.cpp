// libFuzzer target: the bytes a peer process writes to a window's message socket, as the
// launcher's side receives them.
//
// Input: byte 0 says how many of the next bytes (0 to 7) give the sizes of the pieces the rest is
// written in (each 1 to 33 bytes, used in turn; none: all at once); the rest, at most
// kMaxPayload bytes, is what the peer writes before it closes its side. A real IpcServer reads it;
// each piece is written only once the server has taken the one before, so it reads the request in
// those pieces. Exactly one reply comes back for exactly 32 bytes that are a request (the handler's
// result for this version, "unsupported version" for another); anything else is dropped without a
// reply. The decoders are also given the bytes directly: a request read back encodes to the bytes
// it came from, and a reply decodes only with a known status.

#include "FuzzCheck.h"
#include "platform/ipc/IpcProtocol.h"
#include "platform/ipc/IpcServer.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr size_t kMaxPayload = 48;
// Far beyond the time anything here takes; reaching it is a hang.
constexpr auto kPatience = std::chrono::seconds(5);

// The handler's answer: something of every field, so a field read from the wrong place shows.
intptr_t Answer(uint32_t nMessage, uintptr_t wParam, intptr_t lParam)
{
    return static_cast<intptr_t>((static_cast<uint64_t>(nMessage) * 0x9E3779B97F4A7C15ULL) ^ wParam ^
                                 (static_cast<uint64_t>(lParam) << 1));
}

// One server for the whole run, in a runtime folder of its own.
struct Server
{
    Server()
    {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszTmp ? pszTmp : "/tmp") + "/brevanto-ipc-fuzz-XXXXXX";
        Check(mkdtemp(strTemplate.data()) != nullptr);
        strFolder = strTemplate;
        setenv("XDG_RUNTIME_DIR", strFolder.c_str(), 1);
        std::wstring strError;
        pServer = IpcServer::Start(
            L"Brevanto Fuzz",
            [this](uint32_t nMessage, uintptr_t wParam, intptr_t lParam) {
                nCalls.fetch_add(1);
                return Answer(nMessage, wParam, lParam);
            },
            nullptr, &strError);
        Check(pServer != nullptr);
    }
    ~Server()
    {
        pServer.reset();
        rmdir(strFolder.c_str());
    }

    std::string strFolder;
    std::atomic<uint64_t> nCalls{0};
    std::unique_ptr<IpcServer> pServer;
};

// Waits until the peer has taken everything written on hSocket (or has gone).
void WaitUntilTaken(int hSocket)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        int nQueued = 0;
        if (ioctl(hSocket, SIOCOUTQ, &nQueued) != 0 || nQueued == 0)
            return;
        Check(std::chrono::steady_clock::now() < deadline);
        std::this_thread::yield();
    }
}

// Everything the server sends until it closes the connection.
std::string ReadToEnd(int hSocket)
{
    std::string strReceived;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        pollfd entry{hSocket, POLLIN, 0};
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        Check(nLeft.count() > 0);
        const int nReady = poll(&entry, 1, static_cast<int>(nLeft.count()));
        if (nReady < 0 && errno == EINTR)
            continue;
        Check(nReady > 0);
        char buffer[64];
        const ssize_t n = recv(hSocket, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return strReceived; // a reset counts as a close: the server dropped what it could not read
        strReceived.append(buffer, static_cast<size_t>(n));
    }
}

// The pieces the payload is written in. A piece never ends exactly at the request's size when
// more follows: whether the server took 32 bytes as a whole request before the rest arrived would
// then be a race, not a property of the input.
std::vector<size_t> PieceSizes(const std::vector<uint8_t>& arrPlan, size_t nPayload)
{
    std::vector<size_t> arrSizes;
    size_t nSent = 0;
    for (size_t i = 0; nSent < nPayload; ++i) {
        size_t nPiece = arrPlan.empty() ? nPayload : arrPlan[i % arrPlan.size()] % 33 + 1;
        nPiece = std::min(nPiece, nPayload - nSent);
        if (nSent + nPiece == kIpcRequestSize && nPayload > kIpcRequestSize)
            ++nPiece;
        arrSizes.push_back(nPiece);
        nSent += nPiece;
    }
    return arrSizes;
}

void CheckDecoders(const std::vector<uint8_t>& arrPayload)
{
    IpcRequestBytes request{};
    std::copy_n(arrPayload.begin(), std::min(arrPayload.size(), request.size()), request.begin());
    std::wstring strError;
    std::optional<IpcRequest> decoded = DecodeIpcRequest(request, &strError);
    if (!decoded) {
        Check(!strError.empty());
    } else if (decoded->nVersion == kIpcVersion) {
        Check(EncodeIpcRequest(*decoded) == request);
    }

    IpcReplyBytes reply{};
    std::copy_n(arrPayload.begin(), std::min(arrPayload.size(), reply.size()), reply.begin());
    strError.clear();
    std::optional<IpcReply> replyDecoded = DecodeIpcReply(reply, &strError);
    if (!replyDecoded) {
        Check(!strError.empty());
    } else {
        Check(replyDecoded->status == IpcStatus::Handled ||
              replyDecoded->status == IpcStatus::UnsupportedVersion);
        IpcReplyBytes again = EncodeIpcReply(*replyDecoded);
        Check(std::equal(again.begin(), again.begin() + 12, reply.begin()) &&
              std::equal(again.begin() + 16, again.end(), reply.begin() + 16));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static Server s_server;
    if (nSize == 0)
        return 0;
    const size_t nPlan = std::min<size_t>(pData[0] % 8, nSize - 1);
    const std::vector<uint8_t> arrPlan(pData + 1, pData + 1 + nPlan);
    const std::vector<uint8_t> arrPayload(pData + 1 + nPlan,
                                          pData + std::min(nSize, 1 + nPlan + kMaxPayload));

    CheckDecoders(arrPayload);

    // What the server must do with these bytes.
    std::optional<IpcRequest> expected;
    if (arrPayload.size() == kIpcRequestSize) {
        IpcRequestBytes bytes;
        std::copy(arrPayload.begin(), arrPayload.end(), bytes.begin());
        expected = DecodeIpcRequest(bytes);
    }

    int nErrno = 0;
    const int hSocket = ConnectIpcSocket(s_server.pServer->GetSocketPath(), nErrno);
    Check(hSocket >= 0);
    const int nBlocking = fcntl(hSocket, F_GETFL);
    Check(nBlocking >= 0 && fcntl(hSocket, F_SETFL, nBlocking & ~O_NONBLOCK) == 0);

    const uint64_t nCallsBefore = s_server.nCalls.load();
    size_t nSent = 0;
    for (size_t nPiece : PieceSizes(arrPlan, arrPayload.size())) {
        // The server drops a connection as soon as it is sure the bytes are not a request.
        if (send(hSocket, arrPayload.data() + nSent, nPiece, MSG_NOSIGNAL) != static_cast<ssize_t>(nPiece))
            break;
        nSent += nPiece;
        WaitUntilTaken(hSocket);
    }
    shutdown(hSocket, SHUT_WR);
    const std::string strReply = ReadToEnd(hSocket);
    close(hSocket);

    if (!expected) {
        Check(strReply.empty() && s_server.nCalls.load() == nCallsBefore);
        return 0;
    }
    Check(strReply.size() == kIpcReplySize);
    IpcReplyBytes replyBytes;
    std::memcpy(replyBytes.data(), strReply.data(), replyBytes.size());
    std::optional<IpcReply> reply = DecodeIpcReply(replyBytes);
    Check(reply && reply->nVersion == kIpcVersion);
    if (expected->nVersion == kIpcVersion) {
        Check(reply->status == IpcStatus::Handled && s_server.nCalls.load() == nCallsBefore + 1);
        Check(reply->nResult == Answer(expected->nMessage, expected->wParam, expected->lParam));
    } else {
        Check(reply->status == IpcStatus::UnsupportedVersion && s_server.nCalls.load() == nCallsBefore);
    }
    return 0;
}
