// The program renders the same samples with any number of jobs: the
// example songs (one with Debian's Nekobi beside the synth) and a song of
// many Zp140 tracks, every knob and pan apart, through the real add-ons,
// compared bit for bit with --jobs 1.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RunResult trelk(std::vector<std::string> args, const TestFolder& folder)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "vsti"});
    return run_program(TRELK_PROGRAM, args);
}

// Nekobi in a folder of instruments of its own; false when it is not
// installed.
bool offer_nekobi(const TestFolder& folder)
{
    const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
    return mkdir((folder / "vsti").c_str(), 0755) == 0 && access(kNekobi, R_OK) == 0
        && symlink(kNekobi, (folder / "vsti/Nekobi-vst.so").c_str()) == 0;
}

// Twenty-four tracks, each with knobs, gain and pan of its own, ties and
// slides, two sections with a change of tempo, one where half the tracks
// rest, and a tail.
std::string many_tracks()
{
    static const char* const kLines[] = {
        "C3 C3 C4~ C3 . D#3 C3 - F3~ G3 . C3",
        "A2 - A3 . C3~ D3 . A2 G2 . A2~ A3",
        "F2 F3 . F2 G#2~ A#2 . C3 F2 - . F3~",
        "D3 . D3~ D4 C4 A#3 . G3 - F3 . D3~",
    };
    std::string tracks;
    std::string all;
    std::string half;
    for (int t = 0; t < 24; t++) {
        const std::string name = "t" + std::to_string(t);
        const float knob = 0.1f + 0.035f * t;
        tracks += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "Zp140", "gain": )" + std::to_string(0.05 + 0.01 * (t % 5))
            + R"(, "pan": )" + std::to_string(-0.9 + 0.075 * t)
            + R"(, "settings": {"fields": {"ZP_cutoff": {"float": )" + std::to_string(knob)
            + R"(}, "ZP_resonance": {"float": )" + std::to_string(0.9 - knob / 2)
            + R"(}, "ZP_delay": {"float": )" + std::to_string(t % 3 * 0.2)
            + R"(}}}, "patterns": {"a": ")" + kLines[t % 4] + "\"}}";
        all += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
        if (t % 2 == 0)
            half += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return R"({"format": "trelk-song", "version": 1, "tempo": 131, "tail": 0.4, "tracks": [)"
        + tracks + R"(], "arrangement": [{"play": {)" + all + R"(}, "repeat": 2},
        {"play": {)" + half + R"(}, "tempo": 87.5, "length": 7},
        {"play": {)" + all + R"(}, "tempo": 170}]})";
}

Audio render(const std::string& song, int jobs, const TestFolder& folder)
{
    const std::string output = folder / ("jobs" + std::to_string(jobs) + ".wav");
    RunResult run = trelk({"render", song, "-b", "float", "-q", "--jobs", std::to_string(jobs),
        "-o", output}, folder);
    EXPECT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    return read_audio(output);
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(ProgramJobs, EveryNumberOfJobsRendersTheSameSamples)
{
    TestFolder folder;
    std::vector<std::string> songs = {std::string(TRELK_SOURCE_DIR) + "/examples/acid.json",
        std::string(TRELK_SOURCE_DIR) + "/examples/gear-change.json",
        folder.Write("many.json", many_tracks())};
    if (offer_nekobi(folder))
        songs.push_back(std::string(TRELK_SOURCE_DIR) + "/examples/vst-duo.json");
    for (const std::string& song : songs) {
        SCOPED_TRACE(song);
        const Audio one = render(song, 1, folder);
        ASSERT_TRUE(one.ok);
        ASSERT_GT(one.Peak(), 0.01f);
        for (int jobs : {2, 4, 8}) {
            SCOPED_TRACE("--jobs " + std::to_string(jobs));
            const Audio many = render(song, jobs, folder);
            ASSERT_TRUE(many.ok);
            EXPECT_TRUE(same_bits(one.left, many.left));
            EXPECT_TRUE(same_bits(one.right, many.right));
        }
    }
}

TEST(ProgramJobs, JobsAreACountOfThreads)
{
    TestFolder folder;
    const std::string song = std::string(TRELK_SOURCE_DIR) + "/examples/minimal.json";
    for (const char* jobs : {"0", "-2", "many"}) {
        SCOPED_TRACE(jobs);
        RunResult run = trelk({"render", song, "--jobs", jobs, "-o", folder / "out.wav"}, folder);
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_NE(run.err.find("--jobs"), std::string::npos) << run.err;
    }
    RunResult help = trelk({"render", "--help"}, folder);
    EXPECT_NE(help.out.find("--jobs"), std::string::npos);
}

} // namespace
