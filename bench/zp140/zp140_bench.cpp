// The synth track's Process on the song-like pattern of the tests (16
// steps at 125 BPM, a few held notes) in 256-frame blocks, with a sound
// that uses every stage: filter sweep, resonance, distortion and echo.
// Counters: ns_per_sample (per frame of the track's stereo output) and
// realtime_x, how many times faster than real time at 44100 Hz.
#include <benchmark/benchmark.h>

#include <SpecialTrack.h>

#include "song.h"

#include <chrono>

namespace {

void
ConfigureSound(SpecialTrack& track)
{
    track.vcf.Cutoff(0.45f);
    track.vcf.Resonance(0.7f);
    track.vcf.Envmod(0.6f);
    track.vcf.Decay(0.4f);
    track.deverb.delaySend = 0.4f;
    track.deverb.feedback = 0.5f;
    track.deverb.Distort(4096);
}

void
BM_TrackProcess(benchmark::State& state)
{
    const long blockFrames = state.range(0);
    SpecialTrack track;
    ConfigureSound(track);
    zp140_song::Player player(track, blockFrames);
    zp140_song::Stereo out(blockFrames);
    // One pass of the pattern first, so that every buffer has its size and
    // the filter its tables.
    for (long at = 0; at < 16 * zp140_song::kStepFrames; at += blockFrames)
        player.Render(out.channels, blockFrames);

    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        player.Render(out.channels, blockFrames);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
        frames += blockFrames;
    }
    const double elapsed
        = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
              .count();
    const double nsPerSample = elapsed / double(frames);
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["realtime_x"] = 1e9 / 44100.0 / nsPerSample;
    state.SetItemsProcessed(frames);
}

} // namespace

BENCHMARK(BM_TrackProcess)->Arg(256)->Unit(benchmark::kMicrosecond);
