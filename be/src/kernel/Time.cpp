// system_time, snooze and snooze_until over CLOCK_MONOTONIC.
#include <OS.h>

#include <cerrno>
#include <ctime>

bigtime_t system_time()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

status_t snooze_until(bigtime_t time, int timeBase)
{
    if (timeBase != B_SYSTEM_TIMEBASE)
        return B_BAD_VALUE;
    if (time < 0)
        time = 0;
    timespec until;
    until.tv_sec = time_t(time / 1000000);
    until.tv_nsec = long(time % 1000000) * 1000;
    // An absolute deadline makes a sleep interrupted by a signal resume
    // for just the remaining time.
    int error;
    do {
        error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    } while (error == EINTR);
    return be_error_from_errno(error);
}

status_t snooze(bigtime_t amount)
{
    if (amount <= 0)
        return B_OK;
    bigtime_t now = system_time();
    if (amount > INT64_MAX - now)
        amount = INT64_MAX - now;
    return snooze_until(now + amount, B_SYSTEM_TIMEBASE);
}
