// The render command's loop.
#include "RenderLoop.h"

#include <AudioFile.h>
#include <Progress.h>
#include <SongEngine.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Calls of several jobs, in steps of the grid (of the usual grid at least,
// when it is smaller): long enough that filling and draining the engine's
// threads at each call costs little.
constexpr int64 kLongCallGrids = 64;

} // namespace

bool render_song(SongEngine& engine, AudioFileWriter& writer, Progress& progress,
    int64 blockGrid, std::string* why)
{
    engine.SetBlockGrid(blockGrid);
    if (engine.Jobs() == 1) {
        std::vector<float> left(blockGrid), right(blockGrid);
        while (!engine.IsDone()) {
            int64 frames = engine.Render(left.data(), right.data(), blockGrid);
            if (!writer.Write(left.data(), right.data(), frames, why))
                return false;
            progress.Update(engine.Position());
        }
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
    std::thread writing;
    bool written = true;
    auto wait_for_writing = [&] {
        if (writing.joinable())
            writing.join();
        return written;
    };
    for (int turn = 0; !engine.IsDone(); turn ^= 1) {
        std::vector<float>* pair = channels[turn];
        const int64 frames = engine.Render(pair[0].data(), pair[1].data(), kLongCall);
        if (!wait_for_writing())
            break;
        auto write = [&writer, &written, why, pair, frames] {
            written = writer.Write(pair[0].data(), pair[1].data(), frames, why);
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
    engine.Finish();
    return true;
}
