// trelk preset export and import; see Preset.h. The track and what the
// probe program tells of its instrument: TrackInstrument.h.
//
// What a track stores is the wrapper's preset: the current program's
// parameter values ("floats"), or the plug-in's bank chunk ("chunk",
// effGetChunk with index 0). A preset file needs more: the plug-in's id and
// version, program names, a program's own chunk (index 1), the other
// programs of a bank. All of that comes from the instrument itself, loaded
// by the wrapper's probe program with the track's sound applied. Where the
// file holds exactly what a track stores (a parameter preset for an
// instrument of parameters, a bank chunk), it goes into the song as it is,
// and only the instrument's identity is asked for.
#include "Preset.h"

#include "Messages.h"
#include "RunGuard.h"
#include "TrackInstrument.h"

#include <ExitCodes.h>
#include <Files.h>
#include <InstrumentSound.h>
#include <Message.h>
#include <PrintableText.h>
#include <Song.h>
#include <SongFile.h>
#include <TypeConstants.h>
#include <VstPresetFile.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

const char* const kPresetKey = "instrument_preset";
const char* const kFloatsField = "floats";
const char* const kChunkField = "chunk";
const char* const kNameField = "name";

void fail(const std::string& text)
{
    trelk_fail(text);
}

std::string in_quotes(const std::string& text)
{
    return "\"" + trelk_printable(text) + "\"";
}

// A program name as a preset file holds it: at most 28 bytes, a cut never
// splitting a UTF-8 character.
std::string file_name_of_program(const std::string& name)
{
    if (name.size() <= kVstProgramNameSize)
        return name;
    size_t length = kVstProgramNameSize;
    while (length > 0 && (uint8(name[length]) & 0xC0) == 0x80)
        length--;
    return name.substr(0, length);
}

// The bytes of a raw item, or an empty text.
std::string raw_item(const BMessage& message, const char* field, int32 index = 0)
{
    const void* data = nullptr;
    ssize_t size = 0;
    if (message.FindData(field, B_RAW_TYPE, index, &data, &size) != B_OK || size <= 0)
        return std::string();
    return std::string(static_cast<const char*>(data), size_t(size));
}

std::vector<float> floats_of(const std::string& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty())
        memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The kind of preset file a name asks for, by its ending: .fxp or .fxb,
// in any case. False for another name.
bool preset_file_kind(const std::string& path, bool* bank)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ending = path.substr(dot + 1);
    for (char& c : ending)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ending != "fxp" && ending != "fxb")
        return false;
    *bank = ending == "fxb";
    return true;
}

// Reads the song; an exit code, the error told.
int read_song(const std::string& file, Song* song, SongDocument* document)
{
    SongError error;
    bool unreadable = false;
    if (load_song(file, song, document, &error, &unreadable))
        return kExitOK;
    fail(error.Text());
    return unreadable ? kExitUnreadable : kExitBadInput;
}

// The preset file for the sound the probe program answered.
VstPreset make_preset(const InstrumentIdentity& identity, const BMessage& answer, bool bank)
{
    VstPreset preset;
    preset.pluginID = identity.uniqueID;
    preset.pluginVersion = identity.version;
    int32 current = -1;
    answer.FindInt32(kSoundCurrent, &current);
    const char* name = "";
    answer.FindString(kSoundProgramName, &name);
    const std::vector<float> values = floats_of(raw_item(answer, kSoundFloats));

    if (!bank) {
        preset.name = file_name_of_program(name);
        if (identity.chunks) {
            preset.kind = kVstProgramChunk;
            // The field after the plug-in's version is numParams in a
            // program, whatever form its sound takes.
            preset.programCount = identity.parameters;
            preset.chunk = raw_item(answer, kSoundProgramChunk);
        } else {
            preset.kind = kVstProgram;
            preset.parameters = values;
        }
        return preset;
    }
    if (identity.chunks) {
        preset.kind = kVstBankChunk;
        preset.programCount = identity.programs > 0 ? identity.programs : 0;
        preset.currentProgram = current >= 0 && current < preset.programCount ? current : -1;
        preset.chunk = raw_item(answer, kSoundBankChunk);
        return preset;
    }
    preset.kind = kVstBank;
    BMessage configuration;
    answer.FindMessage(kSoundConfiguration, &configuration);
    for (int32 i = 0;; i++) {
        const void* data = nullptr;
        ssize_t size = 0;
        const char* programName = nullptr;
        if (configuration.FindData(kFloatsField, B_RAW_TYPE, i, &data, &size) != B_OK
            || configuration.FindString(kNameField, i, &programName) != B_OK)
            break;
        VstPreset program;
        program.pluginID = identity.uniqueID;
        program.pluginVersion = identity.version;
        program.name = file_name_of_program(programName);
        program.parameters =
            floats_of(std::string(static_cast<const char*>(data), size_t(size > 0 ? size : 0)));
        preset.programs.push_back(program);
    }
    // The configuration walked through the programs, which the instrument
    // loads as they were made; the current one holds the track's sound.
    if (preset.programs.empty()) {
        VstPreset program;
        program.pluginID = identity.uniqueID;
        program.pluginVersion = identity.version;
        program.name = file_name_of_program(name);
        preset.programs.push_back(program);
        current = 0;
    }
    if (current < 0 || size_t(current) >= preset.programs.size())
        current = 0;
    preset.programs[size_t(current)].parameters = values;
    preset.currentProgram = current;
    return preset;
}

std::string plural(size_t count, const std::string& word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// What a preset holds, for the summary lines.
std::string preset_summary(const VstPreset& preset)
{
    switch (preset.kind) {
    case kVstProgram:
        return "program " + in_quotes(preset.name) + ", " + plural(preset.parameters.size(), "parameter");
    case kVstProgramChunk:
        return "program " + in_quotes(preset.name) + " as a chunk of "
            + plural(preset.chunk.size(), "byte");
    case kVstBank:
        return "a bank of " + plural(preset.programs.size(), "program");
    case kVstBankChunk:
        return "a bank of " + plural(size_t(preset.programCount), "program") + " as a chunk of "
            + plural(preset.chunk.size(), "byte");
    }
    return "a preset";
}

} // namespace

CLI::App* add_preset_command(CLI::App* app, PresetOptions* exportOptions,
    PresetOptions* importOptions, CLI::App** exportCommand, CLI::App** importCommand)
{
    CLI::App* command = app->add_subcommand("preset",
        "a VSTi Wrap track's sound as a VST 2 preset file (.fxp, .fxb), and back");
    command->fallthrough();
    command->require_subcommand(1);

    CLI::App* exporting = command->add_subcommand("export",
        "write the track's sound as a preset file: .fxp one program, .fxb a bank of every"
        " program (as parameter values, or as the instrument's chunk when it keeps one)");
    exporting->fallthrough();
    exporting->add_option("song", exportOptions->song, "song (.json) to read")->required();
    exporting->add_option("--track", exportOptions->track, "name of the VSTi Wrap track")
        ->required();
    exporting->add_option("-o,--output", exportOptions->output,
        "preset file to write (.fxp or .fxb)")->required();

    CLI::App* importing = command->add_subcommand("import",
        "load a preset file (.fxp, or a bank's current program from .fxb) into the track and"
        " save the song as trelk resave does");
    importing->fallthrough();
    importing->add_option("song", importOptions->song, "song (.json) to read")->required();
    importing->add_option("--track", importOptions->track, "name of the VSTi Wrap track")
        ->required();
    importing->add_option("preset", importOptions->preset, "preset file (.fxp or .fxb) to read")
        ->required();
    importing->add_option("-o,--output", importOptions->output, "song to write")->required();
    *exportCommand = exporting;
    *importCommand = importing;
    return command;
}

int preset_export(const CommandOptions& options, const PresetOptions& request)
{
    run_guard_set_output(request.output, false);
    bool bank = false;
    if (!preset_file_kind(request.output, &bank)) {
        fail("-o " + request.output
            + ": a preset file is named .fxp (one program) or .fxb (a bank of programs)");
        return kExitUsage;
    }
    std::string why;
    if (!OutputFile::Check(request.output, &why)) {
        fail(request.output + ": " + why);
        return kExitOutput;
    }
    Song song;
    SongDocument document;
    if (int status = read_song(request.song, &song, &document); status != kExitOK)
        return status;
    WrapperTrack track;
    if (int status = find_wrapper_track(options, song, document, request.song, request.track,
            &track);
        status != kExitOK)
        return status;

    BMessage ask;
    ask.AddString(kSoundOperation, kSoundExport);
    ask.AddMessage(kSoundPreset, &track.preset);
    ask.AddBool(kSoundBank, bank);
    BMessage answer;
    InstrumentIdentity identity;
    if (!ask_sound(options, track, ask, &answer, &identity, &why)) {
        fail("track " + in_quotes(track.name) + ": " + why);
        return kExitAddOn;
    }
    VstPreset preset = make_preset(identity, answer, bank);
    std::string bytes;
    if (!write_vst_preset(preset, &bytes, &why)) {
        fail(request.output + ": the sound of " + track.instrument + " makes no preset file: "
            + why);
        return kExitAddOn;
    }
    OutputFile file;
    if (!file.Open(request.output, &why) || !file.Write(bytes.data(), bytes.size(), &why)
        || !file.Commit(&why)) {
        fail(request.output + ": " + why);
        return kExitOutput;
    }
    run_guard_output_kept(request.output);
    if (!options.quiet)
        fprintf(trelk_out(), "wrote %s: %s of %s (%s) from track %s\n",
            trelk_printable(request.output).c_str(), preset_summary(preset).c_str(),
            trelk_printable(track.instrument).c_str(), vst_id_text(identity.uniqueID).c_str(),
            in_quotes(track.name).c_str());
    return kExitOK;
}

int preset_import(const CommandOptions& options, const PresetOptions& request)
{
    run_guard_set_output(request.output, false);
    std::string bytes;
    std::string why;
    if (!read_file(request.preset, &bytes, &why)) {
        fail(request.preset + ": " + why);
        return kExitUnreadable;
    }
    VstPreset preset;
    if (!read_vst_preset(bytes.data(), bytes.size(), &preset, &why)) {
        fail(request.preset + ": not a VST preset file that can be read: " + why);
        return kExitBadInput;
    }
    if (preset.kind == kVstBank && preset.programs.empty()) {
        fail(request.preset + ": the bank holds no programs");
        return kExitBadInput;
    }
    if (!OutputFile::Check(request.output, &why)) {
        fail(request.output + ": " + why);
        return kExitOutput;
    }
    Song song;
    SongDocument document;
    if (int status = read_song(request.song, &song, &document); status != kExitOK)
        return status;
    WrapperTrack track;
    if (int status = find_wrapper_track(options, song, document, request.song, request.track,
            &track);
        status != kExitOK)
        return status;

    BMessage ask;
    ask.AddString(kSoundOperation, kSoundIdentity);
    BMessage answer;
    InstrumentIdentity identity;
    if (!ask_sound(options, track, ask, &answer, &identity, &why)) {
        fail("track " + in_quotes(track.name) + ": " + why);
        return kExitAddOn;
    }
    if (!preset_fits(preset, identity.uniqueID, identity.parameters, identity.chunks, &why,
            "the preset", track.instrument)) {
        fail(request.preset + ": " + why);
        return kExitBadInput;
    }

    // A bank gives the track its current program, or its first.
    const VstPreset* program = &preset;
    if (preset.kind == kVstBank)
        program = &preset.programs[size_t(preset.currentProgram >= 0 ? preset.currentProgram : 0)];
    const std::string values(reinterpret_cast<const char*>(program->parameters.data()),
        program->parameters.size() * sizeof(float));
    BMessage sound;
    if (!identity.chunks)
        sound.AddData(kFloatsField, B_RAW_TYPE, values.data(), ssize_t(values.size()));
    else if (preset.kind == kVstBankChunk)
        sound.AddData(kChunkField, B_RAW_TYPE, preset.chunk.data(), ssize_t(preset.chunk.size()));
    else {
        // One program into an instrument that keeps its bank as a chunk:
        // only the instrument can tell the bank chunk it then makes.
        BMessage load;
        load.AddString(kSoundOperation, kSoundImport);
        load.AddMessage(kSoundPreset, &track.preset);
        if (preset.kind == kVstProgramChunk)
            load.AddData(kSoundProgramChunk, B_RAW_TYPE, preset.chunk.data(),
                ssize_t(preset.chunk.size()));
        else
            load.AddData(kSoundFloats, B_RAW_TYPE, values.data(), ssize_t(values.size()));
        BMessage loaded;
        if (!ask_sound(options, track, load, &loaded, &identity, &why)) {
            fail("track " + in_quotes(track.name) + ": " + why);
            return kExitAddOn;
        }
        loaded.FindMessage(kSoundPreset, &sound);
    }
    BMessage& settings = song.tracks[track.index].settings;
    settings.RemoveName(kPresetKey);
    settings.AddMessage(kPresetKey, &sound);

    if (int status = save_song_through_add_ons(options, song, document, request.song,
            request.output);
        status != kExitOK)
        return status;
    run_guard_output_kept(request.output);
    if (!options.quiet)
        fprintf(trelk_out(), "wrote %s: track %s plays %s of %s\n",
            trelk_printable(request.output).c_str(), in_quotes(track.name).c_str(),
            preset.kind == kVstBank ? ("program " + in_quotes(program->name) + " of "
                + trelk_printable(request.preset)).c_str()
                                    : trelk_printable(request.preset).c_str(),
            trelk_printable(track.instrument).c_str());
    return kExitOK;
}
