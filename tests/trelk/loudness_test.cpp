// The loudness meter on signals made here, and the gain that normalising
// chooses from its reading.
#include <Loudness.h>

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
