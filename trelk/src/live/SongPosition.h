// Where a song is, in bars and beats: a bar is the song's beats-per-bar
// beats, a beat its steps per beat, as the song's lanes count them. Frames are those the song engine plays: each step
// starts on the frame nearest its exact position, as compile_song places it.
#ifndef TRELK_SONG_POSITION_H
#define TRELK_SONG_POSITION_H

#include <SupportDefs.h>

#include <vector>

struct Song;

class SongPosition {
public:
    // Frames at sampleRate.
    SongPosition(const Song& song, int32 sampleRate);

    // Bars in the arrangement, the last one counted even when it is short.
    int64 Bars() const;
    // The frame bar (from 1) starts on; the end of the arrangement for a
    // bar past it.
    int64 BarFrame(int64 bar) const;
    // The frame the arrangement ends on (the tail follows).
    int64 EndFrame() const;
    // The bar and the beat in it (both from 1) that frame falls in; in the
    // tail, those of the last step.
    void BarAndBeat(int64 frame, int64* bar, int32* beat) const;

private:
    struct Segment {
        int64 firstStep;
        int64 steps;
        double start; // exact position of the first step, in samples
        double stepLength;
    };

    int64 _StepAt(int64 frame) const;

    int32 fStepsPerBeat;
    int32 fBeatsPerBar;
    int64 fSteps = 0;
    double fEnd = 0;
    std::vector<Segment> fSegments;
};

#endif
