// The synth track on the song-like pattern of the tests (16 steps at 125
// BPM, a few held notes), with a sound that uses every stage: filter sweep,
// resonance, distortion and echo.
//
// - BM_TrackProcess: the track alone, in 256-frame blocks. Counters:
//   ns_per_sample (per frame of the track's stereo output) and realtime_x.
// - BM_Paired_Nekobi: the track and Debian's Nekobi (a comparable mono bass
//   voice, rendered directly through its dispatcher and processReplacing)
//   play the same pattern in the same blocks, block by block in turn, each
//   timed on its own, so that drifts of the machine weigh on both alike.
//   Counters: zp140_ns and nekobi_ns per frame, and ratio (zp140 / nekobi).
// - BM_TrackConstruction: making one more track once one exists (the
//   process's shared tables are built), per track.
// - BM_TrackMemory: heap bytes a track holds after it has rendered a pass
//   of the pattern, by the C library allocator's own count (the synth's
//   blocks come from malloc, and operator new ends up there as well).
//
//     zp140_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <SpecialTrack.h>
#include <VSTInstrument.h>
#include <vst2.h>

#include "song.h"

#include <chrono>
#include <malloc.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Filter sweep, resonance, distortion and echo.
const zp140_song::Sound kSound = {0.45f, 0.7f, 0.6f, 0.4f, 0.4f, 0.5f, 4096, 0};

// Heap bytes in use in the process, by the allocator's own count.
long long
HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
}

// #pragma mark - The track alone

void
BM_TrackProcess(benchmark::State& state)
{
    const long blockFrames = state.range(0);
    SpecialTrack track;
    kSound.ApplyTo(track);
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

// #pragma mark - Against Nekobi

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";

// Plays the song's pattern on a VST 2 instrument the way the synth track
// plays it: a note's start with the release of the one before, and a
// release at the first block that starts an eighth of a step after the
// note, unless the note is held.
class InstrumentPlayer {
public:
    explicit InstrumentPlayer(AEffect* effect) : fEffect(effect)
    {
        fEvents.numEvents = 0;
        fEvents.reserved = 0;
        fEvents.events[0] = reinterpret_cast<VstEvent*>(&fRecords[0]);
        fEvents.events[1] = reinterpret_cast<VstEvent*>(&fRecords[1]);
    }

    void Block(long position, long frames, float** outputs)
    {
        int count = 0;
        if (position % zp140_song::kStepFrames == 0) {
            const int step = int((position / zp140_song::kStepFrames) % zp140_song::kSteps);
            const zp140_song::Step& next = zp140_song::kPattern[step];
            if (next.note >= 0) {
                if (fSounding >= 0)
                    Midi(count++, 0x80, fSounding, 0);
                Midi(count++, 0x90, next.note, 127);
                fSounding = next.note;
                fHeld = next.held;
                fGateLeft = long(zp140_song::kStepLength) / 8;
            }
        } else if (fSounding >= 0 && !fHeld && fGateLeft <= 0) {
            Midi(count++, 0x80, fSounding, 0);
            fSounding = -1;
        }
        if (count > 0) {
            fEvents.numEvents = count;
            fEffect->dispatcher(fEffect, effProcessEvents, 0, 0, &fEvents, 0.0f);
        }
        fEffect->processReplacing(fEffect, outputs, outputs, VstInt32(frames));
        fGateLeft -= frames;
    }

private:
    void Midi(int index, int status, int note, int velocity)
    {
        VstMidiEvent& event = fRecords[index];
        event = VstMidiEvent();
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.midiData[0] = char(status);
        event.midiData[1] = char(note);
        event.midiData[2] = char(velocity);
    }

    AEffect* fEffect;
    VstEvents fEvents;
    VstMidiEvent fRecords[2];
    int fSounding = -1;
    bool fHeld = false;
    long fGateLeft = 0;
};

void
BM_Paired_Nekobi(benchmark::State& state)
{
    struct stat st;
    if (stat(kNekobi, &st) != 0) {
        state.SkipWithError("Nekobi is not installed (package dpf-plugins-vst)");
        return;
    }
    VSTInstrumentPlugin nekobi(kNekobi);
    AEffect* effect = nekobi.fEffect;
    if (effect == nullptr || effect->processReplacing == nullptr) {
        state.SkipWithError("Nekobi did not load");
        return;
    }
    const long blockFrames = state.range(0);
    std::vector<std::vector<float>> blocks(effect->numOutputs > 2 ? effect->numOutputs : 2,
        std::vector<float>(blockFrames));
    std::vector<float*> outputs;
    for (auto& block : blocks)
        outputs.push_back(block.data());
    InstrumentPlayer instrument(effect);

    SpecialTrack track;
    kSound.ApplyTo(track);
    zp140_song::Player player(track, blockFrames);
    zp140_song::Stereo out(blockFrames);

    // The blocks both play: as long as the host's, and split at steps.
    long position = 0;
    auto nextBlock = [&]() {
        const long intoStep = position % zp140_song::kStepFrames;
        return std::min(blockFrames, zp140_song::kStepFrames - intoStep);
    };
    // One pass of the pattern first, for both.
    while (position < 16 * zp140_song::kStepFrames) {
        const long frames = nextBlock();
        player.Render(out.channels, frames);
        instrument.Block(position, frames, outputs.data());
        position += frames;
    }

    typedef std::chrono::steady_clock Clock;
    Clock::duration synth{0}, peer{0};
    long frames = 0;
    for (auto _ : state) {
        const long block = nextBlock();
        const Clock::time_point start = Clock::now();
        player.Render(out.channels, block);
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        instrument.Block(position, block, outputs.data());
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        synth += middle - start;
        peer += end - middle;
        position += block;
        frames += block;
    }
    const double synthNs = std::chrono::duration<double, std::nano>(synth).count() / double(frames);
    const double peerNs = std::chrono::duration<double, std::nano>(peer).count() / double(frames);
    state.counters["zp140_ns"] = synthNs;
    state.counters["nekobi_ns"] = peerNs;
    state.counters["ratio"] = synthNs / peerNs;
    state.SetItemsProcessed(frames);
}

// #pragma mark - Construction and memory

void
BM_TrackConstruction(benchmark::State& state)
{
    // The first track of the process builds what every track shares.
    SpecialTrack first;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        SpecialTrack* track = new SpecialTrack;
        benchmark::DoNotOptimize(track);
        const Clock::time_point end = Clock::now();
        delete track;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZP140_BENCH_SANITIZED 1
#endif

void
BM_TrackMemory(benchmark::State& state)
{
#ifdef ZP140_BENCH_SANITIZED
    state.SkipWithError("the sanitizers own the allocator");
    return;
#endif
    SpecialTrack first;
    zp140_song::Stereo out(256);
    long long bytes = 0;
    for (auto _ : state) {
        // The track, its settings and a pass of the pattern, after which
        // every block and the echo memory have their size.
        const long long before = HeapInUse();
        SpecialTrack* track = new SpecialTrack;
        kSound.ApplyTo(*track);
        zp140_song::Player player(*track, 256);
        for (long at = 0; at < 16 * zp140_song::kStepFrames; at += 256)
            player.Render(out.channels, 256);
        bytes = HeapInUse() - before;
        delete track;
    }
    state.counters["bytes_per_track"] = double(bytes);
}

} // namespace

BENCHMARK(BM_TrackProcess)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_Nekobi)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackConstruction)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackMemory)->Iterations(3)->Unit(benchmark::kMicrosecond);
