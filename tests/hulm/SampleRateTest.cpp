// The host's sample rate as the test instrument sees it: told with
// effSetSampleRate before it is resumed, answered by the host callback on
// every thread it asks from, and written into the shared time record.

#include <gtest/gtest.h>

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <TrelkHost.h>

#include <memory>
#include <vector>

namespace {

// Sets the host's rate for one scope and puts back the rate before it:
// every test of a program shares the host service.
class HostRate {
public:
    explicit HostRate(double rate)
        : fBefore(TrelkHost::Get()->SampleRate())
    {
        EXPECT_EQ(TrelkHost::Get()->SetSampleRate(rate), B_OK);
    }
    ~HostRate() { TrelkHost::Get()->SetSampleRate(fBefore); }

    HostRate(const HostRate&) = delete;
    HostRate& operator=(const HostRate&) = delete;

private:
    double fBefore;
};

std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    return std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
}

void
render(VSTInstrumentPlugin& instrument)
{
    float left[64] = {};
    float right[64] = {};
    float* channels[2] = {left, right};
    instrument.FilterFloat(channels, channels, 64, NULL);
}

// The index of the first dispatcher call with this opcode (and this value,
// when one is given), or -1.
int
index_of(const std::vector<TestInstrumentCall>& calls, int32 opcode, int64 value = -1)
{
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].opcode == opcode && (value < 0 || calls[i].value == value))
            return int(i);
    }
    return -1;
}

} // namespace

TEST(HostSampleRate, TheInstrumentIsToldTheHostsRateWhenLoaded)
{
    struct Case {
        double host;
        int32 told;
    } cases[] = {
        {TrelkHost::kDefaultSampleRate, 44100},
        {48000.0, 48000},
        {96000.0, 96000},
        // The interface carries whole Hz.
        {22050.4, 22050},
        // Too large for the callback's integer answer: the default, not a
        // wrapped number.
        {1e12, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        HostRate rate(c.host);
        TestInstrumentLog log("ti_synth");
        int32 mark = log.Mark();
        auto instrument = load("ti_synth");
        ASSERT_NE(instrument->fEffect, nullptr);
        EXPECT_EQ(instrument->GetSampleRate(), c.told);

        std::vector<TestInstrumentCall> dispatched = log.Calls(mark, kTICallDispatch);
        int told = index_of(dispatched, effSetSampleRate);
        int resumed = index_of(dispatched, effMainsChanged, 1);
        ASSERT_GE(told, 0);
        EXPECT_EQ(dispatched[told].opt, float(c.told));
        EXPECT_LT(told, resumed);

        // Asked inside the entry call (no effect yet) and inside effOpen
        // (its own effect): the same rate either way.
        std::vector<TestInstrumentCall> asked;
        for (const TestInstrumentCall& call : log.Calls(mark, kTICallHost)) {
            if (call.opcode == audioMasterGetSampleRate)
                asked.push_back(call);
        }
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].effect, nullptr);
        EXPECT_EQ(asked[0].answer, c.told);
        EXPECT_EQ(asked[1].effect, instrument->fEffect);
        EXPECT_EQ(asked[1].answer, c.told);

        // Asked from inside process, on the rendering thread.
        int32 renderMark = log.Mark();
        log.SetProcessHook(instrument->fEffect, audioMasterGetSampleRate);
        render(*instrument);
        std::vector<TestInstrumentCall> whileRendering = log.Calls(renderMark, kTICallHost);
        ASSERT_EQ(whileRendering.size(), 1u);
        EXPECT_EQ(whileRendering[0].answer, c.told);

        AEffect stranger = {};
        EXPECT_EQ(audioMaster(&stranger, audioMasterGetSampleRate, 0, 0, NULL, 0.0f), c.told);

        instrument->setBPM(120);
        VstTimeInfo* info = reinterpret_cast<VstTimeInfo*>(
            log.CallHost(instrument->fEffect, audioMasterGetTime));
        ASSERT_EQ(info, &time_info);
        EXPECT_EQ(info->sampleRate, double(c.told));
        instrument->setBPM(0);
    }
}

// The rate is the one of the moment the instrument was loaded: a later
// change of the host's rate reaches instruments loaded after it, while one
// loaded before goes on answering the rate it was told.
TEST(HostSampleRate, AnInstrumentKeepsTheRateItWasLoadedAt)
{
    TestInstrumentLog log("ti_synth");
    std::unique_ptr<VSTInstrumentPlugin> early;
    {
        HostRate rate(48000.0);
        early = load("ti_synth");
    }
    ASSERT_NE(early->fEffect, nullptr);
    HostRate rate(96000.0);
    auto late = load("ti_synth");
    ASSERT_NE(late->fEffect, nullptr);

    EXPECT_EQ(log.CallHost(early->fEffect, audioMasterGetSampleRate), 48000);
    EXPECT_EQ(log.CallHost(late->fEffect, audioMasterGetSampleRate), 96000);
    EXPECT_EQ(audioMaster(NULL, audioMasterGetSampleRate, 0, 0, NULL, 0.0f), 96000);
}
