// What lanes cost: the same song of 16 Zp140 tracks rendered by the
// engine without lanes and with every one of each track's eight knobs
// ramping all the time (song lanes up and down over the song, bound to the
// knobs as trelk binds them). The ratio of the two times is what moving
// knobs costs: the tracks render in pieces of 64 frames, each knob turned
// at every piece, and the synth's filter rebuilds its tables after each
// turn of its four knobs.
//
//   BM_Lanes/0: no lanes       BM_Lanes/1: every knob ramping
//   BM_Lanes/2: the cutoff alone ramping on every track (a filter sweep,
//               the lane a song has most)
//
// Counters: realtime_x (times faster than real time at 44100 Hz, the
// whole song) and ns_per_frame.
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <SongEngine.h>
#include <SongFile.h>
#include <SpecialTrack.h>
#include <Timeline.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 16;

// The eight knobs in the order the synth publishes them, with the two
// ends of each one's ramp (within its range).
const struct {
    const char* name;
    float low;
    float high;
} kKnobs[] = {
    {"tune", -5, 5},
    {"cutoff", 0.1f, 0.9f},
    {"reso", 0.2f, 0.95f},
    {"EnvMod", 0.1f, 0.8f},
    {"decay", 0.2f, 0.7f},
    {"delay", 0.0f, 0.5f},
    {"feedback", 0.1f, 0.6f},
    {"dist", 0.0f, 20000.0f},
};

// lanes: 0 none, 1 every knob, 2 the cutoff only.
Song make_song(int lanes)
{
    std::string text = R"({"format": "trelk-song", "version": 1, "tempo": 125, "tracks": [)";
    std::string play;
    for (int t = 0; t < kTracks; t++) {
        const std::string name = "t" + std::to_string(t);
        text += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "Zp140", "gain": 0.06, "settings": {"fields": {)"
            + R"("ZP_cutoff": {"float": 0.4}, "ZP_resonance": {"float": 0.7},)"
            + R"( "ZP_envmod": {"float": 0.5}, "ZP_decay": {"float": 0.4}}},)"
            + R"( "patterns": {"a": ")" + kBenchLines[t % 4] + "\"}}";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    text += R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": 8}]})";
    Song song;
    SongDocument document;
    SongError error;
    if (!parse_song(text, "bench.json", &song, &document, &error)) {
        fprintf(stderr, "%s\n", error.Text().c_str());
        abort();
    }
    if (lanes == 0)
        return song;
    // Up over the first four bars and down over the last four, each track
    // a little later than the one before, so that no two move alike.
    for (int t = 0; t < kTracks; t++) {
        for (int k = 0; k < 8; k++) {
            if (lanes == 2 && std::string(kKnobs[k].name) != "cutoff")
                continue;
            SongAutomation automation;
            automation.knob = kKnobs[k].name;
            automation.knobIndex = k;
            const double shift = 0.05 * t;
            automation.points.push_back({1.0, kKnobs[k].low, SongAutomationPoint::kStepCurve, {}});
            automation.points.push_back(
                {5.0 - shift, kKnobs[k].high, SongAutomationPoint::kLinearCurve, {}});
            automation.points.push_back({9.0, kKnobs[k].low, SongAutomationPoint::kLinearCurve, {}});
            song.tracks[t].automation.push_back(automation);
        }
    }
    return song;
}

void BM_Lanes(benchmark::State& state)
{
    const Song song = make_song(static_cast<int>(state.range(0)));
    Timeline timeline;
    compile_song(song, &timeline);
    std::vector<float> left(SongEngine::kMaxBlock), right(SongEngine::kMaxBlock);
    int64 frames = 0;
    double nanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<SpecialTrack>> owned;
        std::vector<Track*> tracks;
        for (int t = 0; t < kTracks; t++) {
            owned.push_back(std::make_unique<SpecialTrack>());
            SpecialTrack& track = *owned.back();
            track.vcf.Cutoff(0.4f);
            track.vcf.Resonance(0.7f);
            track.vcf.Envmod(0.5f);
            track.vcf.Decay(0.4f);
            tracks.push_back(&track);
        }
        SongEngine engine(timeline, tracks);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        while (!engine.IsDone())
            frames += engine.Render(left.data(), right.data(), SongEngine::kMaxBlock);
        engine.Finish();
        nanoseconds += std::chrono::duration<double, std::nano>(
            std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns_per_frame"] = nanoseconds / static_cast<double>(frames);
    state.counters["realtime_x"] = static_cast<double>(frames) / 44100.0 / (nanoseconds * 1e-9);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Lanes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
