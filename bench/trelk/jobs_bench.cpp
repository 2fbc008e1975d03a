// trelk render on several threads, end to end: the real program renders
// generated songs of 1, 16 and 64 Zp140 tracks (a minute each) with
// --jobs 1 and with 2, 4 and 8, all in one run, so that the speed-ups are
// read off pairs measured side by side. Counters: realtime_x (seconds of
// audio per second of wall-clock time) and ns_per_track_frame. The
// machine's cores are printed first; other programs on the machine slow
// the larger counts most.
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kSeconds = 60;
constexpr int kTempo = 125;

// A minute of tracks 303-style lines of 16 steps, each a few semitones and
// a filter setting from the last.
std::string song_text(int tracks)
{
    const int repeat = static_cast<int>(kSeconds * kTempo * 4 / 60 / 16);
    std::string text = R"({"format": "trelk-song", "version": 1, "tempo": )"
        + std::to_string(kTempo) + R"(, "tracks": [)";
    std::string play;
    for (int t = 0; t < tracks; t++) {
        std::string name = "t" + std::to_string(t);
        text += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "Zp140", "gain": 0.05, "settings": {"fields": {"ZP_cutoff": )"
            + R"({"float": )" + std::to_string(0.3 + 0.01 * (t % 40))
            + R"(}, "ZP_delay": {"float": 0.35}}}, "patterns": {"a": ")" + kBenchLines[t % 4]
            + "\"}}";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return text + R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": )"
        + std::to_string(repeat) + "}]}";
}

struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/trelk-jobs-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

Folder& folder()
{
    static Folder sFolder;
    return sFolder;
}

std::string song_file(int tracks)
{
    const std::string path = folder().path + "/song" + std::to_string(tracks) + ".json";
    std::ifstream existing(path);
    if (!existing)
        std::ofstream(path) << song_text(tracks);
    return path;
}

bool run_trelk(const std::string& song, int jobs, const std::string& output)
{
    const std::string jobsText = std::to_string(jobs);
    std::vector<std::string> args = {TRELK_PROGRAM, "--add-ons", TRELK_BUILD_ADDON_DIR, "-q",
        "render", song, "--jobs", jobsText, "-o", output};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, TRELK_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TrelkRender(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    const int jobs = static_cast<int>(state.range(1));
    const std::string song = song_file(tracks);
    const std::string output = folder().path + "/out.wav";
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run_trelk(song, jobs, output)) {
            state.SkipWithError("trelk render failed");
            return;
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        elapsed += seconds;
    }
    const double audio = kSeconds * static_cast<double>(state.iterations());
    state.counters["realtime_x"] = audio / elapsed;
    state.counters["ns_per_track_frame"] = elapsed * 1e9 / (audio * 44100 * tracks);
}

void Pairs(benchmark::internal::Benchmark* benchmark)
{
    for (int tracks : {1, 16, 64}) {
        for (int jobs : {1, 2, 4, 8})
            benchmark->Args({tracks, jobs});
    }
}

const bool sSaidCores = [] {
    fprintf(stderr, "cores: %u\n", std::thread::hardware_concurrency());
    return true;
}();

} // namespace

BENCHMARK(BM_TrelkRender)
    ->Apply(Pairs)
    ->ArgNames({"tracks", "jobs"})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
