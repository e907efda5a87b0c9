#pragma once

// Reading the head of a server's HTTP answer: the status line and the header block up to the
// first empty line. Pure functions over bytes, so every rule here can be tested and fuzzed
// without a socket.
//
// The rules follow what the launcher's server sends: header names are matched in their exact
// case ("Content-Length:", "Location: ", "Content-Range:", "Digest:"), at the start of a header
// line.
//
// Thread rules: none; every function is safe from any thread.

#include "platform/digest/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A head that grows past this without its empty line is not an answer we read.
inline constexpr size_t kMaxHeadBytes = 65536;
// Redirect paths are sent back in a request of their own; longer ones are refused.
inline constexpr size_t kMaxRedirectPath = 511;

// The offset just past the first "\r\n\r\n", or npos while the head is incomplete.
size_t FindHeadEnd(std::string_view data);

// The status code: the text between the first space of the status line and the next space (or
// the line's end). Empty when the first line has no space.
std::string GetStatusCode(std::string_view head);

// The value of "Content-Length:" as a size in bytes. nullopt when the header is missing, empty,
// not a plain decimal number, or 2 GiB or more (files that large are not supported), and when
// it is given more than once with different values (the body's end is then unknown).
std::optional<int32_t> GetContentLength(std::string_view head);

// The path of a redirect: the value of "Location: " without its first three characters (the
// server sends "../" and a path relative to its script folder), up to the line's end. Only the
// path is used; a scheme and host in the value end up inside it, never as a place to connect.
// nullopt when the header is missing, its value has fewer than three characters, the path is
// longer than kMaxRedirectPath, or it holds anything but printable ASCII without spaces (which
// would change the request it goes into).
std::optional<std::string> GetRedirectPath(std::string_view head);

// True when a header line starts with strName (the name with its colon).
bool HasHeader(std::string_view head, std::string_view strName);

// The first byte position of "Content-Range: bytes FIRST-LAST/TOTAL"; nullopt when the header is
// missing or malformed.
std::optional<int64_t> GetContentRangeStart(std::string_view head);

// The whole of "Content-Range: bytes FIRST-LAST/TOTAL"; TOTAL may be "*" (unknown). nullopt
// when the header is missing or malformed, or LAST comes before FIRST.
struct tagContentRange
{
    int64_t nFirst = 0;
    int64_t nLast = 0;
    std::optional<int64_t> nTotal;
};
std::optional<tagContentRange> GetContentRange(std::string_view head);

// The digest of the whole file that an answer announces: "Digest: sha-256=" and the base64 of
// its SHA-256 (the instance digest of HTTP; several "algorithm=value" items may be listed,
// separated by commas, algorithm names in any case). Only SHA-256 is understood.
enum class DigestState
{
    None,    // no "Digest:" header
    Sha256,  // a well-formed SHA-256 value
    Ignored, // a header that cannot be trusted: strReason says why
};
struct tagContentDigest
{
    DigestState nState = DigestState::None;
    platform::Sha256Digest sha256{};
    std::string strReason;
};
tagContentDigest GetContentDigest(std::string_view head);

// Everything above, read once from a head.
struct tagHttpHead
{
    std::string strStatus;
    std::optional<int32_t> nContentLength;
    std::optional<std::string> strRedirectPath;
    bool bHasContentRange = false;
    std::optional<int64_t> nRangeStart;
    std::optional<tagContentRange> range;
    tagContentDigest digest;
};
tagHttpHead ParseHttpHead(std::string_view head);
