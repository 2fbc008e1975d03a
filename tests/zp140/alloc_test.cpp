// Rendering allocates nothing once the longest block has been seen, and a
// destroyed track gives back everything it took. Every allocation of the
// process is counted while a test asks for it (allocation_counter.h).
#include <gtest/gtest.h>

#include <SpecialTrack.h>

#include "allocation_counter.h"
#include "song.h"

#include <cstdlib>

using allocation_counter::Counting;
using allocation_counter::gAllocations;
using allocation_counter::gReleases;
using allocation_counter::kHooksInstalled;

TEST(Allocation, TheCounterSeesAllocations)
{
    // Without this the tests below could not fail.
    ASSERT_NE(kHooksInstalled, 0);
    // The blocks go through a volatile pointer so that the compiler cannot
    // leave out a matched allocation and release.
    static void* volatile sink;
    Counting counting;
    sink = std::malloc(64);
    std::free(sink);
    sink = new int(3);
    delete static_cast<int*>(sink);
    counting.Stop();
    EXPECT_GE(gAllocations.load(), 2);
    EXPECT_GE(gReleases.load(), 2);
}

TEST(Allocation, RenderingAllocatesNothingAfterTheLongestBlock)
{
    SpecialTrack track;
    zp140_song::Player player(track);
    zp140_song::Stereo out(9000);

    // Warm up: the longest block (a host block longer than dspOut, rendered
    // in pieces), then a whole pass of the pattern with every knob turned.
    Note note(57, 1.0f, Note::kHeld);
    track.newVoice(&note, 0);
    track.Process(out.channels, 9000, 0);
    for (int pass = 0; pass < 2; pass++)
        for (long at = 0; at < 16 * zp140_song::kStepFrames; at += 4096)
            player.Render(out.channels, 4096);

    Counting counting;
    for (int round = 0; round < 200; round++) {
        const float p = float(round % 129) / 128.0f;
        track.vcf.Cutoff(p);
        track.vcf.Resonance(1.0f - p);
        track.vcf.Envmod(p);
        track.vcf.Decay(p * 0.5f);
        track.deverb.delaySend = p;
        track.deverb.feedback = 0.5f * p;
        track.deverb.Distort(int(p * 16384.0f));
        track.tune = round % 25 - 12;
        // And one knob by the host's message, as a song's lane turns it.
        track.Message(synth_knob_message(round % 8), p);
        // A tempo that does not lengthen the echo.
        track.Message(SM_STEP_LENGTH, float(zp140_song::kStepLength) - float(round % 7));
        for (int block = 0; block < 20; block++)
            player.Render(out.channels, 256);
        track.Process(out.channels, 9000, 0);
        track.Message(SM_RESET, 0.0f);
    }
    counting.Stop();
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(gReleases.load(), 0);
}

TEST(Allocation, ADestroyedTrackGivesBackEverything)
{
    zp140_song::Stereo out(9000);
    Note note(57, 1.0f, Note::kHeld);
    Counting counting;
    SpecialTrack* track = new SpecialTrack;
    track->Message(SM_STEP_LENGTH, 9000.0f);
    track->newVoice(&note, 0);
    track->Process(out.channels, 9000, 0);
    delete track;
    counting.Stop();
    // The track, dspOut and its samples, the element links and every
    // element's buffers: all of them back.
    EXPECT_GE(gAllocations.load(), 10);
    EXPECT_EQ(gAllocations.load(), gReleases.load());
}

TEST(Allocation, AReservedTrackAllocatesNothingForStepsUpToItsLongest)
{
    // The longest step of a song at 40 BPM, a sixteenth, at a few rates; the
    // host sends it as a float, and a longest step worked out one rounding
    // short of a step it sends is covered as well.
    const double kRates[] = {22050.0, 48000.0, 96000.0, 192000.0};
    for (double rate : kRates) {
        SCOPED_TRACE(rate);
        const double longest = rate * 60.0 / 40.0 / 4.0;
        SpecialTrack track(rate, std::nextafter(longest, 0.0));
        zp140_song::Stereo out(9000);
        Note note(57, 1.0f);

        Counting counting;
        // The first block of all, of every size up to one longer than
        // dspOut, at steps up to the longest, slowing down and speeding up.
        const float steps[] = {float(longest / 4), float(longest / 2), float(longest / 3),
            float(longest * 0.9), float(longest)};
        const long blocks[] = {9000, 1, 4096, 100, 4097, 777};
        for (int round = 0; round < 3; round++) {
            for (float step : steps) {
                track.Message(SM_STEP_LENGTH, step);
                track.newVoice(&note, 0);
                for (long block : blocks)
                    track.Process(out.channels, block, 0);
            }
        }
        counting.Stop();
        EXPECT_EQ(gAllocations.load(), 0);
        EXPECT_EQ(gReleases.load(), 0);
        // The echo did take the longest length.
        EXPECT_EQ(track.deverb.delayLen, Deverb::EchoLength(float(longest)));
    }
}
