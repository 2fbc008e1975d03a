// VSTInstrumentPlugin driven on one thread: loading and its failures, the
// start-up sequence, rendering and its output mapping, block sizes, notes
// and StopAll as the plug-in receives them, and shutdown.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <cmath>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

const float kFilled = 0.5f;

// Two host-sized channels, filled with a value, as the track hands them.
struct Channels {
    explicit Channels(int32 frames, float value = 0.0f)
        : left(frames, value), right(frames, value)
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left;
    std::vector<float> right;
    float* pointers[2];
};

std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    return std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
}

int32
render(VSTInstrumentPlugin& instrument, int32 frames = 256)
{
    Channels channels(frames);
    return instrument.FilterFloat(channels.pointers, channels.pointers, frames, NULL);
}

// The effProcessEvents blocks received since mark.
std::vector<TestInstrumentCall>
event_blocks(const TestInstrumentLog& log, int32 mark)
{
    std::vector<TestInstrumentCall> blocks;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode == effProcessEvents)
            blocks.push_back(call);
    }
    return blocks;
}

typedef std::vector<std::vector<int>> MidiList;

MidiList
block_midi(const TestInstrumentCall& block)
{
    MidiList list;
    for (int i = 0; i < block.numEvents && i < kTILoggedEvents; i++)
        list.push_back(midi_bytes(block, i));
    return list;
}

} // namespace

TEST(InstrumentLoad, StartsThePlugInInTheFixedOrder)
{
    TestInstrumentLog log("ti_synth");
    ASSERT_TRUE(log.IsValid());
    int32 mark = log.Mark();
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    EXPECT_GT(instrument->fImage, 0);
    EXPECT_STREQ(instrument->fName.String(), "ti_synth.so");
    EXPECT_EQ(instrument->GetSampleRate(), 44100);
    EXPECT_EQ(instrument->GetBlockSize(), 4096);
    EXPECT_EQ(instrument->fIdleSem.load(), -1);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(instrument->fEffect), instrument.get());

    std::vector<TestInstrumentCall> calls = log.Calls(mark);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, kTICallEntry);
    EXPECT_STREQ(calls[0].text, "main_plugin");

    std::vector<TestInstrumentCall> dispatched = log.Calls(mark, kTICallDispatch);
    ASSERT_EQ(dispatched.size(), 5u);
    EXPECT_EQ(dispatched[0].opcode, effOpen);
    EXPECT_EQ(dispatched[1].opcode, effSetProgram);
    EXPECT_EQ(dispatched[1].value, 0);
    EXPECT_EQ(dispatched[2].opcode, effSetSampleRate);
    EXPECT_FLOAT_EQ(dispatched[2].opt, 44100.0f);
    EXPECT_EQ(dispatched[3].opcode, effSetBlockSize);
    EXPECT_EQ(dispatched[3].value, 4096);
    EXPECT_EQ(dispatched[4].opcode, effMainsChanged);
    EXPECT_EQ(dispatched[4].value, 1);
}

// The entry is looked up as "main_plugin", then under the Linux names.
TEST(InstrumentLoad, EntryNamesInOrder)
{
    struct Case {
        const char* addOn;
        const char* entry;
    } cases[] = {
        {"ti_entry_all", "main_plugin"},
        {"ti_entry_linux", "VSTPluginMain"},
        {"ti_entry_main", "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addOn);
        TestInstrumentLog log(c.addOn);
        int32 mark = log.Mark();
        auto instrument = load(c.addOn);
        ASSERT_NE(instrument->fEffect, nullptr);
        std::vector<TestInstrumentCall> entries = log.Calls(mark, kTICallEntry);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_STREQ(entries[0].text, c.entry);
    }
}

// Whatever fails, the instrument exists, stays unloaded and does nothing.
TEST(InstrumentLoad, FailuresGiveAnUnloadedInstrument)
{
    struct Case {
        std::string path;
        bool imageLoads;
    } cases[] = {
        {"/nonexistent/folder/instrument.so", false},
        {std::string(TRELK_SOURCE_DIR) + "/tests/fixtures/TestInstrument.cpp", false},
        {test_instrument_path("ti_no_entry"), true},
        {test_instrument_path("ti_bad_magic"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VSTInstrumentPlugin instrument(c.path.c_str());
        EXPECT_EQ(instrument.fEffect, nullptr);
        EXPECT_STREQ(instrument.fName.String(), "");
        if (c.imageLoads)
            EXPECT_EQ(instrument.fImage, 0);
        else
            EXPECT_LT(instrument.fImage, 0);

        Channels channels(64, kFilled);
        EXPECT_EQ(instrument.FilterFloat(channels.pointers, channels.pointers, 64, NULL), 0);
        instrument.SendNote(60, 1.0f, true);
        instrument.StopAll();
        EXPECT_EQ(instrument.FilterFloat(channels.pointers, channels.pointers, 8192, NULL), 0);
        for (int32 i = 0; i < 64; i++) {
            ASSERT_EQ(channels.left[i], kFilled);
            ASSERT_EQ(channels.right[i], kFilled);
        }
        EXPECT_EQ(instrument.GetBlockSize(), 4096);
    }
}

TEST(InstrumentLoad, WrongMagicIsNeverOpened)
{
    TestInstrumentLog log("ti_bad_magic");
    int32 mark = log.Mark();
    {
        VSTInstrumentPlugin instrument(test_instrument_path("ti_bad_magic").c_str());
        EXPECT_EQ(instrument.fEffect, nullptr);
    }
    EXPECT_EQ(log.Calls(mark, kTICallEntry).size(), 1u);
    EXPECT_TRUE(log.Opcodes(mark).empty());
}

TEST(InstrumentLoad, DestructionClosesUnregistersAndUnloads)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    AEffect* effect = instrument->fEffect;
    ASSERT_NE(effect, nullptr);
    image_id image = instrument->fImage;
    int32 mark = log.Mark();
    instrument.reset();

    std::vector<int32_t> opcodes = log.Opcodes(mark);
    ASSERT_EQ(opcodes.size(), 1u);
    EXPECT_EQ(opcodes[0], effClose);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(effect), nullptr);
    // The instrument's own image is gone; the log's image keeps the add-on
    // in memory.
    void* location;
    EXPECT_EQ(get_image_symbol(image, "main_plugin", B_SYMBOL_TYPE_TEXT, &location),
        B_BAD_IMAGE_ID);
}

TEST(InstrumentRender, BlockSizeOnlyGrows)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);

    int32 mark = log.Mark();
    render(*instrument, 1024);
    EXPECT_TRUE(log.Opcodes(mark).empty());
    EXPECT_EQ(instrument->GetBlockSize(), 4096);

    mark = log.Mark();
    render(*instrument, 5000);
    std::vector<TestInstrumentCall> dispatched = log.Calls(mark, kTICallDispatch);
    ASSERT_EQ(dispatched.size(), 3u);
    EXPECT_EQ(dispatched[0].opcode, effMainsChanged);
    EXPECT_EQ(dispatched[0].value, 0);
    EXPECT_EQ(dispatched[1].opcode, effSetBlockSize);
    EXPECT_EQ(dispatched[1].value, 5000);
    EXPECT_EQ(dispatched[2].opcode, effMainsChanged);
    EXPECT_EQ(dispatched[2].value, 1);
    EXPECT_EQ(instrument->GetBlockSize(), 5000);
    std::vector<TestInstrumentCall> renders = log.Calls(mark, kTICallProcess);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].value, 5000);

    mark = log.Mark();
    render(*instrument, 4097);
    EXPECT_TRUE(log.Opcodes(mark).empty());
    EXPECT_EQ(instrument->GetBlockSize(), 5000);
}

TEST(InstrumentRender, NonInstrumentRendersNothing)
{
    TestInstrumentLog log("ti_effect");
    auto instrument = load("ti_effect");
    ASSERT_NE(instrument->fEffect, nullptr);
    int32 mark = log.Mark();
    Channels channels(256);
    EXPECT_EQ(instrument->FilterFloat(channels.pointers, channels.pointers, 256, NULL), 0);
    for (int32 i = 0; i < 256; i++) {
        ASSERT_EQ(channels.left[i], 0.0f);
        ASSERT_EQ(channels.right[i], 0.0f);
    }
    EXPECT_TRUE(log.Calls(mark, kTICallProcess).empty());
    EXPECT_TRUE(log.Calls(mark, kTICallProcessReplacing).empty());
}

// Output i adds into buffer i mod 2, a single output into both, on top of
// what the caller's buffers hold; output c of the test instrument renders
// the constant (c + 1) / 64.
TEST(InstrumentRender, OutputsAddIntoLeftAndRight)
{
    struct Case {
        const char* addOn;
        int32 renderKind;
        float left;   // in 64ths
        float right;
    } cases[] = {
        {"ti_synth", kTICallProcess, 1, 2},
        {"ti_synth_replacing", kTICallProcessReplacing, 1, 2},
        {"ti_mono", kTICallProcessReplacing, 1, 1},
        {"ti_quad", kTICallProcess, 1 + 3, 2 + 4},
        {"ti_16out", kTICallProcessReplacing, 64, 72},
        {"ti_17out", kTICallProcess, 81, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addOn);
        TestInstrumentLog log(c.addOn);
        auto instrument = load(c.addOn);
        ASSERT_NE(instrument->fEffect, nullptr);
        // Twice, so that a scratch block left over from the first render
        // would show in the second.
        for (int pass = 0; pass < 2; pass++) {
            int32 mark = log.Mark();
            Channels channels(300, kFilled);
            EXPECT_EQ(instrument->FilterFloat(channels.pointers, channels.pointers, 300, NULL), 0);
            for (int32 i = 0; i < 300; i++) {
                ASSERT_EQ(channels.left[i], kFilled + c.left / 64.0f) << "frame " << i;
                ASSERT_EQ(channels.right[i], kFilled + c.right / 64.0f) << "frame " << i;
            }
            std::vector<TestInstrumentCall> renders = log.Calls(mark, c.renderKind);
            ASSERT_EQ(renders.size(), 1u);
            EXPECT_EQ(renders[0].value, 300);
        }
    }
}

// The replacing entry also renders into zeroed blocks: a plug-in that leaves
// its outputs untouched in a block adds nothing, instead of repeating the
// block before.
TEST(InstrumentRender, ReplacingOutputsLeftUntouchedAddNothing)
{
    auto instrument = load("ti_replacing_once");
    ASSERT_NE(instrument->fEffect, nullptr);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        float added[2] = {pass == 0 ? 1 / 64.0f : 0.0f, pass == 0 ? 2 / 64.0f : 0.0f};
        Channels channels(300, kFilled);
        instrument->FilterFloat(channels.pointers, channels.pointers, 300, NULL);
        for (int32 i = 0; i < 300; i++) {
            ASSERT_EQ(channels.left[i], kFilled + added[0]) << "frame " << i;
            ASSERT_EQ(channels.right[i], kFilled + added[1]) << "frame " << i;
        }
    }
}

// The plug-in reads the caller's two buffers as inputs, and silence on any
// input beyond them (the test instrument reads every input in full).
TEST(InstrumentRender, InputsBeyondTwoReadSilence)
{
    TestInstrumentLog log("ti_3in");
    auto instrument = load("ti_3in");
    ASSERT_NE(instrument->fEffect, nullptr);
    int32 mark = log.Mark();
    Channels channels(128, 0.25f);
    instrument->FilterFloat(channels.pointers, channels.pointers, 128, NULL);
    std::vector<TestInstrumentCall> renders = log.Calls(mark, kTICallProcess);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_FLOAT_EQ(renders[0].fvalue, 2 * 0.25f * 128);

    // Without inputs from the caller every input is silent.
    mark = log.Mark();
    Channels outputs(128);
    instrument->FilterFloat(NULL, outputs.pointers, 128, NULL);
    renders = log.Calls(mark, kTICallProcess);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].fvalue, 0.0f);
    EXPECT_EQ(outputs.left[0], 1.0f / 64);
}

TEST(InstrumentRender, NegativeOrZeroFramesTouchNothing)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    int32 mark = log.Mark();
    Channels channels(16, kFilled);
    EXPECT_EQ(instrument->FilterFloat(channels.pointers, channels.pointers, -5, NULL), 0);
    EXPECT_TRUE(log.Calls(mark).empty());
    EXPECT_EQ(instrument->FilterFloat(channels.pointers, channels.pointers, 0, NULL), 0);
    EXPECT_EQ(channels.left[0], kFilled);
}

// Notes reach the plug-in as event blocks on the rendering thread, right
// before the render call.
TEST(InstrumentNotes, HandedOverRightBeforeTheRender)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);

    int32 mark = log.Mark();
    instrument->SendNote(60, 0.5f, true);
    EXPECT_TRUE(log.Calls(mark).empty());
    render(*instrument);

    std::vector<TestInstrumentCall> calls = log.Calls(mark);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, kTICallDispatch);
    EXPECT_EQ(calls[0].opcode, effProcessEvents);
    EXPECT_EQ(calls[1].kind, kTICallProcess);
    EXPECT_EQ(calls[0].thread, int64_t(syscall(SYS_gettid)));
    // The first note has no note before it to release: the block holds the
    // note alone. 0.5 * 127 = 63.5 gives 63.
    EXPECT_EQ(calls[0].numEvents, 1);
    EXPECT_EQ(calls[0].eventType, kVstMidiType);
    EXPECT_EQ(calls[0].deltaFrames, 0);
    EXPECT_EQ(block_midi(calls[0]), (MidiList{{0x90, 60, 63}}));

    // Nothing queued, nothing handed over.
    mark = log.Mark();
    render(*instrument);
    EXPECT_TRUE(event_blocks(log, mark).empty());
}

TEST(InstrumentNotes, EachNoteReleasesThePreviousOne)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);

    instrument->SendNote(60, 1.0f, true);
    render(*instrument);
    int32 mark = log.Mark();
    instrument->SendNote(64, 0.5f, true);
    render(*instrument);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0x80, 60, 127}, {0x90, 64, 63}}));

    // A stop releases the note before it and then stops itself.
    mark = log.Mark();
    instrument->SendNote(64, 0.5f, false);
    render(*instrument);
    blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0x80, 64, 63}, {0x80, 64, 63}}));

    // Notes sent between two renders arrive in one block, in order.
    mark = log.Mark();
    instrument->SendNote(67, 1.0f, true);
    instrument->SendNote(69, 1.0f, true);
    render(*instrument);
    blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]),
        (MidiList{{0x80, 64, 63}, {0x90, 67, 127}, {0x80, 67, 127}, {0x90, 69, 127}}));
}

TEST(InstrumentNotes, VelocityBytesStayValid)
{
    struct Case {
        float volume;
        int byte;
    } cases[] = {
        {0.5f, 63}, {1.0f, 127}, {0.999f, 126}, {100.0f, 127}, {0.0f, 0}, {-1.0f, 0},
        {NAN, 0}, {INFINITY, 127},
    };
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        int32 mark = log.Mark();
        instrument->SendNote(72, c.volume, true);
        render(*instrument);
        std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
        ASSERT_EQ(blocks.size(), 1u);
        MidiList midi = block_midi(blocks[0]);
        ASSERT_FALSE(midi.empty());
        EXPECT_EQ(midi.back(), (std::vector<int>{0x90, 72, c.byte}));
    }
}

TEST(InstrumentNotes, NoteNumbersOutsideMidiSendNothing)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    int32 mark = log.Mark();
    for (int32 note : {-1, 128, 300, -129})
        instrument->SendNote(note, 1.0f, true);
    render(*instrument);
    EXPECT_TRUE(event_blocks(log, mark).empty());

    // And they leave the note to release as it was.
    instrument->SendNote(0, 1.0f, true);
    instrument->SendNote(128, 1.0f, true);
    instrument->SendNote(127, 1.0f, true);
    mark = log.Mark();
    render(*instrument);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]),
        (MidiList{{0x90, 0, 127}, {0x80, 0, 127}, {0x90, 127, 127}}));
}

TEST(InstrumentNotes, StopAllResumesThenSendsAllNotesOff)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    instrument->SendNote(60, 1.0f, true);
    render(*instrument);

    // The resume comes first; the controller and the release of the
    // sounding note follow it, right before the render.
    int32 mark = log.Mark();
    instrument->StopAll();
    render(*instrument);
    std::vector<TestInstrumentCall> calls = log.Calls(mark);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].opcode, effMainsChanged);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[1].opcode, effMainsChanged);
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].opcode, effProcessEvents);
    // The emptied note event is left out.
    EXPECT_EQ(block_midi(calls[2]), (MidiList{{0xB0, 123, 0}, {0x80, 60, 127}}));
    EXPECT_EQ(calls[3].kind, kTICallProcess);

    // The first note after it repeats the controller, then plays.
    mark = log.Mark();
    instrument->SendNote(62, 1.0f, true);
    render(*instrument);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0xB0, 123, 0}, {0x90, 62, 127}}));

    // Notes queued before and after a StopAll keep their order around it.
    mark = log.Mark();
    instrument->SendNote(64, 1.0f, true);
    instrument->StopAll();
    instrument->SendNote(65, 1.0f, true);
    render(*instrument);
    calls = log.Calls(mark, kTICallDispatch);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(block_midi(calls[0]), (MidiList{{0x80, 62, 127}, {0x90, 64, 127}}));
    EXPECT_EQ(calls[1].opcode, effMainsChanged);
    EXPECT_EQ(calls[2].opcode, effMainsChanged);
    EXPECT_EQ(block_midi(calls[3]),
        (MidiList{{0xB0, 123, 0}, {0x80, 64, 127}, {0xB0, 123, 0}, {0x90, 65, 127}}));

    // A stopped note is not sounding: nothing to release after the
    // controller.
    instrument->SendNote(65, 1.0f, false);
    render(*instrument);
    mark = log.Mark();
    instrument->StopAll();
    render(*instrument);
    blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0xB0, 123, 0}}));
}

// A held note is silent from the first block after StopAll on, also on a
// plug-in that throws away the events pending when it is resumed.
TEST(InstrumentNotes, HeldNoteIsSilentOneBlockAfterStopAll)
{
    struct Case {
        const char* name;
        bool gated;     // renders only while a note sounds
    } cases[] = {
        {"ti_synth", false}, {"ti_synth_replacing", false}, {"ti_mono", false},
        {"ti_quad", false}, {"ti_chunks", false}, {"ti_idle", false},
        {"ti_gated", true}, {"ti_resume_discards", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstrumentLog log(c.name);
        ASSERT_TRUE(log.IsValid());
        auto instrument = load(c.name);
        ASSERT_NE(instrument->fEffect, nullptr);
        instrument->SendNote(60, 1.0f, true);
        Channels held(256);
        instrument->FilterFloat(held.pointers, held.pointers, 256, NULL);
        ASSERT_EQ(log.SoundingNotes(instrument->fEffect), 1);
        if (c.gated) {
            EXPECT_GT(held.left[255], 0.0f);
        }

        instrument->StopAll();
        Channels stopped(256);
        instrument->FilterFloat(stopped.pointers, stopped.pointers, 256, NULL);
        EXPECT_EQ(log.SoundingNotes(instrument->fEffect), 0);
        if (c.gated) {
            EXPECT_EQ(stopped.left, std::vector<float>(256, 0.0f));
            EXPECT_EQ(stopped.right, std::vector<float>(256, 0.0f));
        }
    }
}

// More notes than the queue holds before a render: the stale ones are
// dropped and the plug-in is silenced, so that no note is left hanging.
TEST(InstrumentNotes, FullQueueSilencesThePlugIn)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    for (int32 i = 0; i < VSTInstrumentPlugin::kEventQueueSize + 50; i++)
        instrument->SendNote(i % 128, 1.0f, (i % 2) == 0);
    int32 mark = log.Mark();
    render(*instrument);
    std::vector<TestInstrumentCall> calls = log.Calls(mark, kTICallDispatch);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, effMainsChanged);
    EXPECT_EQ(calls[1].opcode, effMainsChanged);
    EXPECT_EQ(block_midi(calls[2]), (MidiList{{0xB0, 123, 0}}));

    // The queue works normally afterwards.
    mark = log.Mark();
    instrument->SendNote(60, 1.0f, true);
    render(*instrument);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0xB0, 123, 0}, {0x90, 60, 127}}));
}

// A full queue's worth of notes arrives whole, in one block.
TEST(InstrumentNotes, FullQueueDeliversEveryEvent)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    for (int32 i = 0; i < VSTInstrumentPlugin::kEventQueueSize; i++)
        instrument->SendNote(i % 100, 1.0f, true);
    int32 mark = log.Mark();
    render(*instrument);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].numEvents, 2 * VSTInstrumentPlugin::kEventQueueSize - 1);
    int last = (VSTInstrumentPlugin::kEventQueueSize - 1) % 100;
    EXPECT_EQ(std::vector<int>(blocks[0].lastMidi, blocks[0].lastMidi + 3),
        (std::vector<int>{0x90, last, 127}));
}

// Two instruments of one add-on are two plug-ins, each with its own state.
TEST(InstrumentNotes, TwoInstrumentsOfOneAddOnAreSeparate)
{
    TestInstrumentLog log("ti_synth");
    auto first = load("ti_synth");
    auto second = load("ti_synth");
    ASSERT_NE(first->fEffect, nullptr);
    ASSERT_NE(second->fEffect, nullptr);
    EXPECT_NE(first->fEffect, second->fEffect);
    int32 mark = log.Mark();
    first->SendNote(60, 1.0f, true);
    second->SendNote(70, 1.0f, true);
    render(*first);
    render(*second);
    std::vector<TestInstrumentCall> blocks = event_blocks(log, mark);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].effect, first->fEffect);
    EXPECT_EQ(block_midi(blocks[0]), (MidiList{{0x90, 60, 127}}));
    EXPECT_EQ(blocks[1].effect, second->fEffect);
    EXPECT_EQ(block_midi(blocks[1]), (MidiList{{0x90, 70, 127}}));
}

TEST(InstrumentMisc, SmallAccessors)
{
    auto instrument = load("ti_synth");
    EXPECT_TRUE(instrument->WantMidi());
    instrument->SetMidiProducer(7);
    EXPECT_STREQ(instrument->GetMidiProducerName(), "TrelkBeta");
}
