// Both plug-ins at the sample rates hosts run at, through our lilv host and
// our VST 2 host: notes at their pitch, a note that sounds while its key is
// down and releases at its note off, the rates refused, and a MIDI file
// rendered to the last bit as the trelk program renders it at that rate.
#include "../trelk/AudioCheck.h"
#include "../trelk/MidiBuilder.h"
#include "../trelk/RunProgram.h"
#include "../trelk/TestFolder.h"
#include "Lv2Host.h"
#include "Reference.h"
#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>
#include <unistd.h>

namespace {

enum Format { kLv2, kVst };

const float kTempo = 120.0f;

// A fresh instance of the format at the rate plays the pattern in blocks
// of block frames, with the sound knobs and the host's tempo; nothing when
// the plug-in would not start.
std::optional<Stereo> play(Format format, double rate, const NotePattern& pattern, int32 block,
    int32 total, const KnobValues& knobs)
{
    if (format == kLv2) {
        Lv2World world;
        Lv2Synth synth(world, rate);
        if (synth.fInstance == nullptr)
            return std::nullopt;
        synth.SetKnobs(knobs);
        return synth.Render(pattern, block, total, kTempo);
    }
    VstSynth::sTime = {};
    VstSynth::sTime.tempo = kTempo;
    VstSynth::sTime.sampleRate = rate;
    VstSynth::sTime.flags = kVstTempoValid;
    VstSynth synth("VSTPluginMain", float(rate));
    if (synth.fEffect == nullptr)
        return std::nullopt;
    set_knobs(synth.fEffect, knobs);
    return synth.Render(pattern, block, total);
}

// The frequency of a rising wave from its upward zero crossings: a crossing
// counts once the wave has been well below zero, so that ripples near zero
// are not counted twice.
double measured_frequency(const std::vector<float>& samples, size_t from, size_t to, double rate)
{
    const float armLevel = -0.05f;
    bool armed = false;
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); i++) {
        if (samples[i] < armLevel)
            armed = true;
        if (armed && samples[i - 1] <= 0.0f && samples[i] > 0.0f) {
            armed = false;
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    }
    return crossings > 1 ? rate * (crossings - 1) / double(last - first) : 0.0;
}

float peak(const std::vector<float>& samples, size_t from, size_t to)
{
    float level = 0.0f;
    for (size_t i = from; i < to && i < samples.size(); i++)
        level = std::max(level, std::fabs(samples[i]));
    return level;
}

class PluginAtRate : public ::testing::TestWithParam<std::tuple<Format, double>> {
protected:
    Format Kind() const { return std::get<0>(GetParam()); }
    double Rate() const { return std::get<1>(GetParam()); }
    int64_t Frames(double seconds) const { return int64_t(std::llround(seconds * Rate())); }
};

TEST_P(PluginAtRate, NotesSoundAtTheirPitch)
{
    struct Case {
        uint8_t note;
        int32 tune;
        double hertz;
    };
    const Case cases[] = {{57, 0, 55.0}, {69, 0, 110.0}, {57, 12, 110.0}, {81, -12, 110.0},
        {93, 0, 440.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.note));
        SCOPED_TRACE(c.tune);
        // The filter open, so that the sawtooth's crossings are sharp.
        const KnobValues knobs = {c.tune, 128, 0, 0, 0, 0, 0, 0};
        const int32 total = int32(Frames(1.0));
        const std::optional<Stereo> out
            = play(Kind(), Rate(), {{0, 0x90, c.note, 127}}, 256, total, knobs);
        ASSERT_TRUE(out.has_value());
        const double hertz = measured_frequency(out->left, Frames(0.1), total, Rate());
        EXPECT_NEAR(hertz, c.hertz, c.hertz * 0.001);
    }
}

// A note sounds for as long as its key is down, a second here, and releases
// at its note off; a note played while another key is down slides in and
// sounds until its own note off, whatever the other key's note off says.
TEST_P(PluginAtRate, ANoteSoundsWhileItsKeyIsDown)
{
    const int64_t second = Frames(1.0);
    const NotePattern alone = {{0, 0x90, 45, 110}, {second, 0x80, 45, 0}};
    const NotePattern legato = {{0, 0x90, 45, 110}, {second / 2, 0x90, 52, 110},
        {second / 2 + 10, 0x80, 45, 0}, {second, 0x80, 52, 0}};
    for (const NotePattern* pattern : {&alone, &legato}) {
        SCOPED_TRACE(pattern == &alone ? "one note" : "legato");
        const KnobValues knobs = {0, 100, 0, 0, 0, 0, 0, 0};
        const std::optional<Stereo> out
            = play(Kind(), Rate(), *pattern, 512, int32(Frames(1.6)), knobs);
        ASSERT_TRUE(out.has_value());
        // Loud to the end of the second, still sounding right after the note
        // off (the release takes about a quarter of a second), then silent.
        EXPECT_GT(peak(out->left, Frames(0.95), second), 0.1f);
        EXPECT_GT(peak(out->left, second, second + Frames(0.01)), 0.05f);
        EXPECT_FALSE(any_sound(out->left, size_t(second + Frames(0.4))));
        EXPECT_FALSE(any_sound(out->right, size_t(second + Frames(0.4))));
    }
}

// The echo follows the step, which lasts the same time at every rate: at
// the host's 120 BPM and four steps to the beat, six steps are 0.75 s.
// With the full delay send and no feedback the echo is the dry note again,
// to the last bit, within a frame of that time (the step in frames is
// rounded to a float and the echo to whole frames).
TEST_P(PluginAtRate, TheEchoComesSixStepsLater)
{
    const KnobValues knobs = {0, 60, 60, 60, 20, 128, 0, 0};
    const size_t dry = size_t(Frames(0.45));
    const double echoAt = 0.75 * Rate();
    const std::optional<Stereo> out = play(Kind(), Rate(),
        {{0, 0x90, 45, 127}, {Frames(0.01), 0x80, 45, 0}}, 256, int32(Frames(1.3)), knobs);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(any_sound(out->left, 0, dry));
    const std::vector<float> original(out->left.begin(), out->left.begin() + dry);
    int found = 0;
    for (size_t delay = size_t(echoAt) - 2; delay <= size_t(echoAt) + 2; delay++) {
        if (std::abs(double(delay) - echoAt) > 1.5)
            continue;
        EXPECT_FALSE(any_sound(out->left, dry, delay - 1)) << delay;
        const std::vector<float> echo(out->left.begin() + delay, out->left.begin() + delay + dry);
        found += same_samples(echo, original) ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Format, double>>& info)
{
    return std::string(std::get<0>(info.param) == kLv2 ? "Lv2" : "Vst") + "At"
        + std::to_string(int(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginAtRate,
    ::testing::Combine(::testing::Values(kLv2, kVst),
        ::testing::Values(22050.0, 44100.0, 48000.0, 96000.0, 192000.0)),
    case_name);

// Outside 22050 to 192000 Hz the LV2 plug-in does not start and says why in
// the host's log; the range's ends start.
TEST(PluginRates, Lv2RefusesRatesOutsideTheRangeWithAMessage)
{
    Lv2World world;
    for (double rate : {21000.0, 200000.0, 0.0, -44100.0, std::nan("")}) {
        SCOPED_TRACE(rate);
        world.fFeatures.fMessages.clear();
        Lv2Synth synth(world, rate);
        EXPECT_EQ(synth.fInstance, nullptr);
        ASSERT_EQ(world.fFeatures.fMessages.size(), 1u);
        const std::string& message = world.fFeatures.fMessages[0];
        EXPECT_NE(message.find("#Error"), std::string::npos) << message;
        EXPECT_NE(message.find("22050 to 192000 Hz"), std::string::npos) << message;
    }
    for (double rate : {22050.0, 192000.0}) {
        world.fFeatures.fMessages.clear();
        Lv2Synth synth(world, rate);
        EXPECT_NE(synth.fInstance, nullptr) << rate;
        EXPECT_TRUE(world.fFeatures.fMessages.empty());
    }
}

// Standard error while body runs.
template<typename Body>
std::string standard_error_of(Body body)
{
    fflush(stderr);
    FILE* capture = tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    body();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;)
        text += char(c);
    fclose(capture);
    return text;
}

// Outside the range the VST 2 plug-in is silent, and says so once however
// often the host sets a rate it cannot play; back in the range it plays.
TEST(PluginRates, VstIsSilentOutsideTheRangeAndSaysSoOnce)
{
    const NotePattern note = {{0, 0x90, 45, 127}};
    std::unique_ptr<VstSynth> synth;
    const std::string said = standard_error_of([&] {
        // Opened at the first rate, then given the others.
        const float refused[] = {21000.0f, 200000.0f, 21000.0f};
        synth = std::make_unique<VstSynth>("VSTPluginMain", refused[0]);
        ASSERT_NE(synth->fEffect, nullptr);
        for (size_t i = 0; i < std::size(refused); i++) {
            const float rate = refused[i];
            if (i > 0)
                synth->SetSampleRate(rate);
            const Stereo out = synth->Render(note, 256, 4096);
            EXPECT_FALSE(any_sound(out.left)) << rate;
            EXPECT_FALSE(any_sound(out.right)) << rate;
        }
        synth->SetSampleRate(48000.0f);
        EXPECT_TRUE(any_sound(synth->Render(note, 256, 4096).left));
    });
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("21000"), std::string::npos) << said;
    EXPECT_NE(said.find("22050 to 192000 Hz"), std::string::npos) << said;
}

// #pragma mark - a MIDI file as trelk renders it

// At 120 BPM a tick of a file of 480 to the quarter note is 1/960 s; the
// notes lie on multiples of 32 ticks, which are whole frames at every rate
// tested, so that the frames here are the ones trelk rounds to.
const uint32_t kTicksPerQuarter = 480;
const int64_t kTicksPerSecond = 960;

struct FileEvent {
    uint32_t tick;
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
};

// A bass line with what a keyboard player does: a note of a second, a
// legato pair whose first key is let go late, a note off through a note on
// of velocity 0, a short quiet note, a key struck again while down, a long
// note, and a note off of a key that never sounded. The file ends with two
// seconds in which the last note releases.
const FileEvent kFileEvents[] = {
    {0, 0x90, 45, 100}, {960, 0x80, 45, 64},
    {1024, 0x90, 48, 120}, {1280, 0x90, 52, 90}, {1312, 0x80, 48, 0}, {2400, 0x90, 52, 0},
    {2560, 0x90, 57, 30}, {2592, 0x80, 57, 0},
    {2720, 0x90, 57, 127}, {2752, 0x90, 57, 80}, {3200, 0x80, 57, 0}, {3232, 0x80, 60, 0},
    {3296, 0x90, 40, 127}, {4896, 0x80, 40, 0},
};
const uint32_t kFileEndTick = 6816;

std::string midi_file()
{
    std::string events = midi::tempo(0, 500000);
    uint32_t last = 0;
    for (const FileEvent& event : kFileEvents) {
        events += midi::at(event.tick - last, {event.status, event.note, event.velocity});
        last = event.tick;
    }
    events += midi::end(kFileEndTick - last);
    return midi::header(0, 1, kTicksPerQuarter) + midi::track(events);
}

NotePattern file_pattern(double rate)
{
    NotePattern pattern;
    for (const FileEvent& event : kFileEvents) {
        const int64_t frame = int64_t(event.tick) * int64_t(rate) / kTicksPerSecond;
        pattern.push_back({frame, event.status, event.note, event.velocity});
    }
    return pattern;
}

class PluginAsTrelk : public ::testing::TestWithParam<double> {};

TEST_P(PluginAsTrelk, RendersAMidiFileToTheLastBit)
{
    const double rate = GetParam();
    TestFolder folder;
    const std::string file = folder.Write("line.mid", midi_file());
    for (int32 block : {64, 1000}) {
        SCOPED_TRACE(block);
        const std::string output = folder / ("line-" + std::to_string(block) + ".wav");
        const RunResult run = run_program(TRELK_PROGRAM,
            {"--add-ons", TRELK_BUILD_ADDON_DIR, "--quiet", "render", file, "--track", "Zp140",
                "--preset", "Init", "--rate", std::to_string(int(rate)), "--block-size", std::to_string(block),
                "--bits", "float", "--jobs", "1", "-o", output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio rendered = read_audio(output);
        ASSERT_TRUE(rendered.ok);
        ASSERT_EQ(rendered.sampleRate, int(rate));
        ASSERT_EQ(rendered.frames, int64_t(kFileEndTick) * int64_t(rate) / kTicksPerSecond);
        ASSERT_TRUE(any_sound(rendered.left));

        // The Init preset: a new synth track's sound, every knob at its start.
        const KnobValues start = {0, 0, 0, 0, 0, 0, 0, 0};
        for (Format format : {kLv2, kVst}) {
            SCOPED_TRACE(format == kLv2 ? "LV2" : "VST 2");
            const std::optional<Stereo> out
                = play(format, rate, file_pattern(rate), block, int32(rendered.frames), start);
            ASSERT_TRUE(out.has_value());
            EXPECT_TRUE(same_samples(out->left, rendered.left));
            EXPECT_TRUE(same_samples(out->right, rendered.right));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginAsTrelk, ::testing::Values(44100.0, 48000.0, 96000.0),
    [](const ::testing::TestParamInfo<double>& info) {
        return "At" + std::to_string(int(info.param));
    });

} // namespace
