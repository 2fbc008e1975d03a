// The sound-making nodes: oscillator, amplifier, filter, distortion and
// delay. Where the rounding of a value is fixed, it is compared exactly,
// against the formula written out here in its plainest form.
#include <gtest/gtest.h>

#include <deverb.h>
#include <vca303.h>
#include <vcf303.h>
#include <vco303.h>

#include "probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

uint32
Bits(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Drives node with input in blocks of the given sizes (cycled) and returns
// what reached its output.
std::vector<float>
RenderInBlocks(Element& node, const std::vector<float>& input, const std::vector<int>& blocks)
{
    Probe sink;
    node.SetOutput(&sink);
    size_t at = 0;
    for (size_t b = 0; at < input.size(); b++) {
        int count = blocks[b % blocks.size()];
        if (at + count > input.size())
            count = int(input.size() - at);
        node.Process(input.data() + at, count, 1);
        at += count;
    }
    node.SetOutput(nullptr);
    return sink.samples;
}

const std::vector<std::vector<int>> kBlockPatterns = {{4096}, {1}, {63, 64, 65}, {256}, {7, 500}};

} // namespace

// #pragma mark - VCO303

TEST(VCO303, At441HzRampsBy140WithAPeriodOf100)
{
    VCO303 vco;
    Probe sink;
    vco.SetOutput(&sink);
    vco.Message(SM_FREQUENCY, 441.0f);
    EXPECT_EQ(vco.increment, 140.0f);
    vco.Process(nullptr, 300, 1);
    ASSERT_EQ(sink.samples.size(), 300u);
    for (int i = 0; i <= 50; i++)
        EXPECT_EQ(sink.samples[i], 140.0f * i) << i;
    // 7000 itself stays until the next step, which wraps.
    EXPECT_EQ(sink.samples[50], 7000.0f);
    EXPECT_EQ(sink.samples[51], -6860.0f);
    EXPECT_EQ(sink.samples[100], 0.0f);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(sink.samples[i + 100], sink.samples[i]) << i;
}

TEST(VCO303, IncrementIsRoundedFromDouble)
{
    const float frequencies[] = {55.0f, 110.0f, 13.75f, 1000.3f, 0.001f, 22050.0f};
    for (float f : frequencies) {
        VCO303 vco;
        vco.Message(SM_FREQUENCY, f);
        EXPECT_EQ(Bits(vco.increment), Bits(float(14000.0 * double(f) / 44100.0))) << f;
    }
}

TEST(VCO303, ZeroFrequencyRepeatsThePresentValue)
{
    VCO303 vco;
    Probe sink;
    vco.SetOutput(&sink);
    vco.Message(SM_FREQUENCY, 441.0f);
    vco.Process(nullptr, 10, 1);
    vco.Message(SM_FREQUENCY, 0.0f);
    vco.Process(nullptr, 5, 1);
    for (int i = 10; i < 15; i++)
        EXPECT_EQ(sink.samples[i], 1400.0f);
}

TEST(VCO303, NoteStartRestartsAtZeroAndTheRampRunsWithoutOutput)
{
    VCO303 vco;
    vco.Message(SM_FREQUENCY, 441.0f);
    vco.Process(nullptr, 7, 1);
    EXPECT_EQ(vco.phase, 980.0f);
    vco.Message(SM_NOTE_START, 10.0f);
    EXPECT_EQ(vco.phase, 0.0f);
    vco.Message(SM_RESET, 0.0f);
    ASSERT_EQ(vco.outBuf.size, 7);
    EXPECT_EQ(vco.outBuf.buf[6], 0.0f);
}

TEST(VCO303, MatchesTheDoubleStepForAnyIncrement)
{
    // Each step: p = phase + increment in double; phase = p as a float, or
    // p - 14000 as a float once p passes 7000. Increments with awkward
    // roundings, tiny ones (whose sum rounds onto 7000 just after passing
    // it) and ones beyond a whole period included.
    const float increments[] = {140.0f, 17.460318f, 3.3333333f, 0.001f, 1e-7f, 6999.5f,
        7000.0f, 13999.0f, 20000.0f, 0.0004882812f};
    for (float increment : increments) {
        for (const std::vector<int>& blocks : kBlockPatterns) {
            VCO303 vco;
            vco.increment = increment;
            vco.phase = 6999.9990f;
            std::vector<float> none(3000);
            std::vector<float> got = RenderInBlocks(vco, none, blocks);

            float phase = 6999.9990f;
            for (size_t i = 0; i < got.size(); i++) {
                ASSERT_EQ(Bits(got[i]), Bits(phase)) << "increment " << increment << " sample " << i;
                double p = double(phase) + double(increment);
                phase = float(p);
                if (p > 7000.0)
                    phase = float(p - 14000.0);
            }
            EXPECT_EQ(Bits(vco.phase), Bits(phase));
        }
    }
}

// #pragma mark - VCA303

namespace {

// The amplifier per sample, as its formula reads.
struct ReferenceVCA {
    float amp = 0.0f;
    int state = VCA303::kAttack;

    float Step(float in)
    {
        float out = in * amp;
        if (state == VCA303::kAttack) {
            amp = float(double(amp) + (0.5 - double(amp)) * double(VCA303::kAttackCoef));
        } else if (state == VCA303::kRelease) {
            double p = double(amp) * double(VCA303::kReleaseMul);
            amp = float(p);
            if (p < 0x1p-16) {
                amp = 0.0f;
                state = VCA303::kOff;
            }
        }
        return out;
    }
};

} // namespace

TEST(VCA303, ConstantsHaveTheirBitPatterns)
{
    VCA303 vca;
    EXPECT_EQ(Bits(vca.attackCoef), 0x3D65206Bu);
    EXPECT_EQ(Bits(vca.releaseMul), 0x3F7FBCD6u);
    EXPECT_EQ(vca.target, 0.5f);
    EXPECT_EQ(vca.amp, 0.0f);
    EXPECT_EQ(vca.state, VCA303::kAttack);
    EXPECT_EQ(VCA303::kOffLevel, std::ldexp(1.0, -16));
}

TEST(VCA303, AttackFromSilence)
{
    VCA303 vca;
    std::vector<float> ones(2000, 1000.0f);
    std::vector<float> out = RenderInBlocks(vca, ones, {2000});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 27.97, 0.005);
    EXPECT_NEAR(out[2], 54.37, 0.005);
    // Within 1% of the target after 80 updates, at 99% after 81.
    EXPECT_LT(out[80], 495.0f);
    EXPECT_GE(out[81], 495.0f);
    EXPECT_NEAR(out[1999], 500.0f, 0.001);
    EXPECT_LE(out[1999], 500.0f);
}

TEST(VCA303, ReleaseReachesExactZeroAndStays)
{
    VCA303 vca;
    vca.amp = 0.5f;
    vca.Message(SM_NOTE_RELEASE, 0.0f);
    std::vector<float> ones(12000, 1.0f);
    std::vector<float> out = RenderInBlocks(vca, ones, {256});
    EXPECT_EQ(out[0], 0.5f);
    // To 10% in about 51 ms.
    EXPECT_GT(out[2245], 0.05f);
    EXPECT_LE(out[2246], 0.05f);
    // Off after 10140 samples (0.23 s), and exactly silent from then on.
    EXPECT_GT(out[10139], 0.0f);
    for (size_t i = 10140; i < out.size(); i++)
        ASSERT_EQ(Bits(out[i]), 0u) << i;
    EXPECT_EQ(vca.state, VCA303::kOff);
    EXPECT_EQ(vca.amp, 0.0f);

    // A release in the off state falls back to off at the next sample.
    vca.Message(SM_NOTE_RELEASE, 0.0f);
    EXPECT_EQ(vca.state, VCA303::kRelease);
    RenderInBlocks(vca, {1.0f}, {1});
    EXPECT_EQ(vca.state, VCA303::kOff);
}

TEST(VCA303, NoteStartDuringReleaseResumesFromThePresentGain)
{
    VCA303 vca;
    std::vector<float> ones(300, 1.0f);
    RenderInBlocks(vca, ones, {300});
    vca.Message(SM_NOTE_RELEASE, 0.0f);
    RenderInBlocks(vca, ones, {300});
    const float released = vca.amp;
    ASSERT_GT(released, 0.3f);
    ASSERT_LT(released, 0.4f);

    vca.Message(SM_NOTE_START, 10.0f);
    EXPECT_EQ(vca.amp, released);
    std::vector<float> out = RenderInBlocks(vca, ones, {300});
    EXPECT_EQ(out[0], released);
    EXPECT_GT(out[1], released);
}

TEST(VCA303, WithoutAnOutputTheEnvelopeStands)
{
    VCA303 vca;
    vca.amp = 0.25f;
    const float block[4] = {1, 1, 1, 1};
    vca.Process(block, 4, 1);
    EXPECT_EQ(vca.amp, 0.25f);
    vca.Message(SM_NOTE_RELEASE, 0.0f);
    vca.Process(block, 4, 1);
    EXPECT_EQ(vca.amp, 0.25f);
}

TEST(VCA303, MatchesThePerSampleFormulaAcrossBlocksAndStates)
{
    // Attack from silence, settle, release, attack again mid-release, let
    // it switch off, start again: in several block patterns.
    std::vector<float> input(30000);
    for (size_t i = 0; i < input.size(); i++)
        input[i] = float(std::sin(double(i) * 0.01) * 9000.0);
    struct Change {
        size_t at;
        SynthMessage code;
    };
    const Change changes[] = {{900, SM_NOTE_RELEASE}, {1500, SM_NOTE_START},
        {2000, SM_NOTE_RELEASE}, {15000, SM_NOTE_START}, {15001, SM_NOTE_RELEASE},
        {27000, SM_NOTE_START}};

    for (const std::vector<int>& blocks : kBlockPatterns) {
        VCA303 vca;
        ReferenceVCA reference;
        Probe sink;
        vca.SetOutput(&sink);
        size_t at = 0;
        size_t next = 0;
        for (size_t b = 0; at < input.size(); b++) {
            size_t count = size_t(blocks[b % blocks.size()]);
            size_t until = next < std::size(changes) ? changes[next].at : input.size();
            if (at == until) {
                vca.Message(changes[next].code, 0.0f);
                reference.state = changes[next].code == SM_NOTE_START ? 0 : 1;
                next++;
                continue;
            }
            if (at + count > until)
                count = until - at;
            vca.Process(input.data() + at, int(count), 1);
            at += count;
        }
        ASSERT_EQ(sink.samples.size(), input.size());
        next = 0;
        for (size_t i = 0; i < input.size(); i++) {
            if (next < std::size(changes) && changes[next].at == i) {
                reference.state = changes[next].code == SM_NOTE_START ? 0 : 1;
                next++;
            }
            float expected = reference.Step(input[i]);
            ASSERT_EQ(Bits(sink.samples[i]), Bits(expected)) << "sample " << i;
        }
        EXPECT_EQ(Bits(vca.amp), Bits(reference.amp));
        EXPECT_EQ(vca.state, reference.state);
    }
}

TEST(VCA303, StereoBlocksAreScaledWhole)
{
    // count frames of two channels: every one of the 2 x count samples is
    // scaled and passed on (with its frame count).
    VCA303 vca;
    vca.amp = 0.5f;
    vca.state = VCA303::kOff;
    Probe sink;
    vca.SetOutput(&sink);
    std::vector<float> block(200, 2.0f);
    vca.Process(block.data(), 100, 2);
    ASSERT_EQ(sink.samples.size(), 200u);
    EXPECT_EQ(sink.events[0].count, 100);
    for (float sample : sink.samples)
        EXPECT_EQ(sample, 1.0f);
}

// #pragma mark - VCF303

namespace {

struct Controls {
    float cutoff, resonance, envmod, decay;
};

void
Apply(VCF303& vcf, const Controls& c)
{
    vcf.Cutoff(c.cutoff);
    vcf.Resonance(c.resonance);
    vcf.Envmod(c.envmod);
    vcf.Decay(c.decay);
}

// The derived values and tables as the formulas read, in double with the
// stated roundings to float, at a sample rate: the angle per Hz is pi /
// rate, the decay's seconds are counted in samples of the rate, and a table
// entry covers round(64 x rate / 44100) samples (at least one).
struct ReferenceFilter {
    explicit ReferenceFilter(const Controls& c, double rate = 44100.0)
    {
        const double K = std::numbers::pi / rate;
        step = std::max(1, int(std::lround(64.0 * rate / 44100.0)));
        const double cut = c.cutoff, q = c.resonance, e = c.envmod;
        const float high = float(std::exp(2.1553 * cut + (1.5876 * e + 6.109) - 1.2 * (1 - q)));
        const float low = float(std::exp(2.1553 * cut + (5.613 - 0.8 * e) - 0.7696 * (1 - q)));
        envBase = float(K * low);
        envDepth = float(float(K * high) - envBase);
        const float t = float(2.3 * c.decay + 0.2);
        decayMul = float(std::pow(0.1, 1 / (t * rate)));
        const double P = std::pow(double(decayMul), step);
        Q = float(std::exp(3.455 * c.resonance - 1.2));
        float value = envDepth;
        for (int k = 0; k < 1024; k++) {
            double w = double(envBase) + double(value);
            float r = float(std::exp(-w / Q));
            value = float(P * value);
            poleCos[k] = float(2 * std::cos(2 * w) * r);
            poleSq[k] = float(-double(r) * r);
        }
    }
    int step;
    float envBase, envDepth, decayMul, Q;
    float poleCos[1024], poleSq[1024];
};

void
ExpectTablesEqual(const VCF303& vcf, const ReferenceFilter& reference)
{
    ASSERT_EQ(vcf.poleCos.size, 1024);
    ASSERT_EQ(vcf.poleSq.size, 1024);
    for (int k = 0; k < 1024; k++) {
        ASSERT_EQ(Bits(vcf.poleCos.buf[k]), Bits(reference.poleCos[k])) << "poleCos " << k;
        ASSERT_EQ(Bits(vcf.poleSq.buf[k]), Bits(reference.poleSq[k])) << "poleSq " << k;
    }
}

} // namespace

TEST(VCF303, DerivedValuesAtTheEndsOfTheControls)
{
    struct Case {
        float control;
        double envBase, envDepth, decayMul, poleCos0, poleSq0;
        double tolerance; // of the smaller values, relative
    };
    // With every control at 0 and at 1 the filter derives these envelope,
    // decay and pole values, given here to about seven digits; at 1 the
    // envelope's base and depth are left to the sweep below.
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0090401, 0.00061291, 0.99973899, 1.936557, -0.9379129, 1e-5},
        {1.0f, unknown, unknown, 0.99997914, -1.573532, -0.7529071, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        VCF303 vcf;
        Apply(vcf, {c.control, c.control, c.control, c.control});
        Probe sink;
        vcf.SetOutput(&sink);
        const float silence[1] = {0.0f};
        vcf.Process(silence, 1, 1);

        if (!std::isnan(c.envBase)) {
            EXPECT_NEAR(float(vcf.envBase), c.envBase, c.envBase * c.tolerance);
            EXPECT_NEAR(float(vcf.envDepth), c.envDepth, c.envDepth * c.tolerance);
        }
        EXPECT_NEAR(float(vcf.decayMul), c.decayMul, 1e-8);
        EXPECT_NEAR(vcf.poleCos.buf[0], c.poleCos0, 1e-6);
        EXPECT_NEAR(vcf.poleSq.buf[0], c.poleSq0, 1e-7);
    }

    // The sweep's frequencies: about 135.5 Hz down to 126.9 Hz at all 0,
    // about 18994 Hz down to 1062 Hz at all 1, and 450 Hz to 274 Hz at
    // envmod 0 with resonance 1.
    struct Sweep {
        Controls controls;
        double top, bottom;
    };
    const Sweep sweeps[] = {
        {{0, 0, 0, 0}, 135.5, 126.9},
        {{1, 1, 1, 1}, 18994, 1062},
        {{0, 1, 0, 0}, 450, 274},
    };
    for (const Sweep& s : sweeps) {
        VCF303 vcf;
        Apply(vcf, s.controls);
        const double perHz = VCF303::kAnglePerHz;
        EXPECT_NEAR((float(vcf.envBase) + float(vcf.envDepth)) / perHz, s.top, s.top * 0.002);
        EXPECT_NEAR(float(vcf.envBase) / perHz, s.bottom, s.bottom * 0.002);
        EXPECT_GT(float(vcf.envDepth), 0.0f);
    }
    EXPECT_EQ(VCF303::kAnglePerHz, std::numbers::pi / 44100.0);
}

TEST(VCF303, DerivedValuesAndTablesAreRoundedAsStated)
{
    const Controls settings[] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.3f, 0.8f, 0.2f, 0.9f},
        {0.0078125f, 0.9921875f, 0.25f, 0.0f}, {1, 0, 1, 0}};
    for (const Controls& c : settings) {
        SCOPED_TRACE(testing::Message() << c.cutoff << " " << c.resonance << " " << c.envmod
                                        << " " << c.decay);
        VCF303 vcf;
        Apply(vcf, c);
        const ReferenceFilter reference(c);
        EXPECT_EQ(Bits(vcf.envBase), Bits(reference.envBase));
        EXPECT_EQ(Bits(vcf.envDepth), Bits(reference.envDepth));
        EXPECT_EQ(Bits(vcf.decayMul), Bits(reference.decayMul));
        EXPECT_EQ(float(vcf.getDecay()), c.decay);
        Probe sink;
        vcf.SetOutput(&sink);
        const float silence[1] = {0.0f};
        vcf.Process(silence, 1, 1);
        ExpectTablesEqual(vcf, reference);
    }
}

TEST(VCF303, ASetterTakesEffectAtTheNextBlock)
{
    VCF303 vcf;
    Probe sink;
    vcf.SetOutput(&sink);
    const float silence[4] = {0, 0, 0, 0};
    vcf.Process(silence, 4, 1);
    EXPECT_EQ(vcf.dirty.load(), 0);
    const float before = vcf.poleCos.buf[0];

    vcf.Cutoff(1.0f);
    EXPECT_EQ(vcf.dirty.load(), 1);
    // The tables are the rendering thread's: a setter leaves them alone.
    EXPECT_EQ(vcf.poleCos.buf[0], before);
    vcf.Process(silence, 4, 1);
    EXPECT_EQ(vcf.dirty.load(), 0);
    ExpectTablesEqual(vcf, ReferenceFilter({1, 0, 0, 0}));
}

TEST(VCF303, ConstantInputSettlesAtItself)
{
    const Controls settings[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 1, 0, 0}, {0, 1, 1, 1}};
    for (const Controls& c : settings) {
        VCF303 vcf;
        Apply(vcf, c);
        std::vector<float> constant(120000, 1000.0f);
        std::vector<float> out = RenderInBlocks(vcf, constant, {4096});
        // Exactly 1000 but for the rounding of each output to a float, which
        // the filter's feedback multiplies by up to 1 / (1 - a - b).
        EXPECT_NEAR(out.back(), 1000.0f, 0.05f) << c.cutoff << " " << c.resonance;
    }
}

TEST(VCF303, MatchesTheRecursionAcrossBlocksAndTheSweep)
{
    // A note start in the middle, the sweep running past its end (65536
    // samples at 44100 Hz), blocks that cut the table steps anywhere; at
    // rates whose table steps are 64, 32, one sample, and an odd 139
    // samples long.
    const Controls c = {0.4f, 0.9f, 0.7f, 0.3f};
    const double kRates[] = {44100.0, 22050.0, 1000.0, 96000.0};
    for (double rate : kRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const ReferenceFilter reference(c, rate);
        const size_t noteStart = 5000;
        const int sweepEnd = 1024 * reference.step - 1;
        std::vector<float> input(noteStart + size_t(sweepEnd) + 10000);
        for (size_t i = 0; i < input.size(); i++)
            input[i] = float(std::fmod(double(i) * 31.7, 14000.0) - 7000.0);

        for (const std::vector<int>& blocks : kBlockPatterns) {
            VCF303 vcf;
            if (rate != 44100.0)
                vcf.SetSampleRate(rate);
            Apply(vcf, c);
            EXPECT_EQ(vcf.TableStep(), reference.step);
            Probe sink;
            vcf.SetOutput(&sink);
            size_t at = 0;
            for (size_t b = 0; at < input.size(); b++) {
                size_t count = size_t(blocks[b % blocks.size()]);
                if (at < noteStart && at + count > noteStart)
                    count = noteStart - at;
                if (at + count > input.size())
                    count = input.size() - at;
                if (at == noteStart)
                    vcf.Message(SM_NOTE_START, 0.0f);
                vcf.Process(input.data() + at, int(count), 1);
                at += count;
            }
            ASSERT_EQ(sink.samples.size(), input.size());

            float y1 = 0, y2 = 0;
            int pos = 0;
            for (size_t i = 0; i < input.size(); i++) {
                if (i == noteStart)
                    pos = 0;
                const double a = reference.poleCos[pos / reference.step];
                const double b = reference.poleSq[pos / reference.step];
                const float y = float((1 - a - b) * input[i] + (a * y1 + b * y2));
                ASSERT_EQ(Bits(sink.samples[i]), Bits(y)) << "sample " << i;
                y2 = y1;
                y1 = y;
                if (pos < sweepEnd)
                    pos++;
            }
            EXPECT_EQ(Bits(vcf.y1), Bits(y1));
            EXPECT_EQ(Bits(vcf.y2), Bits(y2));
            EXPECT_EQ(vcf.envPos, sweepEnd);
            EXPECT_EQ(vcf.EnvEnd(), sweepEnd);
        }
    }
}

TEST(VCF303, NoteStartAndResetTouchOnlyTheirOwnState)
{
    VCF303 vcf;
    Probe sink;
    vcf.SetOutput(&sink);
    std::vector<float> block(100000, 3000.0f);
    vcf.Process(block.data(), int(block.size()), 1);
    EXPECT_EQ(vcf.envPos, 65535);
    const float y1 = vcf.y1, y2 = vcf.y2;
    ASSERT_NE(y1, 0.0f);

    vcf.Message(SM_NOTE_START, 0.0f);
    EXPECT_EQ(vcf.envPos, 0);
    EXPECT_EQ(vcf.y1, y1);
    EXPECT_EQ(vcf.y2, y2);

    const float cos0 = vcf.poleCos.buf[0];
    vcf.Message(SM_RESET, 0.0f);
    EXPECT_EQ(vcf.outBuf.buf[5], 0.0f);
    EXPECT_EQ(vcf.y1, y1);
    EXPECT_EQ(vcf.poleCos.buf[0], cos0);
    // Both messages went on down the chain.
    ASSERT_EQ(sink.MessagesOf(SM_NOTE_START).size(), 1u);
    ASSERT_EQ(sink.MessagesOf(SM_RESET).size(), 1u);
}

// #pragma mark - Deverb

namespace {

// A Deverb wired to a probe, fed one block.
std::vector<float>
RunDeverb(Deverb& deverb, const std::vector<float>& input)
{
    return RenderInBlocks(deverb, input, {4096});
}

std::vector<float>
Impulse(size_t length, float level)
{
    std::vector<float> block(length, 0.0f);
    block[0] = level;
    return block;
}

} // namespace

// A new delay has a 4096-sample line of silence, reads from its start, and
// sends, feeds back and distorts nothing until its controls are set.
TEST(Deverb, StartsSilentWithNothingSentOrFedBack)
{
    Deverb deverb;
    EXPECT_EQ(deverb.delayLen, 4096);
    EXPECT_EQ(deverb.readPos, 0);
    EXPECT_EQ(float(deverb.delaySend), 0.0f);
    EXPECT_EQ(float(deverb.feedback), 0.0f);
    EXPECT_EQ(float(deverb.distDepth), 0.0f);
    ASSERT_EQ(deverb.delayLine.size, 4096);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(deverb.delayLine.buf[i], 0.0f);
}

TEST(Deverb, SineTable)
{
    Deverb deverb;
    ASSERT_EQ(deverb.distTable.size, 65536);
    const float* table = deverb.distTable.buf;
    EXPECT_EQ(table[32768], 0.0f);
    EXPECT_EQ(table[49152], 1.0f);
    EXPECT_EQ(table[16384], -1.0f);
    EXPECT_EQ(Bits(table[0]), Bits(float(std::sin(-std::numbers::pi))));
    for (int i = -32768; i <= 32767; i++)
        ASSERT_EQ(Bits(table[i + 32768]), Bits(float(std::sin(std::numbers::pi * i / 32768.0))))
            << i;
}

TEST(Deverb, DistortScalesByThree)
{
    Deverb deverb;
    deverb.Distort(16384);
    EXPECT_EQ(float(deverb.distDepth), 49152.0f);
    deverb.Distort(-5);
    EXPECT_EQ(float(deverb.distDepth), -15.0f);
}

TEST(Deverb, ShapesAndClips)
{
    struct Case {
        int amount;   // Distort argument
        float input;
        float clip;   // expected clip level (exact)
        double output;
    };
    const float clipAt0 = 18000.0f;
    const float clipAt3000 = float(1000.0 / (3000.0 + 0.1) + 8000.0);
    const double k = double(float(std::sin(std::numbers::pi * 100 / 32768.0)));
    const Case cases[] = {
        {0, 20000.0f, clipAt0, 18000.0},
        {0, 40000.0f, clipAt0, 18000.0},    // first limited to 32767, then clipped
        {0, -40000.0f, clipAt0, -18000.0},
        {0, 1234.5f, clipAt0, 1234.5},      // depth 0 only clips
        {1000, 16384.0f, clipAt3000, clipAt3000}, // 19384 before the clip
        {1000, -16384.0f, clipAt3000, -clipAt3000},
        {1000, 0.0f, clipAt3000, 0.0},
        {16384, 0.0f, float(1000.0 / (49152.0 + 0.1) + 8000.0), 0.0},
        {1000, 100.0f, clipAt3000, double(float(100.0 + 3000.0 * k))},
        {1, 32767.0f, float(1000.0 / 3.1 + 8000.0), float(1000.0 / 3.1 + 8000.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " " << c.input);
        Deverb deverb;
        deverb.Distort(c.amount);
        std::vector<float> out = RunDeverb(deverb, {c.input});
        EXPECT_EQ(Bits(deverb.clipLevel), Bits(c.clip));
        EXPECT_EQ(Bits(out[0]), Bits(float(c.output)));
    }
    EXPECT_NEAR(clipAt3000, 8000.3335f, 0.0001f);
    Deverb three;
    three.Distort(1);
    RunDeverb(three, {0.0f});
    EXPECT_NEAR(three.clipLevel, 8322.58f, 0.01f);
    Deverb most;
    most.Distort(16384);
    RunDeverb(most, {0.0f});
    EXPECT_NEAR(most.clipLevel, 8000.02f, 0.001f);
}

TEST(Deverb, EchoComesBackAfterTheLengthLessOne)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    std::vector<float> out = RunDeverb(deverb, Impulse(4095 * 4, 1000.0f));
    for (size_t i = 0; i < out.size(); i++) {
        const float expected = i == 0 || i == 4095 ? 1000.0f : 0.0f;
        ASSERT_EQ(out[i], expected) << i;
    }
}

TEST(Deverb, FeedbackHalvesEachReturn)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    deverb.feedback = 0.5f;
    std::vector<float> out = RunDeverb(deverb, Impulse(4095 * 5 + 1, 1000.0f));
    float level = 1000.0f;
    for (size_t i = 0; i < out.size(); i++) {
        if (i % 4095 == 0) {
            ASSERT_EQ(out[i], level) << i;
            if (i > 0)
                level *= 0.5f;
        } else {
            ASSERT_EQ(out[i], 0.0f) << i;
        }
    }
}

TEST(Deverb, StepLengthSetsSixStepsGrowingClearsShrinkingKeeps)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    RunDeverb(deverb, std::vector<float>(100, 500.0f));
    ASSERT_EQ(deverb.delayLine.buf[50], 500.0f);

    deverb.Message(SM_STEP_LENGTH, 1000.0f);
    EXPECT_EQ(deverb.delayLen, 6000);
    ASSERT_EQ(deverb.delayLine.size, 6000);
    for (int i = 0; i < 6000; i++)
        ASSERT_EQ(deverb.delayLine.buf[i], 0.0f) << i;

    RunDeverb(deverb, std::vector<float>(100, 700.0f));
    deverb.Message(SM_STEP_LENGTH, 500.0f);
    EXPECT_EQ(deverb.delayLen, 3000);
    EXPECT_EQ(deverb.delayLine.size, 6000);
    EXPECT_EQ(deverb.delayLine.buf[150], 700.0f);

    // Growing again within the allocation clears only the newly used part.
    deverb.delayLine.buf[2999] = 1.0f;
    deverb.delayLine.buf[3000] = 2.0f;
    deverb.Message(SM_STEP_LENGTH, 600.0f);
    EXPECT_EQ(deverb.delayLen, 3600);
    EXPECT_EQ(deverb.delayLine.buf[2999], 1.0f);
    EXPECT_EQ(deverb.delayLine.buf[3000], 0.0f);
    EXPECT_EQ(deverb.delayLine.buf[150], 700.0f);

    // The length is six steps rounded to a float, then truncated.
    deverb.Message(SM_STEP_LENGTH, 5292.0f);
    EXPECT_EQ(deverb.delayLen, 31752);
    deverb.Message(SM_STEP_LENGTH, 1.1f);
    EXPECT_EQ(deverb.delayLen, int32(float(6.0 * double(1.1f))));
}

TEST(Deverb, AStepTooShortLeavesAnEchoOfOneSample)
{
    const float values[] = {0.1f, 0.0f, -9.0f, std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::infinity()};
    for (float value : values) {
        SCOPED_TRACE(value);
        Deverb deverb;
        deverb.delaySend = 1.0f;
        // Leave echoes everywhere in the old length and the read position
        // far into it.
        RunDeverb(deverb, std::vector<float>(3000, 800.0f));
        ASSERT_EQ(deverb.readPos, 3000);

        deverb.Message(SM_STEP_LENGTH, value);
        EXPECT_EQ(deverb.delayLen, 1);
        // An echo of one sample: what was sent comes back at the next
        // sample, and the old echoes are out of reach.
        std::vector<float> out = RunDeverb(deverb, {0.0f, 0.0f, 300.0f, 0.0f, 0.0f, 0.0f});
        const std::vector<float> expected = {800.0f, 0.0f, 300.0f, 300.0f, 0.0f, 0.0f};
        EXPECT_EQ(out, expected);
    }
}

TEST(Deverb, ResetSilencesTheEchoAndKeepsTheTable)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    RunDeverb(deverb, Impulse(10, 1000.0f));
    const float entry = deverb.distTable.buf[40000];
    deverb.Message(SM_RESET, 0.0f);
    std::vector<float> out = RunDeverb(deverb, std::vector<float>(8200, 0.0f));
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(deverb.distTable.buf[40000], entry);
}

TEST(Deverb, InputThatIsNotANumberStaysInsideTheTable)
{
    // Not a number cannot pick a table entry; it reads a valid one (a
    // sanitizer build would see any other), stays not a number on the way
    // out, and becomes silence in the 16-bit conversion. Infinities are
    // limited like any large value.
    Deverb deverb;
    deverb.Distort(1000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> out = RunDeverb(deverb, {nan, inf, -inf, 5.0f, -nan});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], deverb.clipLevel);
    EXPECT_EQ(out[2], -deverb.clipLevel);
    const double shaped = double(float(std::sin(std::numbers::pi * 5 / 32768.0)));
    EXPECT_EQ(out[3], float(5.0 + 3000.0 * shaped));
    EXPECT_TRUE(std::isnan(out[4]));
}

TEST(Deverb, WithoutAnOutputNothingChanges)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    const float block[3] = {100, 200, 300};
    deverb.Process(block, 3, 1);
    EXPECT_EQ(deverb.readPos, 0);
    EXPECT_EQ(deverb.outBuf.size, 0);
    EXPECT_EQ(deverb.delayLine.buf[4095], 0.0f);
}
