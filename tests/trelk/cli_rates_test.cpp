// trelk render at every rate it takes: a song and a MIDI file last the same
// seconds, their steps and notes start where those seconds fall, the file's
// header carries the rate, and the test add-on's tracks are made for the
// rate and the longest step the run then sends them. Rates outside the
// range are refused as a usage error.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <cmath>
#include <cstdio>

namespace {

const int kRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 192000};

double midi_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The lines the Tone add-on prints with TRELK_TONE_SAYS_FORMAT for a track
// made at rate whose longest step is longest samples, and which was sent
// that step.
std::string format_lines(int rate, double longest)
{
    char text[200];
    snprintf(text, sizeof(text),
        "tone: a track made at %d Hz for steps of at most %.2f samples\n", rate,
        static_cast<double>(static_cast<float>(longest)));
    std::string lines = text;
    snprintf(text, sizeof(text), "tone: the longest step sent was %.2f samples\n",
        static_cast<double>(static_cast<float>(longest)));
    return lines + text;
}

// The song's second section is slower: its step is the longest one.
const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 130, "tail": 0.3,
  "tracks": [{"name": "sine", "kind": "Tone", "patterns": {"a": "A4 . C5 - . E4 . ."}}],
  "arrangement": [{"play": {"sine": "a"}}, {"play": {"sine": "a"}, "tempo": 97}]})";

TEST(ProgramRates, ASongLastsItsSecondsAtEveryRate)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", kSong);
    const double fast = 60.0 / (130 * 4), slow = 60.0 / (97 * 4); // seconds a step
    const double seconds = 8 * fast + 8 * slow + 0.3;
    setenv("TRELK_TONE_SAYS_FORMAT", "1", 1);
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        const std::string out = folder / ("song-" + std::to_string(rate) + ".wav");
        RunResult run = trelk({"render", song, "-o", out, "-b", "float", "--rate",
            std::to_string(rate)});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(run.out.find(", " + std::to_string(rate) + " Hz stereo, float WAV"),
            std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find(format_lines(rate, rate * slow)), std::string::npos) << run.err;

        Audio audio = read_audio(out);
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.sampleRate, rate);
        EXPECT_NEAR(static_cast<double>(audio.frames), rate * seconds, 1.0);
        // Notes start where their steps' seconds fall (a sine's first
        // sample is 0, so it is heard a frame on), at their pitches: C5 on
        // step 2 of the first section, A4 and C5 on steps 0 and 2 of the
        // slower second one.
        const struct {
            double start; // seconds
            int note;
        } kNotes[] = {{2 * fast, 72}, {8 * fast, 69}, {8 * fast + 2 * slow, 72}};
        for (const auto& note : kNotes) {
            const double frame = note.start * rate;
            const int64_t from = std::llround(frame) - std::llround(0.02 * rate);
            EXPECT_NEAR(static_cast<double>(onset(audio.left, from, 1e-3f)), frame + 1, 1.0);
            EXPECT_NEAR(fundamental(audio.left, std::llround(frame) + 100,
                            std::llround(0.08 * rate), 100, 2000, rate),
                midi_frequency(note.note), midi_frequency(note.note) * 0.002);
        }
    }
    unsetenv("TRELK_TONE_SAYS_FORMAT");
}

TEST(ProgramRates, AMidiFileLastsItsSecondsAtEveryRate)
{
    using namespace midi;
    TestFolder folder;
    // 480 ticks a quarter: A3 for one and a half of the two quarters at
    // 100 BPM (0.9 of 1.2 s), then E4 for two at 150 BPM (0.8 s) and a
    // quarter more to the end (0.4 s).
    const std::string mid = folder.Write("tune.mid",
        header(0, 1, 480)
            + track(tempo(0, 600000) + at(0, {0x90, 57, 127}) + at(720, {0x80, 57, 0})
                + tempo(240, 400000) + at(0, {0x90, 64, 127}) + at(960, {0x80, 64, 0})
                + end(480)));
    setenv("TRELK_TONE_SAYS_FORMAT", "1", 1);
    for (int rate : kRates) {
        SCOPED_TRACE(rate);
        const std::string out = folder / ("tune-" + std::to_string(rate) + ".flac");
        RunResult run = trelk({"render", mid, "--track", "Tone", "-o", out, "--tail", "0.25",
            "--steps-per-beat", "2", "--rate", std::to_string(rate)});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(run.out.find(", " + std::to_string(rate) + " Hz stereo, 16-bit FLAC"),
            std::string::npos)
            << run.out;
        // The slower tempo, in steps of half a beat.
        EXPECT_NE(run.err.find(format_lines(rate, rate * 60.0 / (100 * 2))), std::string::npos)
            << run.err;

        Audio audio = read_audio(out);
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.sampleRate, rate);
        EXPECT_NEAR(static_cast<double>(audio.frames), rate * (2.4 + 0.25), 1.0);
        EXPECT_NEAR(static_cast<double>(onset(audio.left, std::llround(1.0 * rate), 1e-3f)),
            1.2 * rate + 1, 1.0);
        EXPECT_NEAR(fundamental(audio.left, std::llround(0.1 * rate), std::llround(0.2 * rate),
                        100, 2000, rate),
            midi_frequency(57), midi_frequency(57) * 0.002);
        EXPECT_NEAR(fundamental(audio.left, std::llround(1.3 * rate), std::llround(0.2 * rate),
                        100, 2000, rate),
            midi_frequency(64), midi_frequency(64) * 0.002);
    }
    unsetenv("TRELK_TONE_SAYS_FORMAT");
}

TEST(ProgramRates, RatesOutsideTheRangeAreUsageErrors)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", kSong);
    const struct {
        const char* rate;
        const char* message;
    } kCases[] = {
        {"21000", "--rate: trelk renders at 22050 to 192000 Hz, not 21000"},
        {"200000", "--rate: trelk renders at 22050 to 192000 Hz, not 200000"},
        {"fast", "--rate: a whole number of samples a second, 22050 to 192000 Hz, not fast"},
        {"44100.5", "--rate: a whole number of samples a second, 22050 to 192000 Hz, not"
                    " 44100.5"},
    };
    const std::vector<std::string> before = folder.Entries();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rate);
        RunResult run = trelk({"render", song, "-o", folder / "out.wav", "--rate", c.rate});
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.Entries(), before) << "a file was left behind";
    }
}

} // namespace
