// A song's timeline, made as the engine plays it: the events of one step
// at a time, from the song's patterns and arrangement, into buffers sized
// for the song's tracks before playing. Holds a copy of what it plays (the
// steps of the patterns, the sections), so the song may go once compiled.
//
// Each track has two notes that it uses in turn: a note is made when its
// step's events are, which is only once every event before has been
// delivered, so the note a track still keeps as its active one is never
// the one that is made over.
#ifndef TRELK_SONG_TIMELINE_H
#define TRELK_SONG_TIMELINE_H

#include <Song.h>
#include <Timeline.h>

#include <bitset>
#include <vector>

class SongTimeline {
public:
    // Steps start on frames at sampleRate, and the tail lasts its seconds
    // at that rate.
    SongTimeline(const Song& song, int32 sampleRate);

    int32 TrackCount() const { return fTrackCount; }
    int64 Length() const { return fLength; }
    // One for each knob of a track that the song's bound lanes turn.
    int32 RampRoom() const { return static_cast<int32>(fSlots.size()); }

    // As Timeline's: none of these allocates.
    void Rewind();
    int64 NextFrame();
    const TimelineEvent* Next();

private:
    struct Play {
        int32 track;
        // The pattern's steps in fSteps.
        uint32 first;
        uint32 size;
        // The pattern's bound lanes in fLanes.
        uint32 firstLane;
        uint32 laneCount;
    };
    // A knob of a track that lanes turn.
    struct Slot {
        int32 track;
        int32 knob;
        // The value the timeline set last in this pass, so that a lane that
        // sets what the knob has sends nothing (a lane at a constant value
        // then sounds as a stored setting does); NaN: not known (a ramp ran).
        float sent;
        // The step (from the song's start) at which a pattern lane held
        // the knob last; -1: none in this pass.
        int64 heldAt;
    };
    // A step of a pattern's lane, made ready: a value set at the step's
    // start, or a ramp from one value at the step's start to another at the
    // next step's.
    struct LaneStep {
        SongLaneEntry::Kind kind;
        float from;
        float to;
    };
    struct Lane {
        uint32 slot;
        // The pattern's steps of the lane in fLaneSteps.
        uint32 first;
    };
    struct Point {
        double position; // in steps from the song's start
        float value;
        bool linear;
    };
    // A lane over the whole song.
    struct Automation {
        uint32 slot;
        uint32 firstPoint;
        uint32 pointCount;
        // The first point not yet reached in this pass.
        uint32 next;
        // A pattern lane held the knob at the step before.
        bool held;
    };
    struct Section {
        double tempo;
        int32 repeat;
        int32 length;
        // The section's plays in fPlays, in track order.
        uint32 firstPlay;
        uint32 playCount;
    };
    struct Sounding {
        Note* note = nullptr;
        bool slide = false;
        // Which of the track's two notes the next start uses.
        uint8 nextNote = 0;
        // A poly track's notes that slid into the one sounding: they sound
        // on beside it and stop with it (by note number).
        std::bitset<128> slidFrom;
    };

    // Makes the events of the next step, or of the end, into fPending.
    void _Fill();
    // The track's events at a step; tiedOn: a note here is tied into the
    // next step.
    void _PlayStep(int32 track, const SongStep& step, int64 frame, bool tiedOn);
    // The step a play gives at step of its section: a rest where the track
    // plays nothing (no play) or its pattern has ended.
    const SongStep& _StepOf(const Play* play, int32 step) const;
    const Play* _FindPlay(const Section& section, int32 track) const;
    // A pattern lane's steps into fLaneSteps.
    void _MakeLaneSteps(const SongLane& lane);
    // The lanes' events of the step that starts at frame.
    void _PlayLanes(const Play* plays, const Play* playsEnd, int64 frame);
    void _PlayAutomation(Automation& automation);
    void _AddKnob(int64 frame, uint32 slot, float value);
    void _AddRamp(int64 frame, int64 until, uint32 slot, float from, float to);
    // The frame of a position inside the present step (in steps from the
    // song's start).
    int64 _FrameAt(double position) const;
    // Whether the step after the current one (in this repetition, the next
    // one or the next section) is a tie for the track.
    bool _NextIsTie(const Play* play, int32 track) const;
    // Stops the track's sounding note, and on a poly track every note that
    // slid into it.
    void _StopSounding(int32 track, int64 frame);

    int32 fTrackCount = 0;
    int32 fStepsPerBeat = 4;
    int32 fSampleRate;
    double fSongTempo = 120;
    int64 fLength = 0;
    int64 fEnd = 0; // the frame after the last step
    std::vector<SongStep> fSteps;
    std::vector<Play> fPlays;
    std::vector<Section> fSections;
    SongStep fRest;

    // Where the pass is: the next step to make.
    enum Phase : uint8 { kSteps, kEnd, kDone };
    Phase fPhase = kSteps;
    size_t fSection = 0;
    int32 fRepeat = 0;
    int32 fStep = 0;
    double fPosition = 0;
    double fTempo = 0;
    double fStepLength = 0;
    int64 fSongStep = 0; // the step from the song's start
    std::vector<Sounding> fSounding;
    // Per track: whether it is a poly track (SongTrack::poly).
    std::vector<bool> fPoly;
    std::vector<Slot> fSlots;
    std::vector<Lane> fLanes;
    std::vector<LaneStep> fLaneSteps;
    std::vector<Point> fPoints;
    std::vector<Automation> fAutomation;
    // Knob events of a step that fall after its start (a song lane's point
    // inside the step), delivered after the step's stops and starts.
    std::vector<TimelineEvent> fLater;
    std::vector<Note> fNotes; // two per track
    std::vector<TimelineEvent> fPending;
    size_t fNextPending = 0;
    std::vector<TimelineEvent> fStarts; // a step's starts, delivered after its stops
};

#endif
