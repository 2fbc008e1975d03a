// Distortion and delay: each sample is driven through a sine waveshaper
// and a symmetric hard clip, then a feedback echo whose length follows
// the host's step length is added.
//
// The three sound controls are written by the knob panel's thread and by
// settings loading while the rendering thread runs Process; they are
// SharedValues, and Process reads each of them once at the start of a
// block, so a change takes effect at the next block and no lock is taken.
#ifndef ZP140_DEVERB_H
#define ZP140_DEVERB_H

#include "synel.h"

class Deverb : public Element {
public:
    // Entries of the sine table: one per 16-bit input value.
    static constexpr int32 kTableSize = 65536;
    // Echo length before the first SM_STEP_LENGTH.
    static constexpr int32 kInitialDelayLen = 4096;
    // The echo length is six steps.
    static constexpr double kStepsPerEcho = 6.0;
    // Input limit before the shaper.
    static constexpr double kFullScale = 32767.0;

    Deverb();
    virtual ~Deverb();

    // Distorts and echoes one block and passes it on. Without an output
    // nothing happens.
    virtual void Process(const float* in, int count, int channels);
    // SM_STEP_LENGTH sets the echo length to six steps, SM_RESET clears the
    // output block and the echo memory; every code is passed on.
    virtual void Message(SynthMessage code, float value);

    // distDepth := 3 x amount. The panel passes 0 to 16384.
    void Distort(int amount);
    // Fills the sine table; called once, by the constructor.
    void calc_disttbl();

    // The echo memory; its used length is delayLen, its allocation only
    // ever grows.
    SampleBuf delayLine;
    SampleBuf outBuf;
    // Entry k = sin(pi x (k - 32768) / 32768).
    SampleBuf distTable;
    // Share of the distorted signal written into the echo memory.
    SharedValue<float> delaySend;
    // Share of the echo written back into the echo memory.
    SharedValue<float> feedback;
    // Distortion depth, three times the argument of Distort.
    SharedValue<float> distDepth;
    // Clip level, recomputed at the start of every block.
    float clipLevel;
    // Echo memory length in samples, at least 1.
    int32 delayLen;
    // Position in the echo memory read at the next sample.
    int32 readPos;

private:
    void SetDelayLength(int32 length);
};

#endif // ZP140_DEVERB_H
