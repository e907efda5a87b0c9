#pragma once

// The error report upload: the report log and the minidump packed with zlib and posted with the
// user's e-mail address and description as one multipart/form-data request to
// "/cgi-bin/error_reporting.pl" on the server host. The answer is never read. The connection is
// made as the launcher's downloads make theirs (ServerConnection): over TLS, through the user's
// proxy in a CONNECT tunnel when there is one.
//
// Every step of the upload has a time limit, so a server that hangs cannot keep the report thread
// for long, and a stop request ends it sooner.
//
// Thread rules: any thread; the stop flag may be set from any other.

#include "net/ServerConnection.h"

#include <atomic>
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

// The whole request: head and body, byte for byte. strTarget is the request line's target:
// the path, or the absolute URI that a proxy is given in plain HTTP (ReportTarget).
std::string BuildReportRequest(const std::string& strHost, const std::string& strEmail,
                               const std::string& strDescription, const std::string& strPackedLog,
                               const std::string& strPackedDump, const std::string& strTarget = kReportPath);

// The request target of the report for a connection with these settings.
std::string ReportTarget(const tagServerSettings& settings);

// Connects as settings say and sends every byte of strRequest, then closes without reading.
// False when the name does not resolve, no connection is made, the proxy refuses the tunnel, the
// server's certificate is refused or the sending fails or stalls, and when *pbStop is set (from
// any thread) before the last byte has gone: the connection is then reset within a fraction of
// a second, and the rest of the report, even what the system still held for sending, never
// reaches the server.
bool PostReportRequest(const tagServerSettings& settings, const std::string& strRequest,
                       const std::atomic<bool>* pbStop = nullptr);
