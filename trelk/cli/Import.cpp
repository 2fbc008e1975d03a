// trelk import: a MIDI file written as a song. The song is made in the
// engine (MidiImport.h), read back as any song is, and its tracks made by
// their add-ons, which write their settings as a resave does: the file is
// the song that `trelk resave` would give back unchanged.
#include "Import.h"

#include <ExitCodes.h>
#include <Files.h>
#include <MidiFile.h>
#include <MidiImport.h>
#include <MidiParts.h>
#include <PrintableText.h>
#include <SongFile.h>
#include <TrackSounds.h>
#include <Tracks.h>

#include "Messages.h"
#include "RunGuard.h"

#include <map>
#include <strings.h>
#include <unistd.h>

namespace {

// A list of channels in words: "channel 4", "channels 4 and 10 (drums)".
std::string channels_text(const std::vector<int32>& channels)
{
    // The word before the last channel is "and", a comma stands between the others: 1, 2 and 10
    // give "channels 1, 2 and 10 (drums)". An empty list would give a bare "channels ", so callers
    // pass at least one.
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

std::string plural(int64 count, const char* word)
{
    // Only an s is added, so word must be one that forms its plural that way; zero counts as
    // plural, as in "0 notes".
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The sound a track of the song starts with, as a MIDI render gives it: a
// part's SOUND (a preset's name or number, a settings file), or for the
// synth the preset made for MIDI files; an instrument's file name goes
// into its settings. An exit code.
int plan_sound(const MidiPart& part, MidiImportTrack* track)
{
    std::string why;
    const std::string what = "--part " + std::to_string(part.channel) + "=" + part.kind + ": ";
    PartSound choice;
    if (!trelk_part_sound(part.kind, part.sound, &choice, &why)) {
        trelk_fail(what + why);
        // The sound counts as a settings file when it ends in .json in any case. The length test
        // comes first, so that stepping back five characters stays inside the string, and a bare
        // ".json" is not taken for a file.
        const bool file = part.sound.size() > 5
            && strcasecmp(part.sound.c_str() + part.sound.size() - 5, ".json") == 0;
        // A sound that is no settings file was mistyped on the command line, hence a usage error.
        // For a file, access() tells one that can be read but was refused (kExitBadInput) from one
        // that cannot be read at all.
        return !file ? kExitUsage
            : access(part.sound.c_str(), R_OK) == 0 ? kExitBadInput
                                                   : kExitUnreadable;
    }
    if (choice.source == PartSound::kProgram) {
        // A song has no program changes: the sound would be lost.
        trelk_fail(what + "a song cannot choose an instrument's program; give the part a"
            " settings file of the sound instead (a track's \"settings\" as a song has them)");
        return kExitUsage;
    }
    // The part's own settings win over the default preset, which only a Zp140 part without them
    // gets. Other kinds without a sound leave hasSettings false.
    if (choice.source == PartSound::kSettings) {
        track->settings = choice.settings;
        track->hasSettings = true;
    } else if (part.kind == kZp140Kind) {
        if (!trelk_preset_settings(part.kind, kMidiDefaultZp140Preset, &track->settings, &why)) {
            trelk_fail(what + why);
            // The preset's name is a constant of the program and not the user's, so a failure here
            // is an internal error.
            return kExitInternal;
        }
        track->hasSettings = true;
    }
    // A settings file may carry a plugin_name already. AddString would add a second value beside
    // it and a lookup would still find the first, so the old name is removed before the part's is
    // added. hasSettings is set here too, for a part that gave no sound.
    if (part.kind == kInstrumentWrapperKind) {
        track->settings.RemoveName("plugin_name");
        track->settings.AddString("plugin_name", part.instrument.c_str());
        track->hasSettings = true;
    }
    return kExitOK;
}

// The tracks of the song, one a channel: those the parts name, and the
// others that have notes when --track gives them a kind. *leftOut gets the
// channels with notes that no track plays and no part leaves out; the
// parts of channels without notes are told of in *warnings. An exit code.
int plan_tracks(const ImportOptions& import, uint16 withNotes,
    std::vector<MidiImportTrack>* tracks, std::vector<int32>* leftOut,
    std::vector<std::string>* warnings)
{
    std::string why;
    std::vector<MidiPart> parts;
    if (!parse_midi_parts(import.parts, &parts, &why)) {
        trelk_fail(why);
        return kExitUsage;
    }
    // Keyed by channel for the lookup in the loop below; were a channel listed twice, the later
    // part would replace the earlier.
    std::map<int32, MidiPart> named;
    for (const MidiPart& part : parts)
        named[part.channel] = part;
    // Channels are walked in rising order, so the tracks of the song and the channels in leftOut
    // are in that order too, whatever the order of the --part options.
    for (int32 channel = kMidiFirstChannel; channel <= kMidiLastChannel; channel++) {
        const bool hasNotes = (withNotes & midi_channel_bit(channel)) != 0;
        auto found = named.find(channel);
        const bool isNamed = found != named.end();
        MidiPart part;
        // A --part comes before --track for its channel. The drum channel gets a track from a
        // --part alone, since --track passes it over.
        if (isNamed) {
            part = found->second;
        } else if (!import.trackKind.empty() && channel != kMidiDrumChannel) {
            part.channel = channel;
            part.kind = import.trackKind;
            part.instrument = import.instrument;
        } else {
            // A channel without notes loses nothing by having no track, so only those with notes
            // are reported.
            if (hasNotes)
                leftOut->push_back(channel);
            continue;
        }
        // A part that leaves its channel out ends here without entering leftOut: the user asked
        // for it, so no warning follows.
        if (!part.Plays())
            continue;
        const std::string what = "--part " + std::to_string(channel) + "=" + part.kind;
        // Only a channel the user named is worth a warning; --track covers a whole range, in which
        // silent channels are to be expected.
        if (!hasNotes) {
            if (isNamed)
                warnings->push_back(what + ": channel " + std::to_string(channel)
                    + " has no notes, so the song has no track for it");
            continue;
        }
        // This check and the next look at named parts only. The instrument of --track tracks was
        // checked against their kind in import_command before the plan was begun.
        if (isNamed && part.kind == kInstrumentWrapperKind && part.instrument.empty()) {
            trelk_fail(what + ": a " + std::string(kInstrumentWrapperKind)
                + " part needs the file name of its instrument, such as --part "
                + std::to_string(channel) + "=\"" + kInstrumentWrapperKind
                + ":Nekobi-vst.so\" (see trelk instruments)");
            return kExitUsage;
        }
        if (isNamed && part.kind != kInstrumentWrapperKind && !part.instrument.empty()) {
            trelk_fail(what + ":" + part.instrument + ": an instrument is for \""
                + kInstrumentWrapperKind + "\" parts");
            return kExitUsage;
        }
        MidiImportTrack track;
        // Named after the channel, "ch4" for channel 4, and so unique within the song, as a
        // channel gets one track at most.
        track.name = "ch" + std::to_string(channel);
        track.channel = channel;
        track.kind = part.kind;
        // The instrument wrapper plays each note until its own stop, as a
        // MIDI render's polyphonic tracks do.
        track.poly = part.kind == kInstrumentWrapperKind;
        int status = plan_sound(part, &track);
        if (status != kExitOK)
            return status;
        tracks->push_back(std::move(track));
    }
    return kExitOK;
}

} // namespace

// CLI11 keeps references to the fields of *options and fills them when the command line is parsed,
// so the struct has to outlive that parse.
CLI::App* add_import_command(CLI::App* app, ImportOptions* options)
{
    CLI::App* command = app->add_subcommand("import", "write a MIDI file as a song");
    // Lets an option that import does not know be matched by the parent app, so that shared
    // options may also follow the word import.
    command->fallthrough();
    command->add_option("input", options->input, "MIDI file (.mid) to read")->required();
    command->add_option("-o,--output", options->output, "song (.json) to write")->required();
    command->add_option("--part", options->parts,
        "CH=KIND[:INSTRUMENT][,SOUND]: the track that plays a channel, 1 to 16 (KIND none"
        " leaves it out)")
        // One value each time, so that the input after it is not read as another.
        ->allow_extra_args(false);
    command->add_option("--track", options->trackKind,
        "the kind of track of every channel with notes that no --part names (channel 10,"
        " the drums, aside)");
    command->add_option("--instrument", options->instrument,
        "file name of the instrument of the --track \"VSTi Wrap\" tracks");
    // A value outside 1 to 32 is refused while parsing. The upper bound is used again in
    // import_command, where a finer grid is suggested.
    command->add_option("--steps-per-beat", options->stepsPerBeat,
        "the grid the notes are written on, steps a beat")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();
    return command;
}

// Works in stages: check the options, plan a track per channel, build the song as JSON, parse that
// text, let the add-ons make the tracks and save their settings, then write the file. Each stage
// returns its own exit code on failure. What the import had to change in the music is told as
// warnings after the file is written, and the code stays kExitOK.
int import_command(const CommandOptions& options, const ImportOptions& import)
{
    // Pairs with run_guard_output_kept, which is called only once the song has been committed; the
    // returns on error before that leave it uncalled.
    run_guard_set_output(import.output, false);
    // Catches --instrument without any --track as well, since an empty kind differs from the
    // wrapper's.
    if (!import.instrument.empty() && import.trackKind != kInstrumentWrapperKind) {
        trelk_fail("--instrument is for --track \"" + std::string(kInstrumentWrapperKind)
            + "\"; a part names its instrument after its kind, as in --part 2=\""
            + kInstrumentWrapperKind + ":Nekobi-vst.so\"");
        return kExitUsage;
    }
    if (import.trackKind == kInstrumentWrapperKind && import.instrument.empty()) {
        trelk_fail("--track \"" + std::string(kInstrumentWrapperKind)
            + "\" needs the file name of its instrument: give --instrument, such as"
              " --instrument Nekobi-vst.so (see trelk instruments)");
        return kExitUsage;
    }
    // Writing the song would replace the MIDI file it is made from, so this is refused before
    // anything is read.
    if (same_file(import.input, import.output)) {
        trelk_fail(import.output + " is the input " + import.input
            + ": give the song another name");
        return kExitUsage;
    }
    std::string content;
    std::string why;
    if (!read_file(import.input, &content, &why)) {
        trelk_fail(import.input + ": " + why);
        return kExitUnreadable;
    }
    MidiFile file;
    if (!file.Parse(content.data(), content.size(), &why)) {
        trelk_fail(import.input + ": " + why);
        return kExitBadInput;
    }

    // One bit for each channel that has notes, tested with midi_channel_bit.
    const uint16 withNotes = midi_channels_with_notes(file);
    std::vector<MidiImportTrack> plan;
    std::vector<int32> leftOut;
    std::vector<std::string> planWarnings;
    int status = plan_tracks(import, withNotes, &plan, &leftOut, &planWarnings);
    if (status != kExitOK)
        return status;
    // Held back until the plan has succeeded, so that a plan that fails shows its error alone.
    for (const std::string& warning : planWarnings)
        trelk_fail("warning: " + warning);
    // Reached when no option gives a channel with notes a track, or when parts leave all such
    // channels out. A file without any notes passes and gets a warning at the end instead.
    if (plan.empty() && withNotes != 0) {
        std::vector<int32> channels;
        for (int32 channel = kMidiFirstChannel; channel <= kMidiLastChannel; channel++) {
            if ((withNotes & midi_channel_bit(channel)) != 0)
                channels.push_back(channel);
        }
        // The example uses the first channel that has notes: with notes on 3 and 10 it reads
        // "--part 3=Zp140". Where the drums are the only channel, --track is not suggested,
        // because it would skip them.
        trelk_fail(import.input + ": no track plays its notes: " + channels_text(channels)
            + (channels.size() == 1 ? " has" : " have") + " notes; name the kind of track of a"
            " channel with --part CH=KIND, such as --part " + std::to_string(channels.front())
            + "=Zp140"
            + (channels.size() == 1 && channels[0] == kMidiDrumChannel
                    ? " (the drums are left out unless a part names them)"
                    : ", or of every channel but the drums with --track KIND"));
        return kExitUsage;
    }
    // At least one track is planned by now: channels left out have notes, and notes without a plan
    // ended the command above. So this is only a warning.
    if (!leftOut.empty()) {
        trelk_fail("warning: " + import.input + ": " + channels_text(leftOut) + " with notes "
            + (leftOut.size() == 1 ? "was" : "were") + " left out; name a kind for "
            + (leftOut.size() == 1 ? "it" : "them") + " with --part CH=KIND"
            + (leftOut.front() == kMidiDrumChannel ? "" : " or --track KIND"));
    }
    // Asked before the song is built and the add-ons are loaded, so that an output that cannot be
    // written is told early; the file itself is opened only at the end.
    if (!OutputFile::Check(import.output, &why)) {
        trelk_fail(import.output + ": " + why);
        return kExitOutput;
    }

    ordered_json made;
    MidiImportCounts counts;
    // The counts record what was changed to fit the notes into steps and one-note tracks; they are
    // kept for the warnings after the write.
    if (!midi_import(file, import.stepsPerBeat, plan, &made, &counts, &why)) {
        trelk_fail(import.input + ": " + why);
        return kExitBadInput;
    }
    // Read back as every song is: what the reader refuses (a song longer
    // than a day) is said as it would be of the file.
    Song song;
    SongDocument document;
    SongError error;
    // The error names the input, as the output has not been written yet and the cause lies in the
    // MIDI file.
    if (!parse_song(made.dump(2) + "\n", import.output, &song, &document, &error)) {
        trelk_fail(import.input + ": cannot be written as a song: " + error.message);
        return kExitBadInput;
    }

    AddOns& addOns = process_add_ons();
    status = load_add_ons(options, &addOns);
    if (status != kExitOK)
        return status;
    // Has to come before MakeSong, which makes the tracks for the format set at that time.
    trelk_set_track_format(kTrelkDefaultSampleRate,
        song.LongestStepLength(kTrelkDefaultSampleRate));
    TrackSet tracks;
    int32 failed = -1;
    if (!tracks.MakeSong(song, addOns, &failed, &why)) {
        for (const AddOns::Failure& failure : addOns.Failures())
            trelk_fail(
                "warning: the add-on " + failure.path + " was not loaded: " + failure.reason);
        // The index starts at -1, so it is checked before it is used. The sign is tested first,
        // because -1 cast to size_t would be a huge number. Without a valid index the reason
        // stands alone; with one it follows the track's name, such as "ch4: ".
        const bool named = failed >= 0 && static_cast<size_t>(failed) < song.tracks.size();
        trelk_fail((named ? song.tracks[failed].name + ": " : std::string()) + why);
        return kExitAddOn;
    }
    for (const std::string& warning : tracks.Warnings())
        trelk_fail("warning: " + warning);
    // The settings are taken while the tracks still exist. The text is a string of its own, so the
    // tracks can be ended before the file is written.
    const std::string text = resave_song(document, tracks.SaveSettings());
    tracks.Clear();

    OutputFile output;
    if (!output.Open(import.output, &why) || !output.Write(text.data(), text.size(), &why)
        || !output.Commit(&why)) {
        trelk_fail(import.output + ": " + why);
        return kExitOutput;
    }
    // Only after Commit has succeeded is the output declared as kept.
    run_guard_output_kept(import.output);

    if (counts.moved > 0) {
        // Suggests twice the grid but no more than the option accepts: 4 becomes 8, while 20
        // becomes 32 and not 40. At 32 there is nothing finer to offer.
        std::string hint = import.stepsPerBeat < 32
            ? "try --steps-per-beat " + std::to_string(std::min(32, 2 * import.stepsPerBeat))
            : "32 steps a beat is the finest grid";
        // The noun follows the total and the verb the number moved, as in "1 of 12 notes was
        // moved".
        trelk_fail("warning: " + std::to_string(counts.moved) + " of "
            + plural(counts.notes, "note") + (counts.moved == 1 ? " was" : " were")
            + " moved to the step grid (" + hint + ")");
    }
    if (counts.cutShort > 0)
        trelk_fail("warning: " + std::to_string(counts.cutShort) + " of "
            + plural(counts.notes, "note") + (counts.cutShort == 1 ? " was" : " were")
            + " cut short by a newer note of their channel: a song track plays one note at"
              " a time");
    if (counts.temposMoved > 0)
        trelk_fail("warning: " + plural(counts.temposMoved, "tempo change")
            + " between two steps moved to the nearest step; the notes after "
            + (counts.temposMoved == 1 ? "it" : "them") + " move with "
            + (counts.temposMoved == 1 ? "it" : "them"));
    // Such a tempo is replaced by the nearer limit: 10 BPM becomes 20, and 1200 becomes 999.
    if (counts.temposLimited > 0)
        trelk_fail("warning: " + plural(counts.temposLimited, "tempo")
            + " outside 20 to 999 BPM, which a song may have, set to the nearest of the two");
    if (counts.notes == 0)
        trelk_fail("warning: " + import.input + " has no notes to play");
    // Quiet drops only this closing line; the warnings above are told regardless. The strings made
    // for the c_str() calls live until fprintf has returned.
    if (!options.quiet)
        fprintf(trelk_out(), "wrote %s: %s, %s, %s in %s\n",
            trelk_printable(import.output).c_str(), plural(song.tracks.size(), "track").c_str(),
            plural(counts.notes, "note").c_str(), plural(counts.steps, "step").c_str(),
            plural(counts.sections, "section").c_str());
    return kExitOK;
}
