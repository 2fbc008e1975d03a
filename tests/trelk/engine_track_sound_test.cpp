// The song engine names the tracks that make samples which are not
// numbers: each such sample of the mix is counted for the track after
// which it first was, with the frame of the first, and a track that made
// nothing else is told apart from one that was heard. With one job and on
// the pool's threads alike.
#include <SongEngine.h>
#include <Timeline.h>
#include <Track.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds left(frame) and right(frame) into the two channels, frame counted
// from the start of the run; a function that answers 0 adds nothing.
class ScriptTrack : public Track {
public:
    using Signal = std::function<float(int64)>;
    ScriptTrack(Signal left, Signal right) : fLeft(left), fRight(right) { ResetName(); }

    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float** buffers, long count, int offset) override
    {
        for (long i = 0; i < count; i++) {
            const float left = fLeft(fPosition + i);
            const float right = fRight(fPosition + i);
            if (left != 0)
                buffers[0][offset + i] += left;
            if (right != 0)
                buffers[1][offset + i] += right;
        }
        fPosition += count;
    }
    int getModel() override { return 5; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "Script"; }

private:
    Signal fLeft, fRight;
    int64 fPosition = 0;
};

constexpr int64 kLength = 10000;

ScriptTrack::Signal from(int64 start, float value, float before = 0.0f)
{
    return [=](int64 frame) { return frame >= start ? value : before; };
}

struct Scenario {
    const char* what;
    // A track of the run: its two signals, or none (null).
    struct Part {
        ScriptTrack::Signal left, right;
        TrackSound expected;
    };
    std::vector<Part> tracks;
};

TEST(TrackSounds, EachNonFiniteSampleIsCountedForTheTrackThatMadeItFirst)
{
    const ScriptTrack::Signal none;
    const Scenario scenarios[] = {
        {"finite", {{from(0, 0.25f), from(0, -0.25f), {0, -1, true}}}},
        {"not a number once heard",
            {{from(3001, kNaN, 0.5f), from(3001, kNaN, 0.5f), {2 * (kLength - 3001), 3001, true}}}},
        // The samples from 3001 on are not numbers before the second track
        // adds to them: the first track's.
        {"a track after it is not blamed",
            {{from(3001, kNaN, 0.5f), from(3001, kNaN, 0.5f), {2 * (kLength - 3001), 3001, true}},
                {from(0, 0.5f), from(0, 0.5f), {0, -1, true}}}},
        {"one channel, silent before",
            {{from(0, 0.0f), from(5555, kInf), {kLength - 5555, 5555, false}}}},
        // The right channel's first comes earlier in the block than the
        // left's.
        {"the right channel first within a block",
            {{from(7003, -kInf), from(7001, kInf), {(kLength - 7003) + (kLength - 7001), 7001,
                false}}}},
        {"a missing track and a silent one",
            {{none, none, {0, -1, false}}, {from(0, 0.0f), from(0, 0.0f), {0, -1, false}}}},
        {"two tracks not numbers from the start",
            {{from(0, kNaN), from(0, kNaN), {2 * kLength, 0, false}},
                {from(0, kNaN), from(0, kNaN), {0, -1, false}}}},
    };
    for (const Scenario& scenario : scenarios) {
        for (int32 jobs : {1, 3}) {
            SCOPED_TRACE(std::string(scenario.what) + ", jobs " + std::to_string(jobs));
            std::vector<std::unique_ptr<ScriptTrack>> owned;
            std::vector<Track*> tracks;
            for (const Scenario::Part& part : scenario.tracks) {
                owned.push_back(part.left ? std::make_unique<ScriptTrack>(part.left, part.right)
                                          : nullptr);
                tracks.push_back(owned.back().get());
            }
            Timeline timeline;
            timeline.Reset(0);
            timeline.Finish(kLength);
            SongEngine engine(timeline, tracks, jobs);
            // Calls of an odd length: blocks start everywhere.
            std::vector<float> left(333), right(333);
            while (!engine.IsDone())
                engine.Render(left.data(), right.data(), 333);
            engine.Finish();

            const std::vector<TrackSound>& sounds = engine.TrackSounds();
            ASSERT_EQ(sounds.size(), tracks.size());
            for (size_t t = 0; t < tracks.size(); t++) {
                SCOPED_TRACE("track " + std::to_string(t));
                const TrackSound& expected = scenario.tracks[t].expected;
                EXPECT_EQ(sounds[t].nonFinite, expected.nonFinite);
                EXPECT_EQ(sounds[t].firstNonFinite, expected.firstNonFinite);
                EXPECT_EQ(sounds[t].heard, expected.heard);
            }
        }
    }
}

TEST(TrackSounds, TheReportWarnsOfHeardTracksAndFailsForSilencedOnes)
{
    std::vector<TrackSound> sounds(4);
    sounds[0] = {0, -1, true};
    sounds[1] = {88200, 44100, true};
    sounds[2] = {1, 22050, false};
    sounds[3] = {0, -1, false};
    const TrackSoundReport report
        = trelk_track_sound_report(sounds, {"clean", "lead", "bass", "quiet"}, 44100);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0],
        "track \"lead\" made 88200 samples that are not numbers, the first at 0:01.0 (frame"
        " 44100); they were written as silence");
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0],
        "track \"bass\" made no sound but 1 sample that is not a number, the first at 0:00.5"
        " (frame 22050): its add-on failed, or its settings drive it out of its range");
}

} // namespace
