// Lanes in songs: a knob's value step by step beside a pattern's steps, and
// over the whole song in points ("automation"); "beats-per-bar"; version 2,
// and version-1 songs that cannot have them. Bad lanes and points are
// refused at the line and column of the entry at fault, and a resave
// through the real synth gives the lanes back exactly.
#include <SongFile.h>

#include <gtest/gtest.h>

#ifdef TRELK_PROGRAM
#include <ExitCodes.h>

#include "RunProgram.h"
#include "TestFolder.h"
#endif

#include <algorithm>
#include <filesystem>

namespace {

// A song whose pattern "a" is an object of four steps and what line 3
// holds: lanes (a lane's text starts at column 12 when the line begins
// with "cutoff": "), and the pattern's closing brace. The song is 8 steps.
std::string pattern_lanes(const std::string& line3)
{
    return R"({"format": "trelk-song", "version": 2,
 "tracks": [{"name": "t", "kind": "K", "patterns": {"a": {"steps": "C2 D2 E2 F2",
)" + line3 + R"(}}],
 "arrangement": [{"play": {"t": "a"}, "repeat": 2}]})";
}

// A song of 32 steps (two bars of 16: it ends at bar 3) whose track's
// automation is the value on line 3, from column 15.
std::string song_automation(const std::string& value, const std::string& songKeys = "")
{
    return R"({"format": "trelk-song", "version": 2)" + songKeys + R"(,
 "tracks": [{"name": "t", "kind": "K", "patterns": {"a": "C2 D2 E2 F2"},
"automation": )" + value + R"(}],
 "arrangement": [{"play": {"t": "a"}, "repeat": 8}]})";
}

bool read(const std::string& text, Song* song, SongError* error)
{
    SongDocument document;
    return parse_song(text, "song.json", song, &document, error);
}

TEST(SongLanes, ReadsPatternLanes)
{
    const std::string text = R"({"format": "trelk-song", "version": 2, "beats-per-bar": 3,
 "tracks": [{"name": "t", "kind": "K", "patterns": {
  "a": {"steps": "C2 D2 | E2 F2", "comment": "ignored",
"cutoff": "0.2 > | > 0.8",
"reso": "-3 . | 1e-3 0"},
  "b": {"steps": ["C2", ".", "-"], "param:3": ". 1E+2 -0.5"},
  "c": {"steps": "C2", "x\"\\": "1"},
  "plain": "C2"}}],
 "arrangement": [{"play": {"t": "a"}}]})";
    Song song;
    SongError error;
    ASSERT_TRUE(read(text, &song, &error)) << error.Text();
    EXPECT_EQ(song.version, 2);
    EXPECT_EQ(song.beatsPerBar, 3);
    EXPECT_EQ(song.StepsPerBar(), 12);
    EXPECT_TRUE(song.HasLanes());

    const std::vector<SongPattern>& patterns = song.tracks[0].patterns;
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(patterns[0].steps.size(), 4u);
    ASSERT_EQ(patterns[0].lanes.size(), 2u); // "comment" is no lane
    const SongLane& cutoff = patterns[0].lanes[0];
    EXPECT_EQ(cutoff.knob, "cutoff");
    EXPECT_EQ(cutoff.knobIndex, -1);
    EXPECT_EQ(cutoff.place.line, 4);
    EXPECT_EQ(cutoff.place.column, 1);
    using E = SongLaneEntry;
    struct Expected {
        E::Kind kind;
        float value;
        int32 column;
    };
    auto check = [](const SongLane& lane, int32 line, std::vector<Expected> expected) {
        ASSERT_EQ(lane.entries.size(), expected.size()) << lane.knob;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(lane.entries[i].kind, expected[i].kind) << lane.knob << " " << i;
            EXPECT_EQ(lane.entries[i].value, expected[i].value) << lane.knob << " " << i;
            EXPECT_EQ(lane.entries[i].place.line, line) << lane.knob << " " << i;
            EXPECT_EQ(lane.entries[i].place.column, expected[i].column) << lane.knob << " " << i;
        }
    };
    // The bar lines are not entries, and the places skip them.
    check(cutoff, 4,
        {{E::kSet, 0.2f, 12}, {E::kRamp, 0, 16}, {E::kRamp, 0, 20}, {E::kSet, 0.8f, 22}});
    EXPECT_EQ(patterns[0].lanes[1].knob, "reso");
    check(patterns[0].lanes[1], 5,
        {{E::kSet, -3, 10}, {E::kKeep, 0, 13}, {E::kSet, 1e-3f, 17}, {E::kSet, 0, 22}});
    // Lanes beside a list of steps.
    EXPECT_EQ(patterns[1].steps.size(), 3u);
    ASSERT_EQ(patterns[1].lanes.size(), 1u);
    EXPECT_EQ(patterns[1].lanes[0].knob, "param:3");
    check(patterns[1].lanes[0], 6, {{E::kKeep, 0, 48}, {E::kSet, 100, 50}, {E::kSet, -0.5f, 55}});
    // A key with escapes is placed at its opening quote all the same.
    ASSERT_EQ(patterns[2].lanes.size(), 1u);
    EXPECT_EQ(patterns[2].lanes[0].knob, "x\"\\");
    EXPECT_EQ(patterns[2].lanes[0].place.line, 7);
    EXPECT_EQ(patterns[2].lanes[0].place.column, 24);
    EXPECT_TRUE(patterns[3].lanes.empty());

    // An error found later is placed where the reader kept.
    EXPECT_EQ(song_error_at_place("song.json", cutoff.entries[3].place, "out of range").Text(),
        "song.json:4:22: out of range");
}

TEST(SongLanes, ReadsAutomation)
{
    Song song;
    SongError error;
    // Two beats a bar: 8 steps a bar, so the 32 steps end at bar 5, where a
    // point may still be.
    ASSERT_TRUE(read(song_automation(R"({
  "cutoff": [{"bar": 1, "value": 0.1, "curve": "linear", "comment": "from here"},
             {"bar": 2.5, "value": 0.9, "curve": "linear"}, {"bar": 5, "value": -2}],
  "param:0": [{"bar": 4.75, "value": 1}]})",
                     R"(, "beats-per-bar": 2)"),
        &song, &error))
        << error.Text();
    EXPECT_EQ(song.StepsPerBar(), 8);
    const std::vector<SongAutomation>& automation = song.tracks[0].automation;
    ASSERT_EQ(automation.size(), 2u);
    EXPECT_EQ(automation[0].knob, "cutoff");
    EXPECT_EQ(automation[0].place.line, 4);
    EXPECT_EQ(automation[0].place.column, 3);
    using P = SongAutomationPoint;
    ASSERT_EQ(automation[0].points.size(), 3u);
    const P& first = automation[0].points[0];
    EXPECT_EQ(first.bar, 1);
    EXPECT_EQ(first.value, 0.1f);
    EXPECT_EQ(first.curve, P::kLinearCurve);
    EXPECT_EQ(first.place.line, 4); // a point is placed at its value
    EXPECT_EQ(first.place.column, 34);
    EXPECT_EQ(automation[0].points[1].bar, 2.5);
    EXPECT_EQ(automation[0].points[1].value, 0.9f);
    EXPECT_EQ(automation[0].points[2].bar, 5);
    EXPECT_EQ(automation[0].points[2].value, -2.0f);
    EXPECT_EQ(automation[0].points[2].curve, P::kStepCurve); // the default
    EXPECT_EQ(automation[1].knob, "param:0");
    ASSERT_EQ(automation[1].points.size(), 1u);
    EXPECT_EQ(automation[1].points[0].bar, 4.75);
    EXPECT_TRUE(song.HasLanes());
}

// What a version-1 song reads as: bars of four beats, no lanes.
TEST(SongLanes, VersionOneReadsAsBefore)
{
    Song song;
    SongError error;
    ASSERT_TRUE(read(R"({"format": "trelk-song", "version": 1, "steps-per-beat": 3,
 "tracks": [{"name": "t", "kind": "K", "patterns": {"a": "C2 - . D2"}}],
 "arrangement": [{"play": {"t": "a"}}]})",
        &song, &error))
        << error.Text();
    EXPECT_EQ(song.version, 1);
    EXPECT_EQ(song.beatsPerBar, 4);
    EXPECT_EQ(song.StepsPerBar(), 12);
    EXPECT_FALSE(song.HasLanes());
    ASSERT_TRUE(read(song_automation("{}"), &song, &error)) << error.Text();
    EXPECT_EQ(song.beatsPerBar, 4);
    EXPECT_FALSE(song.HasLanes());
}

TEST(SongLanes, BadLanesAndPointsArePlaced)
{
    struct Case {
        std::string text;
        int line;
        int column;
        const char* message; // a part of it
    };
    const std::string v1 = R"({"format": "trelk-song", "version": 1,
 "tracks": [{"name": "t", "kind": "K", )";
    const std::string v1End = R"(}], "arrangement": [{"length": 1}]})";
    const Case kCases[] = {
        // Lanes of the wrong length: the short one at its end, the long one
        // at its first entry too many.
        {pattern_lanes(R"("cutoff": "0.2 0.3 0.4"})"), 3, 23,
            "lane \"cutoff\" of pattern \"a\" has 3 entries for the pattern's 4 steps"},
        {pattern_lanes(R"("cutoff": "0.2 0.3 | 0.4 0.5 0.6 0.7"})"), 3, 30,
            "has 6 entries for the pattern's 4 steps"},
        {pattern_lanes(R"("cutoff": ""})"), 3, 12, "has 0 entries for the pattern's 4 steps"},
        {pattern_lanes(R"("cutoff": "0.2 x . ."})"), 3, 16, "step 2 \"x\": not a lane entry"},
        {pattern_lanes(R"("cutoff": ".5 . . ."})"), 3, 12, "step 1 \".5\": not a lane entry"},
        {pattern_lanes(R"("cutoff": "0.2 0,5 . ."})"), 3, 16, "not a lane entry"},
        {pattern_lanes(R"("cutoff": ". nan . ."})"), 3, 14, "step 2 \"nan\": a value is a finite"},
        {pattern_lanes(R"("cutoff": ". . -Inf ."})"), 3, 16, "finite"},
        {pattern_lanes(R"("cutoff": "1e400 . . ."})"), 3, 12, "finite"},
        // Beyond a float, which holds the value.
        {pattern_lanes(R"("cutoff": ". . . -1e39"})"), 3, 18, "finite"},
        {pattern_lanes(R"("cutoff": "0.2 . > >"})"), 3, 18,
            "step 3 \">\": a ramp needs a number to end at"},
        {pattern_lanes(R"("cutoff": ". > 0.5 ."})"), 3, 14,
            "step 2 \">\": a ramp needs a value to start from"},
        {pattern_lanes(R"("cutoff": "> 0.5 . ."})"), 3, 12, "value to start from"},
        {pattern_lanes(R"("cutoff": 0.5})"), 3, 11, "is a string of one entry a step"},
        {pattern_lanes(R"("": ". . . ."})"), 3, 1, "this one has no name"},
        {R"({"format": "trelk-song", "version": 2, "tracks": [{"name": "t", "kind": "K",
 "patterns": {"a": {"cutoff": "0.5"}}}], "arrangement": [{"length": 1}]})", 2, 20,
            "needs its \"steps\""},
        {R"({"format": "trelk-song", "version": 2, "tracks": [{"name": "t", "kind": "K",
 "patterns": {"a": {"steps": 3}}}], "arrangement": [{"length": 1}]})", 2, 30,
            "or an object of its \"steps\" and lanes"},
        // Points: before bar 1, past the end (bar 3), out of order.
        {song_automation(R"({"cutoff": [{"bar": 0.5, "value": 0.1}]})"), 3, 35,
            "\"bar\" is a number from 1"},
        {song_automation(R"({"cutoff": [{"bar": 1, "value": 0.1}, {"bar": 3.5, "value": 0.2}]})"),
            3, 61, "at bar 3.5 is past the end of the song, which ends at bar 3"},
        {song_automation(R"({"cutoff": [{"bar": 2, "value": 0.1}, {"bar": 1.5, "value": 0.2}]})"),
            3, 61, "at bar 1.5 comes after one at bar 2: the points go in order of bar"},
        {song_automation(R"({"cutoff": [{"bar": 2, "value": 0.1}, {"bar": 2, "value": 0.2}]})"),
            3, 61, "in order of bar"},
        {song_automation(R"({"cutoff": [{"bar": 1, "value": 0.1, "curve": "smooth"}]})"), 3, 61,
            "\"curve\" is \"step\""},
        {song_automation(R"({"cutoff": []})"), 3, 26, "a list of one or more points"},
        {song_automation(R"({"cutoff": [{"bar": 1, "value": 1e39}]})"), 3, 47,
            "\"value\" is a finite number"},
        {song_automation(R"({"cutoff": [{"bar": 1}]})"), 3, 27, "needs its \"value\""},
        {song_automation(R"({"": [{"bar": 1, "value": 0.1}]})"), 3, 16, "this one has no name"},
        {song_automation(R"([{"bar": 1, "value": 0.1}])"), 3, 15,
            "an object from knob names to lists of points"},
        {song_automation("{}", R"(, "beats-per-bar": 33)"), 1, 57, "out of range (1 to 32)"},
        // What version 1 does not have, refused with the way out.
        {v1 + R"("patterns": {"a": {"steps": "C2"}})" + v1End, 2, 58,
            "needs \"version\": 2"},
        {v1 + R"("automation": {"cutoff": [{"bar": 1, "value": 0}]})" + v1End, 2, 54,
            "\"automation\" is new in version 2 of the song format, and this song says version"
            " 1: write \"version\": 2"},
        {R"({"format": "trelk-song", "version": 1, "beats-per-bar": 3, "tracks": []})", 1, 57,
            "write \"version\": 2"},
        {R"({"format": "trelk-song", "version": 3})", 1, 37,
            "newer than this trelk reads (versions 1 to 2)"},
    };
    for (const Case& c : kCases) {
        Song song;
        SongError error;
        EXPECT_FALSE(read(c.text, &song, &error)) << c.text;
        EXPECT_EQ(error.file, "song.json");
        EXPECT_EQ(error.line, c.line) << c.text << "\n" << error.Text();
        EXPECT_EQ(error.column, c.column) << c.text << "\n" << error.Text();
        EXPECT_NE(error.message.find(c.message), std::string::npos)
            << c.text << "\n" << error.Text();
    }
}

// Every example song reads.
TEST(SongLanes, EveryExampleReads)
{
    std::vector<std::string> names;
    for (const auto& entry :
        std::filesystem::directory_iterator(std::string(TRELK_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".json")
            continue;
        Song song;
        SongDocument document;
        SongError error;
        EXPECT_TRUE(load_song(entry.path(), &song, &document, &error)) << error.Text();
        names.push_back(entry.path().filename());
    }
    // The one with lanes among them.
    EXPECT_NE(std::find(names.begin(), names.end(), "acid-sweep.json"), names.end());
}

#ifdef TRELK_PROGRAM

// Resaving through the synth gives back the lanes as written, bar lines,
// order and spelling, and a second resave changes no byte.
TEST(SongLanesProgram, ResaveKeepsTheLanes)
{
    TestFolder folder;
    const std::string text = R"({
  "format": "trelk-song",
  "version": 2,
  "beats-per-bar": 2,
  "tracks": [
    {
      "name": "bass",
      "kind": "Zp140",
      "settings": {"fields": {
        "ZP_name": {"string": "ZP140"}, "ZP_cutoff": {"float": 0.3},
        "ZP_resonance": {"float": 0.7}, "ZP_envmod": {"float": 0.5}, "ZP_decay": {"float": 0.4},
        "ZP_delay": {"float": 0.2}, "ZP_feedback": {"float": 0.3},
        "ZP_distortion": {"float": 1000}, "ZP_tune": {"int16": 0}
      }},
      "patterns": {
        "a": {"steps": "C3 C3 | D#3 .", "reso": "0.9 > | > 0.25", "cutoff": ". 0.125 | . ."},
        "b": "C3 - . ."
      },
      "automation": {
        "decay": [{"bar": 1, "value": 0.25}, {"bar": 1.5, "value": 0.75, "curve": "linear"}],
        "cutoff": [{"bar": 2, "value": 0.5, "curve": "step"}]
      }
    }
  ],
  "arrangement": [{"play": {"bass": "a"}}, {"play": {"bass": "b"}}]
})";
    std::string song = folder.Write("song.json", text);
    std::string resaved = folder / "resaved.json";
    std::vector<std::string> args = {"--add-ons", TRELK_BUILD_ADDON_DIR, "resave", song, "-o",
        resaved};
    RunResult run = run_program(TRELK_PROGRAM, args);
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    ordered_json original = ordered_json::parse(text);
    ordered_json again = ordered_json::parse(slurp(resaved));
    EXPECT_EQ(again, original);
    EXPECT_EQ(again["tracks"][0]["patterns"]["a"].dump(),
        R"({"steps":"C3 C3 | D#3 .","reso":"0.9 > | > 0.25","cutoff":". 0.125 | . ."})");

    std::string twice = folder / "twice.json";
    args[3] = resaved;
    args[5] = twice;
    ASSERT_EQ(run_program(TRELK_PROGRAM, args).exitCode, kExitOK);
    EXPECT_EQ(slurp(twice), slurp(resaved));
}

#endif

} // namespace
