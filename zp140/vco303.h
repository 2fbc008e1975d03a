// The sound source: a rising sawtooth of peak-to-peak 14000 on the 16-bit
// scale, whose frequency in Hz arrives with SM_FREQUENCY.
#ifndef ZP140_VCO303_H
#define ZP140_VCO303_H

#include "synel.h"

class VCO303 : public Element {
public:
    // The ramp runs from -7000 to 7000; one period covers 14000, so the
    // step per sample is 14000 x frequency / rate.
    static constexpr double kRampTop = 7000.0;
    static constexpr double kRampSpan = 14000.0;

    VCO303();
    virtual ~VCO303();

    // The rate the pitch is worked out for (synth_sample_rate's fallback
    // for one it cannot take). A sounding note keeps its pitch in Hz: the
    // step is worked out again from the last frequency. Not while the
    // chain renders.
    void SetSampleRate(double rate);
    double SampleRate() const { return fSampleRate; }

    // Ignores in (the oscillator is the source) and fills count samples.
    virtual void Process(const float* in, int count, int channels);
    // SM_FREQUENCY sets the pitch at once, SM_NOTE_START restarts the wave
    // at 0, SM_RESET clears the output block; every code is passed on.
    virtual void Message(SynthMessage code, float value);

    // Added to phase every sample.
    float increment;
    // The ramp value output at the next sample.
    float phase;
    SampleBuf outBuf;

private:
    void SetIncrement();

    double fSampleRate;
    // The frequency in Hz of the last SM_FREQUENCY, for a change of rate.
    float fFrequency;
};

#endif // ZP140_VCO303_H
