// What runs on the real-time audio thread for every block, whichever sound
// system asked for it (a JACK process callback, the ALSA writer thread):
// it tries the host's audio hold-off, lets the source render the block,
// hands it to the recorder, and turns a stop request into one last block
// in which every note is released.
//
// The rules of that thread hold here and in every source: nothing is
// allocated, no lock is taken, no I/O is done and nothing is waited for. A
// block that cannot get the hold-off (an instrument is being swapped) is
// silence, and counted.
#ifndef TRELK_BLOCK_DRIVER_H
#define TRELK_BLOCK_DRIVER_H

#include <SupportDefs.h>

#include <atomic>

class Recorder;

// One short MIDI message of a block: a channel message or a real-time one
// (clock, start, stop). frame is its place in the block.
struct LiveMidiMessage {
    int32 frame;
    uint8 size;
    uint8 bytes[3];
};

class BlockSource {
public:
    virtual ~BlockSource() = default;

    // Renders frames frames into left and right, which hold silence, with
    // the MIDI messages of the block in frame order. position counts the
    // frames played before this block. Called inside the hold-off.
    virtual void Render(float* left, float* right, int32 frames, int64 position,
        const LiveMidiMessage* midi, int32 midiCount)
        = 0;
    // The block whose hold-off could not be had: the tracks must not be
    // touched, but the messages may be kept for the next block.
    virtual void Skip(const LiveMidiMessage*, int32) {}
    // Releases every note, right before the last block's Render.
    virtual void Stop() = 0;
    // The source has nothing more to play (a song that ended).
    virtual bool IsDone() const { return false; }
};

class BlockDriver {
public:
    // The source, and the recorder (may be null), must outlive the driver.
    BlockDriver(BlockSource* source, Recorder* recorder);

    // Audio thread: plays one block into left and right.
    void Run(float* left, float* right, int32 frames, const LiveMidiMessage* midi,
        int32 midiCount);

    // Any thread, a signal handler included: the next block is the last.
    void RequestStop() { fStopRequested.store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return fStopRequested.load(std::memory_order_relaxed); }
    // The last block has been played: from now on the driver plays silence.
    bool IsFinished() const { return fFinished.load(std::memory_order_acquire); }

    int64 Blocks() const { return fBlocks.load(std::memory_order_relaxed); }
    // Blocks that were silence for want of the hold-off.
    int64 HeldOffBlocks() const { return fHeldOff.load(std::memory_order_relaxed); }
    // Frames played, silent ones included.
    int64 Position() const { return fPosition.load(std::memory_order_relaxed); }

private:
    BlockSource* fSource;
    Recorder* fRecorder;
    std::atomic<bool> fStopRequested{false};
    std::atomic<bool> fFinished{false};
    std::atomic<int64> fBlocks{0};
    std::atomic<int64> fHeldOff{0};
    std::atomic<int64> fPosition{0};
};

#endif
