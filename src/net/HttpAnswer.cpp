/*
 * Reads an HTTP answer head with plain string_view searches. Header lookups look only at text
 * right after a CRLF, so the status line is never taken as a header, and a name matches only at a
 * line's start in its exact case. Numbers go through one strict decimal reader with an upper
 * limit, and ParseHttpHead runs each reader once over the same head.
 */
#include "net/HttpAnswer.h"

#include "platform/digest/Base64.h"

#include <cstring>
#include <limits>
#include <strings.h>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of the next header whose name (with its colon) starts a line of the head after
// nPos: the text after the name up to the line's end, or nullopt. nPos moves to that line, so
// the next call finds the next such header. The status line is not a header line.
std::optional<std::string_view> NextHeader(std::string_view head, std::string_view strName, size_t& nPos)
{
    for (;;) {
        nPos = head.find("\r\n", nPos);
        if (nPos == std::string_view::npos)
            return std::nullopt;
        // Skipping the CRLF puts nPos at the next line's start. Since each search begins at a line
        // break, the status line never matches, and a later call from the returned nPos finds that
        // line's own end first and moves on.
        nPos += 2;
        if (head.substr(nPos, strName.size()) == strName) {
            size_t nStart = nPos + strName.size();
            // The value runs to the first CR after the name, or to the head's end; its blanks are
            // left for the callers to trim.
            size_t nEnd = head.find('\r', nStart);
            if (nEnd == std::string_view::npos)
                nEnd = head.size();
            return head.substr(nStart, nEnd - nStart);
        }
    }
}

std::optional<std::string_view> FindHeader(std::string_view head, std::string_view strName)
{
    size_t nPos = 0;
    return NextHeader(head, strName, nPos);
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A plain decimal number; nullopt for anything else or a value above nLimit.
std::optional<int64_t> ReadDecimal(std::string_view text, int64_t nLimit)
{
    // At most 18 digits keeps nValue below 10^18, so nValue * 10 + digit cannot overflow before
    // the limit check; 19 digits are refused even when they would fit.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    int64_t nValue = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        nValue = nValue * 10 + (c - '0');
    }
    if (nValue > nLimit)
        return std::nullopt;
    return nValue;
}

} // namespace

size_t FindHeadEnd(std::string_view data)
{
    size_t nPos = data.find("\r\n\r\n");
    // Plus four gives the body's first byte: a 15-byte status line followed by two CRLFs returns
    // 19.
    return nPos == std::string_view::npos ? nPos : nPos + 4;
}

std::string GetStatusCode(std::string_view head)
{
    std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    size_t nSpace = line.find(' ');
    if (nSpace == std::string_view::npos)
        return {};
    std::string_view rest = line.substr(nSpace + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

std::optional<int32_t> GetContentLength(std::string_view head)
{
    std::optional<int32_t> nLength;
    size_t nPos = 0;
    // Every repeat of the header is read, and a repeat with the same value is accepted. Since the
    // limit is the int32 maximum, the cast below cannot truncate.
    while (std::optional<std::string_view> value = NextHeader(head, "Content-Length:", nPos)) {
        std::optional<int64_t> nValue = ReadDecimal(TrimBlanks(*value), std::numeric_limits<int32_t>::max());
        if (!nValue || (nLength && *nLength != *nValue))
            return std::nullopt;
        nLength = static_cast<int32_t>(*nValue);
    }
    return nLength;
}

std::optional<std::string> GetRedirectPath(std::string_view head)
{
    std::optional<std::string_view> value = FindHeader(head, "Location: ");
    // The size check keeps substr(3) in range. The value is not trimmed, so a trailing blank
    // before the line's end gets the whole path refused by the loop below.
    if (!value || value->size() < 3)
        return std::nullopt;
    std::string_view path = value->substr(3);
    if (path.size() > kMaxRedirectPath)
        return std::nullopt;
    for (char c : path) {
        if (c <= ' ' || c >= 0x7F)
            return std::nullopt;
    }
    return std::string(path);
}

bool HasHeader(std::string_view head, std::string_view strName)
{
    return FindHeader(head, strName).has_value();
}

namespace {

// What follows "bytes " in the Content-Range header, trimmed; nullopt without one.
std::optional<std::string_view> ByteRangeText(std::string_view head)
{
    std::optional<std::string_view> value = FindHeader(head, "Content-Range:");
    if (!value)
        return std::nullopt;
    std::string_view text = TrimBlanks(*value);
    if (text.substr(0, 6) != "bytes ")
        return std::nullopt;
    return text.substr(6);
}

} // namespace

std::optional<int64_t> GetContentRangeStart(std::string_view head)
{
    std::optional<std::string_view> range = ByteRangeText(head);
    if (!range)
        return std::nullopt;
    const std::string_view text = *range;
    size_t nDash = text.find('-');
    if (nDash == std::string_view::npos)
        return std::nullopt;
    // Only the text before the first dash is read, so "bytes 5-x/10" still gives 5 here while
    // GetContentRange gives nullopt.
    return ReadDecimal(text.substr(0, nDash), std::numeric_limits<int64_t>::max() / 16);
}

std::optional<tagContentRange> GetContentRange(std::string_view head)
{
    std::optional<std::string_view> rangeText = ByteRangeText(head);
    if (!rangeText)
        return std::nullopt;
    const std::string_view text = *rangeText;
    const size_t nDash = text.find('-');
    const size_t nSlash = text.find('/');
    if (nDash == std::string_view::npos || nSlash == std::string_view::npos || nSlash < nDash)
        return std::nullopt;
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 16;
    std::optional<int64_t> nFirst = ReadDecimal(text.substr(0, nDash), kLimit);
    std::optional<int64_t> nLast = ReadDecimal(text.substr(nDash + 1, nSlash - nDash - 1), kLimit);
    if (!nFirst || !nLast || *nLast < *nFirst)
        return std::nullopt;
    tagContentRange range{*nFirst, *nLast, std::nullopt};
    const std::string_view total = text.substr(nSlash + 1);
    if (total != "*") {
        range.nTotal = ReadDecimal(total, kLimit);
        if (!range.nTotal)
            return std::nullopt;
    }
    return range;
}

namespace {

bool IsSha256Name(std::string_view name)
{
    // The name must be exactly seven characters in any case: "SHA-256" matches, while "sha256"
    // does not.
    return name.size() == 7 && strncasecmp(name.data(), "sha-256", 7) == 0;
}

tagContentDigest IgnoredDigest(std::string strReason)
{
    tagContentDigest digest;
    digest.nState = DigestState::Ignored;
    digest.strReason = std::move(strReason);
    return digest;
}

} // namespace

tagContentDigest GetContentDigest(std::string_view head)
{
    std::optional<std::string_view> value = FindHeader(head, "Digest:");
    if (!value)
        return {};
    std::string_view list = TrimBlanks(*value);
    if (list.empty())
        return IgnoredDigest("empty Digest header");
    // Items are taken in order, and those not named sha-256 are skipped. The first sha-256 item
    // decides, so a malformed one makes the digest Ignored even when a later sha-256 item is well
    // formed.
    while (!list.empty()) {
        size_t nComma = list.find(',');
        std::string_view item = TrimBlanks(list.substr(0, nComma));
        list = nComma == std::string_view::npos ? std::string_view() : list.substr(nComma + 1);
        size_t nEquals = item.find('=');
        if (nEquals == std::string_view::npos || !IsSha256Name(TrimBlanks(item.substr(0, nEquals))))
            continue;
        std::optional<std::string> bytes = platform::DecodeBase64(TrimBlanks(item.substr(nEquals + 1)));
        if (!bytes)
            return IgnoredDigest("sha-256 value is not base64");
        tagContentDigest digest;
        if (bytes->size() != digest.sha256.size())
            return IgnoredDigest("sha-256 value of " + std::to_string(bytes->size()) + " bytes");
        std::memcpy(digest.sha256.data(), bytes->data(), digest.sha256.size());
        digest.nState = DigestState::Sha256;
        return digest;
    }
    return IgnoredDigest("no sha-256 value (unknown algorithm)");
}

tagHttpHead ParseHttpHead(std::string_view head)
{
    tagHttpHead parsed;
    parsed.strStatus = GetStatusCode(head);
    parsed.nContentLength = GetContentLength(head);
    parsed.strRedirectPath = GetRedirectPath(head);
    // This flag is kept apart from range and nRangeStart, so a caller can tell a missing
    // Content-Range from one the readers refused.
    parsed.bHasContentRange = HasHeader(head, "Content-Range:");
    parsed.nRangeStart = GetContentRangeStart(head);
    parsed.range = GetContentRange(head);
    parsed.digest = GetContentDigest(head);
    return parsed;
}
