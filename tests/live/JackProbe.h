// A test's own JACK client: two audio inputs that capture what reaches
// them, and a MIDI output that sends the messages the test queues, each at
// the start of the next cycle. The process callback keeps to the real-time
// rules (a preallocated capture, a lock-free queue), like the client it
// tests.
#ifndef TRELK_TEST_JACK_PROBE_H
#define TRELK_TEST_JACK_PROBE_H

#include <SpscRing.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <utility>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class JackProbe {
public:
    using Message = std::array<unsigned char, 3>;

    explicit JackProbe(double captureSeconds = 20) : fMessages(256)
    {
        fLeft.assign(static_cast<size_t>(captureSeconds * 44100), 0.0f);
        fRight.assign(fLeft.size(), 0.0f);
        fClient = jack_client_open("probe", JackNoStartServer, nullptr);
        if (fClient == nullptr)
            return;
        for (int i = 0; i < 2; i++) {
            const std::string name = "in_" + std::to_string(i + 1);
            fInputs[i] = jack_port_register(fClient, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                JackPortIsInput, 0);
        }
        fMidi = jack_port_register(fClient, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput,
            0);
        jack_set_process_callback(fClient, _Process, this);
        fActive = jack_activate(fClient) == 0;
    }

    ~JackProbe()
    {
        if (fClient != nullptr)
            jack_client_close(fClient);
    }

    bool Ok() const { return fActive; }
    jack_client_t* Client() const { return fClient; }

    // Waits until port exists (the program under test is up), at most
    // seconds.
    bool WaitForPort(const std::string& port, double seconds = 20)
    {
        for (int i = 0; i < seconds * 50; i++) {
            if (jack_port_by_name(fClient, port.c_str()) != nullptr)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Listens to client's two outputs and, when midi, plays into its input.
    // A client's ports take connections once it is active, which may come
    // a while after they appear: tried for up to 20 seconds.
    bool ConnectTo(const std::string& client, bool midi)
    {
        const std::pair<std::string, std::string> links[] = {{client + ":out_1", "probe:in_1"},
            {client + ":out_2", "probe:in_2"}, {"probe:midi_out", client + ":midi_in"}};
        for (size_t i = 0; i < (midi ? 3u : 2u); i++) {
            bool linked = false;
            for (int tries = 0; tries < 1000 && !linked; tries++) {
                const int result
                    = jack_connect(fClient, links[i].first.c_str(), links[i].second.c_str());
                linked = result == 0 || result == EEXIST;
                if (!linked)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!linked)
                return false;
        }
        return true;
    }

    void Send(unsigned char status, unsigned char data1, unsigned char data2)
    {
        fMessages.Push(Message{status, data1, data2});
    }
    // Waits until every queued message went out, and a few cycles more.
    void Flush()
    {
        while (fMessages.Size() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    // The frames captured so far.
    size_t Captured() const { return fCaptured.load(std::memory_order_acquire); }
    std::vector<float> Left() const { return {fLeft.begin(), fLeft.begin() + Captured()}; }
    std::vector<float> Right() const { return {fRight.begin(), fRight.begin() + Captured()}; }

private:
    static int _Process(jack_nframes_t frames, void* data)
    {
        JackProbe* self = static_cast<JackProbe*>(data);
        const float* left = static_cast<float*>(jack_port_get_buffer(self->fInputs[0], frames));
        const float* right = static_cast<float*>(jack_port_get_buffer(self->fInputs[1], frames));
        size_t at = self->fCaptured.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames && at < self->fLeft.size(); i++, at++) {
            self->fLeft[at] = left[i];
            self->fRight[at] = right[i];
        }
        self->fCaptured.store(at, std::memory_order_release);
        void* midi = jack_port_get_buffer(self->fMidi, frames);
        jack_midi_clear_buffer(midi);
        Message message;
        while (self->fMessages.Pop(&message)) {
            const size_t size = message[0] >= 0xF8 ? 1 : 3;
            jack_midi_event_write(midi, 0, message.data(), size);
        }
        return 0;
    }

    jack_client_t* fClient = nullptr;
    jack_port_t* fInputs[2] = {nullptr, nullptr};
    jack_port_t* fMidi = nullptr;
    bool fActive = false;
    SpscRing<Message> fMessages;
    std::vector<float> fLeft, fRight;
    std::atomic<size_t> fCaptured{0};
};

#endif
