// The element chain: buffers, links, message passing, the mixer and the
// 16-bit output.
#include <gtest/gtest.h>

#include <dspout.h>
#include <synel.h>

#include "probe.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

TEST(SampleBuf, GrowsOnlyAndClearsWhenItGrows)
{
    SampleBuf buffer;
    EXPECT_EQ(buffer.buf, nullptr);
    EXPECT_EQ(buffer.size, 0);

    float* ten = buffer.GetBuf(10);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(buffer.size, 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(ten[i], 0.0f);
        ten[i] = float(i + 1);
    }

    // Asking for less gives the same samples back, untouched.
    float* five = buffer.GetBuf(5);
    EXPECT_EQ(five, ten);
    EXPECT_EQ(buffer.size, 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(five[i], float(i + 1));

    // Asking for more gives a buffer of zeros, old samples included.
    float* twenty = buffer.GetBuf(20);
    ASSERT_NE(twenty, nullptr);
    EXPECT_EQ(buffer.size, 20);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(twenty[i], 0.0f) << i;

    twenty[3] = 7.0f;
    buffer.Reset();
    EXPECT_EQ(twenty[3], 0.0f);
}

TEST(SampleBuf, AReservationKeepsTheSamplesAndAGrowthWithinItStillClears)
{
    SampleBuf buffer;
    EXPECT_EQ(buffer.Reserve(-1), B_BAD_VALUE);
    float* four = buffer.GetBuf(4);
    ASSERT_NE(four, nullptr);
    for (int i = 0; i < 4; i++)
        four[i] = float(i + 1);

    // Room for more moves the samples along and leaves the size alone.
    ASSERT_EQ(buffer.Reserve(100), B_OK);
    EXPECT_EQ(buffer.Capacity(), 100);
    EXPECT_EQ(buffer.size, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(buffer.buf[i], float(i + 1));
    // Less than the room there is changes nothing.
    float* reserved = buffer.buf;
    EXPECT_EQ(buffer.Reserve(50), B_OK);
    EXPECT_EQ(buffer.buf, reserved);

    // Growing within the room is a growth as ever: the whole buffer, old
    // samples included, comes back cleared, in the same memory.
    reserved[60] = 9.0f;
    float* grown = buffer.GetBuf(80);
    EXPECT_EQ(grown, reserved);
    EXPECT_EQ(buffer.size, 80);
    for (int i = 0; i < 80; i++)
        EXPECT_EQ(grown[i], 0.0f) << i;
    // Beyond the room it grows to exactly what was asked.
    ASSERT_NE(buffer.GetBuf(101), nullptr);
    EXPECT_EQ(buffer.Capacity(), 101);
    EXPECT_EQ(buffer.size, 101);
}

TEST(Element, SetOutputKeepsBothSidesInAgreement)
{
    Element a, b, c;
    a.SetOutput(&b);
    EXPECT_EQ(a.output, &b);
    EXPECT_EQ(b.CountInputs(), 1);
    EXPECT_EQ(b.InputAt(0), &a);

    a.SetOutput(&c);
    EXPECT_EQ(a.output, &c);
    EXPECT_EQ(b.CountInputs(), 0);
    EXPECT_EQ(b.inputs, nullptr);
    EXPECT_EQ(c.CountInputs(), 1);
    EXPECT_EQ(c.InputAt(0), &a);

    // A null output just disconnects.
    a.SetOutput(nullptr);
    EXPECT_EQ(a.output, nullptr);
    EXPECT_EQ(c.CountInputs(), 0);
}

TEST(Element, InputsKeepOrderAndDuplicates)
{
    // The inputs outlive the node that lists them, which forgets them as it
    // goes.
    Element x, y, stranger;
    Element sink;
    sink.AddInput(&x);
    sink.AddInput(&y);
    sink.AddInput(&x);
    ASSERT_EQ(sink.CountInputs(), 3);
    EXPECT_EQ(sink.InputAt(0), &x);
    EXPECT_EQ(sink.InputAt(1), &y);
    EXPECT_EQ(sink.InputAt(2), &x);
    EXPECT_EQ(sink.InputAt(3), nullptr);

    // One removal removes the first matching entry only.
    sink.RemoveInput(&x);
    ASSERT_EQ(sink.CountInputs(), 2);
    EXPECT_EQ(sink.InputAt(0), &y);
    EXPECT_EQ(sink.InputAt(1), &x);

    // Removing a node that is not an input changes nothing.
    sink.RemoveInput(&stranger);
    EXPECT_EQ(sink.CountInputs(), 2);

    sink.RemoveInput(&x);
    sink.RemoveInput(&y);
    EXPECT_EQ(sink.CountInputs(), 0);
    EXPECT_EQ(sink.inputs, nullptr);
    // The list is usable again after it has been emptied.
    sink.AddInput(&y);
    EXPECT_EQ(sink.InputAt(0), &y);
}

TEST(Element, DestroyingTheMiddleNodeDisconnectsBothNeighbours)
{
    Element a, c;
    {
        Element b;
        a.SetOutput(&b);
        b.SetOutput(&c);
        ASSERT_EQ(c.CountInputs(), 1);
    }
    EXPECT_EQ(a.output, nullptr);
    EXPECT_EQ(c.CountInputs(), 0);
    EXPECT_EQ(c.inputs, nullptr);
}

TEST(Element, DestroyingANodeWithSeveralInputsReleasesThemAll)
{
    Element x, y;
    {
        Mixer mixer;
        x.SetOutput(&mixer);
        y.SetOutput(&mixer);
        mixer.AddInput(&x); // listed twice
    }
    EXPECT_EQ(x.output, nullptr);
    EXPECT_EQ(y.output, nullptr);
}

TEST(Element, MessagesTravelTheWholeChain)
{
    Element head, middle;
    Probe tail;
    head.SetOutput(&middle);
    middle.SetOutput(&tail);
    // The base node does nothing with a block.
    const float block[3] = {1, 2, 3};
    head.Process(block, 3, 1);
    EXPECT_EQ(tail.CountBlocks(), 0);

    head.Message(SM_RESET, 0.0f);
    // Codes beyond the table (7 is the largest the enumeration can hold
    // without a fixed underlying type) travel like any other.
    head.Message(static_cast<SynthMessage>(7), 4.5f);
    ASSERT_EQ(tail.events.size(), 2u);
    EXPECT_EQ(tail.events[0].code, SM_RESET);
    EXPECT_EQ(tail.events[1].code, static_cast<SynthMessage>(7));
    EXPECT_EQ(tail.events[1].value, 4.5f);
}

TEST(Mixer, OneInputSendsEveryBlockAtOnce)
{
    Probe source;
    Mixer mixer;
    Probe sink;
    source.SetOutput(&mixer);
    mixer.SetOutput(&sink);

    Feed(source, {1.0f, 2.0f, 3.0f});
    mixer.CycleInput();
    Feed(source, {4.0f, 5.0f});
    mixer.CycleInput();

    ASSERT_EQ(sink.CountBlocks(), 2);
    EXPECT_EQ(sink.events[0].count, 3);
    EXPECT_EQ(sink.events[1].count, 2);
    EXPECT_EQ(sink.samples, (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(mixer.delivered, 0);
    EXPECT_EQ(mixer.fill, 0);
}

TEST(Mixer, TwoInputsSendTheSumAfterTheSecondCycle)
{
    Probe first, second;
    Mixer mixer;
    Probe sink;
    first.SetOutput(&mixer);
    second.SetOutput(&mixer);
    mixer.SetOutput(&sink);

    Feed(first, {1.0f, 2.0f, 3.0f});
    mixer.CycleInput();
    EXPECT_EQ(sink.CountBlocks(), 0);
    EXPECT_EQ(mixer.delivered, 1);
    Feed(second, {10.0f, 20.0f, 30.0f});
    mixer.CycleInput();
    ASSERT_EQ(sink.CountBlocks(), 1);
    EXPECT_EQ(sink.samples, (std::vector<float>{11, 22, 33}));

    // The next cycle copies its first block again instead of adding to the
    // old sum.
    Feed(first, {5.0f, 5.0f, 5.0f});
    mixer.CycleInput();
    Feed(second, {1.0f, 1.0f, 1.0f});
    mixer.CycleInput();
    ASSERT_EQ(sink.CountBlocks(), 2);
    EXPECT_EQ(std::vector<float>(sink.samples.begin() + 3, sink.samples.end()),
        (std::vector<float>{6, 6, 6}));
}

TEST(Mixer, ALongerSecondInputAddsToTheFirst)
{
    // The second input's block is longer than anything the mixer has held:
    // growing must keep the first input's samples.
    Probe first, second;
    Mixer mixer;
    Probe sink;
    first.SetOutput(&mixer);
    second.SetOutput(&mixer);
    mixer.SetOutput(&sink);

    Feed(first, {1.0f, 2.0f});
    mixer.CycleInput();
    Feed(second, {10.0f, 20.0f, 30.0f, 40.0f});
    mixer.CycleInput();
    EXPECT_EQ(sink.samples, (std::vector<float>{11, 22, 30, 40}));
}

TEST(Mixer, NoInputsSendsAnEmptyBlockAtEveryCycle)
{
    Mixer mixer;
    Probe sink;
    mixer.SetOutput(&sink);
    mixer.CycleInput();
    mixer.CycleInput();
    ASSERT_EQ(sink.CountBlocks(), 2);
    EXPECT_EQ(sink.events[0].count, 0);
    EXPECT_EQ(sink.events[1].count, 0);
}

// A mixer whose driver keeps a lone input's block until CycleInput hands
// that block on itself, and still sends what a copying mixer would.
TEST(Mixer, HandsOnALoneBlockAsItStands)
{
    // Records where each block it is sent lives, and its samples.
    struct Sink : Element {
        void Process(const float* in, int count, int) override
        {
            from = in;
            samples.assign(in, in + count);
        }
        const float* from = nullptr;
        std::vector<float> samples;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<float>> pieces;  // delivered in one cycle
        bool resetBeforeCycle;
        std::vector<float> sent;
        bool sentFromTheInput;
    };
    const Case kCases[] = {
        {"one piece", {{1, 2, 3}}, false, {1, 2, 3}, true},
        {"two pieces", {{1, 2}, {3, 4, 5}}, false, {1, 2, 3, 4, 5}, false},
        {"reset before the cycle", {{1, 2, 3}}, true, {0, 0, 0}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Element input;
        Mixer mixer;
        Sink sink;
        input.SetOutput(&mixer);
        mixer.SetOutput(&sink);
        mixer.PassLoneBlocks(true);
        // Twice, so that the second cycle starts from the first one's state.
        for (int cycle = 0; cycle < 2; cycle++) {
            for (const std::vector<float>& piece : c.pieces)
                mixer.Process(piece.data(), int(piece.size()), 1);
            if (c.resetBeforeCycle)
                mixer.Reset();
            mixer.CycleInput();
            EXPECT_EQ(sink.samples, c.sent);
            EXPECT_EQ(sink.from == c.pieces[0].data(), c.sentFromTheInput);
            EXPECT_EQ(mixer.fill, 0);
        }
        // The sum's block has the size of the longest cycle all the same.
        EXPECT_EQ(mixer.mixBuf.size, int32(c.sent.size()));
    }
}

TEST(Mixer, ResetClearsTheSum)
{
    Probe source;
    Mixer mixer;
    source.SetOutput(&mixer);
    Feed(source, {3.0f, 4.0f});
    mixer.Reset();
    ASSERT_EQ(mixer.mixBuf.size, 2);
    EXPECT_EQ(mixer.mixBuf.buf[0], 0.0f);
    EXPECT_EQ(mixer.mixBuf.buf[1], 0.0f);
}

TEST(DSPOut, ClipsAndTruncatesTowardZero)
{
    struct Case {
        float in;
        int16 out;
    };
    const Case cases[] = {
        {40000.0f, 32767}, {-40000.0f, -32767}, {32767.9f, 32767}, {-32767.9f, -32767},
        {32767.0f, 32767}, {1.9f, 1}, {-1.9f, -1}, {-0.9f, 0}, {0.9f, 0}, {0.0f, 0},
        {12345.6f, 12345}, {-12345.6f, -12345},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        // Not a number has no 16-bit value; it becomes silence.
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    DSPOut out(44100, 0, 4096);
    std::vector<float> block;
    for (const Case& c : cases)
        block.push_back(c.in);
    Feed(out, block);
    for (size_t i = 0; i < block.size(); i++)
        EXPECT_EQ(out.getBuffer()[i], cases[i].out) << "input " << cases[i].in;
}

TEST(DSPOut, NullInputGivesZerosAndLeavesTheRest)
{
    DSPOut out(44100, 0, 8);
    Feed(out, {5, 6, 7, 8, 9, 10, 11, 12});
    out.Process(nullptr, 3, 1);
    const int16 expected[8] = {0, 0, 0, 8, 9, 10, 11, 12};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out.getBuffer()[i], expected[i]) << i;
    out.Reset();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out.getBuffer()[i], 0) << i;
}

TEST(DSPOut, ABlockLongerThanTheCapacityIsCutWithAMessage)
{
    DSPOut out(44100, 0, 4096);
    EXPECT_EQ(out.bufsize, 4096);
    std::vector<float> block(5000);
    for (int i = 0; i < 5000; i++)
        block[i] = float(i);

    testing::internal::CaptureStdout();
    Feed(out, block);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "len>bufsize!*(\n");
    EXPECT_EQ(out.getBuffer()[0], 0);
    EXPECT_EQ(out.getBuffer()[4095], 4095);

    // Frames times channels count: two channels of 2049 frames overflow
    // too, while 2048 of them fit without a word.
    testing::internal::CaptureStdout();
    out.Process(block.data(), 2049, 2);
    out.Process(block.data(), 2048, 2);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "len>bufsize!*(\n");
}
