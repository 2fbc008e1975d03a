// What isolation costs: FilterFloat on an instrument in a bridge process
// against the same instrument in process, per block at 64, 256 and 1024
// frames, for the test instrument (a null instrument: it writes constants,
// so the figure is the bridge's own) and for Nekobi when it is installed;
// and sixteen tracks rendered block by block by several jobs, isolated and
// in process.
//
// The Paired benchmarks render one block each way in turn, each timed on
// its own, and report the medians per block and the difference
// (overhead_us): the figure to go by on a busy machine.
//
//     hulm_bridge_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <TrelkHost.h>

#include "TestInstrumentLog.h"
#include "VSTInstrument.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";

std::string
null_instrument()
{
    return std::string(TRELK_TEST_VST_DIR) + "/ti_synth_replacing.so";
}

// Renders enough blocks that the test instrument's call log, which the
// bridge's copy cannot be told to stop, is full and costs nothing more.
void
warm_up(VSTInstrumentPlugin* plugin)
{
    std::vector<float> left(64), right(64);
    float* channels[2] = {left.data(), right.data()};
    for (int i = 0; i < (1 << 14) + 16; i++)
        plugin->FilterFloat(channels, channels, 64, NULL);
}

std::unique_ptr<VSTInstrumentPlugin>
load(const std::string& path, bool isolate)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return nullptr;
    setenv("TRELK_VSTI_BRIDGE", TRELK_BRIDGE_PROGRAM, 1);
    InstrumentIsolation isolation;
    isolation.isolate = isolate;
    TrelkHost::Get()->SetInstrumentIsolation(isolation);
    auto plugin = std::make_unique<VSTInstrumentPlugin>(path.c_str());
    TrelkHost::Get()->SetInstrumentIsolation(InstrumentIsolation());
    if (plugin->fEffect == nullptr || plugin->IsIsolated() != isolate)
        return nullptr;
    void* location;
    if (!isolate
        && get_image_symbol(plugin->fImage, "ti_set_logging", B_SYMBOL_TYPE_TEXT, &location)
            == B_OK)
        reinterpret_cast<ti_set_logging_func>(location)(0);
    // A note sounds, so that a real instrument renders real work.
    plugin->SendNote(45, 1.0f, true);
    warm_up(plugin.get());
    return plugin;
}

// One instrument of each kind for the whole run.
VSTInstrumentPlugin*
instrument(const std::string& path, bool isolate)
{
    static std::vector<std::pair<std::string, std::unique_ptr<VSTInstrumentPlugin>>> loaded;
    std::string key = path + (isolate ? " isolated" : "");
    for (auto& entry : loaded) {
        if (entry.first == key)
            return entry.second.get();
    }
    auto plugin = load(path, isolate);
    if (plugin == nullptr)
        return nullptr;
    loaded.emplace_back(key, std::move(plugin));
    return loaded.back().second.get();
}

void
per_block(benchmark::State& state, const std::string& path, bool isolate)
{
    VSTInstrumentPlugin* plugin = instrument(path, isolate);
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
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

double
median(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void
paired(benchmark::State& state, const std::string& path)
{
    VSTInstrumentPlugin* inProcess = instrument(path, false);
    VSTInstrumentPlugin* isolated = instrument(path, true);
    if (inProcess == nullptr || isolated == nullptr) {
        state.SkipWithError("plug-in not available");
        return;
    }
    int32 frames = int32(state.range(0));
    std::vector<float> left(frames), right(frames);
    float* channels[2] = {left.data(), right.data()};
    std::vector<double> inTimes, isolatedTimes;
    typedef std::chrono::steady_clock Clock;
    for (auto _ : state) {
        Clock::time_point a = Clock::now();
        inProcess->FilterFloat(channels, channels, frames, NULL);
        Clock::time_point b = Clock::now();
        isolated->FilterFloat(channels, channels, frames, NULL);
        Clock::time_point c = Clock::now();
        benchmark::DoNotOptimize(left.data());
        inTimes.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        isolatedTimes.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
    double inMedian = median(inTimes);
    double isolatedMedian = median(isolatedTimes);
    state.counters["in_process_us"] = inMedian;
    state.counters["isolated_us"] = isolatedMedian;
    state.counters["overhead_us"] = isolatedMedian - inMedian;
}

// Sixteen tracks' instruments, rendered a block at a time by jobs threads,
// each taking every jobs-th instrument, as a render with several jobs does.
// One iteration is one block of all sixteen.
void
sixteen_tracks(benchmark::State& state)
{
    const int32 tracks = 16;
    const int32 frames = 256;
    const int32 jobs = int32(state.range(0));
    const bool isolate = state.range(1) != 0;
    std::vector<std::unique_ptr<VSTInstrumentPlugin>> plugins;
    for (int32 t = 0; t < tracks; t++) {
        plugins.push_back(load(null_instrument(), isolate));
        if (plugins.back() == nullptr) {
            state.SkipWithError("test instrument not available");
            return;
        }
    }
    std::barrier start(jobs + 1);
    std::barrier done(jobs + 1);
    std::atomic<bool> running{true};
    std::vector<std::thread> workers;
    for (int32 j = 0; j < jobs; j++) {
        workers.emplace_back([&, j] {
            std::vector<float> left(frames), right(frames);
            float* channels[2] = {left.data(), right.data()};
            for (;;) {
                start.arrive_and_wait();
                if (!running.load())
                    return;
                for (int32 t = j; t < tracks; t += jobs)
                    plugins[t]->FilterFloat(channels, channels, frames, NULL);
                done.arrive_and_wait();
            }
        });
    }
    for (auto _ : state) {
        start.arrive_and_wait();
        done.arrive_and_wait();
    }
    running.store(false);
    start.arrive_and_wait();
    for (std::thread& worker : workers)
        worker.join();
    state.SetItemsProcessed(state.iterations() * tracks * frames);
}

void
frame_sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(64)->Arg(256)->Arg(1024);
}

BENCHMARK_CAPTURE(per_block, null_in_process, null_instrument(), false)->Apply(frame_sizes);
BENCHMARK_CAPTURE(per_block, null_isolated, null_instrument(), true)->Apply(frame_sizes);
BENCHMARK_CAPTURE(per_block, nekobi_in_process, std::string(kNekobi), false)
    ->Apply(frame_sizes);
BENCHMARK_CAPTURE(per_block, nekobi_isolated, std::string(kNekobi), true)->Apply(frame_sizes);
BENCHMARK_CAPTURE(paired, null, null_instrument())->Apply(frame_sizes);
BENCHMARK_CAPTURE(paired, nekobi, std::string(kNekobi))->Apply(frame_sizes);
BENCHMARK(sixteen_tracks)
    ->ArgsProduct({{1, 4, 8}, {0, 1}})
    ->ArgNames({"jobs", "isolated"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
