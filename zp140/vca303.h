// The amplifier: a fast attack towards a fixed level, held while the note
// is on, and an exponential release when it ends.
#ifndef ZP140_VCA303_H
#define ZP140_VCA303_H

#include "synel.h"

class VCA303 : public Element {
public:
    enum {
        kAttack = 0,  // includes the hold at target
        kRelease = 1,
        kOff = 2
    };

    // Share of the remaining distance to the target covered per sample in
    // the attack at 44100 Hz: within 1% of the target after 80 samples
    // (bit pattern 0x3D65206B).
    static constexpr float kAttackCoef = 0.055939119f;
    // Release factor per sample at 44100 Hz, about 22 ms to 1/e (bit
    // pattern 0x3F7FBCD6).
    static constexpr float kReleaseMul = 0.99897516f;
    // The rate the two constants above are written for.
    static constexpr double kConstantsRate = 44100.0;
    // The level the attack approaches and holds.
    static constexpr float kTarget = 0.5f;
    // Below this gain (2^-16) the release switches the amplifier off.
    static constexpr double kOffLevel = 0.0000152587890625;

    VCA303();
    virtual ~VCA303();

    // Works the attack and release out again for rate (synth_sample_rate's
    // fallback for one it cannot take), so that they take the same time in
    // seconds as at 44100 Hz, where they are the written constants to the
    // bit. Not while the chain renders.
    void SetSampleRate(double rate);
    double SampleRate() const { return fSampleRate; }

    // Multiplies the block by the envelope. Without an output nothing
    // happens and the envelope does not advance.
    virtual void Process(const float* in, int count, int channels);
    // SM_NOTE_START resumes the attack from the present gain,
    // SM_NOTE_RELEASE starts the release, SM_RESET clears the output block;
    // every code is passed on.
    virtual void Message(SynthMessage code, float value);

    float attackCoef;
    float releaseMul;
    float target;
    // The current gain.
    float amp;
    // kAttack, kRelease or kOff.
    int32 state;
    SampleBuf outBuf;

private:
    double fSampleRate;
};

#endif // ZP140_VCA303_H
