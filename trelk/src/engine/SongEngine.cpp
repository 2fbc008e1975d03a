// The block loop of the song engine.
#include <SongEngine.h>

#include <Timeline.h>
#include <Track.h>
#include <TrelkHost.h>

#include <algorithm>
#include <cstring>

SongEngine::SongEngine(Timeline& timeline, const std::vector<Track*>& tracks)
    : fTimeline(timeline), fTracks(tracks)
{
    fTimeline.Rewind();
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

int64 SongEngine::Render(float* left, float* right, int64 frames)
{
    if (frames <= 0)
        return 0;
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);

    const int64 length = fTimeline.Length();
    float* buffers[2] = {left, right};
    TrelkHost* host = TrelkHost::Get();
    int64 done = 0;
    while (done < frames && fPosition < length && !IsStopped()) {
        host->EnterAudio();
        _Deliver(fPosition);
        int64 end = std::min({fPosition + kMaxBlock, length, fPosition + (frames - done),
            fTimeline.NextFrame()});
        const long count = static_cast<long>(end - fPosition);
        for (Track* track : fTracks) {
            if (track != nullptr)
                track->Process(buffers, count, static_cast<int>(done));
        }
        host->LeaveAudio();
        done += count;
        fPosition = end;
    }
    return done;
}

void SongEngine::Finish()
{
    TrelkHost* host = TrelkHost::Get();
    host->EnterAudio();
    _Deliver(fTimeline.Length());
    host->LeaveAudio();
}

void trelk_pan_gains(float gain, float pan, float* left, float* right)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    *left = gain * std::min(1.0f, 1.0f - pan);
    *right = gain * std::min(1.0f, 1.0f + pan);
}
