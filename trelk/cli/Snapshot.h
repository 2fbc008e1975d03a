// trelk snapshot: the window of one track of a song (the one trelk edit
// shows) drawn offscreen into a PNG file, with or without a display, for
// documents and bug reports.
#ifndef TRELK_CLI_SNAPSHOT_H
#define TRELK_CLI_SNAPSHOT_H

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <string>

struct SnapshotOptions {
    std::string song;
    std::string track;
    std::string output;
};

CLI::App* add_snapshot_command(CLI::App* app, SnapshotOptions* options);
int snapshot_command(const CommandOptions& options, const SnapshotOptions& snapshot);

#endif
