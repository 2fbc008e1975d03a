// The synth's track panel.
#include "TBWndow.h"

#include "SpecialTrack.h"
#include "knob303.h"

#include <HostImages.h>

TBWindow::TBWindow()
    : PlugPanel(BRect(0, 0, 180, 230)), fKnobs(NULL), fTrack(NULL)
{
    fKnobs = new TB303Knobs(BRect(0, 0, 192, 204));
    AddChild(fKnobs);
}

TBWindow::~TBWindow()
{
    // The knob view is a child and goes with the panel.
}

void
TBWindow::AttachedToWindow()
{
    PlugPanel::AttachedToWindow();
    // The skin is the knob view's background, not the box's.
    fKnobs->SetViewBitmap(MakeBitmapSkin("ZPPanel"), B_FOLLOW_LEFT | B_FOLLOW_TOP,
        B_TILE_BITMAP);
}

void
TBWindow::Reset(Track* track)
{
    // The host may call this from any thread, so everything the window's
    // thread could look at changes under the window's lock when the panel
    // is in one. The knob view locks again inside; the lock nests.
    const bool locked = LockLooper();
    fTrack = track;
    if (track == NULL) {
        // There is no name to show and nothing to move the knobs to; the
        // knob view lets go of the track it had, whether the panel is in a
        // window or not, so no knob writes into a track the host is done
        // with.
        fKnobs->Reset(NULL);
    } else if (locked) {
        SetTitle(track->getName());
        // The host gives this panel only tracks that this add-on made.
        fKnobs->Reset(static_cast<SpecialTrack*>(track));
    }
    PlugPanel::Reset(track);
    if (locked)
        UnlockLooper();
}
