// Which control change turns which knob of a track: the table of the
// controllers each kind's knobs answer to unless told otherwise, and the
// `--cc CC=knob` options that move or add one. `trelk live` turns the knobs
// of a panel with it and `trelk render FILE.mid` the knobs a track
// published (TrelkHost::PublishKnobs); both go by the knobs' names, so one
// table serves both.
#ifndef TRELK_KNOB_CONTROLLERS_H
#define TRELK_KNOB_CONTROLLERS_H

#include <SupportDefs.h>
#include <TrackKnob.h>

#include <string>
#include <vector>

// A control change number and the knob it turns.
struct KnobMapping {
    int32 controller;
    const char* knob;
};

// The number of MIDI controllers, 0 to 127.
inline constexpr int32 kMidiControllers = 128;

// The controllers that turn a kind's knobs unless told otherwise, in the
// order of the kind's panel; empty for a kind that has none.
std::vector<KnobMapping> default_knob_controllers(const std::string& kind);

// A controller value, 0 to 127 (held there), as a value of a knob that goes
// from minimum to maximum: minimum + value / 127 x (maximum - minimum).
float knob_controller_value(int32 value, float minimum, float maximum);

// Reads the default table of kind and then the options (each `CC=knob`, CC
// 0 to 127, knob one of names or `param:N`, N counting names from 0) into
// mapping: mapping[cc] is the index in names of the knob controller cc
// turns, or -1. A knob answers to one controller: an option's controller
// replaces the default one of its knob. A default row whose knob is not
// among names is left out. False with *why (naming the knobs there are)
// for an option that cannot be read or names no knob.
bool knob_controller_mapping(const std::string& kind, const std::vector<std::string>& names,
    const std::vector<std::string>& options, std::vector<int32>* mapping, std::string* why);

// The knob a controller turns on a track.
struct ControllerKnob {
    // The knob's index among those the track published, or -1: none.
    int32 knob = -1;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

// knob_controller_mapping over the knobs a track published, as what each
// controller 0 to 127 turns (*targets gets kMidiControllers rows).
bool controller_knobs(const std::string& kind, const std::vector<PublishedKnob>& knobs,
    const std::vector<std::string>& options, std::vector<ControllerKnob>* targets,
    std::string* why);

#endif
