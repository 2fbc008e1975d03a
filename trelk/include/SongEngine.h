// Plays a timeline through a set of tracks: delivers each event on its
// frame, splits rendering into blocks of at most kMaxBlock frames that end
// wherever an event or a step starts, and renders every track of a block
// into the caller's two channels, which it clears first. Each block, the
// events that start it included, runs inside the host's audio hold-off
// (TrelkHost::EnterAudio/LeaveAudio), so an add-on that holds audio off
// never sees a track called in between.
//
// Render allocates nothing, takes no lock and does no I/O: everything is
// prepared by the timeline beforehand.
#ifndef TRELK_SONG_ENGINE_H
#define TRELK_SONG_ENGINE_H

#include <SupportDefs.h>

#include <vector>

class Timeline;
class Track;

class SongEngine {
public:
    static constexpr int32 kMaxBlock = 1024;

    // tracks[i] plays the events of track i; the timeline and the tracks
    // must outlive the engine. Tracks beyond the timeline's count get no
    // events; missing ones (null) are skipped.
    SongEngine(const Timeline& timeline, const std::vector<Track*>& tracks);

    // Clears frames frames of left and right and renders into them; returns
    // the frames rendered, fewer than asked only at the end (0 once done).
    int64 Render(float* left, float* right, int64 frames);

    // Delivers the events that fall on the end of the timeline (the stops
    // of notes that last to the very end), which no block follows.
    void Finish();

    // The caller brackets every Render, Finish and Restart in the hold-off
    // itself (a real-time callback, which may only try it): the engine then
    // enters it no more.
    void SetCallerHoldsAudio(bool holds) { fCallerHoldsAudio = holds; }

    // Delivers the events due at the present position (the stops of notes
    // that end there) and plays from the start again.
    void Restart();

    int64 Position() const { return fPosition; }
    int64 Length() const;
    bool IsDone() const { return fPosition >= Length(); }

private:
    void _Deliver(int64 frame);

    const Timeline& fTimeline;
    std::vector<Track*> fTracks;
    size_t fNextEvent = 0;
    int64 fPosition = 0;
    bool fCallerHoldsAudio = false;
};

// The two gains a track is given for a song's gain and pan: the balance law
// keeps the centre at the full gain and turns the far side down.
void trelk_pan_gains(float gain, float pan, float* left, float* right);

#endif
