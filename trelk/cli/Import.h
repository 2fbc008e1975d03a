// trelk import: a MIDI file made into a song, to edit its sound and its
// arrangement afterwards.
#ifndef TRELK_CLI_IMPORT_H
#define TRELK_CLI_IMPORT_H

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct ImportOptions {
    std::string input;
    std::string output;
    // --part CH=KIND[:INSTRUMENT][,SOUND], as render takes them.
    std::vector<std::string> parts;
    // The kind of the tracks of channels no part names; empty: those are
    // left out.
    std::string trackKind;
    std::string instrument;
    // The grid the notes are written on.
    int stepsPerBeat = 4;
};

CLI::App* add_import_command(CLI::App* app, ImportOptions* options);

// An exit code from the table in ExitCodes.h.
int import_command(const CommandOptions& options, const ImportOptions& import);

#endif
