// The threads that render a song's tracks, and how a block goes from one
// to the next.
#include <TrackPool.h>

#include <Track.h>
#include <TrelkHost.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <new>
#include <sched.h>
#include <system_error>

namespace {

// How long a thread spins for the block it waits for before it sleeps. A
// run waits for the one before it for about one block of that run's tracks
// (a 1024-frame block of eight synth tracks takes some 60 µs), well within
// it, so the threads hardly ever sleep in the middle of a render, where a
// wake-up would cost more than the wait; between renders (a file being
// written, a caller that stopped) they do. Measured: 50 µs made a render
// of 16 tracks on 8 threads a third slower.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// Blocks planned ahead per thread: enough that a run that is a little
// slower on one block catches up without holding up the runs before it.
constexpr int32 kBlocksAheadPerThread = 4;

// Handlers of the signals that end the program may run on any thread, and
// one that a crash by stack overflow raises needs a stack of its own, as
// the main thread has.
constexpr size_t kSignalStackSize = 64 * 1024;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Returns the value once ready(value) holds: spins for kSpinTime, then
// sleeps in the kernel until the value changes.
template <typename Ready>
uint32 await(const std::atomic<uint32>& value, Ready ready)
{
    uint32 now = value.load(std::memory_order_acquire);
    if (ready(now))
        return now;
    const auto start = std::chrono::steady_clock::now();
    do {
        for (int i = 0; i < 64; i++) {
            cpu_relax();
            now = value.load(std::memory_order_acquire);
            if (ready(now))
                return now;
        }
    } while (std::chrono::steady_clock::now() - start < kSpinTime);
    while (!ready(now)) {
        value.wait(now, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

// Whether count, a number of blocks done, has reached block (counts wrap).
bool reached(uint32 count, uint32 block)
{
    return static_cast<int32>(count - block) >= 0;
}

} // namespace

TrackPool::TrackPool(const std::vector<Track*>& tracks, int32 jobs, TrackSound* sounds,
    int32 rampRoom)
    : fTracks(tracks), fSounds(sounds)
{
    const int32 present = static_cast<int32>(
        std::count_if(tracks.begin(), tracks.end(), [](Track* track) { return track != nullptr; }));
    jobs = std::max(1, std::min(jobs, present));
    fRing = static_cast<int32>(std::bit_ceil(static_cast<uint32>(kBlocksAheadPerThread * jobs)));
    // A song's step holds at most a step length, the step, a stop and a
    // start per track and a knob event a lane; a block with more (from a
    // list, or a song lane's points inside one step) is split.
    fEventRoom = std::max<int32>(16, 2 + 2 * static_cast<int32>(tracks.size()) + rampRoom);
    fBlocks.resize(fRing);
    fEvents.resize(static_cast<size_t>(fRing) * fEventRoom);
    fNotes.resize(2 * tracks.size());
    fNextNote.resize(tracks.size());
    fDone.reset(new Counter[jobs]);
    fWatches.resize(jobs);
    fRamps.assign(jobs, KnobRamps(rampRoom));

    fWorkers.reserve(jobs - 1);
    fSignalStacks.resize(jobs);
    for (int32 stage = 1; stage < jobs; stage++) {
        fSignalStacks[stage].reset(new (std::nothrow) char[kSignalStackSize]);
        try {
            fWorkers.emplace_back([this, stage] { _WorkerLoop(stage); });
        } catch (const std::system_error&) {
            // No more threads: the ones there are share the tracks.
            break;
        }
    }
    // Read by the workers only once a block is handed on.
    fStages = static_cast<int32>(fWorkers.size()) + 1;
    // Once every worker is under way, whatever a thread's start allocates
    // (the sanitizers' bookkeeping, say) is behind, before any render.
    const uint32 workers = static_cast<uint32>(fWorkers.size());
    await(fStarted, [workers](uint32 started) { return started == workers; });
    // Runs of neighbours with as many tracks each as can be.
    fFirst.assign(fStages + 1, static_cast<int32>(tracks.size()));
    int32 seen = 0;
    for (int32 t = 0, stage = 0; t < static_cast<int32>(tracks.size()); t++) {
        if (tracks[t] == nullptr)
            continue;
        while (stage < fStages && seen >= static_cast<int64>(stage) * present / fStages)
            fFirst[stage++] = t;
        seen++;
    }
    fFirst[0] = 0;
}

TrackPool::~TrackPool()
{
    Wait();
    fQuit.store(true, std::memory_order_relaxed);
    for (int32 stage = 0; stage + 1 < fStages; stage++) {
        fDone[stage].value.fetch_add(1, std::memory_order_release);
        fDone[stage].value.notify_all();
    }
    for (std::thread& worker : fWorkers)
        worker.join();
}

void TrackPool::BeginBlock()
{
    // The block's place in the ring is free once the last run is done
    // with the block that had it. The count is read again only when the
    // one seen last is not enough: it is written by another core.
    const uint32 needed = fNext + 1 - static_cast<uint32>(fRing);
    if (!reached(fLastDone, needed))
        fLastDone = fDone[fStages - 1].value.load(std::memory_order_acquire);
    if (!reached(fLastDone, needed)) {
        _Leave();
        fLastDone = await(fDone[fStages - 1].value,
            [needed](uint32 done) { return reached(done, needed); });
    }
    fBlocks[fNext & (fRing - 1)].eventCount = 0;
}

bool TrackPool::AddEvent(const TimelineEvent& event)
{
    if (event.type == TimelineEvent::kStep)
        return true; // nothing is sent for it
    Block& block = fBlocks[fNext & (fRing - 1)];
    if (block.eventCount == fEventRoom)
        return false;
    PlannedEvent& planned
        = fEvents[static_cast<size_t>(fNext & (fRing - 1)) * fEventRoom + block.eventCount++];
    planned.event = event;
    if (event.type == TimelineEvent::kStart && event.note != nullptr)
        planned.note = *event.note;
    return true;
}

void TrackPool::EndBlock(float* left, float* right, float* const* stems, int32 count,
    int32 offset, int64 frame)
{
    Block& block = fBlocks[fNext & (fRing - 1)];
    block.buffers[0] = left;
    block.buffers[1] = right;
    block.stems = stems;
    block.frame = frame;
    block.count = count;
    block.offset = offset;
    TrelkHost* host = TrelkHost::Get();
    if (!fEntered) {
        host->EnterAudio();
        fEntered = true;
    }
    _Run(0, fNext);
    fNext++;
    if (host->IsHeld())
        _Leave();
}

void TrackPool::Wait()
{
    _Leave();
    const uint32 last = fNext;
    fLastDone = await(fDone[fStages - 1].value,
        [last](uint32 done) { return reached(done, last); });
}

void TrackPool::_Leave()
{
    if (fEntered)
        TrelkHost::Get()->LeaveAudio();
    fEntered = false;
}

void TrackPool::_Deliver(int32 stage, const PlannedEvent& planned)
{
    const TimelineEvent& event = planned.event;
    const int32 first = fFirst[stage];
    const int32 end = fFirst[stage + 1];
    if (event.type == TimelineEvent::kStepLength) {
        for (int32 t = first; t < end; t++) {
            if (fTracks[t] != nullptr)
                fTracks[t]->Message(SM_STEP_LENGTH, event.value);
        }
        return;
    }
    if (event.track < first || event.track >= end || fTracks[event.track] == nullptr)
        return;
    Track* track = fTracks[event.track];
    if (event.type == TimelineEvent::kKnob) {
        fRamps[stage].End(event.track, event.noteNumber);
        track->Message(synth_knob_message(event.noteNumber), event.value);
    } else if (event.type == TimelineEvent::kRamp) {
        fRamps[stage].Start(track, event);
    } else if (event.type == TimelineEvent::kMidi) {
        track->Message(SM_MIDI_EVENT, event.value);
    } else if (event.type == TimelineEvent::kStop) {
        track->stopVoice(event.noteNumber);
    } else if (event.type == TimelineEvent::kStart) {
        Note& note = fNotes[2 * static_cast<size_t>(event.track) + fNextNote[event.track]];
        fNextNote[event.track] ^= 1;
        note = planned.note;
        track->newVoice(&note, 0);
    }
}

void TrackPool::_Run(int32 stage, uint32 number)
{
    const uint32 place = number & (fRing - 1);
    const Block& block = fBlocks[place];
    const PlannedEvent* events = &fEvents[static_cast<size_t>(place) * fEventRoom];
    // Each thread of the pool is at a block of its own: a track lost on it
    // is lost at that block's frame.
    TrelkHost::Get()->PublishBlockFrame(block.frame);
    for (int32 e = 0; e < block.eventCount; e++)
        _Deliver(stage, events[e]);
    if (block.count > 0) {
        MixWatch& watch = fWatches[stage];
        watch.Begin(block.buffers, block.count, block.offset);
        for (int32 t = fFirst[stage]; t < fFirst[stage + 1]; t++) {
            float* buffers[2] = {block.buffers[0], block.buffers[1]};
            if (fTracks[t] == nullptr)
                continue;
            fRamps[stage].Process(fTracks[t], t, buffers, block.count, block.offset, block.frame);
            watch.Look(&fSounds[t], block.buffers, block.count, block.offset, block.frame,
                block.stems != nullptr ? block.stems + 2 * t : nullptr);
        }
    }
    fDone[stage].value.store(number + 1, std::memory_order_release);
    fDone[stage].value.notify_all();
}

void TrackPool::_WorkerLoop(int32 stage)
{
    char* signalStack = fSignalStacks[stage].get();
    if (signalStack != nullptr) {
        stack_t stack = {};
        stack.ss_sp = signalStack;
        stack.ss_size = kSignalStackSize;
        sigaltstack(&stack, nullptr);
    }
    const std::atomic<uint32>& before = fDone[stage - 1].value;
    TrelkHost* host = TrelkHost::Get();
    fStarted.fetch_add(1, std::memory_order_release);
    fStarted.notify_all();
    uint32 number = 0;
    uint32 ready = 0; // blocks the run before has done, as seen last
    for (;;) {
        ready = await(before, [number](uint32 done) { return reached(done, number + 1); });
        // The destructor counts one more block to wake the thread.
        if (fQuit.load(std::memory_order_relaxed))
            break;
        // Inside the hold-off for as many blocks as are ready in a row,
        // unless a holder waits: it gets in after the block at hand.
        host->EnterAudio();
        do {
            _Run(stage, number++);
            if (!reached(ready, number + 1))
                ready = before.load(std::memory_order_acquire);
        } while (reached(ready, number + 1) && !host->IsHeld()
            && !fQuit.load(std::memory_order_relaxed));
        host->LeaveAudio();
    }
    if (signalStack != nullptr) {
        stack_t stack = {};
        stack.ss_flags = SS_DISABLE;
        sigaltstack(&stack, nullptr);
    }
}

int32 trelk_core_count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int32>(std::max(1u, std::thread::hardware_concurrency()));
}
