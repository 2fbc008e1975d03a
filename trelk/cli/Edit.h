// trelk edit: one track of a song in its window on the display (the
// instrument's window of a VSTi Wrap track, the panel of any other, bound
// to the track), played from JACK MIDI input where a JACK server runs, and
// the song written back with the track's new settings when the window
// closes or a stop signal comes.
#ifndef TRELK_CLI_EDIT_H
#define TRELK_CLI_EDIT_H

#include "Commands.h"
#include "Live.h"

#include <CLI/CLI.hpp>

#include <string>

struct EditOptions {
    std::string song;
    std::string track;
    bool noSave = false;
    OutputOptions output;
};

CLI::App* add_edit_command(CLI::App* app, EditOptions* options);
int edit_command(const CommandOptions& options, const EditOptions& edit);

#endif
