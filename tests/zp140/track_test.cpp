// The synth track: notes, gate, messages, the 16-bit to host scaling, and
// a song-like run through the whole chain.
#include <gtest/gtest.h>

#include <SpecialTrack.h>

#include "probe.h"
#include "song.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using zp140_song::Player;
using zp140_song::Sound;
using zp140_song::Stereo;

namespace {

uint32
Bits(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A source that delivers a fixed block of samples whenever the chain is
// driven, in place of the oscillator.
class ConstantSource : public Element {
public:
    explicit ConstantSource(std::vector<float> pattern) : fPattern(std::move(pattern)) {}

    void Process(const float*, int count, int channels) override
    {
        fBlock.resize(size_t(count));
        for (int i = 0; i < count; i++)
            fBlock[i] = fPattern[size_t(i) % fPattern.size()];
        if (output != nullptr)
            output->Process(fBlock.data(), count, channels);
    }

private:
    std::vector<float> fPattern;
    std::vector<float> fBlock;
};

// Frames at and after from whose absolute value exceeds a small level.
bool
IsSilent(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, samples.size());
    for (size_t i = from; i < to; i++) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

double
Rms(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, samples.size());
    double sum = 0;
    for (size_t i = from; i < to; i++)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The fundamental of a periodic stretch of signal, from its normalised
// autocorrelation: the shortest lag that correlates almost as well as the
// best one (longer lags that are whole periods correlate as well).
double
EstimateFrequency(const float* x, size_t n)
{
    const size_t minLag = 44100 / 1000, maxLag = 44100 / 25;
    const size_t span = n - maxLag;
    double mean = 0;
    for (size_t i = 0; i < n; i++)
        mean += x[i];
    mean /= double(n);
    std::vector<double> r(maxLag + 2, 0.0);
    double best = 0;
    for (size_t lag = minLag; lag <= maxLag + 1; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < span; i++) {
            const double a = x[i] - mean, b = x[i + lag] - mean;
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        best = std::max(best, r[lag]);
    }
    for (size_t lag = minLag + 1; lag <= maxLag; lag++) {
        if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // Refine between samples with a parabola through the peak.
            const double denominator = r[lag - 1] - 2 * r[lag] + r[lag + 1];
            const double shift
                = denominator != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denominator : 0;
            return 44100.0 / (double(lag) + shift);
        }
    }
    return 0;
}

// Renders the song with the given sound for frames frames; returns the
// host's channel 0 (channel 1 differs only by the gains).
std::vector<float>
RenderSong(const Sound& sound, long frames)
{
    SpecialTrack track;
    sound.ApplyTo(track);
    Player player(track);
    Stereo out(frames);
    player.Render(out.channels, frames);
    return out.left;
}

} // namespace

TEST(SpecialTrack, Identity)
{
    SpecialTrack track;
    EXPECT_STREQ(track.getPreferredName(), "Zp140");
    EXPECT_STREQ(track.getName(), "Zp140");
    EXPECT_EQ(track.getModel(), 1);
    EXPECT_EQ(track.getProcessorType(), 0);
    EXPECT_EQ(track.ProcessVoice(nullptr, nullptr, 16), -1);
    EXPECT_EQ(track.activeNote, nullptr);
    EXPECT_EQ(int32(track.tune), 0);
    EXPECT_EQ(track.stepLen, 0);
    EXPECT_EQ(track.gateLeft, 0);
    EXPECT_EQ(track.source, &track.vco);
    ASSERT_NE(track.dspOut, nullptr);
    EXPECT_EQ(track.dspOut->bufsize, 4096);
    // The chain, in order.
    EXPECT_EQ(track.vco.output, &track.vcf);
    EXPECT_EQ(track.vcf.output, &track.vca);
    EXPECT_EQ(track.vca.output, &track.deverb);
    EXPECT_EQ(track.deverb.output, &track.mixer);
    EXPECT_EQ(track.mixer.output, track.dspOut);
    EXPECT_EQ(track.mixer.CountInputs(), 1);
    EXPECT_EQ(track.dspOut->InputAt(0), &track.mixer);
}

TEST(SpecialTrack, AddsNothingBeforeTheFirstNote)
{
    SpecialTrack track;
    track.Message(SM_STEP_LENGTH, 5292.0f);
    Stereo out(1024);
    std::fill(out.left.begin(), out.left.end(), 0.25f);
    std::fill(out.right.begin(), out.right.end(), -0.5f);
    track.Process(out.channels, 512, 0);
    track.Process(out.channels, 512, 512);
    for (size_t i = 0; i < 1024; i++) {
        ASSERT_EQ(out.left[i], 0.25f);
        ASSERT_EQ(out.right[i], -0.5f);
    }
    // The chain did not run either.
    EXPECT_EQ(track.vco.outBuf.size, 0);
}

TEST(SpecialTrack, NoteFrequencyFromNoteAndTune)
{
    struct Case {
        int note;
        int tune;
        float hertz;
    };
    const Case cases[] = {
        {57, 0, 55.0f}, {69, 0, 110.0f}, {57, 12, 110.0f}, {45, -12, 13.75f}, {81, 0, 220.0f},
        {60, 0, float(55.0 * std::pow(2.0, 3 / 12.0))},
        {50, 7, float(55.0 * std::pow(2.0, 0 / 12.0))},
        {0, -12, float(55.0 * std::pow(2.0, -69 / 12.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.note << " tune " << c.tune);
        SpecialTrack track;
        Probe probe;
        track.source = &probe;
        track.tune = c.tune;
        Note note(c.note, 1.0f);
        EXPECT_EQ(track.newVoice(&note, 3), 0);
        EXPECT_EQ(track.activeNote, &note);
        ASSERT_EQ(probe.events.size(), 2u);
        EXPECT_EQ(probe.events[0].code, SM_FREQUENCY);
        EXPECT_EQ(Bits(probe.events[0].value), Bits(c.hertz));
        EXPECT_EQ(probe.events[1].code, SM_NOTE_START);

        // Through the real chain the oscillator takes that pitch at once.
        SpecialTrack real;
        real.tune = c.tune;
        real.newVoice(&note, 0);
        EXPECT_EQ(Bits(real.vco.increment), Bits(float(14000.0 * double(c.hertz) / 44100.0)));
        EXPECT_EQ(real.vco.phase, 0.0f);
    }
}

TEST(SpecialTrack, TuneAppliesFromTheNextNote)
{
    SpecialTrack track;
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    const float before = track.vco.increment;
    track.tune = 12;
    Stereo out(256);
    track.Process(out.channels, 256, 0);
    EXPECT_EQ(track.vco.increment, before);
    track.newVoice(&note, 0);
    EXPECT_EQ(track.vco.increment, float(14000.0 * 110.0 / 44100.0));
}

TEST(SpecialTrack, GateClosesAtTheFirstBlockPastAnEighthStep)
{
    struct Case {
        float stepLength;
        int32 stepLen;
        int32 gate;
        int releaseBlock; // the block (from 0) before which the release goes out
        long blockFrames;
    };
    const Case cases[] = {
        {8820.0f, 8820, 1102, 5, 256},   // frame 1280
        {8820.9f, 8820, 1102, 5, 256},
        {8820.0f, 8820, 1102, 3, 512},   // 78 left at the third block
        {2048.0f, 2048, 256, 1, 256},    // exactly one block
        {2049.0f, 2049, 256, 1, 256},
        {2056.0f, 2056, 257, 2, 256},
        {0.0f, 0, 0, 0, 256},            // before the first sample
        {-9.0f, -9, -1, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stepLength << " in blocks of " << c.blockFrames);
        SpecialTrack track;
        Probe probe;
        track.source = &probe;
        track.Message(SM_STEP_LENGTH, c.stepLength);
        EXPECT_EQ(track.stepLen, c.stepLen);
        ASSERT_EQ(probe.MessagesOf(SM_STEP_LENGTH).size(), 1u);
        EXPECT_EQ(probe.MessagesOf(SM_STEP_LENGTH)[0].value, c.stepLength);

        Note note(57, 1.0f);
        track.newVoice(&note, 0);
        EXPECT_EQ(track.gateLeft, c.gate);
        probe.events.clear();

        Stereo out(c.blockFrames * 8);
        for (int block = 0; block < 8; block++)
            track.Process(out.channels, c.blockFrames, int(block * c.blockFrames));

        // Before each block from the release block on, one release.
        int blocks = 0;
        int releases = 0;
        for (const Probe::Event& event : probe.events) {
            if (event.isBlock) {
                EXPECT_EQ(releases, blocks >= c.releaseBlock ? blocks - c.releaseBlock + 1 : 0)
                    << "block " << blocks;
                EXPECT_EQ(event.count, c.blockFrames);
                EXPECT_FALSE(event.hadSamples);
                blocks++;
            } else {
                EXPECT_EQ(event.code, SM_NOTE_RELEASE);
                releases++;
            }
        }
        EXPECT_EQ(blocks, 8);
    }
}

TEST(SpecialTrack, HeldNoteKeepsItsGateOpen)
{
    SpecialTrack track;
    Probe probe;
    track.source = &probe;
    track.Message(SM_STEP_LENGTH, 800.0f);
    Note note(57, 1.0f, Note::kHeld | 1);
    track.newVoice(&note, 0);
    Stereo out(256 * 20);
    for (int block = 0; block < 20; block++)
        track.Process(out.channels, 256, block * 256);
    EXPECT_TRUE(probe.MessagesOf(SM_NOTE_RELEASE).empty());

    // The host's stop and notes-off release it; notes-off also travels on.
    track.stopVoice(42);
    EXPECT_EQ(probe.MessagesOf(SM_NOTE_RELEASE).size(), 1u);
    track.Message(SM_NOTES_OFF, 0.0f);
    EXPECT_EQ(probe.MessagesOf(SM_NOTE_RELEASE).size(), 2u);
    EXPECT_EQ(probe.MessagesOf(SM_NOTES_OFF).size(), 1u);
}

TEST(SpecialTrack, WithoutAStepLengthOnlyAHeldNoteSounds)
{
    {
        // Released before its first sample, from a closed amplifier: nothing.
        SpecialTrack track;
        Note note(57, 1.0f);
        track.newVoice(&note, 0);
        Stereo out(256 * 40);
        for (int block = 0; block < 40; block++)
            track.Process(out.channels, 256, block * 256);
        EXPECT_TRUE(IsSilent(out.left));
        EXPECT_TRUE(IsSilent(out.right));
    }
    for (int stop = 0; stop < 2; stop++) {
        SCOPED_TRACE(stop == 0 ? "stopVoice" : "SM_NOTES_OFF");
        SpecialTrack track;
        Note note(57, 1.0f, Note::kHeld);
        track.newVoice(&note, 0);
        const long frames = 256 * 200;
        Stereo out(frames * 2);
        for (long at = 0; at < frames; at += 256)
            track.Process(out.channels, 256, int(at));
        EXPECT_GT(Rms(out.left, frames - 10000, frames), 0.05);
        if (stop == 0)
            track.stopVoice(-1);
        else
            track.Message(SM_NOTES_OFF, 0.0f);
        for (long at = frames; at < 2 * frames; at += 256)
            track.Process(out.channels, 256, int(at));
        // The release switches off within 0.23 s; no echo is set.
        EXPECT_TRUE(IsSilent(out.left, size_t(frames + 12000)));
        EXPECT_EQ(track.vca.state, VCA303::kOff);
    }
}

TEST(SpecialTrack, ScalesSixteenBitSamplesIntoTheHostChannels)
{
    struct Case {
        float gainA, gainB, volume;
    };
    const Case cases[] = {{1.0f, 0.5f, 1.0f}, {0.3f, 0.7f, 0.8f}, {0.0f, 1.0f, 0.1f}};
    const std::vector<float> pattern = {
        32767.0f, 40000.0f, -32767.0f, -40000.0f, 1.0f, 0.9f, -1.0f, 12345.6f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gainA << " " << c.gainB << " " << c.volume);
        SpecialTrack track;
        // Feed the mixer a known block in place of the synth's voice.
        ConstantSource constant(pattern);
        track.deverb.SetOutput(nullptr);
        constant.SetOutput(&track.mixer);
        track.source = &constant;
        track.gainA = c.gainA;
        track.gainB = c.gainB;
        Note note(57, c.volume, Note::kHeld);
        track.newVoice(&note, 0);

        const int count = int(pattern.size());
        Stereo out(count + 3);
        std::fill(out.left.begin(), out.left.end(), 0.125f);
        std::fill(out.right.begin(), out.right.end(), 0.125f);
        track.Process(out.channels, count, 2);
        EXPECT_EQ(out.left[0], 0.125f);
        EXPECT_EQ(out.left[1], 0.125f);
        EXPECT_EQ(out.left[count + 2], 0.125f);
        for (int i = 0; i < count; i++) {
            const int16 s = track.dspOut->getBuffer()[i];
            const double v = s / 32767.0;
            EXPECT_EQ(Bits(out.left[i + 2]),
                Bits(float(0.125 + v * double(c.gainB) * double(c.volume) * 1.5)))
                << i;
            EXPECT_EQ(Bits(out.right[i + 2]),
                Bits(float(0.125 + v * double(c.gainA) * double(c.volume) * 1.5)))
                << i;
        }
    }

    // A full-scale sample with gainA 1, gainB 0.5 and volume 1 adds 0.75 to
    // channel 0 and 1.5 to channel 1.
    SpecialTrack track;
    ConstantSource constant({32767.0f});
    track.deverb.SetOutput(nullptr);
    constant.SetOutput(&track.mixer);
    track.source = &constant;
    track.gainA = 1.0f;
    track.gainB = 0.5f;
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    Stereo out(4);
    track.Process(out.channels, 4, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(out.left[i], 0.75f);
        EXPECT_EQ(out.right[i], 1.5f);
    }
}

TEST(SpecialTrack, BlocksLongerThan4096AreRenderedWhole)
{
    // One call of 9000 frames renders as 4096 + 4096 + 808 would, each
    // piece mixed at its place, and dspOut's message never shows.
    const long sizes[] = {4097, 9000, 4096 * 3};
    for (long size : sizes) {
        SCOPED_TRACE(size);
        SpecialTrack whole, pieces;
        // A gate of 5292 frames: it closes between the pieces.
        for (SpecialTrack* track : {&whole, &pieces})
            track->Message(SM_STEP_LENGTH, 8 * 5292.0f);
        Note note(45, 1.0f);
        whole.newVoice(&note, 0);
        pieces.newVoice(&note, 0);

        Stereo a(size + 10), b(size + 10);
        testing::internal::CaptureStdout();
        whole.Process(a.channels, size, 10);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (long at = 0; at < size; at += 4096)
            pieces.Process(b.channels, std::min(4096L, size - at), int(10 + at));
        for (long i = 0; i < size + 10; i++) {
            ASSERT_EQ(Bits(a.left[i]), Bits(b.left[i])) << i;
            ASSERT_EQ(Bits(a.right[i]), Bits(b.right[i])) << i;
        }
        EXPECT_GT(Rms(a.left, size - 800, size), 0.0);
        EXPECT_EQ(whole.gateLeft, pieces.gateLeft);
    }
}

TEST(SpecialTrack, ResetClearsTheBlocksAndTheEchoButKeepsPlaying)
{
    SpecialTrack track;
    track.Message(SM_STEP_LENGTH, 1000.0f);
    track.deverb.delaySend = 1.0f;
    track.deverb.feedback = 0.9f;
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    Stereo out(256 * 80);
    for (int block = 0; block < 20; block++)
        track.Process(out.channels, 256, block * 256);
    // Long enough for the amplifier to switch off: what is left is echo.
    track.stopVoice(-1);
    for (int block = 20; block < 70; block++)
        track.Process(out.channels, 256, block * 256);
    ASSERT_EQ(track.vca.state, VCA303::kOff);
    ASSERT_GT(Rms(out.left, 256 * 69, 256 * 70), 0.001);
    const float y1 = track.vcf.y1;

    track.Message(SM_RESET, 0.0f);
    EXPECT_EQ(track.activeNote, &note);
    for (int i = 0; i < track.deverb.delayLine.size; i++)
        ASSERT_EQ(track.deverb.delayLine.buf[i], 0.0f);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(track.dspOut->getBuffer()[i], 0);
    for (int i = 0; i < track.mixer.mixBuf.size; i++)
        ASSERT_EQ(track.mixer.mixBuf.buf[i], 0.0f);
    // The filter's memory and the controls stay.
    EXPECT_EQ(track.vcf.y1, y1);
    EXPECT_EQ(float(track.deverb.feedback), 0.9f);

    // Rendering goes on (the chain runs), and the echo is gone.
    const float phase = track.vco.phase;
    for (int block = 70; block < 80; block++)
        track.Process(out.channels, 256, block * 256);
    EXPECT_NE(track.vco.phase, phase);
    EXPECT_TRUE(IsSilent(out.left, 256 * 70));

    // A new note sounds again after a reset.
    Stereo more(256 * 20);
    track.newVoice(&note, 0);
    for (int block = 0; block < 20; block++)
        track.Process(more.channels, 256, block * 256);
    EXPECT_GT(Rms(more.left, 256 * 10, 256 * 20), 0.02);
}

TEST(SpecialTrack, UnknownCodesTravelTheChainAndChangeNothing)
{
    SpecialTrack track;
    Probe probe;
    track.source = &probe;
    track.Message(SM_STEP_LENGTH, 800.0f);
    track.Message(static_cast<SynthMessage>(4), 123.0f);
    track.Message(static_cast<SynthMessage>(7), -1.0f);
    EXPECT_EQ(track.stepLen, 800);
    ASSERT_EQ(probe.events.size(), 3u);
    EXPECT_EQ(probe.events[1].code, static_cast<SynthMessage>(4));
    EXPECT_EQ(probe.events[1].value, 123.0f);
    EXPECT_EQ(probe.events[2].code, static_cast<SynthMessage>(7));
}

TEST(SpecialTrack, NullNoteSilencesTheTrack)
{
    SpecialTrack track;
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    EXPECT_EQ(track.newVoice(nullptr, 0), 0);
    EXPECT_EQ(track.activeNote, nullptr);
    Stereo out(256);
    track.Process(out.channels, 256, 0);
    EXPECT_TRUE(IsSilent(out.left));
}

TEST(SpecialTrack, SongRunsFiniteAudibleAndInTune)
{
    // Ten seconds of the pattern in 256-frame blocks, with two sounds that
    // leave out the echo (so each held note is heard alone).
    Sound plain;
    Sound acid;
    acid.cutoff = 0.45f;
    acid.resonance = 0.6f;
    acid.envmod = 0.5f;
    acid.decay = 0.4f;
    acid.distortion = 1024;
    const long frames = 441000;
    for (const Sound* sound : {&plain, &acid}) {
        SCOPED_TRACE(sound == &plain ? "plain" : "acid");
        SpecialTrack track;
        sound->ApplyTo(track);
        Player player(track);
        Stereo out(frames);
        player.Render(out.channels, frames);

        double peak = 0;
        for (long i = 0; i < frames; i++) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
            peak = std::max(peak, double(std::fabs(out.left[i])));
            ASSERT_EQ(out.left[i], out.right[i]) << i; // both gains are 1
        }
        EXPECT_LE(peak, 1.5);
        EXPECT_GT(Rms(out.left), 0.02);

        // Each held note, after its attack and the start of its sweep, until
        // just before the next note: in every pass of the pattern.
        for (long pass = 0; pass * 16 * zp140_song::kStepFrames < frames; pass++) {
            const long passStart = pass * 16 * zp140_song::kStepFrames;
            for (int step = 0; step < zp140_song::kSteps; step++) {
                if (!zp140_song::kPattern[step].held)
                    continue;
                int next = step + 1;
                while (next < zp140_song::kSteps && zp140_song::kPattern[next].note < 0)
                    next++;
                const long from = passStart + step * zp140_song::kStepFrames + 3000;
                const long to = passStart + next * zp140_song::kStepFrames - 200;
                if (to > frames)
                    continue;
                const double expected = zp140_song::NoteFrequency(zp140_song::kPattern[step].note);
                const double measured = EstimateFrequency(out.left.data() + from, size_t(to - from));
                EXPECT_NEAR(measured, expected, expected * 0.005)
                    << "pass " << pass << " step " << step;
            }
        }
    }
}

TEST(SpecialTrack, EveryKnobChangesTheSoundOverItsWholeRange)
{
    // Each knob at five points from one end of its range to the other, the
    // others at a middle setting: every point must sound different from
    // its neighbour. Two passes of the pattern, so the echo is heard.
    Sound base;
    base.cutoff = 0.3f;
    base.resonance = 0.5f;
    base.envmod = 0.5f;
    base.decay = 0.3f;
    base.delaySend = 0.4f;
    base.feedback = 0.4f;
    base.distortion = 2048;
    const long frames = 2 * 16 * zp140_song::kStepFrames;
    const double baseRms = Rms(RenderSong(base, frames));
    ASSERT_GT(baseRms, 0.02);

    struct Knob {
        const char* name;
        std::function<void(Sound&, double)> set; // p from 0 to 1
    };
    const Knob knobs[] = {
        {"cutoff", [](Sound& s, double p) { s.cutoff = float(p); }},
        {"resonance", [](Sound& s, double p) { s.resonance = float(p); }},
        {"envmod", [](Sound& s, double p) { s.envmod = float(p); }},
        {"decay", [](Sound& s, double p) { s.decay = float(p); }},
        {"delay", [](Sound& s, double p) { s.delaySend = float(p); }},
        {"feedback", [](Sound& s, double p) { s.feedback = float(p); }},
        {"distortion", [](Sound& s, double p) { s.distortion = int(p * 16384.0); }},
        {"tune", [](Sound& s, double p) { s.tune = int(std::lround(p * 24.0 - 12.0)); }},
    };
    for (const Knob& knob : knobs) {
        std::vector<float> previous;
        for (int point = 0; point <= 4; point++) {
            Sound sound = base;
            knob.set(sound, point / 4.0);
            std::vector<float> render = RenderSong(sound, frames);
            for (float sample : render)
                ASSERT_TRUE(std::isfinite(sample)) << knob.name;
            if (!previous.empty()) {
                std::vector<float> difference(render.size());
                for (size_t i = 0; i < render.size(); i++)
                    difference[i] = render[i] - previous[i];
                EXPECT_GT(Rms(difference), 0.02 * baseRms)
                    << knob.name << " between points " << point - 1 << " and " << point;
            }
            previous = std::move(render);
        }
    }
}
