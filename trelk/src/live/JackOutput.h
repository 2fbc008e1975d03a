// A JACK client that plays a BlockDriver: two audio outputs, "out_1" and
// "out_2" (left and right), an optional MIDI input, "midi_in", and the
// driver run in JACK's process callback, the block size being JACK's.
// JACK calls that callback on its real-time thread; everything it does is
// prepared here beforehand (the MIDI messages of a block go into a fixed
// array), so that it allocates nothing, takes no lock and never waits.
//
// The client never starts a server: where none runs, Open says so and how
// to start one.
#ifndef TRELK_JACK_OUTPUT_H
#define TRELK_JACK_OUTPUT_H

#include "BlockDriver.h"

#include <SupportDefs.h>

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

class JackOutput {
public:
    // The most MIDI messages of one block that reach the driver; the rest
    // are dropped and counted.
    static constexpr int32 kMaxMidiMessages = 512;

    JackOutput() = default;
    ~JackOutput(); // closes
    JackOutput(const JackOutput&) = delete;
    JackOutput& operator=(const JackOutput&) = delete;

    // Connects to the running server as client name, with a MIDI input
    // when midiInput. Fails (with *why) when no server runs or it runs at a
    // rate trelk does not play at (trelk_sample_rate_is_supported).
    bool Open(const char* name, bool midiInput, std::string* why);

    // The client's name (JACK may add a number when the name is taken),
    // the server's block size and rate.
    std::string ClientName() const;
    int32 BlockSize() const;
    int32 SampleRate() const { return fSampleRate; }

    // Starts calling driver from the process callback and, when connect,
    // connects the outputs to the system's playback ports and the MIDI
    // input to every hardware MIDI source.
    bool Start(BlockDriver* driver, bool connect, std::string* why);

    // Stops the callback and leaves the server.
    void Close();

    // Xruns the server reported since Open.
    int64 Xruns() const { return fXruns.load(std::memory_order_relaxed); }
    // MIDI messages dropped: past kMaxMidiMessages in a block, or too long.
    int64 DroppedMidi() const { return fDroppedMidi.load(std::memory_order_relaxed); }
    // The server went away (it was stopped, or it dropped the client).
    bool ServerGone() const { return fServerGone.load(std::memory_order_acquire); }

private:
    static void _ThreadInit(void* self);
    static int _Process(uint32_t frames, void* self);
    static int _Xrun(void* self);
    static void _Shutdown(void* self);

    jack_client_t* fClient = nullptr;
    jack_port_t* fOutputs[2] = {nullptr, nullptr};
    jack_port_t* fMidiInput = nullptr;
    BlockDriver* fDriver = nullptr;
    bool fActive = false;
    int32 fSampleRate = 0;
    LiveMidiMessage fMidi[kMaxMidiMessages];
    std::atomic<int64> fXruns{0};
    std::atomic<int64> fDroppedMidi{0};
    std::atomic<bool> fServerGone{false};
};

#endif
