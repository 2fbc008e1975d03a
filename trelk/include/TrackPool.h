// Renders the tracks of a song on several threads as a pipeline, so that
// every sample is what one thread calling the tracks in turn makes of it,
// to the last bit. The tracks are split once into runs of neighbours, one
// run a thread (the caller's takes the first), so a track renders on one
// thread for as long as the pool lives: plug-ins that keep a thread of
// their own see one. A block goes from run to run in track order: each
// thread delivers the block's events to its tracks and calls their Process
// on the caller's channels, at the block's offset, exactly as one thread
// would, once the run before has done the same; meanwhile that run goes on
// with the next block. A track adds into its block's frames only after
// every track before it has, whatever the tracks do with the frames.
//
// Threads. The caller plans each block (its events, its frames) and runs
// the first run itself; the others follow a counter of blocks done per run,
// which they spin on briefly and then wait for in the kernel. Each run's
// events and Process calls of a block are inside the host's audio hold-off
// (TrelkHost::EnterAudio/LeaveAudio on the thread that makes them), so a
// holder waits for every thread's running Process and keeps them all out.
// A thread stays inside from one block to the next while no holder waits
// (a holder gets in after the block at hand), and leaves before it waits
// for another thread, so a hold never waits for a thread that waits.
// Nothing on that path allocates or takes a lock: blocks are planned into
// a ring sized beforehand.
#ifndef TRELK_TRACK_POOL_H
#define TRELK_TRACK_POOL_H

#include <KnobRamps.h>
#include <Note.h>
#include <SongEngine.h>
#include <Timeline.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class Track;

class TrackPool {
public:
    // Up to jobs threads in all, the caller's included; fewer when the
    // system gives no more (Jobs() tells). The tracks must outlive the
    // pool; null ones are skipped. sounds[i] (one per track) is what track
    // i's samples were like, written by the thread that renders it and
    // read by the caller once Wait returns.
    // rampRoom: the knob ramps that may run at once (Timeline::RampRoom).
    TrackPool(const std::vector<Track*>& tracks, int32 jobs, TrackSound* sounds,
        int32 rampRoom = 0);
    ~TrackPool();
    TrackPool(const TrackPool&) = delete;
    TrackPool& operator=(const TrackPool&) = delete;

    int32 Jobs() const { return fStages; }

    // Planning a block, on the caller's thread: BeginBlock (which waits
    // while the ring is full), its events in order, then EndBlock, which
    // hands it on and renders the first run's tracks. AddEvent copies the
    // event and its note; false when the block has no room left: end it
    // with no frames and add the event to a new one (its events are still
    // delivered before any later Process).
    void BeginBlock();
    bool AddEvent(const TimelineEvent& event);
    // frame: the block's first frame from the start of the run. stems:
    // null, or two channels a track (SongEngine::Render) that receive, at
    // the same offset, what each track added; they stay the caller's and
    // must last until Wait returns.
    void EndBlock(float* left, float* right, float* const* stems, int32 count, int32 offset,
        int64 frame);
    // Returns once every block handed on is done; then no track is called
    // until the next block.
    void Wait();

private:
    // A line of its own: the caller fills one while the threads read the
    // ones before.
    struct alignas(64) Block {
        float* buffers[2];
        float* const* stems;
        int64 frame;
        int32 count;
        int32 offset;
        int32 eventCount;
    };
    struct PlannedEvent {
        TimelineEvent event;
        Note note; // kStart: the note, as it was when the block was planned
    };
    struct alignas(64) Counter {
        std::atomic<uint32> value{0};
    };

    // Renders the run's part of a block and counts it done; the caller is
    // inside the hold-off.
    void _Run(int32 stage, uint32 block);
    void _Leave();
    void _Deliver(int32 stage, const PlannedEvent& planned);
    void _WorkerLoop(int32 stage);

    std::vector<Track*> fTracks;
    TrackSound* fSounds;
    // One a stage, each used by its stage's thread alone.
    std::vector<MixWatch> fWatches;
    // The knobs moving on each stage's tracks, each used by its stage's
    // thread alone.
    std::vector<KnobRamps> fRamps;
    int32 fStages = 1;
    // Stage s calls tracks fFirst[s] up to fFirst[s + 1], skipping nulls.
    std::vector<int32> fFirst;
    int32 fRing = 0; // blocks planned ahead at most
    int32 fEventRoom = 0; // events a block holds
    std::vector<Block> fBlocks;
    std::vector<PlannedEvent> fEvents;
    // Each track's two notes, used in turn by the thread that renders it:
    // the one it keeps as its active note is never the one made over.
    std::vector<Note> fNotes;
    std::vector<uint8> fNextNote;
    uint32 fNext = 0; // the block being planned
    uint32 fLastDone = 0; // the last run's count, as the caller saw it last
    // Whether the caller's thread is inside the hold-off: it stays there
    // from block to block while no holder waits, and leaves it before it
    // waits for the other threads.
    bool fEntered = false;
    // Blocks done by each stage since the start.
    std::unique_ptr<Counter[]> fDone;
    std::atomic<bool> fQuit{false};
    std::atomic<uint32> fStarted{0}; // workers under way
    // Each worker's stack for signal handlers, made before it starts.
    std::vector<std::unique_ptr<char[]>> fSignalStacks;
    std::vector<std::thread> fWorkers;
};

// The cores this process may run on (at least 1).
int32 trelk_core_count();

#endif
