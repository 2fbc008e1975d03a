// What the engine plays: every call it makes to the tracks, with the frame
// it happens on, in frame order. A timeline is either a list of events,
// built before rendering (a MIDI file: the list is as long as the file),
// or a song, whose events are made from its arrangement step by step as
// the engine reaches them, so that what a song costs follows its text and
// its number of tracks, never its length.
//
// The timeline owns the notes it hands to tracks, and a note stays valid
// and unchanged for as long as a track may keep it as its active note:
// until the track's next newVoice, or the end of the timeline.
#ifndef TRELK_TIMELINE_H
#define TRELK_TIMELINE_H

#include <Note.h>
#include <Song.h>
#include <SupportDefs.h>

#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class SongTimeline;

struct TimelineEvent {
    // At one frame, events are delivered in this order: the step length
    // first, then knobs and other MIDI messages, then stops, then starts,
    // so that a note starts with the knobs of its step and a note that
    // ends where the next begins is released before the new one is
    // started.
    enum Type : uint8 {
        kStepLength, // Message(SM_STEP_LENGTH, value) to every track
        kStep,       // a step starts: blocks are split here, nothing is sent
        kKnob,       // Message(synth_knob_message(knob), value)
        kRamp,       // knob moves from value to to, linearly, from frame to
                     // until (exclusive): the engine cuts the track's blocks
                     // to turn it on the way (SongEngine.h)
        kMidi,       // Message(SM_MIDI_EVENT, value)
        kStop,       // stopVoice(noteNumber)
        kStart       // newVoice(note, 0)
    };

    int64 frame;
    Type type;
    int32 track;      // kKnob, kRamp, kMidi, kStop and kStart; -1 otherwise
    float value;      // kStepLength: samples per step; kKnob, kRamp, kMidi
    int32 noteNumber; // kStop; kKnob and kRamp: the knob
    Note* note;       // kStart
    float to = 0.0f;  // kRamp: the value it reaches at until
    int64 until = 0;  // kRamp
};

class Timeline {
public:
    // NextFrame() when no event is left.
    static constexpr int64 kNoEvent = std::numeric_limits<int64>::max();

    Timeline();
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    int32 TrackCount() const { return fTrackCount; }
    // Frames to render, the tail included.
    int64 Length() const { return fLength; }
    // The knob ramps (TimelineEvent::kRamp) that may run at once: one for
    // each knob of a track that the song's lanes turn; 0 for a list.
    int32 RampRoom() const;

    // Reading, one pass at a time; none of these allocates, so the engine
    // calls them while it renders. Rewind starts a pass again from the
    // first event: the notes of the last pass are used again, so tracks
    // that played it must not play on.
    void Rewind();
    // The frame of the next event, or kNoEvent.
    int64 NextFrame();
    // Takes the next event; null when none is left. The event stays valid
    // until the next call.
    const TimelineEvent* Next();

    // Building a list. Events may be added in any order; Finish sorts them.
    void Reset(int32 trackCount);
    void AddStepLength(int64 frame, double samplesPerStep);
    void AddStep(int64 frame);
    void AddStop(int64 frame, int32 track, int32 noteNumber);
    void AddKnob(int64 frame, int32 track, int32 knob, float value);
    // A MIDI message that is not a note (SynthMessage.h packs it).
    void AddMidi(int64 frame, int32 track, int32 status, int32 data1, int32 data2);
    // Makes the note (owned here) and returns it, so that its flags can
    // still change until Finish.
    Note* AddStart(int64 frame, int32 track, int32 noteNumber, float volume, int32 flags);
    void Finish(int64 length);
    // The events of a list (empty for a song).
    const std::vector<TimelineEvent>& Events() const { return fEvents; }

private:
    friend void compile_song(const Song& song, Timeline* timeline, int32 sampleRate);

    int32 fTrackCount = 0;
    int64 fLength = 0;
    std::vector<TimelineEvent> fEvents;
    size_t fNextEvent = 0;
    // A deque: adding notes never moves the ones already handed out.
    std::deque<Note> fNotes;
    // A song's events, made as they are reached; null for a list.
    std::unique_ptr<SongTimeline> fSong;
};

// Prepares a song whose tracks and patterns are valid (as SongFile reads
// them) for playing: step starts on the frame nearest their exact
// position, a note on every note step, held (Note::kHeld) when it is tied
// into the next step or slides, stopped at the start of the first step it
// does not reach. Frames count at sampleRate: the song lasts the same
// seconds at every rate. Costs time in the song's number of steps (to find
// its length) and memory in its patterns and sections only.
void compile_song(const Song& song, Timeline* timeline,
    int32 sampleRate = kTrelkDefaultSampleRate);

#endif
