// trelk edit; see Edit.h.
#include "Edit.h"

#include "EditedTrack.h"
#include "LiveRun.h"
#include "Messages.h"
#include "RunGuard.h"

#include <Display.h>
#include <ExitCodes.h>
#include <Files.h>
#include <KeyboardSource.h>
#include <Song.h>
#include <SongFile.h>
#include <Tracks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// How often the window is looked at while nothing plays, and while JACK
// plays: a close is seen within this.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

std::string display_needed()
{
    const char* display = getenv("DISPLAY");
    const std::string why = display == nullptr || display[0] == '\0'
        ? std::string("DISPLAY is not set")
        : "the display " + std::string(display) + " cannot be opened";
    return "trelk edit shows the track's window and needs a display: " + why
        + " (trelk snapshot draws the window into a PNG file without one)";
}

// Writes the song back as resave writes it, through a temporary file.
int save_song(const EditOptions& edit, const EditedTrack& edited, bool quiet)
{
    run_guard_set_output(edit.song, false);
    const std::string text = edited.SongText();
    std::string why;
    OutputFile file;
    if (!file.Open(edit.song, &why) || !file.Write(text.data(), text.size(), &why)
        || !file.Commit(&why)) {
        trelk_fail(edit.song + ": " + why);
        return kExitOutput;
    }
    run_guard_output_kept(edit.song);
    if (!quiet)
        fprintf(trelk_out(), "wrote %s with the settings of track \"%s\"\n",
            trelk_printable(edit.song).c_str(), trelk_printable(edit.track).c_str());
    return kExitOK;
}

// Until the window closes or a stop signal comes, without sound.
void wait_silently(const EditedTrack& edited)
{
    std::atomic<bool> stop{false};
    run_guard_stop_gracefully(&stop);
    while (!stop.load() && !edited.IsClosed())
        std::this_thread::sleep_for(kWatchInterval);
    run_guard_stop_gracefully(nullptr);
}

// Plays the track from MIDI input as trelk live does until the window
// closes, a stop signal comes or the server goes. An exit code.
int play_while_open(LiveRun* run, const Song& song, const EditedTrack& edited, bool quiet)
{
    KeyboardSource source(edited.TheTrack(), std::clamp(song.tempo, KeyboardSource::kMinTempo,
                              KeyboardSource::kMaxTempo),
        song.stepsPerBeat, run->SampleRate(), nullptr);
    if (edited.Kind() == kWrapperKind)
        source.PassMidi({});
    BlockDriver driver(&source, nullptr);
    // LiveRun::Run waits for the driver and for the stop signal; closing
    // the window ends the driver as well.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load() && !edited.IsClosed())
            std::this_thread::sleep_for(kWatchInterval);
        driver.RequestStop();
    });
    if (!quiet)
        trelk_fail("playing track \"" + edited.TrackName() + "\" from " + run->Jack()->ClientName()
            + ":midi_in; close its window or press Ctrl-C to end");
    const int status = run->Run(&driver, "track \"" + edited.TrackName() + "\"", nullptr);
    done.store(true);
    watcher.join();
    return status;
}

} // namespace

CLI::App* add_edit_command(CLI::App* app, EditOptions* options)
{
    CLI::App* command = app->add_subcommand("edit",
        "show one track of a song in its window to shape its sound, playing it from MIDI"
        " input through JACK, and save the song when the window closes");
    command->fallthrough();
    command->add_option("song", options->song, "song (.json) to edit")->required();
    command->add_option("--track", options->track, "name of the track in the song")->required();
    command->add_flag("--no-save", options->noSave, "leave the song as it was");
    command->add_flag("--no-connect", options->output.noConnect,
        "leave trelk's JACK ports unconnected");
    command->footer("\nA VSTi Wrap track shows its instrument's window (the instrument's own\n"
                    "editor, or a slider per parameter), any other track its panel. Closing\n"
                    "the window, Ctrl-C or SIGTERM ends the edit and writes the song back\n"
                    "with the track's new settings, as trelk resave writes it (a temporary\n"
                    "file, then renamed). Without a JACK server the track is edited without\n"
                    "sound; without a display trelk edit stops (exit code 9).\n");
    return command;
}

int edit_command(const CommandOptions& options, const EditOptions& edit)
{
    Song song;
    SongDocument document;
    SongError error;
    bool unreadable = false;
    if (!load_song(edit.song, &song, &document, &error, &unreadable)) {
        trelk_fail(error.Text());
        return unreadable ? kExitUnreadable : kExitBadInput;
    }
    std::string why;
    if (!edit.noSave && !OutputFile::Check(edit.song, &why)) {
        trelk_fail(edit.song + ": " + why);
        return kExitOutput;
    }
    if (!be_display_open()) {
        trelk_fail(display_needed());
        return kExitDisplay;
    }

    // The sound first: its rate is the one the tracks are made for.
    LiveRun run(edit.output, options.quiet);
    const bool sound = run.OpenOutput(true) == kExitOK;
    if (!sound)
        trelk_fail("warning: editing track \"" + edit.track + "\" without sound");
    const int32 rate = sound ? run.SampleRate() : static_cast<int32>(kTrelkDefaultSampleRate);
    trelk_set_track_format(rate, std::max(song.LongestStepLength(rate),
        KeyboardSource::LongestStepLength(song.stepsPerBeat, rate)));

    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;
    EditedTrack edited;
    status = edited.Open(song, document, edit.song, addOns, edit.track);
    if (status != kExitOK)
        return status;
    edited.Show();
    if (sound)
        status = play_while_open(&run, song, edited, options.quiet);
    else
        wait_silently(edited);

    // The sound has stopped: the settings are read while nothing plays.
    if (!edit.noSave) {
        const int saved = save_song(edit, edited, options.quiet);
        if (status == kExitOK)
            status = saved;
    }
    edited.Close();
    return status;
}
