#pragma once

// What the game page needs of the main window: its two commands, playing the page's game again
// and ending the launcher.
//
// Thread rules: window thread only; the page calls it from its button handlers.

struct tagGames;

class CGamePageOwner
{
public:
    virtual ~CGamePageOwner() = default;

    virtual void PlayNow(tagGames* pGame) = 0;
    // Ends the launcher as its close button does.
    virtual void OnStaticExit() = 0;
};
