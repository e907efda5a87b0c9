// The control gallery run for real into a temporary folder: every sheet is written at the size its
// layout gives, no pixel shows a transparent key colour (a picture drawn without its key shows as
// a magenta fringe), and no control left stale pixels behind a state change.

#include "platform/gdi/Geometry.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SheetCase
{
    const char* pszName;
    int nWidth;
    int nHeight;
};

// The sheets' sizes follow from the controls' places in the launcher and the skin's picture sizes
// alone, not from the fonts.
const SheetCase kSheets[] = {
    {"gallery-buttons.png", 1594, 1023},
    {"gallery-progress.png", 1562, 296},
    {"gallery-scrollbar.png", 672, 1153},
    {"gallery-link.png", 1780, 556},
};

// The skin's key colours: magenta, and the Download button's own.
bool IsKeyColour(platform::COLORREF nColor)
{
    return nColor == 0xFF00FF || nColor == 0xE600FF;
}

testing_support::RunResult RunGallery(const std::string& strFolder)
{
    return testing_support::Run({testing_support::BinPath("brevanto-control-gallery"), strFolder});
}

} // namespace

TEST(BrevantoControlGalleryTest, WritesEverySheetAtItsSizeWithoutKeyColourOrStalePixels)
{
    testing_support::TempDir dir;
    testing_support::RunResult result = RunGallery(dir.Path());
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(result.strErr.find("stale"), std::string::npos) << result.strErr;

    for (const SheetCase& sheet : kSheets) {
        SCOPED_TRACE(sheet.pszName);
        std::optional<platform::Image> image =
            platform::Image::LoadFromFile(platform::FromUtf8(dir / sheet.pszName));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), sheet.nWidth);
        EXPECT_EQ(image->GetHeight(), sheet.nHeight);
        size_t nKeyed = 0;
        platform::Point ptFirst{-1, -1};
        for (int y = 0; y < image->GetHeight(); ++y) {
            for (int x = 0; x < image->GetWidth(); ++x) {
                if (!IsKeyColour(platform::PixelToColor(image->GetPixel(x, y))))
                    continue;
                if (nKeyed++ == 0)
                    ptFirst = {x, y};
            }
        }
        EXPECT_EQ(nKeyed, 0u) << "the first at " << ptFirst.x << ", " << ptFirst.y;
    }
}

TEST(BrevantoControlGalleryTest, FolderThatCannotBeWrittenFailsWithAMessage)
{
    testing_support::TempDir dir;
    testing_support::RunResult result = RunGallery(dir / "no such folder");
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_NE(result.strErr.find("could not render every control"), std::string::npos) << result.strErr;
}
