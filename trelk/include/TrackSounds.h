// The sounds a track can start with, for the tracks trelk makes from a
// MIDI file's parts and for the render options that choose them: the
// synth's presets by name, a settings file, or an instrument's program
// number.
//
// The synth's presets are its plug-ins' programs, in their order and under
// their names, each as exactly the settings a song has for a track with
// that program (the build writes them from the programs' one table, see
// plugins/common/make_presets.cpp).
#ifndef TRELK_TRACK_SOUNDS_H
#define TRELK_TRACK_SOUNDS_H

#include <Message.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

// The kinds whose sounds this knows: the synth, which has presets, and the
// instrument wrapper, which takes program numbers.
constexpr char kZp140Kind[] = "Zp140";
constexpr char kInstrumentWrapperKind[] = "VSTi Wrap";

// The sound a MIDI file's part plays through the synth when none is given:
// a new synth track has every knob at 0, a filter closed to a dull thud,
// while "acid" is the sound of the example songs' lines.
constexpr char kMidiDefaultZp140Preset[] = "acid";

// The kind's presets, in the order of its programs; empty for a kind
// without presets.
std::vector<std::string> trelk_preset_names(const std::string& kind);

// The settings of the kind's preset of that name (an exact match, else
// the one preset whose name matches ignoring case). A kind without presets
// or an unknown name fails with *why naming the presets there are.
bool trelk_preset_settings(const std::string& kind, const std::string& name,
    BMessage* settings, std::string* why);

// Reads a track's settings from the JSON file at path: the object a song
// has under a track's "settings" ({"what": ..., "fields": {...}}, the form
// of docs/song-format.md). On failure *why names the file, and the line
// and column of the fault where there is one, as song errors do.
bool trelk_settings_file(const std::string& path, BMessage* settings, std::string* why);

// What a part's sound resolves to.
struct PartSound {
    enum Source {
        // No sound given: the track keeps the sound it is made with.
        kNothing,
        // Load settings into the track (a preset or a settings file).
        kSettings,
        // Select the instrument's program (sent as a program change before
        // the first note).
        kProgram,
    };
    Source source = kNothing;
    BMessage settings;
    int32 program = 0;
    // What was chosen, for messages: "preset \"acid\"", the file's path,
    // "program 5".
    std::string origin;
};

constexpr int32 kMaxMidiProgram = 127;

// Resolves a part's SOUND, or the value of --preset, --settings or
// --program, for a track of the kind:
// - "" is no sound;
// - a path ending in ".json" is a settings file (trelk_settings_file);
// - a path ending in ".fxp" fails: VST preset files are not read yet;
// - a whole number is a program: 0 to 127 for the instrument wrapper; for
//   the synth, its preset of that number (the plug-ins' program number);
// - anything else is a preset's name (trelk_preset_settings).
// Fails with *why, a sentence for the user, when the kind does not take
// that sort of sound or the value is out of range.
bool trelk_part_sound(const std::string& kind, const std::string& sound, PartSound* out,
    std::string* why);

#endif
