// libFuzzer target: the request parser of brevanto-server, given what a client sent. The head is
// cut where the server cuts it (the first "\r\n\r\n" or "\n\n"); a head it accepts is read on as
// the server reads it: the query string, the Range and Content-Length headers, keep-alive. The
// text helpers get the raw input too. Whatever the bytes, a refusal has a reason, and an accepted
// request keeps the promises the handlers build on: a decoded path that starts with '/' and holds
// no zero byte, an upper-case method, lower-case header names with trimmed values, no control
// bytes, ranges that do not run backwards, and log text without control bytes or quotes.

#include "FuzzCheck.h"
#include "HttpRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace server;

namespace {

bool HasControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto n = static_cast<unsigned char>(c);
        return (n < 0x20 && n != '\t') || n == 0x7F;
    });
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void CheckLogText(std::string_view text, size_t nMax)
{
    const std::string strLog = PrintableForLog(text, nMax);
    Check(strLog.size() <= 4 * std::min(text.size(), nMax) + 3);
    for (char c : strLog) {
        auto n = static_cast<unsigned char>(c);
        Check(n >= 0x20 && n != 0x7F && c != '"');
    }
}

void CheckRange(std::string_view value)
{
    if (std::optional<ByteRange> range = ParseRange(value); range && range->nLast)
        Check(*range->nLast >= range->nFirst);
}

void CheckRequest(const HttpRequest& request)
{
    Check(!request.strMethod.empty());
    for (char c : request.strMethod)
        Check(c >= 'A' && c <= 'Z');
    Check(request.nMinorVersion == 0 || request.nMinorVersion == 1);
    Check(!request.strPath.empty() && request.strPath.front() == '/');
    Check(request.strPath.find('\0') == std::string::npos);
    Check(!HasControlBytes(request.strTarget) && request.strTarget.find(' ') == std::string::npos);
    const bool bAbsolute = request.strTarget.size() > 7 && (request.strTarget[0] | 0x20) == 'h';
    Check(request.strHostInForm.empty() || bAbsolute);
    for (const auto& [strName, strValue] : request.mapHeaders) {
        Check(strName.find(':') == std::string::npos);
        Check(std::none_of(strName.begin(), strName.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
        Check(!HasControlBytes(strName) && !HasControlBytes(strValue));
        Check(strValue.empty() || (!IsBlank(strValue.front()) && !IsBlank(strValue.back())));
    }
    static_cast<void>(request.WantsKeepAlive());

    // A path sent back in a Location header comes through the server's escaping and back unchanged.
    const std::string strEncoded = PercentEncodePath(request.strPath);
    Check(PercentDecode(strEncoded, false) == request.strPath);
    for (char c : strEncoded)
        Check(c > ' ' && c < 0x7F && c != '?' && c != '#');

    if (auto query = ParseQuery(request.strRawQuery)) {
        for (const auto& [strKey, strValue] : *query)
            Check(strKey.find('\0') == std::string::npos && strValue.find('\0') == std::string::npos);
    }
    if (auto range = request.Header("range"))
        CheckRange(*range);
    // How the server reads a Content-Length: a range from it to the end.
    if (auto length = request.Header("content-length"))
        CheckRange("bytes=" + *length + "-");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view data(reinterpret_cast<const char*>(pData), nSize);

    const size_t nEnd = std::min(data.find("\r\n\r\n"), data.find("\n\n"));
    const std::string_view head = data.substr(0, nEnd);
    std::string strReason;
    std::optional<HttpRequest> request = ParseRequestHead(head, strReason);
    if (request)
        CheckRequest(*request);
    else
        Check(!strReason.empty());
    CheckLogText(head.substr(0, head.find_first_of("\r\n")), 300);

    // The helpers on the raw bytes.
    for (bool bPlusIsSpace : {false, true}) {
        if (auto decoded = PercentDecode(data, bPlusIsSpace))
            Check(decoded->size() <= data.size() && decoded->find('\0') == std::string::npos);
    }
    CheckRange(data);
    CheckLogText(data, 1000);
    return 0;
}
