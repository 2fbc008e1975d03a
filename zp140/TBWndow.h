// The synth's track panel: the box the host shows for the selected synth
// track, holding the knob view. One panel exists per factory; the host
// points it at a track with Reset.
#ifndef ZP140_TB_WNDOW_H
#define ZP140_TB_WNDOW_H

#include <PlugPanel.h>

class TB303Knobs;

class TBWindow : public PlugPanel {
public:
    TBWindow();
    virtual ~TBWindow();

    // Puts the panel skin behind the knobs; a fresh skin is asked for at
    // every attach.
    virtual void AttachedToWindow();
    // Binds the panel to a synth track made by this add-on. In a window the
    // title names the track and the knobs move to its values; in no window
    // only the panel records it and the knob view keeps its previous
    // track. NULL unbinds both, so knob movements are dropped.
    virtual void Reset(Track* track);

    TB303Knobs* Knobs() const { return fKnobs; }
    Track* BoundTrack() const { return fTrack; }

private:
    // A child of the panel.
    TB303Knobs* fKnobs;
    // Not owned.
    Track* fTrack;
};

#endif // ZP140_TB_WNDOW_H
