// FilterFloat around a plug-in against the plug-in's own render entry
// called directly, in the same run, for 256- and 1024-frame blocks. The
// wrapper's extra work per block is clearing one scratch block per output,
// handing over queued events (none here) and adding the scratch blocks
// into the caller's two buffers.
//
// The Paired benchmarks run both in one loop and report the difference;
// they are the figures to go by on a busy machine.
//
//     hulm_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "TestInstrumentLog.h"
#include "VSTInstrument.h"

#include <chrono>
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

// One instrument per plug-in for the whole run, with a note sounding, so
// that the plug-in renders real work in both kinds of benchmark.
VSTInstrumentPlugin*
instrument(const std::string& path)
{
    static std::vector<std::pair<std::string, std::unique_ptr<VSTInstrumentPlugin>>> loaded;
    for (auto& entry : loaded) {
        if (entry.first == path)
            return entry.second.get();
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return nullptr;
    auto plugin = std::make_unique<VSTInstrumentPlugin>(path.c_str());
    if (plugin->fEffect == nullptr)
        return nullptr;
    // The test instrument logs every call; the log would cost more than
    // what is measured.
    void* location;
    if (get_image_symbol(plugin->fImage, "ti_set_logging", B_SYMBOL_TYPE_TEXT, &location) == B_OK)
        reinterpret_cast<ti_set_logging_func>(location)(0);
    // The note reaches the plug-in with the first render.
    plugin->SendNote(45, 1.0f, true);
    std::vector<float> left(1024), right(1024);
    float* channels[2] = {left.data(), right.data()};
    plugin->FilterFloat(channels, channels, 1024, NULL);
    loaded.emplace_back(path, std::move(plugin));
    return loaded.back().second.get();
}

void
filter_float(benchmark::State& state, const std::string& path)
{
    VSTInstrumentPlugin* plugin = instrument(path);
    if (plugin == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    int32 frames = int32(state.range(0));
    std::vector<float> left(frames), right(frames);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        plugin->FilterFloat(channels, channels, frames, NULL);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void
direct(benchmark::State& state, const std::string& path)
{
    VSTInstrumentPlugin* plugin = instrument(path);
    if (plugin == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    AEffect* effect = plugin->fEffect;
    int32 frames = int32(state.range(0));
    std::vector<std::vector<float>> blocks(effect->numOutputs > 2 ? effect->numOutputs : 2,
        std::vector<float>(frames));
    std::vector<float*> outputs;
    for (auto& block : blocks)
        outputs.push_back(block.data());
    std::vector<float*> inputs = outputs;
    AEffectProcessProc render = (effect->flags & effFlagsCanReplacing) != 0
        ? effect->processReplacing : effect->process;
    for (auto _ : state) {
        render(effect, inputs.data(), outputs.data(), frames);
        benchmark::DoNotOptimize(outputs[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Both in one loop, block by block in turn, each timed on its own: drifts
// of the machine and of the plug-in's sound then weigh on both alike. The
// counters give the mean time of each per block and the wrapper's extra
// cost in per cent.
void
paired(benchmark::State& state, const std::string& path)
{
    VSTInstrumentPlugin* plugin = instrument(path);
    if (plugin == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    AEffect* effect = plugin->fEffect;
    int32 frames = int32(state.range(0));
    std::vector<float> left(frames), right(frames);
    float* channels[2] = {left.data(), right.data()};
    std::vector<std::vector<float>> blocks(effect->numOutputs > 2 ? effect->numOutputs : 2,
        std::vector<float>(frames));
    std::vector<float*> outputs;
    for (auto& block : blocks)
        outputs.push_back(block.data());
    AEffectProcessProc render = (effect->flags & effFlagsCanReplacing) != 0
        ? effect->processReplacing : effect->process;
    typedef std::chrono::steady_clock Clock;
    Clock::duration wrapped{0}, direct{0};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        plugin->FilterFloat(channels, channels, frames, NULL);
        benchmark::ClobberMemory();
        Clock::time_point middle = Clock::now();
        render(effect, outputs.data(), outputs.data(), frames);
        benchmark::ClobberMemory();
        Clock::time_point end = Clock::now();
        wrapped += middle - start;
        direct += end - middle;
    }
    double wrappedNs = std::chrono::duration<double, std::nano>(wrapped).count()
        / double(state.iterations());
    double directNs = std::chrono::duration<double, std::nano>(direct).count()
        / double(state.iterations());
    state.counters["filter_ns"] = wrappedNs;
    state.counters["direct_ns"] = directNs;
    state.counters["extra_pct"] = 100.0 * (wrappedNs - directNs) / directNs;
}

void
BM_Paired_Nekobi(benchmark::State& state)
{
    paired(state, kNekobi);
}

void
BM_Paired_TestInstrument(benchmark::State& state)
{
    paired(state, test_instrument());
}

void
BM_FilterFloat_Nekobi(benchmark::State& state)
{
    filter_float(state, kNekobi);
}

void
BM_Direct_Nekobi(benchmark::State& state)
{
    direct(state, kNekobi);
}

void
BM_FilterFloat_TestInstrument(benchmark::State& state)
{
    filter_float(state, test_instrument());
}

void
BM_Direct_TestInstrument(benchmark::State& state)
{
    direct(state, test_instrument());
}

} // namespace

BENCHMARK(BM_FilterFloat_Nekobi)->Arg(256)->Arg(1024);
BENCHMARK(BM_Direct_Nekobi)->Arg(256)->Arg(1024);
BENCHMARK(BM_FilterFloat_TestInstrument)->Arg(256)->Arg(1024);
BENCHMARK(BM_Direct_TestInstrument)->Arg(256)->Arg(1024);

BENCHMARK(BM_Paired_Nekobi)->Arg(256)->Arg(1024);
BENCHMARK(BM_Paired_TestInstrument)->Arg(256)->Arg(1024);
