// Samples that are not numbers, through the program: the bass synth keeps
// a sound its knobs could give whatever number a song stores for them, and
// trelk names a track that makes samples which are not numbers (its name,
// the count, the first one's place), failing the render when the track was
// heard only so.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The program with the add-ons of one folder and a VSTi folder of the
// test's own, so that no plug-in of the machine is probed.
RunResult trelk(const TestFolder& folder, const std::string& addOns,
    std::vector<std::string> args)
{
    mkdir((folder / "vsti").c_str(), 0755);
    args.insert(args.begin(), {"--add-ons", addOns, "--vsti", folder / "vsti"});
    return run_program(TRELK_PROGRAM, args);
}

// A Zp140 line with every knob at one stored value and the tune at another.
std::string zp140_song(const std::string& unit, const std::string& depth,
    const std::string& tune)
{
    std::string fields;
    for (const char* key :
        {"ZP_cutoff", "ZP_resonance", "ZP_envmod", "ZP_decay", "ZP_delay", "ZP_feedback"})
        fields += std::string("\"") + key + "\": {\"float\": " + unit + "}, ";
    fields += "\"ZP_distortion\": {\"float\": " + depth + "}, \"ZP_tune\": {\"int16\": " + tune
        + "}";
    return R"({"format": "trelk-song", "version": 1, "tempo": 140, "tail": 0.5,
 "tracks": [{"name": "bass", "kind": "Zp140", "settings": {"fields": {)" + fields + R"(}},
   "patterns": {"a": "A2 A2 C3 - E2 A2~ A3 G2"}}],
 "arrangement": [{"play": {"bass": "a"}, "repeat": 2}]})";
}

TEST(NonFiniteProgram, SynthValuesBeyondTheirRangeSoundAsTheRangesEnds)
{
    const struct {
        const char* stored; // every knob but the tune
        const char* unit;   // what the filter, the delay and the feedback take
        const char* depth;  // what the distortion takes
        const char* tune;
        const char* tuneTaken;
    } cases[] = {
        {"90", "1", "90", "40", "12"},
        {"45", "1", "45", "-13", "-12"},
        {"-5", "0", "0", "-32768", "-12"},
        {"1e30", "1", "49152", "0", "0"},
        {"\"nan\"", "0", "0", "3", "3"},
        {"\"inf\"", "1", "49152", "12", "12"},
        {"\"-inf\"", "0", "0", "-12", "-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TestFolder folder;
        const std::string stored = folder.Write("stored.json", zp140_song(c.stored, c.stored, c.tune));
        const std::string taken
            = folder.Write("taken.json", zp140_song(c.unit, c.depth, c.tuneTaken));
        for (const char* name : {"stored", "taken"}) {
            RunResult run = trelk(folder, TRELK_BUILD_ADDON_DIR,
                {"render", folder / (std::string(name) + ".json"), "-o",
                    folder / (std::string(name) + ".wav"), "-b", "float", "-q"});
            ASSERT_EQ(run.exitCode, kExitOK) << name << ": " << run.err;
            EXPECT_EQ(run.err, "") << name;
        }
        Audio fromStored = read_audio(folder / "stored.wav");
        Audio fromTaken = read_audio(folder / "taken.wav");
        ASSERT_TRUE(fromStored.ok && fromTaken.ok);
        EXPECT_GT(fromStored.Peak(), 0.01f) << "the track must sound";
        EXPECT_EQ(fromStored.left, fromTaken.left);
        EXPECT_EQ(fromStored.right, fromTaken.right);
    }
}

// Two Tone tracks (a sine per note): one as it should be, one whose level
// the song gives.
std::string tone_pair(const std::string& level, const std::string& gain = "1")
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 120,
 "tracks": [{"name": "clean", "kind": "Tone", "patterns": {"a": "A4 C5"}},
   {"name": "lead", "kind": "Tone", "gain": )" + gain + R"(,
    "settings": {"fields": {"tone_level": {"float": )" + level + R"(}}},
    "patterns": {"a": "- E5 A5"}}],
 "arrangement": [{"play": {"clean": "a", "lead": "a"}}]})";
}

TEST(NonFiniteProgram, ATrackHeardOnlyAsSamplesThatAreNotNumbersFailsTheRender)
{
    for (const char* level : {"\"nan\"", "\"inf\""}) {
        SCOPED_TRACE(level);
        TestFolder folder;
        const std::string song = folder.Write("song.json", tone_pair(level));
        const std::string wav = folder / "out.wav";
        RunResult run = trelk(folder, TRELK_TONE_ADDON_DIR, {"render", song, "-o", wav});
        EXPECT_EQ(run.exitCode, kExitInternal) << run.err;
        // The second step of a song at 120 BPM and four steps a beat starts
        // at 0.125 s; the two steps of the track are all it plays.
        EXPECT_EQ(run.err,
            "trelk: track \"lead\" made no sound but 22050 samples that are not numbers, the"
            " first at 0:00.1 (frame 5513): its add-on failed, or its settings drive it out of"
            " its range\ntrelk: "
                + wav + " was not written\n");
        EXPECT_EQ(run.out, "");
        struct stat info;
        EXPECT_NE(stat(wav.c_str(), &info), 0) << "no file is left";
        EXPECT_EQ(folder.Entries().size(), 2u) << "the song and the VSTi folder only";
    }
}

TEST(NonFiniteProgram, ATrackHeardBesideItsSamplesThatAreNotNumbersIsWarnedOf)
{
    // Twice the largest float, at the peaks of the sine only.
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_pair("3e38", "2"));
    const std::string wav = folder / "out.wav";
    RunResult run = trelk(folder, TRELK_TONE_ADDON_DIR, {"render", song, "-o", wav, "-q"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("trelk: warning: track \"lead\" made "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" samples that are not numbers, the first at 0:00.1 (frame 55"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("; they were written as silence\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\"clean\""), std::string::npos) << run.err;
    Audio audio = read_audio(wav);
    ASSERT_TRUE(audio.ok);
    EXPECT_TRUE(audio.AllFinite());
}

} // namespace
