// The loudness meter on signals made here, and the gain that normalising
// chooses from its reading.
#include <Loudness.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Seconds of a sine of frequency Hz with the peak amplitude decibels dBFS.
std::vector<float> sine(double frequency, double decibels, double seconds, int rate = 48000)
{
    const double amplitude = std::pow(10.0, decibels / 20);
    std::vector<float> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    return samples;
}

LoudnessReading measure(const std::vector<float>& left, const std::vector<float>& right,
    float gain = 1.0f, int rate = 48000)
{
    LoudnessMeter meter;
    std::string why;
    EXPECT_TRUE(meter.Open(rate, &why)) << why;
    // In uneven pieces, as renders hand them over.
    for (size_t done = 0; done < left.size();) {
        const size_t piece = std::min<size_t>(left.size() - done, 3000 + done % 7001);
        meter.Add(left.data() + done, right.data() + done, static_cast<int64>(piece), gain);
        done += piece;
    }
    return meter.Read();
}

TEST(Loudness, TheReferenceSineReadsMinus23AndAGainMovesItsDecibels)
{
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<float> tone = sine(1000, -23, 20, rate);
        const LoudnessReading reading = measure(tone, tone, 1.0f, rate);
        EXPECT_NEAR(reading.integrated, -23.0, 0.1);
        EXPECT_NEAR(reading.range, 0.0, 0.1) << "a steady tone has no range";
        EXPECT_NEAR(reading.truePeak, -23.0, 0.1);
        EXPECT_EQ(loudness_summary(reading),
            "loudness: -23.0 LUFS integrated, 0.0 LU range, -23.0 dBTP true peak");
        // Twice the amplitude: 6 dB louder.
        EXPECT_NEAR(measure(tone, tone, 2.0f, rate).integrated, -23.0 + 20 * std::log10(2.0), 0.1);
    }
    // A tone that steps from -30 to -20 dBFS halfway has a range of about 10 LU.
    std::vector<float> steps = sine(1000, -30, 30);
    const std::vector<float> loud = sine(1000, -20, 30);
    steps.insert(steps.end(), loud.begin(), loud.end());
    EXPECT_NEAR(measure(steps, steps).range, 10.0, 0.5);
}

TEST(Loudness, SilenceIsSaidSoAndNotAsMinusInfinity)
{
    const std::vector<float> silence(48000 * 3, 0.0f);
    const LoudnessReading reading = measure(silence, silence);
    EXPECT_TRUE(reading.Silent());
    EXPECT_EQ(loudness_summary(reading), "loudness: silent");
    // Below the absolute gate but not digital silence: the peak is told.
    const std::vector<float> whisper = sine(1000, -80, 3);
    const LoudnessReading faint = measure(whisper, whisper);
    EXPECT_TRUE(faint.Silent());
    EXPECT_EQ(loudness_summary(faint), "loudness: silent (below -70 LUFS), -80.0 dBTP true peak");
    // Samples that are not numbers are measured as the 0 they are written as.
    std::vector<float> broken = sine(1000, -23, 5);
    for (size_t i = 0; i < broken.size(); i += 100)
        broken[i] = NAN;
    EXPECT_TRUE(std::isfinite(measure(broken, broken).integrated));
}

// A channel whose true peak lies between samples, and right where the
// meter's blocks meet: quiet tones with short bursts of a quarter of the rate
// at 45 degrees (+a, +a, -a, -a: peaks of a times the square root of 2 between
// the samples) across block boundaries, the loudest across boundary loudest.
std::vector<float> inter_sample_peaks(double frequency, int loudest, double seconds, int rate)
{
    std::vector<float> samples = sine(frequency, -30, seconds, rate);
    const size_t boundaries = samples.size() / LoudnessMeter::kPieceFrames;
    for (size_t b = 1; b < boundaries; b++) {
        const float a = static_cast<int>(b) == loudest ? 0.7f : 0.3f + 0.02f * (b % 5);
        // Starting 1 to 7 frames before the boundary, as the block sizes fall.
        const size_t start = b * LoudnessMeter::kPieceFrames - 1 - b % 7;
        for (size_t i = 0; i < 8; i++)
            samples[start + i] += (i / 2) % 2 == 0 ? a : -a;
    }
    return samples;
}

TEST(Loudness, ReadsWhatOneStateMeasuringEverythingReadsToTheLastBit)
{
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const std::vector<float> left = inter_sample_peaks(997, 5, 12, rate);
        const std::vector<float> right = inter_sample_peaks(1511, 9, 12, rate);
        const float gain = 1.3f;
        // The reference: one two-channel state fed everything, as the meter
        // once was.
        ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate),
            EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(state, nullptr);
        std::vector<float> interleaved(2 * left.size());
        for (size_t i = 0; i < left.size(); i++) {
            interleaved[2 * i] = left[i] * gain;
            interleaved[2 * i + 1] = right[i] * gain;
        }
        ebur128_add_frames_float(state, interleaved.data(), left.size());
        double integrated = 0, range = 0, peaks[2] = {0, 0};
        ebur128_loudness_global(state, &integrated);
        ebur128_loudness_range(state, &range);
        ebur128_true_peak(state, 0, &peaks[0]);
        ebur128_true_peak(state, 1, &peaks[1]);
        ebur128_destroy(&state);
        ASSERT_GT(peaks[0], 0.7 * gain * 1.3) << "the bursts peak between the samples";

        const LoudnessReading both = measure(left, right, gain, rate);
        EXPECT_EQ(both.integrated, integrated);
        EXPECT_EQ(both.range, range);
        EXPECT_EQ(both.truePeak, 20 * std::log10(std::max(peaks[0], peaks[1])));
        // Each channel's true peak alone, by measuring it on both channels.
        EXPECT_EQ(measure(left, left, gain, rate).truePeak, 20 * std::log10(peaks[0]));
        EXPECT_EQ(measure(right, right, gain, rate).truePeak, 20 * std::log10(peaks[1]));
    }
}

TEST(Loudness, OpeningAgainForgetsWhatWasAddedAndAReadingStays)
{
    // More than the meter's ring holds, left unread when it opens again:
    // its threads end without measuring the rest.
    const std::vector<float> loud = sine(1000, -3, 10);
    const std::vector<float> tone = sine(1000, -23, 10);
    LoudnessMeter meter;
    std::string why;
    ASSERT_TRUE(meter.Open(48000, &why)) << why;
    meter.Add(loud.data(), loud.data(), static_cast<int64>(loud.size()));
    ASSERT_TRUE(meter.Open(48000, &why)) << why;
    meter.Add(tone.data(), tone.data(), static_cast<int64>(tone.size()));
    const LoudnessReading reading = meter.Read();
    const LoudnessReading alone = measure(tone, tone);
    EXPECT_EQ(reading.integrated, alone.integrated);
    EXPECT_EQ(reading.truePeak, alone.truePeak);
    // Read ends the measurement: what comes after it changes nothing.
    meter.Add(loud.data(), loud.data(), static_cast<int64>(loud.size()));
    EXPECT_EQ(meter.Read().integrated, reading.integrated);
    // A meter dropped in the middle of a render (one that failed) ends its
    // threads too.
    LoudnessMeter dropped;
    ASSERT_TRUE(dropped.Open(48000, &why)) << why;
    dropped.Add(loud.data(), loud.data(), static_cast<int64>(loud.size()));
}

TEST(Loudness, TheGainMeetsTheTargetUnlessTheCeilingIsLower)
{
    struct Case {
        double integrated, truePeak, target, ceiling;
        double decibels;
        bool byCeiling;
    };
    const Case kCases[] = {
        {-23, -10, -14, -1, 9, false},  // up to the target, the peak at -1
        {-23, -5, -14, -1, 4, true},    // the peak would reach +4: the ceiling
        {-8, -0.5, -14, -1, -6, false}, // down: the peak falls below anyway
        {-20, -3, -16, -1, 2, true},    // +4 would take the peak to +1: +2 keeps it at -1
        {-14, -1, -14, -1, 0, false},   // already there
    };
    for (const Case& c : kCases) {
        LoudnessReading reading;
        reading.integrated = c.integrated;
        reading.truePeak = c.truePeak;
        const NormalizeGain gain = normalize_gain(reading, c.target, c.ceiling);
        EXPECT_NEAR(gain.decibels, c.decibels, 1e-9) << c.integrated << " " << c.truePeak;
        EXPECT_EQ(gain.byCeiling, c.byCeiling) << c.integrated << " " << c.truePeak;
    }
    LoudnessReading silent;
    silent.integrated = -HUGE_VAL;
    silent.truePeak = -HUGE_VAL;
    EXPECT_EQ(normalize_gain(silent, -14, -1).decibels, 0.0);
}

} // namespace
