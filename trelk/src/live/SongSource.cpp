// Playing a song on the audio thread.
#include "SongSource.h"

#include <SongEngine.h>
#include <SynthMessage.h>
#include <Track.h>

#include <algorithm>

// Fills each audio block from the song engine, restarting it mid-block when the arrangement loops,
// and refuses to loop over zero frames, where Render would restart forever without filling
// anything.
SongSource::SongSource(SongEngine* engine, const std::vector<Track*>& tracks, bool loop,
    int64 loopEnd)
    : fEngine(engine), fTracks(tracks), fLoop(loop && loopEnd > 0), fLoopEnd(loopEnd)
{
}

void SongSource::Render(float* left, float* right, int32 frames, int64, const LiveMidiMessage*,
    int32)
{
    int64 done = 0;
    while (done < frames && !fDone) {
        int64 want = frames - done;
        // Ends the piece on the loop point: with 100 frames left in a block of 256, it renders
        // 100, restarts, then renders up to 156.
        if (fLoop)
            want = std::min(want, fLoopEnd - fEngine->Position());
        done += fEngine->Render(left + done, right + done, want);
        if (fLoop && fEngine->Position() >= fLoopEnd) {
            fEngine->Restart();
            fLoops++;
        } else if (fEngine->IsDone()) {
            fEngine->Finish();
            fDone = true;
        }
    }
}

void SongSource::Stop()
{
    for (Track* track : fTracks) {
        if (track != nullptr)
            track->Message(SM_NOTES_OFF, 0);
    }
}
