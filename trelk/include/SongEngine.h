// Plays a timeline through a set of tracks: delivers each event on its
// frame, splits rendering into blocks of at most kMaxBlock frames that end
// wherever an event or a step starts, and renders every track of a block
// into the caller's two channels, which it clears first. Each block, the
// events that start it included, runs inside the host's audio hold-off
// (TrelkHost::EnterAudio/LeaveAudio), so an add-on that holds audio off
// never sees a track called in between.
//
// Render allocates nothing, takes no lock and does no I/O: the timeline
// makes its events into buffers it prepared beforehand.
#ifndef TRELK_SONG_ENGINE_H
#define TRELK_SONG_ENGINE_H

#include <SupportDefs.h>

#include <csignal>
#include <vector>

class Timeline;
class Track;

class SongEngine {
public:
    static constexpr int32 kMaxBlock = 1024;

    // tracks[i] plays the events of track i; the timeline and the tracks
    // must outlive the engine, which plays the timeline from its start (one
    // engine at a time). Tracks beyond the timeline's count get no events;
    // missing ones (null) are skipped.
    SongEngine(Timeline& timeline, const std::vector<Track*>& tracks);

    // A flag (such as one that a signal handler sets) that Render looks at
    // before every block: once it is set, Render returns with what it has
    // rendered so far, so that a stop never waits for more than one block
    // of every track. Null (the default): no such flag.
    void SetStopFlag(const volatile sig_atomic_t* flag) { fStopFlag = flag; }
    bool IsStopped() const { return fStopFlag != nullptr && *fStopFlag != 0; }

    // Clears frames frames of left and right and renders into them; returns
    // the frames rendered, fewer than asked only at the end (0 once done)
    // or when stopped.
    int64 Render(float* left, float* right, int64 frames);

    // Delivers the events that fall on the end of the timeline (the stops
    // of notes that last to the very end), which no block follows.
    void Finish();

    int64 Position() const { return fPosition; }
    int64 Length() const;
    bool IsDone() const { return fPosition >= Length(); }

private:
    void _Deliver(int64 frame);

    Timeline& fTimeline;
    std::vector<Track*> fTracks;
    int64 fPosition = 0;
    const volatile sig_atomic_t* fStopFlag = nullptr;
};

// The two gains a track is given for a song's gain and pan: the balance law
// keeps the centre at the full gain and turns the far side down.
void trelk_pan_gains(float gain, float pan, float* left, float* right);

#endif
