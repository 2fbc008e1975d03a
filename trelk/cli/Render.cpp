// trelk render.
#include "Render.h"

#include <AudioFile.h>
#include <ExitCodes.h>
#include <Files.h>
#include <KnobControllers.h>
#include <MidiFile.h>
#include <OS.h>
#include <Progress.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <SongLanes.h>
#include <Timeline.h>
#include <Track.h>
#include <TrackBoost.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include "Live.h"
#include "Messages.h"
#include "RunGuard.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

void fail(const std::string& text)
{
    trelk_fail(text);
}

bool ends_with(const std::string& text, const char* suffix)
{
    size_t length = strlen(suffix);
    return text.size() >= length
        && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

bool is_midi(const std::string& path, const std::string& content)
{
    return ends_with(path, ".mid") || ends_with(path, ".midi") || ends_with(path, ".smf")
        || content.compare(0, 4, "MThd") == 0;
}

} // namespace

int render_command(const CommandOptions& options, const RenderOptions& render)
{
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    run_guard_set_output(render.output, showProgress);
    AudioContainer container;
    if (!render.format.empty())
        container = render.format == "flac" ? AudioContainer::kFlac : AudioContainer::kWav;
    else if (!audio_container_for(render.output, &container)) {
        fail("cannot tell the format of " + render.output
            + " from its name: end it in .wav or .flac, or give --format");
        return kExitUsage;
    }
    AudioEncoding encoding = render.bits == "24" ? AudioEncoding::kPcm24
        : render.bits == "float"                 ? AudioEncoding::kFloat
                                                 : AudioEncoding::kPcm16;
    if (container == AudioContainer::kFlac && encoding == AudioEncoding::kFloat) {
        fail("FLAC holds 16 or 24-bit samples: use --bits 16 or 24, or a .wav file");
        return kExitUsage;
    }

    // Rendering a song over itself would replace it with audio.
    if (same_file(render.input, render.output)) {
        fail(render.output + " is the input " + render.input
            + ": give the audio file another name");
        return kExitUsage;
    }

    std::string content;
    std::string why;
    if (!read_file(render.input, &content, &why)) {
        fail(render.input + ": " + why);
        return kExitUnreadable;
    }
    const bool midi = is_midi(render.input, content);
    if (midi && render.trackKind.empty()) {
        fail(render.input + " is a MIDI file: name the kind of track that plays it with --track,"
            " such as --track Zp140");
        return kExitUsage;
    }
    if (!midi && !render.trackKind.empty()) {
        fail("--track is for MIDI files; the song " + render.input
            + " names the kind of each of its tracks");
        return kExitUsage;
    }
    if (!render.instrument.empty() && render.trackKind != kWrapperKind) {
        fail("--instrument is for MIDI files played by --track \"" + std::string(kWrapperKind)
            + "\"; a song names each track's instrument in its settings");
        return kExitUsage;
    }
    if (midi && render.trackKind == kWrapperKind && render.instrument.empty()) {
        fail("a " + std::string(kWrapperKind)
            + " track needs the file name of its instrument: give --instrument, such as"
              " --instrument Nekobi-vst.so (see trelk instruments)");
        return kExitUsage;
    }
    if (!midi
        && (render.channel != 0 || render.transpose != 0 || render.stepsPerBeat != 4
            || !render.controls.empty())) {
        fail("--channel, --transpose, --steps-per-beat and --cc are for MIDI files");
        return kExitUsage;
    }

    Song song;
    SongDocument document;
    MidiFile midiFile;
    if (midi) {
        if (!midiFile.Parse(content.data(), content.size(), &why)) {
            fail(render.input + ": " + why);
            return kExitBadInput;
        }
    } else {
        SongError error;
        if (!parse_song(content, render.input, &song, &document, &error)) {
            fail(error.Text());
            return kExitBadInput;
        }
    }

    // The output is checked before anything is rendered: a run that cannot
    // write its result stops here. Its temporary file is made only once
    // the tracks are, so that an add-on that ends the program while it
    // loads leaves nothing behind.
    if (!OutputFile::Check(render.output, &why)) {
        fail(render.output + ": " + why);
        return kExitOutput;
    }

    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;

    MidiPlayOptions play;
    play.channel = render.channel;
    play.transpose = render.transpose;
    play.stepsPerBeat = render.stepsPerBeat;
    play.tail = render.tail >= 0 ? render.tail : 0;
    play.sampleRate = render.rate;
    trelk_set_track_format(render.rate,
        midi ? midi_longest_step_length(midiFile, play) : song.LongestStepLength(render.rate));

    // The timeline outlives the tracks, which keep pointers to its notes.
    Timeline timeline;
    TrackSet tracks;
    int64 noteCount = 0;
    if (midi) {
        TrackBoost* factory = addOns.Find(render.trackKind);
        if (factory == nullptr) {
            explain_failed_add_ons(addOns);
            fail("no add-on provides tracks of kind \"" + render.trackKind
                + "\" (see trelk add-ons)");
            return kExitAddOn;
        }
        if (!tracks.Add(factory, render.trackKind, 1.0f, 0.0f)) {
            fail("the " + render.trackKind + " add-on made no track");
            return kExitAddOn;
        }
        Track* track = tracks.Tracks().back();
        if (!render.instrument.empty() && !choose_instrument(factory, track, render.instrument))
            return kExitUnreadable;
        // The knobs are those the track published once it was made and
        // given its instrument, so --cc is read only now.
        if (!controller_knobs(render.trackKind, TrelkHost::Get()->KnobsOf(track),
                render.controls, &play.knobs, &why)) {
            fail(why);
            return kExitUsage;
        }
        play.passMidi = render.trackKind == kWrapperKind;
        if (!compile_midi(midiFile, play, &timeline, &why, &noteCount)) {
            fail(render.input + ": " + why);
            return kExitBadInput;
        }
    } else {
        int32 failed = -1;
        if (!tracks.MakeSong(song, addOns, &failed, &why)) {
            explain_failed_add_ons(addOns);
            fail(song_error_at(document, render.input,
                "/tracks/" + std::to_string(failed) + "/kind", why)
                     .Text());
            return kExitAddOn;
        }
        for (const std::string& warning : tracks.Warnings())
            fail("warning: " + warning);
        std::vector<std::string> laneWarnings;
        SongError laneError;
        if (!trelk_bind_lanes(&song, tracks.Tracks(), render.input, &laneWarnings, &laneError)) {
            fail(laneError.Text());
            return kExitBadInput;
        }
        for (const std::string& warning : laneWarnings)
            fail("warning: " + warning);
        if (render.tail >= 0)
            song.tail = render.tail;
        compile_song(song, &timeline, render.rate);
    }

    AudioFileWriter writer;
    if (!writer.Open(render.output, container, encoding, render.rate, timeline.Length(), &why)) {
        fail(render.output + ": " + why);
        return kExitOutput;
    }
    SongEngine engine(timeline, tracks.Tracks(), render.jobs);
    Progress progress(showProgress, timeline.Length(), render.rate);
    const bigtime_t start = system_time();
    if (!render_song(engine, writer, progress, render.blockSize, &why)) {
        progress.Done();
        fail(render.output + ": " + why);
        return kExitOutput;
    }
    progress.Done();
    const double seconds = (system_time() - start) / 1e6;
    // A track that made nothing but samples that are not numbers is not
    // heard at all: the file is not the song, so it is not written.
    const TrackSoundReport sounds
        = trelk_track_sound_report(engine.TrackSounds(), tracks.Names(), render.rate);
    tracks.Clear();
    for (const std::string& error : sounds.errors)
        fail(error);
    if (!sounds.errors.empty()) {
        fail(render.output + " was not written");
        return kExitInternal;
    }

    if (!writer.Commit(&why)) {
        fail(render.output + ": " + why);
        return kExitOutput;
    }
    run_guard_output_kept(render.output);
    for (const std::string& warning : sounds.warnings)
        fail("warning: " + warning);
    if (writer.ClippedSamples() > 0)
        fail("warning: " + std::to_string(writer.ClippedSamples())
            + " samples were beyond full scale and were clipped; lower the tracks' gain or"
              " use --bits float");
    if (midi && noteCount == 0)
        fail("warning: " + render.input + " has no notes to play");
    if (!options.quiet) {
        double audio = static_cast<double>(writer.FramesWritten()) / render.rate;
        const char* kind = container == AudioContainer::kFlac ? "FLAC"
            : writer.IsRf64()                                 ? "RF64 (WAV over 4 GiB)"
                                                              : "WAV";
        const char* width = encoding == AudioEncoding::kFloat ? "float"
            : encoding == AudioEncoding::kPcm24              ? "24-bit"
                                                             : "16-bit";
        fprintf(trelk_out(), "wrote %s: %s, %d Hz stereo, %s %s (%.1fx real time)\n",
            trelk_printable(render.output).c_str(),
            trelk_duration_text(writer.FramesWritten(), render.rate).c_str(), render.rate,
            width, kind, seconds > 0 ? audio / seconds : 0.0);
    }
    return kExitOK;
}
