// The sawtooth oscillator.
#include "vco303.h"

VCO303::VCO303()
    : increment(0.0f), phase(0.0f), fSampleRate(kSynthDefaultRate), fFrequency(0.0f)
{
}

VCO303::~VCO303()
{
    // outBuf frees its samples, then the Element part disconnects.
}

void
VCO303::Process(const float*, int count, int channels)
{
    float* out = outBuf.GetBuf(count);
    if (out == nullptr)
        return;

    // The step is worked out in double and rounded to a float; the wrap
    // test looks at the unrounded sum. Rounding the double sum of two
    // floats to a float gives the float sum exactly (double has more than
    // twice float's precision), so the value that feeds the next sample is
    // a single float addition. The wrap test needs the exact sum only where
    // the rounded one sits on the top: rounding keeps order, so a rounded
    // sum above the top means an exact one above it, and one below the top
    // an exact one below it (or equal). The rare sums that round to the top
    // itself are settled in double.
    const float step = increment;
    const float top = float(kRampTop);
    float value = phase;
    for (int i = 0; i < count; i++) {
        out[i] = value;
        const float next = value + step;
        if (next >= top && (next > top || double(value) + double(step) > kRampTop))
            value = float(double(value) + double(step) - kRampSpan);
        else
            value = next;
    }
    phase = value;

    if (output != nullptr)
        output->Process(out, count, channels);
}

void
VCO303::Message(SynthMessage code, float value)
{
    switch (code) {
        case SM_FREQUENCY:
            fFrequency = value;
            SetIncrement();
            break;
        case SM_NOTE_START:
            phase = 0.0f;
            break;
        case SM_RESET:
            outBuf.Reset();
            break;
        default:
            break;
    }
    Element::Message(code, value);
}

void
VCO303::SetSampleRate(double rate)
{
    fSampleRate = synth_sample_rate(rate);
    SetIncrement();
}

void
VCO303::SetIncrement()
{
    increment = float(kRampSpan * double(fFrequency) / fSampleRate);
}
