#include "net/ServerConnection.h"

#include "net/HttpAnswer.h"
#include "net/ServerHost.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace {

constexpr size_t kHeadReadSize = 10000;
// How often a wait for the server looks at the stop request.
constexpr uint32_t kStopCheckMs = 100;

void Log(const std::wstring& strDetail)
{
    SessionLog()->WriteLine(L"OpenConnection")->WriteLine(strDetail);
}

// Where the tunnel leads: the server's TLS port, or where BREVANTO_CONNECT_TO sends it. The
// proxy makes the connection, so it has to be told the mapped place (as curl's --connect-to
// does); the TLS inside still speaks to the server's name. Empty when the mapped host is no
// text a request line can carry.
std::string TunnelAuthority(const tagServerSettings& settings)
{
    const platform::ConnectTarget target = platform::ResolveConnectTarget(
        platform::FromUtf8(settings.strWwwHost), kHttpsPort, platform::GetEnv("BREVANTO_CONNECT_TO"));
    std::optional<std::string> strHost = ToRequestText(target.strHost);
    if (!strHost || strHost->empty())
        return {};
    const bool bBracket = strHost->find(':') != std::string::npos && strHost->front() != '[';
    return (bBracket ? "[" + *strHost + "]" : *strHost) + ":" + std::to_string(target.nPort);
}

// Asks the proxy for a tunnel to the server's TLS port. Only a "200" with nothing after its head
// opens it: a byte beyond would be the proxy speaking inside the server's stream. A refusal is
// one whatever follows its head (proxies explain it in a page of their own).
bool OpenTunnel(platform::Socket& socket, const tagServerSettings& settings, const tagConnectOptions& options)
{
    const std::string strAuthority = TunnelAuthority(settings);
    if (strAuthority.empty()) {
        Log(L"proxy tunnel: bad target in BREVANTO_CONNECT_TO");
        return false;
    }
    const std::string strRequest = "CONNECT " + strAuthority + " HTTP/1.0\r\nHost: " + strAuthority +
                                   "\r\nUser-Agent: Brevanto Game Launcher\r\n\r\n";
    if (!socket.SendAll(strRequest.data(), strRequest.size()))
        return false;
    tagHeadRead head = ReadHeadWithin(socket, options.nSilenceLimitMs, nullptr);
    socket.SetReceiveTimeout(options.nSilenceLimitMs);
    if (head.nHeadEnd == std::string::npos) {
        Log(L"proxy tunnel: no clean answer");
        return false;
    }
    tagHttpHead parsed = ParseHttpHead(std::string_view(head.data).substr(0, head.nHeadEnd));
    if (parsed.strStatus != "200") {
        Log(L"proxy tunnel refused: " + platform::FromUtf8(parsed.strStatus));
        return false;
    }
    if (head.nHeadEnd != head.data.size()) {
        Log(L"proxy tunnel: no clean answer");
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> ToRequestText(const std::wstring& strQuery)
{
    std::string strText;
    strText.reserve(strQuery.size());
    for (wchar_t c : strQuery) {
        if (c <= L' ' || c >= 0x7F)
            return std::nullopt;
        strText.push_back(static_cast<char>(c));
    }
    return strText;
}

tagServerSettings MakeServerSettings(const tagProxySettings& proxy)
{
    tagServerSettings settings;
    settings.bProxy = proxy.bProxyEnable != 0;
    settings.bTls = !IsServerPlainHttp();
    settings.strWwwHost = platform::ToUtf8(GetServerWwwHost());
    settings.strBareHost = platform::ToUtf8(GetServerHost());
    settings.strConnectHost = settings.bProxy ? proxy.strProxyHost : GetServerWwwHost();
    settings.nPort = settings.bProxy || !settings.bTls ? proxy.nPort : kHttpsPort;
    return settings;
}

std::string RequestTarget(const tagServerSettings& settings, const std::string& strPath)
{
    if (settings.bProxy && !settings.bTls)
        return "http://" + settings.strBareHost + "/" + strPath;
    return "/" + strPath;
}

std::unique_ptr<platform::Socket> OpenServerConnection(const tagServerSettings& settings,
                                                       const tagConnectOptions& options)
{
    std::unique_ptr<platform::Socket> pSocket =
        platform::Socket::Connect(settings.strConnectHost, settings.nPort, options.nConnectLimitMs,
                                  options.bStopEveryWait ? options.pbStop : nullptr);
    if (!pSocket)
        return nullptr;
    pSocket->SetReceiveTimeout(options.nSilenceLimitMs);
    if (settings.bTls) {
        if (settings.bProxy && !OpenTunnel(*pSocket, settings, options))
            return nullptr;
        if (!pSocket->StartTls(platform::FromUtf8(settings.strWwwHost), options.pbStop)) {
            Log(L"TLS: " + platform::FromUtf8(pSocket->GetTlsProblem()));
            return nullptr;
        }
    }
    return pSocket;
}

// A connection that stalls must not keep a removed game's worker, or a cancelled update's
// transfer, going in the background until the silence limit: the wait goes in slices.
int RecvUnlessStopped(platform::Socket& socket, char* pBuffer, size_t nSize, uint32_t nLimitMs,
                      const std::atomic<bool>* pbStop)
{
    if (!pbStop) {
        socket.SetReceiveTimeout(nLimitMs);
        return socket.Recv(pBuffer, nSize);
    }
    using Clock = std::chrono::steady_clock;
    uint32_t nSilentMs = 0;
    for (;;) {
        if (*pbStop)
            return kRecvStopped;
        const uint32_t nSliceMs = std::min(kStopCheckMs, nLimitMs - nSilentMs);
        socket.SetReceiveTimeout(nSliceMs);
        const Clock::time_point start = Clock::now();
        const int n = socket.Recv(pBuffer, nSize);
        if (n >= 0)
            return n;
        // A failed connection answers at once; a silent one only when the slice is over.
        if (Clock::now() - start < std::chrono::milliseconds(nSliceMs))
            return -1;
        nSilentMs += nSliceMs;
        if (nSilentMs >= nLimitMs)
            return -1;
    }
}

tagHeadRead ReadHeadWithin(platform::Socket& socket, uint32_t nLimitMs, const std::atomic<bool>* pbStop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nLimitMs);
    tagHeadRead read;
    char buffer[kHeadReadSize];
    for (;;) {
        const int64_t nLeftMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (nLeftMs <= 0) {
            read.bRecvError = true;
            return read;
        }
        int n = RecvUnlessStopped(socket, buffer, sizeof(buffer),
                                  static_cast<uint32_t>(std::min<int64_t>(nLeftMs, nLimitMs)), pbStop);
        if (n == kRecvStopped) {
            read.bStopped = true;
            return read;
        }
        if (n < 0)
            read.bRecvError = true;
        if (n <= 0)
            return read;
        size_t nSearchFrom = read.data.size() >= 3 ? read.data.size() - 3 : 0;
        read.data.append(buffer, static_cast<size_t>(n));
        size_t nEnd = FindHeadEnd(std::string_view(read.data).substr(nSearchFrom));
        if (nEnd != std::string::npos) {
            read.nHeadEnd = nSearchFrom + nEnd;
            return read;
        }
        if (read.data.size() > kMaxHeadBytes) {
            read.bTooLong = true;
            return read;
        }
    }
}
