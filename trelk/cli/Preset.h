// trelk preset: a VSTi Wrap track's sound as a standard VST 2 preset file
// (.fxp, one program; .fxb, a bank of every program) and back. The program
// loads no instrument itself: the wrapper's probe program applies the
// track's stored sound through the wrapper's own code and answers what a
// file needs (trelk-vsti-probe --sound, InstrumentSound.h), and a preset
// read back is saved into the song as trelk resave saves it.
#ifndef TRELK_CLI_PRESET_H
#define TRELK_CLI_PRESET_H

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <string>

struct PresetOptions {
    std::string song;
    std::string track;
    // import: the preset file read.
    std::string preset;
    // export: the preset file written; import: the song written.
    std::string output;
};

// Adds "preset" with its two commands, "export" and "import", whose
// parsing *exportCommand and *importCommand then tell.
CLI::App* add_preset_command(CLI::App* app, PresetOptions* exportOptions,
    PresetOptions* importOptions, CLI::App** exportCommand, CLI::App** importCommand);

// Exit codes from the table in ExitCodes.h.
int preset_export(const CommandOptions& options, const PresetOptions& preset);
int preset_import(const CommandOptions& options, const PresetOptions& preset);

#endif
