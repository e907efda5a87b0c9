#include "ui/DLG_Page_One.h"

#include "controls/DrawingHelpers.h"
#include "platform/window/PaintDC.h"
#include "resources/DialogTemplates.h"
#include "resources/PictureIds.h"
#include "resources/Resources.h"
#include "resources/StringTable.h"

namespace {

constexpr platform::COLORREF kKey = 0xFF00FF;
constexpr platform::COLORREF kGreetingColor = 0x010000;

} // namespace

DLG_Page_One::DLG_Page_One(CGamePageOwner& owner, platform::Window* pParent)
    : platform::Dialog(*resources::FindDialogTemplate(resources::IDD_PAGE_ONE), pParent), m_owner(owner)
{
}

DLG_Page_One::~DLG_Page_One()
{
    DestroyWindow();
}

std::wstring DLG_Page_One::GreetingFor(const std::wstring& strName)
{
    return resources::LoadString(resources::IDS_THANKS) + L" " + strName + L"!";
}

const platform::MessageMap& DLG_Page_One::GetMessageMap() const
{
    static const platform::MessageMap map(
        &Dialog::GetMessageMap(),
        {
            platform::OnPaint(&DLG_Page_One::OnPaint),
            platform::OnNotify(BMPBN_CLICKED, kPictureButtonId, &DLG_Page_One::OnPictureClicked),
            platform::OnNotify(BMPBN_CLICKED, kExitButtonId, &DLG_Page_One::OnExitClicked),
        });
    return map;
}

bool DLG_Page_One::OnInitDialog()
{
    // The greeting font: bold Verdana, 18 pixels, Cyrillic character set.
    fontGreeting = platform::Font::Create(platform::FontDescription{
        .strFace = L"Verdana", .nHeight = 18, .nWeight = 700, .nCharSet = platform::kRussianCharSet});

    // The background, animated when its picture is.
    pBackground = std::make_unique<CPictureEx>(this);
    if (pBackground->LoadFromResource(resources::IDP_DETAIL_PAGE, resources::kTypeGif))
        pBackground->Start();

    // The Exit button keeps the template's place; its caption sits 62 px right of and 12 px
    // below its corner.
    if (btnExit.SubclassDlgItem(kExitButtonId, *this)) {
        btnExit.SetImages(resources::IDP_EXIT, resources::kTypeGif, resources::IDP_EXIT_HOVER,
                          resources::kTypeGif, resources::IDP_EXIT_PRESSED, resources::kTypeGif);
        btnExit.SetTransparentColor(kKey);
        btnExit.SetCaption(resources::LoadString(resources::IDS_EXIT));
        btnExit.SetTextMargins(-62, -12, 20, 0);
        btnExit.SetHoverTextColor(0xB6FFFF);
        // Shown by the first paint with a game: without one the page is only its background.
        btnExit.ShowWindow(platform::SW_HIDE);
    }
    // The picture button draws nothing: it only catches clicks over the feature picture and
    // shows the hand there.
    if (btnPicture.SubclassDlgItem(kPictureButtonId, *this)) {
        btnPicture.SetCaption(L"");
        btnPicture.MoveWindow(kFeatureRect);
    }
    return true;
}

void DLG_Page_One::OnPaint()
{
    platform::PaintDC dc(this);
    if (pBackground)
        pBackground->Draw(dc, kKey);
    if (pGame) {
        if (!btnExit.IsWindowVisible() && btnExit.IsCreated())
            btnExit.ShowWindow(platform::SW_SHOW);
        std::wstring strName;
        {
            std::lock_guard guard(pGame->lock);
            if (!pGame->imgFeature.IsNull())
                dc.DrawImage(kFeatureRect.left, kFeatureRect.top, pGame->imgFeature);
            strName = pGame->szName;
        }
        dc.SetBkMode(platform::BackgroundMode::Transparent);
        dc.SetTextColor(kGreetingColor);
        DrawWrappedText(dc, GreetingFor(strName), 500, fontGreeting, 20, 60, 1, kGreetingColor, 0);
    }
    // The keyboard focus comes back to the page at every paint, never resting on Exit; but only
    // while the page's window has the keyboard: paints go on under an open dialog, whose typing
    // must stay there.
    if (GetTopLevel() == platform::Window::GetActiveWindow())
        SetFocus();
}

void DLG_Page_One::OnPictureClicked(platform::NMHDR*, platform::LRESULT*)
{
    m_owner.PlayNow(pGame);
}

void DLG_Page_One::OnExitClicked(platform::NMHDR*, platform::LRESULT*)
{
    m_owner.OnStaticExit();
}
