// The instrument catalogue walk: the first walk of /usr/lib/vst (every
// add-on probed in a process of its own, the cache written), the walk of
// the same folder answered from the cache, and a cached walk of a folder
// of 100 test instruments, whose goal is under 20 ms. "per_add_on" is the
// wall-clock time per add-on met (the probes run in other processes).
//
//     hulm_catalogue_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include "VSTCatalogue.h"
#include "VSTInstrument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kRealFolder = "/usr/lib/vst";

// A temporary folder for the run's cache files and trees.
const std::string&
work_folder()
{
    static std::string folder = [] {
        char name[] = "/tmp/trelk-catalogue-bench-XXXXXX";
        const char* made = mkdtemp(name);
        std::string path = made != nullptr ? made : "";
        atexit([] {
            std::error_code error;
            fs::remove_all(work_folder(), error);
        });
        return path;
    }();
    return folder;
}

CatalogueOptions
options(const std::string& cacheFile)
{
    CatalogueOptions options;
    options.probeProgram = TRELK_BINARY_DIR "/trelk-vsti-probe";
    options.cacheFile = cacheFile.c_str();
    return options;
}

// One walk; the list is emptied again.
CatalogueCounts
walk(const std::string& folder, const CatalogueOptions& options)
{
    BList list;
    CatalogueCounts counts;
    walk_catalogue(folder.c_str(), &list, options, &counts);
    for (int32 i = 0; i < list.CountItems(); i++)
        delete static_cast<PlugInEntry*>(list.ItemAt(i));
    return counts;
}

void
report(benchmark::State& state, const CatalogueCounts& counts)
{
    state.counters["add_ons"] = counts.candidates;
    state.counters["per_add_on"] = benchmark::Counter(double(counts.candidates),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool
have_real_folder(benchmark::State& state)
{
    struct stat info;
    if (stat(kRealFolder, &info) == 0)
        return true;
    state.SkipWithError("no /usr/lib/vst");
    return false;
}

void
BM_FirstWalkOfUsrLibVst(benchmark::State& state)
{
    if (!have_real_folder(state))
        return;
    std::string cacheFile = work_folder() + "/first.json";
    CatalogueCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        unlink(cacheFile.c_str());
        state.ResumeTiming();
        counts = walk(kRealFolder, options(cacheFile));
    }
    report(state, counts);
}
BENCHMARK(BM_FirstWalkOfUsrLibVst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void
BM_CachedWalkOfUsrLibVst(benchmark::State& state)
{
    if (!have_real_folder(state))
        return;
    std::string cacheFile = work_folder() + "/cached.json";
    walk(kRealFolder, options(cacheFile));
    CatalogueCounts counts;
    for (auto _ : state)
        counts = walk(kRealFolder, options(cacheFile));
    if (counts.probed != 0)
        state.SkipWithError("the cached walk probed add-ons");
    report(state, counts);
}
BENCHMARK(BM_CachedWalkOfUsrLibVst)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 links to one test instrument, probed once before the measured walks.
void
BM_CachedWalkOf100(benchmark::State& state)
{
    std::string tree = work_folder() + "/hundred";
    std::string cacheFile = work_folder() + "/hundred.json";
    if (!fs::exists(tree)) {
        fs::create_directory(tree);
        std::string target = std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so";
        for (int i = 0; i < 100; i++) {
            std::string link = tree + "/synth" + std::to_string(i) + ".so";
            if (symlink(target.c_str(), link.c_str()) != 0) {
                state.SkipWithError("cannot make the tree");
                return;
            }
        }
        walk(tree, options(cacheFile));
    }
    CatalogueCounts counts;
    for (auto _ : state)
        counts = walk(tree, options(cacheFile));
    if (counts.probed != 0 || counts.candidates != 100)
        state.SkipWithError("the cached walk did not answer 100 add-ons from the cache");
    report(state, counts);
}
BENCHMARK(BM_CachedWalkOf100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

