// The enveloped two-pole resonant low-pass filter.
#include "vcf303.h"

#include <cmath>
#include <numbers>

// The written constant is pi / 44100 to the bit, so deriving the angle from
// the rate changes nothing at 44100 Hz.
static_assert(std::numbers::pi / VCF303::kTableRate == VCF303::kAnglePerHz);

VCF303::VCF303()
    : envValue(0.0f), y1(0.0f), y2(0.0f), dirty(1), envPos(0), fSampleRate(kSynthDefaultRate),
      fTableStep(kTableStep), fBuiltStep(kTableStep)
{
    // Every control starts at 0; the setters, in this order, leave every
    // derived value consistent with them.
    Cutoff(0.0f);
    Resonance(0.0f);
    Envmod(0.0f);
    Decay(0.0f);
}

VCF303::~VCF303()
{
    // The three buffers free their samples, then the Element part
    // disconnects.
}

void
VCF303::Cutoff(float value)
{
    cutoff = value;
    const double c = float(cutoff);
    const double e = float(envmod);
    const double q = float(resonance);
    // The frequencies in Hz at the top of the sweep and the one it falls
    // towards.
    const float high = float(std::exp(2.1553 * c + (1.5876 * e + 6.109) - 1.2 * (1.0 - q)));
    const float low = float(std::exp(2.1553 * c + (5.613 - 0.8 * e) - 0.7696 * (1.0 - q)));
    const double anglePerHz = std::numbers::pi / double(fSampleRate);
    const float base = float(anglePerHz * double(low));
    envBase = base;
    envDepth = float(double(float(anglePerHz * double(high))) - double(base));
    dirty.store(1, std::memory_order_release);
}

void
VCF303::Resonance(float value)
{
    resonance = value;
    Cutoff(cutoff);
}

void
VCF303::Envmod(float value)
{
    envmod = value;
    Cutoff(cutoff);
}

void
VCF303::Decay(float value)
{
    decay = value;
    // The envelope term falls to a tenth in t seconds: 0.2 s at decay 0,
    // 2.5 s at decay 1.
    const float t = float(2.3 * double(value) + 0.2);
    decayMul = float(std::pow(0.1, 1.0 / (double(t) * double(fSampleRate))));
    dirty.store(1, std::memory_order_release);
}

void
VCF303::SetSampleRate(double rate)
{
    const double valid = synth_sample_rate(rate);
    fSampleRate = valid;
    // A pair covers the same time at every rate. The product is exact at
    // 44100 Hz, where the step stays 64.
    const long step = std::lround(double(kTableStep) * valid / kTableRate);
    fTableStep = int32(step < 1 ? 1 : step);
    // The controls stay; what they give at this rate is worked out again,
    // and the setters mark the tables for the next block.
    Cutoff(cutoff);
    Decay(decay);
}

void
VCF303::recalc_env()
{
    float* cosTable = poleCos.GetBuf(kTableSize);
    float* sqTable = poleSq.GetBuf(kTableSize);
    if (cosTable == nullptr || sqTable == nullptr) {
        // Out of memory: try again at the next block.
        dirty.store(1, std::memory_order_relaxed);
        return;
    }

    // The shrink of the envelope term over one table step.
    const int32 step = fTableStep;
    const double shrink = std::pow(double(float(decayMul)), double(step));
    const float q = float(std::exp(3.455 * double(float(resonance)) - 1.2));
    const double base = float(envBase);
    envValue = envDepth;
    for (int32 k = 0; k < kTableSize; k++) {
        // The half pole angle for this step, and the pole radius.
        const double w = base + double(envValue);
        const float r = float(std::exp(-w / double(q)));
        envValue = float(shrink * double(envValue));
        cosTable[k] = float(2.0 * std::cos(2.0 * w) * double(r));
        sqTable[k] = float(-double(r) * double(r));
    }
    fBuiltStep = step;
}

void
VCF303::Process(const float* in, int count, int)
{
    // Taking the flag before reading the controls' derived values means a
    // setter that runs during the rebuild raises it again, and the next
    // block rebuilds once more.
    if (dirty.exchange(0, std::memory_order_acquire) != 0)
        recalc_env();

    float* out = outBuf.GetBuf(count);
    if (out == nullptr || in == nullptr || poleCos.buf == nullptr || poleSq.buf == nullptr) {
        if (output != nullptr)
            output->Process(out, 0, 1);
        return;
    }
    const float* cosTable = poleCos.buf;
    const float* sqTable = poleSq.buf;
    // The step the tables hold, and the position where the sweep stops. A
    // position beyond it (the step has just become shorter) stops there.
    const int32 step = fBuiltStep;
    const int32 sweepEnd = kTableSize * step - 1;

    int32 i = 0;
    int32 pos = envPos < sweepEnd ? envPos : sweepEnd;
    double last = y1;
    double beforeLast = y2;
    while (i < count) {
        // The pair stays the same for the rest of the current table step
        // (or for good once the position has stopped), so its input
        // factor is worked out once per run. The arithmetic per sample is
        // exactly the one of the formula: y = (1 - a - b) x + (a y1 + b y2)
        // in double, rounded to a float, which becomes y1.
        const int32 k = pos / step;
        const double a = cosTable[k];
        const double b = sqTable[k];
        const double gain = 1.0 - a - b;
        int32 run = pos >= sweepEnd ? count - i : (k + 1) * step - pos;
        if (run > count - i)
            run = count - i;
        const int32 end = i + run;
        for (; i < end; i++) {
            const float y = float(gain * double(in[i]) + (a * last + b * beforeLast));
            out[i] = y;
            beforeLast = last;
            last = y;
        }
        pos += run;
        if (pos > sweepEnd)
            pos = sweepEnd;
    }
    envPos = pos;
    y1 = float(last);
    y2 = float(beforeLast);

    if (output != nullptr)
        output->Process(out, count, 1);
}

void
VCF303::Message(SynthMessage code, float value)
{
    switch (code) {
        case SM_NOTE_START:
            envPos = 0;
            break;
        case SM_RESET:
            outBuf.Reset();
            break;
        default:
            break;
    }
    Element::Message(code, value);
}
