// A progress line on standard error while a render runs: percentage, speed
// as a multiple of real time and the time left. Only drawn when enabled
// (the program enables it when standard error is a terminal).
#ifndef TRELK_PROGRESS_H
#define TRELK_PROGRESS_H

#include <SupportDefs.h>

#include <string>

class Progress {
public:
    // upTo: totalFrames is the most the render may take (a tail that
    // rings out stops when it is quiet), so the line says "up to".
    Progress(bool enabled, int64 totalFrames, int32 sampleRate, bool upTo = false);

    // Frames rendered so far; redraws at most ten times a second.
    void Update(int64 frames);
    // Clears the line.
    void Done();

    // The line for a state, without the carriage return (for the tests).
    static std::string Line(int64 frames, int64 totalFrames, int32 sampleRate, double seconds,
        bool upTo = false);

private:
    bool fEnabled;
    int64 fTotal;
    int32 fRate;
    bool fUpTo;
    bigtime_t fStart;
    bigtime_t fLastDraw;
    bool fDrawn = false;
};

// A length in frames as minutes, seconds and tenths ("1:05.3"), as the
// program's summary lines show it.
std::string trelk_duration_text(int64 frames, int32 sampleRate);

#endif
