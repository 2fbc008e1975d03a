// trelk: the command-line host. It loads the track add-ons from one folder,
// as the native host does, and renders songs and MIDI files through them to
// audio files. Every failure ends in one line naming the file and the place
// at fault, and an exit code from the table in ExitCodes.h.
#include <AddOns.h>
#include "Instruments.h"

#include <ExitCodes.h>
#include <Files.h>
#include <Message.h>
#include <Song.h>
#include <SongFile.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrackSounds.h>
#include <TrelkHost.h>
#include <Tracks.h>

#include "Commands.h"
#include "Edit.h"
#include "Import.h"
#include "Live.h"
#include "Messages.h"
#include "Preset.h"
#include "Render.h"
#include "RunGuard.h"
#include "Snapshot.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#ifndef TRELK_VERSION
// Used only when the build defines no TRELK_VERSION of its own. Either way it must be a string
// literal, because run() joins it to "trelk " by placing the two side by side.
#define TRELK_VERSION "0.0.0"
#endif

// A kind no add-on gives may be that of an add-on that did not load: say
// why each one did not.
void explain_failed_add_ons(const AddOns& addOns)
{
    // These lines are only warnings: nothing is returned, so the caller still decides how the run
    // ends and with which exit code.
    for (const AddOns::Failure& failure : addOns.Failures())
        trelk_fail("warning: the add-on " + failure.path + " was not loaded: " + failure.reason);
}

// Gives the track the instrument file name as the wrapper reads it from a
// song: its "plugin_name" setting. The wrapper warns about an instrument it
// cannot find or load, and leaves the track silent: a song goes on without
// it, but a run whose one instrument the command line names would play
// nothing, so it ends.
bool choose_instrument(TrackBoost* factory, Track* track, const std::string& fileName)
{
    // The count is read before the settings are loaded, so that warnings from earlier work are not
    // blamed on this instrument. With 2 warnings before and 3 after, the choice has failed; with 2
    // and 2 it has succeeded. A warning about anything else raised during the call would count as
    // a failure too.
    const int32 warnings = TrelkHost::Get()->WarningCount();
    BMessage settings;
    settings.AddString("plugin_name", fileName.c_str());
    // The name must be in the settings by now. What the call itself reports is not looked at: the
    // warning count compared below is the only sign of failure used here.
    factory->LoadTrackSettings(track, &settings);
    if (TrelkHost::Get()->WarningCount() == warnings)
        return true;
    trelk_fail("--instrument " + fileName
        + ": the instrument wrapper cannot play it (trelk instruments lists what it can)");
    return false;
}

namespace {

// Prints the line and returns. It does not end the program, so each caller must still return the
// exit code that belongs to the failure.
void fail(const std::string& text)
{
    trelk_fail(text);
}

// The synth's presets for --help: "Init, acid, ...".
std::string zp140_preset_names()
{
    // The separator goes in front of each name but the first, so there is none to trim at the end,
    // and an empty list of presets gives an empty string.
    std::string text;
    for (const std::string& name : trelk_preset_names(kZp140Kind))
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Loads the folder through load_add_ons, as the other commands do, and prints what came of it. An
// add-on that failed to load is part of the listing, not an error: the exit code stays kExitOK
// unless load_add_ons itself returns another.
int list_add_ons(const CommandOptions& options)
{
    AddOns& addOns = process_add_ons();
    int status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;
    fprintf(trelk_out(), "add-ons in %s:\n", trelk_printable(options.addOnFolder).c_str());
    for (const AddOns::Entry& entry : addOns.Entries()) {
        // The widths pad but never cut: "Zp140" is followed by 7 blanks to fill its 12 columns,
        // while a longer name pushes the rest of its line to the right. KindName has already
        // dropped the factory's own trailing blanks, so the padding alone sets the columns.
        fprintf(trelk_out(), "  %-12s model %-3d %s\n",
            trelk_printable(AddOns::KindName(entry.factory)).c_str(),
            static_cast<int>(entry.factory->model), trelk_printable(entry.path).c_str());
    }
    for (const AddOns::Failure& failure : addOns.Failures())
        fprintf(trelk_out(), "  (skipped %s: %s)\n", trelk_printable(failure.path).c_str(),
            trelk_printable(failure.reason).c_str());
    // Tested on the loaded add-ons alone, so a folder in which every file failed shows its skipped
    // lines and then "none".
    if (addOns.Entries().empty())
        fprintf(trelk_out(), "  none\n");
    return kExitOK;
}


// Reads the song, checks that the output can be written, then has the add-ons load and save every
// track. The order decides which fault is reported when there are several: a bad input comes
// before a bad output, and both come before anything the save finds.
int resave(const CommandOptions& options, const std::string& input, const std::string& output)
{
    // The guard is told of the output before any work starts; run_guard_output_kept below is the
    // other half of the pair, once the song has been saved.
    run_guard_set_output(output, false);
    Song song;
    // Kept beside the song because the save takes both of them.
    SongDocument document;
    SongError error;
    bool unreadable = false;
    if (!load_song(input, &song, &document, &error, &unreadable)) {
        fail(error.Text());
        // The flag separates a file that could not be read (exit code 3) from one that was read
        // but is not a valid song (exit code 4).
        return unreadable ? kExitUnreadable : kExitBadInput;
    }
    std::string why;
    // Asked before the save, so that an output that cannot be written ends the command with exit
    // code 6 before the tracks go through their add-ons.
    if (!OutputFile::Check(output, &why)) {
        fail(output + ": " + why);
        return kExitOutput;
    }
    int status = save_song_through_add_ons(options, song, document, input, output);
    if (status != kExitOK)
        return status;
    // Reached only when the save returned kExitOK. The returns above leave the guard without this
    // call, so an output must not be reported as kept any earlier.
    run_guard_output_kept(output);
    // One track gives "1 track saved through its add-ons"; any other count, 0 included, gives
    // "tracks" and "their".
    if (!options.quiet)
        fprintf(trelk_out(), "wrote %s: %zu track%s saved through %s add-ons\n",
            trelk_printable(output).c_str(),
            song.tracks.size(), song.tracks.size() == 1 ? "" : "s",
            song.tracks.size() == 1 ? "its" : "their");
    return kExitOK;
}

// NaN passes a range check (every comparison with it is false), and an
// infinity is no number of seconds.
const CLI::Validator kFiniteNumber(
    [](std::string& text) {
        char* end = nullptr;
        double value = strtod(text.c_str(), &end);
        if (end == text.c_str())
            return std::string(); // not a number at all: the parser says so
        return std::isfinite(value) ? std::string() : "not a finite number: " + text;
    },
    "FINITE");

// A rate that is not a whole number, or outside those trelk supports, is
// refused with the range in the message, which says more than the
// parser's "could not convert" or a bare "not in range".
const CLI::Validator kSampleRate(
    [](std::string& text) {
        // Built from the same constants as the help text of --rate, so the two cannot name
        // different limits.
        const std::string range = std::to_string(kTrelkMinSampleRate) + " to "
            + std::to_string(kTrelkMaxSampleRate) + " Hz";
        char* end = nullptr;
        // strtol sets errno when a number overflows but never clears it, so an old value left
        // there would refuse a good rate.
        errno = 0;
        const long value = strtol(text.c_str(), &end, 10);
        // Three ways to be no whole number: nothing was read ("" or "fast"), something is left
        // over ("48k" stops at the k, "44100.5" at the point), or the value does not fit a long.
        // The text returned is the error message.
        if (end == text.c_str() || *end != '\0' || errno != 0)
            return "a whole number of samples a second, " + range + ", not " + text;
        // An empty string is how a CLI11 validator says that the value is accepted.
        if (trelk_sample_rate_is_supported(static_cast<double>(value)))
            return std::string();
        // Here the text was a whole number, only not a supported one: "100" gets this message,
        // while "48k" gets the one above.
        return "trelk renders at " + range + ", not " + text;
    },
    "HZ");

// A command-line mistake as one line: the parser's words (which name the
// option or the argument at fault), then where the usage of the command
// that was being read is shown.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& error)
{
    std::string text = error.what();
    // Trailing line ends go first; otherwise the loop below would turn them into a dangling "; ".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // The search may resume at the same index, since the "; " put there holds no line end: "a\nb"
    // becomes "a; b" and the next search starts at the semicolon.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    // "The following argument ...": a sentence of the parser's, which our
    // lines continue in lower case ("--bits: ..." is left as it is).
    if (text.size() > 1 && isupper(static_cast<unsigned char>(text[0]))
        && islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
    std::string command = "trelk";
    // get_subcommands() without arguments gives the commands met in this parse, so the walk goes
    // down the words that were typed: a mistake in "trelk preset export" points to "trelk preset
    // export --help", and one before any command to "trelk --help". The loop has no step of its
    // own because the body moves sub.
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        command += " " + sub->get_name();
    }
    return text + " (see " + command + " --help)";
}

// Declares every option, parses, settles what all commands share (the VSTi folder, the probe log,
// track windows, where output goes), then hands over to the one command that was named. CLI11
// keeps references to the variables given to add_option and writes to them during the parse, so
// they have to be locals of this function that outlive app.parse, not of a smaller scope.
int run(int argc, char** argv)
{
    CLI::App app{"trelk: renders songs and MIDI files through Trelk's track add-ons"};
    app.set_version_flag("--version", "trelk " TRELK_VERSION);
    // The exit code table is made from the same rows as the enum, so --help follows any change to
    // them without an edit here.
    app.footer(std::string("\nExamples:\n"
                           "  trelk render examples/acid.json -o acid.wav\n"
                           "  trelk render tune.mid --track Zp140 -o tune.flac --rate 48000\n"
                           "  trelk render tune.mid --track \"VSTi Wrap\" --instrument Nekobi-vst.so"
                           " -o tune.wav\n"
                           "  trelk render song.mid --part 1=Zp140"
                           " --part 2=\"VSTi Wrap:amsynth_vst.so\" --part 3=Zp140,sub -o song.wav\n"
                           "  trelk play examples/acid.json\n"
                           "  trelk live --track Zp140\n"
                           "  trelk add-ons\n"
                           "  trelk instruments\n"
                           "  trelk preset export song.json --track keys -o keys.fxp\n"
                           "  trelk preset import song.json --track keys keys.fxp -o song2.json\n"
                           "  trelk edit song.json --track lead\n"
                           "  trelk snapshot song.json --track lead -o lead.png\n\n")
        + trelk_exit_code_table());

    CommandOptions options;
    // capture_default_str records the value the variable holds at this moment for the help text,
    // so a default has to be in place before the option is added.
    app.add_option("--add-ons", options.addOnFolder, "folder the add-ons are loaded from")
        ->capture_default_str();
    app.add_option("--vsti", options.vstiFolder,
        "folder the instrument wrapper takes VST 2 plug-ins from");
    app.add_flag("-q,--quiet", options.quiet, "no progress line and no summary");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose,
        "show what VST plug-ins print while they are probed (else kept in vsti-probe.log of"
        " the cache folder)");
    // No command at all is allowed: a bare "trelk" parses without error and reaches the help at
    // the end of this function.
    app.require_subcommand(0, 1);

    RenderOptions renderOptions;
    CLI::App* renderCommand = app.add_subcommand("render", "render a song or a MIDI file");
    // Lets options that render does not know be matched by the program itself, so that "trelk
    // render song.json -o a.wav --quiet" works with --quiet after the command. The other commands
    // declared here ask for the same.
    renderCommand->fallthrough();
    renderCommand->add_option("input", renderOptions.input,
        "song (.json) or MIDI file (.mid); - reads it from standard input")
        ->required();
    // Not marked as required, because --stems can stand in for it. The parse therefore accepts a
    // line that has neither.
    renderCommand->add_option("-o,--output", renderOptions.output,
        "audio file to write (.wav, .flac); - writes the audio to standard output (WAV unless"
        " --format flac). Optional with --stems");
    renderCommand->add_option("--stems", renderOptions.stems,
        "also write each track alone into this folder (made if missing), one file a track:"
        " \"01 NAME.wav\" in track order, in the format of the mix")
        ->type_name("DIR");
    renderCommand->add_option("--normalize", renderOptions.normalize,
        "scale the output (the mix and the stems alike) to this integrated loudness, -70 to 0"
        " LUFS, such as -14; renders into a temporary file first")
        ->type_name("LUFS");
    renderCommand->add_option("--true-peak-max", renderOptions.truePeakMax,
        "with --normalize: the true peak it may not pass, -70 to 0 dBTP (default -1); the gain"
        " is lowered to keep to it")
        ->type_name("DBTP");
    // IsMember compares the text exactly, so "FLOAT" is refused as a usage error.
    renderCommand->add_option("-b,--bits", renderOptions.bits, "sample format: 16, 24 or float")
        ->check(CLI::IsMember({"16", "24", "float"}))
        ->capture_default_str();
    renderCommand->add_option("--dither", renderOptions.dither,
        "16 and 24-bit samples: tpdf adds triangular noise of one step at most before"
        " rounding, the same noise at every render; none rounds them as they are."
        " Silence stays silent; float samples are never dithered")
        ->check(CLI::IsMember({"none", "tpdf"}))
        ->capture_default_str();
    // No default is captured, since it depends on the output's name, which is not known until the
    // parse.
    renderCommand->add_option("--format", renderOptions.format,
        "wav or flac (default: from the output's name)")
        ->check(CLI::IsMember({"wav", "flac"}));
    renderCommand->add_option("--track", renderOptions.trackKind,
        "MIDI files: the kind of track that plays the notes, such as Zp140");
    renderCommand->add_option("--instrument", renderOptions.instrument,
        "MIDI files with --track \"VSTi Wrap\": the file name of the VST 2 instrument that"
        " plays them (see trelk instruments)");
    renderCommand->add_option("--channel", renderOptions.channel,
        "MIDI files: play only this channel (1 to 16)")
        ->check(CLI::Range(1, 16));
    renderCommand->add_option("--transpose", renderOptions.transpose,
        "MIDI files: semitones added to every note")
        ->check(CLI::Range(-127, 127));
    renderCommand->add_option("--cc", renderOptions.controls,
        "MIDI files: CC=knob: control change CC (0 to 127) turns the track's knob of that name"
        " (or param:N, its Nth from 0); may be given more than once")
        // One value each time, so that the input after it is not taken
        // for another.
        ->allow_extra_args(false);
    // The parse checks nothing inside the value. Taking one value each time keeps "--part 1=Zp140
    // song.mid" from swallowing song.mid, which is the input.
    renderCommand->add_option("--part", renderOptions.parts,
        "MIDI files: CH=KIND[:INSTRUMENT][,SOUND]: channel CH (1 to 16) plays on a track of its"
        " own, such as --part 1=Zp140,acid or --part 2=\"VSTi Wrap:Nekobi-vst.so\"; KIND none"
        " leaves it out. Channels no part names play on tracks of --track if given, each its"
        " own, else are left out; channel 10 (drums) only plays when a part names it. May be"
        " given more than once")
        ->allow_extra_args(false);
    renderCommand->add_option("--gain", renderOptions.gains,
        "MIDI files with --part: CH=G: the gain of channel CH's track, 0 to 10 (default 1);"
        " may be given more than once")
        ->allow_extra_args(false);
    // The names are fetched while the options are declared, so the help lists the presets
    // trelk_preset_names gives and no second list needs to be kept in step.
    renderCommand->add_option("--preset", renderOptions.preset,
        "MIDI files: the preset the tracks of --track start with (Zp140: "
            + zp140_preset_names() + "; for MIDI files it starts with "
            + kMidiDefaultZp140Preset + " unless --preset or --settings says otherwise)");
    renderCommand->add_option("--settings", renderOptions.settings,
        "MIDI files: a JSON file of a track's settings, as a song holds them under \"settings\","
        " that the tracks of --track start with");
    renderCommand->add_option("--program", renderOptions.program,
        "MIDI files with --track \"VSTi Wrap\": the instrument's program (0 to 127), chosen"
        " by a program change before the first note")
        ->check(CLI::Range(0, 127));
    renderCommand->add_option("--steps-per-beat", renderOptions.stepsPerBeat,
        "MIDI files: steps per beat of the step length sent to the track")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();
    renderCommand->add_option("--tail", renderOptions.tail,
        "seconds rendered after the end (0 to 600), or auto: on until the sound has rung out"
        " (below -90 dBFS for 100 ms, at most 30 s more); default: the song's \"tail\","
        " auto for MIDI files")
        ->type_name("SECONDS|auto");
    renderCommand->add_option("--from", renderOptions.from,
        "songs: start at this bar (from 1; a bar is the song's beats-per-bar beats), the bars"
        " before it rendered unheard so that echoes and held notes are where they would be")
        ->type_name("BAR");
    renderCommand->add_option("--to", renderOptions.to,
        "songs: end before this bar (the tail follows only when it is the bar after the last)")
        ->type_name("BAR");
    // The number in the help text is what renderOptions.jobs holds before the parse, which is the
    // default rather than what the user asked for.
    renderCommand->add_option("-j,--jobs", renderOptions.jobs,
        "threads that render the tracks at once (default: one per core, "
            + std::to_string(renderOptions.jobs) + " here); 1 renders them one after another")
        ->check(CLI::Range(1, 1024));

    // The validator sees the text before CLI11 converts it to a number, so a value such as
    // "44100.5" gets its message and not the parser's own.
    renderCommand->add_option("--rate", renderOptions.rate,
        "samples per second of the audio file and of every track ("
            + std::to_string(kTrelkMinSampleRate) + " to " + std::to_string(kTrelkMaxSampleRate)
            + ")")
        ->check(kSampleRate)
        ->capture_default_str();
    renderCommand->add_option("--block-size", renderOptions.blockSize,
        "blocks end on every multiple of N frames, as in `trelk play` with that JACK period"
        " (and as ever after at most 1024 frames and where a step starts)")
        ->check(CLI::Range(1, 8192))
        ->capture_default_str();
    add_isolation_options(renderCommand, &renderOptions.isolation,
        kRenderIsolates ? "yes" : "no", std::to_string(kRenderIsolationTimeoutMs));

    // This and the helpers below take their options by pointer and are given locals of run(), so
    // that what the parse stores is still there when the command is called.
    PlayOptions playOptions;
    CLI::App* playCommand = add_play_command(&app, &playOptions);
    LiveOptions liveOptions;
    CLI::App* liveCommand = add_live_command(&app, &liveOptions);

    ImportOptions importOptions;
    CLI::App* importCommand = add_import_command(&app, &importOptions);

    EditOptions editOptions;
    CLI::App* editCommand = add_edit_command(&app, &editOptions);
    SnapshotOptions snapshotOptions;
    CLI::App* snapshotCommand = add_snapshot_command(&app, &snapshotOptions);

    std::string resaveInput;
    std::string resaveOutput;
    CLI::App* resaveCommand = app.add_subcommand("resave",
        "load every track of a song through its add-on and save the song again");
    resaveCommand->fallthrough();
    resaveCommand->add_option("song", resaveInput, "song to read")->required();
    resaveCommand->add_option("-o,--output", resaveOutput, "song to write")->required();

    // Export and import have one set of options each, so that what is declared for one cannot
    // overwrite the other's values.
    PresetOptions presetExport;
    PresetOptions presetImport;
    // Filled in by add_preset_command through the pointers to them. The calls of parsed() further
    // down do not test for null, so both must be set there.
    CLI::App* presetExportCommand = nullptr;
    CLI::App* presetImportCommand = nullptr;
    add_preset_command(&app, &presetExport, &presetImport, &presetExportCommand,
        &presetImportCommand);

    CLI::App* addOnsCommand = app.add_subcommand("add-ons", "list the add-ons found");
    addOnsCommand->fallthrough();

    bool rescan = false;
    CLI::App* instrumentsCommand = app.add_subcommand("instruments",
        "list the VST 2 instruments the instrument wrapper finds in its folder");
    instrumentsCommand->fallthrough();
    instrumentsCommand->add_flag("--rescan", rescan,
        "probe every plug-in again instead of taking the cached answers");
    bool allPlugIns = false;
    instrumentsCommand->add_flag("--all", allPlugIns,
        "list every plug-in found, effects and those left out too, each marked");

    try {
        // CLI11 reports everything but a plain success by throwing. No command has started at this
        // point, so a mistake in the line costs no work.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end the parse this way too.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            // Prints the help or the version. Its result is not needed, as only the success case
            // comes here.
            app.exit(e);
            return kExitOK;
        }
        fail(usage_error_text(app, e));
        return kExitUsage;
    }

    // A folder named on the command line that is not there would leave the
    // wrapper without instruments, and a song's VST tracks silent.
    if (!options.vstiFolder.empty()) {
        // Opening the folder tests in one step that it exists, is a folder and may be read; errno
        // then says which of these failed. An empty name means that --vsti was not given, and
        // nothing is tested.
        DIR* dir = opendir(options.vstiFolder.c_str());
        if (dir == nullptr) {
            fail("cannot read the VSTi folder " + options.vstiFolder + ": " + strerror(errno)
                + " (give another with --vsti DIR)");
            return kExitUnreadable;
        }
        // The handle served only as the test.
        closedir(dir);
    }
    // Read by the instrument wrapper, and by the lister of trelk
    // instruments, when they probe plug-ins.
    if (verbose)
        setenv("TRELK_VSTI_PROBE_LOG", "-", 1);
    // No command puts a track's window on a screen as it makes the track:
    // unseen, the windows of a song's instruments would only cost threads
    // and timers. trelk edit shows the one window it edits itself.
    TrelkHost::Get()->SetShowsTrackWindows(false);
    std::string why;
    // Has to come before the commands, which write their text through trelk_out().
    if (!trelk_route_output(options.quiet, &why)) {
        fail(why);
        return kExitInternal;
    }

    // A standard exception that escapes a command becomes one line and exit code 1 instead of
    // ending the program abruptly.
    try {
        // At most one command is accepted, so the order of these tests does not matter. Each
        // command's result becomes the exit code unchanged.
        if (renderCommand->parsed())
            return render_command(options, renderOptions);
        if (importCommand->parsed())
            return import_command(options, importOptions);
        if (resaveCommand->parsed())
            return resave(options, resaveInput, resaveOutput);
        if (presetExportCommand->parsed())
            return preset_export(options, presetExport);
        if (presetImportCommand->parsed())
            return preset_import(options, presetImport);
        if (editCommand->parsed())
            return edit_command(options, editOptions);
        if (snapshotCommand->parsed())
            return snapshot_command(options, snapshotOptions);
        if (addOnsCommand->parsed())
            return list_add_ons(options);
        if (instrumentsCommand->parsed())
            return list_instruments(options.addOnFolder, options.vstiFolder, rescan, allPlugIns);
        // play and live are given the loading as a function, so they decide when it happens. The
        // pointer is set before the load, so it is valid even when the status returned is a
        // failure. Capturing options by reference is fine because both calls finish before run()
        // returns.
        const AddOnLoader loadAddOns = [&options](AddOns** addOns) {
            *addOns = &process_add_ons();
            return load_add_ons(options, *addOns);
        };
        if (playCommand->parsed())
            return play_song(playOptions, options.quiet, loadAddOns);
        if (liveCommand->parsed())
            return play_live(liveOptions, options.quiet, loadAddOns);
    } catch (const std::exception& e) {
        fail(std::string("unexpected failure: ") + e.what());
        return kExitInternal;
    }
    // Reached only when none of the commands above was parsed, as for a bare "trelk": showing the
    // help then counts as success.
    fputs(app.help().c_str(), trelk_out());
    return kExitOK;
}

} // namespace

// The guard is in place before the command line is even read, and is told that the run has
// finished only after run() has returned. The status is held in between, so the exit code is the
// one run() chose.
int main(int argc, char** argv)
{
    run_guard_install();
    int status = run(argc, argv);
    run_guard_finished();
    return status;
}
