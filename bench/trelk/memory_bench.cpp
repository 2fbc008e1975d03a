// Peak memory of playing a song through Zp140 tracks, by number of tracks
// (1, 64, 1024) and length (1 and 60 minutes): the goal is flat in the
// length. Each case runs in a child process of its own, which reads the
// song, makes its tracks, compiles it and renders it (the whole song with
// one track; the first 10 seconds otherwise, since 1024 tracks render
// slower than real time and nothing after the start costs memory); the
// parent reports the child's peak resident size and the heap it had in use.
// A case without synth tracks ("engine") measures the song engine alone.
//
// Counters: peak_MiB (ru_maxrss of the child), heap_MiB (heap in use
// after rendering, mallinfo2), heap_per_track_KiB.
#include <benchmark/benchmark.h>

#include <SongEngine.h>
#include <SongFile.h>
#include <SpecialTrack.h>
#include <Timeline.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTempo = 120;
constexpr int kStepsPerBeat = 4;
constexpr int kPatternSteps = 16;
const char* const kLine = "C3 C3 C4~ C3 . D#3 C3 - F3~ G3 . C3 A#2 C3~ C4 .";

std::string song_text(int tracks, int minutes)
{
    const int repeat = minutes * kTempo * kStepsPerBeat / kPatternSteps;
    std::string text = R"({"format": "trelk-song", "version": 1, "tempo": 120, "tracks": [)";
    std::string play;
    for (int t = 0; t < tracks; t++) {
        std::string name = "t" + std::to_string(t);
        text += std::string(t ? "," : "") + R"({"name": ")" + name
            + R"(", "kind": "Zp140", "gain": 0.01, "patterns": {"a": ")" + kLine + "\"}}";
        play += std::string(t ? "," : "") + "\"" + name + "\": \"a\"";
    }
    return text + R"(], "arrangement": [{"play": {)" + play + R"(}, "repeat": )"
        + std::to_string(repeat) + "}]}";
}

size_t heap_in_use()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The child's work; returns the heap it holds at the end, less what it
// held at the start.
size_t play(int trackCount, int minutes, bool synth)
{
    const size_t before = heap_in_use();
    Song song;
    SongDocument document;
    SongError error;
    if (!parse_song(song_text(trackCount, minutes), "bench.json", &song, &document, &error)) {
        fprintf(stderr, "%s\n", error.Text().c_str());
        abort();
    }
    // The song's text is not needed once read, as in trelk.
    document = SongDocument();
    Timeline timeline;
    compile_song(song, &timeline);
    std::vector<std::unique_ptr<SpecialTrack>> owned;
    std::vector<Track*> tracks(trackCount, nullptr);
    for (int t = 0; synth && t < trackCount; t++) {
        owned.push_back(std::make_unique<SpecialTrack>());
        tracks[t] = owned.back().get();
    }
    SongEngine engine(timeline, tracks);
    const int64 frames = trackCount == 1 ? timeline.Length() : 10 * kTrelkDefaultSampleRate;
    std::vector<float> left(4096), right(4096);
    for (int64 done = 0; done < frames && !engine.IsDone();)
        done += engine.Render(left.data(), right.data(), 4096);
    return heap_in_use() - before;
}

void BM_PeakMemory(benchmark::State& state)
{
    const int trackCount = static_cast<int>(state.range(0));
    const int minutes = static_cast<int>(state.range(1));
    const bool synth = state.range(2) != 0;
    state.SetLabel(synth ? "Zp140 tracks" : "engine");
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0)
            abort();
        pid_t pid = fork();
        if (pid == 0) {
            size_t heap = play(trackCount, minutes, synth);
            if (write(channel[1], &heap, sizeof(heap)) != sizeof(heap))
                _exit(1);
            _exit(0);
        }
        close(channel[1]);
        size_t heap = 0;
        if (read(channel[0], &heap, sizeof(heap)) != sizeof(heap))
            state.SkipWithError("the child failed");
        close(channel[0]);
        int status = 0;
        struct rusage usage = {};
        wait4(pid, &status, 0, &usage);
        state.counters["peak_MiB"] = usage.ru_maxrss / 1024.0;
        state.counters["heap_MiB"] = heap / 1048576.0;
        state.counters["heap_per_track_KiB"] = heap / 1024.0 / trackCount;
    }
}

} // namespace

BENCHMARK(BM_PeakMemory)
    ->ArgNames({"tracks", "minutes", "synth"})
    ->ArgsProduct({{1, 64, 1024}, {1, 60}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
