// Render allocates nothing: the song's timeline makes each step's events
// into buffers it sized before playing. This program replaces the C
// allocator and the global operator new and counts the calls made while a
// flag is up. The sanitizer
// builds bring their own allocator, so there the test is skipped.
#include <SongEngine.h>
#include <SongFile.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "RecordingTrack.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNTING 1

namespace {
std::atomic<bool> sArmed{false};
std::atomic<int> sAllocations{0};

void count_allocation()
{
    if (sArmed.load(std::memory_order_relaxed))
        sAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size)
{
    count_allocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    count_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    count_allocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}
}

void* operator new(std::size_t size)
{
    count_allocation();
    if (void* memory = __libc_malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    __libc_free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    __libc_free(memory);
}
#endif

namespace {

TEST(SongEngineAllocation, RenderAllocatesNothing)
{
#ifndef COUNTING
    GTEST_SKIP() << "the sanitizers interpose the allocator themselves";
#else
    // Sections that start and end notes on every track, ties across them,
    // and a track that plays nothing in some.
    const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 999,
        "steps-per-beat": 32, "tail": 0.5, "tracks": [
        {"name": "a", "kind": "Q", "patterns": {"x": "C4 D4~ E4 - . F4:0.5", "y": "- G4"}},
        {"name": "b", "kind": "Q", "patterns": {"x": "C3 C3 C3"}},
        {"name": "c", "kind": "Q"}],
        "arrangement": [{"play": {"a": "x", "b": "x"}, "repeat": 40},
                        {"play": {"a": "y"}, "repeat": 30, "tempo": 120},
                        {"play": {"b": "x", "a": "x"}, "length": 7, "repeat": 20}]})";
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "song.json", &song, &document, &error)) << error.Text();
    Timeline timeline;
    compile_song(song, &timeline);
    // One job, and the threads of several (made with the engine).
    for (int32 jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        // The tracks' records have room enough beforehand: what is counted
        // is the engine's own.
        RecordingTrack a, b, c;
        for (RecordingTrack* track : {&a, &b, &c}) {
            track->keepProcessCalls = false;
            track->calls.reserve(100000);
        }
        SongEngine engine(timeline, {&a, &b, &c}, jobs);
        EXPECT_EQ(engine.Jobs(), jobs);
        std::vector<float> left(4096), right(4096);

        sAllocations = 0;
        sArmed = true;
        int64_t frames = 0;
        while (!engine.IsDone())
            frames += engine.Render(left.data(), right.data(), 333);
        engine.Finish();
        sArmed = false;
        EXPECT_EQ(frames, timeline.Length());
        EXPECT_EQ(sAllocations.load(), 0);
        EXPECT_EQ(a.Calls(RecordedCall::kNewVoice).size(), 40u * 4 + 30 + 20 * 4);
    }
#endif
}

} // namespace
