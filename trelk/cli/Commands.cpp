// The add-ons of the process and their loading, for every command.
#include "Commands.h"

#include <ExitCodes.h>
#include <Files.h>
#include <SongFile.h>
#include <SongLanes.h>
#include <TrackManager.h>
#include <TrackSounds.h>

#include "Live.h"
#include "Messages.h"

// Fills the process's one AddOns set and carries a song through it to a file. Tracks are made from
// that set, so load_add_ons has to run before MakeSong; save_song_through_add_ons does both in
// that order, with the track format set in between, and writes what the tracks save. Failures are
// told through trelk_fail and come back as an exit code. Warnings take the same way to the user
// but leave the code at kExitOK.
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
    // A kind given twice is no failure: the add-on at usedPath goes on serving it.
    for (const AddOns::Duplicate& duplicate : addOns->Duplicates())
        trelk_fail("warning: " + duplicate.path + " also gives tracks of kind \"" + duplicate.kind
            + "\"; those of " + duplicate.usedPath + " are used");
    return kExitOK;
}

int bind_song_lanes(Song* song, const TrackSet& tracks, const std::string& file)
{
    std::vector<std::string> warnings;
    SongError error;
    // An error ends the binding with kExitBadInput; the warnings are told only once binding has
    // succeeded.
    if (!trelk_bind_lanes(song, tracks.Tracks(), file, &warnings, &error)) {
        trelk_fail(error.Text());
        return kExitBadInput;
    }
    for (const std::string& warning : warnings)
        trelk_fail("warning: " + warning);
    return kExitOK;
}

int save_song_through_add_ons(const CommandOptions& options, const Song& song,
    const SongDocument& document, const std::string& input, const std::string& output)
{
    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;
    // Nothing is rendered, but the tracks are made as a render at the
    // default rate makes them, so that they save what they would there.
    trelk_set_track_format(kTrelkDefaultSampleRate,
        song.LongestStepLength(kTrelkDefaultSampleRate));
    TrackSet tracks;
    int32 failed = -1;
    std::string why;
    // On failure the index of the track becomes a path into the document, so the third track is
    // reported at "/tracks/2/kind".
    if (!tracks.MakeSong(song, addOns, &failed, &why)) {
        explain_failed_add_ons(addOns);
        trelk_fail(
            song_error_at(document, input, "/tracks/" + std::to_string(failed) + "/kind", why)
                .Text());
        return kExitAddOn;
    }
    for (const std::string& warning : tracks.Warnings())
        trelk_fail("warning: " + warning);
    std::string text = resave_song(document, tracks.SaveSettings());
    // Made only now, after the add-ons have had the tracks.
    OutputFile file;
    // The first step that fails skips the rest and leaves its reason in why.
    if (!file.Open(output, &why) || !file.Write(text.data(), text.size(), &why)
        || !file.Commit(&why)) {
        trelk_fail(output + ": " + why);
        return kExitOutput;
    }
    return kExitOK;
}
