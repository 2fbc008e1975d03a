// The LV2 plug-in in a small lilv host: its description against the synth's
// panel, its sound against the engine driven directly, the tempo from the
// host, its state, its presets, and hostile input. Its sample rates are
// tested with the VST 2 plug-in's, in rates_test.cpp.
#include "Lv2Host.h"
#include "Reference.h"
#include "VstHost.h"

#include <lilv/lilv.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

class Lv2Plugin : public ::testing::Test {
protected:
    Lv2World fWorld;
};

std::string node_text(LilvWorld* world, const LilvPort* port, const LilvPlugin* plugin,
    const char* predicate)
{
    LilvNode* key = lilv_new_uri(world, predicate);
    LilvNodes* values = lilv_port_get_value(plugin, port, key);
    std::string text = values != nullptr && lilv_nodes_size(values) > 0
        ? lilv_node_as_string(lilv_nodes_get_first(values))
        : "";
    lilv_nodes_free(values);
    lilv_node_free(key);
    return text;
}

TEST_F(Lv2Plugin, DescribesTheKnobsOfThePanel)
{
    ASSERT_NE(fWorld.fPlugin, nullptr) << "the bundle is not found in the build tree";
    const LilvPlugin* plugin = fWorld.fPlugin;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Zp140");
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
        "http://lv2plug.in/ns/lv2core#InstrumentPlugin");
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 12u);

    // The panel's own knobs give the ranges and start values; the labels are
    // the panel's.
    TB303Knobs panel(BRect(0, 0, 192, 204));
    const char* const symbols[8]
        = {"tune", "cutoff", "reso", "EnvMod", "decay", "delay", "feedback", "dist"};
    const char* const labels[8]
        = {"tune", "cutoff", "reso", "EnvMod", "Decay", "delay", "feedback", "dist"};
    std::vector<float> minimum(12), maximum(12), start(12);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), start.data());
    LilvNode* integer = lilv_new_uri(fWorld.fWorld, LV2_CORE__integer);
    for (uint32_t i = 0; i < 8; i++) {
        const uint32_t index = Lv2Synth::kFirstControl + i;
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        SCOPED_TRACE(symbols[i]);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), symbols[i]);
        LilvNode* portName = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(portName), labels[i]);
        lilv_node_free(portName);
        BPot* knob = panel.KnobFor(kKnobCodes[i]);
        EXPECT_EQ(minimum[index], float(knob->Min()));
        EXPECT_EQ(maximum[index], float(knob->Max()));
        EXPECT_EQ(start[index], float(knob->Value()));
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), i == 0);
    }
    lilv_node_free(integer);
    const LilvPort* tune = lilv_plugin_get_port_by_index(plugin, 3);
    EXPECT_EQ(node_text(fWorld.fWorld, tune, plugin, "http://lv2plug.in/ns/extensions/units#unit"),
        "http://lv2plug.in/ns/extensions/units#semitone12TET");

    const LilvPort* steps = lilv_plugin_get_port_by_index(plugin, 11);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, steps)), "steps_per_beat");
    EXPECT_EQ(start[11], 4.0f);
}

// The same pattern, the same sound and the same block boundaries give the
// same samples as the engine driven directly, for blocks shorter and
// longer than the engine's pieces.
TEST_F(Lv2Plugin, RendersAsTheEngineDrivenDirectly)
{
    expect_renders_as_the_engine([&](const NotePattern& pattern, int32 block, int32 total) {
        Lv2Synth synth(fWorld);
        EXPECT_NE(synth.fInstance, nullptr);
        synth.SetKnobs(kSomeSound);
        return synth.Render(pattern, block, total);
    });
}

TEST_F(Lv2Plugin, IsSilentBeforeTheFirstNote)
{
    Lv2Synth synth(fWorld);
    Stereo out = synth.Render({{3000, 0x90, 57, 127}, {4000, 0x80, 57, 0}}, 256, 8000);
    EXPECT_FALSE(any_sound(out.left, 0, 3000));
    EXPECT_FALSE(any_sound(out.right, 0, 3000));
    EXPECT_TRUE(any_sound(out.left, 3000));
}

// With the full delay send and no feedback, the echo is the dry sound
// again, six steps later (less the one sample by which writing trails
// reading); a tempo from the host changes the step and so the echo.
TEST_F(Lv2Plugin, TheEchoFollowsTheHostsTempo)
{
    Lv2Synth synth(fWorld);
    synth.SetKnobs({0, 60, 60, 60, 20, 128, 0, 0});
    Stereo out;
    auto play = [&](int64_t at, float tempo) {
        // The tempo comes a block before the note: right after a shorter
        // length the engine's echo positions take a sample to come back
        // into range, and the echo of that first sample is lost.
        synth.BeginEvents();
        if (tempo > 0.0f)
            synth.AddTempo(0, tempo);
        synth.Run(1024, out);
        at += 1024;
        const uint8_t on[3] = {0x90, 45, 127};
        const uint8_t off[3] = {0x80, 45, 0};
        synth.AddMidi(0, on, 3);
        synth.AddMidi(500, off, 3);
        synth.Run(1024, out);
        while (int64_t(out.left.size()) < at + 160000)
            synth.Run(1024, out);
        return at;
    };
    struct Case {
        float tempo; // 0: none sent, the default 120 BPM
        int32 delay;
    };
    // Six steps of 44100 x 60 / (tempo x 4) frames, less one.
    const Case cases[] = {{0.0f, 33074}, {60.0f, 66149}, {137.0f, 28969}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        const size_t start = size_t(play(int64_t(out.left.size()), c.tempo));
        // The dry note fades within its first 20000 frames.
        const size_t dry = 20000;
        ASSERT_TRUE(any_sound(out.left, start, start + dry));
        EXPECT_FALSE(any_sound(out.left, start + dry, start + c.delay));
        std::vector<float> original(out.left.begin() + start, out.left.begin() + start + dry);
        std::vector<float> echo(out.left.begin() + start + c.delay,
            out.left.begin() + start + c.delay + dry);
        EXPECT_TRUE(same_samples(echo, original));
    }
}

// The state holds the sound; a fresh instance restored from it renders the
// same samples, also when the host does not set the ports again.
TEST_F(Lv2Plugin, StateRestoresTheSoundIntoAFreshInstance)
{
    LV2_URID_Map* map = fWorld.fFeatures.UridMap();
    LV2_URID_Unmap* unmap = fWorld.fFeatures.UridUnmap();
    Lv2Synth original(fWorld);
    original.SetKnobs(kSomeSound);
    Stereo ignored;
    original.BeginEvents();
    original.Run(64, ignored);

    auto get_value = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) {
        Lv2Synth* synth = static_cast<Lv2Synth*>(data);
        for (int i = 0; i < 9; i++) {
            if (strcmp(symbol, kControlSymbols[i]) == 0) {
                *size = sizeof(float);
                *type = synth->fFloatType;
                return static_cast<const void*>(&synth->fControls[i]);
            }
        }
        *size = 0;
        return static_cast<const void*>(nullptr);
    };
    LilvState* state = lilv_state_new_from_instance(fWorld.fPlugin, original.fInstance, map,
        nullptr, nullptr, nullptr, nullptr, get_value, &original,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE(state, nullptr);
    char* text = lilv_state_to_string(fWorld.fWorld, map, unmap, state, "urn:trelk:test", nullptr);
    ASSERT_NE(text, nullptr);
    for (const char* key : {"ZP_name", "ZP_cutoff", "ZP_resonance", "ZP_envmod", "ZP_decay",
             "ZP_delay", "ZP_feedback", "ZP_distortion", "ZP_tune"})
        EXPECT_NE(std::string(text).find(key), std::string::npos) << key;
    lilv_free(text);

    const NotePattern pattern = some_notes();
    Stereo expected = render_direct(pattern, 256, 50000, &kSomeSound);

    auto set_value = [](const char* symbol, void* data, const void* value, uint32_t,
                         uint32_t) {
        Lv2Synth* synth = static_cast<Lv2Synth*>(data);
        for (int i = 0; i < 9; i++) {
            if (strcmp(symbol, kControlSymbols[i]) == 0)
                memcpy(&synth->fControls[i], value, sizeof(float));
        }
    };
    for (bool setPorts : {true, false}) {
        SCOPED_TRACE(setPorts ? "ports set by the host" : "ports left at their start");
        Lv2Synth restored(fWorld);
        Lv2Synth twin(fWorld);
        for (Lv2Synth* synth : {&restored, &twin}) {
            lilv_state_restore(state, synth->fInstance,
                setPorts ? static_cast<LilvSetPortValueFunc>(set_value) : nullptr, synth, 0,
                nullptr);
        }
        Stereo out = restored.Render(pattern, 256, 50000);
        EXPECT_TRUE(same_samples(out.left, expected.left));
        EXPECT_TRUE(same_samples(out.right, expected.right));

        // A port turned after the restore turns its knob again.
        twin.Render(pattern, 256, 50000);
        restored.fControls[1] = 128.0f;
        Stereo turned = restored.Render(pattern, 256, 20000);
        Stereo untouched = twin.Render(pattern, 256, 20000);
        EXPECT_FALSE(same_samples(turned.left, untouched.left));
    }
    lilv_state_free(state);
}

TEST_F(Lv2Plugin, HostileInputGivesFiniteSound)
{
    Lv2Synth synth(fWorld);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float controls[][9] = {
        {nan, nan, nan, nan, nan, nan, nan, nan, nan},
        {1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f},
        {-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf},
        {inf, 129, -1, 500, 64, 128, 128, 128, 0},
    };
    Stereo out;
    for (const auto& row : controls) {
        memcpy(synth.fControls, row, sizeof(row));
        synth.BeginEvents();
        // Out of order, beyond the block, before it, and bytes that are no
        // MIDI data, with tempos no host should send.
        const uint8_t high[3] = {0x90, 200, 127};
        const uint8_t loud[3] = {0x90, 60, 255};
        const uint8_t on[3] = {0x90, 127, 127};
        const uint8_t lowNote[3] = {0x90, 0, 1};
        const uint8_t off[3] = {0x80, 60, 0};
        const uint8_t shortMessage[1] = {0x90};
        const uint8_t allOff[3] = {0xB0, 123, 0};
        const uint8_t silence[3] = {0xB0, 120, 0};
        synth.AddMidi(200, on, 3);
        synth.AddMidi(100, high, 3);
        synth.AddMidi(-50, loud, 3);
        synth.AddTempo(150, nan);
        synth.AddTempo(160, -3.0f);
        synth.AddTempo(170, 1e30f);
        synth.AddMidi(180, lowNote, 3);
        synth.AddTempo(190, 0.001f);
        synth.AddMidi(100000, off, 3);
        synth.AddMidi(210, shortMessage, 1);
        synth.AddMidi(220, allOff, 3);
        synth.AddMidi(230, on, 3);
        synth.Run(256, out);
        for (int i = 0; i < 40; i++)
            synth.Run(1024, out);
        synth.BeginEvents();
        synth.AddMidi(0, silence, 3);
        synth.Run(16, out);
    }
    EXPECT_TRUE(all_finite(out));
    EXPECT_TRUE(any_sound(out.left));
}

// The host sets a port from a preset or a state as lilv hands it over.
void set_port_value(const char* symbol, void* data, const void* value, uint32_t, uint32_t)
{
    Lv2Synth* synth = static_cast<Lv2Synth*>(data);
    for (uint32_t i = 0; i < Lv2Synth::kControlCount; i++) {
        if (strcmp(symbol, kControlSymbols[i]) == 0)
            memcpy(&synth->fControls[i], value, sizeof(float));
    }
}

// Hosts list the bundle's presets by name, and loading one through lilv, as
// they do, gives the sound of the VST 2 plug-in's program of that name, to
// the last bit; the steps per beat are the host's and stay as they were.
TEST_F(Lv2Plugin, PresetsAreTheProgramsOfTheVstPlugin)
{
    ASSERT_NE(fWorld.fPlugin, nullptr);
    LilvNode* presetClass = lilv_new_uri(fWorld.fWorld, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = lilv_new_uri(fWorld.fWorld, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related(fWorld.fPlugin, presetClass);
    ASSERT_NE(presets, nullptr);
    std::map<std::string, const LilvNode*> byName;
    LILV_FOREACH (nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        EXPECT_EQ(lilv_world_load_resource(fWorld.fWorld, preset), 1);
        LilvNodes* labels = lilv_world_find_nodes(fWorld.fWorld, preset, label, nullptr);
        ASSERT_EQ(labels != nullptr ? lilv_nodes_size(labels) : 0u, 1u);
        byName[lilv_node_as_string(lilv_nodes_get_first(labels))] = preset;
        lilv_nodes_free(labels);
    }

    const char* const names[] = {"Init", "acid", "scream", "sub", "blip", "line"};
    EXPECT_EQ(byName.size(), std::size(names));
    const NotePattern pattern = some_notes();
    const int32 total = 70000;
    Stereo init;
    for (int program = 0; program < int(std::size(names)); program++) {
        SCOPED_TRACE(names[program]);
        ASSERT_EQ(byName.count(names[program]), 1u);
        LilvState* state = lilv_state_new_from_world(fWorld.fWorld, fWorld.fFeatures.UridMap(),
            byName[names[program]]);
        ASSERT_NE(state, nullptr);
        Lv2Synth synth(fWorld);
        // A sound and steps per beat of the user's before the preset.
        synth.SetKnobs(kSomeSound);
        synth.fControls[8] = 2.0f;
        Stereo ignored;
        synth.BeginEvents();
        synth.Run(64, ignored);
        lilv_state_restore(state, synth.fInstance, set_port_value, &synth, 0, nullptr);
        lilv_state_free(state);
        EXPECT_EQ(synth.fControls[8], 2.0f);
        synth.fControls[8] = 4.0f;
        Stereo out = synth.Render(pattern, 256, total);

        VstSynth vst;
        vst.Dispatch(effSetProgram, 0, program);
        Stereo expected = vst.Render(pattern, 256, total);
        EXPECT_TRUE(same_samples(out.left, expected.left));
        EXPECT_TRUE(same_samples(out.right, expected.right));
        EXPECT_TRUE(any_sound(out.left));
        if (program == 0)
            init = out;
        else
            EXPECT_FALSE(same_samples(out.left, init.left)) << "sounds as Init";
    }
    lilv_nodes_free(presets);
    lilv_node_free(label);
    lilv_node_free(presetClass);
}

} // namespace
