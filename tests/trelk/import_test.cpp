// trelk import through the program, with the real synth: a MIDI file whose
// notes lie on the grid renders from its song to the samples of its own
// render; what the grid moves, overlaps and tempo changes are said and
// written as sections; channels are played or left out as the parts say;
// the song is read back and resaved to the same bytes; bad input and
// outputs are refused as resave refuses them.
#include <ExitCodes.h>
#include <Files.h>
#include <SongFile.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

RunResult trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

// 480 ticks a quarter note: a step of the default grid is 120 ticks.
constexpr int kTicks = 480;
constexpr int kStep = kTicks / 4;

// One note event on a channel (1 to 16): on with a velocity, or off.
struct Event {
    uint32_t tick;
    int channel;
    int note;
    int velocity; // 0: note-off
};

// A format 0 file of the events (in order of tick) and tempo changes
// (tick, microseconds a quarter), ending at end.
std::string midi_file(const std::vector<Event>& events, uint32_t end,
    const std::vector<std::pair<uint32_t, uint32_t>>& tempos = {})
{
    struct Timed {
        uint32_t tick;
        std::string bytes;
    };
    std::vector<Timed> all;
    for (const auto& tempo : tempos)
        all.push_back({tempo.first, midi::bytes({0xFF, 0x51, 0x03}) + midi::be(tempo.second, 3)});
    for (const Event& event : events) {
        const int status = (event.velocity > 0 ? 0x90 : 0x80) | (event.channel - 1);
        all.push_back({event.tick, midi::bytes({status, event.note, event.velocity})});
    }
    std::stable_sort(all.begin(), all.end(),
        [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    std::string track;
    uint32_t at = 0;
    for (const Timed& timed : all) {
        track += midi::vlq(timed.tick - at) + timed.bytes;
        at = timed.tick;
    }
    track += midi::end(end - at);
    return midi::header(0, 1, kTicks) + midi::track(track);
}

// A note of a channel from step to step.
void note(std::vector<Event>* events, int channel, int number, uint32_t from, uint32_t to,
    int velocity = 127)
{
    events->push_back({from, channel, number, velocity});
    events->push_back({to, channel, number, 0});
}

Song read_song(const std::string& path)
{
    Song song;
    SongDocument document;
    SongError error;
    EXPECT_TRUE(load_song(path, &song, &document, &error)) << error.Text();
    return song;
}

// Imports the file with the parts, renders the song and the MIDI file with
// them, and expects the same samples, not silence.
void expect_song_renders_as_midi(const TestFolder& folder, const std::string& mid,
    const std::string& json, const std::vector<std::string>& parts)
{
    const std::string fromMidi = folder / "midi.wav";
    const std::string fromSong = folder / "song.wav";
    // The song ends where the file does: the file's tail is not rung out.
    std::vector<std::string> args = {"render", mid, "-o", fromMidi, "--bits", "float", "--tail",
        "0"};
    args.insert(args.end(), parts.begin(), parts.end());
    RunResult midiRun = trelk(args);
    ASSERT_EQ(midiRun.exitCode, kExitOK) << midiRun.err;
    RunResult songRun = trelk({"render", json, "-o", fromSong, "--bits", "float"});
    ASSERT_EQ(songRun.exitCode, kExitOK) << songRun.err;
    const Audio midiAudio = read_audio(fromMidi);
    const Audio songAudio = read_audio(fromSong);
    ASSERT_TRUE(midiAudio.ok && songAudio.ok);
    ASSERT_EQ(songAudio.frames, midiAudio.frames);
    EXPECT_GT(rms(songAudio.left, 0, songAudio.frames), 1e-3);
    int64_t differ = -1;
    for (int64_t i = 0; i < songAudio.frames && differ < 0; i++) {
        if (songAudio.left[i] != midiAudio.left[i] || songAudio.right[i] != midiAudio.right[i]) {
            differ = i;
        }
    }
    EXPECT_EQ(differ, -1) << "the first frame that differs";
}

// Two lines on the default grid, with what a song writes in several ways:
// notes of one step and of several, a note ending where the next begins,
// a newer note cutting one short, rests, a tempo change on a step, and
// volumes below full.
std::string bass_line()
{
    std::vector<Event> events;
    note(&events, 1, 45, 0, kStep);                  // one step, then a rest
    note(&events, 1, 48, 2 * kStep, 3 * kStep, 64);  // one step, straight into
    note(&events, 1, 50, 3 * kStep, 6 * kStep);      // three steps, into
    note(&events, 1, 43, 6 * kStep, 7 * kStep, 127); // one step, then a rest
    note(&events, 1, 52, 8 * kStep, 12 * kStep, 90); // cut short by the next
    note(&events, 1, 55, 10 * kStep, 11 * kStep, 30);
    note(&events, 1, 57, 16 * kStep, 20 * kStep);    // across the tempo change
    note(&events, 1, 45, 21 * kStep, 22 * kStep);
    // A second line on channel 2, to its end.
    note(&events, 2, 60, 4 * kStep, 9 * kStep, 80);
    note(&events, 2, 62, 9 * kStep, 10 * kStep);
    note(&events, 2, 64, 20 * kStep, 24 * kStep);
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick < b.tick || (a.tick == b.tick && a.velocity < b.velocity);
    });
    return midi_file(events, 24 * kStep, {{18 * kStep, 400000}});
}

TEST(Import, OnTheGridTheSongRendersAsItsMidiFileAndResavesToItself)
{
    TestFolder folder;
    const std::string mid = folder.Write("bass.mid", bass_line());
    const std::string json = folder / "bass.json";
    // The first line with the synth's sound for MIDI files, the second
    // with a preset of its own.
    const std::vector<std::string> parts = {"--part", "1=Zp140", "--part", "2=Zp140,scream"};
    std::vector<std::string> args = {"import", mid, "-o", json};
    args.insert(args.end(), parts.begin(), parts.end());
    RunResult imported = trelk(args);
    ASSERT_EQ(imported.exitCode, kExitOK) << imported.err;
    EXPECT_NE(imported.out.find("2 tracks, 11 notes"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.err.find("moved"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("warning: 1 of 11 notes was cut short"), std::string::npos)
        << imported.err;

    std::string text;
    std::string why;
    ASSERT_TRUE(read_file(json, &text, &why)) << why;
    const Song song = read_song(json);
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(song.tracks[0].name, "ch1");
    EXPECT_EQ(song.tracks[1].name, "ch2");
    EXPECT_EQ(song.tracks[0].kind, "Zp140");
    EXPECT_EQ(song.version, 1);
    ASSERT_EQ(song.arrangement.size(), 2u);
    // The first pattern as the song writes it: every note held, by its ties
    // or, for a note of one step, a slide.
    const std::string first = song.tracks[0].patterns[0].name;
    const std::string written = ordered_json::parse(text)["tracks"][0]["patterns"][first];
    EXPECT_EQ(written,
        "A2~ . C3:0.503937~ D3 - - G2~ . E3:0.70866144 - G3:0.23622048~ . . . . . | A3 -")
        << text;

    const std::string resaved = folder / "resaved.json";
    RunResult resave = trelk({"resave", json, "-o", resaved});
    ASSERT_EQ(resave.exitCode, kExitOK) << resave.err;
    std::string again;
    ASSERT_TRUE(read_file(resaved, &again, &why)) << why;
    EXPECT_EQ(again, text);

    // The render of the MIDI file with the same parts plays its channels
    // as the song's tracks.
    expect_song_renders_as_midi(folder, mid, json, parts);
}

// Many notes of every length, at tempos whose steps fall between frames,
// changing now and then, with rests and without: the song's steps land on
// the frames of the file's ticks, and every stretch is a section.
TEST(Import, OnTheGridAtChangingTempos)
{
    TestFolder folder;
    std::vector<Event> events;
    std::vector<std::pair<uint32_t, uint32_t>> tempos = {{0, 571429}};
    uint32_t at = 0;
    uint32_t seed = 7;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < 120; i++) {
        const uint32_t length = (1 + next(4)) * kStep;
        note(&events, 1, 36 + static_cast<int>(next(36)), at, at + length,
            1 + static_cast<int>(next(127)));
        at += length + (next(3) == 0 ? kStep : 0);
        if (i % 30 == 29)
            tempos.push_back({at, 300000 + next(600000)});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick < b.tick || (a.tick == b.tick && a.velocity < b.velocity);
    });
    const std::string mid = folder.Write("changes.mid", midi_file(events, at + 4 * kStep, tempos));
    const std::string json = folder / "changes.json";
    const std::vector<std::string> parts = {"--part", "1=Zp140,scream"};
    std::vector<std::string> args = {"import", mid, "-o", json};
    args.insert(args.end(), parts.begin(), parts.end());
    RunResult run = trelk(args);
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    const Song song = read_song(json);
    ASSERT_EQ(song.arrangement.size(), tempos.size());
    for (size_t s = 0; s < tempos.size(); s++)
        EXPECT_EQ(song.arrangement[s].tempo, 60e6 / tempos[s].second) << s;
    expect_song_renders_as_midi(folder, mid, json, parts);
}

TEST(Import, NotesBetweenStepsAreMovedAndCounted)
{
    TestFolder folder;
    std::vector<Event> events;
    note(&events, 1, 48, 0, kStep);
    note(&events, 1, 50, kStep + kStep / 2, 3 * kStep);         // starts between two steps
    note(&events, 1, 52, 4 * kStep, 5 * kStep + kStep / 2);     // ends between two steps
    note(&events, 1, 53, 6 * kStep, 6 * kStep + kStep / 4);     // shorter than a step
    const std::string mid = folder.Write("off.mid", midi_file(events, 8 * kStep));
    struct Case {
        const char* grid;
        const char* said; // nullptr: nothing moved
        const char* steps;
    };
    for (const Case& c : {
             Case{"4", "warning: 3 of 4 notes were moved to the step grid (try --steps-per-beat 8)",
                 "C3~ . D3~ . E3 - F3~"},
             Case{"8", "warning: 1 of 4 notes was moved to the step grid (try --steps-per-beat 16)",
                 "C3 - . D3 - - . . E3 - - . F3~"},
             Case{"16", nullptr, "C3 - - - . . D3 - - - - - . . . . E3 - - - - - . . F3~"},
         }) {
        const std::string json = folder / (std::string("off") + c.grid + ".json");
        RunResult run
            = trelk({"import", mid, "-o", json, "--track", "Zp140", "--steps-per-beat", c.grid});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        if (c.said != nullptr)
            EXPECT_NE(run.err.find(c.said), std::string::npos) << c.grid << ": " << run.err;
        else
            EXPECT_EQ(run.err.find("moved"), std::string::npos) << run.err;
        std::string text;
        std::string why;
        ASSERT_TRUE(read_file(json, &text, &why));
        const ordered_json song = ordered_json::parse(text);
        EXPECT_EQ(song["steps-per-beat"], std::stoi(c.grid));
        EXPECT_EQ(song["tracks"][0]["patterns"]["s1"], c.steps) << c.grid;
    }
}

TEST(Import, TempoChangesBecomeSectionsAndLongStretchesAreSplit)
{
    TestFolder folder;
    // 120 BPM, 90 BPM from step 8, and 150 BPM from step 8 + 70000, which
    // is longer than a pattern holds; a note held over the split.
    const uint32_t change = 8 * kStep;
    const uint32_t later = change + 70000u * kStep;
    std::vector<Event> events;
    note(&events, 1, 60, 0, 2 * kStep);
    note(&events, 1, 62, change + 65534u * kStep, change + 65538u * kStep);
    note(&events, 1, 64, later, later + kStep);
    const std::string mid = folder.Write("tempo.mid",
        midi_file(events, later + 4 * kStep, {{change, 666667}, {later, 400000}}));
    const std::string json = folder / "tempo.json";
    RunResult run = trelk({"import", mid, "-o", json, "--part", "1=Zp140"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    const Song song = read_song(json);
    ASSERT_EQ(song.arrangement.size(), 4u);
    const double tempos[] = {120, 60e6 / 666667, 60e6 / 666667, 150};
    const int32_t lengths[] = {8, 65536, 70000 - 65536, 4};
    for (size_t s = 0; s < 4; s++) {
        EXPECT_EQ(song.arrangement[s].tempo, tempos[s]) << s;
        EXPECT_EQ(song.arrangement[s].length, lengths[s]) << s;
    }
    EXPECT_EQ(song.tempo, 120);
    EXPECT_EQ(song.CountSteps(), 8 + 70000 + 4);
    // A tempo faster than a song may go is written as the fastest, its
    // notes on the song's steps.
    const std::string fast = folder.Write("fast.mid",
        midi_file({{0, 1, 48, 127}, {kTicks, 1, 48, 0}}, 2 * kTicks, {{0, 50000}}));
    RunResult fastRun = trelk({"import", fast, "-o", folder / "fast.json", "--track", "Zp140"});
    ASSERT_EQ(fastRun.exitCode, kExitOK) << fastRun.err;
    EXPECT_NE(fastRun.err.find("1 tempo outside 20 to 999 BPM"), std::string::npos)
        << fastRun.err;
    EXPECT_EQ(read_song(folder / "fast.json").tempo, 999);

    // The held note goes on into the next section with ties.
    const SongTrack& track = song.tracks[0];
    const int32_t third = song.arrangement[2].PatternOf(0);
    ASSERT_GE(third, 0);
    const std::vector<SongStep>& steps = track.patterns[third].steps;
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, SongStep::kTie);
    EXPECT_EQ(steps[1].kind, SongStep::kTie);
    EXPECT_EQ(steps.size(), 2u); // the rests to the end are left out
}

TEST(Import, PartsChooseTheChannelsAndTheRestAreNamed)
{
    TestFolder folder;
    std::vector<Event> events;
    note(&events, 1, 48, 0, kStep);
    note(&events, 2, 60, 0, 2 * kStep);
    note(&events, 10, 36, kStep, 2 * kStep);
    std::sort(events.begin(), events.end(),
        [](const Event& a, const Event& b) { return a.tick < b.tick; });
    const std::string mid = folder.Write("parts.mid", midi_file(events, 4 * kStep));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> tracks;
        const char* leftOut; // nullptr: nothing left out
    };
    for (const Case& c : {
             Case{{"--part", "1=Zp140"}, {"ch1"},
                 "channels 2 and 10 (drums) with notes were left out"},
             Case{{"--track", "Zp140"}, {"ch1", "ch2"},
                 "channel 10 (drums) with notes was left out"},
             // Left out as asked, and so not told of.
             Case{{"--track", "Zp140", "--part", "2=none"}, {"ch1"},
                 "channel 10 (drums) with notes was left out"},
             Case{{"--track", "Zp140", "--part", "10=Zp140"}, {"ch1", "ch2", "ch10"}, nullptr},
             // A part of a channel without notes makes no track.
             Case{{"--part", "2=Zp140", "--part", "1=Zp140", "--part", "10=none", "--part",
                      "5=Zp140"},
                 {"ch1", "ch2"}, nullptr},
         }) {
        std::vector<std::string> args = {"import", mid, "-o", folder / "parts.json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = trelk(args);
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        if (c.leftOut != nullptr)
            EXPECT_NE(run.err.find(c.leftOut), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err.find("left out"), std::string::npos) << run.err;
        const Song song = read_song(folder / "parts.json");
        std::vector<std::string> names;
        for (const SongTrack& track : song.tracks)
            names.push_back(track.name);
        EXPECT_EQ(names, c.tracks);
    }
    // Nothing played at all is no song.
    RunResult none = trelk({"import", mid, "-o", folder / "none.json", "--part", "3=Zp140"});
    EXPECT_EQ(none.exitCode, kExitUsage);
    EXPECT_NE(none.err.find("no track plays its notes: channels 1, 2 and 10 (drums)"),
        std::string::npos)
        << none.err;
    EXPECT_NE(access((folder / "none.json").c_str(), F_OK), 0);
}

// An instrument wrapper part: its track plays every note until its own
// stop ("poly", which only version 2 has), names its instrument in its
// settings, and never slides. The instrument is one that is not there, so
// that no plug-in of the machine is needed: the song is written with a
// warning that names the track, and keeps the instrument's name.
TEST(Import, AnInstrumentPartIsAPolyTrackNamingItsInstrument)
{
    TestFolder folder;
    ASSERT_TRUE(folder.BecomeHome());
    std::vector<Event> events;
    note(&events, 3, 60, 0, kStep);
    note(&events, 3, 62, kStep, 3 * kStep);
    const std::string mid = folder.Write("keys.mid", midi_file(events, 4 * kStep));
    const std::string json = folder / "keys.json";
    RunResult run = trelk({"--vsti", folder / "vsti", "import", mid, "-o", json, "--part",
        "3=VSTi Wrap:absent-vst.so"});
    if (run.exitCode == kExitAddOn)
        GTEST_SKIP() << "the instrument wrapper's add-on is not built: " << run.err;
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("ch3"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("absent-vst.so"), std::string::npos) << run.err;
    std::string text;
    std::string why;
    ASSERT_TRUE(read_file(json, &text, &why));
    const ordered_json song = ordered_json::parse(text);
    EXPECT_EQ(song["version"], 2);
    const ordered_json& track = song["tracks"][0];
    EXPECT_EQ(track["name"], "ch3");
    EXPECT_EQ(track["kind"], "VSTi Wrap");
    EXPECT_EQ(track["poly"], true);
    EXPECT_EQ(track["settings"],
        ordered_json::parse(R"({"fields": {"plugin_name": {"string": "absent-vst.so"}}})"));
    EXPECT_EQ(track["patterns"]["s1"], "C4 D4 -");
}

// The MIDI events a test instrument received, as it logs them, but the
// all notes off the wrapper sends when it loads or silences it.
std::vector<std::string> received(const std::string& log)
{
    std::vector<std::string> events;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(" midi ") != std::string::npos
            && line.find(" midi 176 123 ") == std::string::npos)
            events.push_back(line);
    }
    return events;
}

// Through a test instrument, the song of an instrument part sends the
// events the MIDI render sends: each note started and stopped by its own,
// a note of one step before the next included.
TEST(Import, AnInstrumentPartsSongSendsTheEventsOfItsMidiRender)
{
#ifndef TRELK_TEST_VST_DIR
    GTEST_SKIP() << "the instrument wrapper and its test instruments are not built";
#else
    TestFolder folder;
    ASSERT_TRUE(folder.BecomeHome());
    const std::string instrument = std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so";
    ASSERT_EQ(access(instrument.c_str(), R_OK), 0) << instrument;
    ASSERT_EQ(symlink(instrument.c_str(), (folder / "vsti/ti_synth.so").c_str()), 0);
    std::vector<Event> events;
    note(&events, 2, 60, 0, kStep, 100);
    note(&events, 2, 64, kStep, 3 * kStep, 90);
    note(&events, 2, 67, 4 * kStep, 5 * kStep);
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick < b.tick || (a.tick == b.tick && a.velocity < b.velocity);
    });
    const std::string mid = folder.Write("keys.mid", midi_file(events, 6 * kStep));
    const std::string json = folder / "keys.json";
    const std::string part = "2=VSTi Wrap:ti_synth.so";
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--vsti", folder / "vsti"});
        return trelk(args);
    };
    RunResult imported = run({"import", mid, "-o", json, "--part", part});
    ASSERT_EQ(imported.exitCode, kExitOK) << imported.err;

    setenv("TI_CALL_LOG", (folder / "midi.log").c_str(), 1);
    RunResult midiRun = run({"render", mid, "-o", folder / "midi.wav", "--part", part});
    setenv("TI_CALL_LOG", (folder / "song.log").c_str(), 1);
    RunResult songRun = run({"render", json, "-o", folder / "song.wav"});
    unsetenv("TI_CALL_LOG");
    ASSERT_EQ(midiRun.exitCode, kExitOK) << midiRun.err;
    ASSERT_EQ(songRun.exitCode, kExitOK) << songRun.err;
    const std::vector<std::string> fromMidi = received(folder / "midi.log");
    EXPECT_EQ(fromMidi.size(), 6u);
    EXPECT_EQ(received(folder / "song.log"), fromMidi);
#endif
}

TEST(Import, BadInputAndOutputsAreRefusedAndLeaveTheOutputAlone)
{
    TestFolder folder;
    std::vector<Event> events;
    note(&events, 1, 48, 0, kStep);
    const std::string mid = folder.Write("ok.mid", midi_file(events, kStep));
    const std::string bad = folder.Write("bad.mid", "MThd" + midi::be(6, 4) + midi::be(0, 2));
    // 6000 quarter notes of 16.7 seconds: more than a day.
    const std::string long_ = folder.Write("long.mid",
        midi_file({{0, 1, 48, 127}, {kTicks, 1, 48, 0}}, 6000 * kTicks, {{0, 0xFFFFFF}}));
    const std::string kept = folder.Write("kept.json", "what was there");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;
    };
    for (const Case& c : {
             Case{{"import", bad, "-o", kept, "--track", "Zp140"}, kExitBadInput, "bad.mid: "},
             Case{{"import", long_, "-o", kept, "--track", "Zp140"}, kExitBadInput,
                 "long.mid: the file would last more than 24 hours"},
             Case{{"import", folder / "missing.mid", "-o", kept, "--track", "Zp140"},
                 kExitUnreadable, "missing.mid: "},
             Case{{"import", mid, "-o", mid, "--track", "Zp140"}, kExitUsage, "is the input"},
             Case{{"import", mid, "-o", kept, "--part", "17=Zp140"}, kExitUsage, "17"},
             Case{{"import", mid, "-o", kept, "--part", "1=VSTi Wrap"}, kExitUsage,
                 "needs the file name of its instrument"},
             Case{{"import", mid, "-o", kept, "--part", "1=VSTi Wrap:x-vst.so,5"}, kExitUsage,
                 "a song cannot choose an instrument's program"},
             Case{{"import", mid, "-o", kept, "--part", "1=Zp140:x-vst.so"}, kExitUsage,
                 "an instrument is for"},
             Case{{"import", mid, "-o", kept, "--part", "1=Zp140,no-such-preset"}, kExitUsage,
                 "no-such-preset"},
             Case{{"import", mid, "-o", kept, "--track", "Zp140", "--steps-per-beat", "33"},
                 kExitUsage, "33"},
             Case{{"import", mid, "-o", kept, "--part", "1=Nothing"}, kExitAddOn, "Nothing"},
             Case{{"import", mid, "-o", folder / "no/such/folder.json", "--track", "Zp140"},
                 kExitOutput, "folder.json"},
         }) {
        RunResult run = trelk(c.args);
        EXPECT_EQ(run.exitCode, c.code) << c.args[1] << " " << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    std::string text;
    std::string why;
    ASSERT_TRUE(read_file(kept, &text, &why));
    EXPECT_EQ(text, "what was there");
    EXPECT_EQ(folder.Entries(),
        (std::vector<std::string>{"bad.mid", "kept.json", "long.mid", "ok.mid"}));
}

} // namespace
