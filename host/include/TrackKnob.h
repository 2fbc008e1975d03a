// A knob of a track that the host may turn while the track plays: a song's
// lanes, a MIDI file's control changes. An add-on publishes a track's knobs
// with TrelkHost::PublishKnobs; the host turns knob i with
// Message(synth_knob_message(i), value), value from minimum to maximum, on
// the thread that renders the track and between its blocks, so a knob moves
// by the same path as a note reaches the track.
#ifndef TRELK_TRACK_KNOB_H
#define TRELK_TRACK_KNOB_H

#include <string>

struct TrackKnob {
    // The name songs turn it by.
    const char* name;
    float minimum;
    float maximum;
};

// The host's copy of a published knob.
struct PublishedKnob {
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

#endif
