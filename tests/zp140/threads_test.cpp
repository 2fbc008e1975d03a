// The knob panel turns the controls of a track from its own thread while
// the host renders it. Run under the thread sanitizer, this shows that the
// controls reach the rendering thread without a data race, and that the
// last setting wins at the next block.
#include <gtest/gtest.h>

#include <SpecialTrack.h>

#include "song.h"
#include "watchdog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

uint32
Bits(float value)
{
    uint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(Threads, KnobsTurnWhileTheTrackRenders)
{
    Watchdog watchdog(120);
    SpecialTrack track;
    zp140_song::Player player(track);
    std::atomic<bool> rendering{true};
    std::atomic<long> knobTurns{0};
    std::atomic<bool> finite{true};

    std::thread panel([&] {
        // Plays the user: every knob in turn, as the panel applies them,
        // and reads them back as the panel does when it is bound.
        unsigned seed = 12345;
        while (rendering.load()) {
            seed = seed * 1103515245u + 12345u;
            const int v = int((seed >> 16) % 129);
            const float p = float(v * 0.0078125);
            switch ((seed >> 8) % 8) {
                case 0: track.vcf.Cutoff(p); break;
                case 1: track.vcf.Resonance(p); break;
                case 2: track.vcf.Envmod(p); break;
                case 3: track.vcf.Decay(p); break;
                case 4: track.deverb.delaySend = p; break;
                case 5: track.deverb.feedback = p; break;
                case 6: track.deverb.Distort(int(p * 16384.0)); break;
                case 7: track.tune = v % 25 - 12; break;
            }
            volatile int shown = int(track.vcf.cutoff * 128) + int(track.vcf.resonance * 128)
                + int(track.vcf.envmod * 128) + int(track.vcf.getDecay() * 128)
                + int(track.deverb.delaySend * 128) + int(track.deverb.feedback * 128)
                + int(track.deverb.distDepth / 384) + int32(track.tune);
            (void)shown;
            knobTurns++;
        }
    });

    zp140_song::Stereo out(256);
    const long blocks = 8 * 16 * zp140_song::kStepFrames / 256;
    for (long block = 0; block < blocks; block++) {
        std::fill(out.left.begin(), out.left.end(), 0.0f);
        std::fill(out.right.begin(), out.right.end(), 0.0f);
        player.Render(out.channels, 256);
        for (int i = 0; i < 256; i++) {
            if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i]))
                finite = false;
        }
        // Let the panel in now and then, also on a single processor.
        if (block % 64 == 0)
            std::this_thread::yield();
    }
    rendering = false;
    panel.join();

    EXPECT_TRUE(finite.load());
    EXPECT_GT(knobTurns.load(), 0);

    // The panel's last word, given now, is in the tables after one block.
    track.vcf.Cutoff(0.25f);
    track.vcf.Resonance(0.75f);
    track.vcf.Envmod(0.5f);
    track.vcf.Decay(0.125f);
    player.Render(out.channels, 256);
    VCF303 reference;
    reference.Cutoff(0.25f);
    reference.Resonance(0.75f);
    reference.Envmod(0.5f);
    reference.Decay(0.125f);
    reference.recalc_env();
    for (int k = 0; k < VCF303::kTableSize; k++) {
        ASSERT_EQ(Bits(track.vcf.poleCos.buf[k]), Bits(reference.poleCos.buf[k])) << k;
        ASSERT_EQ(Bits(track.vcf.poleSq.buf[k]), Bits(reference.poleSq.buf[k])) << k;
    }
}

// Tracks made on several threads at once, the first of the process: they
// share one sine table, built once, and each renders from it while the
// others are being made. (Each test case runs in a process of its own.)
TEST(Threads, TracksMadeAtOnceShareOneTable)
{
    Watchdog watchdog(120);
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::vector<const float*> tables(kThreads, nullptr);
    std::vector<float> levels(kThreads, 0.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            SpecialTrack track;
            track.deverb.Distort(16384);
            tables[t] = track.deverb.distTable.buf;
            zp140_song::Player player(track);
            zp140_song::Stereo out(4096);
            player.Render(out.channels, 4096);
            for (float sample : out.left)
                levels[t] = std::max(levels[t], std::fabs(sample));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; t++) {
        ASSERT_NE(tables[t], nullptr);
        EXPECT_EQ(tables[t], tables[0]);
        // The same sound on every thread.
        EXPECT_EQ(Bits(levels[t]), Bits(levels[0]));
    }
    EXPECT_GT(levels[0], 0.1f);
    for (int i = -32768; i <= 32767; i += 7)
        ASSERT_EQ(Bits(tables[0][i + 32768]), Bits(float(std::sin(std::numbers::pi * i / 32768.0))))
            << i;
}
