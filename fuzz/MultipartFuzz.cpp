// libFuzzer target: the error-report upload of brevanto-server, without the disk. The input's
// first line is the request's Content-Type value; the rest is the body. The boundary is read from
// the content type, the body split into its form fields, and the packed fields ("log", "dump")
// unpacked, as the report store does before it writes anything. Whatever the bytes, a refusal
// has a reason; an accepted body gives fields that lie within it and never run over a delimiter;
// and unpacking keeps to its size limit and gives back exactly what was packed.

#include "ErrorReport.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

using namespace server;

namespace {

// Small enough that a packed field of the input that unpacks beyond it is refused quickly.
constexpr size_t kMaxUnpacked = 1u << 20;

std::string Lower(std::string_view text)
{
    std::string strOut(text);
    for (char& c : strOut)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return strOut;
}

std::string Pack(const std::string& strData)
{
    uLongf nLength = compressBound(static_cast<uLong>(strData.size()));
    std::string strOut(nLength, '\0');
    Check(compress(reinterpret_cast<Bytef*>(strOut.data()), &nLength,
                   reinterpret_cast<const Bytef*>(strData.data()),
                   static_cast<uLong>(strData.size())) == Z_OK);
    strOut.resize(nLength);
    return strOut;
}

void CheckUnpacking(const std::string& strField)
{
    if (std::optional<std::string> unpacked = Uncompress(strField, kMaxUnpacked))
        Check(unpacked->size() <= kMaxUnpacked);
    // The same bytes packed come back whole, however far the first guess of their size is off.
    Check(Uncompress(Pack(strField), kMaxUnpacked) == strField);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view data(reinterpret_cast<const char*>(pData), nSize);
    const size_t nLineEnd = data.find('\n');
    std::string strContentType(data.substr(0, nLineEnd));
    if (!strContentType.empty() && strContentType.back() == '\r')
        strContentType.pop_back();
    const std::string_view body =
        nLineEnd == std::string_view::npos ? std::string_view() : data.substr(nLineEnd + 1);

    const std::optional<std::string> boundary = MultipartBoundary(strContentType);
    if (!boundary)
        return 0;
    Check(Lower(strContentType).rfind("multipart/form-data", 0) == 0);
    Check(!boundary->empty() && boundary->size() <= 200 &&
          strContentType.find(*boundary) != std::string::npos);

    std::string strReason;
    const auto fields = ParseMultipart(body, *boundary, strReason);
    if (!fields) {
        Check(!strReason.empty());
        return 0;
    }
    const std::string strDelimiter = "--" + *boundary;
    Check(body.find(strDelimiter) != std::string_view::npos);
    for (const auto& [strName, strContent] : *fields) {
        Check(strName.find('"') == std::string::npos);
        Check(strContent.size() <= body.size() && body.find(strContent) != std::string_view::npos);
        Check(strContent.find("\r\n" + strDelimiter) == std::string::npos);
    }
    for (const char* pszPacked : {"log", "dump"}) {
        if (auto it = fields->find(pszPacked); it != fields->end())
            CheckUnpacking(it->second);
    }
    return 0;
}
