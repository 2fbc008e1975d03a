// The synth's eight knobs as other hosts see them: one row per knob of the
// synth's panel, with the panel's name, label, range and start value, and
// the key under which a song stores the value the knob sets. The LV2
// description and its presets, the VST 2 parameters and the stored
// settings are all made from this one table, whose names, ranges and keys
// come from the synth's own (zp140/ZPKnobs.h).
//
// A knob's value is in the panel's own unit: -12 to 12 semitones for tune,
// 0 to 128 for the others, which stand for p = value / 128 as on the
// panel. Unlike the panel's knobs, which move in whole steps, the values
// here may lie between steps, so that a host can sweep them smoothly; a
// whole step gives exactly the sound of the panel's knob at that step.
#ifndef PLUGINS_ZP140_KNOBS_H
#define PLUGINS_ZP140_KNOBS_H

#include <SupportDefs.h>
#include <ZPKnobs.h>

class BMessage;
class SpecialTrack;

struct Zp140KnobInfo {
    // The panel's knob name, which is also the LV2 port's symbol.
    const char* name;
    // The panel's label, shown by hosts.
    const char* label;
    float minimum;
    float maximum;
    float start;
    // Whole steps only (the tune knob: a value between steps is rounded).
    bool integer;
    // The unit shown beside the value, in full and in at most seven
    // characters; empty for the plain knobs.
    const char* unit;
    const char* shortUnit;
    // The song's settings key of the value the knob sets.
    const char* settingsKey;
};

extern const Zp140KnobInfo kZp140Knobs[kKnobCount];

// Turns a knob as the panel does: the value, clamped to the knob's range,
// is written into the track with the panel's conversion. A NaN changes
// nothing.
void zp140_set_knob(SpecialTrack& track, int32 knob, float value);
// The knob's value as the track's present sound gives it (the panel's
// inverse conversion, without its truncation to whole steps). Turning a
// fresh track's knobs to these values gives it back its sound: that is how
// the LV2 presets hold the programs as port values, and make_ttl checks it
// for every program.
float zp140_knob_value(SpecialTrack& track, int32 knob);

// A track's eight sound values in the synth's own units, as a song stores
// them: the four filter controls, the delay send and the feedback from 0
// to 1, the distortion depth from 0 to 49152, the tune in semitones.
struct Zp140Sound {
    const char* name;
    float cutoff;
    float resonance;
    float envmod;
    float decay;
    float delaySend;
    float feedback;
    float distDepth;
    int32 tune;
};

// Gives the track the sound. The values may come from other hosts' files:
// unlike a song, whose values the synth's add-on applies unchecked, each is
// clamped to the range its knob can set and a NaN reads as 0, so that no
// stored state makes the synth produce non-finite samples. Allocates
// nothing.
void zp140_apply_sound(SpecialTrack& track, const Zp140Sound& sound);

// The track's sound in the song's settings: the nine keys, in the order
// and with the types the synth's own add-on writes.
void zp140_save_settings(SpecialTrack& track, BMessage* settings);
// Applies settings written by zp140_save_settings or by the synth's add-on
// through zp140_apply_sound. A missing key reads as 0, as in a song.
void zp140_load_settings(SpecialTrack& track, const BMessage& settings);

#endif // PLUGINS_ZP140_KNOBS_H
