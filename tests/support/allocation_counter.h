// Counts every allocation and release of the process while a test asks for
// it: through the sanitizers' allocation hooks in the instrumented builds,
// and by standing in front of the C library's malloc family otherwise
// (operator new ends up there too, and so do the allocations of plug-ins
// the test loads). Include it in exactly one source file of a test program.
#ifndef TRELK_TEST_ALLOCATION_COUNTER_H
#define TRELK_TEST_ALLOCATION_COUNTER_H

#include <atomic>
#include <cstddef>

namespace allocation_counter {

inline std::atomic<bool> gCounting{false};
inline std::atomic<long> gAllocations{0};
inline std::atomic<long> gReleases{0};
// Set on a thread, its own allocations are counted whatever gCounting
// says, into gThreadAllocations: a test counts one thread (an audio
// callback) while the process's other threads go about their work.
inline thread_local bool tCountThisThread = false;
inline std::atomic<long> gThreadAllocations{0};

inline void count_allocation()
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (tCountThisThread)
        gThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline void count_release(const volatile void* block)
{
    if (block != nullptr && gCounting.load(std::memory_order_relaxed))
        gReleases.fetch_add(1, std::memory_order_relaxed);
}

// Counts from construction to Stop or destruction.
class Counting {
public:
    Counting()
    {
        gAllocations = 0;
        gReleases = 0;
        gCounting = true;
    }
    ~Counting() { Stop(); }
    void Stop() { gCounting = false; }
    long Allocations() const { return gAllocations.load(); }
    long Releases() const { return gReleases.load(); }
};

} // namespace allocation_counter

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRELK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TRELK_TEST_SANITIZED 1
#endif

#ifdef TRELK_TEST_SANITIZED

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));

namespace allocation_counter {
inline void on_allocation(const volatile void*, size_t)
{
    count_allocation();
}
inline const int kHooksInstalled
    = __sanitizer_install_malloc_and_free_hooks(on_allocation, count_release);
} // namespace allocation_counter

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size)
{
    allocation_counter::count_allocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    allocation_counter::count_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    if (block != nullptr)
        allocation_counter::count_release(block);
    if (size != 0 || block == nullptr)
        allocation_counter::count_allocation();
    return __libc_realloc(block, size);
}

void free(void* block)
{
    allocation_counter::count_release(block);
    __libc_free(block);
}
}

namespace allocation_counter {
inline const int kHooksInstalled = 1;
}

#endif

#endif // TRELK_TEST_ALLOCATION_COUNTER_H
