// libFuzzer target: the readers of the server's comma lists, the body of a "relatedlist" answer
// and an "updateproducts" file, each given the whole input. Every id they hand out names a
// folder and a registry key, so each must be a game id; and the comma rule they share must cut
// only where it promises to.

#include "FuzzCheck.h"
#include "catalogue/tagGames.h"
#include "net/ServerQueries.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    const std::wstring text = platform::FromWindows1251(bytes);
    const size_t nCommas = static_cast<size_t>(std::count(text.begin(), text.end(), L','));

    // Every piece but the last is a whole, comma-free stretch; the last is what remains, which
    // starts with a comma when it holds one.
    const std::vector<std::wstring> arrPieces = SplitRelatedList(text);
    size_t nCovered = 0;
    for (size_t i = 0; i < arrPieces.size(); ++i) {
        const std::wstring& strPiece = arrPieces[i];
        Check(!strPiece.empty());
        const bool bLast = i + 1 == arrPieces.size();
        Check(bLast ? strPiece.find(L',') == std::wstring::npos || strPiece.front() == L','
                    : strPiece.find(L',') == std::wstring::npos);
        Check(text.compare(nCovered, strPiece.size(), strPiece) == 0);
        nCovered += strPiece.size() + (bLast ? 0 : 1);
    }
    Check(nCovered <= text.size());

    const std::vector<std::wstring> arrRelated = ReadRelatedListIds(bytes);
    Check(arrRelated.size() <= arrPieces.size());
    if (!bytes.empty() && bytes.front() == 'E')
        Check(arrRelated.empty());
    for (const std::wstring& strId : arrRelated)
        Check(IsValidGameId(strId) && text.find(strId) != std::wstring::npos);

    const std::vector<std::wstring> arrUpdates = ReadUpdateProductsIds(bytes);
    Check(arrUpdates.size() <= nCommas);
    for (const std::wstring& strId : arrUpdates)
        Check(IsValidGameId(strId) && text.find(strId) != std::wstring::npos);
    return 0;
}
