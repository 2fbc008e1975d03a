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
//
// With more than one job the tracks render on a TrackPool, a pipeline that
// makes the same calls with the same blocks and offsets in the same order
// for each frame, so the mix is the same to the last bit as with one job.
//
// Knobs that a song's lanes ramp cut only their own track's blocks, into
// pieces at which the knob turns (KnobRamps.h); the other tracks render
// their blocks whole.
//
// After each track's Process the engine looks at what the track did to the
// block (MixWatch), so that a track that makes samples which are not
// numbers (a fault in an add-on, or settings that drive it beyond its
// range) is named afterwards instead of being written as silence unseen.
// The same look gives each track's stem when the caller asks for stems:
// what the track added to the mix, the mix after its Process less the mix
// before it, so the stems add up to the mix within float rounding and the
// mix itself is made exactly as without them.
#ifndef TRELK_SONG_ENGINE_H
#define TRELK_SONG_ENGINE_H

#include <KnobRamps.h>
#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

class Timeline;
class Track;
class TrackPool;

// What the engine saw of one track's samples over a run. A sample the
// tracks add into stays non-finite once one track made it so (NaN plus
// anything, or an infinity plus a finite number, is never finite again), so
// each non-finite sample of the mix is counted for the track after whose
// Process it first was.
struct TrackSound {
    // Samples (of either channel) that this track made non-finite.
    int64 nonFinite = 0;
    // The frame of the first of them, from the start of the run; -1: none.
    int64 firstNonFinite = -1;
    // The track changed a sample into a finite value other than the one it
    // held: it was heard somewhere.
    bool heard = false;

    // The track sounded only as samples that are not numbers.
    bool WhollyNonFinite() const { return nonFinite > 0 && !heard; }
};

// Watches one thread's blocks: keeps the mix as it was before each track
// and compares it with the mix after the track. Made before rendering; Look
// allocates nothing, takes no lock and costs a pass over the block.
class MixWatch {
public:
    MixWatch();

    // The mix at the block's start, before the first track of this thread.
    void Begin(float* const buffers[2], int32 count, int32 offset);
    // After a track's Process on the same frames: counts into *sound what
    // the track changed; frame is the block's first frame in the run. With
    // stem (the track's two channels, at the same offset as buffers), also
    // writes there what the track added to each sample.
    void Look(TrackSound* sound, float* const buffers[2], int32 count, int32 offset, int64 frame,
        float* const* stem = nullptr);

private:
    std::vector<float> fBefore; // the two channels, kMaxBlock frames each
};

class SongEngine {
public:
    static constexpr int32 kMaxBlock = 1024;

    // tracks[i] plays the events of track i; the timeline and the tracks
    // must outlive the engine, which plays the timeline from its start (one
    // engine at a time). Tracks beyond the timeline's count get no events;
    // missing ones (null) are skipped. jobs: the threads that render the
    // tracks, the caller's included; no more are used than there are
    // tracks, and with one every track renders on the caller's thread.
    SongEngine(Timeline& timeline, const std::vector<Track*>& tracks, int32 jobs = 1);
    ~SongEngine();
    SongEngine(const SongEngine&) = delete;
    SongEngine& operator=(const SongEngine&) = delete;

    // The threads that render, the caller's included.
    int32 Jobs() const;

    // Blocks also end on every multiple of frames from the start, as they
    // do at the end of each Render call: a caller that renders in longer
    // calls (which keep the threads of a pool busy for longer) gets the
    // blocks, and so the samples, of one that asks for frames at a time.
    // 0 (the default): no such ends.
    void SetBlockGrid(int64 frames) { fGrid = frames > 0 ? frames : 0; }

    // Clears frames frames of left and right and renders into them; returns
    // the frames rendered, fewer than asked only at the end (0 once done)
    // or when stopped.
    int64 Render(float* left, float* right, int64 frames);
    // The same, and each track's stem: stems holds two channels a track
    // (track t's left at stems[2 * t], its right at stems[2 * t + 1]), each
    // with room for frames, which are cleared and then receive what the
    // track added to the mix. Null: no stems.
    int64 Render(float* left, float* right, float* const* stems, int64 frames);

    // Delivers the events that fall on the end of the timeline (the stops
    // of notes that last to the very end), which no block follows.
    void Finish();

    // With one job, the caller brackets every Render, Finish and Restart in
    // the hold-off itself (a real-time callback, which may only try it):
    // the engine then enters it no more.
    void SetCallerHoldsAudio(bool holds) { fCallerHoldsAudio = holds; }

    // With one job: delivers the events due at the present position (the
    // stops of notes that end there) and plays from the start again. The
    // timeline's notes are made anew, so the tracks play on from where
    // they are.
    void Restart();

    int64 Position() const { return fPosition; }
    int64 Length() const;
    bool IsDone() const { return fPosition >= Length(); }

    // What each track's samples were like so far, one entry per track in
    // the order given; read it between Render calls (the pool's threads
    // are done with every block then).
    const std::vector<TrackSound>& TrackSounds() const { return fSounds; }

private:
    void _Deliver(int64 frame);
    int64 _BlockEnd(int64 framesLeft);
    void _Plan(int64 frame);
    int64 _RenderOnPool(float* left, float* right, float* const* stems, int64 frames);

    Timeline& fTimeline;
    std::vector<Track*> fTracks;
    int64 fPosition = 0;
    int64 fGrid = 0;
    bool fCallerHoldsAudio = false;
    std::vector<TrackSound> fSounds;
    MixWatch fWatch; // one job
    KnobRamps fRamps; // one job
    std::unique_ptr<TrackPool> fPool; // null: one job
};

// What to tell of the tracks whose samples were not all numbers: a line
// for each track that made any, naming it (names[i] is track i's), the
// count and the first one's time at sampleRate. A track that sounded only
// so (TrackSound::WhollyNonFinite) gives an error, the render not being
// what the song says; the others give warnings.
struct TrackSoundReport {
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};
TrackSoundReport trelk_track_sound_report(const std::vector<TrackSound>& sounds,
    const std::vector<std::string>& names, int32 sampleRate);

// The two gains a track is given for a song's gain and pan: the balance law
// keeps the centre at the full gain and turns the far side down.
void trelk_pan_gains(float gain, float pan, float* left, float* right);

#endif
