// brevanto-skin-preview OUTPUT_FOLDER
//
// Composes the launcher's windows from the pictures linked into it, placed where the windows
// draw them, with sample texts in the windows' fonts and colours, and writes them as PNG files
// for review: the main window with the games list (normal and with every hover look), the main
// window with the game page, and the two small dialogs. Outside the window outlines the images
// are transparent. Exit 0 on success, 1 with a message otherwise.

#include "SkinPictures.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/MemoryCanvas.h"
#include "platform/image/Image.h"
#include "platform/text/Text.h"
#include "resources/Resources.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using platform::COLORREF;

// kMagenta is Blit's default transparent key. kDownloadKey is passed only for the download button
// pictures. kHoverText colours the text of hovered buttons.
constexpr COLORREF kMagenta = 0xFF00FF;
constexpr COLORREF kDownloadKey = 0xE600FF;
constexpr COLORREF kHoverText = 0xB6FFFF;

using Pictures = SkinPictures;

// Created once in main and shared by every Composer. button takes the platform's default font.
struct Fonts
{
    platform::Font header = MakeSkinFont(16, 700);
    platform::Font plain = MakeSkinFont(16, 400);
    platform::Font title = MakeSkinFont(20, 700);
    platform::Font greeting = MakeSkinFont(18, 700);
    platform::Font button = platform::Font::GetDefault();
    platform::Font arial = MakeSkinFont(0, 700, L"Arial");
};

class Composer
{
public:
    // The canvas starts with every pixel at 0xFFFFFFFF. The transparent background mode stops
    // TextOut from boxing each string.
    Composer(Pictures& pictures, int nWidth, int nHeight)
        : m_pictures(pictures), m_dc(nWidth, nHeight, 0xFFFFFFFF)
    {
        m_dc.SetBkMode(platform::BackgroundMode::Transparent);
    }

    // An unknown id is skipped here without a message; main reports it later through AnyMissing.
    // nMaxWidth keeps only the left part of a wider picture, as the tabs do at 165. Pixels of
    // colour nKey are not copied.
    void Blit(uint32_t nId, int x, int y, COLORREF nKey = kMagenta, int nMaxWidth = 0)
    {
        const platform::Surface* pSurface = m_pictures.Get(nId);
        if (!pSurface)
            return;
        int w = nMaxWidth > 0 ? std::min(nMaxWidth, pSurface->GetWidth()) : pSurface->GetWidth();
        m_dc.TransparentBlt(x, y, w, pSurface->GetHeight(), *pSurface, 0, 0, w, pSurface->GetHeight(), nKey);
    }

    void Text(const platform::Font& font, COLORREF nColor, int x, int y, std::wstring_view text)
    {
        m_dc.SelectFont(font);
        m_dc.SetTextColor(nColor);
        m_dc.TextOut(x, y, text);
    }

    // A stand-in for a game's picture: a gradient with a few shapes.
    void SamplePicture(int x, int y, int w, int h, uint32_t nSeed)
    {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                // u and v run from 0 to just under 1 across the rect, and wave stays within 0..1.
                // The seed shifts the phase and picks the base red (seed % 3) and blue (seed % 2).
                // For seed 4 the red base is 100 and the blue base is 160.
                double u = static_cast<double>(i) / w, v = static_cast<double>(j) / h;
                double wave = std::sin((u * 3.0 + v * 2.0 + nSeed) * 2.2) * 0.5 + 0.5;
                auto c = [&](double a, double b) {
                    return static_cast<COLORREF>(std::clamp(a + b * wave, 0.0, 255.0));
                };
                COLORREF r = c(40.0 + 60.0 * (nSeed % 3), 150.0 * v);
                COLORREF g = c(90.0 + 40.0 * u, 100.0 * (1 - v));
                COLORREF b = c(160.0 - 50.0 * (nSeed % 2), 80.0 * u);
                // Red goes in the low byte, green in the second and blue in the third, the
                // COLORREF layout.
                m_dc.SetPixel(x + i, y + j, r | (g << 8) | (b << 16));
            }
        }
    }

    // A progress bar as the launcher paints it: a green gradient and a white percentage.
    void Progress(int x, int y, int nPercent, const platform::Font& font)
    {
        // Example at 62%: nFill = 74*62/100 = 45 columns. Each column's green rises from 0xB4
        // toward 0xFF over the full width w, not over nFill. Column 44 gets 180 + 75*44/74 = 224.
        const int w = 74, h = 24, nFill = w * nPercent / 100;
        for (int i = 0; i < nFill; ++i) {
            COLORREF g = static_cast<COLORREF>(0xB4 + (0xFF - 0xB4) * i / w);
            // Shifting by 8 puts the value in the green byte and leaves red and blue at zero.
            m_dc.FillSolidRect(platform::Rect::FromSize(x + i, y, 1, h), g << 8);
        }
        platform::Rect rc = platform::Rect::FromSize(x, y, w, h);
        m_dc.SelectFont(font);
        m_dc.SetTextColor(0xFFFFFF);
        // The percentage is centred over the whole 74x24 box, not over the filled part.
        m_dc.DrawText(std::to_wstring(nPercent) + L"%", rc,
                      platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
    }

    // Clears everything outside the outline; with nStep, outlines repeat every nStep pixels
    // across the image.
    void ClipToOutline(uint32_t nOutline, int nStep = 0)
    {
        // A pixel counts as inside when it lies within the outline and its colour, with the top
        // byte masked off, is not white. With nStep 330, target column 340 reads outline column
        // 10.
        const platform::Surface* pOutline = m_pictures.Get(nOutline, resources::kTypeBitmap);
        platform::Surface* pTarget = m_dc.GetSurface();
        if (!pOutline || !pTarget)
            return;
        for (int j = 0; j < pTarget->GetHeight(); ++j) {
            for (int i = 0; i < pTarget->GetWidth(); ++i) {
                int ox = nStep > 0 ? i % nStep : i, oy = j;
                bool bInside = ox >= 0 && oy >= 0 && ox < pOutline->GetWidth() &&
                               oy < pOutline->GetHeight() &&
                               (pOutline->GetPixel(ox, oy) & 0xFFFFFF) != 0xFFFFFF;
                if (!bInside)
                    pTarget->SetPixel(i, j, 0x00000000);
            }
        }
    }

    platform::Canvas& Dc() { return m_dc; }

    bool Save(const std::string& strPath)
    {
        // Returns false when there is no surface or when writing the PNG fails.
        return m_dc.GetSurface() && m_dc.GetSurface()->ToImage().SavePng(platform::FromUtf8(strPath));
    }

private:
    Pictures& m_pictures;
    platform::MemoryCanvas m_dc;
};

// state chooses what the row's status column shows in DrawListPage.
struct SampleRow
{
    uint32_t nBackground;
    const wchar_t* pszName;
    enum
    {
        Installed,
        Loading,
        Failed,
        NoThumb
    } state;
};

// The main window's frame: header, logo, tabs, caption buttons, lower panel and status line.
void DrawFrame(Composer& c, const Fonts& fonts, bool bHover, bool bListPage, bool bBanner)
{
    // Later blits overlay earlier ones, so the window background must come first.
    c.Blit(138, 0, 0);
    c.Blit(134, 4, 4);
    // The visible page's tab is the released one; the other is latched.
    c.Blit(bListPage ? 153 : 152, 385, 31, kMagenta, 165);
    c.Blit(bListPage ? 147 : 151, 550, 31, kMagenta, 165);
    c.Text(fonts.button, bHover && !bListPage ? kHoverText : 0, 385 + 70, 31 + 8, L"Game");
    c.Text(fonts.button, bHover && bListPage ? kHoverText : 0, 550 + 44, 31 + 8, L"All games");
    c.Blit(bHover ? 145 : 144, 635, 0);
    c.Blit(bHover ? 142 : 141, 680, 0);
    // bBanner chooses panel 202 with a sample game and a download button. Otherwise panel 139 goes
    // in the same place.
    if (bBanner) {
        c.Blit(202, -1, 417);
        c.SamplePicture(191, 425, 90, 88, 4);
        c.Text(fonts.header, 0, 289, 430, L"Crystal Caverns");
        c.Text(fonts.plain, 0, 289, 460, L"Dig deep, match gems and");
        c.Text(fonts.plain, 0, 289, 478, L"free the cave spirits.");
        c.Blit(bHover ? 161 : 160, 550, 450, kDownloadKey);
        c.Text(fonts.button, bHover ? kHoverText : 0, 550 + 48, 450 + 12, L"Download");
    } else {
        c.Blit(139, -1, 417);
    }
    c.Text(fonts.plain, 0xFFFFFF, 10, 526, L"Ver 1.0.0.1");
    c.Text(fonts.plain, bHover ? 0xFFFFFF : 0xC8FFC8, 630, 526, L"Contact support");
}

void DrawListPage(Composer& c, const Fonts& fonts, bool bHover)
{
    const int nPageY = 76;
    c.Blit(135, 0, nPageY);
    c.Text(fonts.header, 0xFFFFFF, 232, nPageY + 9, L"Title");
    c.Text(fonts.header, 0xFFFFFF, 495, nPageY + 9, L"Status");
    const SampleRow rows[] = {
        {136, L"Crystal Caverns", SampleRow::Installed},
        {137, L"Moonlit Mahjong", SampleRow::Loading},
        {172, L"Tropical Tiles Deluxe", SampleRow::Failed},
        {203, L"Farm Frenzy", SampleRow::NoThumb},
    };
    platform::Canvas& dc = c.Dc();
    platform::Canvas::StateGuard guard(dc);
    // The clip keeps rows inside the grid. The fourth row starts at 76+33+288 = 397, and the clip
    // ends at 409, so only 12 of its pixels show.
    dc.IntersectClipRect({21, nPageY + 33, 728, nPageY + 333});
    for (int i = 0; i < 4; ++i) {
        const SampleRow& row = rows[i];
        const int x = 21, y = nPageY + 33 + 96 * i;
        c.Blit(row.nBackground, x, y);
        // NoThumb rows get no sample picture, so the row background shows through.
        if (row.state != SampleRow::NoThumb)
            c.SamplePicture(x + 17, y + 5, 90, 78, static_cast<uint32_t>(i));
        c.Text(fonts.title, 0x616161, x + 115, y + 31, row.pszName);
        // Only row 2 takes the hover picture.
        c.Blit(bHover && i == 2 ? 157 : 155, x + 610, y + 22);
        switch (row.state) {
        case SampleRow::Installed:
            c.Blit(bHover ? 170 : 169, x + 460, y + 28);
            c.Text(fonts.button, bHover ? kHoverText : 0x010101, x + 460 + 38, y + 28 + 7, L"Play now");
            break;
        case SampleRow::Loading:
            // Picture 158 lies under the bar and 159 is drawn over it.
            c.Blit(158, x + 430, y + 22);
            c.Progress(x + 470, y + 31, 62, fonts.arial);
            c.Blit(159, x + 435, y + 28);
            c.Blit(bHover ? 170 : 201, x + 548, y + 26);
            c.Text(fonts.header, 0x010101, x + 340, y + 18, L"28,1 MB");
            c.Text(fonts.header, 0x010101, x + 365, y + 36, L"of");
            c.Text(fonts.header, 0x010101, x + 340, y + 54, L"45,3 MB");
            break;
        case SampleRow::Failed:
            c.Text(fonts.header, 0x0101FF, x + 365, y + 36, L"Connection problems");
            break;
        case SampleRow::NoThumb:
            c.Text(fonts.header, 0x010101, x + 330, y + 36, L"connecting...");
            break;
        }
    }
    // The clip is reset to the whole window, then narrowed to the 15-pixel strip right of the grid
    // for the two pictures at 728.
    dc.SetClipRect({0, 0, 750, 604});
    dc.IntersectClipRect({728, nPageY + 32, 743, nPageY + 333});
    c.Blit(180, 728, nPageY + 32);
    c.Blit(bHover ? 183 : 181, 728, nPageY + 32 + 60);
}

void DrawDetailPage(Composer& c, const Fonts& fonts, bool bHover)
{
    const int nPageY = 76;
    c.Blit(148, 0, nPageY);
    c.SamplePicture(532, nPageY + 70, 200, 200, 2);
    platform::Rect rc{20, nPageY + 60, 520, nPageY + 100};
    c.Dc().SelectFont(fonts.greeting);
    c.Dc().SetTextColor(0x010000);
    // The greeting is centred within x 20..520, left of the sample picture at 532.
    c.Dc().DrawText(L"Thank you for playing Crystal Caverns!", rc, platform::DT_CENTER);
    c.Blit(bHover ? 199 : 198, 187, nPageY + 141);
    c.Text(fonts.button, bHover ? kHoverText : 0, 187 + 62, nPageY + 141 + 12, L"Exit");
}

void DrawDialog(Composer& c, const Fonts& fonts, int x, bool bUpdate, bool bHover)
{
    // The dialogs sit side by side, each x offset 330 apart.
    c.Blit(186, x, 0);
    c.Blit(bHover ? 191 : 190, x + 290, 10);
    platform::Canvas& dc = c.Dc();
    // bUpdate chooses the update progress dialog. Otherwise the dialog is the remove confirmation.
    if (bUpdate) {
        platform::Rect rc{x + 20, 50, x + 300, 80};
        dc.SelectFont(fonts.arial);
        dc.SetTextColor(0);
        dc.DrawText(L"Downloading update...", rc, platform::DT_CENTER);
        c.Blit(158, x + 80, 101);
        c.Progress(x + 120, 110, 37, fonts.arial);
        c.Blit(159, x + 85, 107);
        c.Blit(bHover ? 188 : 187, x + 125, 180);
        c.Text(fonts.button, bHover ? kHoverText : 0, x + 125 + 10, 180 + 7, L"Close");
    } else {
        platform::Rect rcTitle{x + 20, 40, x + 300, 80};
        dc.SelectFont(fonts.header);
        dc.SetTextColor(0);
        dc.DrawText(L"Remove Crystal Caverns", rcTitle, platform::DT_CENTER);
        platform::Rect rcMessage{x + 70, 90, x + 250, 160};
        dc.SelectFont(fonts.plain);
        dc.DrawText(L"Are you sure you want to remove this game?", rcMessage,
                    platform::DT_CENTER | platform::DT_WORDBREAK);
        c.Blit(bHover ? 188 : 187, x + 85, 180);
        c.Text(fonts.button, bHover ? kHoverText : 0, x + 85 + 15, 180 + 6, L"Yes");
        // The No button always uses the plain picture.
        c.Blit(187, x + 170, 180);
        c.Text(fonts.button, 0, x + 170 + 20, 180 + 6, L"No");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brevanto-skin-preview OUTPUT_FOLDER\n");
        return 1;
    }
    const std::string strFolder = argv[1];
    Pictures pictures("brevanto-skin-preview");
    Fonts fonts;
    bool bOk = true;
    // Variant 0 is the list page plain, 1 the list page hovered, and 2 the detail page unhovered.
    // bList also switches the banner on.
    for (int nVariant = 0; nVariant < 3; ++nVariant) {
        Composer c(pictures, 750, 604);
        const bool bHover = nVariant == 1, bList = nVariant != 2;
        DrawFrame(c, fonts, bHover, bList, bList);
        if (bList)
            DrawListPage(c, fonts, bHover);
        else
            DrawDetailPage(c, fonts, false);
        // Clipping runs after all drawing, so anything drawn past the outline is cleared.
        c.ClipToOutline(140);
        static const char* const kNames[] = {"main-list.png", "main-hover.png", "main-detail.png"};
        // Save is called before bOk is read, so one failed file does not skip the later ones.
        bOk = c.Save(strFolder + "/" + kNames[nVariant]) && bOk;
    }
    Composer dialogs(pictures, 980, 230);
    // x 0: remove dialog; x 330: update dialog; x 660: remove dialog hovered.
    for (int i = 0; i < 3; ++i)
        DrawDialog(dialogs, fonts, i * 330, i == 1, i == 2);
    // nStep 330 repeats the dialog outline once for each dialog across the 980-wide image.
    dialogs.ClipToOutline(185, 330);
    bOk = dialogs.Save(strFolder + "/dialogs.png") && bOk;
    // A missing picture makes the run fail even when every file was saved.
    if (!bOk || pictures.AnyMissing()) {
        std::fprintf(stderr, "brevanto-skin-preview: could not compose every picture into %s\n",
                     strFolder.c_str());
        return 1;
    }
    return 0;
}
