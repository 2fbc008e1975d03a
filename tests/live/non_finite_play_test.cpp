// trelk play names a track that made samples which are not numbers, as
// render does, once the song has played: a Tone track (a sine per note)
// whose level is not a number, against a JACK server of the test's own.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "JackServer.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <string>

namespace {

TEST(NonFinitePlay, ATrackOfSamplesThatAreNotNumbersIsNamedOnceTheSongHasPlayed)
{
    JackServer server(256);
    if (!server.Ready())
        GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    TestFolder folder;
    const std::string song = folder.Write("song.json", R"({"format": "trelk-song",
      "version": 1, "tempo": 240,
      "tracks": [{"name": "clean", "kind": "Tone", "patterns": {"a": "A4 C5"}},
        {"name": "lead", "kind": "Tone",
         "settings": {"fields": {"tone_level": {"float": "nan"}}}, "patterns": {"a": "- E5"}}],
      "arrangement": [{"play": {"clean": "a", "lead": "a"}}]})");
    RunOptions options;
    options.timeoutSeconds = 60;
    RunResult run = run_program(TRELK_PROGRAM,
        {"--add-ons", TRELK_TONE_ADDON_DIR, "play", song, "--no-connect", "-q"}, options);
    EXPECT_EQ(run.exitCode, kExitOK) << run.err;
    // The second step of four a beat at 240 BPM starts at 1/16 s.
    EXPECT_NE(run.err.find("trelk: warning: track \"lead\" made no sound but 5514 samples that"
                           " are not numbers, the first at 0:00.1 (frame 2756)"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("\"clean\""), std::string::npos) << run.err;
}

} // namespace
