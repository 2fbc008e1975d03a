// The sounds a track can start with: the synth's presets, which must be its
// plug-ins' programs exactly; settings files; and what a part's sound
// resolves to; and through the program, a MIDI file rendered with each
// preset sounds as a song whose track has that preset's settings.
#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <ExitCodes.h>
#include <MessageJson.h>
#include <SongFile.h>
#include <TrackSounds.h>
#include <Zp140Programs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string flattened(const BMessage& message)
{
    std::string bytes(size_t(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    return bytes;
}

float float_of(const BMessage& message, const char* key)
{
    float value = -1.0f;
    EXPECT_EQ(message.FindFloat(key, &value), B_OK) << key;
    return value;
}

std::string example(const std::string& name)
{
    return std::string(TRELK_SOURCE_DIR) + "/examples/" + name;
}

} // namespace

// The presets are read from the header the build writes; the programs come
// from the plug-ins' own table, compiled into this test, so that a preset
// that drifts from its program fails here.
TEST(Zp140Presets, AreThePluginsProgramsInOrderWithTheirValues)
{
    const std::vector<std::string> names = trelk_preset_names(kZp140Kind);
    ASSERT_EQ(names.size(), size_t(kZp140ProgramCount));
    EXPECT_EQ(names, (std::vector<std::string>{"Init", "acid", "scream", "sub", "blip", "line"}));
    for (int32 i = 0; i < kZp140ProgramCount; i++) {
        const Zp140Sound& program = kZp140Programs[i];
        SCOPED_TRACE(program.name);
        EXPECT_EQ(names[size_t(i)], program.name);
        BMessage settings;
        std::string why;
        ASSERT_TRUE(trelk_preset_settings(kZp140Kind, program.name, &settings, &why)) << why;

        // The nine keys, in the add-on's order and with its types.
        const std::vector<std::pair<std::string, type_code>> expected = {
            {"ZP_name", B_STRING_TYPE}, {"ZP_cutoff", B_FLOAT_TYPE},
            {"ZP_resonance", B_FLOAT_TYPE}, {"ZP_envmod", B_FLOAT_TYPE},
            {"ZP_decay", B_FLOAT_TYPE}, {"ZP_delay", B_FLOAT_TYPE},
            {"ZP_feedback", B_FLOAT_TYPE}, {"ZP_distortion", B_FLOAT_TYPE},
            {"ZP_tune", B_INT16_TYPE}};
        ASSERT_EQ(settings.CountNames(B_ANY_TYPE), int32(expected.size()));
        for (size_t f = 0; f < expected.size(); f++) {
            char* name = nullptr;
            type_code type = 0;
            int32 count = 0;
            ASSERT_EQ(settings.GetInfo(B_ANY_TYPE, int32(f), &name, &type, &count), B_OK);
            EXPECT_EQ(name, expected[f].first);
            EXPECT_EQ(type, expected[f].second) << name;
            EXPECT_EQ(count, 1) << name;
        }

        const char* saved = nullptr;
        ASSERT_EQ(settings.FindString("ZP_name", &saved), B_OK);
        EXPECT_STREQ(saved, "ZP140");
        // Exactly the program's floats, not near them.
        EXPECT_EQ(float_of(settings, "ZP_cutoff"), program.cutoff);
        EXPECT_EQ(float_of(settings, "ZP_resonance"), program.resonance);
        EXPECT_EQ(float_of(settings, "ZP_envmod"), program.envmod);
        EXPECT_EQ(float_of(settings, "ZP_decay"), program.decay);
        EXPECT_EQ(float_of(settings, "ZP_delay"), program.delaySend);
        EXPECT_EQ(float_of(settings, "ZP_feedback"), program.feedback);
        EXPECT_EQ(float_of(settings, "ZP_distortion"), program.distDepth);
        int16 tune = -99;
        ASSERT_EQ(settings.FindInt16("ZP_tune", &tune), B_OK);
        EXPECT_EQ(tune, program.tune);
    }

    BMessage acid;
    std::string why;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "acid", &acid, &why)) << why;
    EXPECT_EQ(float_of(acid, "ZP_cutoff"), 0.28f);
    EXPECT_EQ(float_of(acid, "ZP_distortion"), 2500.0f);
}

// The example song's synth tracks named after a program have that
// program's settings, to the byte: the default for MIDI files, "acid", is
// the sound of the song's acid line.
TEST(Zp140Presets, AreTheExampleSongsSettings)
{
    ASSERT_TRUE(trelk_preset_names(kZp140Kind).size() > 1);
    EXPECT_NE(std::string(kMidiDefaultZp140Preset), trelk_preset_names(kZp140Kind)[0])
        << "the default must not be a new track's closed filter";
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(load_song(example("acid.json"), &song, &document, &error)) << error.Text();
    int matched = 0;
    bool defaultMatched = false;
    for (const SongTrack& track : song.tracks) {
        BMessage preset;
        if (track.kind != kZp140Kind
            || !trelk_preset_settings(kZp140Kind, track.name, &preset, nullptr))
            continue;
        SCOPED_TRACE(track.name);
        ASSERT_TRUE(track.hasSettings);
        EXPECT_EQ(flattened(track.settings), flattened(preset));
        matched++;
        defaultMatched = defaultMatched || track.name == kMidiDefaultZp140Preset;
    }
    EXPECT_GE(matched, 4);
    EXPECT_TRUE(defaultMatched);
}

TEST(Zp140Presets, NamesMatchIgnoringCaseAndUnknownOnesListThePresets)
{
    BMessage exact;
    BMessage shouted;
    std::string why;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "scream", &exact, &why)) << why;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "SCREAM", &shouted, &why)) << why;
    EXPECT_EQ(flattened(exact), flattened(shouted));
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "init", &shouted, &why)) << why;

    for (const std::string name : {"screamer", "", " acid", "acid "}) {
        SCOPED_TRACE(name);
        BMessage settings;
        why.clear();
        EXPECT_FALSE(trelk_preset_settings(kZp140Kind, name, &settings, &why));
        EXPECT_NE(why.find("\"" + name + "\""), std::string::npos) << why;
        EXPECT_NE(why.find("\"Init\", \"acid\", \"scream\", \"sub\", \"blip\" and \"line\""),
            std::string::npos) << why;
    }
    BMessage settings;
    why.clear();
    EXPECT_FALSE(trelk_preset_settings("VSTi Wrap", "acid", &settings, &why));
    EXPECT_NE(why.find("no presets"), std::string::npos) << why;
    EXPECT_TRUE(trelk_preset_names("VSTi Wrap").empty());
}

// A settings file holds what a song has under a track's "settings"; a
// preset written out as one reads back as the very same message.
TEST(SettingsFile, ReadsASongsTrackSettings)
{
    TestFolder folder;
    BMessage line;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "line", &line, nullptr));
    const std::string path = folder.Write("line.json", message_to_json(line).dump(2));
    BMessage read;
    std::string why;
    ASSERT_TRUE(trelk_settings_file(path, &read, &why)) << why;
    EXPECT_EQ(flattened(read), flattened(line));

    // Written by hand, as a song has it: "what" may be left out.
    const std::string hand = folder.Write("hand.json",
        R"({"fields": {"ZP_cutoff": {"float": 0.35}, "ZP_tune": {"int16": -2}}})");
    ASSERT_TRUE(trelk_settings_file(hand, &read, &why)) << why;
    EXPECT_EQ(float_of(read, "ZP_cutoff"), 0.35f);
    int16 tune = 0;
    EXPECT_EQ(read.FindInt16("ZP_tune", &tune), B_OK);
    EXPECT_EQ(tune, -2);
}

TEST(SettingsFile, ErrorsNameTheFileLineAndColumn)
{
    TestFolder folder;
    struct Case {
        const char* content;
        // What *why starts with after the path (line and column), and a
        // piece of its message.
        const char* place;
        const char* says;
    } cases[] = {
        {"{\"fields\": {\n  \"ZP_cutoff\": {\"float\": 0.3}\n  \"ZP_tune\": 1}}", ":3:11: ", "expected"},
        {"[1, 2]", ":1:1: ", "a message is an object"},
        {"\"acid\"", ":1:1: ", "a message is an object"},
        {"{\"fields\": {},\n \"sound\": 1}", ":2:11: ", "unknown key \"sound\""},
        {"{\"fields\": {\"ZP_cutoff\":\n    {\"float\": \"loud\"}}}", ":2:15: ", ""},
        {"{\"fields\": {}, \"fields\": {}}", ":1:", "given twice"},
        {"", ":1:1: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = folder.Write("bad.json", c.content);
        BMessage settings;
        settings.AddInt32("left over", 1);
        std::string why;
        EXPECT_FALSE(trelk_settings_file(path, &settings, &why));
        EXPECT_EQ(why.rfind(path + c.place, 0), 0u) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_TRUE(settings.IsEmpty());
    }

    std::string why;
    BMessage settings;
    EXPECT_FALSE(trelk_settings_file(folder / "missing.json", &settings, &why));
    EXPECT_EQ(why.rfind(folder / "missing.json: ", 0), 0u) << why;
    EXPECT_FALSE(trelk_settings_file(folder.Path(), &settings, &why));
    EXPECT_EQ(why.rfind(folder.Path() + ": ", 0), 0u) << why;
}

TEST(PartSound, ResolvesEachSortOfSound)
{
    TestFolder folder;
    BMessage sub;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "sub", &sub, nullptr));
    const std::string file = folder.Write("sub.JSON", message_to_json(sub).dump());
    const std::string broken = folder.Write("broken.json", "{");
    BMessage blip;
    ASSERT_TRUE(trelk_preset_settings(kZp140Kind, "blip", &blip, nullptr));

    struct Case {
        std::string kind;
        std::string sound;
        bool ok;
        PartSound::Source source;
        int32 program;
        // The settings expected (flattened), or empty.
        std::string settings;
        // The origin when ok, a piece of *why when not.
        std::string text;
    } cases[] = {
        {"Zp140", "", true, PartSound::kNothing, 0, "", ""},
        {"VSTi Wrap", "", true, PartSound::kNothing, 0, "", ""},
        {"Zp140", "sub", true, PartSound::kSettings, 0, flattened(sub), "preset \"sub\""},
        {"Zp140", "Blip", true, PartSound::kSettings, 0, flattened(blip), "preset \"blip\""},
        // The plug-ins' program numbers count the presets.
        {"Zp140", "4", true, PartSound::kSettings, 0, flattened(blip), "preset \"blip\""},
        {"Zp140", "6", false, PartSound::kNothing, 0, "", "programs 0 to 5"},
        {"Zp140", "bass", false, PartSound::kNothing, 0, "", "its presets are \"Init\""},
        {"Zp140", file, true, PartSound::kSettings, 0, flattened(sub), file},
        {"VSTi Wrap", file, true, PartSound::kSettings, 0, flattened(sub), file},
        {"Tone", file, true, PartSound::kSettings, 0, flattened(sub), file},
        {"Zp140", broken, false, PartSound::kNothing, 0, "", broken + ":1:2: "},
        {"Zp140", folder / "none.json", false, PartSound::kNothing, 0, "", "none.json: "},
        {"VSTi Wrap", "0", true, PartSound::kProgram, 0, "", "program 0"},
        {"VSTi Wrap", "5", true, PartSound::kProgram, 5, "", "program 5"},
        {"VSTi Wrap", "0127", true, PartSound::kProgram, 127, "", "program 127"},
        {"VSTi Wrap", "128", false, PartSound::kNothing, 0, "", "0 to 127"},
        {"VSTi Wrap", "-1", false, PartSound::kNothing, 0, "", "0 to 127"},
        {"VSTi Wrap", "1.5", false, PartSound::kNothing, 0, "", "0 to 127"},
        {"VSTi Wrap", "99999999999999999999", false, PartSound::kNothing, 0, "", "0 to 127"},
        {"VSTi Wrap", "acid", false, PartSound::kNothing, 0, "", "0 to 127"},
        {"VSTi Wrap", "pads.fxp", false, PartSound::kNothing, 0, "",
            "VST preset files are not read yet"},
        {"Zp140", "PADS.FXP", false, PartSound::kNothing, 0, "",
            "VST preset files are not read yet"},
        {"Tone", "acid", false, PartSound::kNothing, 0, "", "settings file (.json)"},
        {"Tone", "3", false, PartSound::kNothing, 0, "", "settings file (.json)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.sound);
        PartSound sound;
        sound.source = PartSound::kProgram;
        sound.settings.AddInt32("left over", 1);
        std::string why;
        ASSERT_EQ(trelk_part_sound(c.kind, c.sound, &sound, &why), c.ok) << why;
        if (!c.ok) {
            EXPECT_NE(why.find(c.text), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(sound.source, c.source);
        EXPECT_EQ(sound.program, c.program);
        EXPECT_EQ(sound.origin, c.text);
        if (c.settings.empty())
            EXPECT_TRUE(sound.settings.IsEmpty());
        else
            EXPECT_EQ(flattened(sound.settings), c.settings);
    }
}

#ifdef TRELK_PROGRAM
namespace {

RunResult trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

// Renders and reads back the samples; empty when the run fails.
std::vector<float> render(std::vector<std::string> args, const TestFolder& folder)
{
    args.insert(args.end(), {"-b", "float", "-q", "-o", folder / "out.wav"});
    RunResult run = trelk(args);
    EXPECT_EQ(run.exitCode, kExitOK) << run.err;
    Audio audio = read_audio(folder / "out.wav");
    if (run.exitCode != kExitOK || !audio.ok)
        return {};
    std::vector<float> samples = audio.left;
    samples.insert(samples.end(), audio.right.begin(), audio.right.end());
    return samples;
}

} // namespace

// E2 held four steps, a rest, G2 and A2 two steps each, at 120 BPM and four
// steps a beat (24 ticks a step), at full velocity; the song plays the same
// notes tied over the same steps, with the same one second of tail.
TEST(PresetProgram, AMidiFileWithAPresetSoundsAsASongWithItsSettings)
{
    using namespace midi;
    TestFolder folder;
    folder.Write("line.mid", header(0, 1, 96)
        + track(at(0, {0x90, 40, 127}) + at(96, {0x80, 40, 0}) + at(96, {0x90, 43, 127})
            + at(48, {0x80, 43, 0}) + at(48, {0x90, 45, 127}) + at(48, {0x80, 45, 0}) + end(72)));
    auto song = [&](const std::string& name) {
        BMessage settings;
        EXPECT_TRUE(trelk_preset_settings(kZp140Kind, name, &settings, nullptr));
        return folder.Write(name + ".json",
            R"({"format": "trelk-song", "version": 1, "tempo": 120, "tail": 1,
  "tracks": [{"name": "bass", "kind": "Zp140", "settings": )" + message_to_json(settings).dump() + R"(,
    "patterns": {"a": "E2 - - - . . . . G2 - . . A2 - . . ."}}],
  "arrangement": [{"play": {"bass": "a"}}]})");
    };

    std::vector<std::vector<float>> renders;
    for (const std::string& name : trelk_preset_names(kZp140Kind)) {
        SCOPED_TRACE(name);
        const std::vector<float> fromMidi
            = render({"render", folder / "line.mid", "--track", "Zp140", "--preset", name,
                "--tail", "1"}, folder);
        const std::vector<float> fromSong = render({"render", song(name)}, folder);
        ASSERT_FALSE(fromMidi.empty());
        ASSERT_EQ(fromMidi.size(), fromSong.size());
        EXPECT_TRUE(fromMidi == fromSong) << "the samples differ";
        for (const std::vector<float>& other : renders)
            EXPECT_FALSE(fromMidi == other) << "two presets sound the same";
        renders.push_back(fromMidi);
    }

    // Without a preset the file plays with the default, as its song does.
    EXPECT_TRUE(render({"render", folder / "line.mid", "--track", "Zp140", "--tail", "1"}, folder)
        == render({"render", song(kMidiDefaultZp140Preset)}, folder));

    RunResult unknown = trelk({"render", folder / "line.mid", "--track", "Zp140", "--preset",
        "bass", "-o", folder / "bad.wav"});
    EXPECT_EQ(unknown.exitCode, kExitUsage);
    EXPECT_NE(unknown.err.find("\"Init\", \"acid\""), std::string::npos) << unknown.err;
}
#endif
