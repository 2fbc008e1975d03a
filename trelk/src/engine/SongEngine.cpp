// The block loop of the song engine.
#include <SongEngine.h>

#include <Progress.h>
#include <Timeline.h>
#include <Track.h>
#include <TrackPool.h>
#include <TrelkHost.h>

#include <algorithm>
#include <cmath>
#include <cstring>

MixWatch::MixWatch() : fBefore(2 * static_cast<size_t>(SongEngine::kMaxBlock), 0.0f)
{
}

void MixWatch::Begin(float* const buffers[2], int32 count, int32 offset)
{
    for (int32 c = 0; c < 2; c++)
        memcpy(&fBefore[static_cast<size_t>(c) * SongEngine::kMaxBlock], buffers[c] + offset,
            sizeof(float) * count);
}

namespace {

// A float is not finite when its exponent bits are all set (an infinity or
// a NaN): a test on the bits, which the compiler turns into a few vector
// instructions for a whole block where std::isfinite stays a call a sample.
constexpr uint32 kExponentBits = 0x7f800000;

inline uint32 non_finite(uint32 bits)
{
    return (bits & kExponentBits) == kExponentBits;
}

// Samples looked at in one go.
constexpr int32 kRun = 16;

// Counts a sample the track made non-finite, and notes a finite one it
// changed (by its bits: a track that adds nothing leaves each as it was).
inline void look_at(float before, float now, uint32* newly, uint32* changed)
{
    uint32 was, is;
    memcpy(&was, &before, sizeof(was));
    memcpy(&is, &now, sizeof(is));
    const uint32 nowNonFinite = non_finite(is);
    *newly += nowNonFinite & (non_finite(was) ^ 1);
    *changed |= (nowNonFinite ^ 1) & (was != is);
}

} // namespace

void MixWatch::Look(TrackSound* sound, float* const buffers[2], int32 count, int32 offset,
    int64 frame, float* const* stem)
{
    uint32 changed = 0;
    for (int32 c = 0; c < 2; c++) {
        float* before = &fBefore[static_cast<size_t>(c) * SongEngine::kMaxBlock];
        const float* now = buffers[c] + offset;
        // Without branches, in runs of a fixed length that the compiler
        // turns into vector instructions, so that the common block (every
        // sample finite) costs one short pass.
        uint32 newly = 0;
        int32 i = 0;
        for (; i + kRun <= count; i += kRun) {
            uint32 runNewly = 0, runChanged = 0;
            for (int32 k = 0; k < kRun; k++)
                look_at(before[i + k], now[i + k], &runNewly, &runChanged);
            newly += runNewly;
            changed |= runChanged;
        }
        for (; i < count; i++)
            look_at(before[i], now[i], &newly, &changed);
        // The first one's frame, where it is earlier than the one known
        // (the other channel's, in this very block). Rare: the samples are
        // looked at again only in a block that has some.
        for (int32 j = 0; newly > 0 && j < count; j++) {
            if (sound->firstNonFinite >= 0 && frame + j >= sound->firstNonFinite)
                break;
            if (std::isfinite(before[j]) && !std::isfinite(now[j])) {
                sound->firstNonFinite = frame + j;
                break;
            }
        }
        sound->nonFinite += newly;
        if (stem != nullptr) {
            float* added = stem[c] + offset;
            for (int32 k = 0; k < count; k++)
                added[k] = now[k] - before[k];
        }
        memcpy(before, now, sizeof(float) * count);
    }
    sound->heard = sound->heard || changed != 0;
}

SongEngine::SongEngine(Timeline& timeline, const std::vector<Track*>& tracks, int32 jobs)
    : fTimeline(timeline), fTracks(tracks), fSounds(tracks.size()), fRamps(timeline.RampRoom())
{
    fTimeline.Rewind();
    if (jobs > 1) {
        fPool = std::make_unique<TrackPool>(fTracks, jobs, fSounds.data(), timeline.RampRoom());
        // One thread (one track, or no thread to be had): the tracks render
        // as they do with one job.
        if (fPool->Jobs() == 1)
            fPool.reset();
    }
}

SongEngine::~SongEngine() = default;

int32 SongEngine::Jobs() const
{
    return fPool != nullptr ? fPool->Jobs() : 1;
}

int64 SongEngine::Length() const
{
    return fTimeline.Length();
}

void SongEngine::_Deliver(int64 frame)
{
    const int32 trackCount = static_cast<int32>(fTracks.size());
    while (fTimeline.NextFrame() <= frame) {
        const TimelineEvent& event = *fTimeline.Next();
        switch (event.type) {
        case TimelineEvent::kStepLength:
            for (Track* track : fTracks) {
                if (track != nullptr)
                    track->Message(SM_STEP_LENGTH, event.value);
            }
            break;
        case TimelineEvent::kStep:
            break;
        case TimelineEvent::kKnob:
            if (event.track < trackCount && fTracks[event.track] != nullptr) {
                fRamps.End(event.track, event.noteNumber);
                fTracks[event.track]->Message(synth_knob_message(event.noteNumber), event.value);
            }
            break;
        case TimelineEvent::kRamp:
            if (event.track < trackCount && fTracks[event.track] != nullptr)
                fRamps.Start(fTracks[event.track], event);
            break;
        case TimelineEvent::kMidi:
            if (event.track < trackCount && fTracks[event.track] != nullptr)
                fTracks[event.track]->Message(SM_MIDI_EVENT, event.value);
            break;
        case TimelineEvent::kStop:
            if (event.track < trackCount && fTracks[event.track] != nullptr)
                fTracks[event.track]->stopVoice(event.noteNumber);
            break;
        case TimelineEvent::kStart:
            if (event.track < trackCount && fTracks[event.track] != nullptr)
                fTracks[event.track]->newVoice(event.note, 0);
            break;
        }
    }
}

int64 SongEngine::_BlockEnd(int64 framesLeft)
{
    int64 end = std::min({fPosition + kMaxBlock, fTimeline.Length(), fPosition + framesLeft,
        fTimeline.NextFrame()});
    if (fGrid > 0)
        end = std::min(end, (fPosition / fGrid + 1) * fGrid);
    return end;
}

int64 SongEngine::Render(float* left, float* right, int64 frames)
{
    return Render(left, right, nullptr, frames);
}

int64 SongEngine::Render(float* left, float* right, float* const* stems, int64 frames)
{
    if (frames <= 0)
        return 0;
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    // A missing track's stem is silence; every other is written whole.
    if (stems != nullptr) {
        for (size_t c = 0; c < 2 * fTracks.size(); c++)
            memset(stems[c], 0, sizeof(float) * frames);
    }
    if (fPool != nullptr)
        return _RenderOnPool(left, right, stems, frames);

    const int64 length = fTimeline.Length();
    float* buffers[2] = {left, right};
    TrelkHost* host = fCallerHoldsAudio ? nullptr : TrelkHost::Get();
    int64 done = 0;
    while (done < frames && fPosition < length) {
        if (host != nullptr)
            host->EnterAudio();
        // Where a track that is lost in this block was lost.
        TrelkHost::Get()->PublishBlockFrame(fPosition);
        _Deliver(fPosition);
        const int64 end = _BlockEnd(frames - done);
        const long count = static_cast<long>(end - fPosition);
        const int offset = static_cast<int>(done);
        fWatch.Begin(buffers, count, offset);
        for (size_t t = 0; t < fTracks.size(); t++) {
            if (fTracks[t] == nullptr)
                continue;
            fRamps.Process(fTracks[t], static_cast<int32>(t), buffers, static_cast<int32>(count),
                offset, fPosition);
            fWatch.Look(&fSounds[t], buffers, count, offset, fPosition,
                stems != nullptr ? stems + 2 * t : nullptr);
        }
        if (host != nullptr)
            host->LeaveAudio();
        done += count;
        fPosition = end;
    }
    return done;
}

// Begins the next block of the pool with the events up to frame; blocks
// without frames carry those that one block has no room for.
void SongEngine::_Plan(int64 frame)
{
    fPool->BeginBlock();
    while (fTimeline.NextFrame() <= frame) {
        const TimelineEvent& event = *fTimeline.Next();
        if (!fPool->AddEvent(event)) {
            fPool->EndBlock(nullptr, nullptr, nullptr, 0, 0, fPosition);
            fPool->BeginBlock();
            fPool->AddEvent(event);
        }
    }
}

// The blocks of Render, planned here and rendered by the pool's threads:
// each block's events go with it, to be delivered on the thread of each
// track right before its Process, inside the hold-off there.
int64 SongEngine::_RenderOnPool(float* left, float* right, float* const* stems, int64 frames)
{
    const int64 length = fTimeline.Length();
    int64 done = 0;
    while (done < frames && fPosition < length) {
        _Plan(fPosition);
        const int64 end = _BlockEnd(frames - done);
        const int32 count = static_cast<int32>(end - fPosition);
        fPool->EndBlock(left, right, stems, count, static_cast<int32>(done), fPosition);
        done += count;
        fPosition = end;
    }
    fPool->Wait();
    return done;
}

void SongEngine::Finish()
{
    if (fPool != nullptr) {
        // On the tracks' own threads too, as a block without frames.
        _Plan(fTimeline.Length());
        fPool->EndBlock(nullptr, nullptr, nullptr, 0, 0, fTimeline.Length());
        fPool->Wait();
        return;
    }
    TrelkHost* host = fCallerHoldsAudio ? nullptr : TrelkHost::Get();
    if (host != nullptr)
        host->EnterAudio();
    _Deliver(fTimeline.Length());
    if (host != nullptr)
        host->LeaveAudio();
}

void SongEngine::Restart()
{
    TrelkHost* host = fCallerHoldsAudio ? nullptr : TrelkHost::Get();
    if (host != nullptr)
        host->EnterAudio();
    _Deliver(fPosition);
    fTimeline.Rewind();
    fRamps.Clear();
    fPosition = 0;
    if (host != nullptr)
        host->LeaveAudio();
}

void trelk_pan_gains(float gain, float pan, float* left, float* right)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    *left = gain * std::min(1.0f, 1.0f - pan);
    *right = gain * std::min(1.0f, 1.0f + pan);
}

TrackSoundReport trelk_track_sound_report(const std::vector<TrackSound>& sounds,
    const std::vector<std::string>& names, int32 sampleRate)
{
    TrackSoundReport report;
    for (size_t t = 0; t < sounds.size(); t++) {
        const TrackSound& sound = sounds[t];
        if (sound.nonFinite == 0)
            continue;
        const std::string name = t < names.size() ? names[t] : "#" + std::to_string(t + 1);
        const std::string count = std::to_string(sound.nonFinite)
            + (sound.nonFinite == 1 ? " sample that is not a number"
                                    : " samples that are not numbers");
        const std::string first = trelk_duration_text(sound.firstNonFinite, sampleRate)
            + " (frame " + std::to_string(sound.firstNonFinite) + ")";
        if (sound.WhollyNonFinite()) {
            report.errors.push_back("track \"" + name + "\" made no sound but " + count
                + ", the first at " + first
                + ": its add-on failed, or its settings drive it out of its range");
        } else {
            report.warnings.push_back("track \"" + name + "\" made " + count
                + ", the first at " + first
                + "; they were written as silence");
        }
    }
    return report;
}
