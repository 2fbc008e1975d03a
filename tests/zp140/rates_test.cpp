// The synth at every sample rate: the same pitch, sweep, amplifier, gate
// and echo in Hz and seconds whatever the rate a track is made for, today's
// constants to the bit at 44100 Hz, a song that sounds the same at 48000 as
// at 44100 Hz, and the echo memory made ready before audio runs.
#include <gtest/gtest.h>

#include <SpecialTrack.h>

#include "probe.h"
#include "song.h"

#include <samplerate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

using zp140_song::Sound;
using zp140_song::Stereo;

namespace {

// A sixteenth at 125 BPM: a whole number of samples at every rate below.
constexpr double kStepSeconds = 60.0 / 125.0 / 4.0;

const double kRates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

// The "acid" sound of the examples.
Sound
AcidSound()
{
    Sound sound;
    sound.cutoff = 0.28f;
    sound.resonance = 0.82f;
    sound.envmod = 0.65f;
    sound.decay = 0.45f;
    sound.delaySend = 0.3f;
    sound.feedback = 0.35f;
    sound.distortion = 2500;
    return sound;
}

// Renders frames frames of the track in blocks of at most block frames,
// into channel 0 of a fresh pair of host channels.
std::vector<float>
Render(SpecialTrack& track, long frames, long block = 256)
{
    Stereo out(frames);
    for (long at = 0; at < frames; at += block)
        track.Process(out.channels, std::min(block, frames - at), int(at));
    return out.left;
}

// #pragma mark - Measurements

// The frequency of a held note at the track's output, from its rising zero
// crossings (interpolated between samples) after the sweep has settled.
double
MeasurePitch(double rate, int noteNumber)
{
    SpecialTrack track(rate);
    track.Message(SM_STEP_LENGTH, float(rate * kStepSeconds));
    Note note(noteNumber, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    const std::vector<float> out = Render(track, long(1.5 * rate));

    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = size_t(0.25 * rate); i < out.size(); i++) {
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            const double at
                = double(i - 1) + double(out[i - 1]) / (double(out[i - 1]) - double(out[i]));
            if (first < 0)
                first = at;
            last = at;
            crossings++;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / (last - first) : 0.0;
}

// The filter's sweep, read back from its coefficient tables: each pair
// a = 2 r cos(theta), b = -r^2 gives the pole angle theta, and so the
// frequency the filter stands at in that table step. The sweep term is
// that frequency less the one the sweep falls towards.
struct Sweep {
    double topHz;         // the pole frequency at a note start
    double tenthSeconds;  // until the sweep term has fallen to a tenth
    double tableSeconds;  // the time the tables cover
};

Sweep
MeasureSweep(VCF303& vcf, double rate)
{
    const Sound sound = AcidSound();
    vcf.Cutoff(sound.cutoff);
    vcf.Resonance(sound.resonance);
    vcf.Envmod(sound.envmod);
    vcf.Decay(sound.decay);
    Probe sink;
    vcf.SetOutput(&sink);
    const float silence[1] = {0.0f};
    vcf.Process(silence, 1, 1);

    auto poleHz = [&](int k) {
        const double a = vcf.poleCos.buf[k], b = vcf.poleSq.buf[k];
        const double r = std::sqrt(-b);
        return std::acos(a / (2.0 * r)) * rate / (2.0 * std::numbers::pi);
    };
    const double baseHz = double(float(vcf.envBase)) * rate / std::numbers::pi;
    const double stepSeconds = double(vcf.TableStep()) / rate;
    const double top = poleHz(0) - baseHz;
    double tenth = std::numeric_limits<double>::infinity();
    for (int k = 1; k < VCF303::kTableSize; k++) {
        const double before = poleHz(k - 1) - baseHz, term = poleHz(k) - baseHz;
        if (term <= top / 10.0) {
            // The term falls exponentially: interpolate its logarithm.
            const double share = std::log(before / (top / 10.0)) / std::log(before / term);
            tenth = (double(k - 1) + share) * stepSeconds;
            break;
        }
    }
    vcf.SetOutput(nullptr);
    return {poleHz(0), tenth, VCF303::kTableSize * stepSeconds};
}

// The amplifier's attack to 99 % of its level and release to a tenth of
// it, in seconds, from its output for a constant input.
struct Envelope {
    double attackSeconds;
    double releaseSeconds;
};

Envelope
MeasureEnvelope(double rate)
{
    VCA303 vca;
    vca.SetSampleRate(rate);
    Probe sink;
    vca.SetOutput(&sink);
    const float kInput = 1000.0f;
    const double level = kInput * VCA303::kTarget;
    std::vector<float> block(size_t(0.1 * rate), kInput);
    vca.Message(SM_NOTE_START, 0.0f);
    vca.Process(block.data(), int(block.size()), 1);
    vca.Message(SM_NOTE_RELEASE, 0.0f);
    vca.Process(block.data(), int(block.size()), 1);

    Envelope envelope = {-1.0, -1.0};
    for (size_t i = 0; i < block.size() && envelope.attackSeconds < 0; i++) {
        if (sink.samples[i] >= 0.99 * level)
            envelope.attackSeconds = double(i) / rate;
    }
    for (size_t i = block.size(); i < sink.samples.size() && envelope.releaseSeconds < 0; i++) {
        if (sink.samples[i] <= 0.1 * level)
            envelope.releaseSeconds = double(i - block.size()) / rate;
    }
    return envelope;
}

// The delay of a single impulse through the echo, in seconds, for the step
// length a host at that rate sends.
double
MeasureEchoSeconds(double rate)
{
    Deverb deverb;
    deverb.delaySend = 1.0f;
    Probe sink;
    deverb.SetOutput(&sink);
    deverb.Message(SM_STEP_LENGTH, float(rate * kStepSeconds));
    std::vector<float> input(size_t(rate), 0.0f);
    input[0] = 1000.0f;
    for (size_t at = 0; at < input.size(); at += 512)
        deverb.Process(input.data() + at, int(std::min<size_t>(512, input.size() - at)), 1);
    for (size_t i = 1; i < sink.samples.size(); i++) {
        if (sink.samples[i] != 0.0f)
            return double(i) / rate;
    }
    return -1.0;
}

// When the gate of a note that is not held closes, in seconds: the start of
// the first block after which the amplifier is releasing.
double
MeasureGateSeconds(double rate, long block)
{
    SpecialTrack track(rate);
    track.Message(SM_STEP_LENGTH, float(rate * kStepSeconds));
    Note note(57, 1.0f);
    track.newVoice(&note, 0);
    Stereo out(block);
    for (long at = 0; at < long(rate); at += block) {
        track.Process(out.channels, block, 0);
        if (track.vca.state != VCA303::kAttack)
            return double(at) / rate;
    }
    return -1.0;
}

} // namespace

// #pragma mark - The same music at every rate

class AtEveryRate : public ::testing::TestWithParam<double> {};

TEST_P(AtEveryRate, PitchSweepAmplifierGateAndEchoKeepTheirHertzAndSeconds)
{
    const double rate = GetParam();
    const double pitch = MeasurePitch(rate, 69);
    const double highPitch = MeasurePitch(rate, 81);
    VCF303 atRate, reference;
    atRate.SetSampleRate(rate);
    const Sweep sweep = MeasureSweep(atRate, rate);
    const Sweep expected = MeasureSweep(reference, 44100.0);
    const Envelope envelope = MeasureEnvelope(rate);
    const Envelope written = MeasureEnvelope(44100.0);
    const long block = 16;
    const double gateSeconds = MeasureGateSeconds(rate, block);
    const double echoSeconds = MeasureEchoSeconds(rate);
    std::printf("%6.0f Hz: notes %.3f and %.3f Hz; sweep from %.1f Hz, to a tenth in %.4f s; "
                "attack %.5f s, release %.5f s; gate %.5f s; echo %.6f s\n",
        rate, pitch, highPitch, sweep.topHz, sweep.tenthSeconds, envelope.attackSeconds,
        envelope.releaseSeconds, gateSeconds, echoSeconds);

    // 110 Hz and 220 Hz: within 0.1 %.
    EXPECT_NEAR(pitch, 110.0, 110.0 * 0.001);
    EXPECT_NEAR(highPitch, 220.0, 220.0 * 0.001);

    // The sweep starts at the same frequency and falls to a tenth in the
    // same seconds (1.235 s at this decay) within 1 %, and the tables cover
    // the same 1.49 s.
    EXPECT_NEAR(sweep.topHz, expected.topHz, expected.topHz * 0.01);
    EXPECT_NEAR(sweep.tenthSeconds, expected.tenthSeconds, expected.tenthSeconds * 0.01);
    EXPECT_NEAR(sweep.tenthSeconds, 1.235, 1.235 * 0.01);
    EXPECT_NEAR(sweep.tableSeconds, 65536.0 / 44100.0, 65536.0 / 44100.0 * 0.01);

    // The amplifier: each time is found on the sample grid of its own rate,
    // so the two agree within a sample of each.
    const double grid = 1.0 / rate + 1.0 / 44100.0;
    EXPECT_NEAR(envelope.attackSeconds, written.attackSeconds, grid);
    EXPECT_NEAR(envelope.releaseSeconds, written.releaseSeconds, grid);

    // The gate closes after an eighth of the step, counted in whole blocks.
    EXPECT_NEAR(gateSeconds, kStepSeconds / 8.0, double(block) / rate);

    // Six steps of echo, less the one sample the write trails the read by:
    // within one sample (and the rounding of the seconds) of six steps.
    EXPECT_NEAR(echoSeconds, 6.0 * kStepSeconds, 1.0 / rate * (1.0 + 1e-9));
}

INSTANTIATE_TEST_SUITE_P(Rates, AtEveryRate, ::testing::ValuesIn(kRates),
    [](const ::testing::TestParamInfo<double>& info) {
        return std::to_string(int(info.param)) + "Hz";
    });

// #pragma mark - The rate a track is made for

TEST(SampleRate, ARateOutsideTheRangeFallsBackTo44100)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double asked, taken;
    };
    const Case kCases[] = {
        {nan, 44100}, {inf, 44100}, {-inf, 44100}, {0, 44100}, {-48000, 44100},
        {999.5, 44100}, {1000.5e3, 44100}, {1e12, 44100},
        {1000, 1000}, {22050, 22050}, {48000, 48000}, {1e6, 1e6},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked);
        SpecialTrack made(c.asked);
        SpecialTrack changed(96000.0);
        changed.SetSampleRate(c.asked);
        for (SpecialTrack* track : {&made, &changed}) {
            EXPECT_EQ(track->SampleRate(), c.taken);
            EXPECT_EQ(track->vco.SampleRate(), c.taken);
            EXPECT_EQ(track->vcf.SampleRate(), c.taken);
            EXPECT_EQ(track->vca.SampleRate(), c.taken);
        }
    }
    // Each element falls back on its own as well.
    VCF303 vcf;
    vcf.SetSampleRate(nan);
    EXPECT_EQ(vcf.SampleRate(), 44100.0);
    EXPECT_EQ(vcf.TableStep(), 64);
}

TEST(SampleRate, At44100TheConstantsAreTheWrittenOnes)
{
    // Made at 44100, or brought back to it from another rate.
    SpecialTrack made(44100.0);
    SpecialTrack back(192000.0);
    back.SetSampleRate(44100.0);
    for (SpecialTrack* track : {&made, &back}) {
        EXPECT_EQ(std::bit_cast<uint32>(track->vca.attackCoef), 0x3D65206Bu);
        EXPECT_EQ(std::bit_cast<uint32>(track->vca.releaseMul), 0x3F7FBCD6u);
        EXPECT_EQ(track->vcf.TableStep(), 64);
        EXPECT_EQ(track->vcf.EnvEnd(), 65535);
    }

    // And the two render the same samples as a track that never heard of
    // another rate.
    SpecialTrack plain;
    std::vector<float> renders[3];
    SpecialTrack* tracks[3] = {&plain, &made, &back};
    Note note(57, 1.0f, Note::kHeld);
    for (int t = 0; t < 3; t++) {
        AcidSound().ApplyTo(*tracks[t]);
        tracks[t]->Message(SM_STEP_LENGTH, 5292.0f);
        tracks[t]->newVoice(&note, 0);
        renders[t] = Render(*tracks[t], 100000, 1000);
    }
    EXPECT_TRUE(renders[1] == renders[0]);
    EXPECT_TRUE(renders[2] == renders[0]);
}

TEST(SampleRate, AChangedTrackSoundsAsOneMadeAtItsRate)
{
    // One track made at 48000 Hz; one made at 44100 Hz with its sound set,
    // its step length sent and a note sounding, then moved to 48000 Hz.
    const Sound sound = AcidSound();
    Note note(62, 1.0f, Note::kHeld);
    SpecialTrack made(48000.0);
    sound.ApplyTo(made);
    made.Message(SM_STEP_LENGTH, 5760.0f);

    SpecialTrack moved;
    sound.ApplyTo(moved);
    moved.Message(SM_STEP_LENGTH, 5760.0f);
    moved.newVoice(&note, 0);
    moved.SetSampleRate(48000.0);

    // The controls, the step length and the note stay; the note keeps its
    // pitch in Hz.
    EXPECT_EQ(float(moved.vcf.cutoff), sound.cutoff);
    EXPECT_EQ(float(moved.vcf.resonance), sound.resonance);
    EXPECT_EQ(float(moved.vcf.envmod), sound.envmod);
    EXPECT_EQ(float(moved.vcf.getDecay()), sound.decay);
    EXPECT_EQ(float(moved.deverb.delaySend), sound.delaySend);
    EXPECT_EQ(moved.stepLen, 5760);
    EXPECT_EQ(moved.activeNote, &note);
    EXPECT_EQ(std::bit_cast<uint32>(moved.vco.increment),
        std::bit_cast<uint32>(float(14000.0 * double(float(zp140_song::NoteFrequency(62))) / 48000.0)));

    made.newVoice(&note, 0);
    moved.newVoice(&note, 0);
    EXPECT_TRUE(Render(made, 100000, 500) == Render(moved, 100000, 500));
}

TEST(SampleRate, ASweepBeyondAShorterTableStopsAtItsNewEnd)
{
    // A note held past the end of the tables at 96000 Hz, then the track
    // moved to 44100 Hz: the position stops at the new end, on entry 1023.
    SpecialTrack track(96000.0);
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    Render(track, 100000, 4096);
    EXPECT_EQ(track.vcf.envPos, 100000);
    track.SetSampleRate(44100.0);
    Render(track, 10, 10);
    EXPECT_EQ(track.vcf.envPos, 65535);
}

// #pragma mark - A song at two rates

namespace {

// An in-place radix-2 transform of a power-of-two length.
void
Transform(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / double(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; k++) {
                const std::complex<double> u = x[start + k], v = x[start + k + length / 2] * w;
                x[start + k] = u + v;
                x[start + k + length / 2] = u - v;
                w *= turn;
            }
        }
    }
}

// The power spectra of Hann-windowed frames of a signal, up to maxBin.
std::vector<std::vector<double>>
Spectra(const std::vector<float>& signal, size_t frame, size_t hop, size_t maxBin)
{
    std::vector<std::vector<double>> spectra;
    std::vector<std::complex<double>> x(frame);
    for (size_t at = 0; at + frame <= signal.size(); at += hop) {
        for (size_t i = 0; i < frame; i++) {
            const double window
                = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(frame));
            x[i] = double(signal[at + i]) * window;
        }
        Transform(x);
        std::vector<double> power(maxBin);
        for (size_t k = 0; k < maxBin; k++)
            power[k] = std::norm(x[k + 1]);
        spectra.push_back(std::move(power));
    }
    return spectra;
}

// The log-spectral distance in dB between two signals at one rate: per
// frame (1024 samples, half of each shared with the next) the root mean
// square of the difference of their power spectra in dB, below 8 kHz,
// averaged over the frames. Powers more than 40 dB below the loudest of
// either signal count as that floor: the distance compares what is heard
// of the sound (the harmonics, the filter's peak and its sweep), not the
// low aliasing of the oscillator's naive sawtooth, which differs between
// any two rates, nor the resampler's noise in the silences.
double
LogSpectralDistance(const std::vector<float>& a, const std::vector<float>& b, double rate)
{
    const size_t kFrame = 1024, kHop = 512;
    const double kHighestHz = 8000.0, kFloorDb = -40.0;
    const size_t maxBin = size_t(kHighestHz / rate * double(kFrame));
    const size_t length = std::min(a.size(), b.size());
    const auto spectraA = Spectra({a.begin(), a.begin() + long(length)}, kFrame, kHop, maxBin);
    const auto spectraB = Spectra({b.begin(), b.begin() + long(length)}, kFrame, kHop, maxBin);
    double loudest = 0;
    for (const auto* spectra : {&spectraA, &spectraB})
        for (const auto& power : *spectra)
            loudest = std::max(loudest, *std::max_element(power.begin(), power.end()));
    const double floor = loudest * std::pow(10.0, kFloorDb / 10.0);
    double sum = 0;
    for (size_t f = 0; f < spectraA.size(); f++) {
        double squares = 0;
        for (size_t k = 0; k < maxBin; k++) {
            const double dB = 10.0
                * std::log10((std::max(spectraA[f][k], floor)) / std::max(spectraB[f][k], floor));
            squares += dB * dB;
        }
        sum += std::sqrt(squares / double(maxBin));
    }
    return spectraA.empty() ? 0.0 : sum / double(spectraA.size());
}

// Two passes of the test pattern at 125 BPM with the acid sound, played as
// the host plays it at the track's rate: the step length in samples of that
// rate, each note on the first sample of its step, blocks of 64 frames cut
// at the steps.
std::vector<float>
RenderSong(SpecialTrack& track)
{
    const double rate = track.SampleRate();
    const long stepFrames = std::lround(rate * kStepSeconds);
    AcidSound().ApplyTo(track);
    track.Message(SM_STEP_LENGTH, float(stepFrames));
    Note notes[zp140_song::kSteps];
    const long frames = 2 * zp140_song::kSteps * stepFrames;
    Stereo out(frames);
    for (long at = 0; at < frames;) {
        if (at % stepFrames == 0) {
            const int step = int(at / stepFrames) % zp140_song::kSteps;
            const zp140_song::Step& pattern = zp140_song::kPattern[step];
            if (pattern.note >= 0) {
                notes[step] = Note(pattern.note, 1.0f, pattern.held ? Note::kHeld : 0);
                track.newVoice(&notes[step], 0);
            }
        }
        const long block = std::min(64L, stepFrames - at % stepFrames);
        track.Process(out.channels, block, int(at));
        at += block;
    }
    return out.left;
}

std::vector<float>
Resample(const std::vector<float>& in, double from, double to)
{
    std::vector<float> out(size_t(double(in.size()) * to / from) + 1);
    SRC_DATA data = {};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = to / from;
    const int error = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    EXPECT_EQ(error, 0) << src_strerror(error);
    out.resize(size_t(data.output_frames_gen));
    return out;
}

} // namespace

TEST(SampleRate, ASongAt48000SoundsAsAt44100)
{
    SpecialTrack at44100(44100.0);
    const std::vector<float> reference = RenderSong(at44100);

    // The bound, measured: the track at 48000 Hz, resampled to 44100 Hz,
    // lies 0.16 dB from the render at 44100 Hz (what is left is mostly the
    // sawtooth's aliasing, which differs between the rates, and the gate's
    // grid of whole blocks). The planted faults, one element left at
    // 44100 Hz, measured 2.5 dB (the oscillator: every note 8.8 % flat) and
    // 1.2 dB (the filter: its sweep 8.8 % lower and faster).
    const double kBound = 0.4;
    SpecialTrack correct(48000.0);
    const double distance
        = LogSpectralDistance(reference, Resample(RenderSong(correct), 48000, 44100), 44100);
    std::printf("log-spectral distance, 48000 Hz resampled against 44100 Hz: %.3f dB "
                "(bound %.1f dB)\n", distance, kBound);
    EXPECT_LT(distance, kBound);

    struct Fault {
        const char* element;
        void (*plant)(SpecialTrack&);
    };
    const Fault kFaults[] = {
        {"oscillator", [](SpecialTrack& t) { t.vco.SetSampleRate(44100.0); }},
        {"filter", [](SpecialTrack& t) { t.vcf.SetSampleRate(44100.0); }},
    };
    for (const Fault& fault : kFaults) {
        SpecialTrack faulty(48000.0);
        fault.plant(faulty);
        const double faultDistance
            = LogSpectralDistance(reference, Resample(RenderSong(faulty), 48000, 44100), 44100);
        std::printf("  with the %s left at 44100 Hz: %.3f dB\n", fault.element, faultDistance);
        EXPECT_GT(faultDistance, 2.0 * kBound) << fault.element;
    }
}

// #pragma mark - The echo memory made ready

TEST(EchoReservation, AReservedTrackSoundsAsOneThatGrowsItsEcho)
{
    // A song that slows down, speeds up and slows down again: every echo
    // longer than any before clears the echo memory, reserved or not.
    const float kSteps[] = {5292.0f, 6615.0f, 4410.0f, 6000.0f, 8820.0f, 5000.0f, 8820.0f};
    SpecialTrack grows;
    SpecialTrack reserved(44100.0, 8820.0);
    EXPECT_GE(reserved.deverb.delayLine.Capacity(), Deverb::EchoLength(8820.0f));
    std::vector<float> renders[2];
    SpecialTrack* tracks[2] = {&grows, &reserved};
    Note note(57, 1.0f);
    for (int t = 0; t < 2; t++) {
        AcidSound().ApplyTo(*tracks[t]);
        for (float step : kSteps) {
            tracks[t]->Message(SM_STEP_LENGTH, step);
            tracks[t]->newVoice(&note, 0);
            const std::vector<float> part = Render(*tracks[t], long(step) * 3, 300);
            renders[t].insert(renders[t].end(), part.begin(), part.end());
        }
    }
    EXPECT_TRUE(renders[0] == renders[1]);
}

TEST(EchoReservation, NonsenseLeavesTheMemoryAsItWasAndALongerStepStillGrows)
{
    const double kNonsense[] = {0.0, -5292.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), 1e12};
    for (double samples : kNonsense) {
        SCOPED_TRACE(samples);
        SpecialTrack track(44100.0, samples);
        track.ReserveStepLength(samples);
        EXPECT_EQ(track.deverb.delayLine.Capacity(), Deverb::kInitialDelayLen);
    }

    SpecialTrack track(48000.0, 5760.0);
    const int32 reserved = track.deverb.delayLine.Capacity();
    EXPECT_GE(reserved, 6 * 5760);
    track.Message(SM_STEP_LENGTH, 12000.0f);
    EXPECT_EQ(track.deverb.delayLen, 72000);
    EXPECT_EQ(track.deverb.delayLine.Capacity(), 72000);
}
