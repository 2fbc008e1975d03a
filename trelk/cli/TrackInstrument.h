// The VSTi Wrap track of a song that a command names, the instrument it
// plays, and what the wrapper's probe program tells of that instrument's
// sound (trelk-vsti-probe --sound, InstrumentSound.h): the program links no
// add-on and loads no instrument itself.
#ifndef TRELK_CLI_TRACK_INSTRUMENT_H
#define TRELK_CLI_TRACK_INSTRUMENT_H

#include "Commands.h"

#include <Message.h>
#include <Song.h>
#include <SongFile.h>

#include <string>

// The track of a song that plays a VST instrument, and the instrument.
struct WrapperTrack {
    size_t index = 0;
    std::string name;
    std::string instrument; // its "plugin_name"
    std::string path;       // in the VSTi folder
    BMessage preset;        // its "instrument_preset", empty when it has none
};

// What the probe program answers about the instrument.
struct InstrumentIdentity {
    uint32 uniqueID = 0;
    int32 version = 0;
    int32 parameters = 0;
    int32 programs = 0;
    bool chunks = false;
};

// Finds the track of that name, checks that it plays an instrument that the
// wrapper finds in its folder, and tells what is wrong when not (file names
// the song). An exit code.
int find_wrapper_track(const CommandOptions& options, const Song& song,
    const SongDocument& document, const std::string& file, const std::string& name,
    WrapperTrack* found);

// Asks the probe program about the track's instrument with request, and
// reads the answer and the identity it holds; fails with *why, the
// instrument named.
bool ask_sound(const CommandOptions& options, const WrapperTrack& track, const BMessage& request,
    BMessage* answer, InstrumentIdentity* identity, std::string* why);

#endif
