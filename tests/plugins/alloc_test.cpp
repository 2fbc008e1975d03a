// The plug-ins' audio paths allocate nothing: LV2's run and VST 2's
// effProcessEvents and processReplacing, through notes, knob changes, the
// slowest and fastest tempos and the longest blocks. Apart from the other
// tests because it stands in front of the process's allocator.
#include "Lv2Host.h"
#include "VstHost.h"

#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using allocation_counter::Counting;

TEST(PluginAllocationCounter, SeesAllocations)
{
    ASSERT_NE(allocation_counter::kHooksInstalled, 0);
    static void* volatile sink;
    Counting counting;
    sink = std::malloc(64);
    std::free(sink);
    counting.Stop();
    EXPECT_GE(counting.Allocations(), 1);
}

// The slowest and fastest tempos at the highest rate need the longest echo
// memory, which must have been made before the first run.
class PluginAllocation : public ::testing::TestWithParam<double> {};

TEST_P(PluginAllocation, Lv2RunAllocatesNothing)
{
    Lv2World world;
    Lv2Synth synth(world, GetParam());
    ASSERT_NE(synth.fInstance, nullptr);
    const uint8_t on[3] = {0x90, 45, 127};
    const uint8_t other[3] = {0x90, 52, 90};
    const uint8_t off[3] = {0x80, 52, 0};
    const uint8_t silence[3] = {0xB0, 120, 0};
    Counting counting;
    for (int round = 0; round < 40; round++) {
        for (uint32_t knob = 0; knob < 8; knob++)
            synth.fControls[knob] = float((round * 37 + int(knob) * 11) % 129);
        synth.fControls[0] = float(round % 25 - 12);
        synth.fControls[8] = float(1 + round % 16);
        synth.AddTempo(0, round % 2 == 0 ? 20.0f : 999.0f);
        synth.AddMidi(10, on, 3);
        synth.AddMidi(300, other, 3);
        synth.AddMidi(900, off, 3);
        if (round % 10 == 9)
            synth.AddMidi(1000, silence, 3);
        synth.RunInPlace(Lv2Synth::kMaxFrames);
        synth.RunInPlace(64);
    }
    counting.Stop();
    EXPECT_EQ(counting.Allocations(), 0);
    EXPECT_EQ(counting.Releases(), 0);
    EXPECT_TRUE(std::isfinite(synth.Left()[10]));
}

// The host's rate comes through effSetSampleRate while the plug-in is
// suspended, after it was made at its default rate.
TEST_P(PluginAllocation, VstProcessingAllocatesNothing)
{
    VstSynth synth("VSTPluginMain", float(GetParam()));
    ASSERT_NE(synth.fEffect, nullptr);
    AEffect* effect = synth.fEffect;
    VstMidiEvent records[3] = {VstSynth::Midi(10, 0x90, 45, 127),
        VstSynth::Midi(300, 0x90, 52, 90), VstSynth::Midi(900, 0x80, 52, 0)};
    struct {
        VstEvents head;
        VstEvent* more[1];
    } events;
    events.head.numEvents = 3;
    events.head.reserved = 0;
    events.head.events[0] = reinterpret_cast<VstEvent*>(&records[0]);
    events.head.events[1] = reinterpret_cast<VstEvent*>(&records[1]);
    events.more[0] = reinterpret_cast<VstEvent*>(&records[2]);
    std::vector<float> left(8192), right(8192);
    float* outputs[2] = {left.data(), right.data()};
    VstSynth::sTime.flags = kVstTempoValid;

    Counting counting;
    for (int round = 0; round < 40; round++) {
        for (int knob = 0; knob < 8; knob++)
            effect->setParameter(effect, knob, float((round * 37 + knob * 11) % 129) / 128.0f);
        VstSynth::sTime.tempo = round % 2 == 0 ? 20.0 : 999.0;
        effect->dispatcher(effect, effProcessEvents, 0, 0, &events.head, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 8192);
        effect->processReplacing(effect, nullptr, outputs, 64);
    }
    counting.Stop();
    EXPECT_EQ(counting.Allocations(), 0);
    EXPECT_EQ(counting.Releases(), 0);
    EXPECT_TRUE(std::isfinite(left[10]));
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginAllocation, ::testing::Values(44100.0, 192000.0),
    [](const ::testing::TestParamInfo<double>& info) {
        return "At" + std::to_string(int(info.param));
    });

} // namespace
