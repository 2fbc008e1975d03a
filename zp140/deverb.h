// Distortion and delay: each sample is driven through a sine waveshaper
// and a symmetric hard clip, then a feedback echo whose length follows
// the host's step length is added.
//
// The three sound controls are written by the knob panel's thread and by
// settings loading while the rendering thread runs Process; they are
// SharedValues, and Process reads each of them once at the start of a
// block, so a change takes effect at the next block and no lock is taken.
//
// The sine table is the same for every node, so the process holds one,
// read-only, built the first time a node is made (on whichever thread that
// is; the language makes the first use of a function's static wait for its
// construction). A node's own memory is its echo and its output block.
#ifndef ZP140_DEVERB_H
#define ZP140_DEVERB_H

#include "synel.h"

// A read-only view of a table that the whole process shares: the samples
// and how many there are.
struct SharedTable {
    const float* buf;
    int32 size;
};

class Deverb : public Element {
public:
    // Entries of the sine table: one per 16-bit input value.
    static constexpr int32 kTableSize = 65536;
    // Echo length before the first SM_STEP_LENGTH.
    static constexpr int32 kInitialDelayLen = 4096;
    // The echo length is six steps.
    static constexpr double kStepsPerEcho = 6.0;
    // The most echo memory ReserveStepLength makes room for ahead of time
    // (256 MiB, over five minutes of echo at 192000 Hz); a longer step,
    // which no song the hosts accept comes near, grows the memory when its
    // SM_STEP_LENGTH arrives instead, as every step did before.
    static constexpr int32 kMostReservedEcho = 1 << 26;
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
    // Points distTable at the process's sine table, which the first call
    // builds; called once, by the constructor.
    void calc_disttbl();

    // The echo length SM_STEP_LENGTH sets for a step of stepLength samples:
    // six steps, rounded to a float and truncated, at least one sample.
    static int32 EchoLength(float stepLength);
    // Makes room in the echo memory for every SM_STEP_LENGTH up to samples,
    // so that none of them allocates on the rendering thread. Nothing
    // audible changes: a longer echo still clears the memory as it always
    // has. B_BAD_VALUE for a step that is not a positive number or whose
    // echo exceeds kMostReservedEcho, B_NO_MEMORY when the room cannot be
    // had; the memory then grows on the message as before. Not while the
    // chain renders.
    status_t ReserveStepLength(double samples);

    // The echo memory; its used length is delayLen, its allocation only
    // ever grows.
    SampleBuf delayLine;
    SampleBuf outBuf;
    // Entry k = sin(pi x (k - 32768) / 32768), shared by every node.
    SharedTable distTable;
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
    // Distorts and echoes count samples of in into out. line points at the
    // echo's read position; the write position is the entry before it, and
    // neither wraps within the run.
    void ProcessRun(const float* in, float* out, float* line, int32 count, double depth,
        double clip, double send, double back);
};

#endif // ZP140_DEVERB_H
