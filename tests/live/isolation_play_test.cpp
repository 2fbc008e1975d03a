// Instruments that fail while trelk play plays them in processes of their
// own, against a JACK server of the test's own: the test instrument made to
// crash, abort, exit, hang in its render call or in one dispatcher call,
// or write garbage, beside a Zp140 track. The song plays to its end with no
// storm of xruns; what went out is what render writes in the same blocks,
// the faulty track silent from its block on; one warning says why, and the
// exit code that a track was lost. Nothing is left behind. trelk live
// with the instrument that crashes plays on in silence until it is
// stopped, and says so at once.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "JackProbe.h"
#include "JackServer.h"
#include "LeftBehind.h"
#include "RunProgram.h"
#include "SanitizedBuild.h"
#include "FaultySong.h"
#include "ScopedVariable.h"
#include "TestFolder.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr int kPeriod = 256;


// The xruns of the summary line "played ...: ..., N xruns"; -1 without it.
long xruns_of(const std::string& out)
{
    const size_t at = out.rfind(" xrun");
    if (at == std::string::npos || at == 0)
        return -1;
    const size_t start = out.rfind(' ', at - 1);
    return strtol(out.c_str() + start + 1, nullptr, 10);
}

class IsolationPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.BecomeHome());
        ASSERT_EQ(
            symlink(TRELK_TEST_VST_DIR "/ti_faulty.so", (folder / "vsti/ti_faulty.so").c_str()), 0);
        folder.Write("duo.json", faulty_duo_song(true, 240));
        folder.Write("bass.json", faulty_duo_song(false, 240));
    }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "vsti"});
        RunOptions options;
        options.timeoutSeconds = 60;
        return run_program(TRELK_PROGRAM, args, options);
    }

    JackServer server{kPeriod};
    TestFolder folder;
};

TEST_F(IsolationPlay, AnInstrumentThatFailsLeavesItsTrackSilentAndTheSongPlaying)
{
    if (!server.Ready())
        GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    // What play plays, as render writes it in the server's blocks.
    for (const char* name : {"duo", "bass"}) {
        RunResult run = Trelk({"render", folder / (std::string(name) + ".json"), "-o",
            folder / (std::string(name) + ".wav"), "-b", "float", "--block-size",
            std::to_string(kPeriod), "-q"});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    }
    const Audio whole = read_audio(folder / "duo.wav");
    const Audio bass = read_audio(folder / "bass.wav");
    ASSERT_TRUE(whole.ok && bass.ok);
    ASSERT_EQ(whole.frames, bass.frames);

    const struct {
        const char* fault;
        const char* why; // null: garbage, which is named but loses no track
        // A sanitizer's build ends the bridge its own way: it reports a
        // crash and exits with a status of its own, and finishes its work
        // at an exit past the deadline.
        bool sanitizerEnds;
    } cases[] = {
        {"crash:30", "crashed (signal 11)", true},
        {"abort:30", "crashed (signal 6)", true},
        {"exit:30", "exited with status 3", true},
        {"hang-process:30", "did not answer a block within 100 ms", false},
        {"hang-dispatcher:25:3", "did not answer a block within 100 ms", false},
        {"garbage:30", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ScopedVariable fault("TEST_INSTRUMENT_FAULT", c.fault);
        LeftBehind behind;
        // A deadline longer than the period of 5.8 ms: on a busy machine a
        // bridge may miss one period without any fault of its instrument.
        RunResult run = Trelk({"play", folder / "duo.json", "--no-connect", "--record",
            folder / "take.wav", "--isolate-timeout", "100"});
        const long xruns = xruns_of(run.out);
        ASSERT_GE(xruns, 0) << run.out;
        // No storm: a bridge that failed costs the block it failed in, not
        // every block after it (some 320 of the 350 follow the fault). A
        // machine busy with other tests adds xruns of its own, a few dozen
        // at worst, so the bound sits well between the two.
        EXPECT_LT(xruns, 100) << run.out;
        const Audio take = read_audio(folder / "take.wav");
        ASSERT_TRUE(take.ok);
        ASSERT_GE(take.frames, whole.frames) << "the song played to its end";
        EXPECT_EQ(behind.Processes(), std::vector<std::string>());
        EXPECT_EQ(behind.SharedMemory(), std::vector<std::string>());
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"bass.json", "bass.wav", "cache",
                                        "data", "duo.json", "duo.wav", "take.wav", "vsti"}));
        if (c.why == nullptr) {
            EXPECT_EQ(run.exitCode, kExitOK) << run.err;
            EXPECT_NE(run.err.find("trelk: warning: track \"faulty\" made "), std::string::npos)
                << run.err;
            EXPECT_TRUE(take.AllFinite());
            continue;
        }
        EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
        EXPECT_NE(run.err.find("trelk: warning: track \"faulty\" is silent from bar "),
            std::string::npos)
            << run.err;
        if (!c.sanitizerEnds || !kSanitizedBuild) {
            EXPECT_NE(run.err.find(std::string(" on: ti_faulty.so ") + c.why + "\n"),
                std::string::npos)
                << run.err;
        }
        int64_t silent = 0;
        while (silent < whole.frames && take.left[silent] == whole.left[silent]
            && take.right[silent] == whole.right[silent])
            silent++;
        ASSERT_GT(silent, 0) << "the faulty track was heard before its fault";
        ASSERT_LT(silent, whole.frames);
        for (int64_t i = silent; i < whole.frames; i++) {
            ASSERT_EQ(take.left[i], bass.left[i]) << "frame " << i;
            ASSERT_EQ(take.right[i], bass.right[i]) << "frame " << i;
        }
    }
}

TEST_F(IsolationPlay, LiveGoesOnInSilenceOnceItsInstrumentCrashed)
{
    if (!server.Ready())
        GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    // The 60th block of 256 frames: a third of a second in.
    ScopedVariable fault("TEST_INSTRUMENT_FAULT", "crash:60");
    LeftBehind behind;
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    bool aliveAfter = false;
    std::vector<std::string> args = {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti",
        folder / "vsti", "live", "--track", "VSTi Wrap", "--instrument", "ti_faulty.so",
        "--no-connect", "--record", folder / "take.wav", "--isolate-timeout", "100"};
    RunOptions options;
    options.timeoutSeconds = 60;
    options.whileRunning = [&](pid_t pid) {
        if (!probe.WaitForPort("trelk:out_2"))
            return;
        // Well past the fault: trelk still runs, and stops when asked.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        aliveAfter = kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0;
        kill(pid, SIGINT);
    };
    RunResult run = run_program(TRELK_PROGRAM, args, options);
    EXPECT_TRUE(aliveAfter);
    EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
    EXPECT_NE(run.err.find("trelk: warning: track \"live\" is silent from 0:00."),
        std::string::npos)
        << run.err;
    if (!kSanitizedBuild) {
        EXPECT_NE(run.err.find(" on: ti_faulty.so crashed (signal 11)\n"), std::string::npos)
            << run.err;
    }
    // The instrument's constant (1/64 left, 2/64 right) until its fault,
    // silence from then on, and the take runs to the stop.
    const Audio take = read_audio(folder / "take.wav");
    ASSERT_TRUE(take.ok);
    int64_t sounding = 0;
    while (sounding < take.frames && take.left[sounding] != 0.0f)
        sounding++;
    EXPECT_GT(sounding, 0) << "the instrument was heard";
    EXPECT_LE(sounding, 60 * kPeriod);
    // Past the fault, at a third of a second, it played on for most of the
    // two seconds (less on a busy machine or in a sanitizer's build).
    EXPECT_GT(take.frames - sounding, 22050) << "half a second and more of silence after it";
    for (int64_t i = sounding; i < take.frames; i++)
        ASSERT_EQ(take.left[i], 0.0f) << "frame " << i;
    EXPECT_EQ(behind.Processes(), std::vector<std::string>());
    EXPECT_EQ(behind.SharedMemory(), std::vector<std::string>());
}

} // namespace
