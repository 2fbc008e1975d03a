// The instrument's saved sound on the test instruments: presets and
// configurations in both variants (parameters and chunks), what the
// plug-in receives when they are restored, and messages that do not hold
// what they should.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <Message.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Loads one of the test instruments by its fixture name. ASSERT would need a void function, so a
// failed load is recorded with EXPECT and the instrument is returned all the same. The caller owns
// it, and it lives until the test or loop pass ends.
std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    auto instrument = std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
    EXPECT_NE(instrument->fEffect, nullptr) << name;
    return instrument;
}

std::string
raw_item(const BMessage& message, const char* field, int32 index = 0)
{
    const void* data = nullptr;
    ssize_t size = 0;
    if (message.FindData(field, B_RAW_TYPE, index, &data, &size) != B_OK)
        return "<none>";
    return std::string(static_cast<const char*>(data), size_t(size));
}

// The floats as the bytes they occupy in memory, to compare with raw_item. The match is exact, bit
// for bit, with no tolerance for rounding.
std::string
float_bytes(const std::vector<float>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()),
        values.size() * sizeof(float));
}

// A field that is not in the message makes GetInfo fail and counts as 0 items, so callers need no
// check of their own.
int32
item_count(const BMessage& message, const char* field)
{
    type_code type;
    int32 count = 0;
    if (message.GetInfo(field, &type, &count) != B_OK)
        return 0;
    return count;
}

// Asks the plug-in itself for its values, and so sees those of the program selected at the moment.
std::vector<float>
parameters(AEffect* effect)
{
    std::vector<float> values;
    for (int32 i = 0; i < effect->numParams; i++)
        values.push_back(effect->getParameter(effect, i));
    return values;
}

int32
current_program(AEffect* effect)
{
    return int32(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f));
}

// The program number travels in the dispatcher's value argument, not in its index. This call is
// logged like any other and counts as a change, so tests that select a program themselves do it
// outside the span they examine.
void
select(AEffect* effect, int32 program)
{
    effect->dispatcher(effect, effSetProgram, 0, program, nullptr, 0.0f);
}

// The calls that change the plug-in, since mark: setParameter, and the
// dispatcher opcodes other than the questions.
struct Change {
    int32 kind;
    // Has a meaning for dispatcher calls alone, so it is to be read together with kind.
    int32 opcode;
    int32 index;
    // For effSetProgram the program number, for effSetChunk the size of the chunk in bytes.
    int64 value;
    float fvalue;
    // For effSetProgramName, the name the plug-in was given.
    std::string text;
};

std::vector<Change>
changes(const TestInstrumentLog& log, int32 mark)
{
    std::vector<Change> list;
    for (const TestInstrumentCall& call : log.Calls(mark)) {
        // Reading the program, its name or the chunk leaves the plug-in as it was. These calls are
        // left out so that a load or a restore may look at the present state without seeming to
        // change it.
        bool question = call.kind == kTICallDispatch
            && (call.opcode == effGetProgram || call.opcode == effGetProgramName
                || call.opcode == effGetChunk);
        if ((call.kind != kTICallDispatch && call.kind != kTICallSetParameter) || question)
            continue;
        list.push_back({call.kind, call.opcode, call.index, call.value, call.fvalue,
            call.text});
    }
    return list;
}

// Loads preset into instrument; returns the changes the plug-in received.
std::vector<Change>
load_preset(const TestInstrumentLog& log, VSTInstrumentPlugin& instrument, BMessage& preset)
{
    // The mark is taken right before the load, so what the plug-in received while it was opened,
    // or from earlier steps of the test, is not counted.
    int32 mark = log.Mark();
    instrument.LoadPreset(&preset);
    return changes(log, mark);
}

// A configuration for a parameter plug-in, written by hand.
BMessage
configuration(int32 programs, int32 names, int32 floatsPerProgram, const int32* current)
{
    BMessage config;
    for (int32 p = 0; p < programs; p++) {
        std::vector<float> values;
        // Program 1's parameter 2 gets (1 * 10 + 2) / 100 = 0.12. With up to ten parameters no two
        // values are the same, so a value that lands in the wrong program or parameter shows.
        for (int32 i = 0; i < floatsPerProgram; i++)
            values.push_back(float(p * 10 + i) / 100.0f);
        config.AddData("floats", B_RAW_TYPE, values.data(),
            ssize_t(values.size() * sizeof(float)));
    }
    // Names are counted apart from the float items, so a test can write fewer names than programs.
    for (int32 p = 0; p < names; p++)
        config.AddString("name", ("Saved " + std::to_string(p)).c_str());
    // A null current leaves the field out altogether, which is not the same as saving program 0.
    if (current != nullptr)
        config.AddInt32("current", *current);
    return config;
}

} // namespace

TEST(Preset, ParametersSaveAsOneItemAndLoadBack)
{
    auto saved = load("ti_3params");
    AEffect* effect = saved->fEffect;
    const std::vector<float> values = {0.25f, 0.5f, 1.0f};
    for (int32 i = 0; i < 3; i++)
        effect->setParameter(effect, i, values[i]);
    BMessage preset;
    saved->SavePreset(&preset);
    // The floats are the preset's one field: neither a program number nor a name is stored with
    // them.
    EXPECT_EQ(preset.CountNames(B_ANY_TYPE), 1);
    EXPECT_EQ(item_count(preset, "floats"), 1);
    EXPECT_EQ(raw_item(preset, "floats"), float_bytes(values));

    // The log is opened for the instrument by name, and load_preset's own mark separates the calls
    // of the load from those before it.
    TestInstrumentLog log("ti_3params");
    auto fresh = load("ti_3params");
    std::vector<Change> calls = load_preset(log, *fresh, preset);
    EXPECT_EQ(parameters(fresh->fEffect), values);
    // The program is left alone.
    for (const Change& change : calls)
        EXPECT_EQ(change.kind, kTICallSetParameter);
}

// Loading a sound into an instrument that already has it hands the
// plug-in nothing: setting a value it holds is not a no-op for every
// plug-in. A sound that differs in one parameter sets that one alone, and
// a chunk that differs goes over whole.
TEST(Preset, OnlyWhatDiffersFromTheInstrumentIsHandedOver)
{
    struct Case {
        const char* name;
        int32 expectedKind;
        // Not looked at in the chunk case, where the 0 merely fills the place.
        int32 expectedIndex;    // of the parameter set, for parameter plug-ins
    } cases[] = {
        {"ti_3params", kTICallSetParameter, 1},
        {"ti_chunks", kTICallDispatch, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstrumentLog log(c.name);
        auto saved = load(c.name);
        BMessage same;
        saved->SavePreset(&same);
        auto fresh = load(c.name);
        // Both instruments have just been opened and hold the same starting sound, so there is
        // nothing to hand over.
        EXPECT_TRUE(load_preset(log, *fresh, same).empty());

        AEffect* effect = saved->fEffect;
        // A parameter is changed for the chunk plug-in too: its chunk then differs from the one
        // fresh holds. 0.125 is exact in binary, so the checks below can compare for equality.
        effect->setParameter(effect, 1, 0.125f);
        BMessage changed;
        saved->SavePreset(&changed);
        std::vector<Change> calls = load_preset(log, *fresh, changed);
        // Has to stop the test when it fails, since the lines below read calls[0].
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, c.expectedKind);
        if (c.expectedKind == kTICallSetParameter) {
            EXPECT_EQ(calls[0].index, c.expectedIndex);
            EXPECT_EQ(calls[0].fvalue, 0.125f);
        } else
            EXPECT_EQ(calls[0].opcode, effSetChunk);
        if (c.expectedKind == kTICallSetParameter)
            EXPECT_EQ(fresh->fEffect->getParameter(fresh->fEffect, 1), 0.125f);
        else
            EXPECT_EQ(log.LastChunk(fresh->fEffect), raw_item(changed, "chunk"));
    }
}

// A plug-in without parameters leaves the message without even an empty "floats" item. The same
// empty message is then loaded into a plug-in of each variant, which finds neither of the fields
// it could look for.
TEST(Preset, NoParametersSavesNothingAndAnEmptyPresetChangesNothing)
{
    auto none = load("ti_noparams");
    BMessage preset;
    none->SavePreset(&preset);
    EXPECT_TRUE(preset.IsEmpty());

    for (const char* name : {"ti_synth", "ti_chunks"}) {
        SCOPED_TRACE(name);
        TestInstrumentLog log(name);
        auto instrument = load(name);
        EXPECT_TRUE(load_preset(log, *instrument, preset).empty());
    }
}

TEST(Preset, ChunkBytesAndSizeGoBackUnchanged)
{
    TestInstrumentLog log("ti_chunks");
    auto saved = load("ti_chunks");
    AEffect* effect = saved->fEffect;
    effect->setParameter(effect, 1, 0.75f);
    void* address = nullptr;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &address, 0.0f);
    ASSERT_GT(size, 0);
    // The chunk is copied at once: the address points to memory the plug-in owns, and SavePreset
    // is about to ask it for a chunk again.
    std::string chunk(static_cast<const char*>(address), size_t(size));

    BMessage preset;
    saved->SavePreset(&preset);
    EXPECT_EQ(preset.CountNames(B_ANY_TYPE), 1);
    EXPECT_EQ(raw_item(preset, "chunk"), chunk);

    auto fresh = load("ti_chunks");
    std::vector<Change> calls = load_preset(log, *fresh, preset);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, effSetChunk);
    EXPECT_EQ(calls[0].index, 0);
    // The size handed back is the very number the plug-in answered, so the zero that is put after
    // a chunk must not be counted in it.
    EXPECT_EQ(calls[0].value, int64(size));
    EXPECT_EQ(log.LastChunk(fresh->fEffect), chunk);
}

// A chunk without a zero of its own (amsynth's, or any a song holds) is
// handed over with a zero after it, uncounted, for plug-ins that read it
// as text.
TEST(Preset, ChunkIsFollowedByAZeroItsSizeDoesNotCount)
{
    TestInstrumentLog log("ti_chunks");
    auto instrument = load("ti_chunks");
    // The last chunk needs its length spelled out, or the string would end at the zero inside it.
    // Each chunk differs from the one before, so none can be passed over as already held.
    for (const std::string& chunk : {std::string("text"), std::string(1000, 'c'),
             std::string(""), std::string("a\0b", 3)}) {
        SCOPED_TRACE(chunk.size());
        BMessage preset;
        preset.AddData("chunk", B_RAW_TYPE, chunk.data(), ssize_t(chunk.size()));
        instrument->LoadPreset(&preset);
        EXPECT_EQ(log.LastChunk(instrument->fEffect), chunk);
        // LastChunkText is the length found by reading the chunk as text. For the three bytes a,
        // zero, b it is 1, while LastChunk still holds all three; for "text" it is 4, which needs
        // the zero after the last byte.
        EXPECT_EQ(log.LastChunkText(instrument->fEffect), int32(strlen(chunk.c_str())));
    }
}

// Chunk answers that describe no bytes are kept as empty items, and an
// empty item loads as an empty chunk.
TEST(Preset, ChunkAnswersWithoutBytesStoreAnEmptyItem)
{
    struct Case {
        // Two of the sizes show whether the answer is judged in 64 bits. Cut to 32 bits, INT32_MIN
        // - 7 would turn into 2147483641, a large positive size, and 1 << 40 would turn into 0.
        // The cases with a null address have no bytes to copy, whatever size goes with them.
        int64 size;
        bool nullAddress;
    } cases[] = {{-1, false}, {-4096, false}, {int64(INT32_MIN) - 7, false}, {0, false},
        {0, true}, {64, true}, {int64(1) << 40, true}};
    TestInstrumentLog log("ti_chunks");
    auto instrument = load("ti_chunks");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.nullAddress ? " null" : ""));
        // From here on the plug-in gives this answer when asked for its chunk, in place of its
        // real one.
        log.ForceChunkAnswer(instrument->fEffect, c.size, c.nullAddress);
        BMessage preset;
        instrument->SavePreset(&preset);
        EXPECT_EQ(raw_item(preset, "chunk"), "");
        std::vector<Change> calls = load_preset(log, *instrument, preset);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].opcode, effSetChunk);
        // An empty item is still handed over, as a chunk of size 0; it is not treated like a
        // missing one.
        EXPECT_EQ(calls[0].value, 0);
    }
}

TEST(Preset, FloatsBeyondTheParametersAreIgnored)
{
    TestInstrumentLog log("ti_8params");
    struct Case {
        int32 bytes;
        // Whole floats count, up to the plug-in's 8 parameters: 40 bytes hold 10 floats, of which
        // 8 are set; 7 bytes hold one float and 3 bytes left over, so 1 is set; 3 bytes hold none.
        int32 set;      // parameters set
    } cases[] = {{40, 8}, {32, 8}, {12, 3}, {7, 1}, {3, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A fresh instrument each time: values it already holds are not
        // set again.
        auto instrument = load("ti_8params");
        std::vector<float> values;
        // Sixteenths are exact in binary, so the values can be compared for equality after the
        // trip through the message.
        for (int32 i = 0; i < 10; i++)
            values.push_back(float(i) / 16.0f);
        BMessage preset;
        preset.AddData("floats", B_RAW_TYPE, values.data(), c.bytes);
        std::vector<Change> calls = load_preset(log, *instrument, preset);
        ASSERT_EQ(calls.size(), size_t(c.set));
        for (int32 i = 0; i < c.set; i++) {
            EXPECT_EQ(calls[i].kind, kTICallSetParameter);
            EXPECT_EQ(calls[i].index, i);
            EXPECT_EQ(calls[i].fvalue, values[i]);
        }
    }
}

// A message of the other variant, or with a field of another type, is not
// found: nothing changes.
TEST(Preset, OtherVariantsAndTypesAreNotFound)
{
    float values[2] = {0.5f, 0.5f};
    BMessage chunkPreset;
    // Ten bytes: the nine characters and the zero that ends them.
    chunkPreset.AddData("chunk", B_RAW_TYPE, "program=1", 10);
    BMessage floatsPreset;
    floatsPreset.AddData("floats", B_RAW_TYPE, values, sizeof(values));
    // The names are the ones a preset uses, but the items are not raw data, so a lookup by name
    // and type must miss them in both variants.
    BMessage wrongTypes;
    wrongTypes.AddInt32("floats", 7);
    wrongTypes.AddString("chunk", "program=1");
    struct Case {
        const char* instrument;
        const BMessage* preset;
    } cases[] = {
        {"ti_synth", &chunkPreset}, {"ti_chunks", &floatsPreset},
        {"ti_synth", &wrongTypes}, {"ti_chunks", &wrongTypes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instrument);
        TestInstrumentLog log(c.instrument);
        auto instrument = load(c.instrument);
        // A copy, because load_preset takes a message it may change and the cases point to const
        // ones.
        BMessage preset(*c.preset);
        EXPECT_TRUE(load_preset(log, *instrument, preset).empty());
    }
}

TEST(Configuration, GetConfigWalksEveryProgramAndSelectsTheCurrentOne)
{
    auto instrument = load("ti_2params");
    AEffect* effect = instrument->fEffect;
    // Program 2 is neither the first nor the last of the four, so a walk that ended without going
    // back to the starting program would be noticed below.
    select(effect, 2);
    BMessage config;
    // GetConfig must empty the message before it writes. Otherwise an old field, or old items
    // under the same names, would be mixed with the new ones.
    config.AddString("stale", "left from before");
    instrument->GetConfig(&config);

    EXPECT_FALSE(config.HasString("stale"));
    // The three fields are "floats", "name" and "current"; the first two hold one item for each
    // program.
    EXPECT_EQ(config.CountNames(B_ANY_TYPE), 3);
    ASSERT_EQ(item_count(config, "floats"), 4);
    ASSERT_EQ(item_count(config, "name"), 4);
    for (int32 p = 0; p < 4; p++) {
        SCOPED_TRACE(p);
        // The test instrument's program p holds (i + 1) / 3 + p / 64.
        std::vector<float> expected = {1.0f / 3.0f + float(p) / 64.0f,
            2.0f / 3.0f + float(p) / 64.0f};
        EXPECT_EQ(raw_item(config, "floats", p), float_bytes(expected));
        const char* name = nullptr;
        ASSERT_EQ(config.FindString("name", p, &name), B_OK);
        EXPECT_STREQ(name, ("Program " + std::to_string(p)).c_str());
    }
    int32 current = -1;
    EXPECT_EQ(config.FindInt32("current", &current), B_OK);
    EXPECT_EQ(current, 2);
    // Reading every program means selecting each in turn, so the plug-in itself must be back on
    // the program it had, not just the message.
    EXPECT_EQ(current_program(effect), 2);

    // What GetConfig writes, SetConfig reads: a fresh instrument, after a
    // trip through the flattened layout, gets every program back.
    for (int32 p = 0; p < 4; p++) {
        // Parameter 0 becomes 0, 0.125, 0.25 and 0.375 in programs 0 to 3. None of these is the
        // program's starting value, so a fresh instrument cannot pass without being restored.
        select(effect, p);
        effect->setParameter(effect, 0, float(p) / 8.0f);
    }
    select(effect, 3);
    // The same message is used again: it holds four items per field and not eight, because
    // GetConfig starts by clearing it.
    instrument->GetConfig(&config);
    std::vector<char> flat(config.FlattenedSize());
    ASSERT_EQ(config.Flatten(flat.data(), ssize_t(flat.size())), B_OK);
    BMessage read;
    ASSERT_EQ(read.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    auto fresh = load("ti_2params");
    fresh->SetConfig(&read);
    // Compared through a second GetConfig, which reads the values back from the fresh plug-in
    // program by program.
    BMessage again;
    fresh->GetConfig(&again);
    for (int32 p = 0; p < 4; p++)
        EXPECT_EQ(raw_item(again, "floats", p), raw_item(config, "floats", p)) << p;
    EXPECT_EQ(current_program(fresh->fEffect), 3);
}

// Items for 3 programs on a plug-in with 2: programs 0 and 1 are restored,
// then the saved current program is selected when the plug-in has it.
TEST(Configuration, SetConfigRestoresThePlugInsProgramsThenSelectsCurrent)
{
    struct Case {
        int32 current;
        int32 selected;
        // The saved program is selected even when it is already the current one: with current 1,
        // program 1 has just been restored and is selected again. With 2 or -1 the plug-in has no
        // such program, no selection follows, and it stays on program 1, the last restored.
        bool lastSelects;  // a selection follows the last program's values
    } cases[] = {{1, 1, true}, {2, 1, false}, {0, 0, true}, {-1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        TestInstrumentLog log("ti_3params");
        auto instrument = load("ti_3params");
        BMessage config = configuration(3, 3, 3, &c.current);
        // Taken after the load, so that calls[0] is the first call SetConfig makes.
        int32 mark = log.Mark();
        instrument->SetConfig(&config);

        std::vector<Change> calls = changes(log, mark);
        // Per program: select, name, three parameters.
        ASSERT_EQ(calls.size(), size_t(10 + (c.lastSelects ? 1 : 0)));
        for (int32 p = 0; p < 2; p++) {
            // Five calls for each program, so program 1's start at calls[5]. The order matters:
            // the name and the parameters go to whichever program is selected when they arrive.
            const Change* program = &calls[p * 5];
            EXPECT_EQ(program[0].opcode, effSetProgram);
            EXPECT_EQ(program[0].value, p);
            EXPECT_EQ(program[1].opcode, effSetProgramName);
            EXPECT_EQ(program[1].text, "Saved " + std::to_string(p));
            for (int32 i = 0; i < 3; i++) {
                EXPECT_EQ(program[2 + i].kind, kTICallSetParameter);
                EXPECT_EQ(program[2 + i].index, i);
                EXPECT_EQ(program[2 + i].fvalue, float(p * 10 + i) / 100.0f);
            }
        }
        if (c.lastSelects) {
            EXPECT_EQ(calls.back().opcode, effSetProgram);
            EXPECT_EQ(calls.back().value, c.current);
        }
        EXPECT_EQ(current_program(instrument->fEffect), c.selected);
    }
}

TEST(Configuration, SetConfigWithoutCurrentChangesNothing)
{
    TestInstrumentLog log("ti_3params");
    auto instrument = load("ti_3params");
    // The floats and names are complete, so the missing "current" alone is what makes SetConfig
    // leave the plug-in untouched, even without selecting a program.
    BMessage config = configuration(2, 2, 3, nullptr);
    // "current" of another type is missing too.
    BMessage wrongType = configuration(2, 2, 3, nullptr);
    wrongType.AddFloat("current", 1.0f);
    for (BMessage* message : {&config, &wrongType}) {
        int32 mark = log.Mark();
        instrument->SetConfig(message);
        EXPECT_TRUE(changes(log, mark).empty());
    }
}

TEST(Configuration, FewerNamesThanFloatsRestoreOnlyThoseWithNames)
{
    TestInstrumentLog log("ti_2params");
    auto instrument = load("ti_2params");
    // Program 3 has floats but no name. It is not restored, yet it can still be selected, because
    // the plug-in has it.
    const int32 current = 3;
    BMessage config = configuration(4, 2, 2, &current);
    int32 mark = log.Mark();
    instrument->SetConfig(&config);
    std::vector<int64> selected;
    for (const Change& change : changes(log, mark)) {
        // The kind is tested as well, since the list also holds setParameter calls, for which the
        // opcode means nothing.
        if (change.opcode == effSetProgram && change.kind == kTICallDispatch)
            selected.push_back(change.value);
    }
    // Programs 0 and 1, then the selection of program 3.
    EXPECT_EQ(selected, (std::vector<int64>{0, 1, 3}));
    // The message's value for parameter 0 of program 2 is 20 / 100 = 0.2. Finding it here would
    // mean the program was restored without a name.
    select(instrument->fEffect, 2);
    EXPECT_NE(parameters(instrument->fEffect)[0], 0.2f);
}

// Programs whose chunks differ in size are all kept, and read back whether
// their items are variable-size (as GetConfig writes them) or fixed-size.
TEST(Configuration, ChunksOfDifferentSizesAreAllKept)
{
    TestInstrumentLog log("ti_program_chunks");
    auto saved = load("ti_program_chunks");
    AEffect* effect = saved->fEffect;
    std::vector<std::string> chunks = {"first", "the second chunk", "3rd"};
    for (int32 p = 0; p < 3; p++) {
        // The chunk goes to the program that is selected, so the selection has to come first.
        select(effect, p);
        effect->dispatcher(effect, effSetChunk, 0, VstIntPtr(chunks[p].size()),
            chunks[p].data(), 0.0f);
    }
    // Leaves a program selected that is not the last one written, so that the check of the current
    // program at the end has something to tell.
    select(effect, 1);
    BMessage config;
    saved->GetConfig(&config);
    ASSERT_EQ(item_count(config, "chunk"), 3);
    for (int32 p = 0; p < 3; p++)
        EXPECT_EQ(raw_item(config, "chunk", p), chunks[p]);

    std::vector<char> flat(config.FlattenedSize());
    ASSERT_EQ(config.Flatten(flat.data(), ssize_t(flat.size())), B_OK);
    BMessage read;
    ASSERT_EQ(read.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    auto fresh = load("ti_program_chunks");
    // The log also holds what saved received from the loop above, including the same three chunks;
    // the mark keeps those out.
    int32 mark = log.Mark();
    fresh->SetConfig(&read);
    std::vector<std::string> received;
    for (const Change& change : changes(log, mark)) {
        if (change.opcode == effSetChunk)
            received.push_back(std::to_string(change.value));
    }
    // The lengths of "first", "the second chunk" and "3rd", in program order: each chunk goes over
    // with its own size, not padded to the longest or cut to the shortest.
    EXPECT_EQ(received, (std::vector<std::string>{"5", "16", "3"}));
    BMessage again;
    fresh->GetConfig(&again);
    for (int32 p = 0; p < 3; p++)
        EXPECT_EQ(raw_item(again, "chunk", p), chunks[p]);
    EXPECT_EQ(current_program(fresh->fEffect), 1);

    // Fixed-size items, as another writer may have made them.
    BMessage fixed;
    for (const char* chunk : {"AAAA", "BBBB"}) {
        // The last argument marks the items as fixed in size, which requires all of them to have
        // the same length, here 4 bytes.
        fixed.AddData("chunk", B_RAW_TYPE, chunk, 4, true);
        fixed.AddString("name", chunk);
    }
    fixed.AddInt32("current", 0);
    fresh->SetConfig(&fixed);
    select(fresh->fEffect, 1);
    EXPECT_EQ(log.LastChunk(fresh->fEffect), "BBBB");
    fresh->GetConfig(&again);
    EXPECT_EQ(raw_item(again, "chunk", 0), "AAAA");
    EXPECT_EQ(raw_item(again, "chunk", 1), "BBBB");
    // The fixed message has items for two programs, so program 2 keeps the chunk it got from the
    // restore before.
    EXPECT_EQ(raw_item(again, "chunk", 2), chunks[2]);
}

// Names longer than the published maximum: read whole, however long the
// plug-in writes them; handed to the plug-in cut to 24 characters, never
// inside a UTF-8 character.
TEST(Configuration, ProgramNamesAreReadWholeAndHandedOverCut)
{
    auto instrument = load("ti_long_names");
    BMessage config;
    instrument->GetConfig(&config);
    const char* name = nullptr;
    ASSERT_EQ(config.FindString("name", 1, &name), B_OK);
    EXPECT_STREQ(name, "Program 1 with a name longer than any buffer");

    std::string accented;
    // Twelve characters of two bytes each, 24 bytes in all. After an 'a' the twelfth takes bytes
    // 24 and 25, so it is dropped whole: 1 + 22 = 23 bytes are handed over, one fewer than the
    // limit allows.
    for (int i = 0; i < 12; i++)
        accented += "\xC3\xA9";
    struct Case {
        std::string saved;
        std::string handed;
    } cases[] = {
        {"short", "short"},
        {std::string(24, 'x'), std::string(24, 'x')},
        {std::string(200, 'y'), std::string(24, 'y')},
        // 'a' and twelve two-byte characters: byte 24 would split the last.
        {"a" + accented, "a" + accented.substr(0, 22)},
        {"", ""},
    };

    TestInstrumentLog log("ti_3params");
    auto target = load("ti_3params");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        BMessage message;
        float values[3] = {0, 0, 0};
        message.AddData("floats", B_RAW_TYPE, values, sizeof(values));
        message.AddString("name", c.saved.c_str());
        message.AddInt32("current", 0);
        // One instrument serves all the cases, so each takes its own mark.
        int32 mark = log.Mark();
        target->SetConfig(&message);
        std::vector<Change> calls = changes(log, mark);
        // calls[0] selects program 0 and calls[1] names it. How many parameter calls follow does
        // not matter here. The empty name is handed over as well, not skipped.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[1].opcode, effSetProgramName);
        EXPECT_EQ(calls[1].text, c.handed);
    }
}

TEST(Persistence, UnloadedInstrumentDoesNothing)
{
    // Built directly, because load() reports a missing effect as a failure and here it is the
    // condition under test.
    VSTInstrumentPlugin instrument(test_instrument_path("ti_no_entry").c_str());
    ASSERT_EQ(instrument.fEffect, nullptr);
    BMessage message;
    message.AddString("kept", "as it was");
    const int32 current = 0;
    // A complete configuration, "current" included, so nothing but the missing effect can be what
    // stops it from being restored.
    BMessage config = configuration(2, 2, 2, &current);
    instrument.SavePreset(&message);
    instrument.GetConfig(&message);
    instrument.LoadPreset(&config);
    instrument.SetConfig(&config);
    // With a loaded instrument GetConfig would have emptied the message and filled it anew. One
    // field left, the old one, shows that neither call added to it nor cleared it.
    EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);
    EXPECT_TRUE(message.HasString("kept"));
}
