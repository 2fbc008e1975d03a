// The wrapper track's knobs: one per parameter of its instrument, published
// when the instrument comes and withdrawn when it goes, and turned by knob
// messages that reach the plug-in as setParameter on the rendering thread,
// right before its next render and in order with the notes and the MIDI
// messages sent around them.

#include <gtest/gtest.h>

#include <Note.h>
#include <SynthMessage.h>
#include <TrelkHost.h>

#include "wrapper_support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<SpecialTrack>
track_with(const char* instrument)
{
    std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
    track->LoadVSTi(test_instrument_path(instrument).c_str());
    return track;
}

std::vector<std::string>
knob_names(Track* track)
{
    std::vector<std::string> names;
    for (const PublishedKnob& knob : TrelkHost::Get()->KnobsOf(track)) {
        EXPECT_EQ(knob.minimum, 0.0f) << knob.name;
        EXPECT_EQ(knob.maximum, 1.0f) << knob.name;
        names.push_back(knob.name);
    }
    return names;
}

// The calls since mark that carry events, parameter values or audio work,
// one line each: "events 90 3c 7f, ...", "set INDEX VALUE", "process N".
std::vector<std::string>
deliveries(const TestInstrumentLog& log, int32 mark)
{
    std::vector<std::string> lines;
    char text[64];
    for (const TestInstrumentCall& call : log.Calls(mark)) {
        if (call.kind == kTICallDispatch && call.opcode == effProcessEvents) {
            std::string line = "events";
            for (int i = 0; i < call.numEvents && i < kTILoggedEvents; i++) {
                snprintf(text, sizeof(text), "%s %02x %02x %02x", i == 0 ? "" : ",",
                    call.midi[i][0], call.midi[i][1], call.midi[i][2]);
                line += text;
            }
            lines.push_back(line);
        } else if (call.kind == kTICallSetParameter) {
            snprintf(text, sizeof(text), "set %d %g", int(call.index), double(call.fvalue));
            lines.push_back(text);
        } else if (call.kind == kTICallProcess || call.kind == kTICallProcessReplacing) {
            snprintf(text, sizeof(text), "process %lld", (long long)call.value);
            lines.push_back(text);
        }
    }
    return lines;
}

// What the track sends between two blocks reaches the plug-in in the order
// it was sent, all of it before the next render and nothing of it before:
// a parameter value goes between the events sent before it and those sent
// after it. Values are held to 0..1; a NaN, an index the instrument does
// not have and a MIDI message without a status byte send nothing.
TEST(WrapperKnobs, KnobsAndMidiMessagesReachThePlugInInOrderWithTheNotes)
{
    struct Case {
        const char* what;
        std::function<void(SpecialTrack*, Note*)> send;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"a note, a knob, a MIDI message and the note's end",
            [](SpecialTrack* track, Note* note) {
                track->newVoice(note, 0);
                track->Message(synth_knob_message(2), 0.25f);
                track->Message(SM_MIDI_EVENT, synth_midi_value(0xE3, 0, 64));
                track->stopVoice(60);
            },
            {"events b0 7b 00, 90 3c 7f", "set 2 0.25", "events e3 00 40, 80 3c 7f, 80 3c 7f",
                "process 64"}},
        {"two knobs alone: no empty event block",
            [](SpecialTrack* track, Note*) {
                track->Message(synth_knob_message(0), 0.5f);
                track->Message(synth_knob_message(3), 1.0f);
            },
            {"set 0 0.5", "set 3 1", "process 64"}},
        {"a knob, then a control change and a note",
            [](SpecialTrack* track, Note* note) {
                track->Message(synth_knob_message(1), 0.75f);
                track->Message(SM_MIDI_EVENT, synth_midi_value(0xB0, 74, 127));
                track->newVoice(note, 0);
            },
            {"set 1 0.75", "events b0 4a 7f, b0 7b 00, 90 3c 7f", "process 64"}},
        {"values beyond 0..1 held to it",
            [](SpecialTrack* track, Note*) {
                track->Message(synth_knob_message(0), 1.5f);
                track->Message(synth_knob_message(1), -3.0f);
                track->Message(synth_knob_message(2), std::numeric_limits<float>::infinity());
            },
            {"set 0 1", "set 1 0", "set 2 1", "process 64"}},
        {"nothing for a NaN, a knob the instrument lacks, or no status byte",
            [](SpecialTrack* track, Note*) {
                track->Message(synth_knob_message(0), kNaN);
                track->Message(synth_knob_message(4), 0.5f);
                track->Message(synth_knob_message(-1), 0.5f);
                track->Message(synth_knob_message(100000), 0.5f);
                track->Message(SynthMessage(0x7FFFFFFF), 0.5f);
                track->Message(SM_MIDI_EVENT, synth_midi_value(0x40, 1, 2));
                track->Message(SM_MIDI_EVENT, kNaN);
                track->Message(SM_MIDI_EVENT, -5.0f);
            },
            {"process 64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh instrument each time: its first note comes after the
        // all-notes-off of its load.
        std::unique_ptr<SpecialTrack> track = track_with("ti_synth");
        TestInstrumentLog log("ti_synth");
        render_block(track.get());
        Note note(60, 1.0f);
        const int32 mark = log.Mark();
        c.send(track.get(), &note);
        EXPECT_TRUE(deliveries(log, mark).empty()) << "nothing reaches the plug-in before it renders";
        render_block(track.get());
        EXPECT_EQ(deliveries(log, mark), c.delivered);
    }
}

// Sent from the rendering thread between blocks, or from another thread
// while the track renders, a knob reaches the plug-in only on the
// rendering thread, each value once and in the order sent.
TEST(WrapperKnobs, KnobsReachThePlugInOnTheRenderingThreadAlone)
{
    const int kValues = 200;
    std::unique_ptr<SpecialTrack> track = track_with("ti_synth");
    TestInstrumentLog log("ti_synth");
    render_block(track.get());

    for (bool fromRenderer : {true, false}) {
        SCOPED_TRACE(fromRenderer ? "sent by the renderer" : "sent by another thread");
        const int32 mark = log.Mark();
        std::atomic<bool> sent{false};
        std::atomic<int64_t> rendererId{0};
        std::thread renderer([&] {
            rendererId = int64_t(syscall(SYS_gettid));
            for (int i = 0; i < kValues; i++) {
                if (fromRenderer)
                    track->Message(synth_knob_message(i % 4), float(i) / kValues);
                render_block(track.get());
            }
            while (!sent.load())
                render_block(track.get());
            render_block(track.get());
        });
        if (!fromRenderer) {
            for (int i = 0; i < kValues; i++)
                track->Message(synth_knob_message(i % 4), float(i) / kValues);
        }
        sent = true;
        renderer.join();

        std::vector<TestInstrumentCall> sets = log.Calls(mark, kTICallSetParameter);
        ASSERT_EQ(int(sets.size()), kValues);
        for (int i = 0; i < kValues; i++) {
            EXPECT_EQ(sets[i].thread, rendererId.load()) << i;
            EXPECT_EQ(sets[i].index, i % 4) << i;
            EXPECT_EQ(sets[i].fvalue, float(i) / kValues) << i;
        }
        if (fromRenderer) {
            // Each block's one value comes right before that block's render.
            std::vector<std::string> lines = deliveries(log, mark);
            ASSERT_GE(lines.size(), size_t(2 * kValues));
            for (int i = 0; i < kValues; i++) {
                EXPECT_EQ(lines[2 * i].rfind("set ", 0), 0u) << i;
                EXPECT_EQ(lines[2 * i + 1], "process 64") << i;
            }
        }
    }
}

// The knobs are the instrument's parameters by the names it gives them,
// blanks trimmed and an empty name kept, and follow each change of
// instrument; a track without an instrument, or with one that did not
// load, has none, and a deleted track's knobs are gone.
TEST(WrapperKnobs, TheTrackPublishesItsInstrumentsParameters)
{
    std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
    EXPECT_TRUE(knob_names(track.get()).empty());
    track->LoadVSTi(test_instrument_path("ti_synth").c_str());
    EXPECT_EQ(knob_names(track.get()), (std::vector<std::string>{"P 0", "", "P 2", "P 3"}));
    track->LoadVSTi(test_instrument_path("ti_8params").c_str());
    EXPECT_EQ(knob_names(track.get()),
        (std::vector<std::string>{"P 0", "", "P 2", "P 3", "P 4", "P 5", "P 6", "P 7"}));
    track->LoadVSTi(test_instrument_path("ti_noparams").c_str());
    EXPECT_TRUE(knob_names(track.get()).empty());
    track->LoadVSTi(test_instrument_path("ti_3params").c_str());
    EXPECT_EQ(knob_names(track.get()).size(), 3u);
    track->LoadVSTi(test_instrument_path("ti_bad_magic").c_str());
    EXPECT_TRUE(knob_names(track.get()).empty());
    track->LoadVSTi(test_instrument_path("ti_3params").c_str());
    track->LoadVSTi(NULL);
    EXPECT_TRUE(knob_names(track.get()).empty());

    // A plug-in that claims a billion parameters gets knobs up to the cap.
    track->LoadVSTi(test_instrument_path("ti_huge_counts").c_str());
    EXPECT_EQ(knob_names(track.get()).size(), size_t(VSTInstrumentPlugin::kMaxParameters));

    Track* gone = track.get();
    track->LoadVSTi(test_instrument_path("ti_synth").c_str());
    ASSERT_EQ(knob_names(gone).size(), 4u);
    track.reset();
    EXPECT_TRUE(TrelkHost::Get()->KnobsOf(gone).empty());
}

// Nekobi, a real instrument: its filter's cutoff is among the knobs, and
// turning it by knob message opens the filter: the same note rendered with
// the cutoff at 1 has more of its energy in the highs than at 0.
TEST(WrapperKnobs, TurningNekobisCutoffByKnobBrightensItsSound)
{
    const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
    struct stat info;
    if (stat(kNekobi, &info) != 0)
        GTEST_SKIP() << kNekobi << " is not installed (dpf-plugins-vst)";

    // The share of the sound's energy in its sample-to-sample changes, a
    // measure of its brightness.
    auto brightness = [&](float cutoff) {
        std::unique_ptr<SpecialTrack> track = std::make_unique<SpecialTrack>("VSTi");
        track->LoadVSTi(kNekobi);
        const std::vector<std::string> names = knob_names(track.get());
        auto found = std::find(names.begin(), names.end(), "Cutoff");
        EXPECT_NE(found, names.end()) << "Nekobi publishes its cutoff";
        if (found == names.end())
            return 0.0;
        track->Message(synth_knob_message(int(found - names.begin())), cutoff);
        Note note(45, 1.0f);
        track->newVoice(&note, 0);
        const long kBlock = 512;
        std::vector<float> left(kBlock), right(kBlock);
        double energy = 0.0, change = 0.0;
        float previous = 0.0f;
        for (int block = 0; block < 40; block++) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* buffers[2] = {left.data(), right.data()};
            process_block(track.get(), buffers, kBlock, 0);
            for (float sample : left) {
                energy += double(sample) * sample;
                change += double(sample - previous) * (sample - previous);
                previous = sample;
            }
        }
        EXPECT_GT(energy, 1e-3) << "the note must sound at cutoff " << cutoff;
        return energy > 0.0 ? change / energy : 0.0;
    };
    const double dark = brightness(0.0f);
    const double bright = brightness(1.0f);
    EXPECT_GT(bright, 5.0 * dark) << "dark " << dark << ", bright " << bright;
}

} // namespace
