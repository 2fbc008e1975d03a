// Settings a song holds that its track's add-on does not keep (a misspelt
// key, a value of another type) do nothing and vanish at the next resave:
// trelk warns of each, naming the track and the key, with the closest key
// the add-on writes. Through the program, with the real synth and the
// instrument wrapper playing a test instrument.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TestFolder.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class SettingsKeys : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so trelk is not run when the
        // folder could not be prepared.
        ASSERT_TRUE(fFolder.BecomeHome());
    }

    // Puts the options that the runs share in front of args, so a caller starts its list with the
    // subcommand: {"render", path} becomes {"--add-ons", ..., "-q", "render", path}.
    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(),
            {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti", "-q"});
        return run_program(TRELK_PROGRAM, args);
    }

    // Renders and resaves the song; both warn alike, and nothing else.
    std::string Warnings(const std::string& song)
    {
        const std::string path = fFolder.Write("song.json", song);
        RunResult render = Trelk({"render", path, "-o", fFolder / "out.wav"});
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, so they do not
        // compile in a function that returns a string. A warning must leave the exit code at
        // kExitOK.
        EXPECT_EQ(render.exitCode, kExitOK) << render.err;
        RunResult resave = Trelk({"resave", path, "-o", fFolder / "again.json"});
        EXPECT_EQ(resave.exitCode, kExitOK) << resave.err;
        // The text returned stands for both runs, so a caller needs to compare it only once.
        EXPECT_EQ(resave.err, render.err);
        return render.err;
    }

    TestFolder fFolder;
};

// The fields are the members of a JSON object without its braces, separated by commas. They are
// spliced in as they are, quotes included.
std::string zp140_song(const std::string& fields)
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 120,
 "tracks": [{"name": "bass", "kind": "Zp140", "settings": {"fields": {)" + fields + R"(}},
   "patterns": {"a": "A2 C3"}}],
 "arrangement": [{"play": {"bass": "a"}}]})";
}

TEST_F(SettingsKeys, EachKeyTheSynthDoesNotKeepIsNamedWithTheClosestItDoes)
{
    const std::string lost = ": it is not read, and resaving the song drops it";
    // The warnings are the whole error output, in the order of the keys, so a key that should be
    // silent is tested too: ZP_resonance in the first case adds no line. A suggestion follows only
    // where a kept key is close: "ZP_cutof" gets one, "colour" does not.
    const struct {
        const char* fields;
        std::string warnings;
    } cases[] = {
        {R"("ZP_cutof": {"float": 0.5}, "ZP_resonance": {"float": 0.5})",
            "trelk: warning: track \"bass\": the Zp140 add-on keeps no setting \"ZP_cutof\"" + lost
                + "; did you mean ZP_cutoff?\n"},
        {R"("ZP_cutoff": {"double": 0.5}, "zp_tune": {"int16": 2})",
            "trelk: warning: track \"bass\": the Zp140 add-on keeps \"ZP_cutoff\" as a float, not"
            " a double"
                + lost
                + "\ntrelk: warning: track \"bass\": the Zp140 add-on keeps no setting \"zp_tune\""
                + lost + "; did you mean ZP_tune?\n"},
        {R"("ZP_tune": {"int32": 2}, "colour": {"string": "red"})",
            "trelk: warning: track \"bass\": the Zp140 add-on keeps \"ZP_tune\" as an int16, not"
            " an int32"
                + lost + "\ntrelk: warning: track \"bass\": the Zp140 add-on keeps no setting"
                         " \"colour\""
                + lost + "\n"},
        {R"("ZP_delay": {"float": [0.5, 0.25, 0.125]})",
            "trelk: warning: track \"bass\": the Zp140 add-on keeps 1 of the 3 values of"
            " \"ZP_delay\": the others are not read, and resaving the song drops them\n"},
        // Every key the synth writes, of its own type: nothing to say.
        {R"("ZP_name": {"string": "ZP140"}, "ZP_cutoff": {"float": 0.5},
            "ZP_resonance": {"float": 0.5}, "ZP_envmod": {"float": 0.5},
            "ZP_decay": {"float": 0.5}, "ZP_delay": {"float": 0.5},
            "ZP_feedback": {"float": 0.5}, "ZP_distortion": {"float": 1000},
            "ZP_tune": {"int16": -3})",
            ""},
    };
    for (const auto& c : cases) {
        // The checks inside Warnings fail at the same lines for each case; the trace tells which
        // fields were being tried.
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(Warnings(zp140_song(c.fields)), c.warnings);
    }
}

TEST_F(SettingsKeys, ManyStrayKeysAreCountedAfterTheFirstTwenty)
{
    std::string fields;
    // Makes stray0 to stray24; the first goes without the leading comma, which JSON would refuse.
    for (int i = 0; i < 25; i++)
        fields += std::string(i == 0 ? "" : ", ") + "\"stray" + std::to_string(i)
            + "\": {\"float\": 1}";
    const std::string err = Warnings(zp140_song(fields));
    // Each warning is one line: 20 for stray0 to stray19, then one that counts the other 25 - 20 =
    // 5.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 21) << err;
    EXPECT_NE(err.find("no setting \"stray19\""), std::string::npos) << err;
    // The first key past the limit. Its number has two digits on purpose: "stray2" would also be
    // found in the warning of stray2 itself.
    EXPECT_EQ(err.find("stray20"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(
        "\ntrelk: warning: and 5 more settings that the add-ons do not keep\n"))
        << err;
}

TEST_F(SettingsKeys, TheWrappersOwnKeysAreChecked)
{
    // The wrapper plays a test instrument from the test's VSTi folder.
    const std::string instrument = std::string(TRELK_TEST_VST_DIR) + "/ti_2params.so";
    // Stops here with the path if the test instrument is not there; symlink would succeed even
    // with a target that does not exist.
    ASSERT_EQ(access(instrument.c_str(), R_OK), 0) << instrument;
    // symlink makes no folders, so vsti must already stand in the test folder.
    ASSERT_EQ(symlink(instrument.c_str(), (fFolder / "vsti/ti_2params.so").c_str()), 0);
    const std::string song = R"({"format": "trelk-song", "version": 1, "tempo": 120,
 "tracks": [{"name": "keys", "kind": "VSTi Wrap", "settings": {"fields": {
     "plugin_name": {"string": "ti_2params.so"},
     "instrument_presets": {"message": {"fields": {}}}}},
   "patterns": {"a": "A4 C5"}}],
 "arrangement": [{"play": {"keys": "a"}}]})";
    // Only the stray plural is warned of. As the whole output is compared, a warning about
    // plugin_name, which the wrapper does keep, would fail the test.
    EXPECT_EQ(Warnings(song),
        "trelk: warning: track \"keys\": the VSTi Wrap add-on keeps no setting"
        " \"instrument_presets\": it is not read, and resaving the song drops it; did you mean"
        " instrument_preset?\n");
}

} // namespace
