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

#include <vector>

class SongTimeline {
public:
    // Steps start on frames at sampleRate, and the tail lasts its seconds
    // at that rate.
    SongTimeline(const Song& song, int32 sampleRate);

    int32 TrackCount() const { return fTrackCount; }
    int64 Length() const { return fLength; }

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
    // Whether the step after the current one (in this repetition, the next
    // one or the next section) is a tie for the track.
    bool _NextIsTie(const Play* play, int32 track) const;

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
    std::vector<Sounding> fSounding;
    std::vector<Note> fNotes; // two per track
    std::vector<TimelineEvent> fPending;
    size_t fNextPending = 0;
    std::vector<TimelineEvent> fStarts; // a step's starts, delivered after its stops
};

#endif
