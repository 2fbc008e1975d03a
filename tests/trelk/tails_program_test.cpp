// Tails and ranges through the program with the real synth: a MIDI file
// renders on until its last note has rung out (release and echo), no
// longer than 30 s after its end for a sound that never stops, and as many
// seconds as --tail says; --from and --to render bars of a song whose
// samples are those of the whole render.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <unistd.h>

namespace {

constexpr int64_t kRate = 44100;
// 100 ms of quiet that ends a tail that rings out, and its threshold.
constexpr int64_t kQuiet = kRate / 10;
constexpr float kThreshold = 3.16227766e-5f; // -90 dBFS

class Tails : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.BecomeHome()); }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args);
    }

    // Renders input to 32-bit float with the options and reads it back.
    Audio Render(const std::string& input, std::vector<std::string> options,
        const std::string& name)
    {
        std::vector<std::string> args = {"render", input, "-b", "float", "-o", fFolder / name};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = Trelk(args);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        return read_audio(fFolder / name);
    }

    // A plug-in in the test's folder of instruments; false when it is not
    // there.
    bool Offer(const std::string& path)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        return access(path.c_str(), R_OK) == 0
            && symlink(path.c_str(), (fFolder / ("vsti/" + name)).c_str()) == 0;
    }

    // One note of two seconds at 120 BPM, then the file's end: 88200 frames.
    std::string LongNote()
    {
        return fFolder.Write("long.mid",
            midi::header(0, 1, 480)
                + midi::track(midi::tempo(0, 500000) + midi::at(0, {0x90, 45, 100})
                    + midi::at(1920, {0x80, 45, 0}) + midi::end()));
    }

    TestFolder fFolder;
};

constexpr int64_t kLongNoteEnd = 2 * kRate;

// The frame after the last sample of either channel at or above -90 dBFS.
int64_t quiet_from(const Audio& audio)
{
    for (int64_t i = audio.frames - 1; i >= 0; i--) {
        if (std::fabs(audio.left[i]) >= kThreshold || std::fabs(audio.right[i]) >= kThreshold)
            return i + 1;
    }
    return 0;
}

// The render goes on past the file's end while the sound is heard, ends
// exactly 100 ms after its last sample above -90 dBFS, and keeps the frames
// of a render cut at the end sample for sample.
void expect_rings_out(const Audio& rung, const Audio& cut, int64_t end)
{
    ASSERT_TRUE(rung.ok);
    ASSERT_TRUE(cut.ok);
    ASSERT_EQ(cut.frames, end);
    EXPECT_GT(rung.frames, end + kQuiet) << "nothing rang on after the end";
    EXPECT_LT(rung.frames, end + 30 * kRate);
    EXPECT_EQ(rung.frames, quiet_from(rung) + kQuiet);
    // What rings on after the end is heard, not a trickle above the line.
    EXPECT_GT(rms(rung.left, end, kQuiet), 1e-3);
    for (int64_t i = 0; i < end; i++) {
        ASSERT_EQ(rung.left[i], cut.left[i]) << "frame " << i;
        ASSERT_EQ(rung.right[i], cut.right[i]) << "frame " << i;
    }
}

TEST_F(Tails, TheSynthsEchoRingsOutAfterTheFilesEnd)
{
    const std::string file = LongNote();
    const Audio rung = Render(file, {"--track", "Zp140", "--preset", "line"}, "rung.wav");
    const Audio cut
        = Render(file, {"--track", "Zp140", "--preset", "line", "--tail", "0"}, "cut.wav");
    expect_rings_out(rung, cut, kLongNoteEnd);
    // The echo of the line preset sounds for longer than the synth's own
    // release: a good second of it follows the end.
    EXPECT_GT(rung.frames, kLongNoteEnd + kRate);
}

TEST_F(Tails, NekobisReleaseRingsOutAfterTheFilesEnd)
{
    if (!Offer("/usr/lib/vst/Nekobi-vst.so"))
        GTEST_SKIP() << "Nekobi (dpf-plugins-vst) is not installed";
    const std::string file = LongNote();
    const std::vector<std::string> nekobi = {"--track", "VSTi Wrap", "--instrument",
        "Nekobi-vst.so"};
    std::vector<std::string> cutOptions = nekobi;
    cutOptions.insert(cutOptions.end(), {"--tail", "0"});
    expect_rings_out(Render(file, nekobi, "rung.wav"), Render(file, cutOptions, "cut.wav"),
        kLongNoteEnd);
}

// A sound that never stops (the test instrument's constant) rings out for
// 30 s and no longer; with one job and several alike.
TEST_F(Tails, ASoundThatNeverStopsEndsThirtySecondsAfterTheEnd)
{
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so"));
    const std::string file = LongNote();
    for (const char* jobs : {"1", "4"}) {
        const Audio audio = Render(file,
            {"--track", "VSTi Wrap", "--instrument", "ti_synth.so", "-j", jobs}, "forever.wav");
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.frames, kLongNoteEnd + 30 * kRate) << "jobs " << jobs;
        EXPECT_EQ(audio.left.back(), 1.0f / 64) << "jobs " << jobs;
    }
}

// A number keeps its meaning: that many seconds after the end, whatever is
// still sounding, auto for a MIDI file included.
TEST_F(Tails, ANumberOfSecondsIsRenderedAsGiven)
{
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so"));
    const std::string file = LongNote();
    const struct {
        const char* tail;
        int64_t frames;
    } kCases[] = {{"0", kLongNoteEnd}, {"2", kLongNoteEnd + 2 * kRate},
        {"0.5", kLongNoteEnd + kRate / 2}};
    for (const auto& c : kCases) {
        const Audio zp = Render(file, {"--track", "Zp140", "--preset", "line", "--tail", c.tail},
            "zp.wav");
        EXPECT_EQ(zp.frames, c.frames) << "--tail " << c.tail;
        const Audio ti = Render(file,
            {"--track", "VSTi Wrap", "--instrument", "ti_synth.so", "--tail", c.tail}, "ti.wav");
        EXPECT_EQ(ti.frames, c.frames) << "--tail " << c.tail;
    }
}

// Two Zp140 tracks with echo, bars of 16 steps at 120 BPM (88200 frames), or
// of 12 with three beats to the bar, six bars in all, and a tail.
std::string echo_song(int beatsPerBar, double tail)
{
    const std::string steps = beatsPerBar == 4 ? "C3 . C4~ C3 | . D#3 C3 - | G2 . C3~ A#2 | C3 - . G3"
                                               : "C3 . C4~ C3 | . D#3 C3 - | G2 . C3~ A#2";
    const std::string other = beatsPerBar == 4 ? "G3 - - . | . . C4 . | . . . . | D#4 - . ."
                                               : "G3 - - . | . . C4 . | D#4 - . .";
    const std::string echo = R"("settings": {"fields": {"ZP_delay": {"float": 0.3},
        "ZP_feedback": {"float": 0.6}, "ZP_decay": {"float": 0.7}}})";
    return R"({"format": "trelk-song", "version": 2, "tempo": 120, "beats-per-bar": )"
        + std::to_string(beatsPerBar) + R"(, "tail": )" + std::to_string(tail) + R"(,
  "tracks": [{"name": "a", "kind": "Zp140", )" + echo + R"(, "patterns": {"p": ")" + steps
        + R"("}},
             {"name": "b", "kind": "Zp140", )" + echo + R"(, "patterns": {"p": ")" + other
        + R"("}}],
  "arrangement": [{"play": {"a": "p", "b": "p"}, "repeat": 6}]})";
}

void expect_frames_of(const Audio& part, const Audio& whole, int64_t first, int64_t frames,
    const std::string& what)
{
    ASSERT_TRUE(part.ok) << what;
    ASSERT_EQ(part.frames, frames) << what;
    ASSERT_GE(whole.frames, first + frames) << what;
    for (int64_t i = 0; i < frames; i++) {
        ASSERT_EQ(part.left[i], whole.left[first + i]) << what << ", frame " << i;
        ASSERT_EQ(part.right[i], whole.right[first + i]) << what << ", frame " << i;
    }
}

// The bars of a range are the frames of the whole render, echoes of the
// bars before them included; a range to the end keeps the tail.
TEST_F(Tails, ARangeOfBarsHoldsTheFramesOfTheWholeRender)
{
    for (int beats : {4, 3}) {
        const std::string song = fFolder.Write("song.json", echo_song(beats, 1.5));
        const int64_t bar = beats * kRate / 2;
        const std::string what = std::to_string(beats) + " beats to the bar";
        const Audio whole = Render(song, {}, "whole.wav");
        ASSERT_EQ(whole.frames, 6 * bar + 3 * kRate / 2) << what;
        expect_frames_of(Render(song, {"--from", "3", "--to", "5"}, "part.wav"), whole, 2 * bar,
            2 * bar, what + ", bars 3 to 4");
        expect_frames_of(Render(song, {"--from", "3", "--to", "5", "-j", "1"}, "part.wav"),
            whole, 2 * bar, 2 * bar, what + ", bars 3 to 4 with one job");
        expect_frames_of(Render(song, {"--from", "6"}, "part.wav"), whole, 5 * bar,
            bar + 3 * kRate / 2, what + ", the last bar and the tail");
        expect_frames_of(Render(song, {"--from", "2", "--to", "7"}, "part.wav"), whole, bar,
            5 * bar + 3 * kRate / 2, what + ", to the end");
        expect_frames_of(Render(song, {"--to", "2"}, "part.wav"), whole, 0, bar,
            what + ", the first bar");
    }
}

// --tail auto for a song rings out after the song's own tail.
TEST_F(Tails, ASongRingsOutAfterItsOwnTail)
{
    const std::string song = fFolder.Write("song.json", echo_song(4, 0.5));
    const int64_t end = 6 * 2 * kRate + kRate / 2;
    const Audio cut = Render(song, {}, "cut.wav");
    expect_rings_out(Render(song, {"--tail", "auto"}, "rung.wav"), cut, end);
    // Rung out from bar 5 on: the same frames from there.
    const Audio rung = read_audio(fFolder / "rung.wav");
    expect_frames_of(Render(song, {"--tail", "auto", "--from", "5"}, "part.wav"), rung,
        4 * 2 * kRate, rung.frames - 4 * 2 * kRate, "--from 5");
}

TEST_F(Tails, RangesAndTailsThatCannotBeAreUsageErrors)
{
    const std::string song = fFolder.Write("song.json", echo_song(4, 1));
    const std::string file = LongNote();
    const struct {
        std::vector<std::string> args;
        std::string says;
    } kCases[] = {
        {{song, "--from", "0"}, "--from 0: give a bar, counted from 1"},
        {{song, "--from", "two"}, "--from two: give a bar, counted from 1"},
        {{song, "--to", "-3"}, "--to -3: give a bar, counted from 1"},
        {{song, "--from", "7"}, "--from 7: " + song + " has 6 bars"},
        {{song, "--to", "8"}, "--to 8: " + song + " has 6 bars, so --to is at most 7 (its end)"},
        {{song, "--from", "4", "--to", "4"}, "--from 4 --to 4: the range ends before"},
        {{song, "--from", "5", "--to", "3"}, "--from 5 --to 3: the range ends before"},
        {{file, "--track", "Zp140", "--from", "2"}, "--from and --to choose bars of a song"},
        {{file, "--track", "Zp140", "--to", "2"}, "is a MIDI file, which renders whole"},
        {{song, "--tail", "soon"}, "--tail soon: give seconds from 0 to 600, or auto"},
        {{song, "--tail", "-1"}, "--tail -1: give seconds from 0 to 600, or auto"},
        {{file, "--track", "Zp140", "--tail", "601"}, "--tail 601: give seconds"},
        {{song, "--tail", "nan"}, "--tail nan: give seconds"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = {"render", "-o", fFolder / "out.wav"};
        args.insert(args.begin() + 1, c.args.begin(), c.args.end());
        const RunResult run = Trelk(args);
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        EXPECT_EQ(run.exitCode, kExitUsage) << line << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << line << run.err;
        EXPECT_NE(access((fFolder / "out.wav").c_str(), F_OK), 0) << line;
    }
}

} // namespace
