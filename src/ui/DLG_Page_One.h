#pragma once

// The game page: one game of the catalogue after the player has played it. Its feature picture
// (a click on it plays the game again), the greeting "Thank you for playing <name>!" wrapped and
// centred, and an Exit button that ends the launcher.
//
// The page owns no game data: pGame points into the catalogue and is set by the main window
// before it shows the page. Without a game the page paints only its background.
//
// Thread rules: window thread only. The game's texts and images are read under its lock.

#include "catalogue/tagGames.h"
#include "controls/CBmpButton.h"
#include "controls/CPictureEx.h"
#include "platform/gdi/Font.h"
#include "platform/window/Dialog.h"
#include "ui/CGamePageOwner.h"

#include <cstdint>
#include <memory>
#include <string>

class DLG_Page_One : public platform::Dialog
{
public:
    static constexpr uint32_t kPictureButtonId = 1006;
    static constexpr uint32_t kExitButtonId = 1007;
    // Where the feature picture is drawn and clicked (200 x 200 from its top-left corner).
    static constexpr platform::Rect kFeatureRect{532, 70, 732, 270};

    DLG_Page_One(CGamePageOwner& owner, platform::Window* pParent = nullptr);
    ~DLG_Page_One() override;

    // The game shown; set by the main window, never cleared by the page.
    tagGames* pGame = nullptr;

    // "Thank you for playing", a blank, the game's name and "!".
    static std::wstring GreetingFor(const std::wstring& strName);

    CBmpButton& GetExitButton() { return btnExit; }
    CBmpButton& GetPictureButton() { return btnPicture; }

protected:
    bool OnInitDialog() override;
    const platform::MessageMap& GetMessageMap() const override;
    void OnPaint();
    void OnPictureClicked(platform::NMHDR* pHeader, platform::LRESULT* pResult);
    void OnExitClicked(platform::NMHDR* pHeader, platform::LRESULT* pResult);

private:
    CGamePageOwner& m_owner;
    platform::Font fontGreeting;
    std::unique_ptr<CPictureEx> pBackground; // 148
    CBmpButton btnPicture;
    CBmpButton btnExit;
};
