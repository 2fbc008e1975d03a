// trelk snapshot; see Snapshot.h.
#include "Snapshot.h"

#include "EditedTrack.h"
#include "Messages.h"
#include "RunGuard.h"

#include <Autolock.h>
#include <Display.h>
#include <Errors.h>
#include <ExitCodes.h>
#include <Files.h>
#include <Song.h>
#include <SongFile.h>
#include <Window.h>

// Registers the snapshot subcommand and carries it out. The command loads the song, makes its
// tracks' add-ons available, opens the one named track as an edited track and draws its window
// into a temporary file that Commit turns into the output. A step that fails reports its reason
// and returns an exit code at once, so later steps can rely on the earlier ones.
CLI::App* add_snapshot_command(CLI::App* app, SnapshotOptions* options)
{
    CLI::App* command = app->add_subcommand("snapshot",
        "draw the window of one track of a song (the one trelk edit shows) into a PNG file,"
        " without a display");
    // Options this subcommand does not know are passed up to the parent app, so the program's
    // general options may also follow the word snapshot.
    command->fallthrough();
    command->add_option("song", options->song, "song (.json)")->required();
    command->add_option("--track", options->track, "name of the track in the song")->required();
    command->add_option("-o,--output", options->output, "PNG file to write")->required();
    return command;
}

int snapshot_command(const CommandOptions& options, const SnapshotOptions& snapshot)
{
    Song song;
    SongDocument document;
    SongError error;
    bool unreadable = false;
    if (!load_song(snapshot.song, &song, &document, &error, &unreadable)) {
        trelk_fail(error.Text());
        return unreadable ? kExitUnreadable : kExitBadInput;
    }
    std::string why;
    // Checked before any add-on is loaded, so an unusable output path fails without that work.
    if (!OutputFile::Check(snapshot.output, &why)) {
        trelk_fail(snapshot.output + ": " + why);
        return kExitOutput;
    }
    // The tracks are made as a render at the default rate makes them.
    trelk_set_track_format(kTrelkDefaultSampleRate,
        song.LongestStepLength(kTrelkDefaultSampleRate));
    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;
    EditedTrack edited;
    status = edited.Open(song, document, snapshot.song, addOns, snapshot.track);
    if (status != kExitOK)
        return status;

    // Drawn into the temporary file, which then takes the output's name: a
    // PNG file that was there stays whole until the new one is.
    run_guard_set_output(snapshot.output, false);
    OutputFile file;
    if (!file.Open(snapshot.output, &why)) {
        trelk_fail(snapshot.output + ": " + why);
        return kExitOutput;
    }
    status_t drawn;
    {
        // A window may only be touched with its looper locked. The block ends the lock before
        // Commit runs, and a failed lock counts as a failed drawing.
        BAutolock lock(edited.Window());
        drawn = lock.IsLocked() ? be_snapshot_window(edited.Window(), file.TemporaryPath().c_str())
                                : B_ERROR;
    }
    if (drawn == B_NOT_SUPPORTED) {
        trelk_fail("cannot draw the window of track \"" + snapshot.track
            + "\": the interface kit's drawing library (libbe_x11.so) cannot be loaded");
        return kExitInternal;
    }
    // Commit runs only after a successful drawing, and only then does why hold the reason for a
    // failure here.
    if (drawn != B_OK || !file.Commit(&why)) {
        trelk_fail(snapshot.output + ": " + (drawn != B_OK ? "the PNG file cannot be written" : why));
        return kExitOutput;
    }
    // Must follow Commit: from here an interruption reports the output as kept instead of not
    // written.
    run_guard_output_kept(snapshot.output);
    if (!options.quiet) {
        // BRect::Width is right minus left, one less than the pixels covered: bounds from 0 to 399
        // give 399, printed as 400.
        const BRect bounds = edited.Window()->Bounds();
        fprintf(trelk_out(), "wrote %s: the %s of track \"%s\", %d by %d pixels\n",
            trelk_printable(snapshot.output).c_str(),
            edited.ShowsPanel() ? "panel" : "window", trelk_printable(snapshot.track).c_str(),
            static_cast<int>(bounds.Width()) + 1, static_cast<int>(bounds.Height()) + 1);
    }
    edited.Close();
    return kExitOK;
}
