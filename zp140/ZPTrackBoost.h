// The synth's factory: it makes synth tracks, hands out the one knob panel
// and stores each track's eight sound values in the song.
//
// A track's settings are nine keys, written in this order: "ZP_name" (the
// string "ZP140", never read back), the four filter controls "ZP_cutoff",
// "ZP_resonance", "ZP_envmod", "ZP_decay", the delay's "ZP_delay" and
// "ZP_feedback", "ZP_distortion" (the distortion depth itself, 0 to 49152
// from the panel) and "ZP_tune" (an int16: the low 16 bits of the
// transposition). A missing key reads as 0, which is each control's value
// in a new track, so an empty message gives a new track's sound.
//
// Loading holds each value to the range the panel gives it (the filter
// controls, the delay send and the feedback 0 to 1, the distortion depth 0
// to 49152, the tune -12 to 12; a NaN reads as 0), as the synth's LV2 and
// VST 2 plug-ins do: the synth's first form applied whatever a message
// held, and a cutoff of 90 or a NaN there left the track silent for the
// rest of the song. Saving writes the values as they are.
#ifndef ZP140_ZP_TRACK_BOOST_H
#define ZP140_ZP_TRACK_BOOST_H

#include <TrackBoost.h>

class TBWindow;

class ZPTrackBoost : public TrackBoost {
public:
    // The code of the one block of older song files this factory reads: a
    // flattened settings message.
    static constexpr long kLegacySettingsCode = 3000;

    ZPTrackBoost();
    // The panel stays: the host may still show it.
    virtual ~ZPTrackBoost();

    // A new synth track for every call; the caller owns it. NULL only when
    // memory runs out. The track's eight knobs (kZPKnobs: names and ranges
    // in the stored unit, in the panel's order) are published to the host
    // with it.
    virtual Track* getTrack();
    virtual PlugPanel* getPanel();
    // Reads the legacy block (code 3000) from the file's position and
    // applies it. Any other code is refused with false, touching neither
    // the file nor the track. A block that holds no valid message gives
    // the track an empty message's settings and still answers true.
    virtual bool Load(Track* track, int, BFile* file, long, long code);
    virtual void SaveTrackSettings(Track* track, BMessage* settings);
    virtual void LoadTrackSettings(Track* track, BMessage* settings);

    // The knob panel, made once by the constructor and never destroyed
    // here.
    TBWindow* panel;
};

#endif // ZP140_ZP_TRACK_BOOST_H
