// The ALSA output thread.
#include "AlsaOutput.h"

#include <Song.h>

#include <alsa/asoundlib.h>

namespace {

// The library's own lines ("ALSA lib pcm.c:...: Unknown PCM") would come
// before trelk's plain one: they are dropped, and trelk says what failed.
void quiet(const char*, int, const char*, int, const char*, ...)
{
}

} // namespace

AlsaOutput::~AlsaOutput()
{
    Close();
}

bool AlsaOutput::Open(const std::string& device, std::string* why)
{
    snd_lib_error_set_handler(quiet);
    int result = snd_pcm_open(&fDevice, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        *why = "cannot open the ALSA device \"" + device + "\": " + snd_strerror(result);
        fDevice = nullptr;
        return false;
    }
    // Four periods of buffer: about 23 ms at the period asked for.
    result = snd_pcm_set_params(fDevice, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
        2, kTrelkSampleRate, 1, 4 * kPeriod * 1000000 / kTrelkSampleRate);
    snd_pcm_uframes_t buffer = 0, period = 0;
    if (result == 0)
        result = snd_pcm_get_params(fDevice, &buffer, &period);
    if (result < 0) {
        *why = "the ALSA device \"" + device + "\" does not play stereo at "
            + std::to_string(kTrelkSampleRate) + " Hz: " + snd_strerror(result);
        snd_pcm_close(fDevice);
        fDevice = nullptr;
        return false;
    }
    fPeriod = period > 0 && period <= 8192 ? static_cast<int32>(period) : kPeriod;
    // Made here: the thread allocates nothing.
    fLeft.assign(fPeriod, 0.0f);
    fRight.assign(fPeriod, 0.0f);
    fInterleaved.assign(2 * fPeriod, 0.0f);
    return true;
}

void AlsaOutput::Start(BlockDriver* driver)
{
    fDriver = driver;
    fThread = std::thread([this] { _Run(); });
}

void AlsaOutput::_Run()
{
    while (!fStopping.load(std::memory_order_acquire) && !fDriver->IsFinished()) {
        fDriver->Run(fLeft.data(), fRight.data(), fPeriod, nullptr, 0);
        for (int32 i = 0; i < fPeriod; i++) {
            fInterleaved[2 * i] = fLeft[i];
            fInterleaved[2 * i + 1] = fRight[i];
        }
        snd_pcm_sframes_t left = fPeriod;
        const float* at = fInterleaved.data();
        while (left > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(fDevice, at, left);
            if (written == -EPIPE || written == -ESTRPIPE) {
                fXruns.fetch_add(1, std::memory_order_relaxed);
                written = snd_pcm_recover(fDevice, static_cast<int>(written), 1);
                if (written == 0)
                    continue;
            }
            if (written == -EAGAIN || written == -EINTR)
                continue;
            if (written < 0) {
                fFailure = snd_strerror(static_cast<int>(written));
                fFailed.store(true, std::memory_order_release);
                return;
            }
            left -= written;
            at += 2 * written;
        }
    }
}

void AlsaOutput::Close()
{
    if (fThread.joinable()) {
        fStopping.store(true, std::memory_order_release);
        fThread.join();
    }
    if (fDevice == nullptr)
        return;
    if (!fFailed.load())
        snd_pcm_drain(fDevice);
    snd_pcm_close(fDevice);
    fDevice = nullptr;
}
