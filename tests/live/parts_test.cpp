// The parts of the audio thread, in this process: the lock-free ring, the
// recorder with a writer that stalls, the driver against a hold-off that an
// instrument swap keeps, and the keyboard's notes, legato, clock and
// control changes on a recording track.
#include <BlockDriver.h>
#include <JackOutput.h>
#include <KeyboardSource.h>
#include <PanelKnobs.h>
#include <Recorder.h>
#include <Song.h>
#include <SpscRing.h>
#include <SynthMessage.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "JackServer.h"
#include "RecordingTrack.h"
#include "watchdog.h"

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SpscRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit)
{
    SpscRing<int> ring(5);
    int next = 0, expected = 0;
    // Pushes and pops of varied sizes walk the indices round many times.
    const struct {
        size_t push, pop;
    } rounds[] = {{3, 2}, {4, 4}, {5, 1}, {1, 5}, {2, 0}, {4, 6}, {5, 5}};
    for (const auto& round : rounds) {
        int items[8];
        std::iota(items, items + 8, next);
        const size_t room = ring.Capacity() - ring.Size();
        const size_t pushed = ring.Push(items, round.push);
        EXPECT_EQ(pushed, std::min(round.push, room));
        next += static_cast<int>(pushed);
        int out[8];
        const size_t waiting = ring.Size();
        const size_t popped = ring.Pop(out, round.pop);
        EXPECT_EQ(popped, std::min(round.pop, waiting));
        for (size_t i = 0; i < popped; i++)
            EXPECT_EQ(out[i], expected++);
    }
}

TEST(SpscRing, ItemsCrossBetweenTwoThreadsInOrder)
{
    Watchdog watchdog;
    SpscRing<int64_t> ring(64);
    constexpr int64_t kItems = 200000;
    std::thread producer([&] {
        for (int64_t i = 0; i < kItems;) {
            if (ring.Push(i))
                i++;
        }
    });
    int64_t expected = 0;
    while (expected < kItems) {
        int64_t item;
        if (ring.Pop(&item)) {
            ASSERT_EQ(item, expected++);
        }
    }
    producer.join();
}

// A sink that does not return until the test lets it: a disk that stalls.
struct StalledSink {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int64_t frames = 0;
    std::vector<float> left;

    bool Write(const float* l, const float*, int64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
        left.insert(left.end(), l, l + count);
        frames += count;
        return true;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(Recorder, AStalledWriterNeverHoldsUpTheAudioThreadAndWhatIsLostIsCounted)
{
    Watchdog watchdog;
    StalledSink sink;
    constexpr size_t kCapacity = 1024;
    Recorder recorder(
        [&](const float* l, const float* r, int64 count, std::string*) {
            return sink.Write(l, r, count);
        },
        kCapacity);
    // Blocks go in while the writer is stuck: every Push returns (a wait
    // would hang the test), and past what the ring and the writer's one
    // chunk in hand hold, the frames are dropped.
    std::vector<float> left(256), right(256, 0.0f);
    int64_t pushed = 0;
    for (int block = 0; block < 40; block++) {
        std::iota(left.begin(), left.end(), static_cast<float>(pushed));
        recorder.Push(left.data(), right.data(), 256);
        pushed += 256;
    }
    EXPECT_GE(recorder.DroppedFrames(), pushed - static_cast<int64_t>(kCapacity) - 4096);
    EXPECT_GT(recorder.DroppedFrames(), 0);
    sink.Open();
    std::string why;
    ASSERT_TRUE(recorder.Finish(&why)) << why;
    EXPECT_EQ(recorder.WrittenFrames() + recorder.DroppedFrames(), pushed);
    EXPECT_EQ(sink.frames, recorder.WrittenFrames());
    // What was kept are frames that were pushed, in order, none twice. Which
    // ones depends on when the writer took its first chunk: before or after
    // the ring filled, so the drop may come before or after that chunk.
    ASSERT_GT(sink.frames, 0);
    EXPECT_EQ(sink.left[0], 0.0f);
    for (int64_t i = 1; i < sink.frames; i++) {
        ASSERT_GT(sink.left[i], sink.left[i - 1]) << i;
        ASSERT_LT(sink.left[i], static_cast<float>(pushed)) << i;
    }
}

TEST(Recorder, AFailingSinkIsReportedAndTheRestIsDrained)
{
    int calls = 0;
    Recorder recorder(
        [&](const float*, const float*, int64, std::string* why) {
            calls++;
            *why = "disk full";
            return false;
        },
        Recorder::CapacityFor(44100));
    std::vector<float> block(512, 0.5f);
    for (int i = 0; i < 10; i++)
        recorder.Push(block.data(), block.data(), 512);
    std::string why;
    EXPECT_FALSE(recorder.Finish(&why));
    EXPECT_EQ(why, "disk full");
    EXPECT_EQ(calls, 1);
}

// A source that fills every block with 1 and counts what it was asked.
struct CountingSource : BlockSource {
    int renders = 0, skips = 0, stops = 0;
    void Render(float* left, float* right, int32 frames, int64, const LiveMidiMessage*,
        int32) override
    {
        renders++;
        for (int32 i = 0; i < frames; i++)
            left[i] = right[i] = 1.0f;
    }
    void Skip(const LiveMidiMessage*, int32) override { skips++; }
    void Stop() override { stops++; }
};

TEST(BlockDriver, AHeldOffBlockIsSilenceAndCountedAndAStopPlaysOneLastBlock)
{
    Watchdog watchdog;
    CountingSource source;
    std::vector<float> recorded;
    Recorder recorder(
        [&](const float* l, const float*, int64 count, std::string*) {
            recorded.insert(recorded.end(), l, l + count);
            return true;
        },
        Recorder::CapacityFor(44100));
    BlockDriver driver(&source, &recorder);
    std::vector<float> left(64), right(64);
    driver.Run(left.data(), right.data(), 64, nullptr, 0);
    EXPECT_EQ(left[0], 1.0f);

    // An instrument swap holds audio off: the driver does not wait for it.
    TrelkHost* host = TrelkHost::Get();
    ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
    for (int i = 0; i < 3; i++) {
        std::fill(left.begin(), left.end(), 7.0f);
        driver.Run(left.data(), right.data(), 64, nullptr, 0);
        EXPECT_EQ(left[0], 0.0f);
        EXPECT_EQ(right[63], 0.0f);
    }
    EXPECT_EQ(driver.HeldOffBlocks(), 3);
    EXPECT_EQ(source.skips, 3);
    EXPECT_EQ(source.renders, 1);
    ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);

    driver.RequestStop();
    driver.Run(left.data(), right.data(), 64, nullptr, 0);
    EXPECT_EQ(source.stops, 1);
    EXPECT_TRUE(driver.IsFinished());
    // Then only silence, and the source is left alone.
    driver.Run(left.data(), right.data(), 64, nullptr, 0);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(source.renders, 2);
    EXPECT_EQ(driver.Position(), 5 * 64);

    std::string why;
    ASSERT_TRUE(recorder.Finish(&why));
    // The recording holds what went out, the silent blocks included.
    ASSERT_EQ(recorded.size(), 5u * 64u);
    EXPECT_EQ(recorded[0], 1.0f);
    EXPECT_EQ(recorded[64], 0.0f);
    EXPECT_EQ(recorded[4 * 64], 1.0f);
}

TEST(BlockDriver, JacksCallbackGoesOnWhileAudioIsHeldOff)
{
    Watchdog watchdog;
    JackServer server(128);
    ASSERT_TRUE(server.Ready());
    CountingSource source;
    BlockDriver driver(&source, nullptr);
    JackOutput output;
    std::string why;
    ASSERT_TRUE(output.Open("trelk", false, &why)) << why;
    EXPECT_EQ(output.BlockSize(), 128);
    ASSERT_TRUE(output.Start(&driver, false, &why)) << why;
    while (driver.Blocks() < 10)
        std::this_thread::sleep_for(1ms);

    TrelkHost* host = TrelkHost::Get();
    ASSERT_EQ(host->SendMessage(TrelkHost::kHoldAudio, nullptr, nullptr), B_OK);
    const int64 blocks = driver.Blocks();
    // Cycles keep coming: the callback neither stalls nor renders.
    while (driver.HeldOffBlocks() < 20)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(driver.Blocks(), blocks + 20);
    ASSERT_EQ(host->SendMessage(TrelkHost::kResumeAudio, nullptr, nullptr), B_OK);
    const int64 heldOff = driver.HeldOffBlocks();
    while (driver.Blocks() < blocks + heldOff + 10)
        std::this_thread::sleep_for(1ms);
    output.Close();
    EXPECT_EQ(driver.HeldOffBlocks(), heldOff);
}

LiveMidiMessage midi(int32 frame, uint8 status, uint8 data1 = 0, uint8 data2 = 0)
{
    return {frame, static_cast<uint8>(status >= 0xF8 ? 1 : 3), {status, data1, data2}};
}

class Keyboard : public ::testing::Test {
protected:
    void Play(std::vector<LiveMidiMessage> messages, int32 frames = 256)
    {
        std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
        source.Render(left.data(), right.data(), frames, position, messages.data(),
            static_cast<int32>(messages.size()));
        position += frames;
    }

    RecordingTrack track;
    SpscRing<LiveControlChange> controls{16};
    KeyboardSource source{&track, 120, 4, 44100, &controls};
    int64 position = 0;
};

TEST_F(Keyboard, NotesStartOnTheirFramesHeldWithTheirVelocityAndTheNewestWins)
{
    Play({midi(100, 0x90, 60, 127), midi(200, 0x91, 64, 0x40)});
    // 64 started while 60 was held: legato, so 60's release is ignored,
    // and a velocity 0 note-on is 64's release.
    Play({midi(10, 0x80, 60, 0), midi(20, 0x90, 64, 0), midi(30, 0x80, 64, 0)});

    const std::vector<RecordedCall> starts = track.Calls(RecordedCall::kNewVoice);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].frame, 100);
    EXPECT_EQ(starts[0].note, 60);
    EXPECT_FLOAT_EQ(starts[0].volume, 1.0f);
    EXPECT_EQ(starts[0].flags & Note::kHeld, Note::kHeld);
    EXPECT_EQ(starts[1].frame, 200);
    EXPECT_EQ(starts[1].note, 64);
    EXPECT_FLOAT_EQ(starts[1].volume, 64 / 127.0f);
    const std::vector<RecordedCall> stops = track.Calls(RecordedCall::kStopVoice);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].frame, 256 + 20);
    EXPECT_EQ(stops[0].note, 64);
    // The step length came first, from the tempo.
    ASSERT_FALSE(track.calls.empty());
    EXPECT_EQ(track.calls[0].type, RecordedCall::kMessage);
    EXPECT_EQ(track.calls[0].code, SM_STEP_LENGTH);
    EXPECT_FLOAT_EQ(track.calls[0].value, static_cast<float>(trelk_step_length(120, 4)));
    EXPECT_EQ(track.changedNotes, 0);
}

TEST_F(Keyboard, AClockSetsTheStepLengthAndControlChangesGoToTheKnobs)
{
    // 24 ticks a beat at 100 BPM: 1102.5 frames a tick.
    for (int i = 0; i < 48; i++) {
        const int64 at = std::llround(i * 1102.5);
        while (position + 256 <= at)
            Play({});
        Play({midi(static_cast<int32>(at - position), 0xF8)});
    }
    EXPECT_NEAR(source.StepLength(), trelk_step_length(100, 4), 1.0);
    const std::vector<RecordedCall> messages = track.Calls(RecordedCall::kMessage);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NEAR(messages.back().value, trelk_step_length(100, 4), 1.0);

    Play({midi(0, 0xB0, 74, 99), midi(5, 0xB3, 7, 1), midi(9, 0xB0, 123, 0)});
    LiveControlChange change;
    ASSERT_TRUE(controls.Pop(&change));
    EXPECT_EQ(change.controller, 74);
    EXPECT_EQ(change.value, 99);
    ASSERT_TRUE(controls.Pop(&change));
    EXPECT_EQ(change.controller, 7);
    // All notes off is the track's, not a knob's.
    EXPECT_FALSE(controls.Pop(&change));
    EXPECT_EQ(track.Calls(RecordedCall::kMessage).back().code, SM_NOTES_OFF);
}

// A clock's ticks count frames at the source's rate, and the tempo they
// give is held to those --tempo takes: no step is ever longer than the one
// the track was made for (LongestStepLength).
TEST(KeyboardClock, TheStepFollowsTheRateAndStaysWithinTheTemposTaken)
{
    const struct {
        int32 rate;
        double clockTempo, heardTempo;
    } kCases[] = {{44100, 100, 100}, {48000, 100, 100}, {96000, 133, 133}, {48000, 10, 20},
        {22050, 1500, 999}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.clockTempo) + " BPM");
        RecordingTrack track;
        KeyboardSource source{&track, 120, 4, c.rate, nullptr};
        const double perTick
            = c.rate * 60.0 / (c.clockTempo * KeyboardSource::kClockTicksPerBeat);
        std::vector<float> left(256), right(256);
        int64 position = 0;
        for (int tick = 0; tick < 2 * KeyboardSource::kClockTicksPerBeat;) {
            std::vector<LiveMidiMessage> ticks;
            for (int64 at; (at = std::llround(tick * perTick)) < position + 256; tick++)
                ticks.push_back(midi(static_cast<int32>(at - position), 0xF8));
            source.Render(left.data(), right.data(), 256, position, ticks.data(),
                static_cast<int32>(ticks.size()));
            position += 256;
        }
        EXPECT_NEAR(source.StepLength(), trelk_step_length(c.heardTempo, 4, c.rate), 1.0);
        for (const RecordedCall& call : track.Calls(RecordedCall::kMessage))
            EXPECT_LE(call.value, KeyboardSource::LongestStepLength(4, c.rate));
    }
}

// A track that plays MIDI instruments gets the keyboard's control changes,
// pitch bend, pressure and program changes as MIDI events between its
// blocks, on its notes' channel, in order with the notes; a controller
// mapped to a parameter turns that knob instead, and 123 still releases.
TEST_F(Keyboard, ATrackThatPlaysMidiGetsTheKeyboardsOtherMessagesBetweenItsBlocks)
{
    std::vector<ControllerKnob> knobs(kMidiControllers);
    knobs[20] = {3, 0.0f, 1.0f};
    source.PassMidi(knobs);
    Play({midi(0, 0xE5, 0, 0x60), midi(10, 0x95, 60, 100), midi(20, 0xB5, 64, 127),
        {30, 2, {0xD5, 77, 0}}, {40, 2, {0xC5, 9, 0}}, midi(50, 0xA5, 60, 30),
        midi(60, 0xB5, 20, 127), midi(70, 0xB5, 20, 0), midi(80, 0xB5, 123, 0),
        {90, 2, {0xE5, 1, 0}}});
    struct Expected {
        int64 frame;
        int code;
        float value;
    };
    const Expected kExpected[] = {
        {0, SM_MIDI_EVENT, synth_midi_value(0xE0, 0, 0x60)},
        {20, SM_MIDI_EVENT, synth_midi_value(0xB0, 64, 127)},
        {30, SM_MIDI_EVENT, synth_midi_value(0xD0, 77, 0)},
        {40, SM_MIDI_EVENT, synth_midi_value(0xC0, 9, 0)},
        {50, SM_MIDI_EVENT, synth_midi_value(0xA0, 60, 30)},
        {60, synth_knob_message(3), 1.0f},
        {70, synth_knob_message(3), 0.0f},
        {80, SM_NOTES_OFF, 0.0f},
    };
    std::vector<RecordedCall> messages = track.Calls(RecordedCall::kMessage);
    ASSERT_FALSE(messages.empty());
    messages.erase(messages.begin()); // the step length
    ASSERT_EQ(messages.size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); i++) {
        EXPECT_EQ(messages[i].frame, kExpected[i].frame) << i;
        EXPECT_EQ(messages[i].code, kExpected[i].code) << i;
        EXPECT_FLOAT_EQ(messages[i].value, kExpected[i].value) << i;
    }
    // The note came between the bend and the sustain, on its frame; a
    // bend of two bytes is cut short and dropped.
    const std::vector<RecordedCall> starts = track.Calls(RecordedCall::kNewVoice);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].frame, 10);
    // Nothing went to the knob thread.
    LiveControlChange change;
    EXPECT_FALSE(controls.Pop(&change));
}

TEST_F(Keyboard, MessagesOfAHeldOffBlockArePlayedAtTheNextAndAStopReleases)
{
    Play({});
    std::vector<LiveMidiMessage> skipped = {midi(50, 0x90, 50, 100), midi(90, 0x80, 50, 0),
        midi(95, 0x90, 52, 100)};
    source.Skip(skipped.data(), static_cast<int32>(skipped.size()));
    position += 256;
    Play({});
    const std::vector<RecordedCall> starts = track.Calls(RecordedCall::kNewVoice);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].note, 52);
    EXPECT_EQ(track.Calls(RecordedCall::kStopVoice).size(), 1u);
    source.Stop();
    EXPECT_EQ(track.Calls(RecordedCall::kMessage).back().code, SM_NOTES_OFF);
}

TEST(PanelKnobs, ControlValuesSpanEachKnobAndTheMappingNamesEveryKnobOnce)
{
    const struct {
        int32 value, min, max, knob;
    } cases[] = {{0, 0, 128, 0}, {127, 0, 128, 128}, {64, 0, 128, 65}, {90, 0, 128, 91},
        {0, -12, 12, -12}, {64, -12, 12, 0}, {127, -12, 12, 12}, {200, 0, 128, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(PanelKnobs::KnobValue(c.value, c.min, c.max), c.knob) << c.value;

    const std::vector<KnobMapping> mapping = PanelKnobs::DefaultMapping("Zp140");
    const std::vector<std::string> names = {"tune", "cutoff", "reso", "EnvMod", "decay", "delay",
        "feedback", "dist"};
    EXPECT_EQ(PanelKnobs::KnobNames("Zp140"), names);
    std::set<int32> controllers;
    for (const KnobMapping& row : mapping)
        controllers.insert(row.controller);
    EXPECT_EQ(controllers.size(), names.size());
    EXPECT_TRUE(PanelKnobs::KnobNames("VSTi Wrap").empty());

    // The table in docs/trelk.md is this mapping.
    std::ifstream in(TRELK_SOURCE_DIR "/docs/trelk.md");
    std::stringstream docs;
    docs << in.rdbuf();
    for (const KnobMapping& row : mapping) {
        const std::string line = "| " + std::to_string(row.controller) + " | " + row.knob + " |\n";
        EXPECT_NE(docs.str().find(line), std::string::npos) << line;
    }
}

} // namespace
