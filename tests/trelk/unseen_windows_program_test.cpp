// trelk render, the real program, on a song of eight VSTi Wrap tracks of a
// test instrument with --jobs 1: the instruments' windows are made but
// never shown, so the program runs no window thread and no timer thread
// beside its own; the threads it has are sampled from /proc while it runs.
// A display is named (the tests' own, where Xvfb is installed) to show that
// render does not open it either: no window appears on it.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TestFolder.h"
#include "virtual_display.h"

#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kTracks = 8;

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

// Running, not yet a zombie waiting to be reaped.
bool alive(pid_t pid)
{
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

std::string song()
{
    std::string tracks, play;
    for (int t = 0; t < kTracks; t++) {
        const std::string name = "keys" + std::to_string(t);
        tracks += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "VSTi Wrap", "gain": 0.1, "settings": {"fields": {)"
            + R"("plugin_name": {"string": "ti_synth.so"}}}, "patterns": {"a": "C4 E4 G4 C5"}})";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return R"({"format": "trelk-song", "version": 1, "tempo": 120, "tracks": [)" + tracks
        + R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": 200}]})";
}

TEST(UnseenWindowsProgram, RenderRunsNoWindowThreadForItsInstruments)
{
    TestFolder folder;
    ASSERT_TRUE(folder.BecomeHome());
    ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_synth.so", (folder / "vsti/ti_synth.so").c_str()),
        0);
    const std::string path = folder.Write("song.json", song());
    int most = 0;
    bool windowSeen = false;
    const bool display = virtual_display::TheServer()->Missing().empty();
    RunOptions options;
    options.whileRunning = [&](pid_t pid) {
        for (int round = 0; alive(pid); round++) {
            most = std::max(most, count_threads(pid));
            std::string count;
            if (display && round % 20 == 0
                && virtual_display::Shell("xwininfo -root -children | grep -c '\"'", &count))
                windowSeen = windowSeen || std::atoi(count.c_str()) > 0;
            usleep(1000);
        }
    };
    // In process: isolated instruments bring threads of their own (their
    // bridges' watchers), which are not what is counted here.
    RunResult result = run_program(TRELK_PROGRAM,
        {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "vsti", "render", path, "--jobs",
            "1", "--isolate", "no", "-o", folder / "out.wav"},
        options);
    ASSERT_EQ(result.exitCode, kExitOK) << result.err;
    EXPECT_GT(most, 0);
    // The program's own thread; a window thread per track and the message
    // runner's timer would make ten.
    EXPECT_LT(most, kTracks) << most << " threads";
    EXPECT_FALSE(windowSeen) << "a window appeared on the display";
}

} // namespace
