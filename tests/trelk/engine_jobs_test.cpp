// The song engine with several jobs: every track gets the calls it gets
// with one, on one thread of its own, the mix has the same bits, and the
// audio hold-off waits for and keeps out every thread.
#include <SongEngine.h>
#include <SongFile.h>
#include <Timeline.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "RecordingTrack.h"
#include "watchdog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// A recording track whose part depends on what the tracks before it left
// in the frames: it scales them before it adds its own, so a mix whose
// tracks reached a frame in another order differs. It notes every thread
// that calls it, and may take its time over each block.
class ChainTrack : public RecordingTrack {
public:
    explicit ChainTrack(float scale) : fScale(scale) {}

    void Message(SynthMessage code, float value) override
    {
        _Note();
        RecordingTrack::Message(code, value);
    }
    int newVoice(Note* note, int flags) override
    {
        _Note();
        return RecordingTrack::newVoice(note, flags);
    }
    void stopVoice(int note) override
    {
        _Note();
        RecordingTrack::stopVoice(note);
    }
    void Process(float** buffers, long count, int offset) override
    {
        _Note();
        for (long i = 0; i < count; i++) {
            buffers[0][offset + i] *= fScale;
            buffers[1][offset + i] *= fScale;
        }
        // Each block's note shows in its level.
        level = activeNote != nullptr ? activeNote->getVolume() + activeNote->getNote() : 0.0f;
        RecordingTrack::Process(buffers, count, offset);
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }

    std::vector<std::thread::id> threads;
    std::chrono::microseconds delay{0};

private:
    void _Note()
    {
        if (threads.empty() || threads.back() != std::this_thread::get_id())
            threads.push_back(std::this_thread::get_id());
    }

    float fScale;
};

struct Rendered {
    std::vector<float> left, right;
    // With stems: track t's left and right at 2 * t and 2 * t + 1.
    std::vector<std::vector<float>> stems;
    std::vector<std::unique_ptr<ChainTrack>> tracks;
    int32 jobs = 0;
};

// Renders the timeline through count chain tracks (null where holes says)
// with the given jobs, chunk and block grid.
Rendered render(Timeline& timeline, int count, int32 jobs, int64_t chunk = 4096,
    int64_t grid = 0, const std::vector<int>& holes = {},
    std::chrono::microseconds delay = std::chrono::microseconds(0), bool withStems = false)
{
    Rendered out;
    std::vector<Track*> tracks;
    for (int t = 0; t < count; t++) {
        out.tracks.push_back(std::make_unique<ChainTrack>(0.5f + 0.125f * t));
        out.tracks.back()->gainA = 0.001f * (t + 1);
        out.tracks.back()->delay = delay;
        bool hole = std::find(holes.begin(), holes.end(), t) != holes.end();
        tracks.push_back(hole ? nullptr : out.tracks.back().get());
    }
    SongEngine engine(timeline, tracks, jobs);
    engine.SetBlockGrid(grid);
    out.jobs = engine.Jobs();
    std::vector<float> left(chunk), right(chunk);
    std::vector<std::vector<float>> stemCalls(withStems ? 2 * count : 0, std::vector<float>(chunk));
    std::vector<float*> stems;
    for (std::vector<float>& channel : stemCalls)
        stems.push_back(channel.data());
    out.stems.resize(stemCalls.size());
    while (!engine.IsDone()) {
        int64_t frames
            = engine.Render(left.data(), right.data(), withStems ? stems.data() : nullptr, chunk);
        out.left.insert(out.left.end(), left.begin(), left.begin() + frames);
        out.right.insert(out.right.end(), right.begin(), right.begin() + frames);
        for (size_t c = 0; c < stemCalls.size(); c++)
            out.stems[c].insert(out.stems[c].end(), stemCalls[c].begin(),
                stemCalls[c].begin() + frames);
    }
    engine.Finish();
    return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Offsets are compared within blocks of grid frames: the calls of longer
// chunks have them further in.
bool same_calls(const RecordingTrack& a, const RecordingTrack& b, int64_t grid)
{
    if (a.calls.size() != b.calls.size())
        return false;
    for (size_t i = 0; i < a.calls.size(); i++) {
        const RecordedCall& x = a.calls[i];
        const RecordedCall& y = b.calls[i];
        if (x.type != y.type || x.frame != y.frame || x.code != y.code || x.value != y.value
            || x.note != y.note || x.flags != y.flags || x.volume != y.volume
            || x.count != y.count || x.offset % grid != y.offset % grid)
            return false;
    }
    return true;
}

// Every track's calls, its notes and the samples are those of one job,
// and each track is called on one thread only.
void expect_as_one_job(const Rendered& one, const Rendered& many, int64_t grid = 1 << 30)
{
    EXPECT_TRUE(same_bits(one.left, many.left));
    EXPECT_TRUE(same_bits(one.right, many.right));
    std::vector<std::thread::id> seen;
    for (size_t t = 0; t < one.tracks.size(); t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        EXPECT_TRUE(same_calls(*one.tracks[t], *many.tracks[t], grid));
        EXPECT_EQ(many.tracks[t]->changedNotes, 0);
        EXPECT_LE(many.tracks[t]->threads.size(), 1u);
        if (!many.tracks[t]->threads.empty()
            && std::find(seen.begin(), seen.end(), many.tracks[t]->threads[0]) == seen.end())
            seen.push_back(many.tracks[t]->threads[0]);
    }
    EXPECT_EQ(static_cast<int32>(seen.size()), many.jobs);
}

Timeline& song_timeline()
{
    // Ties and slides across sections, tempo changes, tracks that rest for
    // a section, a tail; six tracks and a hole among them.
    static Timeline* sTimeline = [] {
        Song song;
        SongDocument document;
        SongError error;
        const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 160,
            "steps-per-beat": 8, "tail": 0.3, "tracks": [
            {"name": "a", "kind": "Q", "patterns": {"x": "C4 D4~ E4 - . F4:0.5", "y": "- G4"}},
            {"name": "b", "kind": "Q", "patterns": {"x": "C3 C3 C3 | . A2"}},
            {"name": "c", "kind": "Q", "patterns": {"x": "E2~ E2 - -"}},
            {"name": "d", "kind": "Q", "patterns": {"x": "G5 . G5:0.3 G4~"}},
            {"name": "e", "kind": "Q", "patterns": {"x": ". . B3"}},
            {"name": "f", "kind": "Q", "patterns": {"x": "F3~ F3~ F3 ."}},
            {"name": "g", "kind": "Q", "patterns": {"x": "A4 - A3"}}],
            "arrangement": [
                {"play": {"a": "x", "b": "x", "c": "x", "d": "x", "e": "x", "f": "x", "g": "x"},
                 "repeat": 12},
                {"play": {"a": "y", "d": "x", "f": "x"}, "repeat": 9, "tempo": 97.5},
                {"play": {"b": "x", "a": "x", "g": "x", "e": "x"}, "length": 7, "repeat": 5,
                 "tempo": 301}]})";
        EXPECT_TRUE(parse_song(kSong, "song.json", &song, &document, &error)) << error.Text();
        auto* timeline = new Timeline;
        compile_song(song, timeline);
        return timeline;
    }();
    return *sTimeline;
}

TEST(SongEngineJobs, TracksGetTheCallsAndTheMixTheBitsOfOneJob)
{
    Timeline& timeline = song_timeline();
    struct Case {
        int32 jobs;
        int64_t chunk;
        int64_t grid;
    };
    const Case kCases[] = {{2, 4096, 0}, {3, 333, 0}, {4, 4096, 0}, {8, 5000, 0},
        {4, 16 * 4096, 4096}, {64, 16 * 4096, 4096}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", chunk " + std::to_string(c.chunk));
        // The grid cuts longer calls' blocks where calls of its length do.
        const Rendered reference = render(timeline, 7, 1, c.grid > 0 ? c.grid : c.chunk, 0, {1});
        ASSERT_EQ(reference.jobs, 1);
        Rendered many = render(timeline, 7, c.jobs, c.chunk, c.grid, {1});
        // No more threads than tracks that are there.
        EXPECT_EQ(many.jobs, std::min(c.jobs, 6));
        expect_as_one_job(reference, many, c.grid > 0 ? c.grid : 1 << 30);
    }
}

// Each track's stem is what it did to the mix: the same bits with one job
// and several, silence for a missing track, and the stems add up to the
// mix (the tracks here also scale what came before them, which their
// stems carry as well).
TEST(SongEngineJobs, StemsAreTheSameOnEveryNumberOfJobsAndAddUpToTheMix)
{
    Timeline& timeline = song_timeline();
    const Rendered one = render(timeline, 7, 1, 4096, 4096, {1}, {}, true);
    const Rendered plain = render(timeline, 7, 3, 16 * 4096, 4096, {1});
    const Rendered many = render(timeline, 7, 3, 16 * 4096, 4096, {1}, {}, true);
    ASSERT_EQ(many.jobs, 3);
    EXPECT_TRUE(same_bits(many.left, plain.left)) << "stems changed the mix";
    ASSERT_EQ(many.stems.size(), 14u);
    // The chain tracks' samples count frames, up to thousands: the sum is
    // within float rounding of the largest.
    double worst = 0, loudest = 0, largest = 0;
    for (size_t i = 0; i < many.left.size(); i++) {
        double left = 0, right = 0;
        for (size_t t = 0; t < 7; t++) {
            left += many.stems[2 * t][i];
            right += many.stems[2 * t + 1][i];
            loudest = std::max(loudest, std::fabs(static_cast<double>(many.stems[2 * t][i])));
        }
        worst = std::max({worst, std::fabs(left - many.left[i]), std::fabs(right - many.right[i])});
        largest = std::max({largest, std::fabs(static_cast<double>(many.left[i])),
            std::fabs(static_cast<double>(many.right[i]))});
    }
    EXPECT_LE(worst, 1e-6 * largest);
    EXPECT_GT(loudest, 1e-3);
    for (size_t c = 0; c < many.stems.size(); c++) {
        SCOPED_TRACE("stem channel " + std::to_string(c));
        EXPECT_TRUE(same_bits(one.stems[c], many.stems[c]));
        if (c / 2 == 1) {
            EXPECT_TRUE(std::all_of(many.stems[c].begin(), many.stems[c].end(),
                [](float v) { return v == 0.0f; }));
        }
    }
}

// A list may hold more events at one frame than a block of the pool has
// room for: they are all delivered, in order, before the frame renders.
TEST(SongEngineJobs, MoreEventsAtOneFrameThanABlockHolds)
{
    Timeline timeline;
    timeline.Reset(3);
    timeline.AddStepLength(0, 300);
    for (int i = 0; i < 40; i++) {
        timeline.AddStart(0, i % 3, 40 + i, 0.5f, 0);
        timeline.AddStop(700, i % 3, 40 + i);
        timeline.AddStart(700, 2 - i % 3, 90 - i, 0.25f, 0);
    }
    timeline.Finish(1500);
    const Rendered one = render(timeline, 3, 1);
    expect_as_one_job(one, render(timeline, 3, 3));
    EXPECT_EQ(one.tracks[0]->Calls(RecordedCall::kNewVoice).size(), 27u);
}

// A track that takes longer than the others spin for holds up only the
// render: the others sleep until it is done, and nothing changes.
TEST(SongEngineJobs, ASlowTrackChangesNothing)
{
    Watchdog watchdog;
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(R"({"format": "trelk-song", "version": 1, "tempo": 400,
        "steps-per-beat": 8, "tracks": [
        {"name": "a", "kind": "Q", "patterns": {"x": "C4 D4~ E4 ."}},
        {"name": "b", "kind": "Q", "patterns": {"x": "C3 . C2"}},
        {"name": "c", "kind": "Q", "patterns": {"x": "- G3 G3~"}}],
        "arrangement": [{"play": {"a": "x", "b": "x", "c": "x"}, "repeat": 10}]})",
        "song.json", &song, &document, &error))
        << error.Text();
    Timeline timeline;
    compile_song(song, &timeline);
    const Rendered one = render(timeline, 3, 1);
    Rendered slow = render(timeline, 3, 3, 4096, 0, {}, std::chrono::microseconds(400));
    expect_as_one_job(one, slow);
}

// While audio is held off, no track of any thread is called, so a holder
// may change what Process reads (here a plain float, which the thread
// sanitizer watches); once resumed, every thread goes on.
TEST(SongEngineJobs, TheHoldOffWaitsForEveryThreadAndKeepsThemOut)
{
    Watchdog watchdog;
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(R"({"format": "trelk-song", "version": 1, "tempo": 999,
        "steps-per-beat": 32, "tail": 0, "tracks": [
        {"name": "a", "kind": "Q", "patterns": {"x": "C4 D4~ E4 - . F4"}},
        {"name": "b", "kind": "Q", "patterns": {"x": "C3 . C2"}},
        {"name": "c", "kind": "Q", "patterns": {"x": "- G3 G3~"}},
        {"name": "d", "kind": "Q", "patterns": {"x": "A3"}}],
        "arrangement": [{"play": {"a": "x", "b": "x", "c": "x", "d": "x"}, "repeat": 1000}]})",
        "song.json", &song, &document, &error))
        << error.Text();
    Timeline timeline;
    compile_song(song, &timeline);
    RecordingTrack tracks[4];
    for (RecordingTrack& track : tracks)
        track.keepProcessCalls = false;
    std::vector<Track*> pointers = {&tracks[0], &tracks[1], &tracks[2], &tracks[3]};
    auto busy = [&] {
        int sum = 0;
        for (RecordingTrack& track : tracks)
            sum += track.busy.load();
        return sum;
    };
    auto processed = [&] {
        long sum = 0;
        for (RecordingTrack& track : tracks)
            sum += track.processed.load();
        return sum;
    };

    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        std::vector<float> left(4096), right(4096);
        while (!stop.load()) {
            for (RecordingTrack& track : tracks)
                track.calls.clear();
            SongEngine engine(timeline, pointers, 4);
            EXPECT_EQ(engine.Jobs(), 4);
            while (!stop.load() && !engine.IsDone())
                engine.Render(left.data(), right.data(), 4096);
        }
    });
    TrelkHost* host = TrelkHost::Get();
    while (processed() < 40)
        std::this_thread::yield();
    for (int round = 0; round < 50; round++) {
        ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
        const long before = processed();
        EXPECT_EQ(busy(), 0);
        for (RecordingTrack& track : tracks)
            track.level = static_cast<float>(round);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        EXPECT_EQ(busy(), 0);
        EXPECT_EQ(processed(), before);
        ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);
        // Every thread goes on, the last run's included.
        const long last = tracks[3].processed.load();
        while (tracks[3].processed.load() < last + 3)
            std::this_thread::yield();
    }
    stop = true;
    renderer.join();
}

} // namespace
