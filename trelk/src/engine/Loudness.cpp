// The loudness meter over libebur128.
#include <Loudness.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

ebur128_state* state_of(void* state)
{
    return static_cast<ebur128_state*>(state);
}

void destroy(void** state)
{
    ebur128_state* st = state_of(*state);
    ebur128_destroy(&st);
    *state = nullptr;
}

} // namespace

bool LoudnessReading::Silent() const
{
    return !std::isfinite(integrated);
}

LoudnessMeter::~LoudnessMeter()
{
    if (fState != nullptr)
        destroy(&fState);
}

bool LoudnessMeter::Open(int32 sampleRate, std::string* why)
{
    if (fState != nullptr)
        destroy(&fState);
    fState = ebur128_init(2, static_cast<unsigned long>(sampleRate),
        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (fState == nullptr) {
        *why = "cannot measure the loudness: libebur128 could not start";
        return false;
    }
    fInterleaved.assign(2 * static_cast<size_t>(kPieceFrames), 0.0f);
    return true;
}

void LoudnessMeter::Add(const float* left, const float* right, int64 frames, float gain)
{
    if (fState == nullptr)
        return;
    for (int64 done = 0; done < frames; done += kPieceFrames) {
        const int64 piece = std::min(kPieceFrames, frames - done);
        for (int64 i = 0; i < piece; i++) {
            // A sample that is not a number is written as 0, and measured so.
            const float l = left[done + i] * gain, r = right[done + i] * gain;
            fInterleaved[2 * i] = std::isfinite(l) ? l : 0.0f;
            fInterleaved[2 * i + 1] = std::isfinite(r) ? r : 0.0f;
        }
        ebur128_add_frames_float(state_of(fState), fInterleaved.data(), static_cast<size_t>(piece));
    }
}

LoudnessReading LoudnessMeter::Read() const
{
    LoudnessReading reading;
    reading.integrated = -HUGE_VAL;
    reading.truePeak = -HUGE_VAL;
    if (fState == nullptr)
        return reading;
    double value = 0;
    if (ebur128_loudness_global(state_of(fState), &value) == EBUR128_SUCCESS
        && std::isfinite(value))
        reading.integrated = value;
    if (!reading.Silent() && ebur128_loudness_range(state_of(fState), &value) == EBUR128_SUCCESS
        && std::isfinite(value))
        reading.range = value;
    double peak = 0;
    for (unsigned int c = 0; c < 2; c++) {
        if (ebur128_true_peak(state_of(fState), c, &value) == EBUR128_SUCCESS)
            peak = std::max(peak, value);
    }
    if (peak > 0)
        reading.truePeak = 20 * std::log10(peak);
    return reading;
}

std::string loudness_summary(const LoudnessReading& reading)
{
    char text[160];
    if (reading.Silent()) {
        if (std::isfinite(reading.truePeak))
            snprintf(text, sizeof(text), "loudness: silent (below -70 LUFS), %.1f dBTP true peak",
                reading.truePeak);
        else
            snprintf(text, sizeof(text), "loudness: silent");
    } else {
        snprintf(text, sizeof(text),
            "loudness: %.1f LUFS integrated, %.1f LU range, %.1f dBTP true peak",
            reading.integrated, reading.range, reading.truePeak);
    }
    return text;
}

NormalizeGain normalize_gain(const LoudnessReading& reading, double target, double ceiling)
{
    NormalizeGain gain;
    if (reading.Silent())
        return gain;
    gain.decibels = target - reading.integrated;
    if (std::isfinite(reading.truePeak) && reading.truePeak + gain.decibels > ceiling) {
        gain.decibels = ceiling - reading.truePeak;
        gain.byCeiling = true;
    }
    return gain;
}
