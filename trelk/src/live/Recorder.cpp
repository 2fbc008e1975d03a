// The recorder's writer thread.
#include "Recorder.h"

#include <algorithm>
#include <chrono>

namespace {

// The writer looks at the ring this often when it finds it empty: a few
// blocks of audio, so the ring never fills for want of attention.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

} // namespace

Recorder::Recorder(Sink sink, size_t capacityFrames)
    : fSink(std::move(sink)), fRing(capacityFrames), fChunk(kChunk), fLeft(kChunk), fRight(kChunk),
      fThread([this] { _Write(); })
{
}

Recorder::~Recorder()
{
    std::string why;
    Finish(&why);
}

void Recorder::Push(const float* left, const float* right, int64 frames)
{
    // Interleaved a piece at a time on the stack.
    constexpr int64 kPiece = 256;
    Frame piece[kPiece];
    int64 dropped = 0;
    for (int64 done = 0; done < frames; done += kPiece) {
        const int64 count = std::min(kPiece, frames - done);
        for (int64 i = 0; i < count; i++)
            piece[i] = {left[done + i], right[done + i]};
        dropped += count - static_cast<int64>(fRing.Push(piece, static_cast<size_t>(count)));
    }
    if (dropped > 0)
        fDropped.fetch_add(dropped, std::memory_order_relaxed);
}

void Recorder::_Write()
{
    for (;;) {
        // Read before the ring, so that what was pushed before Finish is
        // seen once the flag is.
        const bool stopping = fStopping.load(std::memory_order_acquire);
        const size_t count = fRing.Pop(fChunk.data(), kChunk);
        if (count == 0) {
            if (stopping)
                return;
            std::this_thread::sleep_for(kPollInterval);
            continue;
        }
        if (fFailed)
            continue; // drained and forgotten
        for (size_t i = 0; i < count; i++) {
            fLeft[i] = fChunk[i].left;
            fRight[i] = fChunk[i].right;
        }
        if (!fSink(fLeft.data(), fRight.data(), static_cast<int64>(count), &fWhy))
            fFailed = true;
        else
            fWritten.fetch_add(static_cast<int64>(count), std::memory_order_relaxed);
    }
}

bool Recorder::Finish(std::string* why)
{
    if (fThread.joinable()) {
        fStopping.store(true, std::memory_order_release);
        fThread.join();
    }
    if (fFailed)
        *why = fWhy;
    return !fFailed;
}
