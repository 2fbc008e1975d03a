// The add-ons of the process and their loading, for every command.
#include "Commands.h"

#include <ExitCodes.h>
#include <SongLanes.h>
#include <TrackManager.h>

#include "Messages.h"

AddOns& process_add_ons()
{
    static AddOns* sAddOns = new AddOns;
    return *sAddOns;
}

int load_add_ons(const CommandOptions& options, AddOns* addOns)
{
    if (!options.vstiFolder.empty())
        TrackManager::Get()->SetDirectoryOverride("VSTi", options.vstiFolder.c_str());
    if (addOns->LoadFolder(options.addOnFolder) != B_OK) {
        trelk_fail("cannot read the add-on folder " + options.addOnFolder
            + " (give another with --add-ons DIR)");
        return kExitAddOn;
    }
    for (const AddOns::Duplicate& duplicate : addOns->Duplicates())
        trelk_fail("warning: " + duplicate.path + " also gives tracks of kind \"" + duplicate.kind
            + "\"; those of " + duplicate.usedPath + " are used");
    return kExitOK;
}

int bind_song_lanes(Song* song, const TrackSet& tracks, const std::string& file)
{
    std::vector<std::string> warnings;
    SongError error;
    if (!trelk_bind_lanes(song, tracks.Tracks(), file, &warnings, &error)) {
        trelk_fail(error.Text());
        return kExitBadInput;
    }
    for (const std::string& warning : warnings)
        trelk_fail("warning: " + warning);
    return kExitOK;
}
