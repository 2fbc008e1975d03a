// One block on the audio thread.
#include "BlockDriver.h"

#include "Recorder.h"

#include <TrelkHost.h>

#include <cstring>

BlockDriver::BlockDriver(BlockSource* source, Recorder* recorder)
    : fSource(source), fRecorder(recorder)
{
}

void BlockDriver::Run(float* left, float* right, int32 frames, const LiveMidiMessage* midi,
    int32 midiCount)
{
    memset(left, 0, sizeof(float) * frames);
    memset(right, 0, sizeof(float) * frames);
    if (fFinished.load(std::memory_order_relaxed))
        return;

    const int64 position = fPosition.load(std::memory_order_relaxed);
    TrelkHost* host = TrelkHost::Get();
    bool last = false;
    if (host->TryEnterAudio()) {
        last = StopRequested();
        if (last)
            fSource->Stop();
        // Where a track lost in this block was lost, in frames played; a
        // song's engine says where in the song instead as it renders.
        host->PublishBlockFrame(position);
        fSource->Render(left, right, frames, position, midi, midiCount);
        last = last || fSource->IsDone();
        host->LeaveAudio();
    } else {
        fSource->Skip(midi, midiCount);
        fHeldOff.fetch_add(1, std::memory_order_relaxed);
    }
    // The recording is what went out, held-off silence included.
    if (fRecorder != nullptr)
        fRecorder->Push(left, right, frames);
    fPosition.store(position + frames, std::memory_order_relaxed);
    fBlocks.fetch_add(1, std::memory_order_relaxed);
    if (last)
        fFinished.store(true, std::memory_order_release);
}
