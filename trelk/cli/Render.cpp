// trelk render.
#include "Render.h"

#include <AudioFile.h>
#include <ExitCodes.h>
#include <Files.h>
#include <KnobControllers.h>
#include <MidiFile.h>
#include <MidiParts.h>
#include <Message.h>
#include <OS.h>
#include <Progress.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <SongPosition.h>
#include <SynthMessage.h>
#include <Timeline.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrackSounds.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include "Instruments.h"
#include "Live.h"
#include "Messages.h"
#include "RenderOutputs.h"
#include "RunGuard.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

// A tail that rings out: at most this much after the end, and over once the
// output has been quiet this long.
constexpr double kRingOutSeconds = 30.0;
constexpr double kRingOutQuietSeconds = 0.1;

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



// One track of a MIDI render, as the command line plans it before any
// track is made.
struct MidiTrackPlan {
    std::string name; // "channel N", or the kind for the one-track form
    std::string kind;
    std::string instrument;
    float gain = 1.0f;
    MidiTrackPlay play;
    // The sound the track starts with: settings its factory loads (a
    // preset's or a file's), and a program for an instrument.
    BMessage settings;
    bool hasSettings = false;
    int32 program = -1;
};

std::string channel_name(int32 channel)
{
    return "channel " + std::to_string(channel);
}

// A list of channels in words: "channel 4", "channels 4 and 10 (drums)".
std::string channels_text(const std::vector<int32>& channels)
{
    std::string text = channels.size() == 1 ? "channel " : "channels ";
    for (size_t i = 0; i < channels.size(); i++) {
        if (i > 0)
            text += i + 1 == channels.size() ? " and " : ", ";
        text += std::to_string(channels[i]);
        if (channels[i] == kMidiDrumChannel)
            text += " (drums)";
    }
    return text;
}

// Reads --gain CH=G, G from 0 to 10.
bool parse_gains(const std::vector<std::string>& texts, float gains[kMidiLastChannel + 1],
    bool given[kMidiLastChannel + 1], std::string* why)
{
    for (const std::string& text : texts) {
        size_t equals = text.find('=');
        char* end = nullptr;
        long channel = equals == std::string::npos ? 0 : strtol(text.c_str(), &end, 10);
        if (equals == std::string::npos || end != text.c_str() + equals
            || channel < kMidiFirstChannel || channel > kMidiLastChannel) {
            *why = "--gain " + text
                + ": give CH=GAIN, a channel from 1 to 16, such as --gain 2=0.5";
            return false;
        }
        const char* number = text.c_str() + equals + 1;
        double gain = strtod(number, &end);
        if (end == number || *end != '\0' || !std::isfinite(gain) || gain < 0 || gain > 10) {
            *why = "--gain " + text + ": the gain is a number from 0 to 10";
            return false;
        }
        if (given[channel]) {
            *why = "--gain " + text + ": channel " + std::to_string(channel)
                + " is given a gain twice";
            return false;
        }
        given[channel] = true;
        gains[channel] = static_cast<float>(gain);
    }
    return true;
}

// Gives a track its sound as a song does: its settings through its
// factory, the instrument of a wrapper track as its "plugin_name" among
// them. The wrapper warns of an instrument it cannot load and leaves the
// track silent; a run whose instrument the command line names ends then.
bool give_sound(TrackBoost* factory, Track* track, const MidiTrackPlan& plan)
{
    if (!plan.hasSettings && plan.instrument.empty())
        return true;
    const int32 warnings = TrelkHost::Get()->WarningCount();
    BMessage settings = plan.settings;
    if (!plan.instrument.empty()) {
        settings.RemoveName("plugin_name");
        settings.AddString("plugin_name", plan.instrument.c_str());
    }
    factory->LoadTrackSettings(track, &settings);
    if (TrelkHost::Get()->WarningCount() == warnings) {
        // A key of a settings file that the add-on does not keep is one it
        // did not read, as in a song: a misspelt name would go unheard.
        if (plan.hasSettings) {
            BMessage kept;
            factory->SaveTrackSettings(track, &kept);
            for (const std::string& warning :
                trelk_unkept_settings(plan.settings, kept, plan.name, plan.kind))
                fail("warning: " + warning);
        }
        return true;
    }
    fail(plan.name + ": the " + plan.kind + " track cannot take its sound"
        + (plan.instrument.empty() ? "" : " (" + plan.instrument + ")")
        + "; see the warning above");
    return false;
}

// Gives a plan the sound named for it: a part's SOUND, or --preset,
// --settings and --program for the tracks of --track. A Zp140 given none
// starts with the preset made for MIDI files. An exit code.
int plan_sound(const RenderOptions& render, const std::string& sound, bool fromTrack,
    MidiTrackPlan* plan)
{
    std::string why;
    const std::string what = fromTrack ? "" : plan->name + ": ";
    if (fromTrack && !render.settings.empty()) {
        if (!trelk_settings_file(render.settings, &plan->settings, &why)) {
            fail("--settings: " + why);
            return access(render.settings.c_str(), R_OK) == 0 ? kExitBadInput
                                                               : kExitUnreadable;
        }
        plan->hasSettings = true;
    }
    if (fromTrack && render.program >= 0)
        plan->program = render.program;
    std::string preset = fromTrack ? render.preset : "";
    if (!fromTrack && !sound.empty()) {
        PartSound choice;
        if (!trelk_part_sound(plan->kind, sound, &choice, &why)) {
            fail(what + why);
            const bool file = sound.size() > 5
                && strcasecmp(sound.c_str() + sound.size() - 5, ".json") == 0;
            return !file ? kExitUsage
                : access(sound.c_str(), R_OK) == 0 ? kExitBadInput
                                                   : kExitUnreadable;
        }
        if (choice.source == PartSound::kProgram) {
            if (plan->kind != kWrapperKind) {
                fail(what + "a program number chooses a program of a VST instrument; the "
                    + plan->kind + " takes a preset's name or a settings file");
                return kExitUsage;
            }
            plan->program = choice.program;
        } else if (choice.source == PartSound::kSettings) {
            plan->settings = choice.settings;
            plan->hasSettings = true;
        }
    }
    if (preset.empty() && !plan->hasSettings && plan->kind == kZp140Kind)
        preset = kMidiDefaultZp140Preset;
    if (!preset.empty()) {
        if (!trelk_preset_settings(plan->kind, preset, &plan->settings, &why)) {
            fail("--preset " + preset + ": " + why);
            return kExitUsage;
        }
        plan->hasSettings = true;
    }
    return kExitOK;
}

// Plans the tracks that play the MIDI file (see render's --part). An exit
// code; *warnings receives the lines to show before rendering.
int plan_midi_tracks(const RenderOptions& render, const MidiFile& file,
    std::vector<MidiTrackPlan>* plans, std::vector<std::string>* warnings)
{
    std::string why;
    std::vector<MidiPart> parts;
    if (!parse_midi_parts(render.parts, &parts, &why)) {
        fail(why);
        return kExitUsage;
    }
    float gains[kMidiLastChannel + 1];
    bool gainGiven[kMidiLastChannel + 1] = {};
    std::fill(std::begin(gains), std::end(gains), 1.0f);
    if (!parse_gains(render.gains, gains, gainGiven, &why)) {
        fail(why);
        return kExitUsage;
    }
    int64 notes[kMidiLastChannel + 1] = {};
    for (const MidiNoteEvent& event : file.Notes()) {
        if (event.on)
            notes[event.channel + 1]++;
    }

    std::vector<int32> unplayed;
    if (parts.empty()) {
        MidiTrackPlan plan;
        plan.kind = render.trackKind;
        plan.instrument = render.instrument;
        if (render.channel != 0) {
            plan.name = channel_name(render.channel);
            plan.play.channels = midi_channel_bit(render.channel);
        } else {
            // The drums are no pitched notes: left out unless named.
            plan.name = render.trackKind;
            plan.play.channels = static_cast<uint16>(~midi_channel_bit(kMidiDrumChannel));
            if (notes[kMidiDrumChannel] > 0)
                unplayed.push_back(kMidiDrumChannel);
        }
        int status = plan_sound(render, "", true, &plan);
        if (status != kExitOK)
            return status;
        plans->push_back(plan);
    } else {
        for (int32 channel = kMidiFirstChannel; channel <= kMidiLastChannel; channel++) {
            const MidiPart* part = nullptr;
            for (const MidiPart& each : parts) {
                if (each.channel == channel)
                    part = &each;
            }
            if (part != nullptr && !part->Plays())
                continue;
            if (part == nullptr && (render.trackKind.empty() || channel == kMidiDrumChannel)) {
                if (notes[channel] > 0)
                    unplayed.push_back(channel);
                continue;
            }
            if (notes[channel] == 0) {
                if (part != nullptr)
                    warnings->push_back("--part " + std::to_string(channel) + "=" + part->kind
                        + ": channel " + std::to_string(channel)
                        + " has no notes, so no track plays it");
                continue;
            }
            MidiTrackPlan plan;
            plan.name = channel_name(channel);
            plan.kind = part != nullptr ? part->kind : render.trackKind;
            plan.instrument = part != nullptr ? part->instrument : render.instrument;
            plan.gain = gains[channel];
            plan.play.channels = midi_channel_bit(channel);
            if (part != nullptr && plan.kind == kWrapperKind && plan.instrument.empty()) {
                fail("--part " + std::to_string(channel) + "=" + plan.kind + ": a "
                    + std::string(kWrapperKind) + " part needs the file name of its instrument,"
                      " such as --part " + std::to_string(channel) + "=\""
                    + std::string(kWrapperKind) + ":Nekobi-vst.so\" (see trelk instruments)");
                return kExitUsage;
            }
            if (part != nullptr && plan.kind != kWrapperKind && !plan.instrument.empty()) {
                fail("--part " + std::to_string(channel) + "=" + plan.kind + ":"
                    + plan.instrument + ": an instrument is for \"" + std::string(kWrapperKind)
                    + "\" parts");
                return kExitUsage;
            }
            int status = plan_sound(render, part != nullptr ? part->sound : "",
                part == nullptr, &plan);
            if (status != kExitOK)
                return status;
            plans->push_back(plan);
        }
        for (int32 channel = kMidiFirstChannel; channel <= kMidiLastChannel; channel++) {
            if (!gainGiven[channel])
                continue;
            bool played = false;
            for (const MidiTrackPlan& plan : *plans)
                played = played || (plan.play.channels & midi_channel_bit(channel)) != 0;
            if (!played)
                warnings->push_back("--gain " + std::to_string(channel)
                    + "=...: no track plays channel " + std::to_string(channel));
        }
    }
    if (!unplayed.empty()) {
        warnings->push_back(channels_text(unplayed) + (unplayed.size() == 1 ? " has" : " have")
            + " notes that no track plays"
            + (unplayed.size() == 1 && unplayed[0] == kMidiDrumChannel
                    ? " (the drums are left out unless a part names them)"
                    : "")
            + "; give " + (unplayed.size() == 1 ? "it" : "them") + " a part with --part CH=KIND");
    }
    return kExitOK;
}

// Checks that the instrument wrapper has every instrument the plans name.
// An exit code.
int check_instruments(const CommandOptions& options, const std::vector<MidiTrackPlan>& plans)
{
    std::vector<VstiListing> catalogue;
    bool read = false;
    for (const MidiTrackPlan& plan : plans) {
        if (plan.kind != kWrapperKind || plan.instrument.empty())
            continue;
        std::string why;
        if (!read) {
            // Without the probe the wrapper's own warning, as the track
            // takes its instrument, still stops the run.
            if (!read_vsti_catalogue(options.addOnFolder, options.vstiFolder, &catalogue, &why))
                return kExitOK;
            read = true;
        }
        if (!check_vsti_instrument(catalogue, plan.instrument, &why)) {
            // The one track of --instrument, or a part's, by its channel.
            const bool fromOption = plans.size() == 1 && plan.name == kWrapperKind;
            fail((fromOption ? "--instrument " + plan.instrument : plan.name) + ": " + why
                + "; trelk instruments lists what it plays");
            return kExitAddOn;
        }
    }
    return kExitOK;
}
// --tail: seconds from 0 to 600, or "auto" (*ringOut). Empty: the default,
// *seconds -1.
bool parse_tail(const std::string& text, double* seconds, bool* ringOut, std::string* why)
{
    *ringOut = text == "auto";
    *seconds = -1;
    if (text.empty() || *ringOut)
        return true;
    char* end = nullptr;
    const double value = strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0
        || value > 600) {
        *why = "--tail " + text + ": give seconds from 0 to 600, or auto";
        return false;
    }
    *seconds = value;
    return true;
}

// --from or --to: a bar, from 1. Empty: not given, *bar 0.
bool parse_bar(const char* option, const std::string& text, int64* bar, std::string* why)
{
    *bar = 0;
    if (text.empty())
        return true;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < 1) {
        *why = std::string(option) + " " + text + ": give a bar, counted from 1";
        return false;
    }
    *bar = value;
    return true;
}
} // namespace

int render_command(const CommandOptions& options, const RenderOptions& given)
{
    // "-" reads standard input and writes standard output, named so in
    // every message.
    const bool fromStdin = given.input == "-";
    const bool toStdout = given.output == "-";
    RenderOptions render = given;
    if (fromStdin)
        render.input = "standard input";
    if (toStdout)
        render.output = "standard output";
    const std::string outputsText = render_outputs_text(render.output, render.stems);
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    run_guard_set_output(outputsText, showProgress);
    RenderOutputsPlan outputsPlan;
    std::string why;
    if (render.output.empty() && render.stems.empty()) {
        // Worded as the command line's other missing options are.
        fail("--output is required, or --stems DIR (see trelk render --help)");
        return kExitUsage;
    }
    if (!parse_loudness_options(render.normalize, render.truePeakMax, &outputsPlan, &why)) {
        fail(why);
        return kExitUsage;
    }
    AudioContainer container;
    if (!render.format.empty())
        container = render.format == "flac" ? AudioContainer::kFlac : AudioContainer::kWav;
    else if (toStdout || render.output.empty())
        container = AudioContainer::kWav;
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
    if (!fromStdin && !toStdout && same_file(render.input, render.output)) {
        fail(render.output + " is the input " + render.input
            + ": give the audio file another name");
        return kExitUsage;
    }

    std::string content;
    if (fromStdin ? !read_descriptor(STDIN_FILENO, &content, &why)
                  : !read_file(render.input, &content, &why)) {
        fail(render.input + ": " + why);
        return kExitUnreadable;
    }
    const bool midi = is_midi(render.input, content);
    double tailSeconds = -1;
    bool ringOut = false;
    int64 fromBar = 0, toBar = 0;
    if (!parse_tail(render.tail, &tailSeconds, &ringOut, &why)
        || !parse_bar("--from", render.from, &fromBar, &why)
        || !parse_bar("--to", render.to, &toBar, &why)) {
        fail(why);
        return kExitUsage;
    }
    if (midi && (fromBar > 0 || toBar > 0)) {
        fail("--from and --to choose bars of a song; " + render.input
            + " is a MIDI file, which renders whole");
        return kExitUsage;
    }
    if (fromBar > 0 && toBar > 0 && fromBar >= toBar) {
        fail("--from " + render.from + " --to " + render.to
            + ": the range ends before the bar it starts with; give --to a later bar than --from");
        return kExitUsage;
    }
    // A MIDI file rings out unless told otherwise: its last notes' release
    // and echoes would be cut off at its end.
    if (midi && render.tail.empty())
        ringOut = true;
    if (midi && render.trackKind.empty() && render.parts.empty()) {
        fail(render.input + " is a MIDI file: name the kind of track that plays it with --track,"
            " such as --track Zp140, or give its channels parts with --part CH=KIND");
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
            || !render.controls.empty() || !render.parts.empty() || !render.gains.empty()
            || !render.preset.empty() || !render.settings.empty() || render.program >= 0)) {
        fail("--part, --gain, --preset, --settings, --program, --channel, --transpose,"
             " --steps-per-beat and --cc are for MIDI files");
        return kExitUsage;
    }
    if (!render.parts.empty() && render.channel != 0) {
        fail("--channel is for one track that plays a MIDI file; --part names its channels"
             " itself: give the others --part CH=none, or leave --channel out");
        return kExitUsage;
    }
    if (!render.gains.empty() && render.parts.empty()) {
        fail("--gain sets the gain of a part: give the channels parts with --part CH=KIND");
        return kExitUsage;
    }
    if ((!render.preset.empty() || !render.settings.empty() || render.program >= 0)
        && render.trackKind.empty()) {
        fail("--preset, --settings and --program give the sound of the tracks made from --track;"
             " give a part its sound in --part CH=KIND,SOUND");
        return kExitUsage;
    }
    if (!render.preset.empty() && !render.settings.empty()) {
        fail("give --preset or --settings, not both: each is the whole sound of the track");
        return kExitUsage;
    }
    if (render.program >= 0 && render.trackKind != kWrapperKind) {
        fail("--program chooses a program of a VST instrument: it is for --track \""
            + std::string(kWrapperKind) + "\"");
        return kExitUsage;
    }
    // Before any track is made: the wrapper reads it as it loads an
    // instrument.
    if (const int isolated
        = apply_isolation(render.isolation, kRenderIsolates, kRenderIsolationTimeoutMs);
        isolated != kExitOK)
        return isolated;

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
        // Bars count steps, whatever the rate; their frames wait for it.
        const int64 bars = SongPosition(song, render.rate).Bars();
        const std::string songBars
            = render.input + " has " + std::to_string(bars) + (bars == 1 ? " bar" : " bars");
        if (fromBar > bars) {
            fail("--from " + render.from + ": " + songBars);
            return kExitUsage;
        }
        // The bar after the last is where the song ends: --to it keeps the
        // last bar and the tail.
        if (toBar > bars + 1) {
            fail("--to " + render.to + ": " + songBars + ", so --to is at most "
                + std::to_string(bars + 1) + " (its end)");
            return kExitUsage;
        }
    }

    // What plays the MIDI file: a track for each part, in channel order,
    // or one track for the file (or its --channel).
    std::vector<MidiTrackPlan> plans;
    std::vector<std::string> planWarnings;
    if (midi) {
        int status = plan_midi_tracks(render, midiFile, &plans, &planWarnings);
        if (status != kExitOK)
            return status;
    }

    // The output is checked before anything is rendered: a run that cannot
    // write its result stops here. Its temporary file is made only once
    // the tracks are, so that an add-on that ends the program while it
    // loads leaves nothing behind.
    if (!toStdout && !render.output.empty() && !OutputFile::Check(render.output, &why)) {
        fail(render.output + ": " + why);
        return kExitOutput;
    }
    if (!render.stems.empty() && !make_stem_folder(render.stems, &why)) {
        fail(why);
        return kExitOutput;
    }
    // The audio takes standard output before any add-on is loaded; what
    // add-ons print goes to standard error already (Messages.h).
    if (toStdout && !take_standard_output(&outputsPlan.mixStream, &why)) {
        fail(why);
        return kExitOutput;
    }

    // An instrument that is not there would leave its track silent: the
    // run stops before anything is made, and says what to type instead.
    if (midi) {
        int status = check_instruments(options, plans);
        if (status != kExitOK)
            return status;
    }
    for (const std::string& warning : planWarnings)
        fail("warning: " + warning);

    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;

    MidiPlayOptions play;
    play.channel = render.channel;
    play.transpose = render.transpose;
    play.stepsPerBeat = render.stepsPerBeat;
    play.tail = ringOut ? kRingOutSeconds : tailSeconds >= 0 ? tailSeconds : 0;
    play.sampleRate = render.rate;
    trelk_set_track_format(render.rate,
        midi ? midi_longest_step_length(midiFile, play) : song.LongestStepLength(render.rate));

    // The timeline outlives the tracks, which keep pointers to its notes.
    Timeline timeline;
    TrackSet tracks;
    RenderSpan span;
    int64 noteCount = 0;
    std::vector<std::string> midiWarnings;
    if (midi) {
        std::vector<MidiTrackPlay> plays;
        for (MidiTrackPlan& plan : plans) {
            TrackBoost* factory = addOns.Find(plan.kind);
            if (factory == nullptr) {
                explain_failed_add_ons(addOns);
                fail("no add-on provides tracks of kind \"" + plan.kind
                    + "\" (see trelk add-ons)");
                return kExitAddOn;
            }
            if (!tracks.Add(factory, plan.name, plan.gain, 0.0f)) {
                fail("the " + plan.kind + " add-on made no track");
                return kExitAddOn;
            }
            Track* track = tracks.Tracks().back();
            if (!give_sound(factory, track, plan))
                return kExitAddOn;
            const bool wrapper = plan.kind == kWrapperKind;
            plan.play.polyphonic = wrapper;
            plan.play.passMidi = wrapper;
            plan.play.program = plan.program;
            if (plan.play.polyphonic)
                track->Message(SM_POLYPHONY, 1);
            // The knobs are those the track published once it was made
            // and given its sound, so --cc is read only now.
            if (!controller_knobs(plan.kind, TrelkHost::Get()->KnobsOf(track), render.controls,
                    &plan.play.knobs, &why)) {
                fail(plans.size() == 1 ? why : plan.name + ": " + why);
                return kExitUsage;
            }
            plays.push_back(plan.play);
        }
        std::vector<MidiTrackCounts> counts;
        if (!compile_midi_tracks(midiFile, play, plays, &timeline, &why, &counts)) {
            fail(render.input + ": " + why);
            return kExitBadInput;
        }
        for (size_t t = 0; t < counts.size(); t++) {
            noteCount += counts[t].notes;
            if (counts[t].cutShort > 0)
                midiWarnings.push_back(plans[t].name + ": " + std::to_string(counts[t].cutShort)
                    + " of " + std::to_string(counts[t].notes)
                    + " notes start while another sounds; the " + plans[t].kind
                    + " plays one at a time, so they were cut short");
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
        if (const int bound = bind_song_lanes(&song, tracks, render.input); bound != kExitOK)
            return bound;
        if (tailSeconds >= 0)
            song.tail = tailSeconds;
        const SongPosition position(song, render.rate);
        // A song rings out after its own tail, for at most as long again as
        // a MIDI file does.
        const int64 end = position.EndFrame() + std::llround(song.tail * render.rate);
        if (ringOut)
            song.tail += kRingOutSeconds;
        compile_song(song, &timeline, render.rate);
        if (fromBar > 0)
            span.from = position.BarFrame(fromBar);
        if (toBar > 0 && toBar <= position.Bars()) {
            span.to = position.BarFrame(toBar);
            ringOut = false; // no tail follows a bar before the end
        }
        if (ringOut)
            span.ringOutFrom = end;
    }
    if (midi && ringOut)
        span.ringOutFrom = timeline.Length() - std::llround(kRingOutSeconds * render.rate);
    span.quietFrames = std::llround(kRingOutQuietSeconds * render.rate);
    // The most that is written: the writer chooses WAV or RF64 from it, and
    // writes what the render keeps.
    const int64 mostFrames = (span.to >= 0 ? span.to : timeline.Length()) - span.from;

    outputsPlan.mix = render.output;
    outputsPlan.stemFolder = render.stems;
    outputsPlan.trackNames = tracks.Names();
    outputsPlan.container = container;
    outputsPlan.encoding = encoding;
    outputsPlan.dither = render.dither == "none" ? AudioDither::kNone : AudioDither::kTpdf;
    outputsPlan.rate = render.rate;
    outputsPlan.mostFrames = mostFrames;
    RenderOutputs outputs;
    if (!outputs.Open(outputsPlan, &why)) {
        fail(why);
        return kExitOutput;
    }
    SongEngine engine(timeline, tracks.Tracks(), render.jobs);
    // A track whose instrument is lost while it renders is silent from
    // then on, and the render goes on without it: the user is told where.
    const SongPosition songPosition(song, render.rate);
    LostTrackWatch lost(tracks.Tracks(), tracks.Names(), [&](int64 frame) {
        int64 bar = 0;
        int32 beat = 0;
        if (!midi)
            songPosition.BarAndBeat(frame, &bar, &beat);
        return lost_track_position(frame, render.rate, bar, beat);
    });
    // The progress line counts the frames rendered, those before --from
    // included; a tail that rings out may end before the most it says.
    Progress progress(showProgress, span.to >= 0 ? span.to : timeline.Length(), render.rate,
        span.ringOutFrom >= 0);
    const bigtime_t start = system_time();
    if (!render_song(engine, outputs, progress, render.blockSize, span, &why)) {
        progress.Done();
        lost.Poll();
        fail(why);
        return kExitOutput;
    }
    progress.Done();
    lost.Poll();
    const double seconds = (system_time() - start) / 1e6;
    // A track that made nothing but samples that are not numbers is not
    // heard at all: the file is not the song, so it is not written.
    const TrackSoundReport sounds
        = trelk_track_sound_report(engine.TrackSounds(), tracks.Names(), render.rate);
    tracks.Clear();
    for (const std::string& error : sounds.errors)
        fail(error);
    if (!sounds.errors.empty()) {
        fail(outputsText + (toStdout ? " holds a partial stream" : " was not written"));
        return kExitInternal;
    }

    if (!outputs.Commit(&why)) {
        fail(why);
        return kExitOutput;
    }
    run_guard_output_kept(outputsText);
    for (const std::string& warning : sounds.warnings)
        fail("warning: " + warning);
    for (const std::string& warning : outputs.Warnings())
        fail("warning: " + warning);
    if (outputs.ClippedSamples() > 0)
        fail("warning: " + std::to_string(outputs.ClippedSamples())
            + " samples were beyond full scale and were clipped; lower the tracks' gain or"
              " use --bits float");
    for (const std::string& warning : midiWarnings)
        fail("warning: " + warning);
    if (midi && noteCount == 0)
        fail("warning: " + render.input + " has no notes to play");
    if (!options.quiet) {
        const int64 frames = outputs.FramesWritten();
        double audio = static_cast<double>(frames) / render.rate;
        const char* kind = container == AudioContainer::kFlac ? "FLAC"
            : outputs.MixIsRf64()                             ? "RF64 (WAV over 4 GiB)"
                                                              : "WAV";
        const char* width = encoding == AudioEncoding::kFloat ? "float"
            : encoding == AudioEncoding::kPcm24              ? "24-bit"
                                                             : "16-bit";
        fprintf(trelk_out(), "wrote %s: %s, %d Hz stereo, %s %s (%.1fx real time)\n",
            trelk_printable(outputsText).c_str(),
            trelk_duration_text(frames, render.rate).c_str(), render.rate, width, kind,
            seconds > 0 ? audio / seconds : 0.0);
        for (const std::string& note : outputs.Notes())
            fprintf(trelk_out(), "%s\n", note.c_str());
        fprintf(trelk_out(), "%s\n", loudness_summary(outputs.Loudness()).c_str());
    }
    return lost.AnyLost() ? kExitTrackLost : kExitOK;
}
