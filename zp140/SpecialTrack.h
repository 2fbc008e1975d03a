// The synth's track: one monophonic bass line through the chain
// oscillator -> filter -> amplifier -> distortion and delay -> mixer ->
// 16-bit output.
//
// The host calls Process, newVoice, stopVoice, Message and Reset. The knob
// panel writes tune and the filter's and the delay's controls from its own
// thread; those fields are SharedValues, read once per block (tune once per
// note), so no lock is needed on either side.
//
// A track runs at the sample rate it is made for (44100 Hz unless the maker
// says otherwise), and every element derives its rate constants from it.
// SetSampleRate and ReserveStepLength may allocate and are for the thread
// that makes and configures the track, while it does not render (a plug-in
// while it is suspended); the step length stays in samples and comes from
// the host with SM_STEP_LENGTH, at the host's rate.
#ifndef ZP140_SPECIAL_TRACK_H
#define ZP140_SPECIAL_TRACK_H

#include <Track.h>

#include "deverb.h"
#include "dspout.h"
#include "synel.h"
#include "vca303.h"
#include "vcf303.h"
#include "vco303.h"
#include "ZPKnobs.h"

class SpecialTrack : public Track {
public:
    // The model number of synth tracks, equal to the factory's model.
    static constexpr int kModel = 1;
    // Frames dspOut holds; longer host blocks are rendered in pieces of at
    // most this many frames.
    static constexpr int32 kMaxPiece = 4096;
    // A note's gate stays open for an eighth of the step length.
    static constexpr int32 kGateDivisor = 8;
    // Output level: a full-scale 16-bit sample gives 1.5 x gain x volume.
    static constexpr double kOutputScale = 1.5;
    static constexpr double kSampleScale = 32767.0;

    // A track for sampleRate (44100 when it is not a finite number from
    // kSynthLowestRate to kSynthHighestRate). A longestStep above 0 makes
    // the echo memory room, here, for every SM_STEP_LENGTH up to that many
    // samples (ReserveStepLength); 0 leaves the initial echo memory.
    explicit SpecialTrack(double sampleRate = kSynthDefaultRate, double longestStep = 0.0);
    virtual ~SpecialTrack();

    // Makes every element work at rate (with the same fallback), keeping
    // the controls, the note and the step length, which is in samples: the
    // caller sends a new SM_STEP_LENGTH for the new rate. The filter's
    // tables follow at the next block.
    void SetSampleRate(double rate);
    double SampleRate() const { return fSampleRate; }
    // Makes room in the echo memory for every step up to samples, without
    // changing anything audible, so that no SM_STEP_LENGTH up to it
    // allocates. A longer step still works: its echo grows the memory then.
    void ReserveStepLength(double samples);

    // The ranges of the sound values a song stores, in the synth's own
    // units: the four filter controls, the delay send and the feedback 0 to
    // 1, the distortion depth 0 to kMaxDistDepth (three times the panel's
    // 16384), the tune an octave either way.
    static constexpr float kMaxDistDepth = kZPMaxDistDepth;
    static constexpr int32 kTuneRange = kZPTuneRange;
    // Gives the track a stored sound, in the order stored settings are
    // applied. Each value is held to its range and a NaN reads as 0: a value
    // beyond its range (a hand-edited song, a damaged file, another host's
    // state) would otherwise silence the track or fill it with values that
    // are not numbers. Allocates nothing; callable wherever the panel's
    // knobs are.
    void ApplyStoredSound(float cutoff, float resonance, float envmod, float decay,
        float delaySend, float distDepth, float feedback, int32 tune);
    // Turns one knob (a Zp140Knob, in the panel's order) to value in the
    // stored unit, held to the knob's range (kZPKnobs), through the same
    // setter ApplyStoredSound uses; the tune is rounded to the nearest
    // semitone and reaches the sound at the next note. A NaN or a knob
    // that does not exist changes nothing. Allocates nothing and takes no
    // lock: the host turns knobs on the rendering thread between blocks
    // (Message(synth_knob_message(knob), value)), the panel on its own.
    void SetKnob(int32 knob, float value);

    virtual void goOn();
    virtual void goOff();
    // Clears the chain's blocks and the echo memory; the note, the gate,
    // the controls and the filter's memory stay.
    virtual void Reset();
    // A knob code of one of the eight knobs turns it (SetKnob) and goes no
    // further. Every other code goes down the chain, SM_STEP_LENGTH,
    // SM_RESET and SM_NOTES_OFF after acting here too; the elements act on
    // codes 0 to 5 alone, so SM_MIDI_EVENT and the codes of knobs the
    // track does not have change nothing: the synth plays notes only.
    virtual void Message(SynthMessage code, float value);
    virtual void Process(float** buffers, long count, int offset);
    virtual int getModel();
    virtual int newVoice(Note* note, int);
    // Releases the sounding note whatever the argument.
    virtual void stopVoice(int note);
    virtual const char* getPreferredName();

    VCO303 vco;
    VCF303 vcf;
    VCA303 vca;
    Deverb deverb;
    // Transposition in semitones (the panel's range is -12 to 12).
    SharedValue<int32> tune;
    // The head of the chain; all messages and the block start go through it.
    Element* source;
    // Length in samples from the last SM_STEP_LENGTH.
    int32 stepLen;
    // Samples left until the current note's gate closes.
    int32 gateLeft;
    Mixer mixer;
    // Owned.
    DSPOut* dspOut;

private:
    void ProcessPiece(float** buffers, int32 count, long offset);

    double fSampleRate;
};

#endif // ZP140_SPECIAL_TRACK_H
