// Kernel kit: time, semaphores and threads, in the platform's names and
// with its published values.
//
// What this maps onto and what it leaves out:
// - system_time() is CLOCK_MONOTONIC in microseconds; snooze and
//   snooze_until sleep on that clock.
// - Semaphores are our own (a mutex, a condition variable and a count per
//   semaphore) behind a table of positive ids that are not reused until the
//   id space wraps. Waiters are served in arrival order. delete_sem wakes
//   every waiter with B_BAD_SEM_ID. There are no signals here, so
//   B_CAN_INTERRUPT is accepted and has no effect.
// - Threads are POSIX threads. spawn_thread only records the thread;
//   resume_thread (or wait_for_thread, as on the platform) starts it.
//   Priorities are recorded and reported by get_thread_info but are not
//   applied to the operating system's scheduler. Threads cannot be
//   suspended once running, killed or sent data; those calls are absent.
// - Threads that were not made by spawn_thread (the main thread, threads of
//   the standard library) get an id on their first find_thread(NULL).
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>

typedef int32 area_id;
typedef int32 port_id;
typedef int32 sem_id;
typedef int32 team_id;
typedef int32 thread_id;

#define B_OS_NAME_LENGTH 32
#define B_INFINITE_TIMEOUT (9223372036854775807LL)

// Time.

enum {
    B_SYSTEM_TIMEBASE = 0
};

// Microseconds on the monotonic clock since an arbitrary start.
bigtime_t system_time();
status_t snooze(bigtime_t amount);
// Only B_SYSTEM_TIMEBASE is known; another timebase gives B_BAD_VALUE.
status_t snooze_until(bigtime_t time, int timeBase);

// Semaphores.

// Flags of acquire_sem_etc and release_sem_etc.
enum {
    B_CAN_INTERRUPT = 0x01,
    B_CHECK_PERMISSION = 0x04,
    B_KILL_CAN_INTERRUPT = 0x20,
    B_DO_NOT_RESCHEDULE = 0x02,
    B_RELATIVE_TIMEOUT = 0x08,
    B_ABSOLUTE_TIMEOUT = 0x10,
    // The platform's older name of B_RELATIVE_TIMEOUT.
    B_TIMEOUT = 0x08
};

typedef struct sem_info {
    sem_id sem;
    team_id team;
    char name[B_OS_NAME_LENGTH];
    // As on the platform, a count below zero tells how many units the
    // waiting threads still need.
    int32 count;
    thread_id latest_holder;
} sem_info;

// count must not be negative; name may be NULL and is cut to
// B_OS_NAME_LENGTH - 1 bytes.
sem_id create_sem(int32 count, const char* name);
status_t delete_sem(sem_id id);
status_t acquire_sem(sem_id id);
// With B_RELATIVE_TIMEOUT, timeout is a duration (0: do not wait, giving
// B_WOULD_BLOCK); with B_ABSOLUTE_TIMEOUT it is a system_time() deadline
// (one that has passed gives B_TIMED_OUT at once). B_INFINITE_TIMEOUT waits
// for ever. Both flags at once are B_BAD_VALUE.
status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id id);
status_t release_sem_etc(sem_id id, int32 count, uint32 flags);
status_t get_sem_count(sem_id id, int32* threadCount);
status_t get_sem_info(sem_id id, sem_info* info);

// Threads.

typedef int32 (*thread_func)(void*);

enum {
    B_IDLE_PRIORITY = 0,
    B_LOWEST_ACTIVE_PRIORITY = 1,
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
    B_URGENT_PRIORITY = 110,
    B_REAL_TIME_PRIORITY = 120
};

typedef enum {
    B_THREAD_RUNNING = 1,
    B_THREAD_READY,
    B_THREAD_RECEIVING,
    B_THREAD_ASLEEP,
    B_THREAD_SUSPENDED,
    B_THREAD_WAITING
} thread_state;

typedef struct thread_info {
    thread_id thread;
    team_id team;
    char name[B_OS_NAME_LENGTH];
    // B_THREAD_SUSPENDED until the thread is started, then
    // B_THREAD_RUNNING; this layer does not see finer states.
    thread_state state;
    int32 priority;
} thread_info;

// Records a thread that starts when resume_thread or wait_for_thread is
// called for it. B_BAD_VALUE for a NULL function. Priorities outside
// B_LOWEST_ACTIVE_PRIORITY to B_REAL_TIME_PRIORITY are clamped into that
// range, here and in set_thread_priority.
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
// B_BAD_THREAD_STATE for a thread that was already started.
status_t resume_thread(thread_id thread);
// Starts the thread if it was never resumed, waits until its function
// returns and gives its result. Once a thread's end has been waited for,
// its id is unknown (B_BAD_THREAD_ID). A thread cannot wait for itself
// (B_NOT_ALLOWED).
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// NULL: the calling thread. Otherwise the first live thread with that
// name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
status_t get_thread_info(thread_id thread, thread_info* info);
// Records a new priority and returns the previous one.
status_t set_thread_priority(thread_id thread, int32 newPriority);

#endif // _OS_H
