// The synth's output, sample for sample: a table of scenarios (sounds, step
// lengths, held notes, echo, distortion, block sizes, odd inputs to single
// elements, and songs of several tracks rendered by the trelk program) whose
// samples are compared with digests of their exact float bits, recorded from
// a build known to be right. Any change of rounding anywhere in the chain
// shows here.
//
// After a deliberate change of sound, print the new digests with
//     ZP140_PRINT_DIGESTS=1 build/tests/zp140_samples/zp140_samples_test
// and paste them into kDigests below.
#include <gtest/gtest.h>

#include <SpecialTrack.h>

#include "../zp140/song.h"

#ifndef ZP140_SAMPLES_ENGINE_ONLY
#include "../trelk/AudioCheck.h"
#include "../trelk/RunProgram.h"
#include "../trelk/TestFolder.h"
#endif

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// FNV-1a over the bit patterns of the samples, in order.
class Digest {
public:
    void Add(float sample)
    {
        uint32 bits;
        std::memcpy(&bits, &sample, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) {
            fHash ^= (bits >> shift) & 0xff;
            fHash *= 1099511628211ull;
        }
    }
    void Add(const float* samples, size_t count)
    {
        for (size_t i = 0; i < count; i++)
            Add(samples[i]);
    }
    void Add(int16 sample) { Add(float(sample)); }
    uint64_t Value() const { return fHash; }

private:
    uint64_t fHash = 14695981039346656037ull;
};

// Recorded digests, by scenario name.
const std::map<std::string, uint64_t> kDigests = {
    {"deverb: depth 1", 0x76c029872eaee99full},
    {"deverb: depth 1000", 0x85fb6ecc5fd5b32eull},
    {"deverb: depth 16384", 0xfb63e03ebb0d3be0ull},
    {"deverb: dry", 0x3a260eda1e7061b7ull},
    {"deverb: echo of one", 0x77e5217ae875f1c1ull},
    {"deverb: echo of three", 0x61b1d63e7e712132ull},
    {"dspout: odd input", 0x17763d0950f6c649ull},
    {"track: acid", 0x9362b1cbfb889047ull},
    {"track: block 1", 0x06e70524aa0eba06ull},
    {"track: block 1000", 0x65618f336b60b450ull},
    {"track: block 1024", 0x0ff4d8b20cc928ccull},
    {"track: block 12000", 0x4126518721f3f537ull},
    {"track: block 22050", 0xc74c1379dd529227ull},
    {"track: block 4096", 0x4d1ae1e752e8eadcull},
    {"track: block 4097", 0x7238c9905fabf7f5ull},
    {"track: block 5000", 0x99cddea1881b82e4ull},
    {"track: block 64", 0x6a211063a1d7d1edull},
    {"track: block 7", 0xbc08319d8fe0d9beull},
    {"track: driven", 0x5400393dfa53bef1ull},
    {"track: echo", 0x73fe6c1e83f9b3abull},
    {"track: full", 0xb54d767f349a407aull},
    {"track: held scream", 0x337fb3b4fd57387eull},
    {"track: knob moves", 0x083e39b51af04d89ull},
    {"track: no step length", 0x448e8e69825b23e9ull},
    {"track: one side", 0xad065a4d9692c071ull},
    {"track: plain", 0xe958a94c25240033ull},
    {"track: reset and notes off", 0xc9765b929b2e799aull},
    {"track: run acid", 0xda7f36fc390b0d68ull},
    {"track: scream", 0x225ca64f31002c12ull},
    {"track: step -9", 0x3e484379c1b767c0ull},
    {"track: step 0.1", 0x9f0e0bf8e86b4b40ull},
    {"track: step 1/3", 0xd7e9ebe035e83e42ull},
    {"track: step 8820.9", 0x6760f90b74cd620cull},
    {"track: step long echo", 0x172cfbc0e3e1c33eull},
    {"track: tempo changes", 0xf71e2883e51cfe6bull},
    {"track: zero gains", 0xcc2a23d26b94d23cull},
    {"trelk: acid.json 16", 0xebc4d10420921533ull},
    {"trelk: acid.json float", 0xf8ce56ad510254c3ull},
    {"trelk: gear-change.json float", 0x5a353082f8f1d3d6ull},
    {"trelk: minimal.json float", 0x83676b61a041ec55ull},
    {"trelk: three tracks 24", 0xd4edd2c9db715e80ull},
    {"trelk: three tracks float", 0x153fb75780c3e27bull},
    {"vca: odd input", 0x5d231d0c4353a146ull},
    {"vcf: odd input", 0xc13c2c1fc35d7cbdull},
    {"vco: -441 Hz", 0x33c7c9bdb897dd2aull},
    {"vco: 0 Hz", 0xdee3d4f527348615ull},
    {"vco: 0.001 Hz", 0x4dec3fceb27ac067ull},
    {"vco: 13.75 Hz", 0x6cc301b932f6f3dbull},
    {"vco: 1e+06 Hz", 0x0a1e59debbd7148aull},
    {"vco: 22050 Hz", 0xe3cd31138a7a5fa8ull},
    {"vco: 30000 Hz", 0x78558bdf556a3ffaull},
    {"vco: 441 Hz", 0xfdc6d67c710deea5ull},
    {"vco: 55 Hz", 0x20f16ac585866b4bull},
    {"vco: 6271.93 Hz", 0x26f07b4624cb6bfbull},
};

bool
Printing()
{
    return std::getenv("ZP140_PRINT_DIGESTS") != nullptr;
}

void
Check(const std::string& name, uint64_t digest)
{
    if (Printing()) {
        std::printf("    {\"%s\", 0x%016llxull},\n", name.c_str(),
            static_cast<unsigned long long>(digest));
        return;
    }
    auto found = kDigests.find(name);
    ASSERT_NE(found, kDigests.end()) << "no digest recorded for " << name;
    EXPECT_EQ(digest, found->second) << name << ": the samples differ from the recorded ones";
}

// #pragma mark - The track driven as the host drives it

using zp140_song::Sound;

const Sound kPlain = {0, 0, 0, 0, 0, 0, 0, 0};
const Sound kAcid = {0.28f, 0.82f, 0.65f, 0.45f, 0.3f, 0.35f, 2500, 0};
const Sound kScream = {0.42f, 0.9f, 0.8f, 0.3f, 0.2f, 0.45f, 15000, 12};
const Sound kFull = {1, 1, 1, 1, 1, 1, 16384, 0};
const Sound kEcho = {0.5f, 0.6f, 0.5f, 0.2f, 0.6f, 0.6f, 1000, -12};
const Sound kDriven = {0.7f, 0.3f, 0.2f, 0.9f, 0.0f, 0.0f, 16384, 5};

struct Step {
    int note;    // -1: rest
    bool held;
    float volume;
};

// A 16-step line with held notes, accents and rests.
const std::vector<Step> kLine = {
    {57, true, 1.0f}, {-1, false, 0}, {-1, false, 0}, {-1, false, 0},
    {64, false, 0.7f}, {64, false, 0.7f}, {-1, false, 0}, {69, true, 1.0f},
    {-1, false, 0}, {-1, false, 0}, {60, false, 0.7f}, {-1, false, 0},
    {57, false, 1.0f}, {69, false, 0.5f}, {62, true, 0.9f}, {-1, false, 0},
};
// Every step a note, none held, over the whole keyboard's useful range.
const std::vector<Step> kRun = {
    {24, false, 1.0f}, {36, false, 0.8f}, {48, false, 0.6f}, {60, false, 1.0f},
    {72, false, 0.8f}, {84, false, 0.6f}, {96, false, 1.0f}, {108, false, 0.4f},
    {127, false, 1.0f}, {0, false, 1.0f}, {45, false, 0.9f}, {57, false, 0.3f},
};
// Held notes only: the amplifier never closes between them.
const std::vector<Step> kHeld = {
    {45, true, 1.0f}, {-1, false, 0}, {52, true, 0.8f}, {57, true, 1.0f},
    {-1, false, 0}, {-1, false, 0}, {40, true, 0.6f}, {-1, false, 0},
};

struct Change {
    long atFrame;  // applied before the first block that starts there or later
    void (*apply)(SpecialTrack&);
};

struct TrackScenario {
    const char* name;
    Sound sound;
    const std::vector<Step>* pattern;
    long stepFrames;       // frames per step of the pattern
    float stepLength;      // sent as SM_STEP_LENGTH before the first block; NaN: none
    long blockFrames;      // the host's longest block; blocks also end at steps
    long frames;
    float gainA, gainB;
    std::vector<Change> changes;
};

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// What the host's buffers hold before the track adds into them: the mix of
// other tracks, so that the addition's rounding is seen.
float
HostMix(long frame, int channel)
{
    uint32 x = uint32(frame) * 2654435761u + uint32(channel) * 40503u;
    x ^= x >> 13;
    // Now and then a zero, of either sign: what a zero gain adds must keep
    // the sign as it should.
    if (frame % 61 == 0)
        return (x & 1) != 0 ? -0.0f : 0.0f;
    return (float(x % 20001u) - 10000.0f) / 16384.0f;
}

uint64_t
RenderTrack(const TrackScenario& s)
{
    SpecialTrack track;
    track.gainA = s.gainA;
    track.gainB = s.gainB;
    s.sound.ApplyTo(track);
    if (!std::isnan(s.stepLength))
        track.Message(SM_STEP_LENGTH, s.stepLength);

    std::vector<Note> notes(s.pattern->size());
    for (size_t i = 0; i < notes.size(); i++) {
        const Step& step = (*s.pattern)[i];
        notes[i] = Note(step.note, step.volume, step.held ? Note::kHeld : 0);
    }

    // Room before the first frame, so that Process sees an offset.
    const long lead = 3;
    std::vector<float> left(size_t(lead + s.frames)), right(size_t(lead + s.frames));
    for (size_t i = 0; i < left.size(); i++) {
        left[i] = HostMix(long(i), 0);
        right[i] = HostMix(long(i), 1);
    }
    float* channels[2] = {left.data(), right.data()};

    size_t nextChange = 0;
    long position = 0;
    while (position < s.frames) {
        while (nextChange < s.changes.size() && s.changes[nextChange].atFrame <= position)
            s.changes[nextChange++].apply(track);
        long block = s.blockFrames;
        if (position % s.stepFrames == 0) {
            const size_t step = size_t(position / s.stepFrames) % notes.size();
            if ((*s.pattern)[step].note >= 0)
                track.newVoice(&notes[step], 0);
        }
        // Every note starts on its own sample, as the host's blocks end at
        // step boundaries.
        block = std::min(block, s.stepFrames - position % s.stepFrames);
        block = std::min(block, s.frames - position);
        track.Process(channels, block, int(lead + position));
        position += block;
    }

    Digest digest;
    digest.Add(left.data(), left.size());
    digest.Add(right.data(), right.size());
    return digest.Value();
}

// A step of 5292 frames is a sixteenth at 125 BPM.
const long kStep = 5292;
const long kTwoBars = 32 * kStep;

const TrackScenario kTrackScenarios[] = {
    {"plain", kPlain, &kLine, kStep, float(kStep), 256, kTwoBars, 1, 1, {}},
    {"acid", kAcid, &kLine, kStep, float(kStep), 256, kTwoBars, 1, 1, {}},
    {"scream", kScream, &kLine, kStep, float(kStep), 256, kTwoBars, 0.4f, 0.9f, {}},
    {"full", kFull, &kLine, kStep, float(kStep), 256, kTwoBars, 1, 1, {}},
    {"echo", kEcho, &kLine, kStep, float(kStep), 256, kTwoBars, 0.8f, 0.3f, {}},
    {"driven", kDriven, &kRun, kStep, float(kStep), 256, kTwoBars, 1.3f, 0.7f, {}},
    {"zero gains", kFull, &kLine, kStep, float(kStep), 256, kTwoBars, 0.0f, -0.0f, {}},
    {"one side", kAcid, &kLine, kStep, float(kStep), 256, kTwoBars, 0.0f, 1.0f, {}},
    {"run acid", kAcid, &kRun, 2000, 2000.0f, 256, 24 * 2000, 1, 1, {}},
    {"held scream", kScream, &kHeld, 11025, 11025.0f, 1024, 16 * 11025, 1, 1, {}},
    // Block sizes: odd, short, the host's, dspOut's capacity and beyond it.
    {"block 1", kAcid, &kLine, kStep, float(kStep), 1, 4 * kStep, 1, 1, {}},
    {"block 7", kAcid, &kLine, kStep, float(kStep), 7, 8 * kStep, 1, 1, {}},
    {"block 64", kEcho, &kLine, kStep, float(kStep), 64, kTwoBars, 1, 1, {}},
    {"block 1000", kFull, &kLine, kStep, float(kStep), 1000, kTwoBars, 1, 1, {}},
    {"block 1024", kScream, &kLine, kStep, float(kStep), 1024, kTwoBars, 1, 1, {}},
    // A gate of 5000 frames closes at a different piece of a long block.
    {"block 4096", kAcid, &kLine, 22050, 40000.0f, 4096, 16 * 22050, 1, 1, {}},
    {"block 4097", kAcid, &kLine, 22050, 40000.0f, 4097, 16 * 22050, 1, 1, {}},
    {"block 5000", kEcho, &kHeld, 22050, 22050.0f, 5000, 8 * 22050, 1, 0.5f, {}},
    {"block 12000", kFull, &kLine, 22050, 22050.0f, 12000, 16 * 22050, 1, 1, {}},
    {"block 22050", kScream, &kRun, 22050, 22050.0f, 22050, 12 * 22050, 1, 1, {}},
    // Step lengths: none, fractional, shorter than an echo sample,
    // negative, and the host's step length that the pattern does not follow.
    {"no step length", kAcid, &kLine, kStep, kNone, 256, kTwoBars, 1, 1, {}},
    {"step 8820.9", kEcho, &kLine, 8820, 8820.9f, 256, 16 * 8820, 1, 1, {}},
    {"step 0.1", kEcho, &kLine, kStep, 0.1f, 256, kTwoBars, 1, 1, {}},
    {"step -9", kAcid, &kLine, kStep, -9.0f, 256, kTwoBars, 1, 1, {}},
    {"step 1/3", kFull, &kRun, 3000, 1.0f / 3.0f, 256, 12 * 3000, 1, 1, {}},
    {"step long echo", kEcho, &kLine, kStep, 40000.0f, 1024, kTwoBars, 1, 1, {}},
    // Changes between blocks: knobs, tempo (the echo grows and shrinks),
    // reset, notes off.
    {"knob moves", kAcid, &kLine, kStep, float(kStep), 256, kTwoBars, 1, 1,
        {{20000, [](SpecialTrack& t) { t.vcf.Cutoff(0.9f); t.deverb.Distort(12000); }},
         {50000, [](SpecialTrack& t) { t.vcf.Resonance(0.1f); t.vcf.Decay(1.0f); }},
         {90000, [](SpecialTrack& t) { t.deverb.delaySend = 0.9f; t.deverb.feedback = 0.95f; }},
         {120000, [](SpecialTrack& t) { t.vcf.Envmod(0.0f); t.tune = 7; }}}},
    {"tempo changes", kEcho, &kLine, kStep, float(kStep), 256, kTwoBars, 1, 1,
        {{30000, [](SpecialTrack& t) { t.Message(SM_STEP_LENGTH, 8000.0f); }},
         {60000, [](SpecialTrack& t) { t.Message(SM_STEP_LENGTH, 1500.0f); }},
         {90000, [](SpecialTrack& t) { t.Message(SM_STEP_LENGTH, 0.0f); }},
         {100000, [](SpecialTrack& t) { t.Message(SM_STEP_LENGTH, 7000.5f); }}}},
    {"reset and notes off", kEcho, &kHeld, 11025, 11025.0f, 512, 16 * 11025, 1, 1,
        {{30000, [](SpecialTrack& t) { t.Message(SM_RESET, 0.0f); }},
         {70000, [](SpecialTrack& t) { t.Message(SM_NOTES_OFF, 0.0f); }},
         {100000, [](SpecialTrack& t) { t.Reset(); }},
         {140000, [](SpecialTrack& t) { t.stopVoice(3); }}}},
};

class TrackSamples : public ::testing::TestWithParam<TrackScenario> {};

TEST_P(TrackSamples, MatchTheRecordedDigest)
{
    Check(std::string("track: ") + GetParam().name, RenderTrack(GetParam()));
}

std::string
TestName(const char* name)
{
    std::string text = name;
    for (char& c : text)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return text;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TrackSamples, ::testing::ValuesIn(kTrackScenarios),
    [](const ::testing::TestParamInfo<TrackScenario>& info) { return TestName(info.param.name); });

// #pragma mark - Single elements given odd input

// Values every stage may meet: both ends of the 16-bit scale and just past
// them, values that are not numbers, infinities, signed zeros, the
// smallest numbers, and a sweep across and beyond the scale.
std::vector<float>
OddInput()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> in = {0.0f, -0.0f, 1.0f, -1.0f, 0.9f, -0.9f, 1.9f, -1.9f, 16384.0f,
        -16384.0f, 32766.99f, 32767.0f, 32767.002f, 32767.5f, 32768.0f, -32767.0f, -32767.002f,
        -32767.5f, -32768.0f, -32768.5f, 40000.0f, -40000.0f, 1e30f, -1e30f, inf, -inf, nan,
        -nan, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 8000.0f,
        8000.02f, 18000.0f, -18000.0f, 18000.5f};
    for (float x = -41000.0f; x < 41000.0f; x += 3.71f)
        in.push_back(x);
    return in;
}

// Collects the blocks a node hands on.
class Sink : public Element {
public:
    void Process(const float* in, int count, int channels) override
    {
        if (in != nullptr)
            digest.Add(in, size_t(count) * size_t(channels));
    }
    Digest digest;
};

// Feeds the odd input through a node in blocks of several sizes.
template<typename Node>
uint64_t
Drive(Node& node, int blockSize)
{
    Sink sink;
    node.SetOutput(&sink);
    const std::vector<float> in = OddInput();
    for (size_t at = 0; at < in.size(); at += size_t(blockSize)) {
        const int count = int(std::min(in.size() - at, size_t(blockSize)));
        node.Process(in.data() + at, count, 1);
    }
    return sink.digest.Value();
}

TEST(ElementSamples, DistortionAndDelay)
{
    struct Case {
        const char* name;
        int distortion;
        float send, feedback, stepLength;
        int block;
    };
    const Case kCases[] = {
        {"dry", 0, 0, 0, 682.0f, 256},
        {"depth 1", 1, 0.5f, 0.5f, 682.0f, 256},
        {"depth 1000", 1000, 1, 0, 1.0f, 100},
        {"depth 16384", 16384, 0.7f, 0.9f, 300.0f, 4096},
        {"echo of three", 3000, 1, 1, 0.5f, 33},
        {"echo of one", 3000, 1, 1, 0.0f, 64},
    };
    for (const Case& c : kCases) {
        Deverb deverb;
        deverb.Distort(c.distortion);
        deverb.delaySend = c.send;
        deverb.feedback = c.feedback;
        deverb.Message(SM_STEP_LENGTH, c.stepLength);
        Check(std::string("deverb: ") + c.name, Drive(deverb, c.block));
    }
}

TEST(ElementSamples, FilterAmplifierAndOutput)
{
    // The filter's recursion carries a value that is not a number on for
    // good, so it gets the input without those.
    std::vector<float> finite;
    for (float x : OddInput())
        finite.push_back(std::isfinite(x) && std::fabs(x) < 1e6f ? x : 0.0f);
    {
        VCF303 filter;
        filter.Cutoff(0.6f);
        filter.Resonance(0.95f);
        filter.Envmod(0.7f);
        filter.Decay(0.1f);
        Sink sink;
        filter.SetOutput(&sink);
        for (size_t at = 0; at < finite.size(); at += 300)
            filter.Process(finite.data() + at, int(std::min<size_t>(300, finite.size() - at)), 1);
        Check("vcf: odd input", sink.digest.Value());
    }
    {
        VCA303 amplifier;
        Sink sink;
        amplifier.SetOutput(&sink);
        const std::vector<float> in = OddInput();
        for (size_t at = 0, block = 0; at < in.size(); at += 128, block++) {
            if (block % 40 == 5)
                amplifier.Message(SM_NOTE_RELEASE, 0);
            if (block % 40 == 30)
                amplifier.Message(SM_NOTE_START, 0);
            amplifier.Process(in.data() + at, int(std::min<size_t>(128, in.size() - at)), 1);
        }
        Check("vca: odd input", sink.digest.Value());
    }
    {
        DSPOut out(44100, 0, 4096);
        Digest digest;
        const std::vector<float> in = OddInput();
        for (size_t at = 0; at < in.size(); at += 1000) {
            const int count = int(std::min<size_t>(1000, in.size() - at));
            out.Process(in.data() + at, count, 1);
            for (int i = 0; i < count; i++)
                digest.Add(out.getBuffer()[i]);
        }
        Check("dspout: odd input", digest.Value());
    }
}

TEST(ElementSamples, Oscillator)
{
    const float kFrequencies[] = {441.0f, 55.0f, 0.0f, 13.75f, 6271.93f, 22050.0f, 30000.0f,
        1e6f, -441.0f, 1e-3f};
    for (float frequency : kFrequencies) {
        VCO303 vco;
        Sink sink;
        vco.SetOutput(&sink);
        vco.Message(SM_FREQUENCY, frequency);
        vco.Message(SM_NOTE_START, 0);
        for (int block = 0; block < 40; block++)
            vco.Process(nullptr, 97 * (block % 7) + 1, 1);
        char name[64];
        std::snprintf(name, sizeof name, "vco: %g Hz", double(frequency));
        Check(name, sink.digest.Value());
    }
}

#ifndef ZP140_SAMPLES_ENGINE_ONLY

// #pragma mark - Songs of several tracks through the trelk program

RunResult
Trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

std::string
Example(const std::string& name)
{
    return std::string(TRELK_SOURCE_DIR) + "/examples/" + name;
}

std::string
TrackJson(const char* name, const char* knobs, const char* pattern, const char* extra = "")
{
    return std::string(R"({"name": ")") + name + R"(", "kind": "Zp140")" + extra
        + R"(, "settings": {"fields": {)" + knobs + R"(}}, "patterns": {"p": ")" + pattern
        + R"("}})";
}

// Three tracks with every knob at an end or in between, panned apart, at
// a tempo whose step is not a whole number of frames, with a tempo change.
std::string
ThreeTrackSong()
{
    const char* open = R"("ZP_cutoff": {"float": 1}, "ZP_resonance": {"float": 1},
        "ZP_envmod": {"float": 1}, "ZP_decay": {"float": 1}, "ZP_delay": {"float": 1},
        "ZP_feedback": {"float": 0.8}, "ZP_distortion": {"float": 16384}, "ZP_tune": {"int16": -12})";
    const char* closed = R"("ZP_cutoff": {"float": 0}, "ZP_resonance": {"float": 0},
        "ZP_envmod": {"float": 0}, "ZP_decay": {"float": 0})";
    const char* middle = R"("ZP_cutoff": {"float": 0.5}, "ZP_resonance": {"float": 0.5},
        "ZP_envmod": {"float": 0.5}, "ZP_decay": {"float": 0.5}, "ZP_delay": {"float": 0.5},
        "ZP_feedback": {"float": 0.5}, "ZP_distortion": {"float": 6000}, "ZP_tune": {"int16": 3})";
    return std::string(R"({"format": "trelk-song", "version": 1, "tempo": 133, "tail": 2,
 "tracks": [)")
        + TrackJson("open", open, "C3 - C4 . | D#3~ G3 . C3 | - - A#2 C3", R"(, "gain": 0.6, "pan": -0.7)")
        + ", " + TrackJson("closed", closed, "C2 . C2 C3 | . . G2 - | C2 . . .", R"(, "gain": 1.2)")
        + ", " + TrackJson("middle", middle, ". E4:0.5 . G4 | C5~ . E4:0.8 - | . . D4 .", R"(, "pan": 0.5)")
        + R"(], "arrangement": [{"play": {"open": "p", "closed": "p"}, "repeat": 3},
 {"play": {"open": "p", "closed": "p", "middle": "p"}, "repeat": 4, "tempo": 97}]})";
}

TEST(ProgramSamples, SongsOfSeveralTracks)
{
    struct Case {
        const char* name;
        std::string song;  // a path, or empty for the generated song
        const char* bits;
    };
    TestFolder folder;
    const std::string generated = folder.Write("three.json", ThreeTrackSong());
    const Case kCases[] = {
        {"acid.json float", Example("acid.json"), "float"},
        {"acid.json 16", Example("acid.json"), "16"},
        {"gear-change.json float", Example("gear-change.json"), "float"},
        {"minimal.json float", Example("minimal.json"), "float"},
        {"three tracks float", generated, "float"},
        {"three tracks 24", generated, "24"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string wav = folder / "out.wav";
        // The digests of 16 and 24-bit files are of samples rounded as they
        // are; float files are never dithered.
        RunResult run
            = Trelk({"-q", "render", c.song, "-o", wav, "-b", c.bits, "--dither", "none"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Audio audio = read_audio(wav);
        ASSERT_TRUE(audio.ok);
        ASSERT_GT(audio.frames, 44100);
        Digest digest;
        digest.Add(audio.left.data(), audio.left.size());
        digest.Add(audio.right.data(), audio.right.size());
        Check(std::string("trelk: ") + c.name, digest.Value());
    }
}

#endif // ZP140_SAMPLES_ENGINE_ONLY

} // namespace
