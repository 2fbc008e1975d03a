// The audio thread allocates nothing: a block of `trelk play` (the song
// engine through real Zp140 tracks, looping, recorded) and of `trelk live`
// (notes, control changes, a clock, a block that could not get the
// hold-off), counted over every allocation of the process
// (allocation_counter.h). The synth grows its sample buffers the first
// time a block of a new size sounds, as its design says; so each case
// plays a while first and counts from then on.
#include <AddOns.h>
#include <BlockDriver.h>
#include <KeyboardSource.h>
#include <Recorder.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <SongPosition.h>
#include <SongSource.h>
#include <Timeline.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "ProcessAddOns.h"
#include "allocation_counter.h"

#include <chrono>
#include <thread>

namespace {

// The recorder's sink runs on its own thread, which may allocate: only
// the audio thread's allocations count, so the sink takes nothing.
Recorder::Sink discard()
{
    return [](const float*, const float*, int64, std::string*) { return true; };
}

// The writer thread has started (and made what a new thread makes) once
// it has written.
void wait_for_writer(const Recorder& recorder)
{
    while (recorder.WrittenFrames() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(LiveAllocation, APlayedBlockAllocatesNothing)
{
    const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 180,
        "tracks": [{"name": "a", "kind": "Zp140", "patterns": {"x": "C3 D3~ E3 - . F3"}},
                   {"name": "b", "kind": "Zp140", "patterns": {"x": "C2 . C2 C3~"}}],
        "arrangement": [{"play": {"a": "x", "b": "x"}, "repeat": 3},
                        {"play": {"b": "x"}, "tempo": 120}]})";
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "song.json", &song, &document, &error)) << error.Text();
    AddOns& addOns = process_add_ons();
    TrackSet tracks;
    int32 failed = -1;
    std::string why;
    ASSERT_TRUE(tracks.MakeSong(song, addOns, &failed, &why)) << why;
    Timeline timeline;
    compile_song(song, &timeline);
    SongEngine engine(timeline, tracks.Tracks());
    engine.SetCallerHoldsAudio(true);
    const int64 end = SongPosition(song, kTrelkDefaultSampleRate).EndFrame();
    SongSource source(&engine, tracks.Tracks(), true, end);
    Recorder recorder(discard(), 1 << 20);
    BlockDriver driver(&source, &recorder);
    std::vector<float> left(256), right(256);

    while (driver.Position() < end)
        driver.Run(left.data(), right.data(), 256, nullptr, 0);
    wait_for_writer(recorder);

    ASSERT_NE(allocation_counter::kHooksInstalled, 0);
    allocation_counter::Counting counting;
    // Three times more round the arrangement, then a stop.
    while (driver.Position() < 4 * end)
        driver.Run(left.data(), right.data(), 256, nullptr, 0);
    driver.RequestStop();
    driver.Run(left.data(), right.data(), 256, nullptr, 0);
    counting.Stop();
    EXPECT_EQ(counting.Allocations(), 0);
    EXPECT_GE(source.Loops(), 3);
    EXPECT_TRUE(driver.IsFinished());
}

LiveMidiMessage message(int32 frame, uint8 status, uint8 data1 = 0, uint8 data2 = 0)
{
    return {frame, static_cast<uint8>(status >= 0xF8 ? 1 : 3), {status, data1, data2}};
}

TEST(LiveAllocation, AKeyboardBlockAllocatesNothing)
{
    AddOns& addOns = process_add_ons();
    TrackSet tracks;
    ASSERT_TRUE(tracks.Add(addOns.Find("Zp140"), "live", 1.0f, 0.0f));
    SpscRing<LiveControlChange> controls(64);
    KeyboardSource source(tracks.Tracks().front(), 120, 4, 44100, &controls);
    Recorder recorder(discard(), 1 << 20);
    BlockDriver driver(&source, &recorder);
    std::vector<float> left(128), right(128);
    const LiveMidiMessage midi[] = {message(0, 0xF8), message(3, 0x90, 45, 100),
        message(40, 0xB0, 74, 80), message(64, 0x90, 57, 30), message(90, 0x80, 45, 0),
        message(127, 0x80, 57, 0)};

    for (int block = 0; block < 10; block++) {
        driver.Run(left.data(), right.data(), 128, midi, std::size(midi));
        driver.Run(left.data(), right.data(), 128, nullptr, 0);
    }
    wait_for_writer(recorder);

    ASSERT_NE(allocation_counter::kHooksInstalled, 0);
    allocation_counter::Counting counting;
    for (int block = 0; block < 200; block++) {
        driver.Run(left.data(), right.data(), 128, midi, std::size(midi));
        driver.Run(left.data(), right.data(), 128, nullptr, 0);
        LiveControlChange change;
        while (controls.Pop(&change)) {
        }
    }
    TrelkHost* host = TrelkHost::Get();
    host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr);
    driver.Run(left.data(), right.data(), 128, midi, std::size(midi));
    host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr);
    driver.Run(left.data(), right.data(), 128, nullptr, 0);
    counting.Stop();
    EXPECT_EQ(counting.Allocations(), 0);
    EXPECT_EQ(driver.HeldOffBlocks(), 1);
}

} // namespace
