// trelk play: a song through the sound card, rendered by the song engine
// in the sound system's blocks.
#include "Commands.h"
#include "Live.h"
#include "LiveRun.h"

#include <AddOns.h>
#include <ExitCodes.h>
#include <Song.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <SongPosition.h>
#include <SongSource.h>
#include <Timeline.h>
#include <Tracks.h>

#include <algorithm>
#include <vector>

CLI::App* add_play_command(CLI::App* app, PlayOptions* options)
{
    CLI::App* command = app->add_subcommand("play",
        "play a song through JACK (or ALSA), as `render` would render it");
    command->fallthrough();
    command->add_option("song", options->song, "song to play (.json)")->required();
    command->add_option("--from", options->from, "start at this bar (from 1; a bar is the song's beats-per-bar beats)")
        ->check(CLI::Range(1, 1 << 30));
    command->add_flag("--loop", options->loop, "play the arrangement again and again");
    command->add_flag("--no-connect", options->output.noConnect,
        "leave trelk's outputs unconnected (JACK)");
    command->add_flag("--alsa", options->output.alsa,
        "play through an ALSA device instead of JACK");
    command->add_option("--alsa-device", options->output.alsaDevice, "the ALSA device for --alsa")
        ->capture_default_str();
    command->add_option("--record", options->output.record,
        "also write what is played to this file (.wav: float samples, .flac: 24-bit)");
    add_isolation_options(command, &options->isolation, "yes", "one block period");
    command->footer("\nPlays until the song ends (with --loop, until Ctrl-C); Ctrl-C stops after"
                    " the current block,\nwith every note released. Plays at the JACK server's"
                    " rate; start a server first, such as:\njackd -d alsa -r 48000\n");
    return command;
}

int play_song(const PlayOptions& options, bool quiet, const AddOnLoader& loadAddOns)
{
    LiveRun run(options.output, quiet);
    Song song;
    SongDocument document;
    SongError error;
    bool unreadable = false;
    if (!load_song(options.song, &song, &document, &error, &unreadable)) {
        live_fail(error.Text());
        return unreadable ? kExitUnreadable : kExitBadInput;
    }
    // Bars count steps, whatever the rate; their frames wait for the rate.
    const int64 bars = SongPosition(song, kTrelkDefaultSampleRate).Bars();
    if (options.from > bars) {
        live_fail("--from " + std::to_string(options.from) + ": " + options.song + " has "
            + std::to_string(bars) + (bars == 1 ? " bar" : " bars"));
        return kExitUsage;
    }
    int status = run.CheckRecording();
    if (status != kExitOK)
        return status;

    // The output first: its rate is the one the tracks are made for.
    status = run.OpenOutput(false);
    if (status != kExitOK)
        return status;
    const int32 rate = run.SampleRate();
    const int32 block = run.BlockSize();
    const SongPosition position(song, rate);
    trelk_set_track_format(rate, song.LongestStepLength(rate));
    status = run.ApplyIsolation(options.isolation);
    if (status != kExitOK)
        return status;

    AddOns* addOns = nullptr;
    status = loadAddOns(&addOns);
    if (status != kExitOK)
        return status;
    // The timeline outlives the tracks, which keep pointers to its notes.
    Timeline timeline;
    TrackSet tracks;
    int32 failed = -1;
    std::string why;
    if (!tracks.MakeSong(song, *addOns, &failed, &why)) {
        explain_failed_add_ons(*addOns);
        live_fail(song_error_at(document, options.song,
            "/tracks/" + std::to_string(failed) + "/kind", why)
                      .Text());
        return kExitAddOn;
    }
    for (const std::string& warning : tracks.Warnings())
        live_fail("warning: " + warning);
    if (const int bound = bind_song_lanes(&song, tracks, options.song); bound != kExitOK)
        return bound;
    compile_song(song, &timeline, rate);

    // Up to the bar asked for, the song is rendered and not heard, in the
    // blocks the output will ask for: every track is then where it would
    // be had it played from the start, echoes included.
    SongEngine engine(timeline, tracks.Tracks());
    // The engine publishes its frames of the song, so a track lost in a
    // later round of --loop, or before --from, is told of by where in the
    // song it was.
    LostTrackWatch lost(tracks.Tracks(), tracks.Names(), [&](int64 frame) {
        int64 bar = 0;
        int32 beat = 0;
        position.BarAndBeat(frame, &bar, &beat);
        return lost_track_position(frame, rate, bar, beat);
    });
    const int64 fromFrame = position.BarFrame(options.from);
    std::vector<float> left(block), right(block);
    while (engine.Position() < fromFrame) {
        const int64 frames = std::min<int64>(block, fromFrame - engine.Position());
        engine.Render(left.data(), right.data(), frames);
    }
    engine.SetCallerHoldsAudio(true);

    status = run.StartRecording();
    if (status != kExitOK)
        return status;
    SongSource source(&engine, tracks.Tracks(), options.loop, position.EndFrame());
    BlockDriver driver(&source, run.RecorderForDriver());
    const int64 loopEnd = position.EndFrame();
    status = run.Run(&driver, options.song, [&] {
        int64 frame = fromFrame + driver.Position();
        if (options.loop && loopEnd > 0 && frame >= loopEnd)
            frame = (frame - loopEnd) % loopEnd;
        int64 bar = 0;
        int32 beat = 0;
        position.BarAndBeat(frame, &bar, &beat);
        return "bar " + std::to_string(bar) + "/" + std::to_string(bars) + " beat "
            + std::to_string(beat) + (options.loop ? " (looping)" : "");
    }, &lost);
    // The tracks that made samples which are not numbers, as render tells
    // of them; what was played is played, so each is a warning.
    const TrackSoundReport sounds
        = trelk_track_sound_report(engine.TrackSounds(), tracks.Names(), rate);
    for (const std::vector<std::string>* lines : {&sounds.errors, &sounds.warnings}) {
        for (const std::string& line : *lines)
            live_fail("warning: " + line);
    }
    tracks.Clear();
    return status;
}
