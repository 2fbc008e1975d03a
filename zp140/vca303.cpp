// The amplifier envelope.
#include "vca303.h"

#include <cmath>

#include "vectorise.h"

namespace {

// The block times a gain that stays, several samples at once.
ZP140_VECTOR_LOOP void
scale_block(const float* __restrict in, float* __restrict out, int32 count, float gain)
{
    for (int32 i = 0; i < count; i++)
        out[i] = in[i] * gain;
}

} // namespace

VCA303::VCA303()
    : attackCoef(kAttackCoef), releaseMul(kReleaseMul), target(kTarget), amp(0.0f),
      state(kAttack), fSampleRate(kSynthDefaultRate)
{
}

void
VCA303::SetSampleRate(double rate)
{
    fSampleRate = synth_sample_rate(rate);
    // Per sample the attack leaves (1 - coefficient) of the distance to the
    // target and the release keeps the factor of the gain. One sample at
    // this rate lasts kConstantsRate / rate samples of the written
    // constants, so each is raised to that power. At 44100 Hz the power of
    // 1 is exact, and so is 1 - (1 - c) for the float c: the results are
    // the written constants to the bit.
    const double writtenSamples = kConstantsRate / fSampleRate;
    attackCoef = float(1.0 - std::pow(1.0 - double(kAttackCoef), writtenSamples));
    releaseMul = float(std::pow(double(kReleaseMul), writtenSamples));
}

VCA303::~VCA303()
{
    // outBuf frees its samples, then the Element part disconnects.
}

void
VCA303::Process(const float* in, int count, int channels)
{
    // The block holds count frames of channels samples, and the buffer is
    // sized to hold all of them.
    const int32 n = count * channels;
    float* out = outBuf.GetBuf(n);
    // A node without an output, or a block without samples (only a source
    // gets null), leaves the envelope where it is.
    if (output == nullptr || out == nullptr || in == nullptr)
        return;

    // Each sample is scaled by the gain before that sample's update.
    float gain = amp;
    int32 i = 0;
    if (state == kAttack) {
        // The attack is worked out in double and rounded once per sample.
        // It converges on a float that no longer moves (just below the
        // target); from then on every update gives the same value, so the
        // rest of the block is a plain multiplication.
        const double goal = target;
        const double share = attackCoef;
        for (; i < n; i++) {
            out[i] = in[i] * gain;
            float next = float(double(gain) + (goal - double(gain)) * share);
            if (next == gain) {
                i++;
                break;
            }
            gain = next;
        }
        scale_block(in + i, out + i, n - i, gain);
    } else if (state == kRelease) {
        // The product of two floats is exact in double, so rounding it to a
        // float gives the float product: the gain that feeds the next sample
        // is one float multiplication. The switch-off test compares the
        // exact product.
        const float factor = releaseMul;
        for (; i < n; i++) {
            out[i] = in[i] * gain;
            const double p = double(gain) * double(factor);
            gain = gain * factor;
            if (p < kOffLevel) {
                gain = 0.0f;
                state = kOff;
                i++;
                break;
            }
        }
        scale_block(in + i, out + i, n - i, gain);
    } else {
        scale_block(in, out, n, gain);
    }
    amp = gain;

    output->Process(out, count, channels);
}

void
VCA303::Message(SynthMessage code, float value)
{
    switch (code) {
        case SM_NOTE_START:
            state = kAttack;
            break;
        case SM_NOTE_RELEASE:
            state = kRelease;
            break;
        case SM_RESET:
            outBuf.Reset();
            break;
        default:
            break;
    }
    Element::Message(code, value);
}
