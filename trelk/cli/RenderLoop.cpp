// The render command's loop.
#include "RenderLoop.h"

#include <Progress.h>
#include <SongEngine.h>

#include "RenderOutputs.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Calls of several jobs, in steps of the grid (of the usual grid at least,
// when it is smaller): long enough that filling and draining the engine's
// threads at each call costs little.
constexpr int64 kLongCallGrids = 64;

// Which frames of each call go into the file, and where the render stops.
class SpanKeeper {
public:
    SpanKeeper(const RenderSpan& span, int64 length)
        : fSpan(span), fEnd(span.to >= 0 ? std::min(span.to, length) : length)
    {
    }

    // The call rendered frames frames from first: sets *offset and *count
    // to the part of them that is written, and says whether the render
    // stops after them.
    bool Keep(const float* left, const float* right, int64 first, int64 frames,
        int64* offset, int64* count)
    {
        int64 end = std::min(first + frames, fEnd);
        bool stop = end >= fEnd;
        if (fSpan.ringOutFrom >= 0) {
            // The whole call is looked at before the end is chosen: a
            // frame it keeps is then never followed by a louder one it
            // drops.
            for (int64 i = frames - 1; i >= 0; i--) {
                if (std::fabs(left[i]) >= kRingOutThreshold
                    || std::fabs(right[i]) >= kRingOutThreshold) {
                    fLastLoud = std::max(fLastLoud, first + i);
                    break;
                }
            }
            const int64 quietEnd = std::max(fSpan.ringOutFrom, fLastLoud + 1 + fSpan.quietFrames);
            if (quietEnd <= end) {
                end = quietEnd;
                stop = true;
            }
        }
        const int64 start = std::max(first, fSpan.from);
        *offset = start - first;
        *count = std::max<int64>(0, end - start);
        return stop;
    }

private:
    RenderSpan fSpan;
    int64 fEnd;
    int64 fLastLoud = -1;
};

// The stems of one call: two channels a track, each of frames frames, and
// the pointers the engine takes (none when there are no stems).
class StemBuffers {
public:
    StemBuffers(int32 tracks, int64 frames) : fChannels(2 * static_cast<size_t>(tracks))
    {
        for (size_t c = 0; c < fChannels.size(); c++) {
            fChannels[c].resize(frames);
            fPointers.push_back(fChannels[c].data());
        }
    }

    float* const* Pointers() { return fPointers.empty() ? nullptr : fPointers.data(); }

private:
    std::vector<std::vector<float>> fChannels;
    std::vector<float*> fPointers;
};

} // namespace

bool render_song(SongEngine& engine, RenderOutputs& outputs, Progress& progress,
    int64 blockGrid, const RenderSpan& span, std::string* why)
{
    engine.SetBlockGrid(blockGrid);
    SpanKeeper keeper(span, engine.Length());
    const int32 stems = outputs.StemCount();
    // A render that stops before the timeline's end leaves its last events
    // undelivered: the tracks are taken down after it, not played on.
    bool stopped = false;
    if (engine.Jobs() == 1) {
        std::vector<float> left(blockGrid), right(blockGrid);
        StemBuffers stemBuffers(stems, blockGrid);
        while (!stopped && !engine.IsDone()) {
            const int64 first = engine.Position();
            const int64 frames
                = engine.Render(left.data(), right.data(), stemBuffers.Pointers(), blockGrid);
            int64 offset = 0, count = 0;
            stopped = keeper.Keep(left.data(), right.data(), first, frames, &offset, &count);
            if (!outputs.Write(left.data(), right.data(), stemBuffers.Pointers(), offset, count,
                    why))
                return false;
            progress.Update(engine.Position());
        }
        if (engine.IsDone())
            engine.Finish();
        return true;
    }

    // Two pairs of channels in turn: one being written while the other
    // renders. Only the writing thread touches the writer until it is
    // joined.
    const int64 kLongCall = kLongCallGrids * std::max<int64>(blockGrid, kRenderBlockGrid);
    std::vector<float> channels[2][2];
    for (auto& pair : channels) {
        pair[0].resize(kLongCall);
        pair[1].resize(kLongCall);
    }
    StemBuffers stemBuffers[2] = {StemBuffers(stems, kLongCall), StemBuffers(stems, kLongCall)};
    std::thread writing;
    bool written = true;
    auto wait_for_writing = [&] {
        if (writing.joinable())
            writing.join();
        return written;
    };
    for (int turn = 0; !stopped && !engine.IsDone(); turn ^= 1) {
        std::vector<float>* pair = channels[turn];
        float* const* stemPointers = stemBuffers[turn].Pointers();
        const int64 first = engine.Position();
        const int64 frames
            = engine.Render(pair[0].data(), pair[1].data(), stemPointers, kLongCall);
        int64 offset = 0, count = 0;
        stopped = keeper.Keep(pair[0].data(), pair[1].data(), first, frames, &offset, &count);
        if (!wait_for_writing())
            break;
        auto write = [&outputs, &written, why, pair, stemPointers, offset, count] {
            written = outputs.Write(pair[0].data(), pair[1].data(), stemPointers, offset, count,
                why);
        };
        try {
            writing = std::thread(write);
        } catch (const std::system_error&) {
            write(); // no thread to be had: written here instead
        }
        progress.Update(engine.Position());
    }
    if (!wait_for_writing())
        return false;
    if (engine.IsDone())
        engine.Finish();
    return true;
}
