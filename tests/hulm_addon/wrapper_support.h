// What the wrapper track's tests share: the host messages 3 and 4 as the
// host receives them, rendering a track the host's way (inside the audio
// hold-off), and the MIDI events a test instrument was handed.
#ifndef HULM_ADDON_WRAPPER_SUPPORT_H
#define HULM_ADDON_WRAPPER_SUPPORT_H

#include <TrelkHost.h>

#include "SpecialTrack.h"
#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"
#include "vst2.h"

#include <mutex>
#include <vector>

// Records the codes of the host messages sent while it exists.
class HostMessages {
public:
    HostMessages()
    {
        Codes().clear();
        TrelkHost::Get()->SetMessageObserver(&Record);
    }
    ~HostMessages() { TrelkHost::Get()->SetMessageObserver(NULL); }

    std::vector<int> Sent()
    {
        std::lock_guard<std::mutex> lock(Lock());
        return Codes();
    }

private:
    static void Record(int code)
    {
        std::lock_guard<std::mutex> lock(Lock());
        Codes().push_back(code);
    }
    static std::mutex& Lock()
    {
        static std::mutex sLock;
        return sLock;
    }
    static std::vector<int>& Codes()
    {
        static std::vector<int> sCodes;
        return sCodes;
    }
};

// One Process call as the host makes it.
inline void
process_block(Track* track, float** buffers, long count, int offset)
{
    TrelkHost::Get()->EnterAudio();
    track->Process(buffers, count, offset);
    TrelkHost::Get()->LeaveAudio();
}

// Renders one silent block, so that the instrument receives what was
// queued for it.
inline void
render_block(Track* track, long frames = 64)
{
    std::vector<float> left(frames), right(frames);
    float* buffers[2] = {left.data(), right.data()};
    process_block(track, buffers, frames, 0);
}

typedef std::vector<std::vector<int>> MidiList;

// Every MIDI event the instrument was handed since mark, in order.
inline MidiList
midi_since(const TestInstrumentLog& log, int32 mark)
{
    MidiList events;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode != effProcessEvents)
            continue;
        for (int i = 0; i < call.numEvents && i < kTILoggedEvents; i++)
            events.push_back(midi_bytes(call, i));
    }
    return events;
}

// The last of those events; none gives an empty list.
inline std::vector<int>
last_midi(const TestInstrumentLog& log, int32 mark)
{
    MidiList events = midi_since(log, mark);
    return events.empty() ? std::vector<int>() : events.back();
}

#endif // HULM_ADDON_WRAPPER_SUPPORT_H
