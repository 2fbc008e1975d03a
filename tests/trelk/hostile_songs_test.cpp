// The program against songs made to cost it: each row is a song, the exit
// code it must give, the line of its message, and a bound on the peak
// memory (the child's ru_maxrss) of the real trelk. Songs that are long but
// valid would render for hours, so the run is ended (SIGKILL) once the
// render is under way: once its output holds a first chunk of audio. By
// then everything that a song's length could cost before rendering has
// been spent, and the bound shows that it was not.
//
// A row that cost time by the square of its size (many keys, many fields,
// many patterns named by many sections) took from 40 seconds to minutes
// before; it now takes a second or less, and the run's time limit (30 s),
// far above that, catches the old behaviour without timing anything
// finely. ru_maxrss counts the pages the child had from this test before
// it ran trelk as well, which only makes the bounds stricter.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "TestFolder.h"

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers give every program shadow memory and a quarantine of their
// own, so peak memory says nothing there; the exit codes still hold.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif

namespace {

constexpr int kTimeLimitSeconds = 30;

struct ChildRun {
    int exitCode = -1; // 128 + the signal that ended it
    bool stoppedWhileRendering = false;
    long peakKiB = 0;
    std::string err;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Size of the largest file in folder.
off_t largest_file(const std::string& folder)
{
    off_t largest = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    while (dirent* entry = readdir(dir)) {
        struct stat info;
        std::string path = folder + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            largest = std::max(largest, info.st_size);
    }
    closedir(dir);
    return largest;
}

// Renders song into a folder of its own; when stopOnceRendering, ends the
// program once a file there holds a chunk of 16-bit audio.
ChildRun render(const TestFolder& folder, const std::string& song, bool stopOnceRendering)
{
    const std::string outFolder = folder / "out";
    mkdir(outFolder.c_str(), 0700);
    const std::string errPath = folder / "err.txt";
    // A VSTi folder of its own, empty: the instrument wrapper loads with the
    // other add-ons, and the plug-ins a machine has installed (probed in
    // children whose memory counts in the peak) are no part of a song's
    // cost.
    const std::string vstiFolder = folder / "VSTi";
    mkdir(vstiFolder.c_str(), 0700);
    std::vector<std::string> args = {TRELK_PROGRAM, "--add-ons", TRELK_BUILD_ADDON_DIR, "-q",
        "--vsti", vstiFolder, "render", song, "-o", outFolder + "/song.wav"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A header and the first write of 4096 stereo 16-bit frames.
    const off_t kFirstChunk = 44 + 4096 * 4;
    ChildRun run;
    int status = 0;
    struct rusage usage = {};
    for (int waited = 0;; waited++) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        bool rendering = stopOnceRendering && largest_file(outFolder) >= kFirstChunk;
        if (rendering || waited > kTimeLimitSeconds * 200) {
            run.stoppedWhileRendering = rendering;
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        usleep(5000);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    run.err = read_text(errPath);
    return run;
}

const char* const kHead = R"({"format": "trelk-song", "version": 1, )";

std::string repeated(const std::string& piece, int count, const std::string& separator = "")
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? separator : "") + piece;
    return text;
}

// count items made by make(i), separated by commas.
std::string listed(int count, const std::function<std::string(int)>& make)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? "," : "") + make(i);
    return text;
}

std::string zp140_tracks(int count, const std::string& patterns = "")
{
    return listed(count, [&](int i) {
        return R"({"name": "t)" + std::to_string(i) + R"(", "kind": "Zp140")"
            + (patterns.empty() ? "" : R"(, "patterns": )" + patterns) + "}";
    });
}

struct Hostile {
    const char* name;
    std::function<std::string()> song;
    int exitCode;       // or 128 + SIGKILL: stopped while it rendered
    const char* message; // in its error line, with the place where one is due
    double peakMiB;     // at most
};

// The longest song there is: 65,536 steps played 702 times at tempo 999
// and 32 steps per beat, nearly 24 hours.
const char* const kLongest = R"("tempo": 999, "steps-per-beat": 32, )";
const char* const kLongestSection = R"("length": 65536, "repeat": 702)";

const Hostile kHostile[] = {
    {"nested 100,000 deep (200 KB)",
        [] {
            return std::string(kHead) + R"("tracks": [], "arrangement": [{"length": 1}],)"
                + "\n\"x\": " + repeated("[", 100000) + repeated("]", 100000) + "}";
        },
        kExitBadInput, "song.json:2:261: objects and lists are nested more than 256 deep", 64},
    {"400,000 keys in one object (4.7 MB)",
        [] {
            return std::string(kHead) + R"("tracks": [], "arrangement": [{"length": 1}], )"
                + listed(400000, [](int i) { return "\"k" + std::to_string(i) + "\": 0"; })
                + "}";
        },
        kExitBadInput, "unknown key \"k0\" in a song", 256},
    {"200,000 settings fields (4 MB)",
        [] {
            return std::string(kHead) + R"("tracks": [{"name": "a", "kind": "Zp140", )"
                + R"("settings": {"fields": {)"
                + listed(200000,
                    [](int i) { return "\"f" + std::to_string(i) + "\": {\"int32\": 1}"; })
                + R"(}}}], "arrangement": [{"length": 1}]})";
        },
        kExitBadInput, "a message holds at most 1024 fields", 256},
    {"150,000 sections naming 150,000 patterns (6 MB)",
        [] {
            return std::string(kHead) + R"("tracks": [{"name": "a", "kind": "Zp140", "patterns": {)"
                + listed(150000, [](int i) { return "\"p" + std::to_string(i) + "\": \".\""; })
                + R"(}}], "arrangement": [)"
                + listed(150000, [](int i) {
                      return R"({"play": {"a": "p)" + std::to_string(149999 - i) + "\"}}";
                  })
                + R"(, {"play": {"a": "none"}}]})";
        },
        kExitBadInput, "track \"a\" has no pattern \"none\"", 320},
    {"a number that overflows",
        [] {
            return std::string(kHead) + "\"tracks\": [],\n \"tempo\": 1e400, \"arrangement\": []}";
        },
        kExitBadInput, "song.json:2:11: number overflow parsing '1e400'", 64},
    {"125 bytes, no tracks, 24 hours",
        [] {
            return std::string(kHead) + kLongest + R"("tracks": [], "arrangement": [{)"
                + kLongestSection + "}]}";
        },
        128 + SIGKILL, "", 32},
    {"4 tracks of notes on every step, 2.5 hours",
        [] {
            const std::string patterns
                = R"({"a": "C3 D3~ E3 - F3:0.5 G3 A3~ B3 C4 . D4 E4~ F4 G4 - A4"})";
            return std::string(kHead) + kLongest + R"("tracks": [)" + zp140_tracks(4, patterns)
                + R"(], "arrangement": [{"length": 65536, "repeat": 100, "play": {"t0": "a",
                 "t1": "a", "t2": "a", "t3": "a"}}]})";
        },
        128 + SIGKILL, "", 48},
    // A synth track holds its blocks and tables (about 100 KB) and an echo
    // for the song's slowest step (127 KB here): each track may cost
    // 512 KiB, the song's length nothing.
    {"1024 empty Zp140 tracks, 24 hours",
        [] {
            return std::string(kHead) + kLongest + R"("tracks": [)" + zp140_tracks(1024)
                + R"(], "arrangement": [{)" + kLongestSection + "}]}";
        },
        128 + SIGKILL, "", 64 + 1024 * 0.5},
};

TEST(HostileSongs, FailOrRenderWithinTheirBounds)
{
    for (const Hostile& row : kHostile) {
        SCOPED_TRACE(row.name);
        TestFolder folder;
        std::string song = folder.Write("song.json", row.song());
        const bool renders = row.exitCode == 128 + SIGKILL;
        ChildRun run = render(folder, song, renders);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_EQ(run.stoppedWhileRendering, renders);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        if (kMeasureMemory) {
            EXPECT_LE(run.peakKiB / 1024.0, row.peakMiB);
        }
        printf("  %-48s exit %3d, peak %7.1f MiB\n", row.name, run.exitCode, run.peakKiB / 1024.0);
    }
}

} // namespace
