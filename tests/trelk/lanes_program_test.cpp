// Lanes through the program, with the real synth (and Debian's Nekobi
// where it is installed): a cutoff that opens bar by bar sounds brighter
// bar by bar, a lane at a constant value sounds exactly as the stored
// setting, and a lane that names no knob of its track is refused at its
// place in the song.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 120 BPM, 16 steps a bar: a bar is two seconds.
constexpr int kBar = 88200;

// Each test gets its own fixture object, so its songs, renders and linked instruments sit in its
// own folder. Render is for songs that must succeed and hands back samples; a test that expects a
// refusal or reads the error text calls Trelk itself.
class Lanes : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs the
        // program without its own home folder.
        ASSERT_TRUE(fFolder.BecomeHome());
    }

    // The arguments are taken by value because the common options are inserted in front of them:
    // the program sees the add-on and instrument folders and -q first, then the command.
    // Instruments are looked for in the folder's vsti, which is where the tests put their links.
    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(),
            {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti", "-q"});
        return run_program(TRELK_PROGRAM, args);
    }

    // Renders the song to 32-bit float and reads it back.
    Audio Render(const std::string& song, const std::string& name = "out")
    {
        // One name serves both the song and the sound file, so rendering again under the same name
        // replaces both. The samples returned earlier are not affected.
        const std::string path = fFolder.Write(name + ".json", song);
        RunResult run = Trelk({"render", path, "-b", "float", "-o", fFolder / (name + ".wav")});
        // ASSERT_EQ needs a function that returns void, so a failed run does not stop here.
        // Callers check ok on the result before they compare samples.
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        return read_audio(fFolder / (name + ".wav"));
    }

    // Nekobi in the test's own folder of instruments; false when it is not
    // installed.
    bool OfferNekobi()
    {
        const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
        // The symlink call also fails when the link is already there, so this can succeed only
        // once in a test.
        return access(kNekobi, R_OK) == 0
            && symlink(kNekobi, (fFolder / "vsti/Nekobi-vst.so").c_str()) == 0;
    }

    TestFolder fFolder;
};

// Each of the first bars of the render sounds brighter than the bar before,
// and the last one at least times as bright as the first.
void ExpectBrighterBarByBar(const Audio& audio, int bars, double times)
{
    // Starting from 0 asks of the first bar only that its centroid is positive; from then on each
    // bar must beat the one before it.
    double before = 0;
    for (int bar = 0; bar < bars; bar++) {
        // The window is exactly one bar: the third bar has index 2 and starts at frame 176400.
        // Callers assert the number of frames first, so that the last window lies within the
        // audio.
        const double centroid = spectral_centroid(audio.left, bar * kBar, kBar, 44100);
        EXPECT_GT(centroid, before) << "bar " << bar + 1;
        before = centroid;
    }
    EXPECT_GT(spectral_centroid(audio.left, (bars - 1) * kBar, kBar, 44100),
        times * spectral_centroid(audio.left, 0, kBar, 44100));
}

// Sixteen notes fill one bar, so the repeat count of a song that plays this line is also its
// length in bars.
const char kLine[] = "A2 A2 A3 A2 C3 A2 D#3 A2 A2 G2 A2 A3 A2 C3 E3 A2";

std::string zp140_song(const std::string& fields, const std::string& pattern,
    const std::string& automation, int repeat)
{
    return R"({"format": "trelk-song", "version": 2, "tempo": 120,
 "tracks": [{"name": "bass", "kind": "Zp140", "settings": {"fields": {)" + fields + R"(}},
   "patterns": {"a": )" + pattern + "}"
        + (automation.empty() ? "" : R"(, "automation": )" + automation) + R"(}],
 "arrangement": [{"play": {"bass": "a"}, "repeat": )" + std::to_string(repeat) + "}]}";
}

TEST_F(Lanes, ACutoffOpeningOverEightBarsSoundsBrighterBarByBar)
{
    // The ramp ends at bar 9, which is the end of the eighth repeat, so the cutoff is still rising
    // in the last bar. Bar 5 starts halfway, at 0.5.
    const Audio audio = Render(zp140_song(
        R"("ZP_resonance": {"float": 0.5}, "ZP_envmod": {"float": 0.1}, "ZP_decay": {"float": 0.5})",
        std::string("\"") + kLine + "\"",
        R"({"cutoff": [{"bar": 1, "value": 0}, {"bar": 9, "value": 1, "curve": "linear"}]})", 8));
    ASSERT_TRUE(audio.ok);
    ASSERT_EQ(audio.frames, 8 * kBar);
    ExpectBrighterBarByBar(audio, 8, 2.0);
}

TEST_F(Lanes, ALaneAtAConstantValueSoundsAsTheStoredSetting)
{
    const std::vector<std::pair<std::string, std::string>> others = {
        {"ZP_cutoff", R"({"float": 0.35})"},
        {"ZP_resonance", R"({"float": 0.7})"},
        {"ZP_envmod", R"({"float": 0.5})"},
        {"ZP_decay", R"({"float": 0.4})"},
    };
    // Each row gives one setting twice: as the typed field stored under its key, and as the plain
    // number a lane takes. Lane numbers are in the knob's own units, which is why dist is 6001 and
    // not a fraction.
    const struct {
        const char* knob;
        const char* key;
        const char* stored;
        const char* value;
    } cases[] = {
        {"tune", "ZP_tune", R"({"int16": 3})", "3"},
        {"cutoff", "ZP_cutoff", R"({"float": 0.62})", "0.62"},
        {"reso", "ZP_resonance", R"({"float": 0.9})", "0.9"},
        {"EnvMod", "ZP_envmod", R"({"float": 0.25})", "0.25"},
        {"decay", "ZP_decay", R"({"float": 0.8})", "0.8"},
        {"delay", "ZP_delay", R"({"float": 0.4})", "0.4"},
        {"feedback", "ZP_feedback", R"({"float": 0.6})", "0.6"},
        {"dist", "ZP_distortion", R"({"float": 6001})", "6001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        // The other knobs stored, and this one stored or left to its lane.
        std::string fields;
        for (const auto& [key, value] : others) {
            // The knob under test is left out here, so the stored song does not name its key twice
            // and the lane songs do not store it at all. At least three other fields remain, so
            // the comma put before the stored one is always valid.
            if (key != c.key)
                fields += (fields.empty() ? "\"" : ", \"") + key + "\": " + value;
        }
        const std::string storedFields
            = fields + ", \"" + c.key + "\": " + c.stored;
        const std::string line = std::string("\"") + kLine + "\"";
        const Audio stored = Render(zp140_song(storedFields, line, "", 2), "stored");
        // The lane becomes the value followed by fifteen dots, one entry for each of the sixteen
        // notes. The song plays twice, so the value must also hold where the pattern starts again.
        std::string lane = c.value;
        for (int s = 1; s < 16; s++)
            lane += " .";
        const Audio inPattern = Render(zp140_song(fields,
            std::string(R"({"steps": )") + line + ", \"" + c.knob + "\": \"" + lane + "\"}", "", 2),
            "pattern");
        const Audio inSong = Render(zp140_song(fields, line,
            std::string("{\"") + c.knob + "\": [{\"bar\": 1, \"value\": " + c.value + "}]}", 2),
            "song");
        ASSERT_TRUE(stored.ok && inPattern.ok && inSong.ok);
        // Two silent renders would be equal too, so the comparisons below mean something only if
        // the stored one is heard.
        EXPECT_GT(stored.Peak(), 0.01f);
        // The samples must match exactly, with no tolerance. Comparing inside EXPECT_TRUE keeps a
        // failure from printing whole vectors of samples.
        EXPECT_TRUE(stored.left == inPattern.left && stored.right == inPattern.right);
        EXPECT_TRUE(stored.left == inSong.left && stored.right == inSong.right);
    }
}

TEST_F(Lanes, ALaneThatTurnsNoKnobOfItsTrackIsRefusedAtItsPlace)
{
    // The places are line and column in the text zp140_song builds. An unknown knob is reported at
    // its key, column 41; a value out of range at the number itself, so 1.5 is found at column 56,
    // inside the lane's string.
    const struct {
        const char* pattern;
        const char* automation;
        const char* place;
        const char* message;
    } cases[] = {
        {R"({"steps": "C3 C3", "cutof": "0.1 0.2"})", "", ":3:41: ",
            "track \"bass\" has no knob \"cutof\"; its knobs are tune, cutoff, reso, EnvMod, "
            "decay, delay, feedback, dist"},
        {R"({"steps": "C3 C3", "cutoff": "0.1 1.5"})", "", ":3:56: ",
            "track \"bass\": 1.5 is outside the range of \"cutoff\", 0 to 1"},
        {R"("C3 C3")", R"({"dist": [{"bar": 1, "value": 50000}]})", ":3:76: ",
            "track \"bass\": 50000 is outside the range of \"dist\", 0 to 49152"},
        {R"("C3 C3")", R"({"tune": [{"bar": 1, "value": -13}]})", ":3:76: ",
            "track \"bass\": -13 is outside the range of \"tune\", -12 to 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(c.automation));
        const std::string path
            = fFolder.Write("bad.json", zp140_song("", c.pattern, c.automation, 1));
        RunResult run = Trelk({"render", path, "-o", fFolder / "bad.wav"});
        EXPECT_EQ(run.exitCode, kExitBadInput);
        EXPECT_NE(run.err.find(path + c.place), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        struct stat info;
        // A refused song must leave no sound file behind. All cases share the name, so a file left
        // by one would fail the later ones as well.
        EXPECT_NE(stat((fFolder / "bad.wav").c_str(), &info), 0);
    }
}

std::string vst_song(const std::string& instrument, const std::string& automation, int repeat)
{
    return R"({"format": "trelk-song", "version": 2, "tempo": 120,
 "tracks": [{"name": "keys", "kind": "VSTi Wrap", "settings": {"fields": {
     "plugin_name": {"string": ")" + instrument + R"("}}},
   "patterns": {"a": "A2 - - - A2 - - - A2 - - - A2 - - -"},
   "automation": )" + automation + R"(}],
 "arrangement": [{"play": {"keys": "a"}, "repeat": )" + std::to_string(repeat) + "}]}";
}

TEST_F(Lanes, AnInstrumentsParametersAreTurnedByNameOrIndex)
{
    // The test instrument names its parameters "P 0", "P 2" (1 has none).
    const std::string instrument = std::string(TRELK_TEST_VST_DIR) + "/ti_3params.so";
    ASSERT_EQ(access(instrument.c_str(), R_OK), 0) << instrument;
    ASSERT_EQ(symlink(instrument.c_str(), (fFolder / "vsti/ti_3params.so").c_str()), 0);
    // Names match whatever their case, and param:N reaches a parameter that has no name. An index
    // past the last one only warns and the render succeeds, while an unknown name is refused with
    // a list of the knobs.
    const struct {
        const char* knob;
        int exitCode;
        const char* says;
    } cases[] = {
        {"P 2", kExitOK, ""},
        {"p 0", kExitOK, ""},
        {"param:1", kExitOK, ""},
        {"param:3", kExitOK,
            "trelk: warning: track \"keys\" has no parameter 3 (it has 3, 0 to 2): its lane"
            " \"param:3\" is ignored\n"},
        {"Cutoff", kExitBadInput,
            ":5:19: track \"keys\" has no knob \"Cutoff\"; its knobs are P 0, param:1, P 2"
            " (or \"param:N\", N from 0 to 2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        const std::string path = fFolder.Write("keys.json",
            vst_song("ti_3params.so",
                std::string("{\"") + c.knob + R"(": [{"bar": 1, "value": 0.5}]})", 1));
        RunResult run = Trelk({"render", path, "-o", fFolder / "keys.wav"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The whole error output is compared, so the first three cases must print nothing. Only
        // the refusal carries the song's path.
        if (c.exitCode == kExitOK)
            EXPECT_EQ(run.err, c.says);
        else
            EXPECT_EQ(run.err, "trelk: " + path + c.says);
    }
}

TEST_F(Lanes, NekobisCutoffOpensByNameAndByIndex)
{
    if (!OfferNekobi())
        GTEST_SKIP() << "Nekobi (dpf-plugins-vst) is not installed";
    // Bar 5 is the end of the fourth repeat, so the cutoff rises through all four bars rendered.
    const std::string ramp = R"([{"bar": 1, "value": 0}, {"bar": 5, "value": 1, "curve": "linear"}])";
    const Audio byName
        = Render(vst_song("Nekobi-vst.so", std::string("{\"Cutoff\": ") + ramp + "}", 4), "name");
    const Audio byIndex
        = Render(vst_song("Nekobi-vst.so", std::string("{\"param:2\": ") + ramp + "}", 4), "index");
    ASSERT_TRUE(byName.ok && byIndex.ok);
    ASSERT_EQ(byName.frames, 4 * kBar);
    EXPECT_TRUE(byName.left == byIndex.left);
    ExpectBrighterBarByBar(byName, 4, 1.5);
}

} // namespace
