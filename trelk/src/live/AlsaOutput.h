// Plays a BlockDriver through an ALSA device (the default one, unless
// named), for systems where no JACK server runs. ALSA's own library,
// alsa-lib, is used directly: it is the one ALSA maintains, every Linux
// system has it (JACK and PipeWire sit on it too), and its "default"
// device already converts rates and formats, so no layer in between would
// add anything but a second audio thread.
//
// A thread of ours runs the driver a period at a time and writes each
// period to the device; the write is what paces it, as JACK's cycle paces
// the process callback. The driver's real-time rules hold there as well.
#ifndef TRELK_ALSA_OUTPUT_H
#define TRELK_ALSA_OUTPUT_H

#include "BlockDriver.h"

#include <SupportDefs.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

class AlsaOutput {
public:
    // The period asked for; the device may choose another.
    static constexpr int32 kPeriod = 256;

    AlsaOutput() = default;
    ~AlsaOutput(); // closes
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    // Opens device for stereo 32-bit float, asking for rate; the device may
    // play at another (a sound card that has only 48000 Hz), which is then
    // the rate of the run. Fails (with *why) when the device cannot be
    // opened or plays only at rates trelk does not play at.
    bool Open(const std::string& device, int32 rate, std::string* why);
    int32 BlockSize() const { return fPeriod; }
    int32 SampleRate() const { return fRate; }

    // Starts the thread that plays driver.
    void Start(BlockDriver* driver);
    // Lets the device play out what it holds, then closes it.
    void Close();

    // Underruns: the device ran out of audio.
    int64 Xruns() const { return fXruns.load(std::memory_order_relaxed); }
    // The device failed (it was unplugged); *why says how.
    bool Failed() const { return fFailed.load(std::memory_order_acquire); }
    std::string Failure() const { return fFailure; }

private:
    void _Run();

    snd_pcm_t* fDevice = nullptr;
    int32 fPeriod = kPeriod;
    int32 fRate = 0;
    BlockDriver* fDriver = nullptr;
    std::vector<float> fLeft, fRight, fInterleaved;
    std::atomic<bool> fStopping{false};
    std::atomic<int64> fXruns{0};
    std::atomic<bool> fFailed{false};
    std::string fFailure;
    std::thread fThread;
};

#endif
