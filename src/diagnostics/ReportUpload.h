#pragma once

// The error report upload: the report log and the minidump packed with zlib and posted with the
// user's e-mail address and description as one multipart/form-data request to
// "/cgi-bin/error_reporting.pl" on the server host, port 80. The answer is never read.
//
// The upload has socket code of its own: it always connects directly (no proxy), and every step
// has a time limit, so a server that hangs cannot keep the report thread, or the dialog waiting
// for it, for long.
//
// Thread rules: any thread.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kReportPath = "/cgi-bin/error_reporting.pl";
inline constexpr const char* kReportBoundary = "----7da4e3340546d83mfj5";
inline constexpr const char* kReportProjectId = "81";

// The user's text as UTF-8: at most 511 characters, at most 512 bytes, cut only between
// characters, and running to the first zero.
std::string CaptureUtf8(const std::wstring& strText);

// zlib's compress at the default level; nullopt with the zlib code in nError when it fails.
std::optional<std::string> Compress(const std::string& strData, int& nError);

// The whole request: head and body, byte for byte.
std::string BuildReportRequest(const std::string& strHost, const std::string& strEmail,
                               const std::string& strDescription, const std::string& strPackedLog,
                               const std::string& strPackedDump);

// Connects to strHost over TLS on port 443 (plain port 80 under BREVANTO_PLAIN_HTTP; both after
// BREVANTO_CONNECT_TO) and sends every byte of strRequest, then closes without reading. False
// when the name does not resolve, no connection is made, the server's certificate is refused or
// the sending fails or stalls.
bool PostReportRequest(const std::string& strHost, const std::string& strRequest);
