// The idle thread: started once on request, paced by absolute deadlines
// 10 ms apart, ended when effIdle declines or when the instrument goes,
// and never calling a closed plug-in. Times are checked only where load
// cannot break them: a call is never earlier than its deadline.

#include <gtest/gtest.h>

#include "watchdog.h"

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::unique_ptr<VSTInstrumentPlugin>
load(const char* name)
{
    return std::make_unique<VSTInstrumentPlugin>(test_instrument_path(name).c_str());
}

std::vector<TestInstrumentCall>
idle_calls(const TestInstrumentLog& log, int32 mark, const AEffect* effect)
{
    std::vector<TestInstrumentCall> calls;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode == effIdle && call.effect == effect)
            calls.push_back(call);
    }
    return calls;
}

// Waits (the watchdog guards against for ever) until the plug-in has had
// at least count idle calls since mark.
std::vector<TestInstrumentCall>
wait_for_idle_calls(const TestInstrumentLog& log, int32 mark, const AEffect* effect,
    size_t count)
{
    for (;;) {
        std::vector<TestInstrumentCall> calls = idle_calls(log, mark, effect);
        if (calls.size() >= count)
            return calls;
        snooze(2000);
    }
}

void
wait_for_idle_end(VSTInstrumentPlugin& instrument)
{
    while (instrument.fIdleSem.load() != -1)
        snooze(2000);
}

} // namespace

// Callbacks during effOpen already find the instrument (it registered
// before opening the plug-in): the idle request made there is granted.
TEST(Idle, RequestFromInsideOpenIsGranted)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_idle");
    int32 mark = log.Mark();
    auto instrument = load("ti_idle");
    ASSERT_NE(instrument->fEffect, nullptr);
    bool found = false;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallHost)) {
        if (call.opcode == audioMasterNeedIdle) {
            EXPECT_EQ(call.answer, 1);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_NE(instrument->fIdleSem.load(), -1);
}

TEST(Idle, OneThreadForTwoRequestsPacedByDeadlines)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_synth");
    auto instrument = load("ti_synth");
    ASSERT_NE(instrument->fEffect, nullptr);
    EXPECT_EQ(instrument->fIdleSem.load(), -1);

    int32 mark = log.Mark();
    bigtime_t requested = system_time();
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterNeedIdle), 1);
    sem_id sem = instrument->fIdleSem.load();
    thread_id thread = instrument->fIdleThread;
    EXPECT_GE(sem, 0);
    EXPECT_GE(thread, 0);
    thread_info info;
    ASSERT_EQ(get_thread_info(thread, &info), B_OK);
    EXPECT_STREQ(info.name, "VST Plugin Idle");
    EXPECT_EQ(info.priority, B_NORMAL_PRIORITY);
    sem_info semInfo;
    ASSERT_EQ(get_sem_info(sem, &semInfo), B_OK);
    EXPECT_STREQ(semInfo.name, "VST plugin Idle Semaphore");

    // Asking again while it runs starts nothing.
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterNeedIdle), 1);
    EXPECT_EQ(instrument->fIdleSem.load(), sem);
    EXPECT_EQ(instrument->fIdleThread, thread);

    std::vector<TestInstrumentCall> calls = wait_for_idle_calls(log, mark,
        instrument->fEffect, 12);
    int64_t testThread = int64_t(syscall(SYS_gettid));
    for (size_t i = 0; i < calls.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].thread, calls[0].thread);
        EXPECT_NE(calls[i].thread, testThread);
        // Call i waits for the deadline start + i * 10 ms, and the thread
        // started after the request.
        EXPECT_GE(calls[i].time, requested + int64_t(i) * 10000);
    }
    // The first call comes at once; loosely, well within a second.
    EXPECT_LT(calls[0].time - requested, 1000000);
}

TEST(Idle, DecliningEndsTheThreadAndANewRequestStartsANewOne)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_idle");
    auto instrument = load("ti_idle");
    ASSERT_NE(instrument->fEffect, nullptr);
    sem_id firstSem = instrument->fIdleSem.load();
    thread_id firstThread = instrument->fIdleThread;
    ASSERT_GE(firstSem, 0);

    log.SetIdleAnswers(instrument->fEffect, 2);
    wait_for_idle_end(*instrument);
    sem_info info;
    EXPECT_NE(get_sem_info(firstSem, &info), B_OK);
    // Nothing follows the declining call.
    int32 mark = log.Mark();
    snooze(50000);
    EXPECT_TRUE(idle_calls(log, mark, instrument->fEffect).empty());

    log.SetIdleAnswers(instrument->fEffect, -1);
    mark = log.Mark();
    EXPECT_EQ(log.CallHost(instrument->fEffect, audioMasterNeedIdle), 1);
    sem_id secondSem = instrument->fIdleSem.load();
    EXPECT_GE(secondSem, 0);
    EXPECT_NE(secondSem, firstSem);
    EXPECT_NE(instrument->fIdleThread, firstThread);
    // The first thread was waited for when the second one was started.
    thread_info threadInfo;
    EXPECT_EQ(get_thread_info(firstThread, &threadInfo), B_BAD_THREAD_ID);
    wait_for_idle_calls(log, mark, instrument->fEffect, 3);
}

TEST(Idle, DestructionWaitsAndClosesAfterTheLastIdle)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_idle");
    int32 mark = log.Mark();
    auto instrument = load("ti_idle");
    ASSERT_NE(instrument->fEffect, nullptr);
    const AEffect* effect = instrument->fEffect;
    thread_id thread = instrument->fIdleThread;
    wait_for_idle_calls(log, mark, effect, 3);
    instrument.reset();

    thread_info info;
    EXPECT_EQ(get_thread_info(thread, &info), B_BAD_THREAD_ID);
    std::vector<TestInstrumentCall> calls = log.Calls(mark, kTICallDispatch);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().opcode, effClose);
    int32 count = log.Mark();
    snooze(30000);
    EXPECT_EQ(log.Mark(), count);
}

// The plug-in asks for idle calls while it is being closed: no thread may
// start then, since it would call the plug-in after effClose (the test
// instrument frees itself in effClose, so the sanitizer builds see it).
TEST(Idle, NoNewThreadWhileClosing)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_idle_close");
    int32 mark = log.Mark();
    auto instrument = load("ti_idle_close");
    ASSERT_NE(instrument->fEffect, nullptr);
    wait_for_idle_calls(log, mark, instrument->fEffect, 1);
    instrument.reset();
    int32 closed = log.Mark();
    snooze(50000);
    EXPECT_EQ(log.Mark(), closed);
    std::vector<TestInstrumentCall> calls = log.Calls(mark, kTICallDispatch);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().opcode, effClose);
}

// Destroying the instrument while its idle thread ends by itself: the
// thread must be done with the instrument before it goes away.
TEST(Idle, DestructionRacesTheThreadsOwnEnd)
{
    Watchdog watchdog;
    TestInstrumentLog log("ti_idle");
    for (int round = 0; round < 30; round++) {
        auto instrument = load("ti_idle");
        ASSERT_NE(instrument->fEffect, nullptr);
        log.SetIdleAnswers(instrument->fEffect, round % 3);
        if (round % 2 == 1)
            snooze(1000 * (round % 7));
        instrument.reset();
    }
}
