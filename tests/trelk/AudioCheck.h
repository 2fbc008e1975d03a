// Reading rendered audio back and looking at it: length, level, onsets and
// the fundamental frequency of a stretch of samples.
#ifndef TRELK_TEST_AUDIO_CHECK_H
#define TRELK_TEST_AUDIO_CHECK_H

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

struct Audio {
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    int format = 0;
    int64_t frames = 0;
    std::vector<float> left, right;

    float Peak() const
    {
        float peak = 0;
        for (size_t i = 0; i < left.size(); i++)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        return peak;
    }
    bool AllFinite() const
    {
        for (size_t i = 0; i < left.size(); i++) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return false;
        }
        return true;
    }
};

inline Audio read_audio(const std::string& path)
{
    Audio audio;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.frames = info.frames;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
    sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.ok = got == info.frames && info.channels == 2;
    if (!audio.ok)
        return audio;
    audio.left.resize(info.frames);
    audio.right.resize(info.frames);
    for (sf_count_t i = 0; i < info.frames; i++) {
        audio.left[i] = interleaved[2 * i];
        audio.right[i] = interleaved[2 * i + 1];
    }
    return audio;
}

// The first frame at or after start whose magnitude exceeds threshold, or -1.
inline int64_t onset(const std::vector<float>& samples, int64_t start, float threshold)
{
    for (int64_t i = start; i < static_cast<int64_t>(samples.size()); i++) {
        if (std::fabs(samples[i]) > threshold)
            return i;
    }
    return -1;
}

inline double rms(const std::vector<float>& samples, int64_t start, int64_t length)
{
    double sum = 0;
    for (int64_t i = start; i < start + length; i++)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / length);
}

// The fundamental of samples[start, start + length) between low and high Hz,
// from the normalised autocorrelation: the shortest lag whose correlation
// comes within 10% of the best one (so that a strong second harmonic does
// not win), refined between neighbouring lags.
inline double fundamental(const std::vector<float>& samples, int64_t start, int64_t length,
    double low = 25, double high = 2000, double rate = 44100)
{
    const int minLag = static_cast<int>(rate / high);
    const int maxLag = static_cast<int>(rate / low);
    if (length <= maxLag + 1)
        return 0;
    const int64_t n = length - maxLag;
    std::vector<double> r(maxLag + 2, 0.0);
    double energy = 0;
    for (int64_t i = 0; i < n; i++)
        energy += double(samples[start + i]) * samples[start + i];
    if (energy <= 0)
        return 0;
    double best = -1;
    for (int lag = minLag; lag <= maxLag + 1; lag++) {
        double sum = 0, lagged = 0;
        for (int64_t i = 0; i < n; i++) {
            sum += double(samples[start + i]) * samples[start + i + lag];
            lagged += double(samples[start + i + lag]) * samples[start + i + lag];
        }
        r[lag] = sum / std::sqrt(energy * std::max(lagged, 1e-30));
        if (lag <= maxLag)
            best = std::max(best, r[lag]);
    }
    for (int lag = minLag + 1; lag <= maxLag; lag++) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            double denominator = a - 2 * b + c;
            double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
            return rate / (lag + shift);
        }
    }
    return 0;
}

// The spectral centroid, in Hz, of length samples from start: the mean
// frequency of the magnitude spectrum, over Hann-windowed frames of 4096
// samples (a radix-2 transform), the frames' spectra added up. A brighter
// sound (a filter opened further) has a higher centroid.
inline double spectral_centroid(const std::vector<float>& samples, int64_t start, int64_t length,
    int sampleRate)
{
    constexpr size_t kFrame = 4096;
    std::vector<double> magnitude(kFrame / 2, 0.0);
    std::vector<double> re(kFrame), im(kFrame);
    for (int64_t at = start; at + static_cast<int64_t>(kFrame) <= start + length;
         at += kFrame / 2) {
        for (size_t i = 0; i < kFrame; i++) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kFrame - 1));
            re[i] = samples[at + i] * window;
            im[i] = 0;
        }
        for (size_t i = 1, j = 0; i < kFrame; i++) {
            size_t bit = kFrame >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
        }
        for (size_t size = 2; size <= kFrame; size <<= 1) {
            const double angle = -2 * M_PI / size;
            for (size_t i = 0; i < kFrame; i += size) {
                for (size_t k = 0; k < size / 2; k++) {
                    const double wr = std::cos(angle * k), wi = std::sin(angle * k);
                    const size_t a = i + k, b = i + k + size / 2;
                    const double tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - tr;
                    im[b] = im[a] - ti;
                    re[a] += tr;
                    im[a] += ti;
                }
            }
        }
        for (size_t k = 0; k < kFrame / 2; k++)
            magnitude[k] += std::hypot(re[k], im[k]);
    }
    double weighted = 0, total = 0;
    for (size_t k = 1; k < kFrame / 2; k++) {
        weighted += magnitude[k] * k * sampleRate / static_cast<double>(kFrame);
        total += magnitude[k];
    }
    return total > 0 ? weighted / total : 0.0;
}

#endif
