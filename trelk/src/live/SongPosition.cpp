// Bars and beats of a song.
#include "SongPosition.h"

#include <Song.h>

#include <algorithm>
#include <cmath>

// Cuts the arrangement into segments of constant step length, one for each section that has steps,
// and answers the queries from them. BarFrame goes from a bar to a step to a frame, while
// BarAndBeat goes back from a frame through _StepAt. Nothing changes after construction.
SongPosition::SongPosition(const Song& song, int32 sampleRate)
    : fStepsPerBeat(song.stepsPerBeat), fBeatsPerBar(song.beatsPerBar)
{
    // The positions add up step by step, as the timeline's do, so that a
    // bar starts on the very frame its first step does.
    double tempo = song.tempo;
    double position = 0;
    for (const SongSection& section : song.arrangement) {
        // A section without a tempo keeps the previous one, even one set by a section of zero
        // steps.
        if (section.tempo > 0)
            tempo = section.tempo;
        const double stepLength = trelk_step_length(tempo, song.stepsPerBeat, sampleRate);
        const int64 steps = static_cast<int64>(section.repeat) * section.length;
        if (steps == 0)
            continue;
        fSegments.push_back({fSteps, steps, position, stepLength});
        fSteps += steps;
        for (int64 i = 0; i < steps; i++)
            position += stepLength;
    }
    fEnd = position;
}

int64 SongPosition::Bars() const
{
    const int64 perBar = static_cast<int64>(fStepsPerBeat) * fBeatsPerBar;
    // Rounds up: at 16 steps a bar, 33 steps give (33 + 15) / 16 = 3 bars.
    return (fSteps + perBar - 1) / perBar;
}

int64 SongPosition::EndFrame() const
{
    return std::llround(fEnd);
}

int64 SongPosition::BarFrame(int64 bar) const
{
    // A bar below 1 gives a negative step, which ends up at the first segment's start.
    const int64 step = (bar - 1) * fStepsPerBeat * fBeatsPerBar;
    for (const Segment& segment : fSegments) {
        if (step >= segment.firstStep + segment.steps)
            continue;
        double position = segment.start;
        for (int64 i = segment.firstStep; i < step; i++)
            position += segment.stepLength;
        return std::llround(position);
    }
    return EndFrame();
}

int64 SongPosition::_StepAt(int64 frame) const
{
    for (const Segment& segment : fSegments) {
        const double end = segment.start + segment.steps * segment.stepLength;
        // The last segment also takes frames past its end, and the clamp below then holds them to
        // its final step.
        if (frame < end || &segment == &fSegments.back()) {
            int64 step = static_cast<int64>((frame - segment.start) / segment.stepLength);
            return segment.firstStep + std::clamp<int64>(step, 0, segment.steps - 1);
        }
    }
    return 0;
}

void SongPosition::BarAndBeat(int64 frame, int64* bar, int32* beat) const
{
    const int64 step = _StepAt(frame);
    const int64 beats = step / fStepsPerBeat;
    *bar = beats / fBeatsPerBar + 1;
    *beat = static_cast<int32>(beats % fBeatsPerBar) + 1;
}
