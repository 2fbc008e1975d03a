// What the engine plays: every call it makes to the tracks, with the frame
// it happens on, compiled from a song or a MIDI file before rendering. The
// timeline owns the notes it hands to tracks, so a note stays valid for as
// long as a track keeps it as its active note (while the timeline lives).
#ifndef TRELK_TIMELINE_H
#define TRELK_TIMELINE_H

#include <Note.h>
#include <SupportDefs.h>

#include <deque>
#include <string>
#include <vector>

struct Song;

struct TimelineEvent {
    // At one frame, events are delivered in this order: the step length
    // first, then stops, then starts, so that a note that ends where the
    // next begins is released before the new one is started.
    enum Type : uint8 {
        kStepLength, // Message(SM_STEP_LENGTH, value) to every track
        kStep,       // a step starts: blocks are split here, nothing is sent
        kStop,       // stopVoice(noteNumber)
        kStart       // newVoice(note, 0)
    };

    int64 frame;
    Type type;
    int32 track;      // kStop and kStart; -1 otherwise
    float value;      // kStepLength: samples per step
    int32 noteNumber; // kStop
    Note* note;       // kStart
};

class Timeline {
public:
    Timeline() = default;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    int32 TrackCount() const { return fTrackCount; }
    // Frames to render, the tail included.
    int64 Length() const { return fLength; }
    const std::vector<TimelineEvent>& Events() const { return fEvents; }
    const std::deque<Note>& Notes() const { return fNotes; }

    // Building. Events may be added in any order; Finish sorts them.
    void Reset(int32 trackCount);
    void AddStepLength(int64 frame, double samplesPerStep);
    void AddStep(int64 frame);
    void AddStop(int64 frame, int32 track, int32 noteNumber);
    // Makes the note (owned here) and returns it, so that its flags can
    // still change until Finish.
    Note* AddStart(int64 frame, int32 track, int32 noteNumber, float volume, int32 flags);
    void Finish(int64 length);

private:
    int32 fTrackCount = 0;
    int64 fLength = 0;
    std::vector<TimelineEvent> fEvents;
    // A deque: adding notes never moves the ones already handed out.
    std::deque<Note> fNotes;
};

// Compiles a song whose tracks and patterns are valid (as SongFile reads
// them): step starts on the frame nearest their exact position, a note on
// every note step, held (Note::kHeld) when it is tied into the next step
// or slides, stopped at the start of the first step it does not reach.
void compile_song(const Song& song, Timeline* timeline);

#endif
