#pragma once

// What the games list page needs of the main window: the catalogue its rows show, the font of
// the rows' progress bars, and the actions of the rows' buttons.
//
// Thread rules: window thread only; the page calls it from its handlers and its paint.

#include "catalogue/CGameArray.h"
#include "platform/gdi/Font.h"

class CBmpButton;
struct tagGames;

class CGamesListOwner
{
public:
    virtual ~CGamesListOwner() = default;

    virtual CGameArray& GetGames() = 0;
    // The bold Arial font of the progress bars' percentage; lives as long as the owner.
    virtual const platform::Font& GetProgressFont() const = 0;
    // The row buttons: play, remove, and the pause toggle with the row's pause button, which the
    // owner latches or releases.
    virtual void PlayNow(tagGames* pGame) = 0;
    virtual void Uninstall(tagGames* pGame) = 0;
    virtual void OnPauseResume(tagGames* pGame, CBmpButton* pPauseButton) = 0;
};
