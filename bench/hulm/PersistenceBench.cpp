// Saving and restoring an instrument's sound on real plug-ins (when
// installed): a preset of Nekobi (parameters) and of amsynth (a chunk), and
// amsynth's whole configuration (every program's chunk and name). These run
// when a song is saved or loaded, not while it renders.
//
//     hulm_persistence_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "VSTInstrument.h"

#include <Message.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
const char* const kAmsynth = "/usr/lib/vst/amsynth_vst.so";

std::unique_ptr<VSTInstrumentPlugin>
load(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return nullptr;
    auto instrument = std::make_unique<VSTInstrumentPlugin>(path);
    if (instrument->fEffect == nullptr)
        return nullptr;
    return instrument;
}

void
preset(benchmark::State& state, const char* path)
{
    auto instrument = load(path);
    if (instrument == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    for (auto _ : state) {
        BMessage message;
        instrument->SavePreset(&message);
        instrument->LoadPreset(&message);
        benchmark::DoNotOptimize(message.what);
    }
}

void
BM_Preset_Nekobi(benchmark::State& state)
{
    preset(state, kNekobi);
}

void
BM_Preset_Amsynth(benchmark::State& state)
{
    preset(state, kAmsynth);
}

void
BM_Configuration_Amsynth(benchmark::State& state)
{
    auto instrument = load(kAmsynth);
    if (instrument == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    for (auto _ : state) {
        BMessage message;
        instrument->GetConfig(&message);
        instrument->SetConfig(&message);
        benchmark::DoNotOptimize(message.what);
    }
    state.counters["programs"] = instrument->fEffect->numPrograms;
}

} // namespace

BENCHMARK(BM_Preset_Nekobi);
BENCHMARK(BM_Preset_Amsynth);
BENCHMARK(BM_Configuration_Amsynth)->Unit(benchmark::kMillisecond);
