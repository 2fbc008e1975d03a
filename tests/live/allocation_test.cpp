// The audio thread allocates nothing: a block of `trelk play` (the song
// engine through real Zp140 tracks, looping, recorded) and of `trelk live`
// (notes, control changes, a clock, a block that could not get the
// hold-off), counted over every allocation of the process
// (allocation_counter.h). The first cases play a while before they count;
// the ones on JACK's own thread count from its very first block: a song
// whose tempo falls from 999 to 20 BPM and a MIDI clock of 20 BPM (the
// synth's echo is made for the slowest step before the tracks play), and
// a VST instrument's first block (a module's thread-local storage is made
// for JACK's thread before the thread renders).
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

#include "JackOutput.h"
#include "JackServer.h"
#include "ProcessAddOns.h"
#include "TestFolder.h"
#include "allocation_counter.h"

#include <TrackBoost.h>
#include <TrackManager.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The recorder's sink runs on its own thread, which may allocate: only
// the audio thread's allocations count, so the sink takes nothing.
Recorder::Sink discard()
{
    return [](const float*, const float*, int64, std::string*) { return true; };
}

// The writer thread has started (and made what a new thread makes) once
// it has written.
// A song made ready as trelk play makes it: parsed, the host told its rate
// and slowest step, its tracks made and its timeline compiled.
struct PlayedSong {
    Song song;
    TrackSet tracks;
    Timeline timeline;

    // False, with the reason as a test failure, when the song or its
    // tracks cannot be had.
    bool Load(const char* text)
    {
        SongDocument document;
        SongError error;
        if (!parse_song(text, "song.json", &song, &document, &error)) {
            ADD_FAILURE() << error.Text();
            return false;
        }
        trelk_set_track_format(
            kTrelkDefaultSampleRate, song.LongestStepLength(kTrelkDefaultSampleRate));
        int32 failed = -1;
        std::string why;
        if (!tracks.MakeSong(song, process_add_ons(), &failed, &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        compile_song(song, &timeline);
        return true;
    }
};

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
    PlayedSong played;
    ASSERT_TRUE(played.Load(kSong));
    Song& song = played.song;
    TrackSet& tracks = played.tracks;
    SongEngine engine(played.timeline, tracks.Tracks());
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

// Counts the allocations that the thread which renders makes while it
// renders: in JACK's process callback, those of JACK's other threads and
// of the add-ons' own (a window's idle messages) stay out. It plays the MIDI messages of a schedule, each
// on its frame from the start.
class CountingSource : public BlockSource {
public:
    struct Timed {
        int64 frame;
        LiveMidiMessage message;
    };

    CountingSource(BlockSource* source, std::vector<Timed> schedule = {})
        : fSource(source), fSchedule(std::move(schedule))
    {
    }

    void Render(float* left, float* right, int32 frames, int64 position,
        const LiveMidiMessage*, int32) override
    {
        int32 count = 0;
        while (fNext < fSchedule.size() && fSchedule[fNext].frame < position + frames
            && count < kMaxMessages) {
            fBlock[count] = fSchedule[fNext++].message;
            fBlock[count].frame = static_cast<int32>(std::max<int64>(0,
                fSchedule[fNext - 1].frame - position));
            count++;
        }
        const long before = allocation_counter::gThreadAllocations.load();
        allocation_counter::tCountThisThread = true;
        fSource->Render(left, right, frames, position, fBlock, count);
        allocation_counter::tCountThisThread = false;
        fAllocations += allocation_counter::gThreadAllocations.load() - before;
        fBlocks++;
    }
    void Stop() override { fSource->Stop(); }
    bool IsDone() const override { return fSource->IsDone(); }

    long Allocations() const { return fAllocations.load(); }
    int64 Blocks() const { return fBlocks.load(); }

private:
    static constexpr int32 kMaxMessages = 64;
    BlockSource* fSource;
    std::vector<Timed> fSchedule;
    size_t fNext = 0;
    LiveMidiMessage fBlock[kMaxMessages];
    std::atomic<long> fAllocations{0};
    std::atomic<int64> fBlocks{0};
};

// Plays source through a JACK client of a server of the test's own, from
// the client's first block, for blocks blocks.
void play_through_jack(CountingSource* source, int64 blocks)
{
    BlockDriver driver(source, nullptr);
    JackOutput output;
    std::string why;
    ASSERT_TRUE(output.Open("trelk-allocation", false, &why)) << why;
    ASSERT_TRUE(output.Start(&driver, false, &why)) << why;
    while (source->Blocks() < blocks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    output.Close();
}

// The wrapper's test instrument in a VSTi folder of the test's own, with a
// cache of its own: the wrapper reads its folder as its factory is made, so
// this is set before any test loads the add-ons.
class TestInstruments : public ::testing::Environment {
public:
    void SetUp() override
    {
        fFolder = std::make_unique<TestFolder>();
        const std::string vsti = *fFolder / "vsti";
        ASSERT_EQ(mkdir(vsti.c_str(), 0755), 0);
        ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_2params.so", (vsti + "/ti_2params.so").c_str()),
            0);
        setenv("XDG_CACHE_HOME", (*fFolder / "cache").c_str(), 1);
        TrackManager::Get()->SetDirectoryOverride("VSTi", vsti.c_str());
    }
    void TearDown() override { fFolder.reset(); }

private:
    std::unique_ptr<TestFolder> fFolder;
};
::testing::Environment* const sInstruments
    = ::testing::AddGlobalTestEnvironment(new TestInstruments);

// At a short JACK period and at the longest block the synth renders in one
// piece.
class JackAllocation : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_NE(allocation_counter::kHooksInstalled, 0);
        if (!fServer.Ready())
            GTEST_SKIP() << "no JACK server could be started (is jackd installed?)";
    }
    void TearDown() override
    {
        TrelkHost* host = TrelkHost::Get();
        host->SetSampleRate(TrelkHost::kDefaultSampleRate);
        host->SetLongestStepLength(0.0);
    }

    JackServer fServer{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Periods, JackAllocation, ::testing::Values(256, 4096));

// trelk play: the song's slowest step is told to the host before the
// tracks are made, so the synth's echo is as long as the song needs from
// the start, whatever the tempo falls to.
TEST_P(JackAllocation, ASongWhoseTempoFallsFrom999To20AllocatesNothingFromItsFirstBlock)
{
    const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 999,
        "tracks": [{"name": "a", "kind": "Zp140", "settings": {"fields": {
                        "ZP_delay": {"float": 1}, "ZP_feedback": {"float": 0.9}}},
                    "patterns": {"x": "C3 D3~ E3 - . F3 C2 C3"}},
                   {"name": "b", "kind": "Zp140", "patterns": {"x": "C2 . C2 C3~"}}],
        "arrangement": [{"play": {"a": "x", "b": "x"}, "repeat": 4},
                        {"play": {"a": "x"}, "tempo": 300, "length": 2},
                        {"play": {"a": "x", "b": "x"}, "tempo": 20, "length": 2}]})";
    PlayedSong played;
    ASSERT_TRUE(played.Load(kSong));
    SongEngine engine(played.timeline, played.tracks.Tracks());
    engine.SetCallerHoldsAudio(true);
    SongSource songSource(&engine, played.tracks.Tracks(), false,
        SongPosition(played.song, kTrelkDefaultSampleRate).EndFrame());
    CountingSource source(&songSource);
    // Into the second step at 20 BPM, where the echo reaches furthest.
    play_through_jack(&source, (played.timeline.Length() - 20000) / GetParam());
    EXPECT_EQ(source.Allocations(), 0);
}

// trelk live: the track is made for the longest step that a clock can
// give (that of 20 BPM), so a clock that slows to it changes nothing.
TEST_P(JackAllocation, ASlowMidiClockAllocatesNothingFromTheFirstBlock)
{
    trelk_set_track_format(kTrelkDefaultSampleRate,
        KeyboardSource::LongestStepLength(4, kTrelkDefaultSampleRate));
    AddOns& addOns = process_add_ons();
    TrackSet tracks;
    ASSERT_TRUE(tracks.Add(addOns.Find("Zp140"), "live", 1.0f, 0.0f));
    KeyboardSource keyboard(tracks.Tracks().front(), 999, 4, kTrelkDefaultSampleRate, nullptr);
    // The delay and feedback at their highest, a clock of 20 BPM (a tick
    // every 60 / (20 x 24) s) and a note every half second.
    std::vector<CountingSource::Timed> schedule
        = {{0, message(0, 0xB0, 91, 127)}, {0, message(0, 0xB0, 92, 120)}};
    const int64 kLength = 3 * kTrelkDefaultSampleRate;
    for (int64 tick = 0; tick * 5512 < kLength; tick++) {
        schedule.push_back({tick * 5512 + tick / 2, message(0, 0xF8)});
        if (tick % 4 == 1)
            schedule.push_back({tick * 5512 + 10, message(0, 0x90, 40 + tick % 7, 100)});
    }
    CountingSource source(&keyboard, schedule);
    play_through_jack(&source, kLength / GetParam());
    EXPECT_EQ(source.Allocations(), 0);
    EXPECT_NEAR(keyboard.StepLength(), 44100 * 60.0 / (20 * 4), 1.0);
}

// A module the wrapper loads keeps thread-local storage that the C library
// makes for a thread when the thread first touches it: JACK's thread
// touches it before its first block, not in it.
TEST_P(JackAllocation, AVstTracksFirstBlockOnJacksThreadAllocatesNothing)
{
    trelk_set_track_format(kTrelkDefaultSampleRate, 0.0);
    AddOns& addOns = process_add_ons();
    TrackBoost* wrapper = addOns.Find("VSTi Wrap");
    ASSERT_NE(wrapper, nullptr);
    TrackSet tracks;
    ASSERT_TRUE(tracks.Add(wrapper, "keys", 1.0f, 0.0f));
    BMessage settings;
    settings.AddString("plugin_name", "ti_2params.so");
    wrapper->LoadTrackSettings(tracks.Tracks().front(), &settings);
    BMessage saved;
    wrapper->SaveTrackSettings(tracks.Tracks().front(), &saved);
    ASSERT_TRUE(saved.HasMessage("instrument_preset")) << "the test instrument did not load";
    KeyboardSource keyboard(tracks.Tracks().front(), 120, 4, kTrelkDefaultSampleRate, nullptr);
    // As trelk live plays a VSTi track: the keyboard's other messages pass
    // on as MIDI, and controller 20 sets the instrument's first parameter.
    std::vector<ControllerKnob> parameters(kMidiControllers);
    parameters[20] = {0, 0.0f, 1.0f};
    keyboard.PassMidi(parameters);
    CountingSource source(&keyboard,
        {{0, message(0, 0x90, 60, 100)}, {600, message(0, 0xE0, 0, 0x50)},
            {700, message(0, 0xB0, 64, 127)}, {800, message(0, 0xB0, 20, 90)},
            {900, {0, 2, {0xD0, 70, 0}}}, {1000, message(0, 0x80, 60, 0)}});
    play_through_jack(&source, 20);
    EXPECT_EQ(source.Allocations(), 0);
}

} // namespace
