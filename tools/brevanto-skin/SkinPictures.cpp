/*
 * Loads the skin's pictures from the linked resources, caches the decoded surfaces and makes the
 * launcher's fonts. Get looks up the cache by id and type; on a miss it finds the resource,
 * decodes it and stores the surface. A failed decode prints a message, sets the missing flag and
 * is not cached. Blit draws a cached surface at its own size, leaving out a key colour.
 */
#include "SkinPictures.h"

#include "platform/image/Image.h"
#include "resources/Resources.h"

#include <cstdio>
#include <optional>
#include <span>

const platform::Surface* SkinPictures::Get(uint32_t nId, std::string_view strType)
{
    auto key = std::make_pair(nId, std::string(strType));
    auto it = m_map.find(key);
    if (it != m_map.end())
        return &it->second;
    std::span<const uint8_t> data = resources::FindResource(nId, strType);
    std::optional<platform::Image> image = platform::Image::Decode(data.data(), data.size());
    if (!image) {
        std::fprintf(stderr, "%s: picture %u does not load\n", m_strProgram.c_str(), nId);
        m_bMissing = true;
        return nullptr;
    }
    // The pointer stays valid while the object lives, because std::map never moves its nodes.
    return &m_map.emplace(key, platform::Surface::FromImage(*image)).first->second;
}

void SkinPictures::Blit(platform::Canvas& dc, uint32_t nId, int x, int y, platform::COLORREF nKey)
{
    if (const platform::Surface* pSurface = Get(nId))
        dc.TransparentBlt(x, y, pSurface->GetWidth(), pSurface->GetHeight(), *pSurface, 0, 0,
                          pSurface->GetWidth(), pSurface->GetHeight(), nKey);
}

platform::Font MakeSkinFont(int nHeight, int nWeight, const wchar_t* pszFace)
{
    platform::FontDescription desc;
    desc.strFace = pszFace;
    desc.nHeight = nHeight;
    desc.nWeight = nWeight;
    desc.nCharSet = platform::kRussianCharSet;
    return platform::Font::Create(desc);
}
