// What the commands of trelk share: the options every command takes, and
// the add-ons of the process, loaded once from the folder those options
// name and kept until the process ends.
#ifndef TRELK_CLI_COMMANDS_H
#define TRELK_CLI_COMMANDS_H

#include <AddOns.h>
#include <Song.h>
#include <Tracks.h>

#include <string>

// What every command shares.
struct CommandOptions {
    std::string addOnFolder = AddOns::DefaultFolder();
    std::string vstiFolder;
    bool quiet = false;
};

// The add-ons of the process. Their factories (and the panels the factories
// own) stay until the process ends, as on the native host, which unloads
// add-ons only when it quits; so the set is never destroyed.
AddOns& process_add_ons();

// Loads the add-ons; the "VSTi" folder must be set before, since the
// wrapper's factory asks for it as it is made. An exit code.
int load_add_ons(const CommandOptions& options, AddOns* addOns);

// Binds the song's lanes to the knobs of its tracks (trelk_bind_lanes),
// telling the user of each lane that turns nothing; kExitOK, or
// kExitBadInput once it has said which lane names no knob of its track or
// leaves the knob's range, and where.
int bind_song_lanes(Song* song, const TrackSet& tracks, const std::string& file);

struct SongDocument;

// Makes the song's tracks through their add-ons and writes the song as
// they save it (trelk resave) to output, through a temporary file; input
// names the song in errors. An exit code; the errors are told.
int save_song_through_add_ons(const CommandOptions& options, const Song& song,
    const SongDocument& document, const std::string& input, const std::string& output);

#endif
