// A MIDI file's control changes through the program: through the Zp140
// they turn its knobs (a cutoff ramp opens the filter, heard as a rising
// spectral centroid), by the default controllers or those --cc gives, on
// the played channel only; a knob the track does not have is a usage
// error; and through a VST instrument (amsynth, when installed) pitch bend
// reaches it as MIDI, in order with the notes.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace midi;

RunResult trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

// Ticks per quarter note of the files below, at their 120 BPM: a second is
// two quarters.
constexpr int kTicks = 480;
constexpr int kRate = 44100;

// Four seconds of a bass note struck every quarter and held for three
// quarters of it, the resonance a little open and no envelope on the
// filter, so that the cutoff alone moves the sound; and a ramp of
// controller `controller` on channel `rampChannel` (1 to 16) from 0 to 127
// over those seconds.
std::string cutoff_ramp(int controller, int rampChannel)
{
    constexpr int kLength = 8 * kTicks;
    constexpr int kSteps = 128;
    std::vector<std::pair<int, std::string>> events; // tick, bytes
    for (int beat = 0; beat < kLength; beat += kTicks) {
        events.emplace_back(beat, bytes({0x90, 45, 100}));
        events.emplace_back(beat + kTicks * 3 / 4, bytes({0x80, 45, 0}));
    }
    for (int step = 0; step < kSteps; step++)
        events.emplace_back(step * kLength / kSteps,
            bytes({0xB0 | (rampChannel - 1), controller, step * 127 / (kSteps - 1)}));
    std::stable_sort(events.begin(), events.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string track = at(0, {0xB0, 71, 40}) + at(0, {0xB0, 70, 0});
    int tick = 0;
    for (const auto& [at, message] : events) {
        track += vlq(at - tick) + message;
        tick = at;
    }
    return header(0, 1, kTicks) + midi::track(track + end(kLength - tick));
}

class MidiControls : public ::testing::Test {
protected:
    // amsynth keeps files of its own in the data folder.
    void SetUp() override { ASSERT_TRUE(fFolder.BecomeHome()); }
    void TearDown() override { unsetenv("ASAN_OPTIONS"); }

    // The centroids of the first and the last second of the file rendered
    // through the Zp140.
    std::pair<double, double> Centroids(const std::string& file, std::vector<std::string> options)
    {
        const std::string input = fFolder.Write("ramp.mid", file);
        // The options come before the input, which none of them takes.
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {input, "-o", fFolder / "ramp.wav", "--track", "Zp140", "-q"});
        RunResult result = trelk(args);
        EXPECT_EQ(result.exitCode, kExitOK) << result.err;
        Audio audio = read_audio(fFolder / "ramp.wav");
        EXPECT_TRUE(audio.ok);
        if (!audio.ok || audio.frames < 4 * kRate)
            return {0, 0};
        EXPECT_GT(rms(audio.left, 0, 4 * kRate), 1e-3);
        return {spectral_centroid(audio.left, 0, kRate, kRate),
            spectral_centroid(audio.left, 3 * kRate, kRate, kRate)};
    }

    TestFolder fFolder;
};

TEST_F(MidiControls, ACutoffRampOpensTheZp140ByItsControllerOnThePlayedChannel)
{
    const struct {
        int controller, channel;
        std::vector<std::string> options;
        bool rises;
    } kCases[] = {
        // The default controller of cutoff, and one that --cc gives it.
        {74, 1, {}, true},
        {20, 1, {"--cc", "21=dist", "--cc", "20=cutoff"}, true},
        // 74 turns nothing once cutoff has another controller, and a ramp
        // on another channel than the one played is not heard.
        {74, 1, {"--cc", "20=cutoff"}, false},
        {74, 2, {"--channel", "1"}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("CC " + std::to_string(c.controller) + " on channel "
            + std::to_string(c.channel) + (c.options.empty() ? "" : " " + c.options.back()));
        const auto [first, last] = Centroids(cutoff_ramp(c.controller, c.channel), c.options);
        ASSERT_GT(first, 0);
        if (c.rises)
            EXPECT_GT(last, 2 * first) << first << " Hz to " << last << " Hz";
        else
            EXPECT_NEAR(last, first, 0.1 * first) << first << " Hz to " << last << " Hz";
    }
}

TEST_F(MidiControls, AKnobTheTrackDoesNotHaveIsAUsageErrorThatNamesItsKnobs)
{
    const std::string input = fFolder.Write("ramp.mid", cutoff_ramp(74, 1));
    RunResult result = trelk({"render", input, "-o", fFolder / "out.wav", "--track", "Zp140",
        "--cc", "74=brightness"});
    EXPECT_EQ(result.exitCode, kExitUsage);
    EXPECT_NE(result.err.find("--cc 74=brightness: the Zp140 track has no knob \"brightness\""
                              " (its knobs: tune, cutoff, reso, EnvMod, decay, delay, feedback,"
                              " dist;"),
        std::string::npos)
        << result.err;
    EXPECT_NE(access((fFolder / "out.wav").c_str(), F_OK), 0);

    result = trelk({"render", input, "-o", fFolder / "out.wav", "--track", "Zp140", "--cc",
        "128=cutoff"});
    EXPECT_EQ(result.exitCode, kExitUsage);
    EXPECT_NE(result.err.find("(0 to 127)"), std::string::npos) << result.err;

    // A song's tracks are not played by controller.
    const std::string song = fFolder.Write("song.json", R"({"format": "trelk-song",
 "version": 1, "tempo": 120, "tracks": [{"name": "b", "kind": "Zp140", "patterns": {"a": "C3"}}],
 "arrangement": [{"play": {"b": "a"}}]})");
    result = trelk({"render", song, "-o", fFolder / "out.wav", "--cc", "74=cutoff"});
    EXPECT_EQ(result.exitCode, kExitUsage);
    EXPECT_NE(result.err.find("--cc are for MIDI files"), std::string::npos) << result.err;
}

// The real instruments of the machine, when installed: amsynth bends by
// two semitones at most in its default sound, so a bend of +8191 of 8192
// raises a held note by 2 x 8191 / 8192 semitones. (Nekobi, of
// dpf-plugins-vst, plays no pitch bend at all: its sound is the same with
// a bend before or after the note.)
constexpr const char* kAmsynth = "/usr/lib/vst/amsynth_vst.so";
constexpr double kAmsynthBendSemitones = 2.0;

TEST_F(MidiControls, PitchBendReachesAVstInstrumentAndRaisesItsNoteByItsBendRange)
{
    if (access(kAmsynth, R_OK) != 0)
        GTEST_SKIP() << "amsynth is not installed";
    ASSERT_EQ(symlink(kAmsynth, (fFolder / "vsti/amsynth_vst.so").c_str()), 0);
    // In the address-sanitizer build amsynth's leaks cannot be told from
    // trelk's once its image is unloaded: the program is run without the
    // leak check here (the fixture's TearDown restores it).
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // A note held for a second and a half, bent before it starts (the bend
    // comes first at one tick, as in the file) or once it sounds, or not.
    auto pitch = [&](const std::string& before, const std::string& after) {
        const std::string file = header(0, 1, kTicks)
            + track(before + at(0, {0x90, 57, 100}) + after + at(3 * kTicks, {0x80, 57, 0})
                + end());
        const std::string input = fFolder.Write("bend.mid", file);
        RunResult result = trelk({"--vsti", fFolder / "vsti", "render", input, "-o",
            fFolder / "bend.wav", "--track", "VSTi Wrap", "--instrument", "amsynth_vst.so", "-q"});
        EXPECT_EQ(result.exitCode, kExitOK) << result.err;
        Audio audio = read_audio(fFolder / "bend.wav");
        EXPECT_TRUE(audio.ok);
        if (!audio.ok || audio.frames < kRate)
            return 0.0;
        return fundamental(audio.left, kRate / 2, kRate / 2, 50, 1000);
    };
    // Note 57 is 220 Hz; amsynth's default sound has an oscillator an
    // octave below it.
    const double plain = pitch("", "");
    EXPECT_NEAR(plain, 110.0, 110.0 * 0.02);
    const struct {
        const char* what;
        std::string before, after;
        double semitones;
    } kCases[] = {
        {"top before the note", at(0, {0xE0, 0x7F, 0x7F}), "", kAmsynthBendSemitones * 8191 / 8192},
        {"top on the note", "", at(1, {0xE0, 0x7F, 0x7F}), kAmsynthBendSemitones * 8191 / 8192},
        {"bottom on the note", "", at(1, {0xE0, 0, 0}), -kAmsynthBendSemitones},
        {"centre", at(0, {0xE0, 0, 0x40}), "", 0},
    };
    for (const auto& c : kCases) {
        const double bent = pitch(c.before, c.after);
        EXPECT_NEAR(12 * std::log2(bent / plain), c.semitones, 0.1)
            << c.what << ": " << plain << " Hz bent to " << bent << " Hz";
    }
}

} // namespace
