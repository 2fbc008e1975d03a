// Tracks lost while the program renders, through the real binary with the
// Tone add-on, whose track says it is lost in the Process call its settings
// name (as the wrapper's track does when its instrument dies): the render
// goes on, the other track is untouched, the lost one is silent from its
// block on, one warning says where, and the exit code says a track was
// lost; and the options that choose how instruments are run.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "ScopedVariable.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// 120 BPM, four steps a beat, four beats a bar.
constexpr double kStep = 5512.5;

// A clean track on the left only and a lead on the right only, eight steps
// of notes each; the lead is lost in its Process call lostAt (0: never).
std::string pair_song(int lostAt)
{
    const std::string lost = lostAt > 0
        ? R"(, "settings": {"fields": {"tone_lost_at": {"int32": )" + std::to_string(lostAt)
            + "}}}"
        : "";
    return R"({"format": "trelk-song", "version": 1, "tempo": 120, "tail": 0,
 "tracks": [{"name": "clean", "kind": "Tone", "pan": -1, "patterns": {"a": "A4 C5 E5 A5 A4 C5 E5 A5"}},
   {"name": "lead", "kind": "Tone", "pan": 1)" + lost + R"(,
    "patterns": {"a": "E4 G4 B4 E5 E4 G4 B4 E5 E4 G4 B4 E5 E4 G4 B4 E5"}}],
 "arrangement": [{"play": {"clean": "a", "lead": "a"}, "repeat": 2}]})";
}

std::string duration_text(int64_t frames)
{
    const double seconds = frames / 44100.0;
    const int minutes = static_cast<int>(seconds / 60);
    char text[32];
    snprintf(text, sizeof(text), "%d:%04.1f", minutes, seconds - minutes * 60);
    return text;
}

// The frame after the last sample that is not silence; 0 for none.
int64_t silent_from(const std::vector<float>& samples)
{
    int64_t end = static_cast<int64_t>(samples.size());
    while (end > 0 && samples[end - 1] == 0.0f)
        end--;
    return end;
}

TEST(LostTracksProgram, ARenderGoesOnWithoutTheLostTrackAndSaysWhereItWasLost)
{
    TestFolder folder;
    const std::string whole = folder.Write("whole.json", pair_song(0));
    const std::string reference = folder / "whole.wav";
    RunResult run = trelk({"render", whole, "-o", reference, "-b", "float", "-q"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio expected = read_audio(reference);
    ASSERT_TRUE(expected.ok);

    // One job and a pool of them: a track lost on a pool's thread is lost
    // at the block that thread was at.
    for (int lostAt : {3, 17}) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string("lost at call ") + std::to_string(lostAt) + ", jobs "
                + jobs);
            const std::string song = folder.Write("lost.json", pair_song(lostAt));
            const std::string wav = folder / "lost.wav";
            run = trelk({"render", song, "-o", wav, "-b", "float", "-j", jobs});
            EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
            EXPECT_NE(run.out.find("wrote " + wav), std::string::npos) << run.out;
            const Audio audio = read_audio(wav);
            ASSERT_TRUE(audio.ok) << "the render is written";
            ASSERT_EQ(audio.frames, expected.frames);
            EXPECT_EQ(audio.left, expected.left) << "the clean track is untouched";

            const int64_t lost = silent_from(audio.right);
            ASSERT_GT(lost, 0) << "the lead was heard before it was lost";
            ASSERT_LT(lost, audio.frames);
            for (int64_t i = 0; i < lost; i++)
                ASSERT_EQ(audio.right[i], expected.right[i]) << "frame " << i;
            const int64_t step = static_cast<int64_t>(lost / kStep);
            const std::string where = "bar " + std::to_string(step / 16 + 1) + " beat "
                + std::to_string(step % 16 / 4 + 1) + " (" + duration_text(lost) + ")";
            EXPECT_EQ(run.err,
                "trelk: warning: track \"lead\" is silent from " + where
                    + " on: tone.so stopped answering\n");
        }
    }
}

TEST(LostTracksProgram, AMidiFileSaysTheTimeATrackWasLostAt)
{
    TestFolder folder;
    // One long note: the Tone track is lost in its fifth call.
    const std::string settings
        = folder.Write("lost.json", R"({"fields": {"tone_lost_at": {"int32": 5}}})");
    std::string midi;
    {
        // A format-0 file of one note of two seconds at 120 BPM.
        const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M',
            'T', 'r', 'k', 0, 0, 0, 13, 0, 0x90, 69, 100, 0x83, 0x00, 0x80, 69, 0, 0, 0xff,
            0x2f, 0};
        midi.assign(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }
    const std::string file = folder.Write("tune.mid", midi);
    const std::string wav = folder / "tune.wav";
    RunResult run = trelk({"render", file, "--track", "Tone", "--settings", settings, "-o", wav,
        "-b", "float", "--tail", "0", "-q"});
    EXPECT_EQ(run.exitCode, kExitTrackLost) << run.err;
    const Audio audio = read_audio(wav);
    ASSERT_TRUE(audio.ok);
    const int64_t lost = silent_from(audio.left);
    ASSERT_GT(lost, 0);
    EXPECT_EQ(run.err,
        "trelk: warning: track \"Tone\" is silent from " + duration_text(lost)
            + " on: tone.so stopped answering\n");
}

// What a render does unless told otherwise: docs/trelk.md says why.
const char* const kRenderIsolatesText = "tone: isolate yes, 1000 ms";

TEST(LostTracksProgram, TheOptionWinsOverTheVariableWhichWinsOverTheDefault)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_song("A4"));
    ScopedVariable says("TRELK_TONE_SAYS_ISOLATION", "1");
    const struct {
        const char* variable;
        std::vector<std::string> options;
        const char* expected;
    } cases[] = {
        {nullptr, {}, kRenderIsolatesText},
        {"no", {}, "tone: isolate no, 1000 ms"},
        {"yes", {}, "tone: isolate yes, 1000 ms"},
        {"", {}, kRenderIsolatesText},
        {"yes", {"--isolate", "no"}, "tone: isolate no, 1000 ms"},
        {"no", {"--isolate", "yes", "--isolate-timeout", "250"}, "tone: isolate yes, 250 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable != nullptr ? c.variable : "(unset)") + " "
            + (c.options.empty() ? "" : c.options[1]));
        ScopedVariable variable("TRELK_ISOLATE", c.variable);
        std::vector<std::string> args = {"render", song, "-o", folder / "out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = trelk(args);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(run.err.find(std::string(c.expected) + "\n"), std::string::npos) << run.err;
    }
}

TEST(LostTracksProgram, AnIsolationThatIsNeitherYesNorNoIsAUsageError)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_song("A4"));
    const std::string wav = folder / "out.wav";
    {
        ScopedVariable variable("TRELK_ISOLATE", "maybe");
        RunResult run = trelk({"render", song, "-o", wav});
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err, "trelk: TRELK_ISOLATE=maybe: give yes or no (or --isolate yes|no)\n");
    }
    for (std::vector<std::string> options :
        {std::vector<std::string>{"--isolate", "maybe"}, {"--isolate-timeout", "0"},
            {"--isolate-timeout", "soon"}}) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        std::vector<std::string> args = {"render", song, "-o", wav};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = trelk(args);
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_NE(run.err.find(options[0]), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder.Entries().size(), 1u) << "nothing but the song";
}

} // namespace
