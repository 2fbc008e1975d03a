// trelk live: one track played from a MIDI keyboard through JACK.
#include "Live.h"
#include "LiveRun.h"
#include "Messages.h"

#include <AddOns.h>
#include <ExitCodes.h>
#include <KeyboardSource.h>
#include <KnobControllers.h>
#include <PanelKnobs.h>
#include <PlugPanel.h>
#include <TrackBoost.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include <cstdio>
#include <memory>

namespace {

// Control changes waiting for the knob thread, at most.
constexpr size_t kControlQueue = 1024;

// The table is built from PanelKnobs::DefaultMapping when the command is added, so a changed
// default mapping shows up in the help without an edit here.
std::string mapping_help()
{
    std::string text = "\nControl changes turn the Zp140's knobs (override with --cc CC=knob):\n";
    for (const KnobMapping& row : PanelKnobs::DefaultMapping("Zp140"))
        text += "  CC " + std::to_string(row.controller) + "\t" + row.knob + "\n";
    return text + "A VSTi Wrap track gets control changes, pitch bend, pressure and program"
                  " changes as MIDI;\n--cc CC=param:N turns its instrument's parameter N"
                  " instead.\n";
}

} // namespace

// Each option is bound to a field of the caller's LiveOptions, which therefore has to outlive the
// parsing. The struct's initial values, 120 beats per minute and 4 steps per beat, are the
// defaults, and capture_default_str copies them into the help.
CLI::App* add_live_command(CLI::App* app, LiveOptions* options)
{
    CLI::App* command = app->add_subcommand("live",
        "play one track from a MIDI keyboard through JACK");
    // Options that live does not know are handed up to the parent command, so the program's own
    // options may also follow "live".
    command->fallthrough();
    command->add_option("--track", options->trackKind, "the kind of the track, such as Zp140")
        ->required();
    command->add_option("--instrument", options->instrument,
        "for --track \"VSTi Wrap\": the file name of the VST 2 instrument to play (see trelk"
        " instruments)");
    command->add_option("--tempo", options->tempo,
        "beats per minute for the step length, until a MIDI clock is heard")
        ->check(CLI::Range(KeyboardSource::kMinTempo, KeyboardSource::kMaxTempo))
        ->capture_default_str();
    command->add_option("--steps-per-beat", options->stepsPerBeat,
        "steps per beat of the step length")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();
    command->add_option("--cc", options->controls,
        "CC=knob: control change CC turns the knob (a VSTi Wrap track: CC=param:N, the"
        " instrument's parameter N)")
        // One value each time, as for render.
        ->allow_extra_args(false);
    command->add_flag("--no-connect", options->output.noConnect,
        "leave trelk's ports unconnected");
    command->add_option("--record", options->output.record,
        "also write what is played to this file (.wav: float samples, .flac: 24-bit)");
    // These two texts only feed the help. The defaults that take effect are passed in
    // LiveRun::ApplyIsolation, so a change there needs one here.
    add_isolation_options(command, &options->isolation, "yes", "one block period");
    command->footer(mapping_help()
        + "\nNotes are played from JACK MIDI input (trelk:midi_in), newest note first, held until"
          " released;\nCtrl-C stops with every note released.\n");
    return command;
}

// Goes from the cheapest checks to the costliest steps: the options, the recording's name, JACK,
// the add-ons, the track, its knobs, and last the run itself. A failing step ends the command with
// its exit code, after a line saying why.
int play_live(const LiveOptions& options, bool quiet, const AddOnLoader& loadAddOns)
{
    const bool wrapper = options.trackKind == kWrapperKind;
    if (!options.instrument.empty() && !wrapper) {
        live_fail("--instrument is for --track \"" + std::string(kWrapperKind) + "\"");
        return kExitUsage;
    }
    if (wrapper && options.instrument.empty()) {
        live_fail("a " + std::string(kWrapperKind)
            + " track needs the file name of its instrument: give --instrument, such as"
              " --instrument Nekobi-vst.so (see trelk instruments)");
        return kExitUsage;
    }
    // A panel's knobs are known by its kind, so its --cc options are read
    // before anything starts; an instrument's once it is loaded.
    std::vector<int32> mapping;
    std::string why;
    if (!wrapper
        && !knob_controller_mapping(options.trackKind, PanelKnobs::KnobNames(options.trackKind),
            options.controls, &mapping, &why)) {
        live_fail(why);
        return kExitUsage;
    }
    // Declared before the tracks, so on an early return the tracks are destroyed first and the
    // output after them.
    LiveRun run(options.output, quiet);
    int status = run.CheckRecording();
    if (status != kExitOK)
        return status;
    // The output first: its rate is the one the track is made for, and so
    // is the longest step, that of the slowest tempo a clock may give.
    status = run.OpenOutput(true);
    if (status != kExitOK)
        return status;
    const int32 rate = run.SampleRate();
    trelk_set_track_format(rate, KeyboardSource::LongestStepLength(options.stepsPerBeat, rate));
    // Needs the open output: without --isolate-timeout the deadline comes from its block size and
    // rate. A block of 32 frames at 48000 Hz lasts 0.67 ms, for example, and gets the minimum of 1
    // ms.
    status = run.ApplyIsolation(options.isolation);
    if (status != kExitOK)
        return status;
    AddOns* addOns = nullptr;
    status = loadAddOns(&addOns);
    if (status != kExitOK)
        return status;
    TrackBoost* factory = addOns->Find(options.trackKind);
    if (factory == nullptr) {
        explain_failed_add_ons(*addOns);
        live_fail("no add-on provides tracks of kind \"" + options.trackKind
            + "\" (see trelk add-ons)");
        return kExitAddOn;
    }
    TrackSet tracks;
    if (!tracks.Add(factory, "live", 1.0f, 0.0f)) {
        live_fail("the " + options.trackKind + " add-on made no track");
        return kExitAddOn;
    }
    Track* track = tracks.Tracks().front();
    // choose_instrument prints its own reason, so nothing is added here. It has to come before
    // KnobsOf below, which asks for the parameters of the loaded instrument.
    if (wrapper && !choose_instrument(factory, track, options.instrument))
        return kExitUnreadable;
    std::vector<ControllerKnob> parameters;
    if (wrapper
        && !controller_knobs(options.trackKind, TrelkHost::Get()->KnobsOf(track),
            options.controls, &parameters, &why)) {
        live_fail(why);
        return kExitUsage;
    }

    // Carries control changes from the source to the knob thread. It is declared ahead of both
    // because each keeps a pointer to it.
    SpscRing<LiveControlChange> controls(kControlQueue);
    std::unique_ptr<PanelKnobs> knobs;
    PlugPanel* panel = factory->getPanel();
    // A kind without a panel or without named knobs leaves knobs null, and the source is then
    // given no queue to fill.
    if (panel != nullptr && !PanelKnobs::KnobNames(options.trackKind).empty()) {
        knobs = std::make_unique<PanelKnobs>(panel, track, options.trackKind, mapping, &controls);
        if (!knobs->Start(&why)) {
            live_fail(why);
            return kExitAddOn;
        }
    }

    // Has to precede the driver: RecorderForDriver returns null until the recording has started.
    status = run.StartRecording();
    if (status != kExitOK)
        return status;
    KeyboardSource source(track, options.tempo, options.stepsPerBeat, rate,
        knobs != nullptr ? &controls : nullptr);
    if (wrapper)
        source.PassMidi(parameters);
    BlockDriver driver(&source, run.RecorderForDriver());
    // Jack() is set here because live offers no --alsa option, so OpenOutput took the JACK branch.
    if (!quiet)
        trelk_fail("playing a " + options.trackKind + " track from " + run.Jack()->ClientName()
            + ":midi_in; Ctrl-C stops");
    // Frames played: a live track has no bars to tell of.
    LostTrackWatch lost(tracks.Tracks(), tracks.Names(),
        [rate](int64 frame) { return lost_track_position(frame, rate, 0, 0); });
    // Blocks until the driver finishes, a stop signal is handled or the server goes away, and
    // closes the output before returning. The null progress means no status line is drawn.
    status = run.Run(&driver, "a " + options.trackKind + " track", nullptr, &lost);
    if (source.DroppedMessages() > 0)
        live_fail("warning: " + std::to_string(source.DroppedMessages())
            + " MIDI messages were lost while the knobs or a held-off block fell behind");
    // The knob thread works on the track, so it is stopped before the tracks are cleared.
    if (knobs != nullptr)
        knobs->Stop();
    tracks.Clear();
    return status;
}
