// The song engine against recording tracks: when each call comes, how
// blocks are cut, what lands in the buffers, and the audio hold-off.
#include <Progress.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <Timeline.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "ListedSong.h"
#include "RecordingTrack.h"
#include "watchdog.h"

#include <cmath>
#include <thread>

namespace {

Song parse(const std::string& text)
{
    Song song;
    SongDocument document;
    SongError error;
    EXPECT_TRUE(parse_song(text, "test.json", &song, &document, &error)) << error.Text();
    return song;
}

// A one-track song of the given steps, tempo and steps per beat.
std::string one_track(const std::string& steps, double tempo = 120, int stepsPerBeat = 4,
    const std::string& extra = "")
{
    return R"({"format": "trelk-song", "version": 1, "tempo": )" + std::to_string(tempo)
        + R"(, "steps-per-beat": )" + std::to_string(stepsPerBeat) + extra
        + R"(, "tracks": [{"name": "t", "kind": "Recorder", "patterns": {"a": ")" + steps
        + R"("}}], "arrangement": [{"play": {"t": "a"}}]})";
}

// Renders the whole timeline through the tracks in chunks of chunk frames;
// returns the two channels.
std::vector<std::vector<float>> render_all(Timeline& timeline,
    const std::vector<Track*>& tracks, int64_t chunk = 4096)
{
    SongEngine engine(timeline, tracks);
    std::vector<std::vector<float>> out(2);
    std::vector<float> left(chunk, 99.0f), right(chunk, 99.0f);
    while (!engine.IsDone()) {
        // The engine clears what it renders into: stale values must go.
        std::fill(left.begin(), left.end(), 99.0f);
        std::fill(right.begin(), right.end(), 99.0f);
        int64_t frames = engine.Render(left.data(), right.data(), chunk);
        EXPECT_GT(frames, 0);
        out[0].insert(out[0].end(), left.begin(), left.begin() + frames);
        out[1].insert(out[1].end(), right.begin(), right.begin() + frames);
    }
    engine.Finish();
    return out;
}

struct TempoCase {
    double tempo;
    int stepsPerBeat;
    int64_t chunk;
    int32 rate = kTrelkDefaultSampleRate;
};

class StepTiming : public ::testing::TestWithParam<TempoCase> {};

// Every note starts on the first sample of its step, the step length comes
// before the first block, and blocks never cross a step boundary or exceed
// 1024 frames, whatever the caller's chunk size.
TEST_P(StepTiming, NotesStartOnTheirStepsFirstSample)
{
    const TempoCase& c = GetParam();
    Song song = parse(one_track("C4 D4 . E4:0.5 F4 - G4 . A4 B4 C5 . D5 E5 F5 G5", c.tempo,
        c.stepsPerBeat));
    Timeline timeline;
    compile_song(song, &timeline, c.rate);
    RecordingTrack track;
    render_all(timeline, {&track}, c.chunk);

    const double stepLength = c.rate * 60.0 / (c.tempo * c.stepsPerBeat);
    ASSERT_FALSE(track.calls.empty());
    ASSERT_EQ(track.calls[0].type, RecordedCall::kMessage);
    EXPECT_EQ(track.calls[0].code, SM_STEP_LENGTH);
    EXPECT_FLOAT_EQ(track.calls[0].value, static_cast<float>(stepLength));

    const int kNoteSteps[] = {0, 1, 3, 4, 6, 8, 9, 10, 12, 13, 14, 15};
    std::vector<RecordedCall> starts = track.Calls(RecordedCall::kNewVoice);
    ASSERT_EQ(starts.size(), std::size(kNoteSteps));
    for (size_t i = 0; i < starts.size(); i++)
        EXPECT_EQ(starts[i].frame, std::llround(kNoteSteps[i] * stepLength)) << "note " << i;

    int64_t position = 0;
    for (const RecordedCall& block : track.Calls(RecordedCall::kProcess)) {
        EXPECT_LE(block.count, SongEngine::kMaxBlock);
        EXPECT_GT(block.count, 0);
        // No step starts strictly inside a block.
        for (int step = 0; step <= 16; step++) {
            int64_t boundary = std::llround(step * stepLength);
            EXPECT_FALSE(boundary > block.frame && boundary < block.frame + block.count)
                << "step " << step << " inside block at " << block.frame;
        }
        EXPECT_EQ(block.frame, position);
        position += block.count;
    }
    EXPECT_EQ(position, std::llround(16 * stepLength));
}

INSTANTIATE_TEST_SUITE_P(Tempos, StepTiming,
    ::testing::Values(TempoCase{120, 4, 4096}, TempoCase{125, 4, 1000}, TempoCase{97, 4, 333},
        TempoCase{133.3, 3, 4096}, TempoCase{60, 1, 4096}, TempoCase{999, 32, 77},
        TempoCase{120, 4, 4096, 48000}, TempoCase{97, 4, 333, 22050},
        TempoCase{133.3, 3, 1000, 192000}));

// The longest step a song says it sends is the longest its tracks get, at
// every rate: the song's own tempo counts even where the first section has
// another, since it is sent before the first block.
TEST(SongEngine, TheLongestStepIsTheLongestSent)
{
    const auto song_of = [](const std::string& tempo, const std::string& sections) {
        return R"({"format": "trelk-song", "version": 1, "tempo": )" + tempo
            + R"(, "tracks": [{"name": "t", "kind": "Recorder", "patterns": {"a": "C4 ."}}],
            "arrangement": [)" + sections + "]}";
    };
    const std::string kSongs[] = {
        song_of("120", R"({"play": {"t": "a"}})"),
        song_of("60", R"({"play": {"t": "a"}, "tempo": 150}, {"play": {"t": "a"}})"),
        song_of("120", R"({"play": {"t": "a"}}, {"play": {"t": "a"}, "tempo": 61.7},
            {"play": {"t": "a"}, "tempo": 150})"),
    };
    for (const std::string& text : kSongs) {
        const Song song = parse(text);
        for (int32 rate : {22050, 44100, 48000, 192000}) {
            SCOPED_TRACE(text + " at " + std::to_string(rate));
            Timeline timeline;
            compile_song(song, &timeline, rate);
            RecordingTrack track;
            render_all(timeline, {&track});
            float longest = 0;
            for (const RecordedCall& call : track.Calls(RecordedCall::kMessage))
                longest = std::max(longest, call.value);
            EXPECT_EQ(song.LongestStepLength(rate), longest);
        }
    }
}

TEST(SongEngine, StepLengthFollowsEveryTempoChange)
{
    Song song = parse(R"({"format": "trelk-song", "version": 1, "tempo": 120,
        "tracks": [{"name": "t", "kind": "Recorder", "patterns": {"a": "C4 . . ."}}],
        "arrangement": [{"play": {"t": "a"}},
                        {"play": {"t": "a"}, "tempo": 150},
                        {"play": {"t": "a"}, "tempo": 150},
                        {"play": {"t": "a"}, "tempo": 90, "repeat": 2}]})");
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack track;
    render_all(timeline, {&track});

    std::vector<RecordedCall> messages = track.Calls(RecordedCall::kMessage);
    ASSERT_EQ(messages.size(), 3u); // the unchanged tempo of section 3 sends nothing
    const double len120 = 5512.5, len150 = 4410, len90 = 7350;
    EXPECT_EQ(messages[0].frame, 0);
    EXPECT_FLOAT_EQ(messages[0].value, len120);
    EXPECT_EQ(messages[1].frame, std::llround(4 * len120));
    EXPECT_FLOAT_EQ(messages[1].value, len150);
    EXPECT_EQ(messages[2].frame, std::llround(4 * len120 + 8 * len150));
    EXPECT_FLOAT_EQ(messages[2].value, len90);

    // Each message comes before the block that starts on its frame, and
    // the notes of the new tempo start on its grid.
    for (size_t i = 0; i + 1 < track.calls.size(); i++) {
        if (track.calls[i].type == RecordedCall::kMessage) {
            EXPECT_NE(track.calls[i + 1].type, RecordedCall::kMessage);
        }
    }
    std::vector<RecordedCall> starts = track.Calls(RecordedCall::kNewVoice);
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[4].frame, std::llround(4 * len120 + 8 * len150 + 4 * len90));
}

// How ties, rests and slides become newVoice, stopVoice and held notes.
TEST(SongEngine, NotesStopAfterTheirLengthAndHeldNotesTie)
{
    Song song = parse(one_track("C4 - - . D4 E4~ F4 . - G4:0.25~ . A4 A4"));
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack track;
    render_all(timeline, {&track});
    const double step = 5512.5;
    auto at = [&](int s) { return std::llround(s * step); };

    struct Expected {
        RecordedCall::Type type;
        int step;
        int note;
        int flags;
        float volume;
    };
    const Expected kExpected[] = {
        {RecordedCall::kNewVoice, 0, 60, Note::kHeld, 1.0f}, // tied over two steps
        {RecordedCall::kStopVoice, 3, 60, 0, 0},
        {RecordedCall::kNewVoice, 4, 62, 0, 1.0f},
        {RecordedCall::kStopVoice, 5, 62, 0, 0},             // released before E4
        {RecordedCall::kNewVoice, 5, 64, Note::kHeld, 1.0f}, // slides into F4
        {RecordedCall::kNewVoice, 6, 65, 0, 1.0f},           // no release in between
        {RecordedCall::kStopVoice, 7, 65, 0, 0},             // the tie at 8 follows a rest
        {RecordedCall::kNewVoice, 9, 67, Note::kHeld, 0.25f},
        {RecordedCall::kStopVoice, 10, 67, 0, 0},            // a slide into a rest stops
        {RecordedCall::kNewVoice, 11, 69, 0, 1.0f},
        {RecordedCall::kStopVoice, 12, 69, 0, 0},            // repeated notes restart
        {RecordedCall::kNewVoice, 12, 69, 0, 1.0f},
        {RecordedCall::kStopVoice, 13, 69, 0, 0},            // the last stops at the end
    };
    std::vector<RecordedCall> notes;
    for (const RecordedCall& call : track.calls) {
        if (call.type == RecordedCall::kNewVoice || call.type == RecordedCall::kStopVoice)
            notes.push_back(call);
    }
    ASSERT_EQ(notes.size(), std::size(kExpected));
    for (size_t i = 0; i < notes.size(); i++) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(notes[i].type, kExpected[i].type);
        EXPECT_EQ(notes[i].frame, at(kExpected[i].step));
        EXPECT_EQ(notes[i].note, kExpected[i].note);
        if (kExpected[i].type == RecordedCall::kNewVoice) {
            EXPECT_EQ(notes[i].flags, kExpected[i].flags);
            EXPECT_FLOAT_EQ(notes[i].volume, kExpected[i].volume);
        }
    }
    EXPECT_EQ(timeline.Length(), at(13));
}

// Songs whose steps reach across repetitions and sections, for the
// step-by-step timeline against the whole list.
std::string song_of(const std::string& head, const std::string& tracks,
    const std::string& arrangement)
{
    return R"({"format": "trelk-song", "version": 1)" + head + R"(, "tracks": [)" + tracks
        + R"(], "arrangement": [)" + arrangement + "]}";
}

const char* const kThreeTracks = R"(
    {"name": "a", "kind": "Recorder",
     "patterns": {"x": ". C4 - D4~", "y": "- - E4:0.5 .", "z": "F4~"}},
    {"name": "b", "kind": "Recorder"},
    {"name": "c", "kind": "Recorder", "patterns": {"x": "G4 - - - - - - -", "y": "- A4~ B4 -"}})";

// The timeline made step by step gives, event for event, what the whole
// list sorted by frame and type gives: the frames, the order at a frame,
// every note's held flag as the ties after it make it (across repetitions
// and sections), and the stops at the end. A second pass gives the same.
TEST(SongTimeline, GivesWhatTheWholeListGives)
{
    const std::string kSongs[] = {
        one_track("C4 - - . D4 E4~ F4 . - G4:0.25~ . A4 A4"),
        one_track("- C4", 999, 32, R"(, "tail": 0.5)"),
        // A note tied into the next section, one stopped because its track
        // plays nothing there, one cut by a short section, a slide into a
        // section's first step, and tempo changes on the first section.
        song_of(R"(, "tempo": 97, "steps-per-beat": 3)", kThreeTracks,
            R"({"play": {"a": "x", "c": "y"}, "repeat": 2, "tempo": 133},
               {"play": {"a": "y", "c": "x"}, "length": 3},
               {"play": {"a": "z"}, "length": 6, "tempo": 133},
               {"play": {"a": "x"}, "tempo": 20},
               {"play": {"c": "y"}, "repeat": 3, "tempo": 999},
               {"length": 2})"),
        song_of(R"(, "tail": 2)", kThreeTracks,
            R"({"play": {"c": "x", "a": "z"}, "repeat": 5}, {"play": {"a": "y"}})"),
    };
    for (const std::string& text : kSongs) {
        SCOPED_TRACE(text);
        Song song = parse(text);
        Timeline listed;
        list_song(song, &listed);
        Timeline timeline;
        compile_song(song, &timeline);
        EXPECT_EQ(timeline.Length(), listed.Length());
        EXPECT_TRUE(timeline.Events().empty()); // no list is kept
        for (int pass = 0; pass < 2; pass++) {
            timeline.Rewind();
            size_t i = 0;
            for (const TimelineEvent* event = timeline.Next(); event != nullptr;
                 event = timeline.Next(), i++) {
                ASSERT_LT(i, listed.Events().size());
                ASSERT_TRUE(same_event(*event, listed.Events()[i]))
                    << "pass " << pass << ", event " << i << " at frame " << event->frame;
            }
            EXPECT_EQ(i, listed.Events().size()) << "pass " << pass;
            EXPECT_EQ(timeline.NextFrame(), Timeline::kNoEvent);
        }
    }
}

// A track keeps the note it was last given (the synth reads its level and
// held flag through its echoes): the timeline, which makes its notes as
// it goes, never changes one that a track still keeps.
TEST(SongTimeline, ANoteStaysAsItWasWhileItsTrackKeepsIt)
{
    Song song = parse(one_track("C4:0.2 D4:0.4~ E4:0.6 - F4:0.8 . G4~ A4:0.1 B4 - . C5:0.3", 999,
        32, R"(, "tail": 0.1)"));
    song.arrangement[0].repeat = 50;
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack track;
    render_all(timeline, {&track}, 77);
    EXPECT_EQ(track.Calls(RecordedCall::kNewVoice).size(), 50u * 8);
    EXPECT_EQ(track.changedNotes, 0);
}

// The engine clears the caller's buffers, hands every track the offset of
// its block inside them, and sums the tracks.
TEST(SongEngine, TracksAddIntoClearedBuffersAtTheirOffsets)
{
    Song song = parse(R"({"format": "trelk-song", "version": 1, "tempo": 125,
        "tracks": [{"name": "a", "kind": "Recorder", "patterns": {"p": "C4 . C4 ."}},
                   {"name": "b", "kind": "Recorder", "patterns": {"p": "D4 D4"}}],
        "arrangement": [{"play": {"a": "p", "b": "p"}, "repeat": 3}]})");
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack first, second;
    first.checkClean = true;
    first.gainB = 0.5f;
    second.level = 0.25f;
    second.gainA = 0.0f;
    std::vector<std::vector<float>> out = render_all(timeline, {&first, &second}, 3000);

    ASSERT_EQ(static_cast<int64_t>(out[0].size()), timeline.Length());
    for (size_t i = 0; i < out[0].size(); i++) {
        ASSERT_EQ(out[0][i], static_cast<float>(i)) << "frame " << i;
        ASSERT_EQ(out[1][i], 0.5f + 0.25f) << "frame " << i;
    }
    for (const RecordedCall& block : first.Calls(RecordedCall::kProcess))
        EXPECT_TRUE(block.clean) << "block at " << block.frame;
}

TEST(SongEngine, GainAndPanBecomeTheTwoChannelGains)
{
    struct Case {
        float gain, pan, left, right;
    };
    const Case kCases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f},
        {0.5f, -1.0f, 0.5f, 0.0f},
        {0.5f, 1.0f, 0.0f, 0.5f},
        {0.8f, -0.25f, 0.8f, 0.6f},
        {2.0f, 0.5f, 1.0f, 2.0f},
    };
    for (const Case& c : kCases) {
        float left = -1, right = -1;
        trelk_pan_gains(c.gain, c.pan, &left, &right);
        EXPECT_FLOAT_EQ(left, c.left) << c.gain << " " << c.pan;
        EXPECT_FLOAT_EQ(right, c.right) << c.gain << " " << c.pan;
    }
}

// Everything the engine does to tracks, the events at the start of a
// block included, happens inside the audio hold-off: from the return of
// message 3 until message 4 no track is called.
TEST(SongEngine, EveryBlockRunsInsideTheHoldOff)
{
    Watchdog watchdog;
    // A long song of short steps, so that events come all the time.
    Song song = parse(one_track("C4 D4~ E4 - . F4", 999, 32, R"(, "tail": 0)"));
    song.arrangement[0].repeat = 1000;
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack track;
    track.keepProcessCalls = false;

    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        std::vector<float> left(4096), right(4096);
        // The song again and again, until the test has seen enough.
        while (!stop.load()) {
            SongEngine engine(timeline, {&track});
            while (!stop.load() && !engine.IsDone())
                engine.Render(left.data(), right.data(), 4096);
        }
    });
    TrelkHost* host = TrelkHost::Get();
    while (track.processed.load() < 10)
        std::this_thread::yield();
    for (int round = 0; round < 50; round++) {
        ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
        long before = track.processed.load();
        EXPECT_EQ(track.busy.load(), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        EXPECT_EQ(track.busy.load(), 0);
        EXPECT_EQ(track.processed.load(), before);
        ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);
        while (track.processed.load() < before + 3)
            std::this_thread::yield();
    }
    stop = true;
    renderer.join();
}

} // namespace

// A render whose tail rings out may end before the length the line counts
// to: the time left is then the most it may take, and says so; a render of
// known length says it plainly.
TEST(Progress, AnEndThatMayComeSoonerIsUpTo)
{
    // A second rendered of ten, in half a second: nine seconds of audio at
    // twice real time, 4.5 s, left at most.
    const std::string upTo = Progress::Line(44100, 441000, 44100, 0.5, true);
    EXPECT_NE(upTo.find("up to 0:05 left"), std::string::npos) << upTo;
    const std::string known = Progress::Line(44100, 441000, 44100, 0.5, false);
    EXPECT_NE(known.find(" 0:05 left"), std::string::npos) << known;
    EXPECT_EQ(known.find("up to"), std::string::npos) << known;
}
