// The synth driven from MIDI, as both plug-in formats drive it: one synth
// track, the note it plays, the tempo that gives its step length, and the
// cutting of each host block at its events.
//
// A block goes like this: BeginBlock clears the two outputs; every event is
// preceded by RenderTo(its frame), which renders the track up to that frame
// as one Process call; EndBlock renders the rest. The track is thus run at
// exactly the frames where its notes start, as our own host runs it at its
// steps. Frames earlier than the frame already reached (events out of
// order) count as that frame, frames beyond the block as its end.
//
// Notes, the rule for a keyboard:
// - note on (velocity above 0) starts a new note with volume velocity / 127;
//   it sounds while its key is down (a held note, as a tie in a song), as
//   our own host plays a MIDI file or a keyboard;
// - note off (or note on with velocity 0) of the sounding note releases it;
//   a note off of any other key changes nothing;
// - a note on while the key of the sounding note is still down plays legato:
//   the new note takes over without a dip and sounds until its own note off;
// - controller 123 (all notes off) releases the note, controller 120 (all
//   sound off) releases it and clears the echo memory;
// - messages with a data byte above 127, and all others, are ignored.
//
// The synth runs at the sample rate it is made for, from 22050 to 192000
// Hz; a step lasts rate x 60 / (tempo x steps per beat) samples.
//
// Everything that can allocate is done by the constructor and by
// SetSampleRate: the echo memory is made as long as the slowest tempo needs
// at the rate, and every block buffer as long as a piece of the track's
// Process. From then on the calls here allocate nothing, take no lock and
// do no I/O.
#ifndef PLUGINS_ZP140_VOICE_H
#define PLUGINS_ZP140_VOICE_H

#include <Note.h>
#include <SpecialTrack.h>
#include <SupportDefs.h>

class Zp140Voice {
public:
    // The rate of a synth that no host has told its rate.
    static constexpr double kDefaultSampleRate = 44100.0;
    // The sample rates the plug-ins run at.
    static constexpr double kMinSampleRate = 22050.0;
    static constexpr double kMaxSampleRate = 192000.0;
    // Without tempo from the host.
    static constexpr double kDefaultTempo = 120.0;
    static constexpr int32 kDefaultStepsPerBeat = 4;
    // Tempos a host may give; others are brought into this range, which
    // bounds the echo memory (six steps at the slowest tempo).
    static constexpr double kMinTempo = 20.0;
    static constexpr double kMaxTempo = 999.0;
    static constexpr int32 kMinStepsPerBeat = 1;
    static constexpr int32 kMaxStepsPerBeat = 16;

    // A synth at sampleRate; a rate outside the range gives one at
    // kDefaultSampleRate (the plug-ins check the host's rate first, with
    // IsSupportedRate).
    explicit Zp140Voice(double sampleRate = kDefaultSampleRate);

    static bool IsSupportedRate(double rate)
    {
        return rate >= kMinSampleRate && rate <= kMaxSampleRate;
    }
    // Makes the synth run at rate, keeping its sound, its note and its
    // tempo; a rate outside the range is refused with false and changes
    // nothing. Allocates (the echo memory for the slowest step at the new
    // rate): for a host's thread while the synth does not render.
    bool SetSampleRate(double rate);
    double SampleRate() const { return fSampleRate; }

    // The tempo in beats per minute; 0, negative and NaN tempos are
    // ignored. The step length changes at once, in the middle of a block
    // when called between two RenderTo calls.
    void SetTempo(double beatsPerMinute);
    void SetStepsPerBeat(double steps);
    double Tempo() const { return fTempo; }
    int32 StepsPerBeat() const { return fStepsPerBeat; }
    // Samples per step at the rate, as the host's SM_STEP_LENGTH gives it
    // to a track.
    static double StepLength(double sampleRate, double tempo, int32 stepsPerBeat);

    // One MIDI message (status byte first); see the rule above.
    void Midi(const uint8* bytes, int32 size);

    // Starts a block of frames frames. The track adds into the outputs;
    // with replace they are cleared first, as an output that a plug-in
    // replaces must be.
    void BeginBlock(float* left, float* right, int32 frames, bool replace);
    void RenderTo(int64 frame);
    void EndBlock() { RenderTo(fFrames); }

    SpecialTrack& Track() { return fTrack; }

private:
    void _SendStepLength();
    // The longest step the synth can meet at the rate: the slowest tempo,
    // one step per beat.
    static double _SlowestStep(double sampleRate);
    void _NoteOn(int32 key, int32 velocity);
    void _NoteOff(int32 key);

    double fSampleRate;
    SpecialTrack fTrack;
    // The note the track plays; the track reads its volume and its held
    // flag in every block, so it lives as long as the track.
    Note fNote;
    // The key of the sounding note and whether it is still down.
    int32 fKey;
    bool fKeyDown;
    double fTempo;
    int32 fStepsPerBeat;
    float fStepLength;

    float* fOutputs[2];
    int32 fFrames;
    int32 fDone;
};

#endif // PLUGINS_ZP140_VOICE_H
