// What the song engine costs on top of the tracks it drives. Both cases
// play the same compiled song through the same Zp140 tracks, cut into the
// same blocks with the same notes started on the same frames:
//
//   BM_TracksAlone: a plain loop that makes the tracks' calls from a list
//                   prepared beforehand (the work the tracks must do);
//   BM_Engine:      SongEngine::Render, which finds the events, splits the
//                   blocks, clears the buffers and enters the hold-off; on
//                   one thread, and for 16 and 64 tracks on 8 as well.
//
// The engine's overhead is BM_Engine's time over BM_TracksAlone's, minus
// one. Counters: realtime_x (how many times faster than real time at 44100
// Hz, for the whole song of 1, 4 or 16 tracks), ns_per_frame and
// ns_per_block.
//
//   BM_HandOver:    the same song's blocks through 2, 4 or 8 threads of
//                   tracks that render nothing: what handing each block on
//                   from thread to thread costs, to hold against a block
//                   of BM_Engine/1 (one Zp140 track on one thread).
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <SongEngine.h>
#include <SongFile.h>
#include <SpecialTrack.h>
#include <Timeline.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sixteen 303-style lines of 16 steps, each track a few semitones from the
// last so that no two are alike.
std::string song_text(int tracks)
{
    std::string text = R"({"format": "trelk-song", "version": 1, "tempo": 125, "tracks": [)";
    std::string play;
    for (int t = 0; t < tracks; t++) {
        std::string name = "t" + std::to_string(t);
        text += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "Zp140", "gain": 0.1, "patterns": {"a": ")" + kBenchLines[t % 4]
            + "\"}}";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return text + R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": 4}]})";
}

struct Rig {
    Song song;
    Timeline timeline;
    std::vector<std::unique_ptr<SpecialTrack>> owned;
    std::vector<Track*> tracks;

    explicit Rig(int count)
    {
        SongDocument document;
        SongError error;
        if (!parse_song(song_text(count), "bench.json", &song, &document, &error)) {
            fprintf(stderr, "%s\n", error.Text().c_str());
            abort();
        }
        compile_song(song, &timeline);
        for (int t = 0; t < count; t++) {
            owned.push_back(std::make_unique<SpecialTrack>());
            SpecialTrack& track = *owned.back();
            track.vcf.Cutoff(0.3f + 0.02f * t);
            track.vcf.Resonance(0.8f);
            track.vcf.Envmod(0.6f);
            track.vcf.Decay(0.4f);
            track.deverb.delaySend = 0.35f;
            track.deverb.feedback = 0.45f;
            track.deverb.Distort(2000);
            track.tune = t % 5;
            tracks.push_back(&track);
        }
    }
};

// The calls the engine makes, listed once: every event (with a copy of
// each note, since the timeline makes its notes over as it goes), and for
// each block the events that start it and its length.
struct Block {
    size_t firstEvent;
    size_t eventCount;
    long frames;
};

struct Plan {
    std::vector<TimelineEvent> events;
    std::deque<Note> notes;
    std::vector<Block> blocks;
};

void plan(Timeline& timeline, Plan* plan)
{
    timeline.Rewind();
    while (const TimelineEvent* event = timeline.Next()) {
        plan->events.push_back(*event);
        if (event->note != nullptr) {
            plan->notes.push_back(*event->note);
            plan->events.back().note = &plan->notes.back();
        }
    }
    const std::vector<TimelineEvent>& events = plan->events;
    size_t next = 0;
    int64 position = 0;
    while (position < timeline.Length()) {
        size_t first = next;
        while (next < events.size() && events[next].frame <= position)
            next++;
        int64 end = std::min<int64>(position + SongEngine::kMaxBlock, timeline.Length());
        if (next < events.size())
            end = std::min(end, events[next].frame);
        plan->blocks.push_back({first, next - first, static_cast<long>(end - position)});
        position = end;
    }
}

// A track that takes its calls, counts its blocks and renders nothing; on
// cache lines of its own, as a real track's state is.
class alignas(64) SilentTrack : public Track {
public:
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override { blocks++; }
    int getModel() override { return 0; }
    int newVoice(Note* note, int) override
    {
        activeNote = note;
        return 0;
    }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "Silent"; }

    int64 blocks = 0;
};

// Blocks the engine cuts a timeline into, rendered 4096 frames at a time.
int64 block_count(Timeline& timeline)
{
    SilentTrack counter;
    SongEngine engine(timeline, {&counter});
    std::vector<float> left(4096), right(4096);
    while (!engine.IsDone())
        engine.Render(left.data(), right.data(), 4096);
    return counter.blocks;
}

void report(benchmark::State& state, int64 frames, double nanoseconds, int64 blocks)
{
    state.counters["ns_per_block"] = nanoseconds / static_cast<double>(blocks);
    state.counters["ns_per_frame"] = nanoseconds / static_cast<double>(frames);
    state.counters["realtime_x"] = static_cast<double>(frames) / 44100.0 / (nanoseconds * 1e-9);
    state.SetItemsProcessed(frames);
}

void BM_TracksAlone(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    Plan listed;
    plan(rig.timeline, &listed);
    const std::vector<Block>& blocks = listed.blocks;
    const std::vector<TimelineEvent>& events = listed.events;
    const int64 chunk = 4096;
    std::vector<float> left(chunk), right(chunk);
    float* buffers[2] = {left.data(), right.data()};
    int64 frames = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int64 inChunk = 0;
        for (const Block& block : blocks) {
            for (size_t e = block.firstEvent; e < block.firstEvent + block.eventCount; e++) {
                const TimelineEvent& event = events[e];
                if (event.type == TimelineEvent::kStepLength) {
                    for (Track* track : rig.tracks)
                        track->Message(SM_STEP_LENGTH, event.value);
                } else if (event.type == TimelineEvent::kStart) {
                    rig.tracks[event.track]->newVoice(event.note, 0);
                } else if (event.type == TimelineEvent::kStop) {
                    rig.tracks[event.track]->stopVoice(event.noteNumber);
                }
            }
            if (inChunk + block.frames > chunk)
                inChunk = 0;
            for (Track* track : rig.tracks)
                track->Process(buffers, block.frames, static_cast<int>(inChunk));
            inChunk += block.frames;
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now()
            - start).count();
        frames += rig.timeline.Length();
    }
    report(state, frames, elapsed, static_cast<int64>(blocks.size() * state.iterations()));
}

void BM_Engine(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    const int32 jobs = static_cast<int32>(state.range(1));
    // Several jobs get the program's longer calls, cut as one job's.
    const int64 chunk = jobs > 1 ? 64 * 4096 : 4096;
    std::vector<float> left(chunk), right(chunk);
    int64 frames = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SongEngine engine(rig.timeline, rig.tracks, jobs);
        engine.SetBlockGrid(4096);
        while (!engine.IsDone())
            engine.Render(left.data(), right.data(), chunk);
        engine.Finish();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now()
            - start).count();
        frames += rig.timeline.Length();
    }
    report(state, frames, elapsed, block_count(rig.timeline) * state.iterations());
}

void BM_HandOver(benchmark::State& state)
{
    const int32 jobs = static_cast<int32>(state.range(0));
    Rig rig(1);
    std::vector<std::unique_ptr<SilentTrack>> silent;
    for (int32 t = 0; t < jobs; t++)
        silent.push_back(std::make_unique<SilentTrack>());
    std::vector<Track*> tracks;
    for (std::unique_ptr<SilentTrack>& track : silent)
        tracks.push_back(track.get());
    const int64 chunk = 16 * 4096;
    std::vector<float> left(chunk), right(chunk);
    int64 frames = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SongEngine engine(rig.timeline, tracks, jobs);
        engine.SetBlockGrid(4096);
        while (!engine.IsDone())
            engine.Render(left.data(), right.data(), chunk);
        engine.Finish();
        elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now()
            - start).count();
        frames += rig.timeline.Length();
    }
    report(state, frames, elapsed, block_count(rig.timeline) * state.iterations());
}

} // namespace

BENCHMARK(BM_TracksAlone)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)
    ->ArgNames({"tracks", "jobs"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1})
    ->Args({16, 8})
    ->Args({64, 1})
    ->Args({64, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
