// The futex words of the bridge's shared segment. See VSTBridge.h. The
// words live in memory two processes map, so the futex calls are the
// shared (not the process-private) ones.

#include "VSTBridge.h"

#include <OS.h>

#include <errno.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

const char* const kBridgeProgramName = "trelk-vsti-bridge";

namespace {

std::atomic_ref<uint32>
atomic(uint32& field)
{
    return std::atomic_ref<uint32>(field);
}

long
futex(uint32* address, int operation, uint32 value, const struct timespec* timeout)
{
    return syscall(SYS_futex, address, operation, value, timeout, NULL, 0);
}

inline void
relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void
bridge_post(BridgeWord* word)
{
    // Sequentially consistent on both sides: the poster bumps, then looks
    // for sleepers; a sleeper counts itself, then looks at the value. One
    // of the two always sees the other, so no wake-up is lost.
    atomic(word->value).fetch_add(1);
    if (atomic(word->sleepers).load() > 0)
        futex(&word->value, FUTEX_WAKE, INT32_MAX, NULL);
}

uint32
bridge_load(BridgeWord* word)
{
    return atomic(word->value).load(std::memory_order_acquire);
}

void
bridge_wake_all(BridgeWord* word)
{
    futex(&word->value, FUTEX_WAKE, INT32_MAX, NULL);
}

bridge_wait
bridge_wait_for(BridgeWord* word, uint32 seen, bigtime_t deadline, bigtime_t spinMicroseconds)
{
    std::atomic_ref<uint32> value = atomic(word->value);
    if (value.load(std::memory_order_acquire) != seen)
        return kWaitChanged;
    if (spinMicroseconds > 0) {
        // The other side usually answers within microseconds: a short spin
        // saves the two system calls and the scheduler's wake-up delay.
        bigtime_t spinEnd = system_time() + spinMicroseconds;
        for (;;) {
            for (int i = 0; i < 64; i++) {
                if (value.load(std::memory_order_acquire) != seen)
                    return kWaitChanged;
                relax();
            }
            if (system_time() >= spinEnd)
                break;
            // The side we wait for may have been woken onto this very
            // processor: it runs meanwhile, instead of after the spin.
            sched_yield();
        }
    }
    for (;;) {
        atomic(word->sleepers).fetch_add(1);
        if (value.load() != seen) {
            atomic(word->sleepers).fetch_sub(1);
            return kWaitChanged;
        }
        struct timespec* timeout = NULL;
        struct timespec left;
        if (deadline != B_INFINITE_TIMEOUT) {
            bigtime_t remaining = deadline - system_time();
            if (remaining <= 0) {
                atomic(word->sleepers).fetch_sub(1);
                return kWaitTimedOut;
            }
            left.tv_sec = time_t(remaining / 1000000);
            left.tv_nsec = long(remaining % 1000000) * 1000;
            timeout = &left;
        }
        futex(&word->value, FUTEX_WAIT, seen, timeout);
        atomic(word->sleepers).fetch_sub(1);
        if (value.load(std::memory_order_acquire) != seen)
            return kWaitChanged;
    }
}

int32
bridge_text_extent(const char* buffer, int32 room)
{
    int32 extent = room;
    while (extent > 0 && static_cast<unsigned char>(buffer[extent - 1]) == kBridgeTextFill)
        extent--;
    return extent;
}
