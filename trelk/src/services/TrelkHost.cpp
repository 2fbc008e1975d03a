// The audio hold-off. A rendering thread brackets its Process calls with
// EnterAudio/LeaveAudio; SendMessage(3) raises the hold count and waits
// until no block is running, SendMessage(4) lowers it again. The protocol
// is Dekker-like on two sequentially consistent atomics: the renderer
// announces itself in fRunning and then checks fHolds, the holder raises
// fHolds and then checks fRunning, so at least one of them sees the other.
// The renderer takes no lock; it only waits while audio is held off.
// Beside it, the audio format that tracks are made for: plain atomics,
// set by the host before it makes tracks.
#include <TrelkHost.h>

#include <PrintableText.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

TrelkHost* TrelkHost::Get()
{
    static TrelkHost sHost;
    return &sHost;
}

status_t TrelkHost::SendMessage(int code, void*, void*)
{
    switch (code) {
    case kHoldAudio: {
        fHolds.fetch_add(1);
        int32 running;
        while ((running = fRunning.load()) != 0)
            fRunning.wait(running);
        if (message_observer observer = fObserver.load())
            observer(code);
        return B_OK;
    }
    case kResumeAudio: {
        int32 holds = fHolds.load();
        // An unpaired resume must not drive the count below zero.
        while (holds > 0 && !fHolds.compare_exchange_weak(holds, holds - 1)) {
        }
        if (holds <= 0)
            return B_BAD_VALUE;
        fHolds.notify_all();
        if (message_observer observer = fObserver.load())
            observer(code);
        return B_OK;
    }
    default:
        return B_BAD_VALUE;
    }
}

void TrelkHost::EnterAudio()
{
    for (;;) {
        int32 holds;
        while ((holds = fHolds.load()) != 0)
            fHolds.wait(holds);
        fRunning.fetch_add(1);
        if (fHolds.load() == 0)
            return;
        // A hold came in between: step back so that its holder can go on.
        LeaveAudio();
    }
}

void TrelkHost::LeaveAudio()
{
    fRunning.fetch_sub(1);
    fRunning.notify_all();
}

bool TrelkHost::TryEnterAudio()
{
    if (fHolds.load() != 0)
        return false;
    fRunning.fetch_add(1);
    if (fHolds.load() == 0)
        return true;
    LeaveAudio();
    return false;
}

void TrelkHost::Warn(const char* text)
{
    fWarnings.fetch_add(1);
    // Whatever the add-on printed on standard output before comes first.
    fflush(stdout);
    // The text names tracks and instruments as a song gives them.
    fprintf(stderr, "trelk: warning: %s\n", trelk_printable(text != nullptr ? text : "").c_str());
}

status_t TrelkHost::SetSampleRate(double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return B_BAD_VALUE;
    fSampleRate.store(rate, std::memory_order_relaxed);
    return B_OK;
}

status_t TrelkHost::SetLongestStepLength(double samples)
{
    if (!(samples >= 0.0) || !std::isfinite(samples))
        return B_BAD_VALUE;
    fLongestStep.store(samples, std::memory_order_relaxed);
    return B_OK;
}

namespace {

// The published knobs, by track: looked up when a song's lanes are bound
// to their tracks, never while audio runs.
std::mutex sKnobLock;
std::map<Track*, std::vector<PublishedKnob>> sKnobs;

} // namespace

void TrelkHost::PublishKnobs(Track* track, const TrackKnob* knobs, int32 count)
{
    if (track == nullptr)
        return;
    std::vector<PublishedKnob> copies;
    for (int32 i = 0; knobs != nullptr && i < count; i++) {
        PublishedKnob knob;
        knob.name = knobs[i].name != nullptr ? knobs[i].name : "";
        knob.minimum = knobs[i].minimum;
        knob.maximum = knobs[i].maximum;
        copies.push_back(std::move(knob));
    }
    std::lock_guard<std::mutex> lock(sKnobLock);
    if (copies.empty())
        sKnobs.erase(track);
    else
        sKnobs[track] = std::move(copies);
}

namespace {

// The tracks' windows, by track: asked by the host's commands that show or
// draw one, never while audio runs.
std::mutex sWindowLock;
std::map<Track*, BWindow*> sWindows;

} // namespace

void TrelkHost::SetTrackWindow(Track* track, BWindow* window)
{
    if (track == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sWindowLock);
    if (window == nullptr)
        sWindows.erase(track);
    else
        sWindows[track] = window;
}

BWindow* TrelkHost::TrackWindow(Track* track) const
{
    std::lock_guard<std::mutex> lock(sWindowLock);
    auto found = sWindows.find(track);
    return found != sWindows.end() ? found->second : nullptr;
}

std::vector<PublishedKnob> TrelkHost::KnobsOf(Track* track) const
{
    std::lock_guard<std::mutex> lock(sKnobLock);
    auto found = sKnobs.find(track);
    return found != sKnobs.end() ? found->second : std::vector<PublishedKnob>();
}
