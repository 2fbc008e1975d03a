// One track played from a MIDI keyboard: note on and off become newVoice
// and stopVoice (the volume is the velocity / 127), control changes go to
// the knob thread (PanelKnobs), or, for a track that plays MIDI
// instruments (PassMidi), reach it between its blocks with pitch bend,
// pressure and program changes, and a MIDI clock, when one is sent, sets
// the step length the track is given; until then it comes from the tempo.
// Either way the tempo stays within kMinTempo to kMaxTempo, so that the
// longest step the track can be sent is known before it is made.
//
// The track is monophonic, so the newest note wins, as in a MIDI file's
// render: every note is held until its note-off, a note that starts while
// another is held follows it without a release (legato), and the note-off
// of a note that a newer one replaced is ignored.
#ifndef TRELK_KEYBOARD_SOURCE_H
#define TRELK_KEYBOARD_SOURCE_H

#include "BlockDriver.h"
#include "SpscRing.h"

#include <KnobControllers.h>
#include <Note.h>

class Track;

// A control change on its way from the audio thread to the knob thread.
struct LiveControlChange {
    uint8 controller;
    uint8 value;
};

class KeyboardSource : public BlockSource {
public:
    // Messages of held-off blocks kept for the next block, at most.
    static constexpr int32 kMaxPending = 256;
    // MIDI clock: 24 ticks a quarter note.
    static constexpr int32 kClockTicksPerBeat = 24;
    // The tempos played at, in beats per minute: those --tempo takes, and
    // a clock's tempo is held within them.
    static constexpr double kMinTempo = 20;
    static constexpr double kMaxTempo = 999;

    // The longest step length, in samples, that a source of these steps
    // per beat sends at sampleRate: that of its slowest tempo.
    static double LongestStepLength(int32 stepsPerBeat, int32 sampleRate);

    // track (not owned) plays at sampleRate; tempo (kMinTempo to kMaxTempo)
    // and stepsPerBeat give the step length until a clock is heard;
    // controls (may be null) takes the control changes.
    KeyboardSource(Track* track, double tempo, int32 stepsPerBeat, int32 sampleRate,
        SpscRing<LiveControlChange>* controls);

    // Before audio runs: the track plays MIDI instruments, so control
    // changes (but 120 and 123, which release every note as ever), pitch
    // bend, pressure and program changes go to it as they come, as
    // Message(SM_MIDI_EVENT, ...), on the first channel, where its notes
    // play; a controller that knobs (kMidiControllers rows, or fewer)
    // names turns that knob instead, its value 0 to 127 spanning the
    // knob's range.
    void PassMidi(const std::vector<ControllerKnob>& knobs);

    void Render(float* left, float* right, int32 frames, int64 position,
        const LiveMidiMessage* midi, int32 midiCount) override;
    void Skip(const LiveMidiMessage* midi, int32 midiCount) override;
    void Stop() override;

    // For the end of a run: messages lost to full queues.
    int64 DroppedMessages() const { return fDropped; }
    // The step length the track was last given, in samples.
    float StepLength() const { return fStepLength; }

private:
    void _Handle(const LiveMidiMessage& message, int64 frame);
    void _Clock(int64 frame);
    void _SendStepLength(double samples);
    void _Pass(uint8 type, uint8 data1, uint8 data2);

    Track* fTrack;
    int32 fStepsPerBeat;
    // A pause this long between clock ticks (a second) means the clock
    // stopped: the next ticks measure a new tempo.
    int64 fClockGap;
    // The step lengths of kMaxTempo and kMinTempo.
    double fShortestStep;
    double fLongestStep;
    SpscRing<LiveControlChange>* fControls;
    bool fPassMidi = false;
    ControllerKnob fKnobs[kMidiControllers];
    // Two notes in turn: the track reads its active note in every block,
    // so a new note never overwrites the one still sounding.
    Note fNotes[2];
    int32 fNextNote = 0;
    int32 fSounding = -1; // the key of the sounding note, or -1
    bool fStepLengthSent = false;
    float fStepLength = 0;
    // Frames of the last clock ticks, up to a beat of them.
    int64 fTicks[kClockTicksPerBeat + 1];
    int32 fTickCount = 0;
    LiveMidiMessage fPending[kMaxPending];
    int32 fPendingCount = 0;
    int64 fDropped = 0;
};

#endif
