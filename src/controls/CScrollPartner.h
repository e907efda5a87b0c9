#pragma once

// What a skinned scrollbar needs of the window it scrolls (the list grid of the games list).
//
// The partner keeps its own offset and range: it takes the bar's requests, clamps the offset to
// its range and, whenever the offset changes and it has anything to scroll, places the bar's
// thumb back with CSkinVerticleScrollbar::SetThumbFraction. So the thumb always shows where the
// partner really is, however it was scrolled.
//
// Thread rules: window thread only, like the windows on both sides.

class CScrollPartner
{
public:
    virtual ~CScrollPartner() = default;

    // Scrolls to nFraction of the range: 0 is the top and -1 the end, as the partner's offsets
    // are 0 or negative. A drag past either end of the bar asks for values beyond them, which the
    // partner clamps.
    virtual void ScrollToFraction(float nFraction) = 0;
    // Scrolls by a turn of the mouse wheel over the bar, as a turn over the partner itself does:
    // nDelta in the wheel's units (120 a notch), positive away from the user.
    virtual void ScrollByWheel(int nDelta) = 0;
};
