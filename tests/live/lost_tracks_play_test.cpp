// trelk play and live with a track that is lost while it plays, against a
// JACK server of the test's own: the Tone add-on's track says it is lost in
// the Process call its settings name, as the instrument wrapper's does when
// its instrument dies. The song plays on to its end, the recording is what
// render writes in the same blocks but for the lost track's silence from
// its block on, one warning says where, the exit code says a track was
// lost, and the deadline of an isolated instrument is one block period.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "JackProbe.h"
#include "JackServer.h"
#include "RunProgram.h"
#include "ScopedVariable.h"
#include "TestFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kPeriod = 256;

RunResult trelk(std::vector<std::string> args, std::function<void(pid_t)> whileRunning = nullptr)
{
    args.insert(args.begin(), {"--add-ons", TRELK_TONE_ADDON_DIR});
    RunOptions options;
    options.timeoutSeconds = 60;
    options.whileRunning = std::move(whileRunning);
    return run_program(TRELK_PROGRAM, args, options);
}

// A clean track on the left and a lead on the right, at 240 BPM: a second
// of notes. The lead is lost in its Process call lostAt (0: never).
std::string pair_song(int lostAt)
{
    const std::string lost = lostAt > 0
        ? R"(, "settings": {"fields": {"tone_lost_at": {"int32": )" + std::to_string(lostAt)
            + "}}}"
        : "";
    return R"({"format": "trelk-song", "version": 1, "tempo": 240, "tail": 0,
 "tracks": [{"name": "clean", "kind": "Tone", "pan": -1, "patterns": {"a": "A4 C5 E5 A5"}},
   {"name": "lead", "kind": "Tone", "pan": 1)" + lost + R"(,
    "patterns": {"a": "E4 G4 B4 E5 E4 G4 B4 E5"}}],
 "arrangement": [{"play": {"clean": "a", "lead": "a"}, "repeat": 2}]})";
}

// The xruns of the summary line "played ...: ..., N xruns"; -1 without it.
long xruns_of(const std::string& out)
{
    const size_t at = out.rfind(" xrun");
    if (at == std::string::npos)
        return -1;
    size_t start = out.rfind(' ', at - 1);
    return strtol(out.c_str() + start + 1, nullptr, 10);
}

TEST(LostTracksPlay, ASongPlaysOnWithoutTheLostTrackAndItsEndSaysOne)
{
    JackServer server(kPeriod);
    if (!server.Ready())
        GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    TestFolder folder;
    const std::string whole = folder.Write("whole.json", pair_song(0));
    RunResult rendered = trelk({"render", whole, "-o", folder / "whole.wav", "-b", "float",
        "--block-size", std::to_string(kPeriod), "-q"});
    ASSERT_EQ(rendered.exitCode, kExitOK) << rendered.err;
    const Audio reference = read_audio(folder / "whole.wav");
    ASSERT_TRUE(reference.ok);

    const std::string song = folder.Write("lost.json", pair_song(40));
    ScopedVariable says("TRELK_TONE_SAYS_ISOLATION", "1");
    RunResult played = trelk({"play", song, "--no-connect", "--record", folder / "take.wav"});
    EXPECT_EQ(played.exitCode, kExitTrackLost) << played.err;
    // Play isolates by default, with one block period as the deadline:
    // 256 frames at 44100 Hz are 5.8 ms.
    EXPECT_NE(played.err.find("tone: isolate yes, 6 ms\n"), std::string::npos) << played.err;
    EXPECT_NE(played.err.find("trelk: warning: track \"lead\" is silent from bar 1 beat "),
        std::string::npos)
        << played.err;
    EXPECT_EQ(played.err.find("\"clean\""), std::string::npos) << played.err;
    const long xruns = xruns_of(played.out);
    ASSERT_GE(xruns, 0) << played.out;
    // A lost track costs no more than the block it was lost in.
    EXPECT_LE(xruns, 2) << played.out;

    const Audio take = read_audio(folder / "take.wav");
    ASSERT_TRUE(take.ok);
    ASSERT_GE(take.frames, reference.frames) << "the song played to its end";
    for (int64_t i = 0; i < reference.frames; i++)
        ASSERT_EQ(take.left[i], reference.left[i]) << "the clean track, frame " << i;
    // The lead's calls are the server's blocks, split where a step starts,
    // so its 40th comes before the 40th block ends; where it fell silent
    // is found in the take.
    int64_t lost = reference.frames;
    while (lost > 0 && take.right[lost - 1] == 0.0f)
        lost--;
    ASSERT_GT(lost, 0);
    ASSERT_LT(lost, 40 * kPeriod) << "lost by its 40th call at the latest";
    for (int64_t i = 0; i < lost; i++)
        ASSERT_EQ(take.right[i], reference.right[i]) << "frame " << i;
}

TEST(LostTracksPlay, LiveIsolatesWithTheDeadlineItIsGiven)
{
    JackServer server(kPeriod);
    if (!server.Ready())
        GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    ScopedVariable says("TRELK_TONE_SAYS_ISOLATION", "1");
    for (const auto& [options, expected] : {
             std::pair<std::vector<std::string>, std::string>{{}, "isolate yes, 6 ms"},
             {{"--isolate", "no", "--isolate-timeout", "40"}, "isolate no, 40 ms"}}) {
        SCOPED_TRACE(expected);
        JackProbe probe;
        ASSERT_TRUE(probe.Ok());
        std::vector<std::string> args = {"live", "--track", "Tone", "--no-connect"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult live = trelk(args, [&](pid_t pid) {
            // Once it plays: its ports are made before the server runs it.
            probe.WaitForPort("trelk:out_2");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGINT);
        });
        EXPECT_EQ(live.exitCode, kExitOK) << live.err;
        EXPECT_NE(live.err.find("tone: " + expected + "\n"), std::string::npos) << live.err;
    }
}

} // namespace
