// Helpers shared by the kernel kit's sources; not a public header.
#ifndef _KERNEL_PRIVATE_H
#define _KERNEL_PRIVATE_H

#include <OS.h>

#include <chrono>
#include <cstring>
#include <map>

namespace BPrivate {

// Hands out positive ids in increasing order, wrapping to 1 after the
// largest int32 and skipping ids still in use, so that a stale id stays
// invalid for as long as possible instead of naming a newer object.
template <typename Map>
int32 next_free_id(const Map& inUse, int32& next)
{
    for (;;) {
        int32 id = next;
        next = next == INT32_MAX ? 1 : next + 1;
        if (inUse.find(id) == inUse.end())
            return id;
    }
}

// Copies a name into a fixed B_OS_NAME_LENGTH buffer, cutting it and
// always ending it with a NUL.
inline void copy_os_name(char* target, const char* name)
{
    size_t length = 0;
    if (name != nullptr) {
        length = strnlen(name, B_OS_NAME_LENGTH - 1);
        std::memcpy(target, name, length);
    }
    target[length] = '\0';
}

// The standard clock that system_time() reads (both are CLOCK_MONOTONIC).
inline std::chrono::steady_clock::time_point steady_from_system_time(bigtime_t time)
{
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(time));
}

// Deadlines further away than this are waited for without a time limit;
// this keeps the clock arithmetic far from overflow.
constexpr bigtime_t kForeverAfter = 100LL * 365 * 24 * 3600 * 1000000;

} // namespace BPrivate

#endif // _KERNEL_PRIVATE_H
