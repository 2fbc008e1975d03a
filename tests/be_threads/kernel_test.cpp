// Semaphores, threads and time of the kernel kit.
#include <gtest/gtest.h>

#include <OS.h>

#include <watchdog.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Polls until the semaphore shows that many units being waited for; the
// watchdog of the calling test ends a wait that never comes.
void wait_for_waiters(sem_id sem, int32 units)
{
    // A waiter lowers the count by the units it asks for, so the count falls below zero by the sum
    // over the waiters, not by their number. With one thread waiting for 2 units and one for 1 the
    // count is -3, and a call with units = 3 returns. The loop also ends when get_sem_count fails,
    // as it does for a deleted semaphore.
    int32 count = 0;
    while (get_sem_count(sem, &count) == B_OK && count > -units)
        snooze(1000);
}

// One waiter's request and its outcome. The test fills in sem and count before the thread starts;
// the thread then writes result and done. The thread works on the caller's object through a
// pointer, so the object has to live until the thread has been waited for.
struct SemWait {
    sem_id sem;
    int32 count;
    std::atomic<bool> done{false};
    status_t result = B_ERROR;
};

int32 acquire_and_record(void* data)
{
    auto wait = static_cast<SemWait*>(data);
    // With no time-out flag the wait has no limit: a release or the deletion of the semaphore ends
    // it.
    wait->result = acquire_sem_etc(wait->sem, wait->count, 0, 0);
    // Set after result, so a test that sees done also finds the final result. Tests poll done
    // while the thread may still be blocked, which is why it is atomic and result is not.
    wait->done = true;
    return wait->result;
}

// Returns as soon as the thread is resumed, which may be before it blocks on the semaphore.
// Callers that need it in the queue follow up with wait_for_waiters.
thread_id start_waiter(SemWait& wait)
{
    thread_id thread = spawn_thread(acquire_and_record, "sem waiter", B_NORMAL_PRIORITY, &wait);
    EXPECT_GT(thread, 0);
    EXPECT_EQ(B_OK, resume_thread(thread));
    return thread;
}

} // namespace

TEST(Semaphore, DeleteWakesEveryWaiterWithBadSemId)
{
    Watchdog watchdog;
    sem_id sem = create_sem(0, "deleted under waiters");
    ASSERT_GT(sem, 0);
    SemWait waits[3];
    thread_id threads[3];
    for (int i = 0; i < 3; i++) {
        waits[i].sem = sem;
        waits[i].count = 1;
        threads[i] = start_waiter(waits[i]);
    }
    // The count has to reach -3 before the deletion. A thread that came later would get the same
    // error from a dead id, and the test would pass without any waiter having been woken.
    wait_for_waiters(sem, 3);
    ASSERT_EQ(B_OK, delete_sem(sem));
    for (int i = 0; i < 3; i++) {
        // Starts as success, so a wait that does not store the exit value fails the check below.
        status_t exitValue = B_OK;
        ASSERT_EQ(B_OK, wait_for_thread(threads[i], &exitValue));
        EXPECT_EQ(B_BAD_SEM_ID, exitValue);
    }
    EXPECT_EQ(B_BAD_SEM_ID, delete_sem(sem));
    EXPECT_EQ(B_BAD_SEM_ID, release_sem(sem));
    EXPECT_EQ(B_BAD_SEM_ID, acquire_sem(sem));
}

TEST(Semaphore, AbsoluteDeadlineInThePastTimesOutAtOnce)
{
    Watchdog watchdog;
    sem_id sem = create_sem(0, "past");
    ASSERT_GT(sem, 0);
    // The published value, which callers compare against.
    EXPECT_EQ(int32(0x80000009), B_TIMED_OUT);
    // Time zero, the smallest positive time, one second ago and the present moment. The last is
    // read before the loop, so it too has passed, or is just passing, when it is used.
    const bigtime_t pasts[] = {0, 1, system_time() - 1000000, system_time()};
    for (bigtime_t past : pasts) {
        const bigtime_t start = system_time();
        // A passed deadline counts as a time-out, unlike a relative time-out of 0, which gives
        // B_WOULD_BLOCK.
        EXPECT_EQ(B_TIMED_OUT, acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, past)) << past;
        // "At once": far below any time-out a caller would pick.
        EXPECT_LT(system_time() - start, 500000) << past;
    }
    // A unit that is there is taken even when the deadline has passed.
    ASSERT_EQ(B_OK, release_sem(sem));
    EXPECT_EQ(B_OK, acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, 0));
    delete_sem(sem);
}

TEST(Semaphore, TimeOutsWaitAtLeastTheirTime)
{
    Watchdog watchdog;
    sem_id sem = create_sem(0, "time-outs");
    ASSERT_GT(sem, 0);
    // In microseconds: 1, 20 and 60 ms. The checks below set only a lower bound, since a busy
    // machine may wake the thread late.
    const bigtime_t timeouts[] = {1000, 20000, 60000};
    for (bigtime_t timeout : timeouts) {
        bigtime_t start = system_time();
        EXPECT_EQ(B_TIMED_OUT, acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, timeout));
        EXPECT_GE(system_time() - start, timeout) << "relative " << timeout;

        // Read again because the relative wait has used up the first period. Built on the old
        // start, a deadline of start + timeout would already lie in the past and the call would
        // return at once.
        start = system_time();
        EXPECT_EQ(B_TIMED_OUT, acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, start + timeout));
        EXPECT_GE(system_time() - start, timeout) << "absolute " << timeout;
    }
    // A zero relative time-out is a poll: it never waits.
    EXPECT_EQ(B_WOULD_BLOCK, acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0));
    // Both names stand for the same flag, so callers may use either.
    EXPECT_EQ(B_TIMEOUT, B_RELATIVE_TIMEOUT);
    delete_sem(sem);
}

TEST(Semaphore, ReleaseWakesATimedWaiterBeforeItsDeadline)
{
    Watchdog watchdog;
    sem_id sem = create_sem(0, "released");
    ASSERT_GT(sem, 0);
    // The thread function is a lambda without captures, since it has to convert to a plain
    // function pointer. What it needs goes through this struct and the data pointer instead.
    struct Timed {
        sem_id sem;
        status_t result = B_ERROR;
    } timed{sem};
    thread_id thread = spawn_thread(
        [](void* data) -> int32 {
            auto timed = static_cast<Timed*>(data);
            // Far longer than the test may take: only a release ends it.
            timed->result = acquire_sem_etc(timed->sem, 1, B_RELATIVE_TIMEOUT, 600000000);
            return 0;
        },
        "timed waiter", B_NORMAL_PRIORITY, &timed);
    ASSERT_EQ(B_OK, resume_thread(thread));
    // The release must find the thread already blocked. If it came first, the acquire would take
    // the free unit without waiting and no wake-up would be tested.
    wait_for_waiters(sem, 1);
    ASSERT_EQ(B_OK, release_sem(sem));
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_EQ(B_OK, timed.result);
    // Begins at a value the semaphore cannot end on here, so a call that stores nothing is
    // noticed. The count was -1 with one waiter; the release brings it to 0, so no unit is left
    // over.
    int32 count = -1;
    EXPECT_EQ(B_OK, get_sem_count(sem, &count));
    EXPECT_EQ(0, count);
    delete_sem(sem);
}

TEST(Semaphore, WaitersAreServedInArrivalOrder)
{
    Watchdog watchdog;
    sem_id sem = create_sem(0, "fifo");
    ASSERT_GT(sem, 0);
    SemWait big;
    big.sem = sem;
    big.count = 2;
    SemWait small;
    small.sem = sem;
    small.count = 1;
    thread_id bigThread = start_waiter(big);
    // The order of arrival is fixed by waiting for -2 before the second thread is spawned. Started
    // together, the two could queue either way round.
    wait_for_waiters(sem, 2);
    thread_id smallThread = start_waiter(small);
    wait_for_waiters(sem, 3);

    // One unit is not enough for the first waiter, and the second may not
    // jump the queue to take it.
    ASSERT_EQ(B_OK, release_sem(sem));
    // Gives a wrongly woken waiter 50 ms to set its done flag before the flags are read.
    snooze(50000);
    EXPECT_FALSE(big.done);
    EXPECT_FALSE(small.done);
    int32 count = 0;
    EXPECT_EQ(B_OK, get_sem_count(sem, &count));
    // -3 plus the one released unit. It stays at the head of the queue, where the first waiter
    // still lacks one of its two.
    EXPECT_EQ(-2, count);

    // The second unit completes the first waiter's request. The count is now -1, for the one that
    // asked for a single unit.
    ASSERT_EQ(B_OK, release_sem(sem));
    ASSERT_EQ(B_OK, wait_for_thread(bigThread, NULL));
    EXPECT_EQ(B_OK, big.result);
    EXPECT_FALSE(small.done);

    // The flag concerns only rescheduling of the caller; the waiter still has to be woken.
    ASSERT_EQ(B_OK, release_sem_etc(sem, 1, B_DO_NOT_RESCHEDULE));
    ASSERT_EQ(B_OK, wait_for_thread(smallThread, NULL));
    EXPECT_EQ(B_OK, small.result);
    delete_sem(sem);
}

TEST(Semaphore, InfoNamesTheSemaphoreAndFailsOnceDeleted)
{
    Watchdog watchdog;
    const char* longName = "a semaphore name that is longer than the platform keeps";
    sem_id sem = create_sem(2, longName);
    ASSERT_GT(sem, 0);
    ASSERT_EQ(B_OK, acquire_sem(sem));

    sem_info info;
    // A pattern that none of the checks below expects, so a field that get_sem_info leaves
    // unwritten shows up.
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_EQ(B_OK, get_sem_info(sem, &info));
    EXPECT_EQ(sem, info.sem);
    EXPECT_EQ(1, info.count);
    // This thread made the one acquire, which also brought the count from 2 to 1.
    EXPECT_EQ(find_thread(NULL), info.latest_holder);
    // The kept name is cut to leave room for the closing null. The string constructor reads
    // exactly that many characters, so longName must not be shorter.
    EXPECT_EQ(std::string(longName, B_OS_NAME_LENGTH - 1), info.name);

    ASSERT_EQ(B_OK, delete_sem(sem));
    EXPECT_EQ(B_BAD_SEM_ID, get_sem_info(sem, &info));
    int32 count;
    EXPECT_EQ(B_BAD_SEM_ID, get_sem_count(sem, &count));

    // A new semaphore does not take over the id just freed.
    sem_id next = create_sem(0, NULL);
    EXPECT_GT(next, 0);
    EXPECT_NE(sem, next);
    // A NULL name is accepted and reads back as an empty one.
    ASSERT_EQ(B_OK, get_sem_info(next, &info));
    EXPECT_STREQ("", info.name);
    delete_sem(next);
}

TEST(Semaphore, BadArgumentsAreRefused)
{
    sem_id sem = create_sem(1, "arguments");
    ASSERT_GT(sem, 0);
    EXPECT_EQ(B_BAD_VALUE, create_sem(-1, "negative"));
    EXPECT_EQ(B_BAD_VALUE, acquire_sem_etc(sem, 0, 0, 0));
    EXPECT_EQ(B_BAD_VALUE, acquire_sem_etc(sem, -3, 0, 0));
    EXPECT_EQ(B_BAD_VALUE,
        acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT, 1000));
    EXPECT_EQ(B_BAD_VALUE, release_sem_etc(sem, 0, 0));
    // One unit is there already, so adding 2147483647 would overflow the int32 count. The release
    // is refused as a whole rather than in part.
    EXPECT_EQ(B_BAD_VALUE, release_sem_etc(sem, INT32_MAX, 0));
    EXPECT_EQ(B_BAD_VALUE, get_sem_info(sem, NULL));
    EXPECT_EQ(B_BAD_VALUE, get_sem_count(sem, NULL));
    // Zero, a negative number and an id far above the one just handed out, which the test takes to
    // be unused.
    const sem_id unknown[] = {0, -1, sem + 100000};
    for (sem_id id : unknown) {
        // Polls, so that an id accepted by mistake would fail the check instead of blocking the
        // test.
        EXPECT_EQ(B_BAD_SEM_ID, acquire_sem_etc(id, 1, B_RELATIVE_TIMEOUT, 0)) << id;
        EXPECT_EQ(B_BAD_SEM_ID, release_sem(id)) << id;
        EXPECT_EQ(B_BAD_SEM_ID, delete_sem(id)) << id;
    }
    // The unit is still there after all the refusals.
    EXPECT_EQ(B_OK, acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0));
    delete_sem(sem);
}

namespace {

// Shared between a test and probe_thread. seenId stays 0 until the thread has run, so it doubles
// as a started flag. A go of -1 lets the thread end at once; a real semaphore holds it alive until
// the test releases it.
struct ThreadProbe {
    std::atomic<thread_id> seenId{0};
    sem_id go = -1;
    int32 result = 0;
};

int32 probe_thread(void* data)
{
    auto probe = static_cast<ThreadProbe*>(data);
    // Stored before the wait on go, so a test can tell that the thread is running while it is
    // still held.
    probe->seenId = find_thread(NULL);
    if (probe->go > 0)
        acquire_sem(probe->go);
    return probe->result;
}

} // namespace

TEST(Thread, SpawnResumeWaitGivesTheThreadsResult)
{
    Watchdog watchdog;
    ThreadProbe probe;
    probe.result = 4711;
    thread_id thread = spawn_thread(probe_thread, "probe", B_NORMAL_PRIORITY, &probe);
    ASSERT_GT(thread, 0);
    // Spawned threads start suspended.
    snooze(20000);
    // Still 0 after 20 ms: the thread function has not run.
    EXPECT_EQ(0, probe.seenId);
    thread_info info;
    ASSERT_EQ(B_OK, get_thread_info(thread, &info));
    EXPECT_EQ(B_THREAD_SUSPENDED, info.state);

    ASSERT_EQ(B_OK, resume_thread(thread));
    status_t exitValue = 0;
    ASSERT_EQ(B_OK, wait_for_thread(thread, &exitValue));
    EXPECT_EQ(4711, exitValue);
    EXPECT_EQ(thread, probe.seenId);

    // Once its end has been seen, the id names nothing.
    EXPECT_EQ(B_BAD_THREAD_ID, wait_for_thread(thread, &exitValue));
    EXPECT_EQ(B_BAD_THREAD_ID, get_thread_info(thread, &info));
    EXPECT_EQ(B_BAD_THREAD_ID, resume_thread(thread));
}

TEST(Thread, WaitStartsAThreadThatWasNeverResumed)
{
    Watchdog watchdog;
    ThreadProbe probe;
    // A negative result shows that the exit value keeps its sign and stays apart from the status
    // wait_for_thread returns, which is B_OK here.
    probe.result = -12;
    thread_id thread = spawn_thread(probe_thread, "never resumed", B_LOW_PRIORITY, &probe);
    ASSERT_GT(thread, 0);
    status_t exitValue = 0;
    ASSERT_EQ(B_OK, wait_for_thread(thread, &exitValue));
    EXPECT_EQ(-12, exitValue);
    EXPECT_EQ(thread, probe.seenId);
}

TEST(Thread, ResultOfAThreadThatEndedBeforeTheWaitIsKept)
{
    Watchdog watchdog;
    ThreadProbe probe;
    probe.result = 99;
    // The loop below finds the thread by name, so no other live thread may be called "quick".
    thread_id thread = spawn_thread(probe_thread, "quick", B_NORMAL_PRIORITY, &probe);
    ASSERT_EQ(B_OK, resume_thread(thread));
    // A thread that has ended is no longer found by its name.
    while (find_thread("quick") == thread)
        snooze(1000);
    status_t exitValue = 0;
    // The thread is gone from the name look-up, but its result is held until this first wait
    // collects it.
    ASSERT_EQ(B_OK, wait_for_thread(thread, &exitValue));
    EXPECT_EQ(99, exitValue);
}

TEST(Thread, InfoReportsNameAndRecordedPriority)
{
    Watchdog watchdog;
    ThreadProbe probe;
    // Holds the thread in probe_thread while its info is read and its priority changed. Without it
    // the thread could end before the first check.
    probe.go = create_sem(0, "go");
    thread_id thread = spawn_thread(probe_thread, "display thread", B_DISPLAY_PRIORITY, &probe);
    ASSERT_GT(thread, 0);
    ASSERT_EQ(B_OK, resume_thread(thread));
    while (probe.seenId == 0)
        snooze(1000);

    thread_info info;
    ASSERT_EQ(B_OK, get_thread_info(thread, &info));
    EXPECT_EQ(thread, info.thread);
    EXPECT_STREQ("display thread", info.name);
    EXPECT_EQ(B_DISPLAY_PRIORITY, info.priority);
    // The thread is at or close to its wait on go, and it is still expected to be reported as
    // running.
    EXPECT_EQ(B_THREAD_RUNNING, info.state);
    EXPECT_EQ(thread, find_thread("display thread"));
    // A running thread cannot be resumed again.
    EXPECT_EQ(B_BAD_THREAD_STATE, resume_thread(thread));

    // On success the call returns the former priority, not B_OK. The new one shows up in the info
    // read next.
    EXPECT_EQ(B_DISPLAY_PRIORITY, set_thread_priority(thread, B_URGENT_PRIORITY));
    ASSERT_EQ(B_OK, get_thread_info(thread, &info));
    EXPECT_EQ(B_URGENT_PRIORITY, info.priority);

    release_sem(probe.go);
    ASSERT_EQ(B_OK, wait_for_thread(thread, NULL));
    EXPECT_EQ(B_NAME_NOT_FOUND, find_thread("display thread"));
    delete_sem(probe.go);
}

TEST(Thread, PublishedPriorities)
{
    // Compares the names with plain numbers, so a changed constant fails here even if the code
    // built on it is consistent with itself.
    const struct {
        int32 value;
        int32 expected;
    } priorities[] = {
        {B_LOW_PRIORITY, 5},
        {B_NORMAL_PRIORITY, 10},
        {B_DISPLAY_PRIORITY, 15},
        {B_URGENT_DISPLAY_PRIORITY, 20},
        {B_REAL_TIME_DISPLAY_PRIORITY, 100},
        {B_URGENT_PRIORITY, 110},
        {B_REAL_TIME_PRIORITY, 120},
    };
    for (const auto& priority : priorities)
        EXPECT_EQ(priority.expected, priority.value);
}

TEST(Thread, UnknownIdsAndBadArguments)
{
    Watchdog watchdog;
    EXPECT_EQ(B_BAD_VALUE, spawn_thread(NULL, "no function", B_NORMAL_PRIORITY, NULL));
    // The large id still fits an int32 and is taken to belong to no thread.
    const thread_id unknown[] = {0, -1, 2000000000};
    for (thread_id id : unknown) {
        thread_info info;
        EXPECT_EQ(B_BAD_THREAD_ID, resume_thread(id)) << id;
        EXPECT_EQ(B_BAD_THREAD_ID, wait_for_thread(id, NULL)) << id;
        EXPECT_EQ(B_BAD_THREAD_ID, get_thread_info(id, &info)) << id;
        EXPECT_EQ(B_BAD_THREAD_ID, set_thread_priority(id, B_LOW_PRIORITY)) << id;
    }
    EXPECT_EQ(B_NAME_NOT_FOUND, find_thread("no thread has this name"));
}

TEST(Thread, TheCallingThreadHasAnIdAndCannotWaitForItself)
{
    Watchdog watchdog;
    // This thread was not made by spawn_thread; it still has an id that
    // stays the same and that get_thread_info knows.
    thread_id self = find_thread(NULL);
    ASSERT_GT(self, 0);
    EXPECT_EQ(self, find_thread(NULL));
    thread_info info;
    ASSERT_EQ(B_OK, get_thread_info(self, &info));
    EXPECT_EQ(B_THREAD_RUNNING, info.state);
    EXPECT_EQ(B_NORMAL_PRIORITY, info.priority);
    // A thread waiting for its own end would block for ever, so the call must refuse at once.
    EXPECT_EQ(B_NOT_ALLOWED, wait_for_thread(self, NULL));
}

TEST(Thread, TwoWaitersBothGetTheResult)
{
    Watchdog watchdog;
    ThreadProbe probe;
    // Keeps the worker alive until both waits have had time to begin.
    probe.go = create_sem(0, "go");
    probe.result = 7;
    thread_id worker = spawn_thread(probe_thread, "worker", B_NORMAL_PRIORITY, &probe);
    ASSERT_EQ(B_OK, resume_thread(worker));

    struct Waiter {
        thread_id worker;
        status_t exitValue = 0;
        status_t result = B_ERROR;
    } waiter{worker};
    thread_id other = spawn_thread(
        [](void* data) -> int32 {
            auto waiter = static_cast<Waiter*>(data);
            waiter->result = wait_for_thread(waiter->worker, &waiter->exitValue);
            return 0;
        },
        "second waiter", B_NORMAL_PRIORITY, &waiter);
    ASSERT_EQ(B_OK, resume_thread(other));
    // Give the second waiter time to start waiting; the main thread
    // releases the worker from a helper so that it can wait itself.
    struct Release {
        sem_id go;
    } release{probe.go};
    thread_id releaser = spawn_thread(
        [](void* data) -> int32 {
            snooze(50000);
            return release_sem(static_cast<Release*>(data)->go);
        },
        "releaser", B_NORMAL_PRIORITY, &release);
    ASSERT_EQ(B_OK, resume_thread(releaser));

    status_t exitValue = 0;
    // Kept instead of asserted at once: an early return would leave the other threads using
    // structs on this stack, and either of two results is allowed.
    status_t result = wait_for_thread(worker, &exitValue);
    ASSERT_EQ(B_OK, wait_for_thread(other, NULL));
    ASSERT_EQ(B_OK, wait_for_thread(releaser, NULL));
    // Every thread that was waiting when the worker ended gets its result.
    // One that only came after the id was given up finds it unknown, as
    // on the platform; with the pause above that is the rare case.
    EXPECT_TRUE(result == B_OK || result == B_BAD_THREAD_ID) << result;
    EXPECT_TRUE(waiter.result == B_OK || waiter.result == B_BAD_THREAD_ID) << waiter.result;
    EXPECT_TRUE(result == B_OK || waiter.result == B_OK);
    // The exit value means something only if the wait succeeded.
    if (result == B_OK) {
        EXPECT_EQ(7, exitValue);
    }
    if (waiter.result == B_OK) {
        EXPECT_EQ(7, waiter.exitValue);
    }
    delete_sem(probe.go);
}

TEST(Time, SystemTimeIsMonotonicAndSnoozeSleepsAtLeastItsTime)
{
    Watchdog watchdog;
    bigtime_t before = system_time();
    EXPECT_GT(before, 0);
    EXPECT_EQ(B_OK, snooze(20000));
    bigtime_t after = system_time();
    EXPECT_GE(after - before, 20000);

    // Takes a moment, not a duration: 10 ms after the time just read.
    EXPECT_EQ(B_OK, snooze_until(after + 10000, B_SYSTEM_TIMEBASE));
    EXPECT_GE(system_time(), after + 10000);
    // The time given has passed already, which alone would be B_OK, as the next check shows. The
    // error therefore comes from the unknown time base.
    EXPECT_EQ(B_BAD_VALUE, snooze_until(after, 1));
    // Sleeping until a moment that has passed, or for nothing, returns.
    EXPECT_EQ(B_OK, snooze_until(0, B_SYSTEM_TIMEBASE));
    EXPECT_EQ(B_OK, snooze(0));
    EXPECT_EQ(B_OK, snooze(-5));
}
