#pragma once

// The publisher's server host, in its two forms. The bare domain goes into the absolute URIs
// sent to a proxy; the www form is connected to and named in every Host header.
//
// The value comes from $BREVANTO_SERVER_HOST, else the built-in default. A value that is not a
// plain host name (letters, digits, dots, hyphens) is ignored, because it goes into request
// lines and headers as it stands.
//
// Thread rules: any thread.

#include <cstdint>
#include <string>

inline constexpr wchar_t kDefaultServerHost[] = L"brevanto.games";
inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;

std::wstring GetServerHost();
std::wstring GetServerWwwHost();

// The server is spoken to over TLS (HTTPS, port 443, its certificate checked against the www
// form) unless the launcher key's 4-byte value "PlainHttp" is 1, for a publisher whose server
// speaks no TLS, or $BREVANTO_PLAIN_HTTP is "1", for test servers: then plain HTTP on port 80.
// A failed TLS connection never falls back to plain HTTP. Whoever sets the launcher's
// environment can redirect its connections anyway (BREVANTO_CONNECT_TO, BREVANTO_CA_FILE), so
// the variable opens nothing new.
bool IsServerPlainHttp();
// "https://", or "http://" when IsServerPlainHttp(): the scheme of the publisher's pages the
// window opens in the browser.
std::wstring GetServerScheme();
