// A song played live: the song engine renders each block the sound system
// asks for, as `trelk render` does with blocks of that size, so that what
// is heard is what `trelk render --block-size` writes. With looping, the
// arrangement starts again where it ends (the tail is heard only when
// playing stops); otherwise the song ends after its tail.
#ifndef TRELK_SONG_SOURCE_H
#define TRELK_SONG_SOURCE_H

#include "BlockDriver.h"

#include <vector>

class SongEngine;
class Track;

class SongSource : public BlockSource {
public:
    // engine plays tracks; loopEnd is the frame the arrangement ends on.
    // The engine must leave the hold-off to its caller
    // (SongEngine::SetCallerHoldsAudio).
    SongSource(SongEngine* engine, const std::vector<Track*>& tracks, bool loop, int64 loopEnd);

    void Render(float* left, float* right, int32 frames, int64 position,
        const LiveMidiMessage* midi, int32 midiCount) override;
    void Stop() override;
    bool IsDone() const override { return fDone; }

    // Times the arrangement started again.
    int64 Loops() const { return fLoops; }

private:
    SongEngine* fEngine;
    std::vector<Track*> fTracks;
    bool fLoop;
    int64 fLoopEnd;
    bool fDone = false;
    int64 fLoops = 0;
};

#endif
