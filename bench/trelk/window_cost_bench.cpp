// What the instrument windows of a song cost when nothing shows them: the
// real program renders a minute of a song of 64 VSTi Wrap tracks, each playing Nekobi
// (dpf-plugins-vst; skipped when it is not installed), headless. Every
// track's instrument gets a window; a window that no one shows should cost
// nothing, so the program's CPU time (all of its threads, read from the
// finished child's resource usage) is what is measured, not only the
// rendering thread's.
//
// With --jobs 1 and with the program's own choice of jobs (jobs:0).
// Counters: cpu_s (user and system seconds of the whole program, which is
// also the benchmark's time), wall_s, threads_peak (the most threads the
// program had while it ran, sampled from /proc) and cpu_per_audio_s.
//
// TRELK_BENCH_PROGRAM and TRELK_BENCH_ADD_ONS name another build's program
// and add-on folder, so that two builds are measured by the same bench:
//
//     TRELK_BENCH_PROGRAM=/tmp/other/build/trelk/cli/trelk
//     TRELK_BENCH_ADD_ONS=/tmp/other/build/add-ons trelk_window_cost_bench
//
// (both variables set in the same command).
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
constexpr int kTracks = 64;
constexpr int kTempo = 125;
// Long enough that what runs beside the rendering (timers, window threads)
// shows against the rendering itself.
constexpr double kSeconds = 60;

std::string env_or(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string song_text()
{
    const int repeat = static_cast<int>(kSeconds * kTempo * 4 / 60 / 16);
    std::string text = R"({"format": "trelk-song", "version": 1, "tempo": )"
        + std::to_string(kTempo) + R"(, "tracks": [)";
    std::string play;
    for (int t = 0; t < kTracks; t++) {
        const std::string name = "n" + std::to_string(t);
        text += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "VSTi Wrap", "gain": 0.05, "settings": {"fields": {)"
            + R"("plugin_name": {"string": "Nekobi-vst.so"}}}, "patterns": {"a": ")"
            + kBenchLines[t % 4] + "\"}}";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return text + R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": )"
        + std::to_string(repeat) + "}]}";
}

struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/trelk-window-bench-XXXXXX";
        path = mkdtemp(name);
        mkdir((path + "/vsti").c_str(), 0755);
        if (symlink(kNekobi, (path + "/vsti/Nekobi-vst.so").c_str()) != 0)
            perror("symlink");
        std::ofstream(path + "/song.json") << song_text();
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

int count_threads(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr)
        return 0;
    int count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

struct Run {
    bool ok = false;
    double cpu = 0;
    double wall = 0;
    int threads = 0;
};

Run run_trelk(const std::string& program, const std::string& addOns, const Folder& folder,
    int jobs)
{
    std::vector<std::string> args = {program, "--add-ons", addOns, "--vsti",
        folder.path + "/vsti", "-q", "render", folder.path + "/song.json", "-o",
        folder.path + "/out.wav"};
    // 0: as many jobs as the program chooses.
    if (jobs > 0) {
        args.push_back("--jobs");
        args.push_back(std::to_string(jobs));
    }
    // The instruments play in process: bridges would add processes and
    // threads of their own, which are not what is measured here. Through
    // the environment, so that a program from before isolation runs too.
    setenv("TRELK_ISOLATE", "no", 1);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Run run;
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage {};
    // Samples the thread count every 20 ms until the child ends.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        const int threads = count_threads(pid);
        if (threads > run.threads)
            run.threads = threads;
        usleep(20000);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
    return run;
}

void BM_SixtyFourNekobiTracksHeadless(benchmark::State& state)
{
    struct stat st;
    if (stat(kNekobi, &st) != 0) {
        state.SkipWithError("Nekobi-vst.so is not installed (dpf-plugins-vst)");
        return;
    }
    static Folder folder;
    const std::string program = env_or("TRELK_BENCH_PROGRAM", TRELK_PROGRAM);
    const std::string addOns = env_or("TRELK_BENCH_ADD_ONS", TRELK_BUILD_ADDON_DIR);
    double cpu = 0, wall = 0;
    int threads = 0;
    for (auto _ : state) {
        const Run run = run_trelk(program, addOns, folder, int(state.range(0)));
        if (!run.ok) {
            state.SkipWithError("trelk render failed");
            return;
        }
        state.SetIterationTime(run.cpu);
        cpu += run.cpu;
        wall += run.wall;
        if (run.threads > threads)
            threads = run.threads;
    }
    const double n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["wall_s"] = wall / n;
    state.counters["threads_peak"] = threads;
    state.counters["cpu_per_audio_s"] = cpu / n / kSeconds;
}

} // namespace

BENCHMARK(BM_SixtyFourNekobiTracksHeadless)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("jobs")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
