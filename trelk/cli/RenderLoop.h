// The render command's loop: the song's frames from the engine into the
// audio file, with the progress line kept up to date.
#ifndef TRELK_RENDER_LOOP_H
#define TRELK_RENDER_LOOP_H

#include <string>

class Progress;
class RenderOutputs;
class SongEngine;

#include <SupportDefs.h>

// Where blocks end unless told otherwise: every 4096 frames.
inline constexpr int32 kRenderBlockGrid = 4096;

// The samples below which a tail that rings out counts as quiet: -90 dBFS.
inline constexpr float kRingOutThreshold = 3.16227766e-5f;

// The part of the engine's frames that goes into the file. Every frame up to
// the end is rendered in the same calls whatever the span, so the frames
// kept are those of a whole render, sample for sample.
struct RenderSpan {
    // The first frame written; those before it are rendered and not heard.
    int64 from = 0;
    // The frame after the last one written; -1: the timeline's end.
    int64 to = -1;
    // A tail that rings out: from this frame on, the render stops once both
    // channels have stayed below kRingOutThreshold for quietFrames frames,
    // and the file ends quietFrames after the last sample that was not. -1:
    // the render goes on to the end.
    int64 ringOutFrom = -1;
    int64 quietFrames = 0;
};

// Renders what the engine has left into the outputs (the mix, and each
// track's stem when they take stems), keeping the frames of span, and
// finishes the engine when it reached its end. Blocks end every blockGrid
// frames whatever the engine's jobs, so every number of jobs gives the same
// samples. With one job it renders and writes blockGrid frames at a time on
// this thread; with several it renders longer calls (which keep the
// engine's threads busy for many blocks) and writes each on a thread of its
// own while the next one renders. Every buffer, the stems' included, is
// made before the first block. False, with *why, when a write fails.
bool render_song(SongEngine& engine, RenderOutputs& outputs, Progress& progress,
    int64 blockGrid, const RenderSpan& span, std::string* why);

#endif
