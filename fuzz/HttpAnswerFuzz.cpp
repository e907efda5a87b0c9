// libFuzzer target: the reader of a server answer's head. Any byte string must give a clear result
// (a status text, an optional number or path, a digest state) without a crash, an overflow or a
// read past the input; and whatever it accepts must keep its promises. The head is read as the
// client reads it: up to the empty line, or all of the input while the empty line is missing.
// The server's list answers have a target of their own (ServerListsFuzz).

#include "FuzzCheck.h"
#include "net/HttpAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string_view data(reinterpret_cast<const char*>(pData), nSize);

    // The end is just past the first empty line, never anywhere else.
    const size_t nEnd = FindHeadEnd(data);
    const size_t nFirstBlank = data.find("\r\n\r\n");
    Check(nFirstBlank == std::string_view::npos ? nEnd == std::string_view::npos : nEnd == nFirstBlank + 4);

    const std::string_view head = data.substr(0, nEnd);
    const tagHttpHead parsed = ParseHttpHead(head);

    Check(parsed.strStatus.find_first_of(" \r\n") == std::string::npos);
    Check(parsed.strStatus.size() <= head.size());
    if (parsed.nContentLength)
        Check(*parsed.nContentLength >= 0);
    if (parsed.strRedirectPath) {
        Check(head.find("Location: ") != std::string_view::npos);
        Check(parsed.strRedirectPath->size() <= kMaxRedirectPath);
        for (char c : *parsed.strRedirectPath)
            Check(c > ' ' && c < 0x7F);
    }
    if (parsed.nRangeStart) {
        Check(parsed.bHasContentRange);
        Check(*parsed.nRangeStart >= 0 && *parsed.nRangeStart <= std::numeric_limits<int64_t>::max() / 16);
    }
    switch (parsed.digest.nState) {
    case DigestState::None:
        Check(parsed.digest.strReason.empty());
        break;
    case DigestState::Sha256:
        Check(parsed.digest.strReason.empty() && head.find("Digest:") != std::string_view::npos);
        break;
    case DigestState::Ignored:
        Check(!parsed.digest.strReason.empty());
        break;
    }
    return 0;
}
