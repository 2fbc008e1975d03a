// Instruments that fail while trelk render plays them in a process of their
// own: the test instrument made to crash, abort, exit, hang in its render
// call or in one dispatcher call, or write garbage, beside a Zp140 track.
// The render completes and is written; the Zp140's samples are those it
// renders without the faulty track from the fault on, and those of a render
// without the fault before it, so the faulty track is silent from its
// block on; one warning says where and why, and the exit code that a track
// was lost. Nothing is left behind: no process, no shared memory, no
// temporary file.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "LeftBehind.h"
#include "RunProgram.h"
#include "SanitizedBuild.h"
#include "FaultySong.h"
#include "ScopedVariable.h"
#include "TestFolder.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 5512.5; // 120 BPM, four steps a beat


std::string duration_text(int64_t frames)
{
    const double seconds = frames / 44100.0;
    const int minutes = static_cast<int>(seconds / 60);
    char text[32];
    snprintf(text, sizeof(text), "%d:%04.1f", minutes, seconds - minutes * 60);
    return text;
}

class IsolationProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.BecomeHome());
        ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_faulty.so", (folder / "vsti/ti_faulty.so").c_str()),
            0);
        folder.Write("duo.json", faulty_duo_song(true, 120));
        folder.Write("bass.json", faulty_duo_song(false, 120));
    }

    // Renders a song of the folder to a float WAV of the same name.
    RunResult Render(const std::string& song, const std::string& wav,
        std::vector<std::string> options = {})
    {
        std::vector<std::string> args = {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti",
            folder / "vsti", "render", folder / song, "-o", folder / wav, "-b", "float", "-q"};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(TRELK_PROGRAM, args);
    }

    TestFolder folder;
};

TEST_F(IsolationProgram, AnInstrumentThatFailsLeavesItsTrackSilentAndTheRestRendered)
{
    RunResult run = Render("duo.json", "whole.wav", {"--isolate", "yes"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.err, "");
    run = Render("bass.json", "bass.wav", {"--isolate", "yes"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio whole = read_audio(folder / "whole.wav");
    const Audio bass = read_audio(folder / "bass.wav");
    ASSERT_TRUE(whole.ok && bass.ok);
    ASSERT_EQ(whole.frames, bass.frames);
    ASSERT_NE(whole.left, bass.left) << "the faulty track is heard";

    const struct {
        const char* fault;
        const char* why; // what the warning says became of the instrument
        // A sanitizer's build ends the bridge its own way: it reports a
        // crash and exits with a status of its own, and finishes its work
        // at an exit past the deadline.
        bool sanitizerEnds;
    } cases[] = {
        {"crash:20", "crashed (signal 11)", true},
        {"abort:20", "crashed (signal 6)", true},
        {"exit:20", "exited with status 3", true},
        {"hang-process:20", "did not answer a block within 200 ms", false},
        // effProcessEvents: twice as the track is made and starts (notes
        // off), the third time with its first note.
        {"hang-dispatcher:25:3", "did not answer a block within 200 ms", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ScopedVariable fault("TEST_INSTRUMENT_FAULT", c.fault);
        LeftBehind behind;
        run = Render("duo.json", "lost.wav", {"--isolate", "yes", "--isolate-timeout", "200"});
        EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
        const Audio lost = read_audio(folder / "lost.wav");
        ASSERT_TRUE(lost.ok) << "the render is written";
        ASSERT_EQ(lost.frames, whole.frames);

        // Where the faulty track fell silent: the first frame that differs
        // from the whole render. From there on only the Zp140 sounds.
        int64_t silent = 0;
        while (silent < lost.frames && lost.left[silent] == whole.left[silent]
            && lost.right[silent] == whole.right[silent])
            silent++;
        ASSERT_GT(silent, 0) << "the faulty track was heard before its fault";
        ASSERT_LT(silent, lost.frames);
        for (int64_t i = silent; i < lost.frames; i++) {
            ASSERT_EQ(lost.left[i], bass.left[i]) << "frame " << i;
            ASSERT_EQ(lost.right[i], bass.right[i]) << "frame " << i;
        }
        const int64_t step = static_cast<int64_t>(silent / kStep);
        const std::string warning = "trelk: warning: track \"faulty\" is silent from bar "
            + std::to_string(step / 16 + 1) + " beat " + std::to_string(step % 16 / 4 + 1) + " ("
            + duration_text(silent) + ") on: ti_faulty.so ";
        if (c.sanitizerEnds && kSanitizedBuild) {
            EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, warning + c.why + "\n");
        }

        EXPECT_EQ(behind.Processes(), std::vector<std::string>());
        EXPECT_EQ(behind.SharedMemory(), std::vector<std::string>());
        EXPECT_EQ(folder.Entries(),
            (std::vector<std::string>{
                "bass.json", "bass.wav", "cache", "data", "duo.json", "lost.wav", "vsti", "whole.wav"}));
    }
}

TEST_F(IsolationProgram, AnInstrumentLostAsItsTrackIsMadeIsToldOfToo)
{
    RunResult run = Render("bass.json", "bass.wav", {"--isolate", "yes"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    // effMainsChanged: the wrapper resumes the instrument as it loads it,
    // before anything renders.
    ScopedVariable fault("TEST_INSTRUMENT_FAULT", "hang-dispatcher:12");
    LeftBehind behind;
    run = Render("duo.json", "lost.wav", {"--isolate", "yes", "--isolate-timeout", "200"});
    EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
    EXPECT_EQ(run.err,
        "trelk: warning: track \"faulty\" is silent from bar 1 beat 1 (0:00.0) on: ti_faulty.so"
        " stopped answering its dispatcher\n");
    const Audio lost = read_audio(folder / "lost.wav");
    const Audio bass = read_audio(folder / "bass.wav");
    ASSERT_TRUE(lost.ok && bass.ok);
    EXPECT_EQ(lost.left, bass.left);
    EXPECT_EQ(lost.right, bass.right);
    EXPECT_EQ(behind.Processes(), std::vector<std::string>());
}

TEST_F(IsolationProgram, GarbageFromAnInstrumentIsNamedAliveInProcessAndIsolated)
{
    ScopedVariable fault("TEST_INSTRUMENT_FAULT", "garbage:20");
    std::string said;
    std::vector<float> left, right;
    for (const char* isolate : {"yes", "no"}) {
        SCOPED_TRACE(std::string("--isolate ") + isolate);
        LeftBehind behind;
        RunResult run = Render("duo.json", "garbage.wav", {"--isolate", isolate});
        // The track was heard before its garbage: a warning, not a failure.
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(run.err.rfind("trelk: warning: track \"faulty\" made ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(" samples that are not numbers, the first at "), std::string::npos)
            << run.err;
        const Audio audio = read_audio(folder / "garbage.wav");
        ASSERT_TRUE(audio.ok);
        EXPECT_TRUE(audio.AllFinite());
        // Both ways the user gets the same file and the same words.
        if (said.empty()) {
            said = run.err;
            left = audio.left;
            right = audio.right;
        } else {
            EXPECT_EQ(run.err, said);
            EXPECT_EQ(audio.left, left);
            EXPECT_EQ(audio.right, right);
        }
        EXPECT_EQ(behind.Processes(), std::vector<std::string>());
        EXPECT_EQ(behind.SharedMemory(), std::vector<std::string>());
    }
}

} // namespace
