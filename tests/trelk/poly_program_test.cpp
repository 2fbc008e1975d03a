// Tracks that play several notes at once in songs ("poly": true): reading
// the key, the stops a poly track's slides get in the timeline, and through
// the program the notes a test instrument receives, the Zp140 that ignores
// it and the version-1 song that may not have it.
#include <ExitCodes.h>
#include <SongFile.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string song_text(int version, const std::string& trackKeys, const std::string& pattern,
    const std::string& kind = "K", const std::string& settings = "")
{
    return R"({"format": "trelk-song", "version": )" + std::to_string(version) + R"(,
 "tracks": [{"name": "keys", "kind": ")" + kind + "\"" + trackKeys + settings
        + R"(, "patterns": {"a": ")" + pattern + R"("}}],
 "arrangement": [{"play": {"keys": "a"}}]})";
}

bool read(const std::string& text, Song* song, SongError* error)
{
    SongDocument document;
    return parse_song(text, "song.json", song, &document, error);
}

TEST(SongPoly, TheKeyIsReadInVersionTwoAndRefusedElsewhere)
{
    struct Case {
        int version;
        const char* keys;
        bool ok;
        bool poly;
        const char* message;
    };
    const Case cases[] = {
        {2, "", true, false, ""},
        {2, R"(, "poly": true)", true, true, ""},
        {2, R"(, "poly": false)", true, false, ""},
        {1, "", true, false, ""},
        {1, R"(, "poly": true)", false, false,
            "\"poly\" is new in version 2 of the song format, and this song says version 1:"
            " write \"version\": 2 to use it"},
        {2, R"(, "poly": 1)", false, false,
            "\"poly\" of track \"keys\" is true (the track plays several notes at once) or false"},
        {2, R"(, "poly": "yes")", false, false,
            "\"poly\" of track \"keys\" is true (the track plays several notes at once) or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << c.keys);
        Song song;
        SongError error;
        const bool ok = read(song_text(c.version, c.keys, "C4"), &song, &error);
        ASSERT_EQ(ok, c.ok) << error.message;
        if (ok) {
            ASSERT_EQ(song.tracks.size(), 1u);
            EXPECT_EQ(song.tracks[0].poly, c.poly);
        } else {
            EXPECT_EQ(error.message, c.message);
            EXPECT_EQ(error.line, 2);
        }
    }
}

// A stop or a start of the timeline: +note for a start, -note - 1 for a
// stop, with its step.
struct NoteEvent {
    int64 step;
    int note;
    bool operator==(const NoteEvent& other) const
    {
        return step == other.step && note == other.note;
    }
};

std::ostream& operator<<(std::ostream& out, const NoteEvent& event)
{
    return out << "{" << event.step << ", " << event.note << "}";
}

const int kStop = -1000;

std::vector<NoteEvent> note_events(const std::string& pattern, bool poly)
{
    Song song;
    SongError error;
    EXPECT_TRUE(read(song_text(2, poly ? R"(, "poly": true)" : "", pattern), &song, &error))
        << error.message;
    Timeline timeline;
    compile_song(song, &timeline);
    timeline.Rewind();
    const double stepLength = trelk_step_length(song.tempo, song.stepsPerBeat);
    std::vector<NoteEvent> events;
    while (const TimelineEvent* event = timeline.Next()) {
        const int64 step = std::llround(double(event->frame) / stepLength);
        if (event->type == TimelineEvent::kStart)
            events.push_back({step, event->noteNumber});
        else if (event->type == TimelineEvent::kStop)
            events.push_back({step, kStop - event->noteNumber});
    }
    return events;
}

// On a poly track a note that slides sounds on beside the next one and
// stops with it: at the rest, at the next note that does not slide, at the
// song's end, once even when it is struck again. Elsewhere a slide has no
// stop of its own (the one-voice tracks end it with the next note).
TEST(SongPoly, ANoteThatSlidesStopsWithTheNoteItSlidInto)
{
    struct Case {
        const char* pattern;
        bool poly;
        std::vector<NoteEvent> events;
    };
    const Case cases[] = {
        {"C4~ E4 .", true, {{0, 60}, {1, 64}, {2, kStop - 64}, {2, kStop - 60}}},
        {"C4~ E4 .", false, {{0, 60}, {1, 64}, {2, kStop - 64}}},
        {"C4~ E4~ G4 A4", true,
            {{0, 60}, {1, 64}, {2, 67}, {3, kStop - 67}, {3, kStop - 60}, {3, kStop - 64},
                {3, 69}, {4, kStop - 69}}},
        {"C4~ E4~ C4 .", true, {{0, 60}, {1, 64}, {2, 60}, {3, kStop - 60}, {3, kStop - 64}}},
        {"C4~ E4", true, {{0, 60}, {1, 64}, {2, kStop - 64}, {2, kStop - 60}}},
        {"C4 - E4 .", true, {{0, 60}, {2, kStop - 60}, {2, 64}, {3, kStop - 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << (c.poly ? " poly" : ""));
        EXPECT_EQ(note_events(c.pattern, c.poly), c.events);
    }
}

class PolyProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fFolder.BecomeHome());
        // Inherited by the program: the test instrument writes the MIDI
        // events it receives there.
        setenv("TI_CALL_LOG", (fFolder / "calls.log").c_str(), 1);
    }

    void TearDown() override { unsetenv("TI_CALL_LOG"); }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(),
            {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti", "-q"});
        return run_program(TRELK_PROGRAM, args);
    }

    RunResult Render(const std::string& song, const std::string& name)
    {
        const std::string path = fFolder.Write(name + ".json", song);
        return Trelk({"render", path, "-b", "float", "-o", fFolder / (name + ".wav")});
    }

    // The MIDI events the test instrument received, but the all notes off
    // the wrapper sends when it loads or silences it.
    std::vector<std::vector<int>> Received()
    {
        std::vector<std::vector<int>> events;
        std::ifstream in(fFolder / "calls.log");
        std::string line;
        const std::string prefix = "ti_synth midi ";
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::istringstream bytes(line.substr(prefix.size()));
            std::vector<int> event(3);
            bytes >> event[0] >> event[1] >> event[2];
            if (event[0] != 0xB0 || event[1] != 123)
                events.push_back(event);
        }
        return events;
    }

    TestFolder fFolder;
};

std::string vst_song(int version, const std::string& keys, const std::string& pattern)
{
    return song_text(version, keys, pattern, "VSTi Wrap",
        R"(, "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}})");
}

// Through the program, a poly song's slide reaches the instrument as two
// notes that sound together, each ended by its own release; without
// "poly" the second note releases the first.
TEST_F(PolyProgram, ASlideIntoANewNoteEndsNeitherNoteUntilItsOwnStop)
{
    const std::string instrument = std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so";
    ASSERT_EQ(access(instrument.c_str(), R_OK), 0) << instrument;
    ASSERT_EQ(symlink(instrument.c_str(), (fFolder / "vsti/ti_synth.so").c_str()), 0);

    RunResult run = Render(vst_song(2, R"(, "poly": true)", "C4~ E4 . G4:0.5 ."), "poly");
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(Received(), (std::vector<std::vector<int>>{{0x90, 60, 127}, {0x90, 64, 127},
        {0x80, 64, 127}, {0x80, 60, 127}, {0x90, 67, 63}, {0x80, 67, 63}}));

    ASSERT_EQ(unlink((fFolder / "calls.log").c_str()), 0);
    run = Render(vst_song(2, "", "C4~ E4 ."), "mono");
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const std::vector<std::vector<int>> mono = Received();
    ASSERT_GE(mono.size(), 3u);
    EXPECT_EQ(mono[0], (std::vector<int>{0x90, 60, 127}));
    EXPECT_EQ(mono[1][0], 0x80) << "the second note releases the first";
    EXPECT_EQ(mono[1][1], 60);
    EXPECT_EQ(mono[2], (std::vector<int>{0x90, 64, 127}));
}

// The Zp140 stays one voice: "poly" changes nothing of its sound.
TEST_F(PolyProgram, TheZp140IgnoresPoly)
{
    const std::string pattern = "C3~ E3 . G3~ C4 - . A2";
    ASSERT_EQ(Render(song_text(2, "", pattern, "Zp140"), "mono").exitCode, kExitOK);
    ASSERT_EQ(Render(song_text(2, R"(, "poly": true)", pattern, "Zp140"), "poly").exitCode,
        kExitOK);
    const Audio mono = read_audio(fFolder / "mono.wav");
    const Audio poly = read_audio(fFolder / "poly.wav");
    ASSERT_TRUE(mono.ok && poly.ok);
    EXPECT_GT(mono.Peak(), 0.01f);
    EXPECT_TRUE(mono.left == poly.left && mono.right == poly.right);
}

TEST_F(PolyProgram, AVersionOneSongWithPolyIsRefused)
{
    RunResult run = Render(song_text(1, R"(, "poly": true)", "C3", "Zp140"), "old");
    EXPECT_EQ(run.exitCode, kExitBadInput);
    EXPECT_NE(run.err.find("write \"version\": 2 to use it"), std::string::npos) << run.err;
}

} // namespace
