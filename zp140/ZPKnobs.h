// The synth's eight knobs, one row each in the panel's order: the name a
// song and other hosts turn it by, its range in the unit the track stores
// (and a song's settings hold), how many of those units one unit of the
// panel's knob is, and the song's settings key.
//
// The add-on publishes these knobs to the host, the track turns them on
// Message(synth_knob_message(i)), and the plug-ins for other hosts
// (plugins/common/Zp140Knobs) make their own knob table from these rows,
// so that names, ranges and keys are written down once. The table is a
// constant expression, so that tables made from it are constants as well
// and are ready before any code runs.
#ifndef ZP140_ZP_KNOBS_H
#define ZP140_ZP_KNOBS_H

#include <SupportDefs.h>

enum Zp140Knob {
    kKnobTune,
    kKnobCutoff,
    kKnobReso,
    kKnobEnvMod,
    kKnobDecay,
    kKnobDelay,
    kKnobFeedback,
    kKnobDist,
    kKnobCount
};

struct ZPKnobInfo {
    // The panel's knob name.
    const char* name;
    // The range of the stored value.
    float minimum;
    float maximum;
    // Stored units per unit of the panel's knob: the panel's tune knob is
    // in semitones as stored; the other knobs run from 0 to 128, a step
    // being 1/128 of the stored 0 to 1, and for the distortion 384 of the
    // stored depth (three times Distort's 16384 x step / 128).
    float storedPerPanelUnit;
    // The song's settings key of the stored value.
    const char* settingsKey;
};

// The distortion's stored depth reaches three times the panel's 16384.
inline constexpr float kZPMaxDistDepth = 49152.0f;
// The tune goes an octave either way.
inline constexpr int32 kZPTuneRange = 12;
// A step of the panel's 0 to 128 knobs: 1/128, exact in binary.
inline constexpr float kZPPanelStep = 0.0078125f;
inline constexpr float kZPDepthPerPanelStep = 384.0f;

inline constexpr ZPKnobInfo kZPKnobs[kKnobCount] = {
    {"tune", -float(kZPTuneRange), float(kZPTuneRange), 1.0f, "ZP_tune"},
    {"cutoff", 0.0f, 1.0f, kZPPanelStep, "ZP_cutoff"},
    {"reso", 0.0f, 1.0f, kZPPanelStep, "ZP_resonance"},
    {"EnvMod", 0.0f, 1.0f, kZPPanelStep, "ZP_envmod"},
    {"decay", 0.0f, 1.0f, kZPPanelStep, "ZP_decay"},
    {"delay", 0.0f, 1.0f, kZPPanelStep, "ZP_delay"},
    {"feedback", 0.0f, 1.0f, kZPPanelStep, "ZP_feedback"},
    {"dist", 0.0f, kZPMaxDistDepth, kZPDepthPerPanelStep, "ZP_distortion"},
};

// The panel's range follows from the stored one; every bound is a whole
// number of panel units.
static_assert(kZPKnobs[kKnobDist].maximum / kZPKnobs[kKnobDist].storedPerPanelUnit == 128.0f);
static_assert(kZPKnobs[kKnobCutoff].maximum / kZPKnobs[kKnobCutoff].storedPerPanelUnit == 128.0f);

#endif // ZP140_ZP_KNOBS_H
