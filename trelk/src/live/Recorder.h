// Records what the audio thread plays without ever holding it up: the
// audio thread pushes each block into a lock-free ring, and a writer thread
// of the recorder's own takes it from there to the sink (an audio file).
// A sink slower than the audio leaves the ring full; the frames that do
// not fit are dropped and counted, never waited for.
#ifndef TRELK_RECORDER_H
#define TRELK_RECORDER_H

#include "SpscRing.h"

#include <SupportDefs.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class Recorder {
public:
    // Writes frames of the two channels; false (with *why) on failure,
    // after which the recorder writes nothing more.
    using Sink = std::function<bool(const float* left, const float* right, int64 frames,
        std::string* why)>;

    // Ten seconds of audio: a file system that stalls for less loses
    // nothing.
    static constexpr size_t kCapacitySeconds = 10;
    static size_t CapacityFor(int32 sampleRate) { return kCapacitySeconds * sampleRate; }

    Recorder(Sink sink, size_t capacityFrames);
    ~Recorder(); // finishes, if Finish was not called
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Audio thread: queues frames frames; never waits, never allocates.
    void Push(const float* left, const float* right, int64 frames);

    // Lets the writer drain what is queued and ends it; false (with *why)
    // when the sink failed.
    bool Finish(std::string* why);

    int64 DroppedFrames() const { return fDropped.load(std::memory_order_relaxed); }
    int64 WrittenFrames() const { return fWritten.load(std::memory_order_relaxed); }

private:
    struct Frame {
        float left;
        float right;
    };

    void _Write();

    // The most frames the writer hands the sink at once.
    static constexpr size_t kChunk = 4096;

    Sink fSink;
    SpscRing<Frame> fRing;
    std::atomic<bool> fStopping{false};
    std::atomic<int64> fDropped{0};
    std::atomic<int64> fWritten{0};
    bool fFailed = false;
    std::string fWhy;
    // The writer's buffers, made before it starts.
    std::vector<Frame> fChunk;
    std::vector<float> fLeft, fRight;
    // Last: the thread starts once everything it uses exists.
    std::thread fThread;
};

#endif
