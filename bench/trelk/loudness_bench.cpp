// What the loudness meter costs: a minute of stereo handed over in pieces
// of 16384 frames (as a render's writer hands them), then read, which waits
// for the meter's threads to measure everything.
//
// Counters: realtime_x (times faster than real time at 44100 Hz: how fast
// the meter's threads measure, the most a render can be when they are
// behind) and writer_ms_per_s (the CPU time of the thread that hands the
// samples over, which the Time and CPU columns also tell apart, for each
// second of audio: what the writer pays when the threads keep up).
#include <benchmark/benchmark.h>

#include <Loudness.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int32 kRate = 44100;
constexpr int64 kFrames = 60 * kRate;
constexpr int64 kPiece = 16384;

double thread_cpu_seconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_LoudnessMeter(benchmark::State& state)
{
    // Two tones a channel, loud enough to pass the gates, with a sweep so
    // that the true peak has peaks between the samples to find.
    std::vector<float> left(kFrames), right(kFrames);
    for (int64 i = 0; i < kFrames; i++) {
        const double t = static_cast<double>(i) / kRate;
        left[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t)
            + 0.3 * std::sin(2 * M_PI * (1000 + 100 * t) * t));
        right[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 330 * t)
            + 0.2 * std::sin(2 * M_PI * 9000 * t));
    }
    double nanoseconds = 0, writer = 0;
    for (auto _ : state) {
        LoudnessMeter meter;
        std::string why;
        if (!meter.Open(kRate, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds();
        for (int64 done = 0; done < kFrames; done += kPiece)
            meter.Add(left.data() + done, right.data() + done, std::min(kPiece, kFrames - done));
        writer += thread_cpu_seconds() - cpu;
        benchmark::DoNotOptimize(meter.Read());
        nanoseconds += std::chrono::duration<double, std::nano>(
            std::chrono::steady_clock::now() - start).count();
    }
    const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = nanoseconds / frames;
    state.counters["realtime_x"] = frames / kRate / (nanoseconds * 1e-9);
    state.counters["writer_ms_per_s"] = 1e3 * writer / (frames / kRate);
}
BENCHMARK(BM_LoudnessMeter)->Unit(benchmark::kMillisecond);

} // namespace
