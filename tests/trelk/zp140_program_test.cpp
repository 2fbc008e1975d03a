// The program with the real Zp140 add-on: the example songs render to
// music at the pitches they say, a note starts on its step's first sample,
// the step length reaches the synth (its echo follows the tempo), held notes
// sound through, pan sounds on its side, and resaving loses nothing.
#include <ExitCodes.h>
#include <MessageJson.h>
#include <SongFile.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <cmath>

namespace {

RunResult trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

std::string example(const std::string& name)
{
    return std::string(TRELK_SOURCE_DIR) + "/examples/" + name;
}

// The pitch the synth gives a note number: 57 is 55 Hz.
double zp140_frequency(int note, int tune = 0)
{
    return 55.0 * std::pow(2.0, (note + tune - 57) / 12.0);
}

Song read_song(const std::string& path, SongDocument* document)
{
    Song song;
    SongError error;
    EXPECT_TRUE(load_song(path, &song, document, &error)) << error.Text();
    return song;
}

int64_t song_length(const Song& song)
{
    Timeline timeline;
    compile_song(song, &timeline);
    return timeline.Length();
}

std::string one_track(const std::string& steps, const std::string& settings,
    const std::string& arrangement = "", double tempo = 120, const std::string& track = "")
{
    return R"({"format": "trelk-song", "version": 1, "tempo": )" + std::to_string(tempo) + R"(,
 "tracks": [{"name": "b", "kind": "Zp140")" + track + R"(, "settings": {"fields": {)" + settings
        + R"(}}, "patterns": {"a": ")" + steps + R"("}}],
 "arrangement": [)" + (arrangement.empty() ? R"({"play": {"b": "a"}})" : arrangement) + "]}";
}

const char* const kKnobs = R"("ZP_cutoff": {"float": 0.5}, "ZP_resonance": {"float": 0.5},
    "ZP_envmod": {"float": 0.5}, "ZP_decay": {"float": 0.5})";

class Examples : public ::testing::TestWithParam<const char*> {};

TEST_P(Examples, RenderToMusic)
{
    TestFolder folder;
    SongDocument document;
    Song song = read_song(example(GetParam()), &document);
    std::string wav = folder / "out.wav";
    RunResult run = trelk({"render", example(GetParam()), "-o", wav});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    // No word of trelk's (nothing clipped); what the add-ons print comes
    // on standard error too.
    EXPECT_EQ(run.err.find("trelk: "), std::string::npos) << run.err;
    Audio audio = read_audio(wav);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.frames, song_length(song));
    EXPECT_TRUE(audio.AllFinite());
    EXPECT_GT(rms(audio.left, 0, audio.frames), 0.03);
    EXPECT_GT(rms(audio.right, 0, audio.frames), 0.03);
    EXPECT_LT(audio.Peak(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Songs, Examples,
    ::testing::Values("acid.json", "minimal.json", "gear-change.json"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// The intro of acid.json plays the bass line alone: the fundamental of each
// of its note steps is the pitch its step names, read from the song.
TEST(Zp140Program, TheAcidLineIsAtThePitchesTheSongSays)
{
    TestFolder folder;
    SongDocument document;
    Song song = read_song(example("acid.json"), &document);
    const SongSection& intro = song.arrangement[0];
    int32 acid = song.FindTrack("acid");
    ASSERT_GE(acid, 0);
    for (size_t t = 0; t < song.tracks.size(); t++)
        ASSERT_EQ(intro.PatternOf(static_cast<int32>(t)) >= 0, static_cast<int32>(t) == acid)
            << "the intro plays the line alone";
    const SongPattern& pattern = song.tracks[acid].patterns[intro.PatternOf(acid)];
    int16 tune = 0;
    song.tracks[acid].settings.FindInt16("ZP_tune", &tune);

    ASSERT_EQ(trelk({"render", example("acid.json"), "-o", folder / "acid.wav"}).exitCode, kExitOK);
    Audio audio = read_audio(folder / "acid.wav");
    ASSERT_TRUE(audio.ok);
    const double step = 44100.0 * 60 / (song.tempo * song.stepsPerBeat);
    int checked = 0;
    int sounding = -1;
    for (size_t s = 0; s < pattern.steps.size(); s++) {
        const SongStep& current = pattern.steps[s];
        if (current.kind == SongStep::kNote)
            sounding = current.note;
        else if (current.kind == SongStep::kRest)
            sounding = -1;
        if (sounding < 0)
            continue;
        SCOPED_TRACE("step " + std::to_string(s + 1) + ", note " + note_name(sounding));
        int64_t start = std::llround(s * step) + 200;
        double expected = zp140_frequency(sounding, tune);
        EXPECT_NEAR(fundamental(audio.left, start, std::llround(step) - 400, 25, 1000), expected,
            expected * 0.01);
        checked++;
    }
    EXPECT_GE(checked, 12);
}

// The same note one step later is the same samples, exactly one step of
// frames later: it starts on its step's first sample (here 3 steps of 5512.5
// frames: frame 16538).
TEST(Zp140Program, ANoteStartsOnItsStepsFirstSample)
{
    TestFolder folder;
    folder.Write("first.json", one_track("C4 . . . . . . .", kKnobs));
    folder.Write("fourth.json", one_track(". . . C4 . . . .", kKnobs));
    ASSERT_EQ(trelk({"render", folder / "first.json", "-o", folder / "1.wav", "-b", "float"})
                  .exitCode, kExitOK);
    ASSERT_EQ(trelk({"render", folder / "fourth.json", "-o", folder / "4.wav", "-b", "float"})
                  .exitCode, kExitOK);
    Audio first = read_audio(folder / "1.wav");
    Audio fourth = read_audio(folder / "4.wav");
    ASSERT_TRUE(first.ok && fourth.ok);
    const int64_t shift = 16538;
    ASSERT_GT(rms(first.left, 0, 2000), 0.001);
    for (int64_t i = 0; i < shift; i++)
        ASSERT_EQ(fourth.left[i], 0.0f) << i;
    for (int64_t i = 0; i + shift < fourth.frames; i++)
        ASSERT_EQ(fourth.left[i + shift], first.left[i]) << i;
}

// The echo is six steps long: where it comes back shows the step length
// the synth was sent, before the first block and after a change of tempo.
TEST(Zp140Program, TheEchoFollowsTheTempo)
{
    struct Case {
        const char* name;
        std::string song;
        double noteAt;     // frame of the note
        double stepLength; // at the note
    };
    const std::string echo = std::string(kKnobs) + R"(, "ZP_delay": {"float": 0.6})";
    const Case kCases[] = {
        {"120.json", one_track("C4 . . . . . . . . . . . . . . .", echo), 0, 5512.5},
        {"100.json", one_track("C4 . . . . . . . . . . . . . . .", echo, "", 100), 0, 6615},
        {"change.json", one_track("C4 . . . . . . . . . . . . . . .", echo,
            R"({"length": 4}, {"play": {"b": "a"}, "tempo": 150})"), 4 * 5512.5, 4410},
    };
    TestFolder folder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        folder.Write(c.name, c.song);
        ASSERT_EQ(trelk({"render", folder / c.name, "-o", folder / "echo.wav", "-b", "float"})
                      .exitCode, kExitOK);
        Audio audio = read_audio(folder / "echo.wav");
        ASSERT_TRUE(audio.ok);
        int64_t note = onset(audio.left, 0, 0.0f);
        EXPECT_NEAR(note, c.noteAt, 8);
        // The note dies away long before its echo comes back.
        int64_t quiet = note + std::llround(3 * c.stepLength);
        ASSERT_LT(rms(audio.left, quiet, 2000), 1e-6);
        int64_t back = onset(audio.left, quiet, 0.0f);
        EXPECT_NEAR(back - note, 6 * c.stepLength, 2);
    }
}

// A note that is tied over its steps goes on sounding; a plain one is
// gated after an eighth of its step.
TEST(Zp140Program, HeldNotesSoundThrough)
{
    TestFolder folder;
    folder.Write("held.json", one_track("C4 - - - . . . .", kKnobs));
    folder.Write("plain.json", one_track("C4 . . . . . . .", kKnobs));
    folder.Write("slide.json", one_track("C4~ G4 . . . . . .", kKnobs));
    for (const char* name : {"held", "plain", "slide"}) {
        ASSERT_EQ(trelk({"render", folder / (std::string(name) + ".json"), "-o",
                      folder / (std::string(name) + ".wav")})
                      .exitCode, kExitOK);
    }
    Audio held = read_audio(folder / "held.wav");
    Audio plain = read_audio(folder / "plain.wav");
    Audio slide = read_audio(folder / "slide.wav");
    const int64_t step = 5513;
    // Steps 2 to 4 of the tied note.
    EXPECT_GT(rms(held.left, step, 3 * step - 100), 0.02);
    EXPECT_LT(rms(plain.left, step, 3 * step - 100), 0.001);
    EXPECT_NEAR(fundamental(held.left, 2 * step, step), zp140_frequency(60), 0.5);
    // The slide: C4 held into G4 with no gap at the step between them.
    EXPECT_GT(rms(slide.left, step - 200, 400), 0.02);
    EXPECT_NEAR(fundamental(slide.left, step + 200, step - 400), zp140_frequency(67), 1.0);
    // Once the held note stops (step 5), it is released.
    EXPECT_LT(rms(held.left, 6 * step, step), 0.001);
}

TEST(Zp140Program, PanSoundsOnItsSide)
{
    TestFolder folder;
    folder.Write("left.json", one_track("C4 - - -", kKnobs, "", 120, R"(, "pan": -1)"));
    folder.Write("right.json", one_track("C4 - - -", kKnobs, "", 120, R"(, "pan": 0.5)"));
    ASSERT_EQ(trelk({"render", folder / "left.json", "-o", folder / "l.wav", "-b", "float"})
                  .exitCode, kExitOK);
    ASSERT_EQ(trelk({"render", folder / "right.json", "-o", folder / "r.wav", "-b", "float"})
                  .exitCode, kExitOK);
    Audio left = read_audio(folder / "l.wav");
    Audio right = read_audio(folder / "r.wav");
    EXPECT_GT(rms(left.left, 0, left.frames), 0.02);
    EXPECT_EQ(rms(left.right, 0, left.frames), 0.0);
    for (int64_t i = 0; i < right.frames; i++)
        ASSERT_FLOAT_EQ(right.left[i], 0.5f * right.right[i]) << i;
}

// Resaving the example through the synth gives back the same settings and
// a song that renders the same samples; a song that gave only some knobs
// gets all nine.
TEST(Zp140Program, ResaveLosesNothing)
{
    TestFolder folder;
    std::string resaved = folder / "acid.json";
    ASSERT_EQ(trelk({"resave", example("acid.json"), "-o", resaved}).exitCode, kExitOK);
    ordered_json original = ordered_json::parse(slurp(example("acid.json")));
    ordered_json again = ordered_json::parse(slurp(resaved));
    EXPECT_EQ(again, original);

    ASSERT_EQ(trelk({"render", example("acid.json"), "-o", folder / "a.wav", "-b", "float"})
                  .exitCode, kExitOK);
    ASSERT_EQ(trelk({"render", resaved, "-o", folder / "b.wav", "-b", "float"}).exitCode, kExitOK);
    Audio a = read_audio(folder / "a.wav");
    Audio b = read_audio(folder / "b.wav");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_TRUE(a.left == b.left && a.right == b.right);

    ASSERT_EQ(trelk({"resave", example("minimal.json"), "-o", folder / "minimal.json"}).exitCode,
        kExitOK);
    ordered_json minimal = ordered_json::parse(slurp(folder / "minimal.json"));
    ordered_json fields = minimal["tracks"][0]["settings"]["fields"];
    std::vector<std::string> keys;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ZP_name", "ZP_cutoff", "ZP_resonance",
                        "ZP_envmod", "ZP_decay", "ZP_delay", "ZP_feedback", "ZP_distortion",
                        "ZP_tune"}));
    EXPECT_EQ(fields["ZP_cutoff"].dump(), R"({"float":0.3})");
    EXPECT_EQ(fields["ZP_distortion"].dump(), R"({"float":0.0})");
    EXPECT_EQ(fields["ZP_tune"].dump(), R"({"int16":0})");
}

TEST(Zp140Program, PlaysAMidiBassLine)
{
    using namespace midi;
    TestFolder folder;
    // 96 ticks per quarter at 120 BPM: E2, G2, A2 a quarter note each,
    // written at their pitch and moved up two octaves for the synth.
    std::string file = header(0, 1, 96)
        + track(at(0, {0x90, 40, 110}) + at(96, {0x80, 40, 0}) + at(0, {0x90, 43, 110})
            + at(96, {0x80, 43, 0}) + at(0, {0x90, 45, 110}) + at(96, {0x80, 45, 0}) + end());
    folder.Write("bass.mid", file);
    // --tail 0: the file's own length, the echo not rung out.
    RunResult run = trelk({"render", folder / "bass.mid", "--track", "Zp140", "--transpose",
        "24", "--tail", "0", "-o", folder / "bass.wav"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    Audio audio = read_audio(folder / "bass.wav");
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.frames, 3 * 22050);
    // The synth sounds two octaves below a note's name; moved up by 24 the
    // notes sound where the file wrote them: E2 82.4 Hz, G2 98 Hz, A2 110 Hz.
    const double kHz[] = {82.41, 98.0, 110.0};
    for (int n = 0; n < 3; n++)
        EXPECT_NEAR(fundamental(audio.left, n * 22050 + 1000, 20000), kHz[n], kHz[n] * 0.01) << n;
}

} // namespace
