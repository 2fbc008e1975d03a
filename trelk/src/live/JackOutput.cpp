// The JACK client.
#include "JackOutput.h"

#include "AudioThread.h"

#include <Song.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstring>

namespace {

// The library's own lines ("Cannot connect to server socket ...") would
// come before trelk's plain one, and may come from the real-time thread:
// they are dropped, and trelk says what failed.
void quiet(const char*)
{
}

} // namespace

// Nothing happens here when no client is open, so an object whose Open failed or that was already
// closed can be destroyed as it is.
JackOutput::~JackOutput()
{
    Close();
}

bool JackOutput::Open(const char* name, bool midiInput, std::string* why)
{
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status;
    // With JackNoStartServer the library does not launch a server itself: an absent one gives a
    // null client. The status is a set of bits, so JackServerFailed is tested with a mask.
    fClient = jack_client_open(name, JackNoStartServer, &status);
    if (fClient == nullptr) {
        if (status & JackServerFailed) {
            *why = "no JACK server is running. Start one, such as \"jackd -d alsa\" (or"
                   " \"jackd -d dummy\" to play to no sound card); on a desktop with PipeWire,"
                   " run trelk through pw-jack. Or play through ALSA with --alsa";
        } else {
            char code[32];
            snprintf(code, sizeof(code), "0x%x", static_cast<unsigned>(status));
            *why = std::string("the JACK server refused the client (status ") + code + ")";
        }
        return false;
    }
    // The server's rate is the run's: the tracks are made for it once the
    // client is open.
    const jack_nframes_t rate = jack_get_sample_rate(fClient);
    if (!trelk_sample_rate_is_supported(rate)) {
        *why = "the JACK server runs at " + std::to_string(rate) + " Hz; trelk plays at "
            + std::to_string(kTrelkMinSampleRate) + " to " + std::to_string(kTrelkMaxSampleRate)
            + " Hz: start the server with a rate among them, such as -r 48000";
        // fActive is still false here, so Close skips the deactivation and only closes the client.
        Close();
        return false;
    }
    fSampleRate = static_cast<int32>(rate);
    fOutputs[0] = jack_port_register(fClient, "out_1", JACK_DEFAULT_AUDIO_TYPE,
        JackPortIsOutput | JackPortIsTerminal, 0);
    fOutputs[1] = jack_port_register(fClient, "out_2", JACK_DEFAULT_AUDIO_TYPE,
        JackPortIsOutput | JackPortIsTerminal, 0);
    if (midiInput)
        fMidiInput = jack_port_register(fClient, "midi_in", JACK_DEFAULT_MIDI_TYPE,
            JackPortIsInput | JackPortIsTerminal, 0);
    if (fOutputs[0] == nullptr || fOutputs[1] == nullptr
        || (midiInput && fMidiInput == nullptr)) {
        *why = "the JACK server gave the client no ports";
        Close();
        return false;
    }
    // JACK makes its thread as the client is activated, after the add-ons
    // and their instruments are loaded; the thread makes what it would
    // otherwise make in its first block before it runs one.
    jack_set_thread_init_callback(fClient, _ThreadInit, this);
    // JACK takes callbacks only while the client is inactive, so they are set before Start
    // activates it. Each gets this as its data, so the object must stay in place until Close.
    jack_set_process_callback(fClient, _Process, this);
    jack_set_xrun_callback(fClient, _Xrun, this);
    jack_on_shutdown(fClient, _Shutdown, this);
    return true;
}

std::string JackOutput::ClientName() const
{
    // The name is asked of JACK because the server may give the client another one when the
    // requested name is taken.
    return fClient != nullptr ? jack_get_client_name(fClient) : "";
}

int32 JackOutput::BlockSize() const
{
    return fClient != nullptr ? static_cast<int32>(jack_get_buffer_size(fClient)) : 0;
}

bool JackOutput::Start(BlockDriver* driver, bool connect, std::string* why)
{
    // Set before the activation: JACK's thread may call _Process before jack_activate returns, and
    // _Process uses fDriver without a null check. The driver must live until Close.
    fDriver = driver;
    if (jack_activate(fClient) != 0) {
        *why = "the JACK server did not start the client";
        return false;
    }
    // From here on a false return leaves the client active, with blocks still running, until Close
    // deactivates it.
    fActive = true;
    if (!connect)
        return true;
    // Playback ports are inputs as JACK sees them, since they take in audio. The list ends with a
    // null entry and is the caller's to free.
    const char** playback = jack_get_ports(fClient, nullptr, JACK_DEFAULT_AUDIO_TYPE,
        JackPortIsPhysical | JackPortIsInput);
    if (playback == nullptr || playback[0] == nullptr) {
        jack_free(playback);
        *why = "the JACK server has no playback ports to connect to (give --no-connect"
               " and connect trelk's outputs yourself)";
        return false;
    }
    // A single playback port gets both channels.
    const char* targets[2] = {playback[0], playback[1] != nullptr ? playback[1] : playback[0]};
    bool connected = true;
    for (int channel = 0; channel < 2; channel++) {
        int result = jack_connect(fClient, jack_port_name(fOutputs[channel]), targets[channel]);
        // EEXIST means the two ports are already connected, which is as good as success. A failure
        // on the first channel does not keep the second from being tried.
        connected = connected && (result == 0 || result == EEXIST);
    }
    // The targets point into this list, so it is freed only after both connections.
    jack_free(playback);
    // A keyboard plugged in is heard at once.
    if (fMidiInput != nullptr) {
        // Hardware MIDI sources are output ports. Their connection results are not looked at: a
        // keyboard that cannot be connected does not make Start fail.
        const char** sources = jack_get_ports(fClient, nullptr, JACK_DEFAULT_MIDI_TYPE,
            JackPortIsPhysical | JackPortIsOutput);
        for (size_t i = 0; sources != nullptr && sources[i] != nullptr; i++)
            jack_connect(fClient, sources[i], jack_port_name(fMidiInput));
        jack_free(sources);
    }
    if (!connected) {
        *why = "the outputs could not be connected to the playback ports";
        return false;
    }
    return true;
}

void JackOutput::Close()
{
    if (fClient == nullptr)
        return;
    // Deactivating comes first: once it returns, JACK no longer calls _Process, so the driver is
    // out of use before the client goes.
    if (fActive)
        jack_deactivate(fClient);
    fActive = false;
    jack_client_close(fClient);
    fClient = nullptr;
    // The ports went with the client, so their pointers must not outlive it.
    fOutputs[0] = fOutputs[1] = fMidiInput = nullptr;
}

void JackOutput::_ThreadInit(void*)
{
    trelk_prepare_audio_thread();
}

int JackOutput::_Process(uint32_t frames, void* data)
{
    JackOutput* self = static_cast<JackOutput*>(data);
    // Port buffers hold for one cycle only, so they are fetched anew in every call.
    float* left = static_cast<float*>(jack_port_get_buffer(self->fOutputs[0], frames));
    float* right = static_cast<float*>(jack_port_get_buffer(self->fOutputs[1], frames));
    int32 count = 0;
    if (self->fMidiInput != nullptr) {
        void* buffer = jack_port_get_buffer(self->fMidiInput, frames);
        const uint32_t events = jack_midi_get_event_count(buffer);
        int64 dropped = 0;
        for (uint32_t i = 0; i < events; i++) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            // System exclusive and other long messages play no part.
            if (event.size == 0 || event.size > 3 || count == kMaxMidiMessages) {
                // With room left, events of 3, 6 and 1 bytes give count 2 and dropped 1. An event
                // that could not be read is skipped above without being counted.
                dropped++;
                continue;
            }
            LiveMidiMessage& message = self->fMidi[count++];
            // JACK counts the event's time in frames from the start of this cycle, which is the
            // place in the block the driver expects.
            message.frame = static_cast<int32>(event.time);
            message.size = static_cast<uint8>(event.size);
            memcpy(message.bytes, event.buffer, event.size);
        }
        if (dropped > 0)
            self->fDroppedMidi.fetch_add(dropped, std::memory_order_relaxed);
    }
    // Only the first count entries of fMidi belong to this block; later ones may be left from
    // earlier blocks.
    self->fDriver->Run(left, right, static_cast<int32>(frames), self->fMidi, count);
    return 0;
}

int JackOutput::_Xrun(void* data)
{
    static_cast<JackOutput*>(data)->fXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackOutput::_Shutdown(void* data)
{
    // Only a flag is set, as the client must not be closed from inside its own callback.
    static_cast<JackOutput*>(data)->fServerGone.store(true, std::memory_order_release);
}
