#pragma once

// The proxy the launcher connects through: the user's own Internet settings in the store when
// they enable one, else the system's proxy from the environment, the way Linux programs share
// it: `https_proxy` (or `HTTPS_PROXY` when the lower-case one is not set; `http_proxy` and
// `HTTP_PROXY` when the server is spoken to in plain HTTP, see IsServerPlainHttp) and `no_proxy`
// (or `NO_PROXY`). Below, http_proxy stands for whichever of them is read.
//
//   store "ProxyEnable" | http_proxy        | no_proxy names the server | result
//   not 0               | anything          | anything                  | the store's "ProxyServer"
//   0 or missing        | unset             | -                         | direct, port 80
//   0 or missing        | usable host:port  | no                        | that proxy
//   0 or missing        | usable host:port  | yes                       | direct, port 80
//   0 or missing        | empty or unusable | -                         | direct, port 80, a log line
//
// http_proxy forms: "host:port", "http://host:port", either with a trailing "/"; "[v6]:port";
// without a port, 80 (the port of http URLs). Refused with a log line: an empty value, another
// scheme (the client speaks plain HTTP to its proxy, asking it for a tunnel under TLS), user
// credentials (the client sends no proxy authentication), a path, a host with other characters
// than letters, digits, '.', '-' and '_', and a port that is not a decimal number from 1 to 65535.
//
// no_proxy: a comma-separated list; "*" matches every host; an entry matches the server host
// (bare or www form) when it equals it or is a suffix of it at a dot ("brevanto.games" and
// ".brevanto.games" both match "www.brevanto.games"), ignoring case; an entry with ":port"
// applies only to the server's port (443; 80 in plain HTTP).
//
// Thread rules: none of its own; the getter and the store are read on the caller's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The settings every connection reads (the main window's bProxyEnable, strProxyHost, nPort).
struct tagProxySettings
{
    uint32_t bProxyEnable = 0;
    std::wstring strProxyHost;
    uint16_t nPort = 80;
};

// The values of the user's Internet settings key as read from the store.
struct tagStoreProxy
{
    uint32_t nProxyEnable = 0;   // "ProxyEnable"; 0 when missing
    std::wstring strProxyServer; // "ProxyServer"; empty when missing
};

// Returns an environment variable's value, nullopt when it is not set.
using EnvironmentGetter = std::function<std::optional<std::string>(const char* pszName)>;

// The process environment, for EnvironmentGetter.
std::optional<std::string> GetProcessEnvironment(const char* pszName);

// The proxy settings from the store's values and, when the store enables none, the
// environment (table above). The store's "ProxyServer" is read as one host:port pair, as the
// launcher always has: the host before the first ':' and the decimal port after it, 0 when there
// is no ':'. Logs "System proxy" lines for what it takes from the environment or refuses there.
tagProxySettings ResolveProxySettings(const tagStoreProxy& store, const EnvironmentGetter& getEnv);

// ResolveProxySettings for the current user's Internet settings key in the store and the
// process environment: the settings every client of the launcher connects with.
tagProxySettings ReadProxySettings();
