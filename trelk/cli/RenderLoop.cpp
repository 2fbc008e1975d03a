// The render command's loop.
#include "RenderLoop.h"

#include <AudioFile.h>
#include <Progress.h>
#include <SongEngine.h>

#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int64 kBlockGrid = 4096;
// Calls of several jobs: long enough that filling and draining the engine's
// threads at each call costs little.
constexpr int64 kLongCall = 64 * kBlockGrid;

} // namespace

bool render_song(SongEngine& engine, AudioFileWriter& writer, Progress& progress,
    std::string* why)
{
    engine.SetBlockGrid(kBlockGrid);
    if (engine.Jobs() == 1) {
        std::vector<float> left(kBlockGrid), right(kBlockGrid);
        while (!engine.IsDone()) {
            int64 frames = engine.Render(left.data(), right.data(), kBlockGrid);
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
