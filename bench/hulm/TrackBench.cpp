// The wrapper track's Process around an instrument against the
// instrument's FilterFloat alone, for blocks of 256 and 1024 frames and a
// 4096-frame block that the track renders in four pieces: the track's own
// work is clearing its two scratch blocks and adding them, times the
// gains, into the host's buffers. And the cost of one instrument swap
// (LoadVSTi: the old window and instrument go, the new ones come, two
// hold-offs), which the panel pays on the user's choice.
//
//     hulm_track_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "SpecialTrack.h"
#include "TestInstrumentLog.h"
#include "VSTInstrument.h"

#include <Note.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";

std::string
test_instrument()
{
    return std::string(TRELK_TEST_VST_DIR) + "/ti_synth_replacing.so";
}

bool
exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A track playing a note on the instrument at path; NULL when it is not
// installed.
std::unique_ptr<SpecialTrack>
playing_track(const std::string& path, Note* note)
{
    if (!exists(path))
        return nullptr;
    auto track = std::make_unique<SpecialTrack>("bench");
    track->LoadVSTi(path.c_str());
    if (track->getHulm() == nullptr || track->getHulm()->fEffect == nullptr)
        return nullptr;
    void* location;
    if (get_image_symbol(track->getHulm()->fImage, "ti_set_logging", B_SYMBOL_TYPE_TEXT,
            &location) == B_OK)
        reinterpret_cast<ti_set_logging_func>(location)(0);
    track->gainA = 0.8f;
    track->gainB = 0.6f;
    track->newVoice(note, 0);
    return track;
}

// Renders frames per iteration through the track's Process, or through its
// instrument's FilterFloat alone in the same pieces.
void
render(benchmark::State& state, const std::string& path, bool throughTrack)
{
    Note note(45, 1.0f);
    std::unique_ptr<SpecialTrack> track = playing_track(path, &note);
    if (track == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    long frames = long(state.range(0));
    std::vector<float> left(frames), right(frames);
    float* buffers[2] = {left.data(), right.data()};
    for (auto _ : state) {
        if (throughTrack)
            track->Process(buffers, frames, 0);
        else {
            for (long done = 0; done < frames; done += SpecialTrack::kScratchFrames) {
                long piece = std::min(frames - done, SpecialTrack::kScratchFrames);
                track->getHulm()->FilterFloat(buffers, buffers, int32(piece), NULL);
            }
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void
swap(benchmark::State& state, const std::string& path)
{
    if (!exists(path)) {
        state.SkipWithError("plug-in not available");
        return;
    }
    SpecialTrack track("bench");
    for (auto _ : state)
        track.LoadVSTi(path.c_str());
}

void
sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(256)->Arg(1024)->Arg(4096);
}

BENCHMARK_CAPTURE(render, track_test_instrument, test_instrument(), true)->Apply(sizes);
BENCHMARK_CAPTURE(render, alone_test_instrument, test_instrument(), false)->Apply(sizes);
BENCHMARK_CAPTURE(render, track_nekobi, kNekobi, true)->Apply(sizes);
BENCHMARK_CAPTURE(render, alone_nekobi, kNekobi, false)->Apply(sizes);
BENCHMARK_CAPTURE(swap, test_instrument, test_instrument())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(swap, nekobi, kNekobi)->Unit(benchmark::kMicrosecond);

} // namespace
