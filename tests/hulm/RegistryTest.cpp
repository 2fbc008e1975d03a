// The effect registry: growth by ten slots, reuse of the lowest free slot,
// and lookups of effects that are not (or no longer) registered.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <memory>
#include <vector>

namespace {

int32
free_slots()
{
    int32 count = 0;
    for (int32 i = 0; i < VSTInstrumentPlugin::fPairsCount; i++) {
        if (VSTInstrumentPlugin::fPairs[i].effect == NULL)
            count++;
    }
    return count;
}

int32
slot_of(AEffect* effect)
{
    for (int32 i = 0; i < VSTInstrumentPlugin::fPairsCount; i++) {
        if (VSTInstrumentPlugin::fPairs[i].effect == effect)
            return i;
    }
    return -1;
}

} // namespace

// Real instruments, as the tracks make them: each registers its own effect
// and is found by it; the table grows when the free slots run out and a
// freed slot is used again.
TEST(Registry, GrowsByTenAndReusesFreedSlots)
{
    bool fresh = VSTInstrumentPlugin::fPairsCount == 0;
    std::vector<std::unique_ptr<VSTInstrumentPlugin>> instruments;
    std::string path = test_instrument_path("ti_synth");

    instruments.push_back(std::make_unique<VSTInstrumentPlugin>(path.c_str()));
    ASSERT_NE(instruments[0]->fEffect, nullptr);
    if (fresh) {
        EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, 10);
        EXPECT_EQ(slot_of(instruments[0]->fEffect), 0);
    }

    // Fill every free slot: the table keeps its size.
    int32 size = VSTInstrumentPlugin::fPairsCount;
    while (free_slots() > 0)
        instruments.push_back(std::make_unique<VSTInstrumentPlugin>(path.c_str()));
    EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, size);

    // One more grows it by ten slots and takes the first new one.
    instruments.push_back(std::make_unique<VSTInstrumentPlugin>(path.c_str()));
    EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, size + 10);
    EXPECT_EQ(slot_of(instruments.back()->fEffect), size);
    if (fresh) {
        EXPECT_EQ(instruments.size(), 11u);
        EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, 20);
    }

    for (const auto& instrument : instruments)
        EXPECT_EQ(VSTInstrumentPlugin::Identify(instrument->fEffect), instrument.get());

    // Destroying the instrument in the lowest slot frees it for the next.
    int32 lowest = slot_of(instruments[0]->fEffect);
    AEffect* gone = instruments[0]->fEffect;
    instruments[0].reset();
    EXPECT_EQ(VSTInstrumentPlugin::fPairs[lowest].effect, nullptr);
    instruments[0] = std::make_unique<VSTInstrumentPlugin>(path.c_str());
    EXPECT_EQ(slot_of(instruments[0]->fEffect), lowest);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(instruments[0]->fEffect), instruments[0].get());
    if (instruments[0]->fEffect != gone) {
        EXPECT_EQ(VSTInstrumentPlugin::Identify(gone), nullptr);
    }
    EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, size + 10);
}

TEST(Registry, UnknownEffects)
{
    AEffect effects[3] = {};
    int plugins[3];
    VSTInstrumentPlugin* plugin[3];
    for (int i = 0; i < 3; i++)
        plugin[i] = reinterpret_cast<VSTInstrumentPlugin*>(&plugins[i]);

    EXPECT_EQ(VSTInstrumentPlugin::Identify(NULL), nullptr);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(&effects[0]), nullptr);

    VSTInstrumentPlugin::Register(plugin[0], &effects[0]);
    VSTInstrumentPlugin::Register(plugin[1], &effects[1]);
    // A free slot never matches a null effect.
    ASSERT_GT(free_slots(), 0);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(NULL), nullptr);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(&effects[1]), plugin[1]);

    // Unregistering what is not there changes nothing.
    int32 size = VSTInstrumentPlugin::fPairsCount;
    int32 free = free_slots();
    VSTInstrumentPlugin::Unregister(&effects[2]);
    VSTInstrumentPlugin::Unregister(NULL);
    EXPECT_EQ(free_slots(), free);
    EXPECT_EQ(VSTInstrumentPlugin::fPairsCount, size);

    VSTInstrumentPlugin::Unregister(&effects[0]);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(&effects[0]), nullptr);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(&effects[1]), plugin[1]);
    VSTInstrumentPlugin::Unregister(&effects[1]);
    EXPECT_EQ(VSTInstrumentPlugin::Identify(&effects[1]), nullptr);
}

// Each of two instruments of one add-on is answered for itself when its
// plug-in calls back.
TEST(Registry, CallbacksFindTheirOwnInstrument)
{
    TestInstrumentLog log("ti_synth");
    std::string path = test_instrument_path("ti_synth");
    VSTInstrumentPlugin first(path.c_str());
    VSTInstrumentPlugin second(path.c_str());
    ASSERT_NE(first.fEffect, nullptr);
    ASSERT_NE(second.fEffect, nullptr);
    std::vector<float> left(6000), right(6000);
    float* channels[2] = {left.data(), right.data()};
    first.FilterFloat(channels, channels, 5000, NULL);
    second.FilterFloat(channels, channels, 6000, NULL);
    EXPECT_EQ(log.CallHost(first.fEffect, audioMasterGetBlockSize), 5000);
    EXPECT_EQ(log.CallHost(second.fEffect, audioMasterGetBlockSize), 6000);
}
