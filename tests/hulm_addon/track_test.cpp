// The wrapper track on its own: what a new track does, rendering into the
// host's buffers with the track's gains, notes and messages as the
// instrument receives them, and the host messages around each change of
// instrument.

#include <gtest/gtest.h>

#include <Note.h>

#include "WPlugWindow.h"
#include "wrapper_support.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the test instrument renders: output c holds (c + 1) / 64.
const float kLeftSample = 1.0f / 64;
const float kRightSample = 2.0f / 64;
const float kPrefill = 0.25f;

const int kNoteOn = 0x90;
const int kNoteOff = 0x80;

std::unique_ptr<SpecialTrack>
track_with(const char* instrument)
{
    std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
    track->LoadVSTi(test_instrument_path(instrument).c_str());
    return track;
}

struct Buffers {
    explicit Buffers(long frames) : left(frames, kPrefill), right(frames, kPrefill)
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left, right;
    float* pointers[2];
};

TEST(WrapperTrack, ANewTrackHasNoInstrumentAndLeavesTheBuffersAlone)
{
    HostMessages messages;
    SpecialTrack track("ignored");
    EXPECT_EQ(track.getHulm(), nullptr);
    EXPECT_EQ(track.getWin(), nullptr);
    EXPECT_EQ(track.getModel(), 10);
    EXPECT_STREQ(track.getPreferredName(), "VSTi Wrap");
    EXPECT_EQ(track.getProcessorType(), 0);
    EXPECT_EQ(track.ProcessVoice(NULL, NULL, 0), -1);

    Buffers buffers(64);
    track.Process(buffers.pointers, 64, 0);
    Note note(60, 1.0f);
    EXPECT_EQ(track.newVoice(&note, 0), 0);
    EXPECT_EQ(track.activeNote, nullptr) << "no instrument, no note kept";
    track.stopVoice(-1);
    track.Message(SM_RESET, 0);
    track.goOff();
    track.LoadVSTi(NULL);
    EXPECT_EQ(buffers.left, std::vector<float>(64, kPrefill));
    EXPECT_EQ(buffers.right, std::vector<float>(64, kPrefill));
    EXPECT_TRUE(messages.Sent().empty());
}

// count frames from offset on, in blocks of every size the host may give,
// longer ones than the scratch blocks included: exactly those frames
// change, by the instrument's sample times the channel's gain, added.
TEST(WrapperTrack, ProcessAddsExactlyTheFramesAskedTimesTheGains)
{
    struct Case {
        long count;
        int offset;
        float gainA;
        float gainB;
    };
    const Case cases[] = {
        {0, 5, 1.0f, 1.0f},
        {1, 0, 1.0f, 1.0f},
        {100, 17, 0.5f, 2.0f},
        {1024, 3, 1.0f, 0.25f},
        {2500, 7, 0.0f, 1.0f},
        {3000, 0, 1.0f, 0.0f},
    };
    std::unique_ptr<SpecialTrack> track = track_with("ti_synth_replacing");
    TestInstrumentLog log("ti_synth_replacing");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", offset " << c.offset);
        track->gainA = c.gainA;
        track->gainB = c.gainB;
        const long size = c.offset + c.count + 9;
        Buffers buffers(size);
        int32 mark = log.Mark();
        process_block(track.get(), buffers.pointers, c.count, c.offset);
        for (long i = 0; i < size; i++) {
            bool inside = i >= c.offset && i < c.offset + c.count;
            ASSERT_EQ(buffers.left[i], inside ? kLeftSample * c.gainA + kPrefill : kPrefill) << i;
            ASSERT_EQ(buffers.right[i], inside ? kRightSample * c.gainB + kPrefill : kPrefill)
                << i;
        }
        // No render call is longer than a scratch block.
        long rendered = 0;
        for (const TestInstrumentCall& call : log.Calls(mark, kTICallProcessReplacing)) {
            EXPECT_LE(call.value, SpecialTrack::kScratchFrames);
            rendered += long(call.value);
        }
        EXPECT_EQ(rendered, c.count);
    }
}

TEST(WrapperTrack, NotesReachTheInstrumentAsTheTrackSendsThem)
{
    std::unique_ptr<SpecialTrack> track = track_with("ti_synth");
    TestInstrumentLog log("ti_synth");
    render_block(track.get());

    // Before any note, a release is note 60's, velocity 100 clamped to 127.
    int32 mark = log.Mark();
    track->stopVoice(-1);
    render_block(track.get());
    EXPECT_EQ(last_midi(log, mark), (std::vector<int>{kNoteOff, 60, 127}));

    Note note(64, 0.5f);
    mark = log.Mark();
    EXPECT_EQ(track->newVoice(&note, 3), 0);
    EXPECT_EQ(track->activeNote, &note);
    render_block(track.get());
    EXPECT_EQ(last_midi(log, mark), (std::vector<int>{kNoteOn, 64, 63}));

    // Another note number sends nothing; the note's own releases it.
    mark = log.Mark();
    track->stopVoice(65);
    track->newVoice(NULL, 0);
    track->Message(SM_STEP_LENGTH, 5512.0f);
    track->Message(SynthMessage(4), 1.0f);
    render_block(track.get());
    EXPECT_TRUE(midi_since(log, mark).empty());
    EXPECT_EQ(track->activeNote, &note);
    track->stopVoice(64);
    render_block(track.get());
    EXPECT_EQ(last_midi(log, mark), (std::vector<int>{kNoteOff, 64, 63}));

    // Messages 5 and 6 release the note too.
    for (SynthMessage code : {SM_RESET, SM_NOTES_OFF}) {
        mark = log.Mark();
        track->Message(code, 0.0f);
        render_block(track.get());
        EXPECT_EQ(last_midi(log, mark), (std::vector<int>{kNoteOff, 64, 63}))
            << code;
    }

    // Reset forgets the note and silences the instrument.
    mark = log.Mark();
    track->Reset();
    EXPECT_EQ(track->activeNote, nullptr);
    render_block(track.get());
    MidiList events = midi_since(log, mark);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (std::vector<int>{0xB0, 123, 0}));
}

// Each swap of the instrument is one pair of host messages; the old window
// and instrument are gone, the new ones come up titled with the track's
// name, and the new instrument is silenced first.
TEST(WrapperTrack, LoadingAndReplacingSendTheHostMessagesAroundEachSwap)
{
    HostMessages messages;
    SpecialTrack track("VSTi");
    track.SetName("Lead");
    track.LoadVSTi(test_instrument_path("ti_synth").c_str());
    EXPECT_EQ(messages.Sent(), (std::vector<int>{3, 4}));
    ASSERT_NE(track.getHulm(), nullptr);
    ASSERT_NE(track.getWin(), nullptr);
    EXPECT_STREQ(track.getWin()->Title(), "Lead");
    ASSERT_TRUE(track.getWin()->Lock());
    EXPECT_FALSE(track.getWin()->IsHidden());
    track.getWin()->Unlock();

    TestInstrumentLog log("ti_gated");
    int32 mark = log.Mark();
    Note note(50, 1.0f);
    track.newVoice(&note, 0);
    track.LoadVSTi(test_instrument_path("ti_gated").c_str());
    EXPECT_EQ(messages.Sent(), (std::vector<int>{3, 4, 3, 4, 3, 4}));
    EXPECT_STREQ(track.getHulm()->fName.String(), "ti_gated.so");
    EXPECT_EQ(track.activeNote, nullptr);
    render_block(&track);
    MidiList events = midi_since(log, mark);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (std::vector<int>{0xB0, 123, 0}));

    // The same path again still gives a fresh instrument: the old one is
    // closed before the new one opens.
    mark = log.Mark();
    track.LoadVSTi(test_instrument_path("ti_gated").c_str());
    std::vector<int32> opcodes = log.Opcodes(mark);
    auto closed = std::find(opcodes.begin(), opcodes.end(), effClose);
    EXPECT_NE(closed, opcodes.end());
    EXPECT_NE(std::find(closed, opcodes.end(), effOpen), opcodes.end());

    track.LoadVSTi(NULL);
    EXPECT_EQ(track.getHulm(), nullptr);
    EXPECT_EQ(track.getWin(), nullptr);
    EXPECT_EQ(messages.Sent().size(), 12u);
    EXPECT_FALSE(TrelkHost::Get()->IsHeld());
}

TEST(WrapperTrack, AnAddOnThatDoesNotLoadIsInstalledSilent)
{
    std::unique_ptr<SpecialTrack> track = track_with("ti_bad_magic");
    ASSERT_NE(track->getHulm(), nullptr);
    EXPECT_EQ(track->getHulm()->fEffect, nullptr);
    EXPECT_NE(track->getWin(), nullptr);
    EXPECT_STREQ(track->getHulm()->fName.String(), "");
    Buffers buffers(32);
    Note note(60, 1.0f);
    track->newVoice(&note, 0);
    process_block(track.get(), buffers.pointers, 32, 0);
    EXPECT_EQ(buffers.left, std::vector<float>(32, kPrefill));
}

} // namespace
