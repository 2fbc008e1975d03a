// The loudness of stereo float samples as the broadcast loudness standard
// measures it, through libebur128: the integrated loudness (LUFS), the
// loudness range (LU) and the true peak (dBTP, the peak between samples
// too, found by oversampling). And what a render does with them: the line
// that tells them, and the gain that brings a render to a loudness without
// passing a true-peak ceiling.
#ifndef TRELK_LOUDNESS_H
#define TRELK_LOUDNESS_H

#include <SupportDefs.h>

#include <memory>
#include <string>


struct LoudnessReading {
    // -inf when the samples are silent, or all below the standard's
    // absolute gate (-70 LUFS); range is then 0.
    double integrated = 0;
    double range = 0;
    // -inf for digital silence.
    double truePeak = 0;

    bool Silent() const;
};

// The measurement runs on threads of the meter's own, so that the thread
// that renders and writes only copies the samples: libebur128's true peak
// (four times oversampled) costs several times what the rest does. The
// readings are libebur128's to the last bit, as one state measuring
// everything would give them.
class LoudnessMeter {
public:
    LoudnessMeter();
    // Ends the meter's threads, whatever was measured or not.
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Starts measuring two channels at sampleRate, forgetting what came
    // before; false, with *why, when libebur128 cannot (no memory).
    bool Open(int32 sampleRate, std::string* why);

    // Measures frames more frames, each channel scaled by gain. One thread
    // at a time calls it (the threads that take turns writing a render do),
    // and allocates nothing: it copies the samples into a ring of blocks
    // made by Open and returns, unless the meter's threads are a whole ring
    // behind, when it waits for them.
    void Add(const float* left, const float* right, int64 frames, float gain = 1.0f);

    // Waits for everything added to be measured and ends the threads: what
    // is added afterwards is not measured. Called again, it tells the same.
    LoudnessReading Read();

    // Frames in one block of the ring, as the meter's threads take them.
    static constexpr int64 kPieceFrames = 4096;

private:
    struct Measure;

    void _Close(bool measureTheRest);

    std::unique_ptr<Measure> fMeasure;
    LoudnessReading fReading;
    bool fRead = false;
};

// "loudness: -14.0 LUFS integrated, 6.3 LU range, -1.2 dBTP true peak", or
// "loudness: silent" (with the true peak when some samples are not 0).
std::string loudness_summary(const LoudnessReading& reading);

// The gain, in dB, that gives what was measured the loudness target
// (LUFS), lowered where the true peak would then pass ceiling (dBTP).
struct NormalizeGain {
    double decibels = 0;
    bool byCeiling = false; // the ceiling set it, not the target
};
NormalizeGain normalize_gain(const LoudnessReading& reading, double target, double ceiling);

#endif
