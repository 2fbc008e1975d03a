// The commands that play through the sound card: `trelk play SONG`, a song
// through JACK (or ALSA), and `trelk live --track KIND`, one track played
// from JACK MIDI input. Each has its own options and help; main.cpp adds
// them and runs them with the add-ons it loads.
#ifndef TRELK_CLI_LIVE_H
#define TRELK_CLI_LIVE_H

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Isolation.h"

class AddOns;
class Track;
class TrackBoost;

// Loads the add-ons (the program's options say from where); an exit code.
using AddOnLoader = std::function<int(AddOns** addOns)>;

struct OutputOptions {
    bool noConnect = false;
    bool alsa = false;
    std::string alsaDevice = "default";
    std::string record;
};

struct PlayOptions {
    std::string song;
    int from = 1;
    bool loop = false;
    OutputOptions output;
    IsolationOptions isolation;
};

struct LiveOptions {
    std::string trackKind;
    std::string instrument;
    double tempo = 120;
    int stepsPerBeat = 4;
    std::vector<std::string> controls; // CC=knob
    OutputOptions output;
    IsolationOptions isolation;
};

// Says why each add-on that did not load failed (main.cpp).
void explain_failed_add_ons(const AddOns& addOns);

// The kind of the instrument wrapper's tracks, whose instrument --instrument
// names.
inline constexpr const char* kWrapperKind = "VSTi Wrap";

// Gives a wrapper track the instrument of that file name (main.cpp). False,
// after a line that says so, when the wrapper could not: the instrument is
// not in its catalogue, or did not load.
bool choose_instrument(TrackBoost* factory, Track* track, const std::string& fileName);

CLI::App* add_play_command(CLI::App* app, PlayOptions* options);
CLI::App* add_live_command(CLI::App* app, LiveOptions* options);

int play_song(const PlayOptions& options, bool quiet, const AddOnLoader& loadAddOns);
int play_live(const LiveOptions& options, bool quiet, const AddOnLoader& loadAddOns);

#endif
