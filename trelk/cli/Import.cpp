// trelk import.
#include "Import.h"

#include <ExitCodes.h>

#include "Messages.h"

CLI::App* add_import_command(CLI::App* app, ImportOptions* options)
{
    CLI::App* command = app->add_subcommand("import", "write a MIDI file as a song");
    command->fallthrough();
    command->add_option("input", options->input, "MIDI file (.mid) to read")->required();
    command->add_option("-o,--output", options->output, "song (.json) to write")->required();
    return command;
}

int import_command(const CommandOptions&, const ImportOptions&)
{
    trelk_fail("import: not built yet");
    return kExitInternal;
}
