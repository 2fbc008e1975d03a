// BMessageRunner: deliveries at an interval, counts, and stopping.
#include <gtest/gtest.h>

#include <Handler.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>

#include <watchdog.h>

#include "looper_fixture.h"

#include <atomic>
#include <vector>

namespace {

constexpr uint32 kTick = 'tick';

template <typename T>
T* run(T* looper)
{
    EXPECT_GT(looper->Run(), 0);
    return looper;
}

void quit(BLooper* looper)
{
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

void wait_for_count(TestLooper* looper, int32 count)
{
    while (looper->Count() < count)
        snooze(1000);
}

} // namespace

TEST(MessageRunner, DeliversAtItsIntervalAndStopsWhenDeleted)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessage tick(kTick);
    const bigtime_t kInterval = 10000;
    const bigtime_t start = system_time();
    BMessageRunner* runner = new BMessageRunner(BMessenger(looper), &tick, kInterval);
    ASSERT_EQ(B_OK, runner->InitCheck());

    wait_for_count(looper, 5);
    // Never faster than the interval: the fifth message comes five
    // intervals after the start at the earliest.
    EXPECT_GE(system_time() - start, 5 * kInterval);
    bigtime_t interval = 0;
    int32 count = 0;
    ASSERT_EQ(B_OK, runner->GetInfo(&interval, &count));
    EXPECT_EQ(kInterval, interval);
    EXPECT_EQ(-1, count);

    delete runner;
    looper->Sync();
    const int32 afterDelete = looper->Count();
    snooze(10 * kInterval);
    looper->Sync();
    EXPECT_EQ(afterDelete, looper->Count());
    for (const TestLooper::Handled& handled : looper->HandledSoFar())
        EXPECT_EQ(kTick, handled.what);
    quit(looper);
}

TEST(MessageRunner, ACountedRunnerSendsExactlyThatMany)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessage tick(kTick);
    tick.AddInt32("index", 7);
    BMessageRunner runner(BMessenger(looper), &tick, 5000, 3);
    ASSERT_EQ(B_OK, runner.InitCheck());

    wait_for_count(looper, 3);
    snooze(50000);
    looper->Sync();
    std::vector<TestLooper::Handled> handled = looper->HandledSoFar();
    ASSERT_EQ(3u, handled.size());
    // Each delivery is a copy of the message with its fields.
    for (const TestLooper::Handled& one : handled)
        EXPECT_EQ(7, one.index);
    // A runner that has sent its last message reports nothing more.
    EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));
    EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(1000));
    quit(looper);
}

TEST(MessageRunner, IntervalAndCountCanBeChanged)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessage tick(kTick);
    // Far too slow to send anything during the test, until changed.
    BMessageRunner runner(BMessenger(looper), &tick, 600000000, 5);
    ASSERT_EQ(B_OK, runner.InitCheck());
    bigtime_t interval = 0;
    int32 count = 0;
    ASSERT_EQ(B_OK, runner.GetInfo(&interval, &count));
    EXPECT_EQ(600000000, interval);
    EXPECT_EQ(5, count);

    EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(0));
    EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(-10));
    EXPECT_EQ(B_BAD_VALUE, runner.SetCount(0));
    ASSERT_EQ(B_OK, runner.SetCount(2));
    ASSERT_EQ(B_OK, runner.SetInterval(5000));
    ASSERT_EQ(B_OK, runner.GetInfo(&interval, &count));
    EXPECT_EQ(5000, interval);
    EXPECT_EQ(2, count);

    wait_for_count(looper, 2);
    snooze(30000);
    looper->Sync();
    EXPECT_EQ(2, looper->Count());
    quit(looper);
}

TEST(MessageRunner, BadArgumentsFailInitCheck)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessenger target(looper);
    BMessage tick(kTick);
    const struct {
        BMessenger target;
        const BMessage* message;
        bigtime_t interval;
        int32 count;
    } cases[] = {
        {target, NULL, 10000, -1},
        {target, &tick, 0, -1},
        {target, &tick, -5, -1},
        {target, &tick, 10000, 0},
        {BMessenger(), &tick, 10000, -1},
    };
    for (const auto& c : cases) {
        BMessageRunner runner(c.target, c.message, c.interval, c.count);
        EXPECT_EQ(B_BAD_VALUE, runner.InitCheck());
        EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));
        EXPECT_EQ(B_BAD_VALUE, runner.SetInterval(1000));
        EXPECT_EQ(B_BAD_VALUE, runner.SetCount(1));
    }
    snooze(30000);
    looper->Sync();
    EXPECT_EQ(0, looper->Count());
    quit(looper);
}

TEST(MessageRunner, StopsWhenItsTargetIsGone)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessage tick(kTick);
    BMessageRunner runner(BMessenger(looper), &tick, 2000);
    ASSERT_EQ(B_OK, runner.InitCheck());
    wait_for_count(looper, 1);
    quit(looper);
    // The next delivery finds no target and ends the runner.
    while (runner.GetInfo(NULL, NULL) == B_OK)
        snooze(1000);
    EXPECT_EQ(B_BAD_VALUE, runner.GetInfo(NULL, NULL));
}

namespace {

// Owns a runner aimed at one of its own handlers and deletes it on its
// own thread, as a view does when it leaves its window.
class RunnerOwner : public TestLooper {
public:
    static constexpr uint32 kStart = 'strt';
    static constexpr uint32 kStop = 'stop';

    RunnerOwner(LooperEnd* end)
        : TestLooper(end)
    {
    }

    ~RunnerOwner() override { delete fRunner; }

    void Received(BMessage* message) override
    {
        switch (message->what) {
        case kStart: {
            BMessage idle('Idle');
            fRunner = new BMessageRunner(BMessenger(&fTarget), &idle, 2000);
            break;
        }
        case kStop:
            delete fRunner;
            fRunner = NULL;
            fStoppedAt = fTarget.fCount.load();
            break;
        }
    }

    class Target : public BHandler {
    public:
        Target()
            : BHandler("idle target")
        {
        }
        void MessageReceived(BMessage* message) override
        {
            if (message->what == 'Idle')
                fCount++;
        }
        std::atomic<int32> fCount{0};
    };

    Target fTarget;
    BMessageRunner* fRunner = NULL;
    std::atomic<int32> fStoppedAt{-1};
};

} // namespace

TEST(MessageRunner, DeletingTheRunnerOnItsTargetsThreadStopsIt)
{
    Watchdog watchdog;
    LooperEnd end;
    RunnerOwner* looper = new RunnerOwner(&end);
    looper->AddHandler(&looper->fTarget);
    run(looper);
    ASSERT_EQ(B_OK, looper->PostMessage(RunnerOwner::kStart));
    while (looper->fTarget.fCount < 5)
        snooze(1000);
    ASSERT_EQ(B_OK, looper->PostMessage(RunnerOwner::kStop));
    looper->Sync();
    // Ticks queued before the stop may still arrive; none are sent after.
    snooze(20000);
    looper->Sync();
    const int32 settled = looper->fTarget.fCount;
    snooze(20000);
    looper->Sync();
    EXPECT_EQ(settled, looper->fTarget.fCount);
    EXPECT_GE(looper->fStoppedAt, 5);
    quit(looper);
}

// Runners always due (an interval far shorter than one pass over them) keep
// the timer thread sending without a pause; making and deleting runners
// still gets in between two sends, and every runner deleted has stopped.
TEST(MessageRunner, APassLongerThanTheIntervalKeepsNobodyOut)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    BMessage tick(kTick);
    const int kRunners = 256;
    const bigtime_t kInterval = 1;
    std::vector<BMessageRunner*> runners;
    for (int i = 0; i < kRunners; i++) {
        runners.push_back(new BMessageRunner(BMessenger(looper), &tick, kInterval));
        ASSERT_EQ(B_OK, runners.back()->InitCheck());
    }
    wait_for_count(looper, kRunners);
    for (BMessageRunner* runner : runners) {
        bigtime_t interval = 0;
        EXPECT_EQ(B_OK, runner->GetInfo(&interval, NULL));
        EXPECT_EQ(kInterval, interval);
        delete runner;
    }
    looper->Sync();
    const int32 afterDelete = looper->Count();
    snooze(20000);
    looper->Sync();
    EXPECT_EQ(afterDelete, looper->Count());
    quit(looper);
}
