// How the wrapper's instruments are run, and the tracks that can no longer
// sound. A report comes from any thread, the render thread and a bridge's
// watcher included, so it must allocate nothing, take no lock and never
// wait: it claims a slot of a fixed table with a compare-and-swap on the
// slot's track and publishes the slot with a release store of its state.
// The host reads the table back off the audio thread, under a lock that
// only its own threads take, and turns each report into one warning.
#include <TrelkHost.h>

#include <algorithm>
#include <mutex>

namespace {

// Reading the table back and forgetting a deleted track's slot may come
// from two host threads (the thread that prints warnings while a song
// plays, and the one that deletes the tracks when it ends).
std::mutex sLostLock;

// What a slot holds once its report was withdrawn or its track forgotten:
// never null again, and no track's address.
const char sSpentSlot = 0;
const Track* const kSpentSlot = reinterpret_cast<const Track*>(&sSpentSlot);

// The frame of the block this thread renders; -1 on a thread that renders
// none. Initial-exec: the library is linked to the program, so the
// variable sits in the static block and costs no call to find, and never
// memory on first use.
__attribute__((tls_model("initial-exec"))) thread_local int64 tBlockFrame = -1;

} // namespace

void TrelkHost::PublishBlockFrame(int64 frame)
{
    fBlockFrame.store(frame, std::memory_order_relaxed);
    tBlockFrame = frame;
}

status_t TrelkHost::SetInstrumentIsolation(const InstrumentIsolation& isolation)
{
    if (isolation.timeoutMs < 1)
        return B_BAD_VALUE;
    fIsolationTimeoutMs.store(isolation.timeoutMs, std::memory_order_relaxed);
    fIsolate.store(isolation.isolate, std::memory_order_relaxed);
    return B_OK;
}

InstrumentIsolation TrelkHost::Isolation() const
{
    InstrumentIsolation isolation;
    isolation.isolate = fIsolate.load(std::memory_order_relaxed);
    isolation.timeoutMs = fIsolationTimeoutMs.load(std::memory_order_relaxed);
    return isolation;
}

void TrelkHost::ReportTrackLost(const Track* track, const char* why)
{
    if (track == nullptr)
        return;
    // Only the first report of a track counts: a slot that holds it already
    // says all there is to say.
    for (const LostSlot& slot : fLostSlots) {
        if (slot.track.load() == track)
            return;
    }
    for (int32 i = 0; i < kLostSlots; i++) {
        const Track* expected = nullptr;
        if (!fLostSlots[i].track.compare_exchange_strong(expected, track))
            continue;
        // Two first reports of one track that raced past the scan above
        // have claimed two slots. Slots are claimed in order and never
        // given back, so the other one's slot was claimed before this one
        // was tried: only the later, higher one sees the other below it,
        // and withdraws.
        for (int32 j = 0; j < i; j++) {
            if (fLostSlots[j].track.load() == track) {
                fLostSlots[i].track.store(kSpentSlot);
                return;
            }
        }
        fLostSlots[i].why.store(why);
        fLostSlots[i].frame.store(
            tBlockFrame >= 0 ? tBlockFrame : fBlockFrame.load(std::memory_order_relaxed));
        fLostSlots[i].state.store(kSlotReported, std::memory_order_release);
        fLostTracks.fetch_add(1);
        return;
    }
    // The table is full: the track is still lost, and the host still says
    // that one was, without its name.
    fUnslottedLost.fetch_add(1);
    fLostTracks.fetch_add(1);
}

std::vector<LostTrackReport> TrelkHost::TakeLostTracks()
{
    std::vector<LostTrackReport> reports;
    std::lock_guard<std::mutex> lock(sLostLock);
    for (LostSlot& slot : fLostSlots) {
        int32 state = kSlotReported;
        if (slot.state.load(std::memory_order_acquire) != kSlotReported)
            continue;
        LostTrackReport report;
        report.track = slot.track.load();
        const char* why = slot.why.load();
        report.why = why != nullptr ? why : "";
        report.frame = slot.frame.load();
        // The slot stays taken by its track, read, so that a second report
        // of the same track is still recognised until the track is deleted.
        slot.state.compare_exchange_strong(state, kSlotRead);
        reports.push_back(std::move(report));
    }
    // The order the reports came in: the frames tell it, and a table read
    // at once after a render holds reports from anywhere in it.
    std::stable_sort(reports.begin(), reports.end(),
        [](const LostTrackReport& a, const LostTrackReport& b) { return a.frame < b.frame; });
    for (int32 unslotted = fUnslottedLost.exchange(0); unslotted > 0; unslotted--)
        reports.push_back(LostTrackReport());
    return reports;
}

void TrelkHost::ForgetTrack(const Track* track)
{
    if (track == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sLostLock);
    for (LostSlot& slot : fLostSlots) {
        if (slot.track.load() != track)
            continue;
        slot.state.store(kSlotFree);
        slot.why.store(nullptr);
        slot.track.store(kSpentSlot);
    }
}
