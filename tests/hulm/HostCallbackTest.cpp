// The host callback: its fixed answers, the answers that depend on the
// calling plug-in's instrument, the shared time record and its two
// diagnostic lines.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

VstIntPtr
ask(AEffect* effect, VstInt32 opcode, void* ptr = NULL)
{
    return audioMaster(effect, opcode, 0, 0, ptr, 0.0f);
}

std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    return std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
}

} // namespace

// First in this file: until a tempo is set the record holds only what the
// callback itself sets.
TEST(HostCallback, TimeBeforeAnyTempo)
{
    ASSERT_EQ(bpm.load(), 0) << "another test set the tempo first";
    EXPECT_EQ(ask(NULL, audioMasterTempoAt), 0);
    VstTimeInfo* info = reinterpret_cast<VstTimeInfo*>(ask(NULL, audioMasterGetTime));
    ASSERT_EQ(info, &time_info);
    EXPECT_EQ(info->tempo, 0.0);
    EXPECT_EQ(info->flags, kVstTempoValid);
}

TEST(HostCallback, FixedAnswers)
{
    struct Case {
        VstInt32 opcode;
        VstIntPtr answer;
    } cases[] = {
        {audioMasterVersion, 1},
        {audioMasterWillReplaceOrAccumulate, 2},
        {audioMasterGetCurrentProcessLevel, 1},
        {audioMasterGetVendorVersion, 256},
        {audioMasterGetLanguage, 1},
        // A plug-in of no instrument: the defaults.
        {audioMasterGetSampleRate, 44100},
        {audioMasterGetBlockSize, 4096},
        {audioMasterNeedIdle, 0},
        {audioMasterGetDirectory, 0},
        // Everything else is declined.
        {audioMasterAutomate, 0},
        {audioMasterCurrentId, 0},
        {audioMasterIdle, 0},
        {audioMasterProcessEvents, 0},
        {audioMasterSizeWindow, 0},
        {audioMasterUpdateDisplay, 0},
        {43, 0},
        {1000, 0},
        {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(ask(NULL, c.opcode), c.answer);
    }
    // An effect that no instrument registered gets the same defaults.
    AEffect stranger = {};
    EXPECT_EQ(ask(&stranger, audioMasterGetSampleRate), 44100);
    EXPECT_EQ(ask(&stranger, audioMasterGetBlockSize), 4096);
    EXPECT_EQ(ask(&stranger, audioMasterNeedIdle), 0);
}

TEST(HostCallback, CapabilitiesAreExactTexts)
{
    struct Case {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"sendVstEvents", 1},
        {"sendVstTimeInfo", 1},
        {"receiveVstEvents", 1},
        {"supplyIdle", 1},
        {"ReceiveVstEvents", 0},
        {"SupplyIdle", 0},
        {"SendVstEvents", 0},
        {"receiveVstMidiEvent", 0},
        {"supplyIdle ", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ask(NULL, audioMasterCanDo, const_cast<char*>(c.text)), c.answer);
    }
    EXPECT_EQ(ask(NULL, audioMasterCanDo, NULL), 0);
}

TEST(HostCallback, ProductAndVendorTexts)
{
    char buffer[64];
    memset(buffer, 0x7f, sizeof(buffer));
    EXPECT_EQ(ask(NULL, audioMasterGetProductString, buffer), 1);
    EXPECT_STREQ(buffer, "Trelk");

    memset(buffer, 0x7f, sizeof(buffer));
    EXPECT_EQ(ask(NULL, audioMasterGetVendorString, buffer), 1);
    size_t length = strnlen(buffer, sizeof(buffer));
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, size_t(kVstMaxVendorStrLen));

    EXPECT_EQ(ask(NULL, audioMasterGetProductString, NULL), 0);
    EXPECT_EQ(ask(NULL, audioMasterGetVendorString, NULL), 0);
}

TEST(HostCallback, TempoAndTimeFollowSetBPM)
{
    auto instrument = load("ti_synth");
    instrument->setBPM(120);
    EXPECT_EQ(ask(NULL, audioMasterTempoAt), 1200000);
    VstTimeInfo* info = reinterpret_cast<VstTimeInfo*>(ask(instrument->fEffect,
        audioMasterGetTime));
    ASSERT_EQ(info, &time_info);
    EXPECT_EQ(info->tempo, 120.0);
    EXPECT_EQ(info->sampleRate, 44100.0);
    EXPECT_EQ(info->samplePos, 0.0);
    EXPECT_EQ(info->ppqPos, 0.0);
    EXPECT_EQ(info->timeSigNumerator, 0);
    EXPECT_EQ(info->flags, kVstTempoValid);

    // A request puts back the tempo flag and the tempo if a plug-in
    // changed them in the shared record.
    time_info.flags = 0;
    time_info.tempo = 1.0;
    ask(NULL, audioMasterGetTime);
    EXPECT_EQ(time_info.flags, kVstTempoValid);
    EXPECT_EQ(time_info.tempo, 120.0);

    instrument->setBPM(0);
    EXPECT_EQ(ask(NULL, audioMasterTempoAt), 0);
}

// The plug-in asks from inside its calls; the answers come from its own
// instrument.
TEST(HostCallback, AnswersOfTheCallingInstrument)
{
    TestInstrumentLog log("ti_synth");
    int32 mark = log.Mark();
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);

    // Inside the entry the plug-in has no instrument yet: it asked with no
    // effect and got the defaults (and the version that lets it go on).
    std::vector<TestInstrumentCall> asked = log.Calls(mark, kTICallHost);
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0].opcode, audioMasterVersion);
    EXPECT_EQ(asked[0].effect, nullptr);
    EXPECT_EQ(asked[0].answer, 1);
    EXPECT_EQ(asked[1].opcode, audioMasterGetSampleRate);
    EXPECT_EQ(asked[1].answer, 44100);
    // Inside effOpen it asked with its effect.
    EXPECT_EQ(asked[2].opcode, audioMasterGetSampleRate);
    EXPECT_EQ(asked[2].effect, instrument->fEffect);
    EXPECT_EQ(asked[2].answer, 44100);
    EXPECT_EQ(asked[3].opcode, audioMasterGetBlockSize);
    EXPECT_EQ(asked[3].answer, 4096);

    float left[5000] = {};
    float right[5000] = {};
    float* channels[2] = {left, right};
    instrument->FilterFloat(channels, channels, 5000, NULL);
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterGetBlockSize), 5000);
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterGetSampleRate), 44100);
}

TEST(HostCallback, DirectoryLinePrintedOnlyForAnInstrument)
{
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    AEffect stranger = {};

    testing::internal::CaptureStdout();
    EXPECT_EQ(ask(NULL, audioMasterGetDirectory), 0);
    EXPECT_EQ(ask(&stranger, audioMasterGetDirectory), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(ask(instrument->fEffect, audioMasterGetDirectory), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Ops.. i don't know where is plug-in directory..\n");
}

// The plug-in's own events are not used; the line is printed, except on
// the rendering thread, which does no I/O.
TEST(HostCallback, EventsFromThePlugIn)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterProcessEvents), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VstEvents send to the host...\n");

    int32 mark = log.Mark();
    log.SetProcessHook(instrument->fEffect, audioMasterProcessEvents);
    float left[64] = {};
    float right[64] = {};
    float* channels[2] = {left, right};
    testing::internal::CaptureStdout();
    instrument->FilterFloat(channels, channels, 64, NULL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<TestInstrumentCall> asked = log.Calls(mark, kTICallHost);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].opcode, audioMasterProcessEvents);
    EXPECT_EQ(asked[0].answer, 0);
}

// Nor does the directory question print on the rendering thread.
TEST(HostCallback, DirectoryAskedWhileRenderingPrintsNothing)
{
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    int32 mark = log.Mark();
    log.SetProcessHook(instrument->fEffect, audioMasterGetDirectory);
    float left[64] = {};
    float right[64] = {};
    float* channels[2] = {left, right};
    testing::internal::CaptureStdout();
    instrument->FilterFloat(channels, channels, 64, NULL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<TestInstrumentCall> asked = log.Calls(mark, kTICallHost);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].opcode, audioMasterGetDirectory);
    EXPECT_EQ(asked[0].answer, 0);
}
