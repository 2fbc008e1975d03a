// Loopers, handlers, messengers and the recursive locks.
#include <gtest/gtest.h>

#include <AppDefs.h>
#include <Autolock.h>
#include <Handler.h>
#include <Locker.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>

#include <watchdog.h>

#include "looper_fixture.h"

#include <atomic>

namespace {

// Starts a looper and returns it running (and unlocked).
template <typename T>
T* run(T* looper)
{
    // A looper is locked by its creator from construction on, and Run gives up that lock. Run's
    // result is the thread id, or an error that is not above 0. EXPECT is used because gtest's
    // ASSERT macros work only in functions that return void.
    EXPECT_GT(looper->Run(), 0);
    return looper;
}

// Ends a running looper from this thread, as a user of the platform would.
void quit(BLooper* looper)
{
    // Quit has to be called with the looper locked. Called from another thread, it returns once
    // the looper is deleted, so the caller's pointer is dead afterwards. A failed ASSERT here
    // leaves only this helper, not the test.
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

} // namespace

TEST(Looper, MessagesAreHandledInOrderOnItsOwnThreadWithTheLooperLocked)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    // Kept in a variable because it is still needed after quit has deleted the looper.
    const thread_id loopThread = looper->Thread();
    ASSERT_GT(loopThread, 0);
    EXPECT_NE(find_thread(NULL), loopThread);
    EXPECT_EQ(looper, BLooper::LooperForThread(loopThread));

    const int32 kMessages = 150;
    for (int32 i = 0; i < kMessages; i++)
        ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, i));
    // Posting does not wait for handling. The sync message queues up behind the 150 others, so
    // when Sync returns they have been recorded.
    looper->Sync();

    std::vector<TestLooper::Handled> handled = looper->HandledSoFar();
    ASSERT_EQ(size_t(kMessages), handled.size());
    for (int32 i = 0; i < kMessages; i++) {
        // The index equals the position in the record, so nothing was lost, doubled or swapped.
        EXPECT_EQ(i, handled[i].index);
        EXPECT_EQ(loopThread, handled[i].thread);
        EXPECT_TRUE(handled[i].locked);
        EXPECT_TRUE(handled[i].current);
    }
    quit(looper);
    EXPECT_TRUE(end.deleted);
    // The thread has ended, and its id no longer leads to a looper.
    EXPECT_EQ(nullptr, BLooper::LooperForThread(loopThread));
}

TEST(Looper, MessagesPostedBeforeRunAreHandledOnceItRuns)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = new TestLooper(&end);
    for (int32 i = 0; i < 3; i++)
        ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, i));
    // Without a thread, Thread() gives an error code instead of an id.
    EXPECT_EQ(B_ERROR, looper->Thread());
    run(looper);
    looper->Sync();
    // The sync message is not counted, as MessageReceived returns early for it.
    EXPECT_EQ(3, looper->Count());
    // A second Run is refused.
    ASSERT_TRUE(looper->Lock());
    // The lock taken above is for the Quit that follows. The refused Run leaves the looper usable
    // and still locked by this thread.
    EXPECT_EQ(B_ALREADY_RUNNING, looper->Run());
    looper->Quit();
}

TEST(Looper, LockNestsAndANewLooperIsLockedByItsCreator)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = new TestLooper(&end);
    const thread_id self = find_thread(NULL);
    EXPECT_TRUE(looper->IsLocked());
    EXPECT_EQ(self, looper->LockingThread());
    // The lock taken at construction counts as one level.
    EXPECT_EQ(1, looper->CountLocks());

    run(looper);
    EXPECT_FALSE(looper->IsLocked());

    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    // The third level. This thread already holds the lock, so the time-out does not come into
    // play.
    ASSERT_EQ(B_OK, looper->LockWithTimeout(1000));
    EXPECT_EQ(3, looper->CountLocks());
    EXPECT_EQ(self, looper->LockingThread());
    // Each level needs an Unlock of its own. Two of them bring the count from 3 to 1 and the
    // looper stays locked; only the third frees it.
    looper->Unlock();
    looper->Unlock();
    EXPECT_TRUE(looper->IsLocked());
    EXPECT_EQ(1, looper->CountLocks());
    looper->Unlock();
    EXPECT_FALSE(looper->IsLocked());
    // -1 stands for no holder.
    EXPECT_EQ(-1, looper->LockingThread());
    EXPECT_EQ(0, looper->CountLocks());

    {
        // The autolock unlocks at the end of its block, which the check after the block confirms.
        BAutolock autolock(looper);
        EXPECT_TRUE(autolock.IsLocked());
        EXPECT_TRUE(looper->IsLocked());
    }
    EXPECT_FALSE(looper->IsLocked());
    quit(looper);
}

namespace {

// Counts its messages and checks that no other thread holds it meanwhile.
class BusyLooper : public TestLooper {
public:
    using TestLooper::TestLooper;

    void Received(BMessage*) override
    {
        // True for about 500 microseconds per message, while the looper's thread holds the lock. A
        // thread that holds the looper's lock must therefore see it false.
        fInside = true;
        snooze(500);
        fInside = false;
    }

    // Atomic because the test thread reads it while the looper's thread may be writing it.
    std::atomic<bool> fInside{false};
};

} // namespace

TEST(Looper, ALockFromAnotherThreadSerialisesWithMessageHandling)
{
    Watchdog watchdog;
    LooperEnd end;
    BusyLooper* looper = run(new BusyLooper(&end));
    const int32 kMessages = 100;
    // At 500 microseconds each, 100 messages keep the looper busy for at least 50 ms, which leaves
    // time for many locks in between.
    for (int32 i = 0; i < kMessages; i++)
        ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, i));

    // While the looper works through its queue, every lock taken here
    // falls between two messages.
    int32 overlaps = 0;
    // Stops after 200 rounds or once the last message is counted. A message is counted just before
    // Received runs, so the last one may still be in progress when the loop ends.
    for (int32 i = 0; i < 200 && looper->Count() < kMessages; i++) {
        ASSERT_TRUE(looper->Lock());
        if (looper->fInside)
            overlaps++;
        // The lock is held for a while and the flag read again, to catch a message that starts
        // during the hold as well as one already under way.
        snooze(200);
        if (looper->fInside)
            overlaps++;
        looper->Unlock();
    }
    EXPECT_EQ(0, overlaps);

    // Nothing is handled while another thread holds the lock.
    looper->Sync();
    ASSERT_TRUE(looper->Lock());
    // Read under the lock, with the queue empty after the Sync, so only the message posted next
    // could change it.
    const int32 before = looper->Count();
    // Posting works while this thread holds the lock; only the handling has to wait.
    ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, kMessages));
    snooze(30000);
    EXPECT_EQ(before, looper->Count());
    // Has to come before Sync. With the lock still held here, the sync message could not be
    // handled and Sync would block for ever.
    looper->Unlock();
    looper->Sync();
    EXPECT_EQ(before + 1, looper->Count());
    quit(looper);
}

TEST(Looper, LockWithTimeoutFailsWhileAnotherThreadHoldsIt)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    ASSERT_TRUE(looper->Lock());
    struct Attempt {
        BLooper* looper;
        status_t polled = B_OK;
        status_t timed = B_OK;
        bigtime_t waited = 0;
    } attempt{looper};
    // The attempt needs a second thread, since a lock by the holder would simply nest and succeed.
    thread_id thread = spawn_thread(
        [](void* data) -> int32 {
            auto attempt = static_cast<Attempt*>(data);
            // A time-out of 0 polls and gives B_WOULD_BLOCK; the 20 ms attempt below waits and
            // gives B_TIMED_OUT.
            attempt->polled = attempt->looper->LockWithTimeout(0);
            bigtime_t start = system_time();
            attempt->timed = attempt->looper->LockWithTimeout(20000);
            attempt->waited = system_time() - start;
            return 0;
        },
        "lock attempt", B_NORMAL_PRIORITY, &attempt);
    // No resume_thread is needed: waiting for a suspended thread starts it. The wait also makes
    // the plain fields of attempt ready to read, as the thread has ended.
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_EQ(B_WOULD_BLOCK, attempt.polled);
    EXPECT_EQ(B_TIMED_OUT, attempt.timed);
    EXPECT_GE(attempt.waited, 20000);
    // The lock is still held from the start of the test, so Quit can be called directly.
    looper->Quit();
}

namespace {

// Records how many messages were handled into a counter outside itself,
// so that the count can be read after the looper is gone.
class CountingLooper : public TestLooper {
public:
    // The counter belongs to the caller and has to outlive the looper.
    CountingLooper(LooperEnd* end, std::atomic<int32>* counter)
        : TestLooper(end),
          fCounter(counter)
    {
    }

    void Received(BMessage*) override
    {
        // Slows the handling so that messages are still queued when the test calls quit: 60 of
        // them take at least 30 ms.
        snooze(500);
        (*fCounter)++;
    }

private:
    std::atomic<int32>* fCounter;
};

} // namespace

TEST(Looper, QuitFromAnotherThreadWaitsForEveryQueuedMessage)
{
    Watchdog watchdog;
    LooperEnd end;
    std::atomic<int32> counter{0};
    CountingLooper* looper = run(new CountingLooper(&end, &counter));
    const thread_id loopThread = looper->Thread();
    const int32 kMessages = 60;
    for (int32 i = 0; i < kMessages; i++)
        ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, i));
    BMessenger messenger(looper);
    ASSERT_TRUE(messenger.IsValid());

    // The quit is handled behind the messages already queued. If it overtook them, the counter
    // would stop short of 60.
    quit(looper);
    // Quit returned: every queued message was handled, and the looper was
    // deleted on its own thread, which has ended.
    EXPECT_EQ(kMessages, counter);
    EXPECT_TRUE(end.deleted);
    EXPECT_EQ(loopThread, end.deletedOn);
    EXPECT_FALSE(messenger.IsValid());
    thread_info info;
    // The test has not waited for this thread itself, yet its id is already unknown once Quit is
    // back.
    EXPECT_EQ(B_BAD_THREAD_ID, get_thread_info(loopThread, &info));
}

namespace {

class RefusingLooper : public TestLooper {
public:
    using TestLooper::TestLooper;

    // Asked on the looper's thread for a B_QUIT_REQUESTED message. The answer decides: false lets
    // the loop go on, true ends it and deletes the looper.
    bool QuitRequested() override
    {
        fAsked++;
        return fAllow;
    }

    std::atomic<int32> fAsked{0};
    // Set by the test thread and read by the looper's, hence atomic.
    std::atomic<bool> fAllow{false};
};

} // namespace

TEST(Looper, QuitRequestedFalseKeepsTheLooperAlive)
{
    Watchdog watchdog;
    LooperEnd end;
    RefusingLooper* looper = run(new RefusingLooper(&end));
    BMessenger messenger(looper);

    ASSERT_EQ(B_OK, looper->PostMessage(B_QUIT_REQUESTED));
    // The sync message is queued behind the request, so QuitRequested has given its answer when
    // this returns.
    looper->Sync();
    EXPECT_EQ(1, looper->fAsked);
    EXPECT_FALSE(end.deleted);
    EXPECT_TRUE(messenger.IsValid());
    // It goes on handling messages; B_QUIT_REQUESTED never reached
    // MessageReceived.
    ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, 1));
    looper->Sync();
    // Just the numbered message: neither the quit request nor the two sync messages count.
    EXPECT_EQ(1, looper->Count());

    // Has to be set before the request is sent, or the looper could still read false and stay.
    looper->fAllow = true;
    ASSERT_EQ(B_OK, messenger.SendMessage(B_QUIT_REQUESTED));
    // Sending returns before the looper has gone. Sync will not do here, as the looper may be
    // deleted before it could answer, so the test waits on the record outside it.
    end.Wait();
    EXPECT_TRUE(end.deleted);
    EXPECT_FALSE(messenger.IsValid());
}

TEST(Looper, QuitOnANeverRunLooperDeletesItAtOnce)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = new TestLooper(&end);
    // Leaves a message in the queue, so the looper is deleted with work still pending.
    ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, 0));
    // Still locked by this thread since construction.
    looper->Quit();
    EXPECT_TRUE(end.deleted);
    // There is no loop thread, so the destructor runs on the thread that calls Quit.
    EXPECT_EQ(find_thread(NULL), end.deletedOn);
}

namespace {

class SelfQuittingLooper : public TestLooper {
public:
    static constexpr uint32 kQuit = 'quit';

    SelfQuittingLooper(LooperEnd* end, std::atomic<int32>* records)
        : TestLooper(end),
          fRecords(records)
    {
    }

    void Received(BMessage* message) override
    {
        // Received runs with the looper locked, as Quit requires. On the looper's own thread Quit
        // leads to its deletion, so no member is used after the call.
        if (message->what == kQuit)
            Quit();
        else
            (*fRecords)++;
    }

private:
    std::atomic<int32>* fRecords;
};

} // namespace

TEST(Looper, QuitOnItsOwnThreadEndsTheLoopAndDeletesTheLooperThere)
{
    Watchdog watchdog;
    LooperEnd end;
    std::atomic<int32> records{0};
    SelfQuittingLooper* looper = new SelfQuittingLooper(&end, &records);
    // All three are posted before Run, which fixes the order: record 0, quit, record 2. Were the
    // looper running already, it might quit before the last post.
    ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, 0));
    ASSERT_EQ(B_OK, looper->PostMessage(SelfQuittingLooper::kQuit));
    ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, 2));
    BMessenger messenger(looper);
    // Run's result, not Thread(): the looper may be gone once Run returns.
    const thread_id loopThread = looper->Run();
    ASSERT_GT(loopThread, 0);
    // A looper that quits on its own thread leaves its exit to be collected, so this wait succeeds
    // even if the thread has already ended.
    EXPECT_EQ(B_OK, wait_for_thread(loopThread, NULL));
    EXPECT_TRUE(end.deleted);
    EXPECT_EQ(loopThread, end.deletedOn);
    EXPECT_FALSE(messenger.IsValid());
    // The message queued behind the quit was never handled.
    EXPECT_EQ(1, records);
}

TEST(Looper, QueueHoldsAtMostItsCapacity)
{
    Watchdog watchdog;
    LooperEnd end;
    // Never run, so nothing drains the queue.
    TestLooper* looper = new TestLooper(&end, "small queue", 5);
    for (int32 i = 0; i < 5; i++)
        ASSERT_EQ(B_OK, post_numbered(looper, TestLooper::kRecord, i));
    // The sixth message finds the five places taken. PostMessage does not wait for room but fails
    // at once.
    EXPECT_EQ(B_WOULD_BLOCK, post_numbered(looper, TestLooper::kRecord, 5));

    BMessenger messenger(looper);
    BMessage message(TestLooper::kRecord);
    // The last argument is the time to wait for room in the queue: 0 polls, and the 10000 below
    // waits 10 ms. As nothing drains the queue, both fail, with different errors.
    EXPECT_EQ(B_WOULD_BLOCK, messenger.SendMessage(&message, NULL, 0));
    bigtime_t start = system_time();
    EXPECT_EQ(B_TIMED_OUT, messenger.SendMessage(&message, NULL, 10000));
    EXPECT_GE(system_time() - start, 10000);
    // Deleting it drops the queued messages (the address sanitizer build
    // checks that they are freed).
    looper->Quit();
    EXPECT_TRUE(end.deleted);
}

namespace {

class RecordingHandler : public BHandler {
public:
    explicit RecordingHandler(const char* name)
        : BHandler(name)
    {
    }

    void MessageReceived(BMessage* message) override
    {
        // The base class hands the message to the next handler. The early return keeps it out of
        // this handler's count.
        if (message->what == 'pass') {
            BHandler::MessageReceived(message);
            return;
        }
        fThread = find_thread(NULL);
        fCount++;
    }

    std::atomic<int32> fCount{0};
    std::atomic<thread_id> fThread{-1};
};

} // namespace

TEST(Looper, MessagesReachTheirTargetHandler)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = new TestLooper(&end);
    RecordingHandler handler("target");
    RecordingHandler preferred("preferred");
    RecordingHandler stranger("in no looper");
    // No Lock call is needed yet: the looper has not run, so this thread still holds it from
    // construction.
    looper->AddHandler(&handler);
    looper->AddHandler(&preferred);
    // The looper is a handler of its own and comes first: looper at 0, handler at 1, preferred at
    // 2.
    EXPECT_EQ(3, looper->CountHandlers());
    EXPECT_EQ(looper, handler.Looper());
    // Adding a handler makes the looper its next handler, which the 'pass' message relies on
    // later.
    EXPECT_EQ(looper, handler.NextHandler());
    EXPECT_EQ(1, looper->IndexOf(&handler));
    EXPECT_EQ(&preferred, looper->HandlerAt(2));
    run(looper);

    ASSERT_EQ(B_OK, looper->PostMessage('tgt1', &handler));
    // NULL targets the preferred handler, the looper while there is none.
    ASSERT_EQ(B_OK, looper->PostMessage(TestLooper::kRecord, NULL));
    looper->Sync();
    EXPECT_EQ(1, handler.fCount);
    EXPECT_EQ(looper->Thread(), handler.fThread);
    // The kRecord message alone; 'tgt1' went to the handler.
    EXPECT_EQ(1, looper->Count());

    // The looper runs now, so its handlers may be changed only under its lock.
    ASSERT_TRUE(looper->Lock());
    looper->SetPreferredHandler(&preferred);
    looper->Unlock();
    ASSERT_EQ(B_OK, looper->PostMessage('pref', NULL));
    // A message the handler passes on goes to its next handler, the looper.
    ASSERT_EQ(B_OK, looper->PostMessage('pass', &handler));
    looper->Sync();
    EXPECT_EQ(1, preferred.fCount);
    // Still 1 from 'tgt1', because 'pass' is handed on uncounted. The looper's count goes from 1
    // to 2 through it.
    EXPECT_EQ(1, handler.fCount);
    EXPECT_EQ(2, looper->Count());

    // A handler of no looper (or of another) is not a target here.
    EXPECT_EQ(B_MISMATCHED_VALUES, looper->PostMessage('tgt2', &stranger));

    // Messages queued for a handler that leaves before they are handled
    // are dropped.
    ASSERT_TRUE(looper->Lock());
    // Posted with the lock held, so the looper cannot handle it before the handler is removed.
    // Without the lock it might be delivered first.
    ASSERT_EQ(B_OK, looper->PostMessage('tgt3', &handler));
    EXPECT_TRUE(looper->RemoveHandler(&handler));
    // The handler is out already, so a second removal fails; nor can a looper remove itself.
    EXPECT_FALSE(looper->RemoveHandler(&handler));
    EXPECT_FALSE(looper->RemoveHandler(looper));
    looper->Unlock();
    looper->Sync();
    EXPECT_EQ(1, handler.fCount);
    EXPECT_EQ(nullptr, handler.Looper());
    EXPECT_EQ(nullptr, handler.NextHandler());
    quit(looper);
    // The looper let go of its handlers when it went.
    EXPECT_EQ(nullptr, preferred.Looper());
}

TEST(Looper, ADeletedHandlerLeavesItsLooper)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    RecordingHandler* handler = new RecordingHandler("short-lived");
    ASSERT_TRUE(looper->Lock());
    looper->AddHandler(handler);
    looper->Unlock();
    BMessenger messenger(handler);
    ASSERT_TRUE(messenger.IsValid());
    // The handler is still in the looper at this point. Its destructor takes it out, which brings
    // the count of handlers from 2 back to 1.
    delete handler;
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(1, looper->CountHandlers());
    looper->Unlock();
    // The messenger still reaches the looper, but the message is dropped.
    EXPECT_EQ(B_OK, messenger.SendMessage('lost'));
    looper->Sync();
    // The message was not passed to the looper in place of the missing handler.
    EXPECT_EQ(0, looper->Count());
    quit(looper);
}

TEST(Messenger, AStaleMessengerFailsCleanly)
{
    Watchdog watchdog;
    LooperEnd end;
    TestLooper* looper = run(new TestLooper(&end));
    RecordingHandler handler("handler");
    ASSERT_TRUE(looper->Lock());
    looper->AddHandler(&handler);
    looper->Unlock();

    status_t result = B_ERROR;
    // Three kinds of target: the looper itself, a handler together with its looper, and NULL with
    // a looper, which means the preferred handler.
    BMessenger toLooper(looper, NULL, &result);
    EXPECT_EQ(B_OK, result);
    BMessenger toHandler(&handler, looper, &result);
    EXPECT_EQ(B_OK, result);
    BMessenger toPreferred(NULL, looper, &result);
    EXPECT_EQ(B_OK, result);
    ASSERT_EQ(B_OK, toHandler.SendMessage('one!'));
    ASSERT_EQ(B_OK, toPreferred.SendMessage(TestLooper::kRecord));
    looper->Sync();
    EXPECT_EQ(1, handler.fCount);
    // No preferred handler has been set, so the message sent through toPreferred went to the
    // looper.
    EXPECT_EQ(1, looper->Count());
    BLooper* targetLooper = NULL;
    // The handler is the return value; its looper is stored through the argument.
    EXPECT_EQ(&handler, toHandler.Target(&targetLooper));
    EXPECT_EQ(looper, targetLooper);
    // On success the looper is left locked, and the caller has to unlock it.
    EXPECT_TRUE(toLooper.LockTarget());
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();

    quit(looper);
    ASSERT_TRUE(end.deleted);
    const BMessenger* stale[] = {&toLooper, &toHandler, &toPreferred};
    for (const BMessenger* messenger : stale) {
        EXPECT_FALSE(messenger->IsValid());
        EXPECT_EQ(B_BAD_PORT_ID, messenger->SendMessage('late'));
        BMessage message('late');
        EXPECT_EQ(B_BAD_PORT_ID, messenger->SendMessage(&message));
        EXPECT_FALSE(messenger->LockTarget());
        // The old pointer is used only as a value that is not NULL and is not followed. It shows
        // that Target resets the argument for a stale messenger.
        targetLooper = looper;
        EXPECT_EQ(nullptr, messenger->Target(&targetLooper));
        EXPECT_EQ(nullptr, targetLooper);
    }
    // A copy of a stale messenger is just as stale.
    BMessenger copy = toHandler;
    // Equality compares the targets, so two messengers can be equal with neither of them valid.
    EXPECT_TRUE(copy == toHandler);
    EXPECT_EQ(B_BAD_PORT_ID, copy.SendMessage('late'));
}

TEST(Messenger, ConstructionErrors)
{
    Watchdog watchdog;
    LooperEnd end1;
    LooperEnd end2;
    TestLooper* one = new TestLooper(&end1, "one");
    TestLooper* two = new TestLooper(&end2, "two");
    RecordingHandler handler("handler");
    status_t result = B_OK;

    // The handler is in no looper yet and none is named. This has to come before the AddHandler
    // below, which would give it one.
    BMessenger nowhere(&handler, NULL, &result);
    EXPECT_EQ(B_BAD_HANDLER, result);
    EXPECT_FALSE(nowhere.IsValid());

    BMessenger nothing(NULL, NULL, &result);
    EXPECT_EQ(B_BAD_VALUE, result);

    one->AddHandler(&handler);
    // The handler belongs to one, but two is named as its looper.
    BMessenger mismatched(&handler, two, &result);
    EXPECT_EQ(B_MISMATCHED_VALUES, result);
    EXPECT_FALSE(mismatched.IsValid());

    BMessenger empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(B_BAD_PORT_ID, empty.SendMessage('none'));
    // The cast selects the overload that takes a message; a bare NULL could also be read as a
    // command number. The target is valid, so the error is about the message.
    EXPECT_EQ(B_BAD_VALUE, BMessenger(one).SendMessage(static_cast<BMessage*>(NULL)));
    EXPECT_TRUE(BMessenger(one) != BMessenger(two));
    // Neither looper was run, so this thread still holds both locks and Quit deletes them
    // directly.
    one->Quit();
    two->Quit();
}

namespace {

// Holds its thread inside a message until told to quit from there.
class GateLooper : public TestLooper {
public:
    static constexpr uint32 kGate = 'gate';
    using TestLooper::TestLooper;

    void Received(BMessage* message) override
    {
        if (message->what != kGate)
            return;
        // Tells the test that the looper's thread is inside a message and so holds the lock. It
        // then stays there until the test releases fProceed, and quits with the lock still held.
        release_sem(fInside);
        acquire_sem(fProceed);
        Quit();
    }

    // The looper does not delete its semaphores. The test copies both ids while the looper is
    // alive and deletes them at the end.
    sem_id fInside = create_sem(0, "inside");
    sem_id fProceed = create_sem(0, "proceed");
};

} // namespace

TEST(Looper, ThreadsWaitingToLockALooperThatQuitsWakeWithFailure)
{
    Watchdog watchdog;
    LooperEnd end;
    GateLooper* looper = run(new GateLooper(&end));
    const sem_id inside = looper->fInside;
    const sem_id proceed = looper->fProceed;
    ASSERT_EQ(B_OK, looper->PostMessage(GateLooper::kGate));
    // From here until proceed is released, the looper's thread holds the lock.
    ASSERT_EQ(B_OK, acquire_sem(inside));

    struct Locker {
        BLooper* looper;
        // -1 until the attempt is over, then 1 for a lock obtained and 0 for a failure.
        std::atomic<int32> result{-1};
    } locker{looper};
    thread_id thread = spawn_thread(
        [](void* data) -> int32 {
            auto locker = static_cast<Locker*>(data);
            locker->result = locker->looper->Lock() ? 1 : 0;
            return 0;
        },
        "late locker", B_NORMAL_PRIORITY, &locker);
    ASSERT_EQ(B_OK, resume_thread(thread));
    // The looper's thread holds the lock; wait until the other one queues.
    while (looper->CountLockRequests() < 2)
        snooze(1000);
    // Two requests, the holder's and the waiter's, show that the other thread is queued. Released
    // earlier, the looper could be gone before that thread called Lock.
    ASSERT_EQ(B_OK, release_sem(proceed));
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_EQ(0, locker.result);
    EXPECT_TRUE(end.deleted);
    delete_sem(inside);
    delete_sem(proceed);
}

TEST(Locker, LockNestsAndOnlyTheHolderUnlocks)
{
    Watchdog watchdog;
    BLocker locker("nesting");
    EXPECT_EQ(B_OK, locker.InitCheck());
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_EQ(-1, locker.LockingThread());

    ASSERT_TRUE(locker.Lock());
    ASSERT_TRUE(locker.Lock());
    EXPECT_EQ(2, locker.CountLocks());
    // Counts threads, not levels: this thread has locked twice but is a single request.
    EXPECT_EQ(1, locker.CountLockRequests());
    EXPECT_EQ(find_thread(NULL), locker.LockingThread());

    // The fields start at the opposite of what is expected, so a thread that did nothing would
    // fail the checks.
    struct Other {
        BLocker* locker;
        bool lockedBefore = true;
        bool lockedAfter = true;
        status_t polled = B_OK;
        status_t timed = B_OK;
        bigtime_t waited = 0;
    } other{&locker};
    thread_id thread = spawn_thread(
        [](void* data) -> int32 {
            auto other = static_cast<Other*>(data);
            // IsLocked asks whether the calling thread holds the lock, so it is false here
            // although the main thread does.
            other->lockedBefore = other->locker->IsLocked();
            // Not the holder: ignored (with a warning).
            other->locker->Unlock();
            other->polled = other->locker->LockWithTimeout(0);
            bigtime_t start = system_time();
            other->timed = other->locker->LockWithTimeout(15000);
            other->waited = system_time() - start;
            other->lockedAfter = other->locker->IsLocked();
            return 0;
        },
        "other", B_NORMAL_PRIORITY, &other);
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_FALSE(other.lockedBefore);
    EXPECT_EQ(B_WOULD_BLOCK, other.polled);
    EXPECT_EQ(B_TIMED_OUT, other.timed);
    EXPECT_GE(other.waited, 15000);
    EXPECT_FALSE(other.lockedAfter);
    // Unchanged, so the other thread's Unlock did not take a level away from the holder.
    EXPECT_EQ(2, locker.CountLocks());

    locker.Unlock();
    EXPECT_TRUE(locker.IsLocked());
    locker.Unlock();
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_EQ(0, locker.CountLocks());
    EXPECT_EQ(0, locker.CountLockRequests());
    {
        BAutolock autolock(locker);
        EXPECT_TRUE(autolock.IsLocked());
        EXPECT_TRUE(locker.IsLocked());
        // Unlocking early must also keep the destructor from unlocking again when the block ends.
        autolock.Unlock();
        EXPECT_FALSE(locker.IsLocked());
    }
    EXPECT_FALSE(locker.IsLocked());
}

TEST(Locker, ExcludesOtherThreads)
{
    Watchdog watchdog;
    // The counter is a plain integer with the locker as its only guard, so a gap in the locking
    // could show up as lost increments.
    struct Shared {
        BLocker locker;
        int64 counter = 0;
    } shared;
    auto work = [](void* data) -> int32 {
        auto shared = static_cast<Shared*>(data);
        for (int i = 0; i < 5000; i++) {
            // Built from a reference here and from a pointer below, which covers both
            // constructors. The nested one must not block, as the same thread already holds the
            // lock.
            BAutolock autolock(shared->locker);
            // Nested, as a caller that locks again inside would.
            BAutolock nested(&shared->locker);
            shared->counter++;
        }
        return 0;
    };
    thread_id threads[4];
    for (thread_id& thread : threads) {
        thread = spawn_thread(work, "counter", B_NORMAL_PRIORITY, &shared);
        ASSERT_EQ(B_OK, resume_thread(thread));
    }
    for (thread_id thread : threads)
        ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    // Read after the four threads have ended: 4 times 5000 gives 20000.
    EXPECT_EQ(4 * 5000, shared.counter);
}

TEST(Locker, DeletingALockerWakesItsWaitersWithFailure)
{
    Watchdog watchdog;
    BLocker* locker = new BLocker("doomed");
    ASSERT_TRUE(locker->Lock());
    struct Waiter {
        BLocker* locker;
        std::atomic<int32> result{-1};
    } waiter{locker};
    thread_id thread = spawn_thread(
        [](void* data) -> int32 {
            auto waiter = static_cast<Waiter*>(data);
            // The locker may be deleted by the time Lock returns, so nothing but the waiter record
            // is touched afterwards.
            waiter->result = waiter->locker->Lock() ? 1 : 0;
            return 0;
        },
        "waiter", B_NORMAL_PRIORITY, &waiter);
    ASSERT_EQ(B_OK, resume_thread(thread));
    while (locker->CountLockRequests() < 2)
        snooze(1000);
    // Deleted while this thread holds it and the other is counted as a second request. The
    // waiter's Lock must then return false instead of blocking for ever.
    delete locker;
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_EQ(0, waiter.result);
}
