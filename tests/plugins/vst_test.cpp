// The VST 2 plug-in: loaded by our own wrapper's VSTInstrumentPlugin and by
// a plain host, measured against a synth track driven the same way and
// against the synth's own panel; its parameters, programs and chunk; and
// hostile input.
#include "Reference.h"
#include "VstHost.h"

#include <VSTCatalogue.h>
#include <VSTInstrument.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace {

void set_tempo(double tempo, VstInt32 flags = kVstTempoValid)
{
    VstSynth::sTime.tempo = tempo;
    VstSynth::sTime.flags = flags;
    VstSynth::sTime.sampleRate = 44100.0;
}

// A pattern whose events all fall on block starts of 256 frames, as the
// wrapper hands its notes over at the start of a render.
NotePattern notes_on_block_starts()
{
    return {
        {0, 0x90, 45, 127}, {2816, 0x80, 45, 0},
        {5632, 0x90, 57, 127}, {6144, 0x80, 57, 0},
        {11264, 0x90, 52, 127}, {20480, 0x80, 52, 0},
        {20736, 0x90, 64, 127}, {30720, 0x80, 64, 0},
    };
}

// Renders through the wrapper's instrument engine: SendNote before the
// render of the block a note falls on, FilterFloat in blocks of 256.
Stereo render_wrapped(VSTInstrumentPlugin& instrument, const NotePattern& pattern, int32 total)
{
    const int32 block = 256;
    Stereo out;
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    size_t next = 0;
    for (int32 start = 0; start < total; start += block) {
        for (; next < pattern.size() && pattern[next].frame < start + block; next++) {
            const PatternEvent& e = pattern[next];
            const bool on = (e.status & 0xF0) == 0x90 && e.data2 > 0;
            instrument.SendNote(e.data1, e.data2 / 127.0f, on);
        }
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        instrument.FilterFloat(nullptr, outputs, std::min(block, total - start), nullptr);
    }
    return out;
}

class VstPlugin : public ::testing::Test {
protected:
    void SetUp() override { set_tempo(120.0); }
};

TEST_F(VstPlugin, IsAnInstrumentUnderBothEntryNames)
{
    for (const char* entry : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(entry);
        VstSynth synth(entry);
        ASSERT_NE(synth.fEffect, nullptr);
        AEffect* effect = synth.fEffect;
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->flags & (effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks),
            effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks);
        EXPECT_EQ(effect->flags & effFlagsHasEditor, 0);
        EXPECT_EQ(effect->numInputs, 0);
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->numParams, 8);
        EXPECT_EQ(synth.Text(effGetProductString), "Zp140");
        EXPECT_EQ(synth.Dispatch(effGetPlugCategory), kPlugCategSynth);
        char receive[] = "receiveVstMidiEvent";
        EXPECT_EQ(synth.Dispatch(effCanDo, 0, 0, receive), 1);
    }
}

TEST_F(VstPlugin, ParametersAreTheKnobsWithNamesLabelsAndTexts)
{
    VstSynth synth;
    const char* const names[8]
        = {"tune", "cutoff", "reso", "EnvMod", "decay", "delay", "feedback", "dist"};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(synth.Text(effGetParamName, i), names[i]);
        EXPECT_EQ(synth.Dispatch(effCanBeAutomated, i), 1);
    }
    EXPECT_EQ(synth.Text(effGetParamLabel, 0), "semi");
    EXPECT_EQ(synth.Text(effGetParamLabel, 1), "");
    AEffect* effect = synth.fEffect;
    // A new synth track's sound: every knob at its start.
    EXPECT_EQ(synth.Text(effGetParamDisplay, 0), "0");
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.5f);
    effect->setParameter(effect, 0, 1.0f);
    EXPECT_EQ(synth.Text(effGetParamDisplay, 0), "12");
    effect->setParameter(effect, 1, 0.5f);
    EXPECT_EQ(synth.Text(effGetParamDisplay, 1), "64.0");
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.5f);
    effect->setParameter(effect, 7, 1.0f);
    EXPECT_EQ(synth.Text(effGetParamDisplay, 7), "128.0");
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 7), 1.0f);
    // Outside the range, a parameter stops at its end; a NaN changes nothing.
    effect->setParameter(effect, 1, 7.0f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 1.0f);
    effect->setParameter(effect, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 1.0f);
    EXPECT_EQ(synth.Text(effGetParamName, 8), "");
}

TEST_F(VstPlugin, ProgramsAreTheExampleSongsSounds)
{
    VstSynth synth;
    AEffect* effect = synth.fEffect;
    const char* const names[] = {"Init", "acid", "scream", "sub", "blip", "line"};
    ASSERT_EQ(effect->numPrograms, 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(synth.Text(effGetProgramNameIndexed, i), names[i]);
    synth.Dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(synth.Dispatch(effGetProgram), 2);
    EXPECT_EQ(synth.Text(effGetProgramName), "scream");
    // "scream" of examples/acid.json: tune 12, a depth of 15000.
    EXPECT_EQ(synth.Text(effGetParamDisplay, 0), "12");
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 7), 15000.0f / 49152.0f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.9f);
    synth.Dispatch(effSetProgram, 0, 99);
    EXPECT_EQ(synth.Dispatch(effGetProgram), 2);
}

TEST_F(VstPlugin, RendersAsTheEngineDrivenDirectly)
{
    expect_renders_as_the_engine([](const NotePattern& pattern, int32 block, int32 total) {
        VstSynth synth;
        set_knobs(synth.fEffect, kSomeSound);
        return synth.Render(pattern, block, total);
    });
}

// Our own wrapper's instrument engine plays the plug-in as it plays any
// instrument; the result is a synth track's, at the wrapper's tempo.
TEST_F(VstPlugin, TheWrappersInstrumentEngineRendersASynthTrack)
{
    VSTInstrumentPlugin instrument(zp140_vst_path().c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    instrument.setBPM(125);
    const NotePattern pattern = notes_on_block_starts();
    Stereo wrapped = render_wrapped(instrument, pattern, 50000);
    Stereo direct = render_direct(pattern, 256, 50000, nullptr, 125.0);
    EXPECT_TRUE(same_samples(wrapped.left, direct.left));
    EXPECT_TRUE(same_samples(wrapped.right, direct.right));
    EXPECT_TRUE(any_sound(wrapped.left));
}

// Each parameter through setParameter sounds as the same knob of the
// synth's own panel, and changes the sound (the feedback from the second
// echo on, 63502 frames after a note).
TEST_F(VstPlugin, ParametersChangeTheSoundAsTheKnobsDo)
{
    const KnobValues base = {0, 60, 60, 60, 60, 64, 0, 0};
    const NotePattern pattern = notes_on_block_starts();
    const Stereo plain = render_direct(pattern, 256, 80000, &base, 125.0);
    struct Case {
        int knob;
        int32 value;
    };
    const Case cases[] = {{0, -7}, {1, 100}, {2, 120}, {3, 10}, {4, 127}, {5, 128}, {6, 90},
        {7, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        VSTInstrumentPlugin instrument(zp140_vst_path().c_str());
        ASSERT_NE(instrument.fEffect, nullptr);
        instrument.setBPM(125);
        KnobValues sound = base;
        sound[c.knob] = c.value;
        set_knobs(instrument.fEffect, sound);
        Stereo wrapped = render_wrapped(instrument, pattern, 80000);
        Stereo direct = render_direct(pattern, 256, 80000, &sound, 125.0);
        EXPECT_TRUE(same_samples(wrapped.left, direct.left));
        EXPECT_FALSE(same_samples(wrapped.left, plain.left)) << "the knob changes nothing";
    }
}

TEST_F(VstPlugin, AChunkRestoresTheSound)
{
    const NotePattern pattern = some_notes();
    const Stereo expected = render_direct(pattern, 256, 50000, &kSomeSound);

    VstSynth original;
    set_knobs(original.fEffect, kSomeSound);
    void* data = nullptr;
    const VstIntPtr size = original.Dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    ASSERT_NE(data, nullptr);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    // The chunk is a song's settings: a flattened message with the nine keys.
    BMessage settings;
    ASSERT_EQ(settings.Unflatten(chunk.data(), ssize_t(chunk.size())), B_OK);
    const char* name = nullptr;
    EXPECT_EQ(settings.FindString("ZP_name", &name), B_OK);
    EXPECT_STREQ(name, "ZP140");
    float cutoff = 0.0f, depth = 0.0f;
    int16 tune = 0;
    EXPECT_EQ(settings.FindFloat("ZP_cutoff", &cutoff), B_OK);
    EXPECT_EQ(settings.FindFloat("ZP_distortion", &depth), B_OK);
    EXPECT_EQ(settings.FindInt16("ZP_tune", &tune), B_OK);
    EXPECT_FLOAT_EQ(cutoff, 40.0f / 128.0f);
    EXPECT_FLOAT_EQ(depth, 20.0f * 384.0f);
    EXPECT_EQ(tune, 5);
    EXPECT_EQ(settings.CountNames(B_ANY_TYPE), 9);

    VstSynth restored;
    EXPECT_EQ(restored.Dispatch(effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data()), 1);
    Stereo out = restored.Render(pattern, 256, 50000);
    EXPECT_TRUE(same_samples(out.left, expected.left));
    EXPECT_TRUE(same_samples(out.right, expected.right));

    // A damaged chunk is refused and leaves the sound as it was.
    VstSynth refused;
    set_knobs(refused.fEffect, kSomeSound);
    std::vector<char> damaged(chunk.begin(), chunk.begin() + chunk.size() / 2);
    EXPECT_EQ(refused.Dispatch(effSetChunk, 0, VstIntPtr(damaged.size()), damaged.data()), 0);
    EXPECT_EQ(refused.Dispatch(effSetChunk, 0, 0, nullptr), 0);
    Stereo kept = refused.Render(pattern, 256, 50000);
    EXPECT_TRUE(same_samples(kept.left, expected.left));
}

TEST_F(VstPlugin, TheTempoComesFromTheHost)
{
    // 60 BPM from the host: the steps are twice as long as at 120, and so
    // is the echo.
    const NotePattern pattern = {{0, 0x90, 45, 127}};
    const KnobValues sound = {0, 60, 60, 60, 60, 128, 0, 0};
    struct Case {
        double tempo;
        VstInt32 flags;
        double heard; // the tempo the synth must follow
    };
    const Case cases[] = {{60.0, kVstTempoValid, 60.0}, {60.0, 0, 120.0}, {0.0, kVstTempoValid, 120.0},
        {std::nan(""), kVstTempoValid, 120.0}, {-30.0, kVstTempoValid, 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        set_tempo(c.tempo, c.flags);
        VstSynth synth;
        set_knobs(synth.fEffect, sound);
        Stereo out = synth.Render(pattern, 512, 80000);
        Stereo direct = render_direct(pattern, 512, 80000, &sound, c.heard);
        EXPECT_TRUE(same_samples(out.left, direct.left));
    }
}

TEST_F(VstPlugin, HostileInputGivesFiniteSound)
{
    VstSynth synth;
    AEffect* effect = synth.fEffect;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Stereo out;
    for (float value : {nan, inf, -inf, 1e30f, -1e30f, 0.5f}) {
        for (int i = -2; i < 12; i++)
            effect->setParameter(effect, i, value);
        for (double tempo : {double(nan), 1e300, -1.0, 0.0, 1e-300, 400.0})
            set_tempo(tempo);
        synth.SendEvents({
            VstSynth::Midi(200, 0x90, 60, 127),
            VstSynth::Midi(100, 0x90, 200, 127),
            VstSynth::Midi(-5000, 0x90, 61, 255),
            VstSynth::Midi(1 << 30, 0x80, 60, 0),
            VstSynth::Midi(50, 0xB0, 123, 0),
            VstSynth::Midi(60, 0x90, 127, 127),
            VstSynth::Midi(70, 0xB0, 120, 0),
            VstSynth::Midi(80, 0x90, 0, 1),
        });
        synth.Dispatch(effProcessEvents, 0, 0, nullptr);
        synth.Run(256, out);
        for (int i = 0; i < 20; i++)
            synth.Run(1024, out);
        float* outputs[2] = {out.left.data(), out.right.data()};
        effect->processReplacing(effect, nullptr, outputs, 0);
        effect->processReplacing(effect, nullptr, outputs, -5);
        effect->processReplacing(effect, nullptr, nullptr, 64);
        char garbage[64];
        memset(garbage, 0xA5, sizeof(garbage));
        EXPECT_EQ(synth.Dispatch(effSetChunk, 0, sizeof(garbage), garbage), 0);
    }
    EXPECT_TRUE(all_finite(out));
    EXPECT_TRUE(any_sound(out.left));
}

} // namespace

// The wrapper's catalogue walk, with the probe program of the build tree,
// offers the plug-in under its product name.
TEST(VstPluginCatalogue, IsListedUnderItsProductName)
{
    char folder[] = "/tmp/zp140-catalogue-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/Zp140-vst.so";
    ASSERT_EQ(symlink(zp140_vst_path().c_str(), link.c_str()), 0);

    CatalogueOptions options;
    options.probeProgram = TRELK_BINARY_DIR "/trelk-vsti-probe";
    options.cacheFile = "";
    BList list;
    walk_catalogue(folder, &list, options);

    ASSERT_EQ(list.CountItems(), 1);
    PlugInEntry* entry = static_cast<PlugInEntry*>(list.ItemAt(0));
    EXPECT_STREQ(entry->name.String(), "Zp140");
    EXPECT_EQ(std::string(entry->ref.name), link);
    delete entry;
    unlink(link.c_str());
    rmdir(folder);
}
