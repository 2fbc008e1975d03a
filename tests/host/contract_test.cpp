// The contract's inline defaults and the host's bodies behind them.
#include <Track.h>
#include <TrackBoost.h>
#include <TrackManager.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A factory that overrides nothing: what every add-on inherits.
class BareBoost : public TrackBoost {};

class MinimalTrack : public Track {
public:
    MinimalTrack() { ResetName(); }
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 7; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "Minimal"; }
};

TEST(TrackBoostDefaults, FactoryThatOverridesNothing)
{
    BareBoost boost;
    EXPECT_EQ(boost.getTrack(), nullptr);
    EXPECT_EQ(boost.getPanel(), nullptr);
    for (long code : {0L, 2999L, 3000L, -1L})
        EXPECT_TRUE(boost.Load(nullptr, 0, nullptr, 0, code)) << code;
    // The manager is usable from the first line of a derived constructor.
    EXPECT_EQ(boost.trackManager, TrackManager::Get());
    EXPECT_EQ(boost.name[0], '\0');
    EXPECT_EQ(boost.model, 0);
    // Settings calls are ignored; none of them may touch its arguments.
    boost.SaveBoosterSettings(nullptr);
    boost.SaveTrackSettings(nullptr, nullptr);
    boost.LoadBoosterSettings(nullptr);
    boost.LoadTrackSettings(nullptr, nullptr);
    boost.RefReceived(entry_ref(), nullptr, nullptr);
    boost.Reset();
    boost.Restart();
}

TEST(TrackBoostDefaults, InitReplacesTheManager)
{
    BareBoost boost;
    boost.Init(nullptr);
    EXPECT_EQ(boost.trackManager, nullptr);
    boost.Init(TrackManager::Get());
    EXPECT_EQ(boost.trackManager, TrackManager::Get());
}

TEST(TrackDefaults, InlineSlotsAndHostBodies)
{
    MinimalTrack track;
    EXPECT_EQ(track.activeNote, nullptr);
    EXPECT_EQ(track.getProcessorType(), 0);
    float left[4] = {}, right[4] = {};
    float* buffers[2] = {left, right};
    EXPECT_EQ(track.ProcessVoice(nullptr, buffers, 4), -1);
    track.killVoice(nullptr);
    EXPECT_EQ(track.getCurrentPattern(), nullptr);
    // ResetName names the track after its kind, through the virtual call.
    EXPECT_STREQ(track.getName(), "Minimal");
    track.SetName("Bass");
    EXPECT_STREQ(track.getName(), "Bass");
    track.ResetName();
    EXPECT_STREQ(track.getName(), "Minimal");
    // A track is used through its Pannable part by the host.
    Pannable* pannable = &track;
    pannable->gainA = 0.25f;
    EXPECT_FLOAT_EQ(track.gainA, 0.25f);
}

TEST(NoteRecord, FieldsAndHeldBit)
{
    Note plain(57, 0.5f);
    EXPECT_EQ(plain.getNote(), 57);
    EXPECT_FLOAT_EQ(plain.getVolume(), 0.5f);
    EXPECT_EQ(plain.getOct() & Note::kHeld, 0);
    Note held(60, 1.0f, Note::kHeld);
    EXPECT_NE(held.getOct() & Note::kHeld, 0);
    // The Pannable part sits at the start of a Note.
    EXPECT_EQ(static_cast<void*>(static_cast<Pannable*>(&held)), static_cast<void*>(&held));
}

} // namespace
