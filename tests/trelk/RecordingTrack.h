// A track that records every call the host makes, with the frame it came
// on, and renders a signal that shows where its frames landed: it adds its
// absolute frame number times gainA into channel 0 and its level times
// gainB into channel 1.
#ifndef TRELK_TEST_RECORDING_TRACK_H
#define TRELK_TEST_RECORDING_TRACK_H

#include <Track.h>
#include <TrackBoost.h>

#include <atomic>
#include <cstring>
#include <vector>

struct RecordedCall {
    enum Type { kMessage, kNewVoice, kStopVoice, kProcess } type;
    int64_t frame;     // the track's own position: frames processed before
    int code = 0;      // kMessage
    float value = 0;   // kMessage
    int note = 0;      // kNewVoice: note number; kStopVoice: argument
    int flags = 0;     // kNewVoice: getOct()
    float volume = 0;  // kNewVoice
    long count = 0;    // kProcess
    int offset = 0;    // kProcess
    bool clean = true; // kProcess: the frames it was given were zero on entry (first track)
};

class RecordingTrack : public Track {
public:
    RecordingTrack() { ResetName(); }

    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage code, float value) override
    {
        busy.fetch_add(1);
        RecordedCall call{RecordedCall::kMessage, position};
        call.code = code;
        call.value = value;
        calls.push_back(call);
        busy.fetch_sub(1);
    }
    void Process(float** buffers, long count, int offset) override
    {
        busy.fetch_add(1);
        RecordedCall call{RecordedCall::kProcess, position};
        call.count = count;
        call.offset = offset;
        for (long i = 0; i < count && checkClean; i++)
            call.clean = call.clean && buffers[0][offset + i] == 0 && buffers[1][offset + i] == 0;
        // The note the track keeps must be the one it was given.
        if (activeNote != nullptr
            && (activeNote->noteNumber != given.noteNumber || activeNote->octFlags != given.octFlags
                || activeNote->volume != given.volume))
            changedNotes++;
        for (long i = 0; i < count; i++) {
            buffers[0][offset + i] += static_cast<float>(position + i) * gainA;
            buffers[1][offset + i] += level * gainB;
        }
        if (keepProcessCalls)
            calls.push_back(call);
        position += count;
        processed.fetch_add(1);
        busy.fetch_sub(1);
    }
    int getModel() override { return 77; }
    int newVoice(Note* note, int) override
    {
        busy.fetch_add(1);
        activeNote = note;
        given = *note;
        RecordedCall call{RecordedCall::kNewVoice, position};
        call.note = note->getNote();
        call.flags = note->getOct();
        call.volume = note->getVolume();
        calls.push_back(call);
        busy.fetch_sub(1);
        return 0;
    }
    void stopVoice(int note) override
    {
        busy.fetch_add(1);
        RecordedCall call{RecordedCall::kStopVoice, position};
        call.note = note;
        calls.push_back(call);
        busy.fetch_sub(1);
    }
    const char* getPreferredName() override { return "Recorder"; }

    std::vector<RecordedCall> Calls(RecordedCall::Type type) const
    {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : calls) {
            if (call.type == type)
                found.push_back(call);
        }
        return found;
    }

    std::vector<RecordedCall> calls;
    int64_t position = 0;
    float level = 1.0f;
    bool checkClean = false;
    bool keepProcessCalls = true;
    // Blocks during which the active note differed from what newVoice got.
    int changedNotes = 0;
    Note given;
    // Calls in progress and blocks done, for the hold-off test's other thread.
    std::atomic<int> busy{0};
    std::atomic<long> processed{0};
};

class RecordingBoost : public TrackBoost {
public:
    RecordingBoost()
    {
        strcpy(name, "Recorder");
        model = 77;
    }
    Track* getTrack() override { return new RecordingTrack; }
};

#endif
