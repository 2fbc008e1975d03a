// What a saved sound hands to a plug-in when the message holds values a
// plug-in cannot take: parameter values outside 0 to 1 (NaN and the
// infinities included), and chunks that a plug-in reads as text beyond
// their size.
//
// This program replaces the global operator new so that fresh memory is
// never zero by chance: a chunk handed over with too few zeros after it
// then shows as the poison byte read by the test instrument. The sanitizer
// builds bring their own allocator (the address sanitizer reports the read
// itself), so there the allocator is left alone.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <Message.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>

// What fresh memory holds here.
const unsigned char kPoison = 0xA5;

// The library's other forms of new (arrays, nothrow) come here, and its
// deletes free what malloc gave. Kept out of line, so that the compiler
// does not see malloc behind a new that a delete ends.
__attribute__((noinline)) void*
operator new(std::size_t size)
{
    void* memory = malloc(size != 0 ? size : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    // All of the block, the bytes beyond the size asked for included: those
    // are where a read past the end lands.
    memset(memory, kPoison, malloc_usable_size(memory));
    return memory;
}
#endif

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    auto instrument = std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
    EXPECT_NE(instrument->fEffect, nullptr) << name;
    return instrument;
}

struct Set {
    int32 index;
    float value;
};

std::vector<Set>
parameters_set(const TestInstrumentLog& log, int32 mark)
{
    std::vector<Set> list;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallSetParameter))
        list.push_back({call.index, call.fvalue});
    return list;
}

// Saved values for the eight parameters of ti_8params, and what reaches
// each: NaN nothing, the rest held to 0 to 1. None of them is the value
// the instrument starts with, (i + 1) / 9.
const struct {
    float saved;
    bool set;
    float received;
} kValues[] = {
    {kNaN, false, 0.0f},
    {kInfinity, true, 1.0f},
    {-kInfinity, true, 0.0f},
    {1e30f, true, 1.0f},
    {-5.0f, true, 0.0f},
    {1.5f, true, 1.0f},
    {0.25f, true, 0.25f},
    {1.0f, true, 1.0f},
};

} // namespace

TEST(ParameterValues, OutOfRangeAreHeldToTheRangeAndNaNIsSkipped)
{
    std::vector<float> saved;
    for (const auto& value : kValues)
        saved.push_back(value.saved);
    BMessage preset;
    preset.AddData("floats", B_RAW_TYPE, saved.data(), ssize_t(saved.size() * sizeof(float)));
    BMessage config;
    config.AddData("floats", B_RAW_TYPE, saved.data(), ssize_t(saved.size() * sizeof(float)));
    config.AddString("name", "Saved");
    config.AddInt32("current", 0);

    // A song's preset, and the configuration of an older song file.
    for (bool preset_path : {true, false}) {
        SCOPED_TRACE(preset_path ? "preset" : "configuration");
        TestInstrumentLog log("ti_8params");
        auto instrument = load("ti_8params");
        ASSERT_EQ(instrument->fEffect->numParams, int32(std::size(kValues)));
        int32 mark = log.Mark();
        if (preset_path)
            instrument->LoadPreset(&preset);
        else
            instrument->SetConfig(&config);
        std::vector<Set> calls = parameters_set(log, mark);
        size_t next = 0;
        for (int32 i = 0; i < int32(std::size(kValues)); i++) {
            SCOPED_TRACE(kValues[i].saved);
            if (!kValues[i].set) {
                EXPECT_TRUE(next == calls.size() || calls[next].index != i);
                continue;
            }
            ASSERT_LT(next, calls.size());
            EXPECT_EQ(calls[next].index, i);
            EXPECT_EQ(calls[next].value, kValues[i].received);
            next++;
        }
        EXPECT_EQ(next, calls.size());
        AEffect* effect = instrument->fEffect;
        EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 1.0f / 9.0f) << "NaN left it alone";
    }
}

// The instrument reads its chunk as text and then the byte after the zero
// that ends it: that byte, like the zero, is the host's, and zero.
TEST(ChunkValues, ZerosFollowTheChunkBeyondTheOneThatEndsItsText)
{
    TestInstrumentLog log("ti_chunk_past_zero");
    auto instrument = load("ti_chunk_past_zero");
    for (const std::string& chunk : {std::string("cutoff 0.5\nreso 0.25\n"),
             std::string(""), std::string(1000, 'c'), std::string("ends in its own\0", 16)}) {
        SCOPED_TRACE(chunk.size());
        BMessage preset;
        preset.AddData("chunk", B_RAW_TYPE, chunk.data(), ssize_t(chunk.size()));
        instrument->LoadPreset(&preset);
        ASSERT_EQ(log.LastChunk(instrument->fEffect), chunk);
        EXPECT_EQ(log.LastChunkText(instrument->fEffect), int32(strlen(chunk.c_str())));
        EXPECT_EQ(log.LastChunkPastZero(instrument->fEffect), 0);
    }
}
