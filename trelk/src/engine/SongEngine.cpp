// The block loop of the song engine.
#include <SongEngine.h>

#include <Timeline.h>
#include <Track.h>
#include <TrackPool.h>
#include <TrelkHost.h>

#include <algorithm>
#include <cstring>

SongEngine::SongEngine(Timeline& timeline, const std::vector<Track*>& tracks, int32 jobs)
    : fTimeline(timeline), fTracks(tracks)
{
    fTimeline.Rewind();
    if (jobs > 1) {
        fPool = std::make_unique<TrackPool>(fTracks, jobs);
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
    if (frames <= 0)
        return 0;
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    if (fPool != nullptr)
        return _RenderOnPool(left, right, frames);

    const int64 length = fTimeline.Length();
    float* buffers[2] = {left, right};
    TrelkHost* host = fCallerHoldsAudio ? nullptr : TrelkHost::Get();
    int64 done = 0;
    while (done < frames && fPosition < length) {
        if (host != nullptr)
            host->EnterAudio();
        _Deliver(fPosition);
        const int64 end = _BlockEnd(frames - done);
        const long count = static_cast<long>(end - fPosition);
        for (Track* track : fTracks) {
            if (track != nullptr)
                track->Process(buffers, count, static_cast<int>(done));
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
            fPool->EndBlock(nullptr, nullptr, 0, 0);
            fPool->BeginBlock();
            fPool->AddEvent(event);
        }
    }
}

// The blocks of Render, planned here and rendered by the pool's threads:
// each block's events go with it, to be delivered on the thread of each
// track right before its Process, inside the hold-off there.
int64 SongEngine::_RenderOnPool(float* left, float* right, int64 frames)
{
    const int64 length = fTimeline.Length();
    int64 done = 0;
    while (done < frames && fPosition < length) {
        _Plan(fPosition);
        const int64 end = _BlockEnd(frames - done);
        const int32 count = static_cast<int32>(end - fPosition);
        fPool->EndBlock(left, right, count, static_cast<int32>(done));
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
        fPool->EndBlock(nullptr, nullptr, 0, 0);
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
