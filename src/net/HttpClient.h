#pragma once

// The launcher's HTTP/1.0 client on blocking sockets: DownloadFile fetches one server resource
// into a file below the download folder, following a redirect with a byte-range request,
// resuming broken streams from the file's size and restarting files that changed on the server;
// DownloadToMemory fetches a short text answer.
//
// Every connection speaks TLS to the server (port 443, its certificate checked against the www
// form of the server host), through a proxy inside a CONNECT tunnel; a refused certificate or
// tunnel is a connection problem with a log line, and nothing is sent. The CONNECT line names the
// place BREVANTO_CONNECT_TO maps the server's port 443 to, when it does, since the proxy makes
// that connection; the certificate is still checked against the server's name. Under
// BREVANTO_PLAIN_HTTP (IsServerPlainHttp) it speaks plain HTTP on the owner's port instead,
// with absolute URIs to a proxy. The requests inside are the same bytes either way.
//
// Transfer states of DownloadFile (every connection is opened and closed inside one state):
//
//   first request --200--> body phase ----------------------------> done
//        |                    ^   | stream broke: range request at the file's size
//        | 302                |   v
//        +--> [updatelauncher: wait, announce, suspend] --> range request --206/200--> body phase
//                                  ^   | 416, size changed, wrong range: from byte 0
//                                  +---+
//
// A partial file on disk is always a prefix of the server's file: bytes are written in order,
// a file that cannot be continued is started again from byte 0, and bytes beyond the announced
// length are not written.
//
// A server that misbehaves cannot hold a call for ever or make it accept a lie: an answer's
// head must arrive whole within the silence limit (NetTimings), however it trickles in; a size
// that changes between the answers of one call starts the file again, like a wrong range or a
// 416, and a call that has to start again more than three times ends with
// kDownloadServerError, as does a "206" whose Content-Range disagrees with its Content-Length
// and a head with two different Content-Length values.
//
// An installer ("trialinstaller") whose last answer carried "Digest: sha-256=..." is checked
// whole against it; one that does not match is deleted and the call ends with
// kDownloadServerError, so it is never run and the next call fetches it from byte 0. Without
// the header nothing changes; a malformed one or one of another algorithm is logged and ignored.
// A matching header is no reason to run anything: it comes over the same channel as the file.
// Only the publisher's signed record says what may run.
//
// The game's stop request (bStop, whatever its other flags say) ends a call with
// kDownloadStopped before each of its requests, while it waits for an answer or for the next
// bytes of a stalled one, and after each chunk; the partial file stays for a later resume.
//
// Thread rules: worker threads only (it blocks, and never on the window thread). Several calls
// may run at once on different threads; two calls for the same file take turns (CFetchClaim).
// The calling worker may be suspended from outside at any blocking step. For "updatelauncher"
// the calling thread must be the owner's hUpdateThread, which suspends itself there.

#include "net/tagRequest.h"
#include "platform/digest/Sha256.h"

#include <cstdint>
#include <optional>
#include <string>

// Result codes of DownloadFile.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadConnectionProblem = 1;
inline constexpr int kDownloadServerError = 2;
inline constexpr int kDownloadStopped = 3;
// The file is longer than the request's nMaxLength: nothing of it is kept.
inline constexpr int kDownloadTooLarge = 4;

// The two file names with special handling.
inline constexpr wchar_t kInstallerFile[] = L"trialinstaller";
inline constexpr wchar_t kLauncherUpdateFile[] = L"updatelauncher";

// The longest text answer DownloadToMemory keeps, unless the request sets a shorter one.
inline constexpr size_t kMaxTextAnswer = 65536;

// Fetches pRequest->szQuery into strDownloadDir/[strGameId/]strFileName and returns one of the
// codes above. strGameId is empty for launcher files, otherwise a game id. With
// pRequest->nMaxLength set, a file whose announced length (or whose partial file on disk) is
// longer ends the call with kDownloadTooLarge before a byte of its body is written; its partial
// file is deleted and the refusal logged.
int DownloadFile(const tagRequest* pRequest, const std::wstring& strGameId, const std::wstring& strFileName);

// What a complete program file is, for checking it against the publisher's signed record.
struct tagFileDigest
{
    uint64_t nLength = 0;
    platform::Sha256Digest sha256{};
};

// DownloadFile for one of the two programs (kInstallerFile, kLauncherUpdateFile), which also
// hands back the complete file's length and SHA-256. The hash is taken on a thread of its own
// while the file is written (a file resumed from an earlier call from its byte 0 on), so the
// receiving thread does not wait for it. digest is set only with kDownloadDone
// (and then always, unless the file could not be read back).
int DownloadProgram(const tagRequest* pRequest, const std::wstring& strGameId,
                    const std::wstring& strFileName, std::optional<tagFileDigest>& digest);

// Fetches pRequest->szQuery (without a resume flag) and returns the body of a complete "200"
// answer, or nullopt. An answer without "Content-Length" is complete when the server closes the
// connection; one longer than kMaxTextAnswer (or the request's shorter nMaxLength) is refused,
// without reading it whole. With bFollowRedirect a "302" is followed once, to its path on the
// same server (a static file).
std::optional<std::string> DownloadToMemory(const tagRequest* pRequest, bool bFollowRedirect = false);
