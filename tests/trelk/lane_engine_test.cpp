// Lanes in the engine: what a song's lanes make of a track's knobs, frame
// by frame, against recording tracks. The lanes are bound here by hand (a
// recording track publishes no knobs): knob 0 of each track.
#include <KnobRamps.h>
#include <SongEngine.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "RecordingTrack.h"

#include <cmath>
#include <memory>

namespace {

// 120 BPM, four steps a beat: a step is 5512.5 frames at 44100 Hz.
constexpr double kStep = 5512.5;

SongStep note(int number)
{
    SongStep step;
    step.kind = SongStep::kNote;
    step.note = static_cast<uint8>(number);
    return step;
}

SongLane lane(const std::string& text)
{
    SongLane made;
    made.knob = "cutoff";
    made.knobIndex = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        SongLaneEntry entry;
        if (word == ">")
            entry.kind = SongLaneEntry::kRamp;
        else if (word != ".") {
            entry.kind = SongLaneEntry::kSet;
            entry.value = std::stof(word);
        }
        made.entries.push_back(entry);
    }
    return made;
}

SongAutomationPoint point(double bar, float value, bool linear = false)
{
    SongAutomationPoint made;
    made.bar = bar;
    made.value = value;
    made.curve = linear ? SongAutomationPoint::kLinearCurve : SongAutomationPoint::kStepCurve;
    return made;
}

// A song of tracks tracks, each with pattern "a" of steps notes and,
// where given, pattern "b"; one section playing "a" on every track.
Song song_of(int tracks, int steps)
{
    Song song;
    for (int t = 0; t < tracks; t++) {
        SongTrack track;
        track.name = "t" + std::to_string(t);
        track.kind = "Recorder";
        SongPattern pattern;
        pattern.name = "a";
        for (int s = 0; s < steps; s++)
            pattern.steps.push_back(note(48 + s % 12));
        track.patterns.push_back(pattern);
        song.tracks.push_back(track);
    }
    SongSection section;
    section.length = steps;
    for (int t = 0; t < tracks; t++)
        section.plays.push_back({t, 0});
    song.arrangement.push_back(section);
    return song;
}

struct LaneRun {
    std::vector<std::unique_ptr<RecordingTrack>> tracks;
    std::vector<float> left;
};

LaneRun render(const Song& song, int32 jobs = 1)
{
    LaneRun run;
    std::vector<Track*> tracks;
    for (size_t t = 0; t < song.tracks.size(); t++) {
        run.tracks.push_back(std::make_unique<RecordingTrack>());
        tracks.push_back(run.tracks.back().get());
    }
    Timeline timeline;
    compile_song(song, &timeline);
    SongEngine engine(timeline, tracks, jobs);
    std::vector<float> left(4096), right(4096);
    while (!engine.IsDone()) {
        const int64 done = engine.Render(left.data(), right.data(), 4096);
        run.left.insert(run.left.end(), left.begin(), left.begin() + done);
    }
    engine.Finish();
    return run;
}

// The knob moves a track was given: the frame each came on and its value.
struct Move {
    int64 frame;
    float value;
};

std::vector<Move> moves(const RecordingTrack& track, int knob = 0)
{
    std::vector<Move> found;
    for (const RecordedCall& call : track.Calls(RecordedCall::kMessage)) {
        if (call.code == SM_KNOB + knob)
            found.push_back({call.frame, call.value});
    }
    return found;
}

int64 step_frame(double step)
{
    return std::llround(step * kStep);
}

TEST(LaneEngine, APatternRampMovesEvery64FramesAndReachesItsNumber)
{
    Song song = song_of(2, 4);
    song.tracks[0].patterns[0].lanes.push_back(lane("0.2 > > 0.8"));
    LaneRun run = render(song);

    const std::vector<Move> found = moves(*run.tracks[0]);
    ASSERT_GT(found.size(), 3u);
    EXPECT_EQ(found.front().frame, 0);
    EXPECT_FLOAT_EQ(found.front().value, 0.2f);
    EXPECT_EQ(found.back().frame, step_frame(3));
    EXPECT_FLOAT_EQ(found.back().value, 0.8f);
    for (size_t i = 1; i + 1 < found.size(); i++) {
        // Never more than 64 frames apart, rising along the straight line
        // from (0, 0.2) to (step 3, 0.8).
        EXPECT_LE(found[i].frame - found[i - 1].frame, KnobRamps::kInterval);
        EXPECT_GT(found[i].value, found[i - 1].value);
        const double expected = 0.2 + 0.6 * found[i].frame / (3 * kStep);
        EXPECT_NEAR(found[i].value, expected, 1e-3) << "at frame " << found[i].frame;
    }
    // Step starts get the values of their steps exactly.
    for (const Move& move : found) {
        if (move.frame == step_frame(1)) {
            EXPECT_FLOAT_EQ(move.value, 0.4f);
        }
        if (move.frame == step_frame(2)) {
            EXPECT_FLOAT_EQ(move.value, 0.6f);
        }
    }
    // The ramping track renders in pieces of at most 64 frames while it
    // ramps; the other one in the blocks it gets without lanes.
    for (const RecordedCall& call : run.tracks[0]->Calls(RecordedCall::kProcess)) {
        if (call.frame < step_frame(3)) {
            EXPECT_LE(call.count, KnobRamps::kInterval) << "at frame " << call.frame;
        }
    }
    Song plain = song_of(2, 4);
    LaneRun without = render(plain);
    const auto cut = run.tracks[1]->Calls(RecordedCall::kProcess);
    const auto whole = without.tracks[1]->Calls(RecordedCall::kProcess);
    ASSERT_EQ(cut.size(), whole.size());
    for (size_t i = 0; i < cut.size(); i++) {
        EXPECT_EQ(cut[i].frame, whole[i].frame);
        EXPECT_EQ(cut[i].count, whole[i].count);
    }
    EXPECT_TRUE(moves(*run.tracks[1]).empty());
}

TEST(LaneEngine, AKnobIsSetBeforeTheNoteOfItsStepAndOnlyWhenItChanges)
{
    Song song = song_of(1, 4);
    song.tracks[0].patterns[0].lanes.push_back(lane("0.3 . . ."));
    song.arrangement[0].repeat = 3;
    LaneRun run = render(song);
    const std::vector<Move> found = moves(*run.tracks[0]);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frame, 0);
    const std::vector<RecordedCall>& calls = run.tracks[0]->calls;
    size_t knob = 0, first = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].type == RecordedCall::kMessage && calls[i].code == SM_KNOB)
            knob = i;
    }
    while (first < calls.size() && calls[first].type != RecordedCall::kNewVoice)
        first++;
    EXPECT_LT(knob, first);
}

TEST(LaneEngine, ASongLaneStepsAndRampsBetweenItsPoints)
{
    // Four bars of one step each... at 16 steps a bar: 64 steps.
    Song song = song_of(1, 64);
    song.tracks[0].automation.push_back({"cutoff", {},
        {point(1, 0.1f), point(2, 0.9f, true), point(3, 0.5f), point(3.5, 0.7f)}, 0});
    LaneRun run = render(song);
    const std::vector<Move> found = moves(*run.tracks[0]);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().frame, 0);
    EXPECT_FLOAT_EQ(found.front().value, 0.1f);
    auto value_at = [&](int64 frame) {
        float value = NAN;
        for (const Move& move : found) {
            if (move.frame <= frame)
                value = move.value;
        }
        return value;
    };
    // Halfway through the ramp of bar 1, and its end at bar 2.
    EXPECT_NEAR(value_at(step_frame(8)), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(value_at(step_frame(16)), 0.9f);
    // A step curve holds, then jumps on its bar, also in the middle of a
    // step's frames where the bar falls there.
    EXPECT_FLOAT_EQ(value_at(step_frame(32) - 1), 0.9f);
    EXPECT_FLOAT_EQ(value_at(step_frame(32)), 0.5f);
    EXPECT_FLOAT_EQ(value_at(step_frame(40) - 1), 0.5f);
    EXPECT_FLOAT_EQ(value_at(step_frame(40)), 0.7f);
    EXPECT_FLOAT_EQ(found.back().value, 0.7f);
}

TEST(LaneEngine, APointInsideAStepTurnsTheKnobOnItsFrame)
{
    Song song = song_of(1, 32);
    // Bar 1 + 1/32: the middle of step 0.
    song.tracks[0].automation.push_back({"cutoff", {}, {point(1.0 + 1.0 / 32, 0.25f)}, 0});
    LaneRun run = render(song);
    const std::vector<Move> found = moves(*run.tracks[0]);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frame, std::llround(0.5 * kStep));
}

TEST(LaneEngine, APatternLaneHoldsItsKnobForItsStepsAndTheSongLaneTakesOverAfter)
{
    // Sections: "a" (no lane), "b" (a lane of the knob), "a" again.
    Song song = song_of(1, 16);
    SongPattern b = song.tracks[0].patterns[0];
    b.name = "b";
    b.lanes.push_back(lane("0.05 . . . . . . . . . . . . . . ."));
    song.tracks[0].patterns.push_back(b);
    song.arrangement.push_back(song.arrangement[0]);
    song.arrangement[1].plays[0].pattern = 1;
    song.arrangement.push_back(song.arrangement[0]);
    // 0.6 from bar 1 on, ramping to 1 at bar 4 (three bars of 16 steps).
    song.tracks[0].automation.push_back({"cutoff", {}, {point(1, 0.6f), point(4, 1.0f, true)}, 0});
    LaneRun run = render(song);
    const std::vector<Move> found = moves(*run.tracks[0]);
    for (const Move& move : found) {
        if (move.frame >= step_frame(16) && move.frame < step_frame(32)) {
            EXPECT_FLOAT_EQ(move.value, 0.05f) << "at frame " << move.frame;
        }
    }
    // Back on the song lane's line at bar 3: two thirds of the way.
    bool resumed = false;
    for (const Move& move : found) {
        if (move.frame == step_frame(32)) {
            EXPECT_NEAR(move.value, 0.6f + 0.4f * 2 / 3, 1e-4);
            resumed = true;
        }
    }
    EXPECT_TRUE(resumed);
}

TEST(LaneEngine, SeveralJobsGiveEachTrackTheSameMovesAndTheSameMix)
{
    Song song = song_of(4, 8);
    song.tracks[0].patterns[0].lanes.push_back(lane("0 > > > > > > 1"));
    song.tracks[2].patterns[0].lanes.push_back(lane("1 . > 0.5 . > > 0"));
    song.tracks[3].automation.push_back({"cutoff", {}, {point(1, 0.0f), point(1.5, 1.0f, true)}, 0});
    LaneRun one = render(song, 1);
    LaneRun three = render(song, 3);
    ASSERT_EQ(one.left.size(), three.left.size());
    EXPECT_EQ(one.left, three.left);
    for (size_t t = 0; t < one.tracks.size(); t++) {
        const std::vector<Move> a = moves(*one.tracks[t]);
        const std::vector<Move> b = moves(*three.tracks[t]);
        ASSERT_EQ(a.size(), b.size()) << "track " << t;
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i].frame, b[i].frame);
            EXPECT_EQ(a[i].value, b[i].value);
        }
    }
}

TEST(LaneEngine, AnUnboundLaneTurnsNothing)
{
    Song song = song_of(1, 4);
    song.tracks[0].patterns[0].lanes.push_back(lane("0.2 > > 0.8"));
    song.tracks[0].patterns[0].lanes[0].knobIndex = -1;
    LaneRun run = render(song);
    EXPECT_TRUE(moves(*run.tracks[0]).empty());
    for (const RecordedCall& call : run.tracks[0]->Calls(RecordedCall::kProcess))
        EXPECT_GT(call.count, KnobRamps::kInterval);
}

} // namespace
