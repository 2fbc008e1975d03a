// The synth track: notes and messages into the chain, the chain's output
// into the host's buffers.
#include "SpecialTrack.h"

#include <bit>
#include <cmath>
#include <new>

#include "vectorise.h"

namespace {

// Adds the 16-bit block, scaled, into the host's two channels. The
// arithmetic is in double, with the factors applied one after the other.
// The channels may be one buffer (the compiler checks before it works on
// several samples at once).
ZP140_VECTOR_LOOP void
add_to_host(const int16* __restrict samples, float* first, float* second, int32 count,
    double gainToFirst, double gainToSecond, double level)
{
    for (int32 i = 0; i < count; i++) {
        const double v = double(samples[i]) / SpecialTrack::kSampleScale;
        first[i] = float(double(first[i]) + v * gainToFirst * level * SpecialTrack::kOutputScale);
        second[i]
            = float(double(second[i]) + v * gainToSecond * level * SpecialTrack::kOutputScale);
    }
}

// The same for a track whose two gains are one value (a track in the
// middle): both channels get the same term, worked out once.
ZP140_VECTOR_LOOP void
add_to_host_centred(const int16* __restrict samples, float* first, float* second, int32 count,
    double gain, double level)
{
    for (int32 i = 0; i < count; i++) {
        const double v = double(samples[i]) / SpecialTrack::kSampleScale;
        const double term = v * gain * level * SpecialTrack::kOutputScale;
        first[i] = float(double(first[i]) + term);
        second[i] = float(double(second[i]) + term);
    }
}

} // namespace

SpecialTrack::SpecialTrack(double sampleRate, double longestStep)
    : Track(), tune(0), source(&vco), stepLen(0), gateLeft(0), dspOut(nullptr),
      fSampleRate(kSynthDefaultRate)
{
    SetSampleRate(sampleRate);
    // Every block the chain meets is at most one piece long, and the
    // filter's tables have a fixed size: with their room made here, no
    // block allocates, the first one included. (Should memory run out now,
    // a block allocates after all, as it always could.)
    vco.outBuf.Reserve(kMaxPiece);
    vcf.outBuf.Reserve(kMaxPiece);
    vcf.poleCos.Reserve(VCF303::kTableSize);
    vcf.poleSq.Reserve(VCF303::kTableSize);
    vca.outBuf.Reserve(kMaxPiece);
    deverb.outBuf.Reserve(kMaxPiece);
    mixer.mixBuf.Reserve(kMaxPiece);
    if (longestStep > 0.0)
        ReserveStepLength(longestStep);
    dspOut = new (std::nothrow) DSPOut(int(fSampleRate), 0, kMaxPiece);
    vco.SetOutput(&vcf);
    vcf.SetOutput(&vca);
    vca.SetOutput(&deverb);
    deverb.SetOutput(&mixer);
    if (dspOut != nullptr)
        mixer.SetOutput(dspOut);
    // The delay's block stays as it is from the chain's run to the mixer's
    // CycleInput, right after it.
    mixer.PassLoneBlocks(true);
    // Last, when every member exists: the host names the track through the
    // virtual getPreferredName.
    ResetName();
}

SpecialTrack::~SpecialTrack()
{
    // The output goes first; it tells the mixer to forget it, and the
    // members then come apart from mixer to oscillator, each disconnecting
    // itself from its neighbours.
    delete dspOut;
}

void
SpecialTrack::SetSampleRate(double rate)
{
    fSampleRate = synth_sample_rate(rate);
    vco.SetSampleRate(fSampleRate);
    vcf.SetSampleRate(fSampleRate);
    vca.SetSampleRate(fSampleRate);
    // The echo and the gate are counted in samples of the step length the
    // host sends at its rate; dspOut converts samples, whatever the rate.
}

void
SpecialTrack::ReserveStepLength(double samples)
{
    // A step the memory cannot be made ready for is still played: its echo
    // grows the memory when it arrives, as every step did before.
    deverb.ReserveStepLength(samples);
}

namespace {

float
held_to(float value, float low, float high)
{
    return value < low ? low : value > high ? high : value;
}

float
zero_if_nan(float value)
{
    return std::isnan(value) ? 0.0f : value;
}

} // namespace

void
SpecialTrack::ApplyStoredSound(float cutoff, float resonance, float envmod, float decay,
    float delaySend, float distDepth, float feedback, int32 newTune)
{
    SetKnob(kKnobCutoff, zero_if_nan(cutoff));
    SetKnob(kKnobReso, zero_if_nan(resonance));
    SetKnob(kKnobEnvMod, zero_if_nan(envmod));
    SetKnob(kKnobDecay, zero_if_nan(decay));
    SetKnob(kKnobDelay, zero_if_nan(delaySend));
    SetKnob(kKnobDist, zero_if_nan(distDepth));
    SetKnob(kKnobFeedback, zero_if_nan(feedback));
    // Every whole number beyond the range, made a float, is still beyond
    // it, so the tune is held as the whole number would be.
    SetKnob(kKnobTune, float(newTune));
}

void
SpecialTrack::SetKnob(int32 knob, float value)
{
    if (knob < 0 || knob >= kKnobCount || std::isnan(value))
        return;
    value = held_to(value, kZPKnobs[knob].minimum, kZPKnobs[knob].maximum);
    switch (knob) {
        case kKnobTune:
            tune = int32(std::lround(value));
            break;
        // The filter's setters recompute its derived values and mark its
        // tables for rebuilding at the next block.
        case kKnobCutoff:
            vcf.Cutoff(value);
            break;
        case kKnobReso:
            vcf.Resonance(value);
            break;
        case kKnobEnvMod:
            vcf.Envmod(value);
            break;
        case kKnobDecay:
            vcf.Decay(value);
            break;
        case kKnobDelay:
            deverb.delaySend = value;
            break;
        case kKnobFeedback:
            deverb.feedback = value;
            break;
        case kKnobDist:
            // The depth itself is stored, not Distort's argument.
            deverb.distDepth = value;
            break;
    }
}

void
SpecialTrack::goOn()
{
}

void
SpecialTrack::goOff()
{
}

void
SpecialTrack::Reset()
{
    vco.Message(SM_RESET, 0.0f);
    mixer.Reset();
    if (dspOut != nullptr)
        dspOut->Reset();
}

void
SpecialTrack::Message(SynthMessage code, float value)
{
    // A knob is the track's own: the chain's elements take their controls
    // from the setters, not from messages.
    // (Worked out in 64 bits: the host may send any code.)
    const int64 knob = int64(code) - int64(SM_KNOB);
    if (knob >= 0 && knob < int64(kKnobCount)) {
        SetKnob(int32(knob), value);
        return;
    }
    switch (code) {
        case SM_STEP_LENGTH:
            stepLen = trunc_to_int32(value);
            break;
        case SM_RESET:
            Reset();
            break;
        case SM_NOTES_OFF:
            stopVoice(-1);
            break;
        default:
            break;
    }
    source->Message(code, value);
}

int
SpecialTrack::getModel()
{
    return kModel;
}

int
SpecialTrack::newVoice(Note* note, int)
{
    activeNote = note;
    if (note == nullptr)
        return 0;
    gateLeft = stepLen / kGateDivisor;
    // Note 57 sounds at 55 Hz; each unit is a semitone. The sum is taken in
    // integers (wide enough that no tuning overflows it), the power in
    // double, the result rounded to a float.
    const int64 semitones = int64(int32(tune)) + int64(note->noteNumber) - 57;
    const float frequency = float(55.0 * std::pow(2.0, double(semitones) / 12.0));
    source->Message(SM_FREQUENCY, frequency);
    // The value is not used: the oscillator restarts at 0, the filter its
    // sweep, the amplifier its attack from its present gain.
    source->Message(SM_NOTE_START, 10.0f);
    return 0;
}

void
SpecialTrack::stopVoice(int)
{
    source->Message(SM_NOTE_RELEASE, 0.0f);
}

const char*
SpecialTrack::getPreferredName()
{
    return "Zp140";
}

void
SpecialTrack::Process(float** buffers, long count, int offset)
{
    if (activeNote == nullptr || dspOut == nullptr || dspOut->getBuffer() == nullptr)
        return;
    // dspOut holds kMaxPiece frames, so a longer block is rendered in
    // pieces, each as if the host had sent it on its own: every frame of
    // the block is rendered and mixed.
    long left = count > 0 ? count : 0;
    long at = offset;
    do {
        const int32 piece = left > kMaxPiece ? kMaxPiece : int32(left);
        ProcessPiece(buffers, piece, at);
        left -= piece;
        at += piece;
    } while (left > 0);
}

void
SpecialTrack::ProcessPiece(float** buffers, int32 count, long offset)
{
    // The gate is measured in whole blocks: the release goes out at the
    // start of the first block that begins at least stepLen / 8 samples
    // after the note start, and again at every block after, which changes
    // nothing. A held note (the note's held bit) keeps its gate open.
    if (gateLeft <= 0 && (activeNote->getOct() & Note::kHeld) == 0)
        stopVoice(-1);

    source->Process(nullptr, count, 1);
    mixer.CycleInput();

    // The synth feeds host channel 0 with gainB and channel 1 with gainA.
    // Gains with the same bits give the same term to the last bit (two
    // zeros of different sign are not the same).
    const float gainToFirst = gainB;
    const float gainToSecond = gainA;
    if (std::bit_cast<uint32>(gainToFirst) == std::bit_cast<uint32>(gainToSecond)) {
        add_to_host_centred(dspOut->getBuffer(), buffers[0] + offset, buffers[1] + offset, count,
            gainToFirst, activeNote->volume);
    } else {
        add_to_host(dspOut->getBuffer(), buffers[0] + offset, buffers[1] + offset, count,
            gainToFirst, gainToSecond, activeNote->volume);
    }

    // A track goes on rendering its echoes long after its last note; the
    // count stops at the bottom of its range instead of wrapping.
    gateLeft = gateLeft < INT32_MIN + count ? INT32_MIN : gateLeft - count;
}
