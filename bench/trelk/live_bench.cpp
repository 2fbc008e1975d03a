// The live player's callback: the time one block takes on the audio thread
// (BlockDriver::Run: the hold-off tried, the song engine's blocks through
// real Zp140 tracks loaded from their add-on, the recorder's ring), as a
// share of the block's own duration at 44100 Hz. A share of 1 would use
// the whole period; JACK needs it well below that.
//
// Arguments: the tracks (1 or 16 of bench/trelk/sixteen-tracks.json, which
// play all the time), and the block size (64 or 256 frames). Counter
// "load": the mean time per block over the block's duration.
#include <benchmark/benchmark.h>

#include <AddOns.h>
#include <BlockDriver.h>
#include <Recorder.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <SongPosition.h>
#include <SongSource.h>
#include <Timeline.h>
#include <Tracks.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

AddOns& add_ons()
{
    static AddOns* sAddOns = [] {
        AddOns* addOns = new AddOns;
        if (addOns->LoadFolder(TRELK_BUILD_ADDON_DIR) != B_OK)
            abort();
        return addOns;
    }();
    return *sAddOns;
}

void BM_LiveCallback(benchmark::State& state)
{
    const size_t trackCount = static_cast<size_t>(state.range(0));
    const int32 block = static_cast<int32>(state.range(1));
    Song song;
    SongDocument document;
    SongError error;
    bool unreadable = false;
    if (!load_song(TRELK_SOURCE_DIR "/bench/trelk/sixteen-tracks.json", &song, &document, &error,
            &unreadable)) {
        fprintf(stderr, "%s\n", error.Text().c_str());
        abort();
    }
    song.tracks.resize(std::min(trackCount, song.tracks.size()));
    const int32 kept = static_cast<int32>(song.tracks.size());
    for (SongSection& section : song.arrangement)
        std::erase_if(section.plays, [kept](const SongSection::Play& play) {
            return play.track >= kept;
        });

    Timeline timeline;
    TrackSet tracks;
    int32 failed = -1;
    std::string why;
    if (!tracks.MakeSong(song, add_ons(), &failed, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    compile_song(song, &timeline);
    SongEngine engine(timeline, tracks.Tracks());
    engine.SetCallerHoldsAudio(true);
    // Looping: the song never ends however long the benchmark runs.
    SongSource source(&engine, tracks.Tracks(), true,
        SongPosition(song, kTrelkDefaultSampleRate).EndFrame());
    Recorder recorder([](const float*, const float*, int64, std::string*) { return true; },
        Recorder::CapacityFor(kTrelkDefaultSampleRate));
    BlockDriver driver(&source, &recorder);

    std::vector<float> left(block), right(block);
    double elapsed = 0;
    int64 blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        driver.Run(left.data(), right.data(), block, nullptr, 0);
        benchmark::DoNotOptimize(left.data());
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        blocks++;
    }
    const double blockSeconds = static_cast<double>(block) / kTrelkDefaultSampleRate;
    state.counters["load"] = elapsed / static_cast<double>(blocks) / blockSeconds;
    state.SetItemsProcessed(blocks * block);
}

} // namespace

BENCHMARK(BM_LiveCallback)
    ->ArgsProduct({{1, 16}, {64, 256}})
    ->ArgNames({"tracks", "block"})
    ->Unit(benchmark::kMicrosecond);
