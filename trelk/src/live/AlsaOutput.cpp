// The ALSA output thread.
#include "AlsaOutput.h"

#include "AudioThread.h"

#include <Song.h>

#include <alsa/asoundlib.h>

namespace {

// The library's own lines ("ALSA lib pcm.c:...: Unknown PCM") would come
// before trelk's plain one: they are dropped, and trelk says what failed.
void quiet(const char*, int, const char*, int, const char*, ...)
{
}

// Sets the hardware parameters: stereo float, the rate nearest the one
// asked for (*rate then holds it), and four periods of buffer, the period
// near kPeriod. A negative ALSA error, with *what naming the step.
int set_hardware(snd_pcm_t* device, unsigned int* rate, snd_pcm_uframes_t* period,
    const char** what)
{
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    int result = snd_pcm_hw_params_any(device, params);
    *what = "stereo 32-bit float";
    if (result >= 0)
        result = snd_pcm_hw_params_set_access(device, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (result >= 0)
        result = snd_pcm_hw_params_set_format(device, params, SND_PCM_FORMAT_FLOAT_LE);
    if (result >= 0)
        result = snd_pcm_hw_params_set_channels(device, params, 2);
    if (result < 0)
        return result;
    // alsa-lib may convert the rate where the device has no such rate of
    // its own; where it cannot, the device's nearest rate is taken.
    *what = "at any rate near the one asked for";
    result = snd_pcm_hw_params_set_rate_resample(device, params, 1);
    if (result >= 0)
        result = snd_pcm_hw_params_set_rate_near(device, params, rate, nullptr);
    if (result < 0)
        return result;
    *what = "in blocks near the period asked for";
    *period = AlsaOutput::kPeriod;
    snd_pcm_uframes_t buffer = 4 * AlsaOutput::kPeriod;
    result = snd_pcm_hw_params_set_period_size_near(device, params, period, nullptr);
    if (result >= 0)
        result = snd_pcm_hw_params_set_buffer_size_near(device, params, &buffer);
    if (result >= 0)
        result = snd_pcm_hw_params(device, params);
    if (result >= 0)
        result = snd_pcm_hw_params_get_period_size(params, period, nullptr);
    if (result >= 0)
        result = snd_pcm_hw_params_get_rate(params, rate, nullptr);
    return result;
}

// The software parameters snd_pcm_set_params gives: playing starts once
// the buffer is full, and a write goes on as soon as a period has room.
int set_software(snd_pcm_t* device, snd_pcm_uframes_t period)
{
    snd_pcm_uframes_t buffer = 0, unused = 0;
    int result = snd_pcm_get_params(device, &buffer, &unused);
    snd_pcm_sw_params_t* params;
    snd_pcm_sw_params_alloca(&params);
    if (result >= 0)
        result = snd_pcm_sw_params_current(device, params);
    if (result >= 0 && period > 0)
        result = snd_pcm_sw_params_set_start_threshold(device, params, buffer / period * period);
    if (result >= 0)
        result = snd_pcm_sw_params_set_avail_min(device, params, period);
    if (result >= 0)
        result = snd_pcm_sw_params(device, params);
    return result;
}

} // namespace

AlsaOutput::~AlsaOutput()
{
    Close();
}

bool AlsaOutput::Open(const std::string& device, int32 rate, std::string* why)
{
    snd_lib_error_set_handler(quiet);
    int result = snd_pcm_open(&fDevice, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        *why = "cannot open the ALSA device \"" + device + "\": " + snd_strerror(result);
        fDevice = nullptr;
        return false;
    }
    unsigned int given = static_cast<unsigned int>(rate);
    snd_pcm_uframes_t period = 0;
    const char* what = "";
    result = set_hardware(fDevice, &given, &period, &what);
    if (result >= 0)
        result = set_software(fDevice, period);
    std::string failure;
    if (result < 0) {
        failure = "the ALSA device \"" + device + "\" does not play " + what + ": "
            + snd_strerror(result);
    } else if (!trelk_sample_rate_is_supported(given)) {
        failure = "the ALSA device \"" + device + "\" plays at " + std::to_string(given)
            + " Hz; trelk plays at " + std::to_string(kTrelkMinSampleRate) + " to "
            + std::to_string(kTrelkMaxSampleRate) + " Hz";
    }
    if (!failure.empty()) {
        *why = failure;
        snd_pcm_close(fDevice);
        fDevice = nullptr;
        return false;
    }
    fRate = static_cast<int32>(given);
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
    trelk_prepare_audio_thread();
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
