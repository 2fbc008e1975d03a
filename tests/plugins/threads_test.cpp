// A host turns the VST 2 plug-in's parameters, picks programs and loads
// chunks on its own thread while its audio thread renders: each change is
// a store the engine hands over at the next block, so the renderer never
// waits and the thread sanitizer sees no race.
#include "VstHost.h"

#include <gtest/gtest.h>

#include "watchdog.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

TEST(PluginThreads, VstControlsChangeWhileRendering)
{
    Watchdog watchdog(60);
    VstSynth synth;
    ASSERT_NE(synth.fEffect, nullptr);
    AEffect* effect = synth.fEffect;
    VstSynth::sTime.tempo = 120.0;
    VstSynth::sTime.flags = kVstTempoValid;

    void* data = nullptr;
    const VstIntPtr size = synth.Dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    std::atomic<bool> rendering{true};
    std::thread controls([&] {
        for (int round = 0; rendering.load(); round++) {
            for (int knob = 0; knob < 8; knob++)
                effect->setParameter(effect, knob, float((round + knob * 13) % 101) / 100.0f);
            if (round % 7 == 0)
                effect->dispatcher(effect, effSetProgram, 0, round % 6, nullptr, 0.0f);
            if (round % 11 == 0)
                effect->dispatcher(effect, effSetChunk, 0, VstIntPtr(chunk.size()),
                    chunk.data(), 0.0f);
            effect->getParameter(effect, round % 8);
        }
    });

    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    bool finite = true;
    for (int block = 0; block < 600; block++) {
        if (block % 20 == 0)
            synth.SendEvents({VstSynth::Midi(block % 512, 0x90, uint8_t(40 + block % 30), 127)});
        effect->processReplacing(effect, nullptr, outputs, 512);
        for (int i = 0; i < 512; i++)
            finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
    }
    rendering = false;
    controls.join();
    EXPECT_TRUE(finite);
}

} // namespace
