// The knobs a synth track publishes and turns: a knob message gives the
// track exactly the sound the same value stored in the song gives, values
// beyond a knob's range are held to it, a NaN and codes of knobs the track
// does not have change nothing, and the factory publishes the eight knobs
// with the names and ranges songs turn them by.
#include "SpecialTrack.h"
#include "TBWndow.h"
#include "ZPTrackBoost.h"

#include <Message.h>
#include <Note.h>
#include <SynthMessage.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "sound.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// A sound in which every knob is heard: the echo is on, so that the
// feedback changes the sound too.
BMessage BaseSettings()
{
    BMessage settings;
    settings.AddFloat("ZP_cutoff", 0.5f);
    settings.AddFloat("ZP_resonance", 0.5f);
    settings.AddFloat("ZP_envmod", 0.5f);
    settings.AddFloat("ZP_decay", 0.5f);
    settings.AddFloat("ZP_delay", 0.4f);
    settings.AddFloat("ZP_feedback", 0.3f);
    settings.AddFloat("ZP_distortion", 1000.0f);
    settings.AddInt16("ZP_tune", 0);
    return settings;
}

// Three notes over about half a second, with echoes of a short step.
std::vector<float> Render(Track* track)
{
    const long kBlock = 256;
    const int kBlocks = 96;
    track->Message(SM_STEP_LENGTH, 1102.0f);
    std::vector<float> left(kBlock * kBlocks, 0.0f), right(kBlock * kBlocks, 0.0f);
    Note notes[3] = {Note(45, 1.0f), Note(52, 0.8f), Note(40, 1.0f)};
    for (int block = 0; block < kBlocks; block++) {
        if (block % 24 == 0 && block / 24 < 3)
            track->newVoice(&notes[block / 24], 0);
        float* buffers[2] = {left.data(), right.data()};
        track->Process(buffers, kBlock, int(block * kBlock));
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

class Knobs : public ::testing::Test {
protected:
    void TearDown() override { delete fFactory.panel; }

    // A track of the factory, as the host makes it, with its knobs
    // forgotten when it goes, as the host's track set does.
    std::shared_ptr<SpecialTrack> NewTrack()
    {
        SpecialTrack* track = static_cast<SpecialTrack*>(fFactory.getTrack());
        return std::shared_ptr<SpecialTrack>(track, [](SpecialTrack* gone) {
            TrelkHost::Get()->PublishKnobs(gone, nullptr, 0);
            delete gone;
        });
    }

    ZPTrackBoost fFactory;
};

// Before the first note, a knob message and the same value loaded from the
// song's settings give the same render to the last bit, and one that
// differs from the base sound, for every knob in the panel's order.
TEST_F(Knobs, AKnobMessageSoundsAsTheStoredValue)
{
    struct Case {
        const char* key;
        float value;
    };
    const Case cases[] = {
        {"ZP_tune", 5.0f},
        {"ZP_cutoff", 0.3f},
        {"ZP_resonance", 0.9f},
        {"ZP_envmod", 0.1f},
        {"ZP_decay", 0.05f},
        {"ZP_delay", 0.8f},
        {"ZP_feedback", 0.7f},
        {"ZP_distortion", 2500.0f},
    };
    std::shared_ptr<SpecialTrack> base = NewTrack();
    BMessage baseSettings = BaseSettings();
    fFactory.LoadTrackSettings(base.get(), &baseSettings);
    const std::vector<float> baseRender = Render(base.get());

    for (int knob = 0; knob < 8; knob++) {
        const Case& c = cases[knob];
        SCOPED_TRACE(c.key);
        std::shared_ptr<SpecialTrack> turned = NewTrack();
        fFactory.LoadTrackSettings(turned.get(), &baseSettings);
        turned->Message(synth_knob_message(knob), c.value);

        std::shared_ptr<SpecialTrack> stored = NewTrack();
        BMessage settings = BaseSettings();
        if (knob == 0)
            settings.ReplaceInt16(c.key, int16(c.value));
        else
            settings.ReplaceFloat(c.key, c.value);
        fFactory.LoadTrackSettings(stored.get(), &settings);

        EXPECT_EQ(SoundOf(*turned), SoundOf(*stored));
        const std::vector<float> render = Render(turned.get());
        EXPECT_EQ(render, Render(stored.get()));
        EXPECT_NE(render, baseRender) << "the knob must be heard for the comparison to count";
    }
}

// Each knob holds what it is sent to its range, the tune rounded to the
// nearest semitone; a NaN leaves the knob as it was.
TEST_F(Knobs, ValuesAreHeldToTheKnobsRangeAndANaNChangesNothing)
{
    struct Case {
        int knob;
        float sent;
        // The stored value after it; the base sound's value for a NaN.
        float stored;
    };
    const Case cases[] = {
        {0, 12.6f, 12.0f},
        {0, -40.0f, -12.0f},
        {0, 2.5f, 3.0f},
        {0, -2.5f, -3.0f},
        {0, 4.4f, 4.0f},
        {0, kInfinity, 12.0f},
        {0, kNaN, 0.0f},
        {1, 1.5f, 1.0f},
        {1, -0.25f, 0.0f},
        {1, kNaN, 0.5f},
        {2, 7.0f, 1.0f},
        {3, -kInfinity, 0.0f},
        {4, kNaN, 0.5f},
        {5, 2.0f, 1.0f},
        {6, kInfinity, 1.0f},
        {6, kNaN, 0.3f},
        {7, 60000.0f, 49152.0f},
        {7, -1.0f, 0.0f},
        {7, 49152.0f, 49152.0f},
        {7, kNaN, 1000.0f},
    };
    BMessage baseSettings = BaseSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "knob " << c.knob << " sent " << c.sent);
        std::shared_ptr<SpecialTrack> track = NewTrack();
        fFactory.LoadTrackSettings(track.get(), &baseSettings);
        Sound expected = SoundOf(*track);
        float* fields[8] = {nullptr, &expected.cutoff, &expected.resonance, &expected.envmod,
            &expected.decay, &expected.delaySend, &expected.feedback, &expected.distDepth};
        if (c.knob == 0)
            expected.tune = int32(c.stored);
        else
            *fields[c.knob] = c.stored;

        track->Message(synth_knob_message(c.knob), c.sent);
        EXPECT_EQ(SoundOf(*track), expected);
    }
}

// Codes around the eight knobs' and SM_MIDI_EVENT reach no knob and leave
// the sound as it was.
TEST_F(Knobs, CodesOfNoKnobChangeNothing)
{
    BMessage baseSettings = BaseSettings();
    std::shared_ptr<SpecialTrack> untouched = NewTrack();
    fFactory.LoadTrackSettings(untouched.get(), &baseSettings);
    std::shared_ptr<SpecialTrack> sent = NewTrack();
    fFactory.LoadTrackSettings(sent.get(), &baseSettings);
    const SynthMessage codes[] = {synth_knob_message(-1), synth_knob_message(8),
        synth_knob_message(1000), SM_MIDI_EVENT, SynthMessage(0x7FFFFFFF),
        SynthMessage(-0x7FFFFFFF - 1)};
    for (SynthMessage code : codes)
        sent->Message(code, 0.9f);
    sent->Message(SM_MIDI_EVENT, synth_midi_value(0xB0, 74, 127));
    EXPECT_EQ(SoundOf(*sent), SoundOf(*untouched));
    EXPECT_EQ(Render(sent.get()), Render(untouched.get()));
}

// Every track of the factory publishes the eight knobs in the panel's
// order with their stored ranges, and turning a knob to a published bound
// stores exactly that bound.
TEST_F(Knobs, TheFactoryPublishesTheEightKnobsOfEachTrack)
{
    const PublishedKnob expected[8] = {
        {"tune", -12.0f, 12.0f},
        {"cutoff", 0.0f, 1.0f},
        {"reso", 0.0f, 1.0f},
        {"EnvMod", 0.0f, 1.0f},
        {"decay", 0.0f, 1.0f},
        {"delay", 0.0f, 1.0f},
        {"feedback", 0.0f, 1.0f},
        {"dist", 0.0f, 49152.0f},
    };
    std::shared_ptr<SpecialTrack> first = NewTrack();
    std::shared_ptr<SpecialTrack> second = NewTrack();
    for (SpecialTrack* track : {first.get(), second.get()}) {
        const std::vector<PublishedKnob> knobs = TrelkHost::Get()->KnobsOf(track);
        ASSERT_EQ(knobs.size(), 8u);
        for (int i = 0; i < 8; i++) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(knobs[i].name, expected[i].name);
            EXPECT_EQ(knobs[i].minimum, expected[i].minimum);
            EXPECT_EQ(knobs[i].maximum, expected[i].maximum);
        }
    }

    for (bool top : {false, true}) {
        std::shared_ptr<SpecialTrack> track = NewTrack();
        for (int i = 0; i < 8; i++)
            track->Message(synth_knob_message(i), top ? expected[i].maximum : expected[i].minimum);
        BMessage saved;
        fFactory.SaveTrackSettings(track.get(), &saved);
        const Sound sound = SoundFromSettings(saved);
        const float values[8] = {float(sound.tune), sound.cutoff, sound.resonance, sound.envmod,
            sound.decay, sound.delaySend, sound.feedback, sound.distDepth};
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(values[i], top ? expected[i].maximum : expected[i].minimum)
                << expected[i].name;
    }
}

} // namespace
