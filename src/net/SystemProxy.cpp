/*
 * Picks the proxy the launcher connects through. ReadProxySettings reads the user's Internet
 * settings key. ResolveProxySettings then either converts the stored ProxyServer text or falls
 * back to the environment. On the environment path, FirstSet picks the spelling, ParseProxyValue
 * checks the value and splits it into host and port, and NoProxyNamesServer tests each
 * comma-separated no_proxy entry against both server host forms. Refusals and accepted environment
 * proxies go to the session log, and any refusal yields a default tagProxySettings, which means
 * direct.
 */
#include "net/SystemProxy.h"

#include "net/ServerHost.h"
#include "platform/text/Text.h"
#include "services/CGP_LogFile.h"
#include "services/CGP_Registry.h"

#include <cstdlib>
#include <string_view>

namespace {

// Each message becomes two session log lines: the header, then the detail.
void LogProxy(const std::wstring& strLine)
{
    SessionLog()->WriteLine(L"System proxy")->WriteLine(strLine);
}

// The result views the caller's buffer, so it lives only as long as that text; all blanks gives an
// empty view, and "  a:1 \n" gives "a:1".
std::string_view Trim(std::string_view text)
{
    const char* const pszBlanks = " \t\r\n";
    size_t nStart = text.find_first_not_of(pszBlanks);
    if (nStart == std::string_view::npos)
        return {};
    // find_last_not_of cannot be npos here, since at least one non-blank was found.
    return text.substr(nStart, text.find_last_not_of(pszBlanks) - nStart + 1);
}

// Lowers ASCII A-Z only; every other byte, including UTF-8 multibyte bytes, is kept.
std::string ToLower(std::string_view text)
{
    std::string strLower(text);
    for (char& c : strLower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return strLower;
}

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Accepts hex digits, ':' and '.', but does not check the address structure.
bool IsV6Char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// A decimal port from 1 to 65535.
std::optional<uint16_t> ParsePort(std::string_view text)
{
    // Five digits at most keep nPort below 100000, so the uint32_t never overflows; "65536" passes
    // this check but fails the range test, and "080" gives 80.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    uint32_t nPort = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        nPort = nPort * 10 + static_cast<uint32_t>(c - '0');
    }
    if (nPort == 0 || nPort > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(nPort);
}

struct tagProxyAddress
{
    std::string strHost;
    uint16_t nPort = kHttpPort;
};

// The host and port of an http_proxy value; nullopt with the reason otherwise.
std::optional<tagProxyAddress> ParseProxyValue(std::string_view value, std::string& strReason)
{
    value = Trim(value);
    if (value.empty()) {
        strReason = "empty";
        return std::nullopt;
    }
    size_t nScheme = value.find("://");
    if (nScheme != std::string_view::npos) {
        if (ToLower(value.substr(0, nScheme)) != "http") {
            strReason = "scheme not supported";
            return std::nullopt;
        }
        value.remove_prefix(nScheme + 3);
    }
    if (!value.empty() && value.back() == '/')
        value.remove_suffix(1);
    // Credentials are checked before paths, so "user@host/x" is reported as credentials.
    if (value.find('@') != std::string_view::npos) {
        strReason = "credentials not supported";
        return std::nullopt;
    }
    if (value.find('/') != std::string_view::npos) {
        strReason = "malformed (a path)";
        return std::nullopt;
    }

    tagProxyAddress address;
    std::string_view host = value;
    std::optional<std::string_view> port;
    // "[::1]:8080" gives host "::1" and port "8080"; "[::1]" keeps port 80; "[::1]x" is malformed;
    // "[::1]:" leaves an empty port that ParsePort refuses.
    if (!value.empty() && value.front() == '[') {
        size_t nClose = value.find(']');
        if (nClose == std::string_view::npos) {
            strReason = "malformed";
            return std::nullopt;
        }
        host = value.substr(1, nClose - 1);
        std::string_view rest = value.substr(nClose + 1);
        if (!rest.empty() && rest.front() != ':') {
            strReason = "malformed";
            return std::nullopt;
        }
        if (!rest.empty())
            port = rest.substr(1);
        for (char c : host) {
            if (!IsV6Char(c)) {
                strReason = "malformed host";
                return std::nullopt;
            }
        }
    } else {
        // Splits at the first colon, so an unbracketed v6 address leaves a port with colons, which
        // ParsePort refuses.
        size_t nColon = value.find(':');
        if (nColon != std::string_view::npos) {
            host = value.substr(0, nColon);
            port = value.substr(nColon + 1);
        }
        for (char c : host) {
            if (!IsHostChar(c)) {
                strReason = "malformed host";
                return std::nullopt;
            }
        }
    }
    // Reached by values such as ":8080" or "[]".
    if (host.empty()) {
        strReason = "no host";
        return std::nullopt;
    }
    if (port) {
        std::optional<uint16_t> nPort = ParsePort(*port);
        if (!nPort) {
            strReason = "port out of range or not a number";
            return std::nullopt;
        }
        address.nPort = *nPort;
    }
    // The host keeps its case, without the brackets of a v6 form.
    address.strHost = std::string(host);
    return address;
}

// True when one no_proxy entry covers strHost (lower case) on the server's port.
bool EntryMatches(std::string_view entry, const std::string& strHost, uint16_t nServerPort)
{
    // strHost arrives lower-cased, so lowering the entry makes the comparison ignore case.
    std::string strEntry = ToLower(Trim(entry));
    if (strEntry == "*")
        return true;
    // A port is split off only when the entry has exactly one colon. "example.org:443" against
    // port 443 becomes "example.org"; "x:abc" gives nullopt from ParsePort, which never equals the
    // port, so it fails.
    size_t nColon = strEntry.rfind(':');
    if (nColon != std::string::npos && strEntry.find(':') == nColon) {
        if (ParsePort(std::string_view(strEntry).substr(nColon + 1)) != nServerPort)
            return false;
        strEntry.resize(nColon);
    }
    // ".example.org" acts as "example.org"; an entry that is empty or only dots, as between ",,",
    // matches nothing.
    while (!strEntry.empty() && strEntry.front() == '.')
        strEntry.erase(0, 1);
    if (strEntry.empty())
        return false;
    if (strHost == strEntry)
        return true;
    return strHost.size() > strEntry.size() && strHost.ends_with(strEntry) &&
           strHost[strHost.size() - strEntry.size() - 1] == '.';
}

bool NoProxyNamesServer(std::string_view list, uint16_t nServerPort)
{
    // Both server host forms are lowered once and reused for every entry.
    const std::string strBare = ToLower(platform::ToUtf8(GetServerHost()));
    const std::string strWww = ToLower(platform::ToUtf8(GetServerWwwHost()));
    while (!list.empty()) {
        size_t nComma = list.find(',');
        std::string_view entry = list.substr(0, nComma);
        list = nComma == std::string_view::npos ? std::string_view() : list.substr(nComma + 1);
        if (EntryMatches(entry, strBare, nServerPort) || EntryMatches(entry, strWww, nServerPort))
            return true;
    }
    return false;
}

// The first of two spellings that is set: the lower-case one wins, as in curl and wget.
std::optional<std::string> FirstSet(const EnvironmentGetter& getEnv, const char* pszLower,
                                    const char* pszUpper, const char*& pszUsed)
{
    // pszUsed names the upper-case spelling when neither is set. A lower-case variable that is set
    // but empty still wins and hides the upper-case one.
    pszUsed = pszLower;
    if (std::optional<std::string> strValue = getEnv(pszLower))
        return strValue;
    pszUsed = pszUpper;
    return getEnv(pszUpper);
}

tagProxySettings FromStore(const tagStoreProxy& store)
{
    tagProxySettings settings;
    settings.bProxyEnable = store.nProxyEnable;
    size_t nColon = store.strProxyServer.find(L':');
    settings.strProxyHost = store.strProxyServer.substr(0, nColon);
    // Without a ':' the whole text is the host and the port is 0; "h:abc" also gives 0, since
    // wcstol parses no digits.
    settings.nPort =
        nColon == std::wstring::npos
            ? 0
            : static_cast<uint16_t>(std::wcstol(store.strProxyServer.c_str() + nColon + 1, nullptr, 10));
    return settings;
}

} // namespace

std::optional<std::string> GetProcessEnvironment(const char* pszName)
{
    // A set but empty variable returns an empty string, not nullopt, and ParseProxyValue then
    // refuses it as "empty".
    const char* pszValue = std::getenv(pszName);
    if (!pszValue)
        return std::nullopt;
    return std::string(pszValue);
}

tagProxySettings ResolveProxySettings(const tagStoreProxy& store, const EnvironmentGetter& getEnv)
{
    // Any nonzero ProxyEnable skips the environment entirely, no_proxy included.
    if (store.nProxyEnable != 0)
        return FromStore(store);

    tagProxySettings direct;
    const char* pszName = nullptr;
    // The proxy for the scheme the server is spoken to in, as curl and wget choose it.
    const bool bPlain = IsServerPlainHttp();
    std::optional<std::string> strValue = FirstSet(getEnv, bPlain ? "http_proxy" : "https_proxy",
                                                   bPlain ? "HTTP_PROXY" : "HTTPS_PROXY", pszName);
    if (!strValue)
        return direct;
    const std::wstring strName = platform::FromUtf8(pszName);
    std::string strReason;
    std::optional<tagProxyAddress> address = ParseProxyValue(*strValue, strReason);
    if (!address) {
        LogProxy(strName + L" ignored: " + platform::FromUtf8(strReason));
        return direct;
    }
    const char* pszNoProxyName = nullptr;
    std::optional<std::string> strNoProxy = FirstSet(getEnv, "no_proxy", "NO_PROXY", pszNoProxyName);
    // no_proxy is read only once a usable proxy is found, so an unusable proxy is logged and the
    // result is direct without consulting it.
    if (strNoProxy && NoProxyNamesServer(*strNoProxy, bPlain ? kHttpPort : kHttpsPort)) {
        LogProxy(platform::FromUtf8(pszNoProxyName) + L" names the server: direct");
        return direct;
    }
    tagProxySettings settings;
    settings.bProxyEnable = 1;
    settings.strProxyHost = platform::FromUtf8(address->strHost);
    settings.nPort = address->nPort;
    LogProxy(strName + L": " + settings.strProxyHost + L":" + std::to_wstring(settings.nPort));
    return settings;
}

tagProxySettings ReadProxySettings()
{
    tagStoreProxy store;
    // If Create fails, store stays zeroed and the environment decides; ProxyServer is read only
    // when it will be used.
    CGP_Registry key(platform::RegistryRoot::CurrentUser,
                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    if (key.Create()) {
        key.ReadDword(L"ProxyEnable", store.nProxyEnable);
        if (store.nProxyEnable != 0)
            key.ReadString(L"ProxyServer", store.strProxyServer);
    }
    return ResolveProxySettings(store, GetProcessEnvironment);
}
