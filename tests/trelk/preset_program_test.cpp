// trelk preset export and import through the program, with a VSTi folder of
// the test's own: the test instruments (parameters with a bank of their
// own, chunks), the synth's VST 2 plug-in of the build tree, and Debian's
// Nekobi and amsynth where they are installed. Round trips give the same
// file byte for byte; a parameter preset holds the track's values and
// gives them back; presets of other plug-ins and hostile files are refused
// with a message, and nothing is written for them.
#include <ExitCodes.h>
#include <Message.h>
#include <MessageJson.h>
#include <Song.h>
#include <SongFile.h>
#include <TypeConstants.h>
#include <VstPresetFile.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "ScopedVariable.h"
#include "TestFolder.h"

#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The id every test instrument gives itself, and the values of the
// programs of ti_3params, as TestInstrument.cpp makes them for an
// instrument of three parameters.
constexpr uint32 kTestId = vst_four_chars("TIst");
float test_program_value(int program, int parameter)
{
    return float(parameter + 1) / 4.0f + float(program) / 64.0f;
}

std::string floats_text(const std::vector<float>& values)
{
    return base64_encode(values.data(), values.size() * sizeof(float));
}

// A song of a VSTi Wrap track "keys" playing instrument, with the sound
// given (the "instrument_preset" fields, as JSON) or none, and a Zp140
// track "bass".
std::string song_of(const std::string& instrument, const std::string& sound = "")
{
    std::string preset = sound.empty()
        ? ""
        : R"(, "instrument_preset": {"message": {"fields": {)" + sound + "}}}";
    return R"({"format": "trelk-song", "version": 2, "tempo": 120,
 "tracks": [{"name": "keys", "kind": "VSTi Wrap", "settings": {"fields": {
     "plugin_name": {"string": ")" + instrument + "\"}" + preset + R"(}},
   "patterns": {"a": "A2 - - -"}},
  {"name": "bass", "kind": "Zp140", "patterns": {"a": "A2"}}],
 "arrangement": [{"play": {"keys": "a", "bass": "a"}}]})";
}

class PresetFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.BecomeHome()); }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args);
    }

    // The instrument at path in the test's folder of instruments, under
    // its file name; false when it is not there.
    bool Offer(const std::string& path)
    {
        std::string name = path.substr(path.rfind('/') + 1);
        return access(path.c_str(), R_OK) == 0
            && symlink(path.c_str(), (fFolder / ("vsti/" + name)).c_str()) == 0;
    }

    std::string TestInstrument(const std::string& name)
    {
        return std::string(TRELK_TEST_VST_DIR) + "/" + name + ".so";
    }

    VstPreset ReadPreset(const std::string& path)
    {
        VstPreset preset;
        std::string why;
        std::string bytes = slurp(path);
        EXPECT_TRUE(read_vst_preset(bytes.data(), bytes.size(), &preset, &why)) << path << ": " << why;
        return preset;
    }

    // The "keys" track's stored sound in the song at path.
    BMessage StoredSound(const std::string& path)
    {
        Song song;
        SongDocument document;
        SongError error;
        BMessage sound;
        EXPECT_TRUE(load_song(path, &song, &document, &error)) << error.Text();
        if (!song.tracks.empty())
            song.tracks[0].settings.FindMessage("instrument_preset", &sound);
        return sound;
    }

    std::vector<float> StoredFloats(const std::string& path)
    {
        BMessage sound = StoredSound(path);
        const void* data = nullptr;
        ssize_t size = 0;
        std::vector<float> values;
        if (sound.FindData("floats", B_RAW_TYPE, &data, &size) == B_OK) {
            values.resize(size_t(size) / sizeof(float));
            memcpy(values.data(), data, values.size() * sizeof(float));
        }
        return values;
    }

    std::string WritePreset(const std::string& name, const VstPreset& preset)
    {
        std::string bytes;
        std::string why;
        EXPECT_TRUE(write_vst_preset(preset, &bytes, &why)) << why;
        return fFolder.Write(name, bytes);
    }

    void RoundTrip(const std::string& path, const std::string& sound, VstPresetKind program,
        VstPresetKind bank);

    TestFolder fFolder;
};

// Export, import into a song whose track has the instrument's default
// sound, export that again: the same file, for one program and a bank, and
// the rest of the song as trelk resave writes it. The exported track gets a
// sound of its own first (sound, or else parameter values imported into
// it), so that a file that did not carry the sound would show.
void PresetFiles::RoundTrip(const std::string& path, const std::string& sound,
    VstPresetKind program, VstPresetKind bank)
{
    const std::string instrument = path.substr(path.rfind('/') + 1);
    const std::string plain = fFolder.Write(instrument + "-plain.json", song_of(instrument));
    std::string song = fFolder.Write(instrument + ".json", song_of(instrument, sound));
    const std::string before = fFolder / "default.fxp";
    RunResult run = Trelk({"-q", "preset", "export", plain, "--track", "keys", "-o", before});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    if (sound.empty()) {
        // A program chunk's header holds the instrument's parameter count.
        VstPreset values = ReadPreset(before);
        values.kind = kVstProgram;
        for (int32 i = 0; i < values.programCount; i++)
            values.parameters.push_back(float(i % 7 + 1) / 8.0f);
        const std::string file = WritePreset("values.fxp", values);
        run = Trelk({"-q", "preset", "import", plain, "--track", "keys", file, "-o", song});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    }
    const std::string resaved = fFolder / "resaved.json";
    run = Trelk({"-q", "resave", plain, "-o", resaved});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const std::string rest = slurp(resaved);
    for (const char* ending : {"fxp", "fxb"}) {
        SCOPED_TRACE(ending);
        const std::string first = fFolder / (instrument + "-1." + ending);
        const std::string again = fFolder / (instrument + "-2." + ending);
        const std::string copy = fFolder / (instrument + "-copy.json");
        run = Trelk({"preset", "export", song, "--track", "keys", "-o", first});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(run.out.find("wrote " + first + ": "), std::string::npos) << run.out;
        run = Trelk({"-q", "preset", "import", plain, "--track", "keys", first, "-o", copy});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        run = Trelk({"-q", "preset", "export", copy, "--track", "keys", "-o", again});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(slurp(again), slurp(first));
        if (std::string(ending) == "fxp") {
            EXPECT_NE(slurp(first), slurp(before)) << "the track's own sound is not in the file";
        }
        VstPreset preset = ReadPreset(first);
        EXPECT_EQ(preset.kind, std::string(ending) == "fxp" ? program : bank);
        EXPECT_NE(preset.pluginID, 0u);
        const std::string copied = slurp(copy);
        EXPECT_EQ(copied.substr(copied.find("\"bass\"")), rest.substr(rest.find("\"bass\"")));
    }
}

TEST_F(PresetFiles, RoundTripsThroughTheTestInstrumentsAndTheSynthsPlugIn)
{
    const struct {
        const char* what;
        std::string path;
        std::string sound; // the track's stored sound, or its default
        VstPresetKind program;
        VstPresetKind bank;
    } cases[] = {
        {"parameters", TestInstrument("ti_3params"),
            "\"floats\": {\"raw\": \"" + floats_text({0.25f, 0.5f, 1.0f}) + "\"}", kVstProgram,
            kVstBank},
        {"program chunks", TestInstrument("ti_program_chunks"),
            "\"chunk\": {\"raw\": \"" + base64_encode("the track's own", 15) + "\"}",
            kVstProgramChunk, kVstBankChunk},
        {"the synth's VST 2 plug-in", std::string(TRELK_BINARY_DIR) + "/vst/Zp140-vst.so", "",
            kVstProgramChunk, kVstBankChunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Offer(c.path)) << c.path;
        RoundTrip(c.path, c.sound, c.program, c.bank);
    }
}

TEST_F(PresetFiles, RoundTripsThroughNekobi)
{
    if (!Offer("/usr/lib/vst/Nekobi-vst.so"))
        GTEST_SKIP() << "Nekobi (dpf-plugins-vst) is not installed";
    RoundTrip("/usr/lib/vst/Nekobi-vst.so",
        "\"floats\": {\"raw\": \"" + floats_text({0.1f, 0.5f, 0.3f, 0.6f, 0.5f, 0.7f, 0.2f, 0.9f})
            + "\"}",
        kVstProgram, kVstBank);
}

TEST_F(PresetFiles, RoundTripsThroughAmsynth)
{
    if (!Offer("/usr/lib/vst/amsynth_vst.so"))
        GTEST_SKIP() << "amsynth is not installed";
    NoLeakCheck noLeakCheck;
    RoundTrip("/usr/lib/vst/amsynth_vst.so", "", kVstProgramChunk, kVstBankChunk);
}

// A parameter preset holds the track's values with the instrument's id,
// version and program names, and a bank the instrument's other programs;
// what is imported is what the track then stores.
TEST_F(PresetFiles, ParameterPresetsHoldAndGiveTheTracksValues)
{
    ASSERT_TRUE(Offer(TestInstrument("ti_3params")));
    const std::vector<float> values = {0.25f, 0.5f, 1.0f};
    const std::string song = fFolder.Write("song.json",
        song_of("ti_3params.so", "\"floats\": {\"raw\": \"" + floats_text(values) + "\"}"));
    RunResult run = Trelk({"-q", "preset", "export", song, "--track", "keys", "-o", fFolder / "p.fxp"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    VstPreset program = ReadPreset(fFolder / "p.fxp");
    EXPECT_EQ(program.kind, kVstProgram);
    EXPECT_EQ(program.pluginID, kTestId);
    EXPECT_EQ(program.pluginVersion, 1);
    EXPECT_EQ(program.name, "Program 0");
    EXPECT_EQ(program.parameters, values);

    run = Trelk({"-q", "preset", "export", song, "--track", "keys", "-o", fFolder / "b.FXB"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    VstPreset bank = ReadPreset(fFolder / "b.FXB");
    EXPECT_EQ(bank.kind, kVstBank);
    EXPECT_EQ(bank.currentProgram, 0);
    ASSERT_EQ(bank.programs.size(), 2u);
    EXPECT_EQ(bank.programs[0].parameters, values);
    EXPECT_EQ(bank.programs[1].name, "Program 1");
    EXPECT_EQ(bank.programs[1].parameters, (std::vector<float>{test_program_value(1, 0),
        test_program_value(1, 1), test_program_value(1, 2)}));

    // Into the track: a program, a bank's current program, a bank's first
    // when it names none.
    VstPreset other = program;
    other.parameters = {0.75f, 0.125f, 0.0f};
    VstPreset current = bank;
    current.currentProgram = 1;
    VstPreset first = bank;
    first.currentProgram = -1;
    first.programs[0].parameters = {0.5f, 0.5f, 0.5f};
    const struct {
        const char* what;
        VstPreset preset;
        std::vector<float> stored;
    } cases[] = {
        {"program", other, other.parameters},
        {"bank's current", current, bank.programs[1].parameters},
        {"bank's first", first, first.programs[0].parameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = WritePreset("in.fxp", c.preset);
        run = Trelk({"-q", "preset", "import", song, "--track", "keys", file, "-o", fFolder / "out.json"});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(StoredFloats(fFolder / "out.json"), c.stored);
    }
}

// Presets that do not fit the instrument, and files that are no presets or
// lie about their sizes: refused with a message, exit 4, and no song
// written. A byte size that is wrong in a file that is whole is no fault:
// the file's length bounds it.
TEST_F(PresetFiles, RefusesPresetsThatDoNotFitAndHostileFiles)
{
    ASSERT_TRUE(Offer(TestInstrument("ti_3params")));
    const std::string song = fFolder.Write("song.json", song_of("ti_3params.so"));
    RunResult run = Trelk({"-q", "preset", "export", song, "--track", "keys", "-o", fFolder / "good.fxp"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const std::string good = slurp(fFolder / "good.fxp");
    VstPreset preset = ReadPreset(fFolder / "good.fxp");

    VstPreset foreign = preset;
    foreign.pluginID = vst_four_chars("ABCD");
    VstPreset shortOne = preset;
    shortOne.parameters.pop_back();
    VstPreset chunk = preset;
    chunk.kind = kVstProgramChunk;
    chunk.chunk = "state";
    std::string foreignBytes;
    std::string shortBytes;
    std::string chunkBytes;
    std::string why;
    ASSERT_TRUE(write_vst_preset(foreign, &foreignBytes, &why));
    ASSERT_TRUE(write_vst_preset(shortOne, &shortBytes, &why));
    ASSERT_TRUE(write_vst_preset(chunk, &chunkBytes, &why));
    auto withWord = [](std::string bytes, size_t at, uint32 word) {
        for (int i = 0; i < 4; i++)
            bytes[at + size_t(i)] = char(word >> (24 - 8 * i));
        return bytes;
    };

    const struct {
        const char* what;
        std::string bytes;
        int exitCode;
        const char* says;
    } cases[] = {
        {"another plug-in's", foreignBytes, kExitBadInput,
            "the preset is for the plug-in 'ABCD', ti_3params.so is 'TIst'"},
        {"too few parameters", shortBytes, kExitBadInput, "holds 2 parameters, ti_3params.so has 3"},
        {"a chunk", chunkBytes, kExitBadInput, "as a chunk of the plug-in's own, and ti_3params.so takes none"},
        {"truncated", good.substr(0, good.size() - 5), kExitBadInput,
            "the parameter count at byte 24 is 3, which needs 12 bytes, but only 7 are left"},
        {"empty", "", kExitBadInput, "the file ends inside the chunk magic"},
        {"wrong magic", withWord(good, 0, vst_four_chars("RIFF")), kExitBadInput,
            "starts with 'RIFF', not 'CcnK'"},
        {"an unknown kind", withWord(good, 8, vst_four_chars("FxZz")), kExitBadInput,
            "none of 'FxCk', 'FPCh', 'FxBk' and 'FBCh'"},
        {"a count past the end", withWord(good, 24, 0x10000000), kExitBadInput,
            "the parameter count at byte 24 is 268435456"},
        {"a negative count", withWord(good, 24, 0xFFFFFFFF), kExitBadInput, "is negative"},
        {"a huge byte size on a short file", withWord(good.substr(0, 30), 4, 0x7FFFFFFF),
            kExitBadInput, "the file ends inside the program's name"},
        {"a huge byte size on a whole file", withWord(good, 4, 0xFFFFFFF0), kExitOK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = fFolder.Write("in.fxp", c.bytes);
        const std::string out = fFolder / "out.json";
        unlink(out.c_str());
        run = Trelk({"-q", "preset", "import", song, "--track", "keys", file, "-o", out});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        struct stat info;
        EXPECT_EQ(stat(out.c_str(), &info) == 0, c.exitCode == kExitOK);
        if (c.exitCode != kExitOK) {
            EXPECT_EQ(run.err.rfind("trelk: " + file + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
    // Nothing half-written beside the outputs.
    for (const std::string& name : fFolder.Entries())
        EXPECT_NE(name[0], '.') << name;
}

// What is wrong with the track or the command is said, with the exit code
// of the table, before any file is written.
TEST_F(PresetFiles, TellsWhyATrackHasNoPreset)
{
    ASSERT_TRUE(Offer(TestInstrument("ti_3params")));
    const std::string song = fFolder.Write("song.json", song_of("ti_3params.so"));
    const std::string missing = fFolder.Write("missing.json", song_of("ti_gone.so"));
    const std::string bare = fFolder.Write("bare.json",
        R"({"format": "trelk-song", "version": 2, "tempo": 120,
 "tracks": [{"name": "keys", "kind": "VSTi Wrap", "patterns": {"a": "A2"}}],
 "arrangement": [{"play": {"keys": "a"}}]})");
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"no such track", {song, "--track", "pad", "-o", fFolder / "x.fxp"}, kExitUsage,
            "no track \"pad\" in the song (its tracks: \"keys\", \"bass\")"},
        {"a synth track", {song, "--track", "bass", "-o", fFolder / "x.fxp"}, kExitUsage,
            "track \"bass\" is a Zp140 track: only VSTi Wrap tracks play VST instruments"},
        {"no instrument", {bare, "--track", "keys", "-o", fFolder / "x.fxp"}, kExitUsage,
            "track \"keys\" has no instrument"},
        {"an instrument not in the folder", {missing, "--track", "keys", "-o", fFolder / "x.fxp"},
            kExitAddOn, "track \"keys\": the instrument wrapper finds no instrument ti_gone.so"},
        {"another ending", {song, "--track", "keys", "-o", fFolder / "x.wav"}, kExitUsage,
            "a preset file is named .fxp (one program) or .fxb (a bank of programs)"},
        {"a song that is not there", {fFolder / "none.json", "--track", "keys", "-o",
            fFolder / "x.fxp"}, kExitUnreadable, "none.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-q", "preset", "export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = Trelk(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    struct stat info;
    EXPECT_NE(stat((fFolder / "x.fxp").c_str(), &info), 0);
    // Import says the same of the track, and of a preset file it cannot read.
    RunResult run = Trelk({"-q", "preset", "import", song, "--track", "bass", fFolder / "none.fxp",
        "-o", fFolder / "out.json"});
    EXPECT_EQ(run.exitCode, kExitUnreadable) << run.err;
    EXPECT_NE(run.err.find("none.fxp"), std::string::npos) << run.err;
}

} // namespace
