// Reading songs: the structure, the step notation, and errors that point at
// the line and column of what is wrong.
#include <SongFile.h>

#include <gtest/gtest.h>

namespace {

// The pattern each track of the song plays in section s, -1 for none.
std::vector<int32> patterns_of(const Song& song, size_t s)
{
    // One entry for each track, in the order of the song's tracks. The section s must exist, as
    // the vector does not check its index.
    std::vector<int32> patterns;
    for (size_t t = 0; t < song.tracks.size(); t++)
        patterns.push_back(song.arrangement[s].PatternOf(static_cast<int32>(t)));
    return patterns;
}

// Shared by the reading and the resaving tests. Pattern "a" is one string and "b" a list of
// strings, so both notations are read; the lead has no gain, pan or settings, which leaves the
// defaults to be seen.
const char* const kSong = R"({
  "format": "trelk-song",
  "version": 1,
  "title": "Test",
  "comment": ["two tracks", "three sections"],
  "tempo": 125,
  "steps-per-beat": 4,
  "tail": 1.5,
  "tracks": [
    {"name": "bass", "kind": "Zp140", "gain": 0.75, "pan": -0.5,
     "settings": {"fields": {"ZP_cutoff": {"float": 0.25}, "ZP_tune": {"int16": -3}}},
     "patterns": {"a": "C2 - | . D#3:0.5~ Eb3", "b": ["G#-1", ".", "-"]}},
    {"name": "lead", "kind": "VSTi Wrap", "patterns": {"x": "A4"}}
  ],
  "arrangement": [
    {"play": {"bass": "a", "lead": "x"}, "repeat": 2},
    {"play": {"bass": "b"}, "tempo": 130},
    {"length": 8, "comment": "a pause"}
  ]
})";

TEST(SongFile, ReadsEveryPartOfASong)
{
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "test.json", &song, &document, &error)) << error.Text();
    EXPECT_EQ(song.title, "Test");
    EXPECT_EQ(song.tempo, 125);
    EXPECT_EQ(song.stepsPerBeat, 4);
    EXPECT_EQ(song.tail, 1.5);
    // The sizes are checked with ASSERT, here and below, because the lines after them index the
    // vectors.
    ASSERT_EQ(song.tracks.size(), 2u);

    const SongTrack& bass = song.tracks[0];
    EXPECT_EQ(bass.kind, "Zp140");
    EXPECT_FLOAT_EQ(bass.gain, 0.75f);
    EXPECT_FLOAT_EQ(bass.pan, -0.5f);
    ASSERT_TRUE(bass.hasSettings);
    float cutoff = 0;
    int16 tune = 0;
    EXPECT_EQ(bass.settings.FindFloat("ZP_cutoff", &cutoff), B_OK);
    // 0.25 has an exact float value, so plain equality holds after the trip through JSON text.
    EXPECT_EQ(cutoff, 0.25f);
    EXPECT_EQ(bass.settings.FindInt16("ZP_tune", &tune), B_OK);
    EXPECT_EQ(tune, -3);
    EXPECT_FALSE(song.tracks[1].hasSettings);
    // The lead gives no gain, so this is the default.
    EXPECT_EQ(song.tracks[1].gain, 1.0f);

    ASSERT_EQ(bass.patterns.size(), 2u);
    const std::vector<SongStep>& a = bass.patterns[0].steps;
    ASSERT_EQ(a.size(), 5u); // the bar line is not a step
    EXPECT_EQ(a[0].kind, SongStep::kNote);
    // Middle C is C4 = 60, so a note is 12 * (octave + 1) + semitone: C2 is 12 * 3 + 0 = 36.
    EXPECT_EQ(a[0].note, 36);
    EXPECT_EQ(a[0].volume, 1.0f);
    EXPECT_EQ(a[1].kind, SongStep::kTie);
    EXPECT_EQ(a[2].kind, SongStep::kRest);
    // D#3 is 12 * 4 + 3 = 51. The Eb3 of the next step is the same key spelt with a flat, but
    // without the volume and the slide mark.
    EXPECT_EQ(a[3].note, 51);
    EXPECT_FLOAT_EQ(a[3].volume, 0.5f);
    EXPECT_TRUE(a[3].slide);
    EXPECT_EQ(a[4].note, 51);
    EXPECT_FALSE(a[4].slide);
    const std::vector<SongStep>& b = bass.patterns[1].steps;
    ASSERT_EQ(b.size(), 3u);
    // In "G#-1" the minus belongs to the octave and is not a tie: 12 * 0 + 8 = 8.
    EXPECT_EQ(b[0].note, 8);

    ASSERT_EQ(song.arrangement.size(), 3u);
    // The numbers are indexes into each track's own patterns: 0 is "a" for the bass and "x" for
    // the lead.
    EXPECT_EQ(patterns_of(song, 0), (std::vector<int32>{0, 0}));
    EXPECT_EQ(song.arrangement[0].repeat, 2);
    EXPECT_EQ(song.arrangement[0].length, 5); // the longest pattern played
    EXPECT_EQ(patterns_of(song, 1), (std::vector<int32>{1, -1}));
    EXPECT_EQ(song.arrangement[1].tempo, 130);
    EXPECT_EQ(patterns_of(song, 2), (std::vector<int32>{-1, -1}));
    EXPECT_EQ(song.arrangement[2].length, 8);
    // Repeats count: the 5 steps of the first section twice, the 3 of pattern "b" once and the
    // pause of 8 make 21.
    EXPECT_EQ(song.CountSteps(), 2 * 5 + 3 + 8);
}

TEST(SongFile, NoteNames)
{
    struct Case {
        const char* name;
        int note; // -1: not a note
    };
    // An accidental may cross the octave: B#3 is 59 + 1 = 60 and Cb4 is 60 - 1 = 59. The result
    // must stay within 0 to 127, so G#9 (128) and Cb-1 (-1) are refused. The letter may be of
    // either case but the flat sign is a small b: "bb2" is 47 - 1 = 46, "CB4" is no note.
    const Case kCases[] = {
        {"C4", 60}, {"A4", 69}, {"a4", 69}, {"C-1", 0}, {"G9", 127}, {"C#4", 61},
        {"Db4", 61}, {"Eb3", 51}, {"B#3", 60}, {"Cb4", 59}, {"bb2", 46}, {"A1", 33},
        {"H2", -1}, {"C10", -1}, {"G#9", -1}, {"Cb-1", -1}, {"C-2", -1}, {"C", -1},
        {"4", -1}, {"C#", -1}, {"C4#", -1}, {"CB4", -1}, {"", -1}, {"C 4", -1},
    };
    for (const Case& c : kCases) {
        int32 note = -1;
        bool ok = parse_note_name(c.name, &note);
        EXPECT_EQ(ok, c.note >= 0) << c.name;
        if (c.note >= 0) {
            EXPECT_EQ(note, c.note) << c.name;
        }
    }
    // Each MIDI note must come back from its own name, which ties the two functions to the same
    // octave numbering.
    for (int32 n = 0; n < 128; n++) {
        int32 back = -1;
        ASSERT_TRUE(parse_note_name(note_name(n), &back)) << note_name(n);
        EXPECT_EQ(back, n);
    }
    EXPECT_EQ(note_name(60), "C4");
    // The round trip would pass with flats as well; this pins the spelling with sharps.
    EXPECT_EQ(note_name(70), "A#4");
}

std::string with_steps(const std::string& steps)
{
    return R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K",
 "patterns": {"a": )" + steps + R"(}}], "arrangement": [{"play": {"t": "a"}}]})";
}

// Numbered names keep the fields distinct, so a count of 1025 meets the limit of 1024 and not the
// error for a key given twice.
std::string many_fields(int count)
{
    std::string fields;
    for (int i = 0; i < count; i++)
        fields += (i ? ", \"f" : "\"f") + std::to_string(i) + "\": {\"int8\": 1}";
    return fields;
}

// Each bad song fails with a message that names the place of the fault.
TEST(SongFile, ErrorsNameTheLineAndColumn)
{
    struct Case {
        std::string text;
        int line;
        int column;
        const char* message; // a part of it
    };
    // Lines and columns count from 1. A wrong value or an unknown key is reported at the value, a
    // key given twice at its second appearance, and a missing key at the brace of the object that
    // lacks it. In the nesting cases the song's own object is level 1, so 255 brackets reach level
    // 256 and the 256th, at column 7 + 255, is refused.
    const Case kCases[] = {
        {"{\n  \"format\": \"trelk-song\",\n  \"version\": 1,,\n}", 3, 16, "syntax error"},
        {"", 1, 1, "unexpected end of input"},
        {"{\"format\": \"trelk-song\", \"version\": 1, \"tracks\": [", 1, 51, "unexpected end"},
        {"[1, 2]", 1, 1, "a song is a JSON object"},
        {"{\"version\": 1}", 1, 1, "not a Trelk song"},
        {"{\"format\": \"trelk-song\"}", 1, 1, "needs its \"version\""},
        {"{\"format\": \"trelk-song\", \"version\": 3}", 1, 37, "newer than this trelk"},
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"tempo\": \"fast\"}", 2, 11,
            "\"tempo\" is a number"},
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"tempo\": 5}", 2, 11, "out of range"},
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"temp\": 120}", 2, 10,
            "unknown key \"temp\""},
        {"{\"format\": \"trelk-song\", \"version\": 1, \"tempo\": 1, \"tempo\": 2}", 1, 52,
            "\"tempo\" is given twice"},
        {"{\"format\": \"trelk-song\", \"version\": 1, \"tracks\": []}", 1, 1,
            "no \"arrangement\""},
        {with_steps("\"C2 D2 X9\""), 2, 27, "step 3 \"X9\""},
        {with_steps("\"C2 D2:1.5\""), 2, 24, "volume"},
        {with_steps("[\"C2\", \"C2~~\"]"), 2, 27, "step 2"},
        {with_steps("[\"C2\", 3]"), 2, 27, "a step is a string"},
        {with_steps("\"\""), 2, 20, "has no steps"},
        {with_steps("{}"), 2, 20, "is a string of steps"},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K"}],
 "arrangement": [{"play": {"u": "a"}}]})", 2, 33, "no track is named \"u\""},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K"}],
 "arrangement": [{"play": {"t": "a"}}]})", 2, 33, "has no pattern \"a\""},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K"}],
 "arrangement": [{}]})", 2, 18, "plays nothing"},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K"},
 {"name": "t", "kind": "K"}], "arrangement": [{"length": 1}]})", 2, 11, "two tracks are named"},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t"}],
 "arrangement": [{"length": 1}]})", 1, 51, "needs a \"kind\""},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K",
 "settings": {"fields": {"x": {"int8": 300}}}}], "arrangement": [{"length": 1}]})", 2, 40,
            "out of range for int8"},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K",
 "settings": {"fields": {"x": {"flaot": 1}}}}], "arrangement": [{"length": 1}]})", 2, 41,
            "unknown field type \"flaot\""},
        {R"({"format": "trelk-song", "version": 1, "tracks": [],
 "arrangement": [{"length": 65536, "repeat": 100000}]})", 2, 18, "more than 24 hours"},
        // Nesting: 256 levels are read (the error is the unknown key), the
        // bracket that opens level 257 is refused.
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"x\": " + std::string(255, '[')
                + std::string(255, ']') + "}", 2, 7, "unknown key \"x\""},
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"x\": " + std::string(300, '[')
                + std::string(300, ']') + "}", 2, 7 + 255, "nested more than 256 deep"},
        // Brackets in strings do not count.
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"x\": [\"[[[\\\"\", "
                + std::string(300, '[') + "}", 2, 17 + 254, "nested more than 256 deep"},
        {"{\"format\": \"trelk-song\", \"version\": 1,\n \"tempo\": -1e400}", 2, 11,
            "number overflow parsing '-1e400'"},
        // Keys with the characters a pointer escapes are found again.
        {R"({"format": "trelk-song", "version": 1, "a/b~": 1, "a\/b~": 2})", 1, 51,
            "key \"a/b~\" is given twice"},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K",
 "settings": {"fields": {"a/~1": {"flaot": 1}}}}], "arrangement": [{"length": 1}]})", 2, 44,
            "unknown field type \"flaot\""},
        {R"({"format": "trelk-song", "version": 1, "tracks": [{"name": "t", "kind": "K",
 "settings": {"fields": {)" + many_fields(1025) + R"(}}}], "arrangement": [{"length": 1}]})", 2,
            25, "at most 1024 fields"},
    };
    for (const Case& c : kCases) {
        // Made anew for each case, so no place or message of an earlier case can satisfy the
        // checks.
        Song song;
        SongDocument document;
        SongError error;
        EXPECT_FALSE(parse_song(c.text, "bad.json", &song, &document, &error)) << c.text;
        EXPECT_EQ(error.file, "bad.json");
        EXPECT_EQ(error.line, c.line) << c.text << "\n" << error.Text();
        EXPECT_EQ(error.column, c.column) << c.text << "\n" << error.Text();
        EXPECT_NE(error.message.find(c.message), std::string::npos)
            << c.text << "\n" << error.Text();
        // The JSON library starts the text of its exceptions with a tag holding this word; it must
        // not reach the user.
        EXPECT_EQ(error.message.find("json.exception"), std::string::npos) << error.message;
    }
}

TEST(SongFile, ColumnsCountCharactersNotBytes)
{
    int line = 0, column = 0;
    // The offset 19 is that of x, counted in bytes from 0. Each \xC3\xA9 is one character of two
    // bytes, so 19 - 2 = 17 characters come before x and its column is 18. The letter after \xA9
    // must not be a hex digit, or the escape would take it in.
    JsonPositions::LineAndColumn("{\"titre\": \"\xC3\xA9t\xC3\xA9\", x", 19, &line, &column);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 18);
}

TEST(SongFile, MissingFileIsUnreadable)
{
    Song song;
    SongDocument document;
    SongError error;
    // Starts false, so that the true below can only come from load_song.
    bool unreadable = false;
    EXPECT_FALSE(load_song("/nonexistent/song.json", &song, &document, &error, &unreadable));
    EXPECT_TRUE(unreadable);
    // With no text to point into, the message gives the file and the system's reason, without a
    // line and column.
    EXPECT_EQ(error.Text(), "/nonexistent/song.json: cannot be read: No such file or directory");
}

// Resaving replaces each track's settings and leaves the rest as written.
TEST(SongFile, ResaveReplacesOnlyTheSettings)
{
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "test.json", &song, &document, &error)) << error.Text();
    // One message for each track, in the order of the song's tracks.
    std::vector<BMessage> settings(2);
    settings[0].AddFloat("ZP_cutoff", 0.5f);
    settings[1].AddString("plugin_name", "amsynth.so");
    std::string text = resave_song(document, settings);

    Song again;
    SongDocument againDocument;
    // Reading the text again shows that the resaved song is itself a valid one.
    ASSERT_TRUE(parse_song(text, "again.json", &again, &againDocument, &error)) << error.Text();
    float cutoff = 0;
    EXPECT_EQ(again.tracks[0].settings.FindFloat("ZP_cutoff", &cutoff), B_OK);
    EXPECT_EQ(cutoff, 0.5f);
    // The settings are replaced as a whole and not merged: a field that the new message lacks is
    // gone.
    EXPECT_FALSE(again.tracks[0].settings.HasInt16("ZP_tune"));
    EXPECT_TRUE(again.tracks[1].hasSettings);
    EXPECT_TRUE(again.tracks[1].settings.HasString("plugin_name"));

    // The original document with only the two settings exchanged. An ordered_json object compares
    // its keys in order too, so the resave must also keep the order of the file; the lead had no
    // settings, so there the key goes last.
    ordered_json expected = document.json;
    expected["tracks"][0]["settings"] = message_to_json(settings[0]);
    expected["tracks"][1]["settings"] = message_to_json(settings[1]);
    EXPECT_EQ(againDocument.json, expected);
}

} // namespace
