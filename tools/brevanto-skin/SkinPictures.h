#pragma once

// What the review tools (brevanto-skin-preview, brevanto-control-gallery) share: the skin's
// pictures decoded once from the linked resources, and the launcher's fonts by height and weight.
//
// Thread rules: one thread uses an object.

#include "platform/gdi/Canvas.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Surface.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class SkinPictures
{
public:
    // strProgram names the tool in the messages on stderr.
    explicit SkinPictures(std::string strProgram) : m_strProgram(std::move(strProgram)) {}

    // The picture (the first frame of an animated one); null, with a message on stderr, when it
    // is missing or does not decode.
    const platform::Surface* Get(uint32_t nId, std::string_view strType = "GIF");
    bool AnyMissing() const { return m_bMissing; }

    // Draws the picture at (x, y), leaving out its key colour.
    void Blit(platform::Canvas& dc, uint32_t nId, int x, int y, platform::COLORREF nKey = 0xFF00FF);

private:
    const std::string m_strProgram;
    std::map<std::pair<uint32_t, std::string>, platform::Surface> m_map;
    bool m_bMissing = false;
};

// The launcher's fonts: the face (Verdana unless given) with character set 204.
platform::Font MakeSkinFont(int nHeight, int nWeight, const wchar_t* pszFace = L"Verdana");
