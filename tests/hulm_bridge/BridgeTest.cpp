// Isolated test instruments against the same instruments in process: the
// calls they receive and the samples they render, the texts and chunks
// they give, the stand-in's copy of their record, and what is left once
// they are gone.

#include <gtest/gtest.h>

#include "BridgeSupport.h"

#include <Message.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// One run of an instrument as a track drives it, with everything the
// instrument gave back.
struct Session {
    bool loaded = false;
    AEffect record = {};
    Rendered rendered;
    std::string parameterName;
    std::vector<std::string> calls;
    ssize_t configSize = 0;
    std::string config;
};

// Loads name with isolation on or off, plays notes, MIDI, a parameter, a
// program and a StopAll over blocks of several sizes (one longer than any
// before, which the plug-in is told on the render thread), saves and
// restores the sound, and closes it. The instrument's file log, with its
// renders and parameter calls, is read back.
Session
run_session(const char* name, bool isolate, const std::string& logPath)
{
    Session session;
    unlink(logPath.c_str());
    setenv("TI_CALL_LOG", logPath.c_str(), 1);
    setenv("TI_CALL_LOG_RENDERS", "1", 1);
    {
        IsolationScope scope(isolate);
        auto instrument
            = std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
        session.loaded = instrument->fEffect != NULL;
        EXPECT_EQ(instrument->IsIsolated(), isolate && session.loaded);
        if (session.loaded) {
            session.record = *instrument->fEffect;
            session.parameterName = instrument->ParameterName(0).String();
            instrument->QueueParameter(0, 0.25f);
            instrument->SendNote(60, 0.8f, true);
            render_block(*instrument, 256, &session.rendered);
            render_block(*instrument, 64, &session.rendered);
            instrument->SendVoice(64, 0.5f, true);
            instrument->SendMidi(0xB0, 7, 100);
            instrument->QueueProgram(1);
            instrument->SendVoice(64, 0.0f, false);
            render_block(*instrument, 1000, &session.rendered);
            instrument->StopAll();
            instrument->SendNote(67, 1.0f, true);
            render_block(*instrument, 5000, &session.rendered);
            BMessage config;
            instrument->GetConfig(&config);
            session.configSize = config.FlattenedSize();
            std::vector<char> flat(size_t(session.configSize));
            if (config.Flatten(flat.data(), session.configSize) == B_OK)
                session.config.assign(flat.begin(), flat.end());
            instrument->SetConfig(&config);
            render_block(*instrument, 128, &session.rendered);
        }
    }
    unsetenv("TI_CALL_LOG");
    unsetenv("TI_CALL_LOG_RENDERS");
    session.calls = read_lines(logPath);
    return session;
}

std::string
log_path(const char* name, const char* how)
{
    return std::string("/tmp/trelk-bridge-") + std::to_string(getpid()) + "-" + name + "-" + how
        + ".log";
}

class SameCalls : public testing::TestWithParam<const char*> {};

TEST_P(SameCalls, AnIsolatedInstrumentReceivesAndRendersWhatItDoesInProcess)
{
    const char* name = GetParam();
    Session inProcess = run_session(name, false, log_path(name, "in"));
    Session isolated = run_session(name, true, log_path(name, "isolated"));
    unlink(log_path(name, "in").c_str());
    unlink(log_path(name, "isolated").c_str());
    ASSERT_TRUE(inProcess.loaded);
    ASSERT_TRUE(isolated.loaded) << "the bridge did not load " << name;

    // The stand-in carries the plug-in's record.
    EXPECT_EQ(isolated.record.magic, inProcess.record.magic);
    EXPECT_EQ(isolated.record.flags, inProcess.record.flags);
    EXPECT_EQ(isolated.record.numPrograms, inProcess.record.numPrograms);
    EXPECT_EQ(isolated.record.numParams, inProcess.record.numParams);
    EXPECT_EQ(isolated.record.numInputs, inProcess.record.numInputs);
    EXPECT_EQ(isolated.record.numOutputs, inProcess.record.numOutputs);
    EXPECT_EQ(isolated.record.uniqueID, inProcess.record.uniqueID);
    EXPECT_EQ(isolated.record.version, inProcess.record.version);
    EXPECT_EQ(isolated.record.initialDelay, inProcess.record.initialDelay);
    EXPECT_EQ(isolated.record.process != NULL, inProcess.record.process != NULL);
    EXPECT_EQ(isolated.record.processReplacing != NULL,
        inProcess.record.processReplacing != NULL);

    // The same calls in the same order, at the same block sizes, with the
    // same answers from the host.
    EXPECT_GT(inProcess.calls.size(), 20u);
    EXPECT_EQ(isolated.calls, inProcess.calls);

    EXPECT_EQ(isolated.parameterName, inProcess.parameterName);
    EXPECT_EQ(isolated.config, inProcess.config) << "the saved sound differs";
    ASSERT_EQ(isolated.rendered.left.size(), inProcess.rendered.left.size());
    EXPECT_TRUE(isolated.rendered.left == inProcess.rendered.left);
    EXPECT_TRUE(isolated.rendered.right == inProcess.rendered.right);
    EXPECT_FALSE(silent(inProcess.rendered.left)) << "a render that shows nothing";
}

// Instruments of either render entry, mono and many outputs, inputs, chunks
// of a bank and of programs, and long texts.
INSTANTIATE_TEST_SUITE_P(TestInstruments, SameCalls,
    testing::Values("ti_synth", "ti_synth_replacing", "ti_mono", "ti_3in", "ti_17out",
        "ti_chunks", "ti_program_chunks", "ti_long_names", "ti_gated", "ti_resume_discards"));

// A dispatcher call that gives a text, made into a buffer of known bytes:
// the bytes after the call, every one of them.
std::string
text_call(AEffect* effect, int32 opcode, int32 index)
{
    char buffer[512];
    memset(buffer, 'x', sizeof(buffer));
    effect->dispatcher(effect, opcode, index, 0, buffer, 0.0f);
    return std::string(buffer, sizeof(buffer));
}

struct Given {
    std::vector<std::string> texts;
    std::vector<VstIntPtr> answers;
    std::string chunk;
    bool chunkAddress = false;
    ERect rect = {};
    bool rectGiven = false;
};

Given
given_by(const char* name, bool isolate)
{
    IsolationScope scope(isolate);
    VSTInstrumentPlugin instrument(test_instrument_path(name).c_str());
    Given given;
    AEffect* effect = instrument.fEffect;
    if (effect == NULL)
        return given;
    const int32 opcodes[] = {effGetProgramName, effGetParamLabel, effGetParamDisplay,
        effGetParamName, effGetProductString, effGetEffectName, effGetVendorString};
    for (int32 opcode : opcodes) {
        for (int32 index = 0; index < 3; index++)
            given.texts.push_back(text_call(effect, opcode, index));
    }
    for (int32 index = 0; index < 3; index++) {
        char buffer[64];
        memset(buffer, 'y', sizeof(buffer));
        given.answers.push_back(effect->dispatcher(effect, effGetProgramNameIndexed, index, 0,
            buffer, 0.0f));
        given.texts.push_back(std::string(buffer, sizeof(buffer)));
    }
    char renamed[] = "Renamed";
    effect->dispatcher(effect, effSetProgramName, 0, 0, renamed, 0.0f);
    given.texts.push_back(text_call(effect, effGetProgramName, 0));
    char capability[] = "receiveVstEvents";
    given.answers.push_back(effect->dispatcher(effect, effCanDo, 0, 0, capability, 0.0f));
    given.answers.push_back(effect->dispatcher(effect, effGetProgram, 0, 0, NULL, 0.0f));
    given.answers.push_back(effect->dispatcher(effect, effGetPlugCategory, 0, 0, NULL, 0.0f));
    given.answers.push_back(effect->dispatcher(effect, effGetVstVersion, 0, 0, NULL, 0.0f));

    void* address = NULL;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &address, 0.0f);
    given.answers.push_back(size);
    given.chunkAddress = address != NULL;
    if (address != NULL && size > 0)
        given.chunk.assign(static_cast<const char*>(address), size_t(size));

    ERect* rect = NULL;
    given.answers.push_back(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f));
    given.rectGiven = rect != NULL;
    if (rect != NULL)
        given.rect = *rect;
    for (int32 p = 0; p < effect->numParams && p < 4; p++) {
        effect->setParameter(effect, p, 0.125f * float(p + 1));
        given.answers.push_back(VstIntPtr(effect->getParameter(effect, p) * 1000.0f));
    }
    return given;
}

class SameTexts : public testing::TestWithParam<const char*> {};

TEST_P(SameTexts, TextsChunksAndAnswersComeBackToTheByte)
{
    const char* name = GetParam();
    Given inProcess = given_by(name, false);
    Given isolated = given_by(name, true);
    ASSERT_FALSE(inProcess.texts.empty());
    ASSERT_EQ(isolated.texts.size(), inProcess.texts.size()) << "the bridge did not load";
    for (size_t i = 0; i < inProcess.texts.size(); i++)
        EXPECT_EQ(isolated.texts[i], inProcess.texts[i]) << "text call " << i;
    EXPECT_EQ(isolated.answers, inProcess.answers);
    EXPECT_EQ(isolated.chunkAddress, inProcess.chunkAddress);
    EXPECT_EQ(isolated.chunk, inProcess.chunk);
    EXPECT_EQ(isolated.rectGiven, inProcess.rectGiven);
    EXPECT_EQ(memcmp(&isolated.rect, &inProcess.rect, sizeof(ERect)), 0);
}

// Long names past the published limits, a product string without its
// zero, unnamed programs, chunks, and an editor with a rectangle.
INSTANTIATE_TEST_SUITE_P(TestInstruments, SameTexts,
    testing::Values("ti_long_names", "ti_unterminated_product", "ti_unnamed_programs",
        "ti_chunks", "ti_program_chunks", "ti_editor", "ti_editor_null_rect", "ti_noproduct"));

TEST(Bridge, ABlockLongerThanTheSegmentHoldsIsRenderedWhole)
{
    // No host block is longer than 8192 frames; a caller's longer block
    // crosses in pieces, each rendered where it belongs.
    IsolationScope scope(true);
    VSTInstrumentPlugin instrument(test_instrument_path("ti_synth_replacing").c_str());
    ASSERT_TRUE(instrument.IsIsolated());
    Rendered rendered;
    render_block(instrument, 10000, &rendered);
    ASSERT_EQ(rendered.left.size(), 10000u);
    for (size_t i = 0; i < rendered.left.size(); i++) {
        ASSERT_EQ(rendered.left[i], 1.0f / 64) << "frame " << i;
        ASSERT_EQ(rendered.right[i], 2.0f / 64) << "frame " << i;
    }
}

TEST(Bridge, AChunkIsCopiedWholeAndHandedBackAsGiven)
{
    // This instrument keeps the chunk it is handed as its program's and
    // gives it back as it came.
    IsolationScope scope(true);
    VSTInstrumentPlugin instrument(test_instrument_path("ti_program_chunks").c_str());
    ASSERT_TRUE(instrument.IsIsolated());
    AEffect* effect = instrument.fEffect;
    void* first = NULL;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &first, 0.0f);
    ASSERT_GT(size, 0);
    ASSERT_NE(first, nullptr);
    const std::string original(static_cast<const char*>(first), size_t(size));

    // Bytes of every value, a zero among them, and no zero at the end.
    std::string handed;
    for (int i = 0; i < 40; i++)
        handed += char((i * 37 + 11) & 0xFF);
    handed[7] = '\0';
    EXPECT_EQ(effect->dispatcher(effect, effSetChunk, 0, VstIntPtr(handed.size()),
        handed.data(), 0.0f), 1);
    void* again = NULL;
    VstIntPtr againSize = effect->dispatcher(effect, effGetChunk, 0, 0, &again, 0.0f);
    ASSERT_EQ(againSize, VstIntPtr(handed.size()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(again), size_t(againSize)), handed);
    // The first copy was the plug-in's answer then, and stays it.
    EXPECT_NE(original, handed);
}

// A chunk of many pieces, out and in: what effGetChunk gave, then a
// shorter one of other bytes handed over and given back.
std::vector<std::string>
big_chunks(bool isolate)
{
    IsolationScope scope(isolate);
    VSTInstrumentPlugin instrument(test_instrument_path("ti_big_chunk").c_str());
    EXPECT_EQ(instrument.IsIsolated(), isolate);
    std::vector<std::string> chunks;
    AEffect* effect = instrument.fEffect;
    if (effect == NULL)
        return chunks;
    void* data = NULL;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    chunks.push_back(data != NULL && size > 0
        ? std::string(static_cast<const char*>(data), size_t(size)) : std::string());
    std::string handed(150001, '\0');
    for (size_t i = 0; i < handed.size(); i++)
        handed[i] = char((i * 13 + i / 509) & 0xFF);
    EXPECT_EQ(effect->dispatcher(effect, effSetChunk, 0, VstIntPtr(handed.size()),
        handed.data(), 0.0f), 1);
    size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    chunks.push_back(data != NULL && size > 0
        ? std::string(static_cast<const char*>(data), size_t(size)) : std::string());
    chunks.push_back(handed);
    return chunks;
}

TEST(Bridge, AChunkOfManyPiecesCrossesBothWaysByteForByte)
{
    std::vector<std::string> inProcess = big_chunks(false);
    std::vector<std::string> isolated = big_chunks(true);
    ASSERT_EQ(inProcess.size(), 3u);
    ASSERT_EQ(isolated.size(), 3u);
    EXPECT_EQ(inProcess[0].size(), 200000u);
    EXPECT_TRUE(isolated[0] == inProcess[0]) << "the chunk out differs";
    EXPECT_EQ(isolated[1].size(), 150001u);
    EXPECT_TRUE(isolated[1] == isolated[2]) << "the chunk in differs";
}

TEST(Bridge, APlugInThatDoesNotLoadLeavesNoBridgeRunning)
{
    IsolationScope scope(true);
    const std::set<int> before = open_descriptors(getpid());
    for (const char* name : {"ti_bad_magic", "ti_no_entry", "ti_crash_entry", "no_such_file"}) {
        VSTInstrumentPlugin instrument(test_instrument_path(name).c_str());
        EXPECT_EQ(instrument.fEffect, nullptr) << name;
        EXPECT_FALSE(instrument.IsIsolated()) << name;
        EXPECT_STREQ(instrument.fName.String(), "") << name;
    }
    EXPECT_EQ(open_descriptors(getpid()), before);
    EXPECT_EQ(bridge_mappings(), 0);
}

TEST(Bridge, WithoutABridgeProgramTheInstrumentPlaysInProcessWithAWarning)
{
    IsolationScope scope(true);
    setenv("TRELK_VSTI_BRIDGE", "/nonexistent/trelk-vsti-bridge", 1);
    int32 warnings = TrelkHost::Get()->WarningCount();
    VSTInstrumentPlugin instrument(test_instrument_path("ti_synth").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    EXPECT_FALSE(instrument.IsIsolated());
    EXPECT_EQ(TrelkHost::Get()->WarningCount(), warnings + 1);
    Rendered rendered;
    render_block(instrument, 64, &rendered);
    EXPECT_FALSE(silent(rendered.left));
}

TEST(Bridge, TheBridgeHoldsOnlyItsStandardDescriptorsAndLeavesNothingBehind)
{
    const std::set<std::string> shmBefore = shared_memory_names();
    const std::set<int> before = open_descriptors(getpid());
    pid_t child = -1;
    {
        IsolationScope scope(true);
        VSTInstrumentPlugin instrument(test_instrument_path("ti_synth").c_str());
        ASSERT_TRUE(instrument.IsIsolated());
        child = instrument.Bridge()->Child();
        ASSERT_GT(child, 0);
        // The segment came as descriptor 3 and was closed once mapped.
        EXPECT_EQ(open_descriptors(child), (std::set<int>{0, 1, 2}));
        EXPECT_EQ(bridge_mappings(), 1);
        // The wrapper keeps only its mapping, not the descriptor.
        EXPECT_EQ(open_descriptors(getpid()).size(), before.size() + 1)
            << "one descriptor for the bridge's process (its pidfd)";
        Rendered rendered;
        render_block(instrument, 256, &rendered);
        EXPECT_FALSE(silent(rendered.left));
        EXPECT_EQ(shared_memory_names(), shmBefore);
    }
    EXPECT_FALSE(process_exists(child)) << "the bridge was not reaped";
    EXPECT_EQ(open_descriptors(getpid()), before);
    EXPECT_EQ(bridge_mappings(), 0);
    EXPECT_EQ(shared_memory_names(), shmBefore);
}

TEST(Bridge, IdleCallsThatThePlugInAsksForReachItInItsBridge)
{
    const std::string path = log_path("ti_idle", "idle");
    unlink(path.c_str());
    setenv("TI_CALL_LOG", path.c_str(), 1);
    {
        IsolationScope scope(true);
        VSTInstrumentPlugin instrument(test_instrument_path("ti_idle").c_str());
        ASSERT_TRUE(instrument.IsIsolated());
        snooze(100000);
    }
    unsetenv("TI_CALL_LOG");
    std::vector<std::string> lines = read_lines(path);
    unlink(path.c_str());
    int idles = 0;
    bool asked = false;
    for (const std::string& line : lines) {
        if (line == "ti_idle dispatch 53")
            idles++;
        // The request was forwarded, and the wrapper's answer came back.
        if (line == "ti_idle host 14 1")
            asked = true;
    }
    EXPECT_TRUE(asked);
    EXPECT_GE(idles, 3) << "about ten in 100 ms";
}

} // namespace
