// The wrapper track playing several notes at once (SM_POLYPHONY 1) and
// MIDI program changes selecting the instrument's program, as the test
// instrument receives them.

#include <gtest/gtest.h>

#include <Note.h>
#include <SynthMessage.h>

#include "wrapper_support.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int kNoteOn = 0x90;
const int kNoteOff = 0x80;
const int kController = 0xB0;
const int kAllNotesOff = 123;

// The test instrument's programs (TI_PROGRAMS).
const int kPrograms = 4;

std::unique_ptr<SpecialTrack>
poly_track()
{
    std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
    // Before the instrument, as a song sends it right after the settings
    // that load one: the setting is the track's, not the instrument's.
    track->Message(SM_POLYPHONY, 1.0f);
    track->LoadVSTi(test_instrument_path("ti_synth").c_str());
    return track;
}

AEffect*
effect_of(SpecialTrack* track)
{
    return track->getHulm() != nullptr ? track->getHulm()->fEffect : nullptr;
}

// Two notes sound together; each stop ends its own note alone, with the
// velocity it started with, and a later note does not end an earlier one.
TEST(WrapperVoices, NotesSoundTogetherAndEachStopEndsItsOwnNote)
{
    std::unique_ptr<SpecialTrack> track = poly_track();
    TestInstrumentLog log("ti_synth");
    ASSERT_TRUE(log.IsValid());
    ASSERT_NE(effect_of(track.get()), nullptr);
    EXPECT_TRUE(track->IsPolyphonic());
    render_block(track.get());

    Note low(60, 1.0f);
    Note high(64, 0.5f);
    int32 mark = log.Mark();
    track->newVoice(&low, 0);
    track->newVoice(&high, 0);
    render_block(track.get());
    EXPECT_EQ(midi_since(log, mark),
        (MidiList{{kNoteOn, 60, 127}, {kNoteOn, 64, 63}}));
    EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 2);

    mark = log.Mark();
    track->stopVoice(60);
    render_block(track.get());
    EXPECT_EQ(midi_since(log, mark), (MidiList{{kNoteOff, 60, 127}}));
    EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 1) << "the second note goes on";

    // The same note again while it sounds is handed over as it comes; its
    // stop releases it with the velocity of its last start.
    Note again(64, 1.0f);
    mark = log.Mark();
    track->newVoice(&again, 0);
    track->stopVoice(64);
    render_block(track.get());
    EXPECT_EQ(midi_since(log, mark), (MidiList{{kNoteOn, 64, 127}, {kNoteOff, 64, 127}}));
    EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 0);
}

// Every way of ending all notes ends every note that sounds: the
// all-notes-off controller, then a release of each, none twice.
TEST(WrapperVoices, NotesOffEndsEveryNote)
{
    struct Case {
        const char* name;
        void (*end)(SpecialTrack*);
    };
    const Case cases[] = {
        {"SM_NOTES_OFF", [](SpecialTrack* t) { t->Message(SM_NOTES_OFF, 0.0f); }},
        {"SM_RESET", [](SpecialTrack* t) { t->Message(SM_RESET, 0.0f); }},
        {"Reset", [](SpecialTrack* t) { t->Reset(); }},
        {"stopVoice(-1)", [](SpecialTrack* t) { t->stopVoice(-1); }},
    };
    std::unique_ptr<SpecialTrack> track = poly_track();
    TestInstrumentLog log("ti_synth");
    ASSERT_TRUE(log.IsValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note first(48, 1.0f);
        Note second(55, 1.0f);
        Note third(67, 1.0f);
        track->newVoice(&first, 0);
        track->newVoice(&second, 0);
        track->newVoice(&third, 0);
        track->stopVoice(55);
        render_block(track.get());
        ASSERT_EQ(log.SoundingNotes(effect_of(track.get())), 2);

        int32 mark = log.Mark();
        c.end(track.get());
        render_block(track.get());
        EXPECT_EQ(midi_since(log, mark),
            (MidiList{{kController, kAllNotesOff, 0}, {kNoteOff, 48, 127}, {kNoteOff, 67, 127}}));
        EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 0);

        // Nothing is left to end a second time.
        mark = log.Mark();
        track->Message(SM_NOTES_OFF, 0.0f);
        render_block(track.get());
        EXPECT_EQ(midi_since(log, mark), (MidiList{{kController, kAllNotesOff, 0}}));
    }
}

// SM_POLYPHONY 0 (or a value that is not 1) gives the one-note track back:
// the next note releases the one before it.
TEST(WrapperVoices, PolyphonyOffPlaysOneNoteAtATime)
{
    for (float off : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(off);
        std::unique_ptr<SpecialTrack> track = poly_track();
        TestInstrumentLog log("ti_synth");
        track->Message(SM_POLYPHONY, off);
        EXPECT_FALSE(track->IsPolyphonic());
        render_block(track.get());
        Note low(60, 1.0f);
        Note high(64, 1.0f);
        int32 mark = log.Mark();
        track->newVoice(&low, 0);
        track->newVoice(&high, 0);
        render_block(track.get());
        EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 1);
        MidiList events = midi_since(log, mark);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), (std::vector<int>{kNoteOn, 64, 127}));
        EXPECT_NE(std::find(events.begin(), events.end(), std::vector<int>{kNoteOff, 60, 127}),
            events.end());
    }
}

// The setting may come from another thread than the note calls and the
// renderer (the thread-sanitizer build shows a race); whichever way each
// note went, notes off leaves nothing sounding.
TEST(WrapperVoices, PolyphonyMaySwitchWhileAnotherThreadPlays)
{
    std::unique_ptr<SpecialTrack> track = poly_track();
    TestInstrumentLog log("ti_synth");
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); i++)
            track->Message(SM_POLYPHONY, float(i & 1));
    });
    std::vector<Note> notes;
    for (int n = 0; n < 24; n++)
        notes.emplace_back(48 + n, 1.0f);
    for (int round = 0; round < 50; round++) {
        for (Note& note : notes)
            track->newVoice(&note, 0);
        for (size_t n = 0; n < notes.size(); n += 2)
            track->stopVoice(notes[n].getNote());
        render_block(track.get());
    }
    done.store(true);
    setter.join();
    track->Message(SM_POLYPHONY, 1.0f);
    track->Message(SM_NOTES_OFF, 0.0f);
    track->Reset();
    render_block(track.get());
    EXPECT_EQ(log.SoundingNotes(effect_of(track.get())), 0);
}

// A program change selects the program with effSetProgram on the thread
// that renders, right before the render, after the events queued before
// it and before those queued after it; the change itself is not handed on
// as a MIDI event, and a program the instrument does not have is ignored.
TEST(WrapperPrograms, AProgramChangeSelectsTheProgramOnTheRenderThread)
{
    struct Case {
        int status;
        int program;
        bool selected;
    };
    const Case cases[] = {
        {0xC0, 2, true},
        {0xCF, 3, true},
        {0xC5, 0, true},
        {0xC0, kPrograms, false},
        {0xC0, 127, false},
    };
    for (bool poly : {false, true}) {
        std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
        track->Message(SM_POLYPHONY, poly ? 1.0f : 0.0f);
        track->LoadVSTi(test_instrument_path("ti_synth").c_str());
        TestInstrumentLog log("ti_synth");
        ASSERT_TRUE(log.IsValid());
        AEffect* effect = effect_of(track.get());
        ASSERT_NE(effect, nullptr);
        render_block(track.get());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (poly ? "poly" : "mono") << ", status " << c.status
                << ", program " << c.program);
            const VstIntPtr before = effect->dispatcher(effect, effGetProgram, 0, 0, NULL, 0.0f);
            Note first(60, 1.0f);
            Note second(62, 1.0f);
            int32 mark = log.Mark();
            track->newVoice(&first, 0);
            track->Message(SM_MIDI_EVENT, synth_midi_value(c.status, c.program, 0));
            track->newVoice(&second, 0);
            // Nothing reaches the plug-in until the track renders.
            EXPECT_TRUE(log.Calls(mark).empty());

            int64_t renderer = 0;
            std::thread render([&] {
                renderer = int64_t(syscall(SYS_gettid));
                render_block(track.get());
            });
            render.join();

            // The calls of that render in order: events, the program,
            // events, the render itself.
            std::vector<int> order;
            for (const TestInstrumentCall& call : log.Calls(mark)) {
                if (call.kind == kTICallDispatch && call.opcode == effSetProgram) {
                    EXPECT_EQ(call.value, c.program);
                    EXPECT_EQ(call.thread, renderer);
                    order.push_back(-1);
                } else if (call.kind == kTICallDispatch && call.opcode == effProcessEvents) {
                    for (int i = 0; i < call.numEvents && i < kTILoggedEvents; i++)
                        EXPECT_NE(call.midi[i][0] & 0xF0, 0xC0) << "passed on as an event";
                    order.push_back(call.lastMidi[1]);
                } else if (call.kind == kTICallProcess)
                    order.push_back(0);
            }
            if (c.selected) {
                EXPECT_EQ(order, (std::vector<int>{60, -1, 62, 0}));
                EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, NULL, 0.0f),
                    c.program);
            } else {
                EXPECT_EQ(order, (std::vector<int>{62, 0})) << "one block of both notes";
                EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, NULL, 0.0f), before);
            }
            track->Message(SM_NOTES_OFF, 0.0f);
            render_block(track.get());
        }
    }
}

} // namespace
