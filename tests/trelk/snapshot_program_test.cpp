// trelk snapshot, the real program without a display: the Zp140 track's
// knob panel and the wrapper's instrument window with the slider view of
// the three-parameter test instrument, drawn into PNG files and compared
// pixel for pixel, within a small tolerance, with the fixtures in
// tests/trelk/snapshots/ (TRELK_UPDATE_SNAPSHOTS=1 rewrites them: see
// png_image.h); and what it refuses, leaving the output as it was.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TestFolder.h"
#include "png_image.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kFixtures = TRELK_SOURCE_DIR "/tests/trelk/snapshots/";
// As the drawing tests compare with theirs: levels a channel may differ by,
// and the share of pixels that may differ by more.
constexpr int kTolerance = 8;
constexpr double kShare = 0.002;

// A bass line on the synth with the settings of a sound, and keys on the
// three-parameter test instrument with its three values.
const char* const kSong = R"({
  "format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [
    {"name": "bass", "kind": "Zp140",
     "settings": {"fields": {"ZP_tune": {"int16": 5}, "ZP_cutoff": {"float": 0.5},
       "ZP_resonance": {"float": 0.75}, "ZP_envmod": {"float": 0.25},
       "ZP_decay": {"float": 0.6}, "ZP_delay": {"float": 0.3},
       "ZP_feedback": {"float": 0.4}, "ZP_distortion": {"float": 8192}}},
     "patterns": {"a": "C3 . G3 ."}},
    {"name": "keys", "kind": "VSTi Wrap",
     "settings": {"fields": {"plugin_name": {"string": "ti_3params.so"},
       "instrument_preset": {"message": {"fields": {
         "floats": {"raw": "AACAPgAAAD8AAEA/"}}}}}},
     "patterns": {"a": "C5 - . ."}}
  ],
  "arrangement": [{"play": {"bass": "a", "keys": "a"}}]
})";

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fFolder.BecomeHome());
        ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_3params.so",
                      (fFolder / "vsti/ti_3params.so").c_str()),
            0);
        fSong = fFolder.Write("song.json", kSong);
        // The program draws without a display, whatever the test's is.
        unsetenv("DISPLAY");
    }

    RunResult Run(const std::string& track, const std::string& output)
    {
        return run_program(TRELK_PROGRAM, {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti",
                                              fFolder / "vsti", "snapshot", fSong, "--track",
                                              track, "-o", output});
    }

    TestFolder fFolder;
    std::string fSong;
};

TEST_F(Snapshot, TheKnobPanelAndTheSliderViewAreDrawnAsTheFixturesShow)
{
    const struct {
        const char* track;
        const char* fixture;
        const char* said;
    } cases[] = {
        {"bass", "zp140-panel.png", "the panel of track \"bass\""},
        {"keys", "ti-3params-window.png", "the window of track \"keys\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        const std::string output = fFolder / (std::string(c.track) + ".png");
        RunResult result = Run(c.track, output);
        ASSERT_EQ(result.exitCode, kExitOK) << result.err;
        EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
        const std::string fixture = std::string(kFixtures) + c.fixture;
        if (pixels::UpdatingFixtures()) {
            ASSERT_TRUE(pixels::CopyFile(output, fixture)) << fixture;
            continue;
        }
        pixels::Image actual = pixels::Read(output);
        pixels::Image expected = pixels::Read(fixture);
        ASSERT_FALSE(expected.Empty()) << "no fixture " << fixture
                                       << " (TRELK_UPDATE_SNAPSHOTS=1 writes it)";
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        EXPECT_LE(pixels::CountDifferent(actual, expected, kTolerance),
            long(kShare * actual.width * actual.height) + 1)
            << output << " differs from " << fixture;
        EXPECT_NE(result.out.find(std::to_string(actual.width) + " by "
                      + std::to_string(actual.height) + " pixels"),
            std::string::npos)
            << result.out;
    }
}

// What is refused leaves the output as it was: an existing file keeps its
// bytes, and no temporary file is left beside it.
TEST_F(Snapshot, ATrackNotInTheSongOrAnOutputThatCannotBeWrittenChangeNothing)
{
    const std::string kept = fFolder.Write("kept.png", "not a picture");
    RunResult result = Run("lead", kept);
    EXPECT_EQ(result.exitCode, kExitUsage);
    EXPECT_NE(result.err.find("no track \"lead\" in the song (its tracks: \"bass\", \"keys\")"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(slurp(kept), "not a picture");

    result = Run("bass", fFolder / "no-folder/bass.png");
    EXPECT_EQ(result.exitCode, kExitOutput) << result.err;
    result = Run("bass", fFolder.Path());
    EXPECT_EQ(result.exitCode, kExitOutput) << result.err;
    EXPECT_EQ(fFolder.Entries(),
        (std::vector<std::string>{"cache", "data", "kept.png", "song.json", "vsti"}));
}

} // namespace
