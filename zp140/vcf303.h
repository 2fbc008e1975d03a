// The resonant filter: a two-pole low-pass whose cutoff jumps up at every
// note start and falls back exponentially.
//
// To stay cheap per sample the filter precomputes the whole sweep when a
// control changes: two tables of 1024 coefficient pairs, one pair per 64
// samples at 44100 Hz, covering 65536 samples (about 1.49 s) after a note
// start. Per sample it looks up the pair for the current envelope position.
// At another rate a pair covers as many samples as make the same time
// (rounded, at least one), so the sweep lasts the same seconds.
//
// The four controls (0.0 to 1.0) are written by the knob panel's thread
// and by settings loading while the rendering thread runs Process. The
// setters store the controls and their derived values as SharedValues and
// then raise the dirty flag with release order; Process takes the flag
// (acquire) at the start of a block and rebuilds the tables from what the
// setters stored. A change therefore reaches the sound at the next block,
// the block in progress keeps its tables, and the rendering thread takes
// no lock. The setters, SetSampleRate included, are meant to be called
// from one thread at a time, as the panel and settings loading do.
#ifndef ZP140_VCF303_H
#define ZP140_VCF303_H

#include "synel.h"

class VCF303 : public Element {
public:
    // Coefficient pairs in each table, and samples per pair at
    // kTableRate; TableStep() gives the samples per pair at the filter's
    // rate.
    static constexpr int32 kTableSize = 1024;
    static constexpr int32 kTableStep = 64;
    static constexpr double kTableRate = 44100.0;
    // Angle per Hz at 44100 Hz: pi / 44100. At any rate the angle per Hz is
    // pi / rate, which at 44100 is this written constant to the bit.
    static constexpr double kAnglePerHz = 7.123792865282977e-05;

    VCF303();
    virtual ~VCF303();

    // Filters one block and passes it on.
    virtual void Process(const float* in, int count, int channels);
    // SM_NOTE_START restarts the sweep (the filter memory stays), SM_RESET
    // clears the output block only; every code is passed on.
    virtual void Message(SynthMessage code, float value);

    // The controls. Each recomputes the derived values and marks the tables
    // for rebuilding at the start of the next block.
    void Cutoff(float value);
    void Resonance(float value);
    void Envmod(float value);
    void Decay(float value);
    float getDecay() { return decay; }

    // Works the angles, the decay factor and the table step out again for
    // rate (synth_sample_rate's fallback for one it cannot take), keeping
    // the four controls; the tables follow at the start of the next block.
    // Not while the chain renders.
    void SetSampleRate(double rate);
    double SampleRate() const { return fSampleRate; }
    // Samples per coefficient pair at the filter's rate:
    // round(64 x rate / 44100), at least 1; 64 at 44100 Hz.
    int32 TableStep() const { return fTableStep; }
    // The envelope position stops at the last sample of the last pair: a
    // note held longer keeps the coefficients of the last table entry.
    // 65535 at 44100 Hz.
    int32 EnvEnd() const { return kTableSize * fTableStep - 1; }

    // Rebuilds the two tables from the controls' derived values. Called by
    // Process only.
    void recalc_env();

    SharedValue<float> cutoff;
    SharedValue<float> envmod;
    // Per-sample factor by which the envelope term shrinks.
    SharedValue<float> decayMul;
    SharedValue<float> resonance;
    // Kept for getDecay.
    SharedValue<float> decay;
    // Angle the sweep falls towards: pi x (base frequency in Hz) / rate.
    SharedValue<float> envBase;
    // Angle the sweep adds at a note start, above envBase.
    SharedValue<float> envDepth;
    // Running envelope term while the tables are built.
    float envValue;
    // The last output sample and the one before it.
    float y1;
    float y2;
    SampleBuf outBuf;
    // Per table entry: 2 x r x cos(2w).
    SampleBuf poleCos;
    // Per table entry: -r^2.
    SampleBuf poleSq;
    // The tables must be rebuilt before the next block.
    std::atomic<int32> dirty;
    // Samples since the last note start, held at EnvEnd() once reached.
    int32 envPos;

private:
    SharedValue<double> fSampleRate;
    SharedValue<int32> fTableStep;
    // The step the tables were last built for; the rendering thread's own.
    int32 fBuiltStep;
};

#endif // ZP140_VCF303_H
