// The rendering path allocates nothing and takes no lock after its first
// block, while another thread sends notes (which allocate and lock nothing
// either). This program interposes the C allocator, the global operator new
// and the POSIX lock calls, and counts the calls made by a thread while it
// is armed. The sanitizer builds bring their own allocator and lock
// interceptors, so there the test is skipped.

#include <gtest/gtest.h>

#include "watchdog.h"

#include "TestInstrumentAccess.h"
#include "VSTInstrument.h"

#include <atomic>
#include <thread>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNTING 1

#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace {

// Plain TLS without a constructor, so that the allocator may read it from
// the first call on.
__thread int tArmed = 0;
std::atomic<int> sAllocations{0};
std::atomic<int> sLocks{0};

void
count_allocation()
{
    if (tArmed != 0)
        sAllocations.fetch_add(1, std::memory_order_relaxed);
}

void
count_lock()
{
    if (tArmed != 0)
        sLocks.fetch_add(1, std::memory_order_relaxed);
}

template<typename F>
F
real(F& function, const char* name)
{
    if (function == nullptr)
        function = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return function;
}

} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);

void*
malloc(size_t size)
{
    count_allocation();
    return __libc_malloc(size);
}

void*
calloc(size_t count, size_t size)
{
    count_allocation();
    return __libc_calloc(count, size);
}

void*
realloc(void* pointer, size_t size)
{
    count_allocation();
    return __libc_realloc(pointer, size);
}

void
free(void* pointer)
{
    __libc_free(pointer);
}

int
posix_memalign(void** pointer, size_t alignment, size_t size)
{
    count_allocation();
    *pointer = __libc_memalign(alignment, size);
    return *pointer != nullptr ? 0 : ENOMEM;
}

void*
aligned_alloc(size_t alignment, size_t size)
{
    count_allocation();
    return __libc_memalign(alignment, size);
}

typedef int (*mutex_func)(pthread_mutex_t*);
typedef int (*rwlock_func)(pthread_rwlock_t*);
typedef int (*spin_func)(pthread_spinlock_t*);
typedef int (*sem_func)(sem_t*);
static mutex_func sMutexLock, sMutexTryLock;
static rwlock_func sReadLock, sWriteLock;
static spin_func sSpinLock;
static sem_func sSemWait;

int
pthread_mutex_lock(pthread_mutex_t* mutex)
{
    count_lock();
    return real(sMutexLock, "pthread_mutex_lock")(mutex);
}

int
pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    count_lock();
    return real(sMutexTryLock, "pthread_mutex_trylock")(mutex);
}

int
pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    count_lock();
    return real(sReadLock, "pthread_rwlock_rdlock")(lock);
}

int
pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    count_lock();
    return real(sWriteLock, "pthread_rwlock_wrlock")(lock);
}

int
pthread_spin_lock(pthread_spinlock_t* lock)
{
    count_lock();
    return real(sSpinLock, "pthread_spin_lock")(lock);
}

int
sem_wait(sem_t* sem)
{
    count_lock();
    return real(sSemWait, "sem_wait")(sem);
}
} // extern "C"

void*
operator new(size_t size)
{
    count_allocation();
    void* pointer = __libc_malloc(size != 0 ? size : 1);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

void*
operator new[](size_t size)
{
    return operator new(size);
}

void*
operator new(size_t size, const std::nothrow_t&) noexcept
{
    count_allocation();
    return __libc_malloc(size != 0 ? size : 1);
}

void*
operator new[](size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

void
operator delete(void* pointer) noexcept
{
    __libc_free(pointer);
}

void
operator delete[](void* pointer) noexcept
{
    __libc_free(pointer);
}

void
operator delete(void* pointer, size_t) noexcept
{
    __libc_free(pointer);
}

void
operator delete[](void* pointer, size_t) noexcept
{
    __libc_free(pointer);
}

void
operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}

void
operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}

#endif

namespace {

// Arms the counters for the calling thread while in scope.
struct Armed {
#ifdef COUNTING
    Armed() { tArmed = 1; }
    ~Armed() { tArmed = 0; }
#endif
};

} // namespace

#ifdef COUNTING
// The counters themselves work: an allocation and a lock made while armed
// are seen, and nothing is counted while disarmed.
TEST(Allocation, CountersSeeAllocationsAndLocks)
{
    int allocations = sAllocations.load();
    int locks = sLocks.load();
    void* pointer;
    {
        Armed armed;
        pointer = malloc(16);
        free(pointer);
        int* number = new int(3);
        delete number;
        BLocker locker;
        locker.Lock();
        locker.Unlock();
    }
    EXPECT_GE(sAllocations.load() - allocations, 2);
    EXPECT_GE(sLocks.load() - locks, 1);
    allocations = sAllocations.load();
    pointer = malloc(16);
    free(pointer);
    EXPECT_EQ(sAllocations.load(), allocations);
}
#endif

TEST(Allocation, RenderingAndSendingAllocateAndLockNothing)
{
#ifndef COUNTING
    GTEST_SKIP() << "the sanitizers interpose the allocator themselves";
#else
    Watchdog watchdog(60);
    for (const char* name : {"ti_synth", "ti_synth_replacing", "ti_mono", "ti_quad", "ti_17out"}) {
        SCOPED_TRACE(name);
        TestInstrumentLog log(name);
        VSTInstrumentPlugin instrument(test_instrument_path(name).c_str());
        ASSERT_NE(instrument.fEffect, nullptr);
        std::vector<float> left(1024), right(1024);
        float* channels[2] = {left.data(), right.data()};
        // The first block may set up what a thread needs once.
        instrument.SendNote(60, 1.0f, true);
        instrument.FilterFloat(channels, channels, 1024, NULL);

        int allocations = sAllocations.load();
        int locks = sLocks.load();
        int32 mark = log.Mark();
        // The two threads pace each other, never by time alone, so that
        // however they are scheduled the run has the same length and the
        // log holds it whole: the renderer goes at most two blocks per
        // command ahead of the sender, and the sender at most 64 commands
        // ahead of what the renderer has taken, so the queue never fills.
        // The last two blocks come after the last command.
        const int kCommands = 1000;
        const int kBlocks = 2 * kCommands + 2;
        std::atomic<int> sent{0};
        std::atomic<int> taken{0};
        std::thread sender([&] {
            for (int i = 0; i < kCommands; i++) {
                while (i - taken.load() >= 64)
                    std::this_thread::yield();
                {
                    Armed armed;
                    if (i % 17 == 16)
                        instrument.StopAll();
                    else if (i % 5 == 1)
                        instrument.QueueParameter(i % 4, float(i % 11) / 10.0f);
                    else if (i % 7 == 3)
                        instrument.SendMidi(0xB0, 74, uint8(i % 128));
                    else
                        instrument.SendNote(40 + i % 40, 0.8f, i % 3 != 2);
                }
                sent++;
            }
        });
        for (int block = 0; block < kBlocks; block++) {
            int ready = sent.load();
            while (block >= 2 * ready + 2) {
                std::this_thread::yield();
                ready = sent.load();
            }
            {
                Armed armed;
                instrument.FilterFloat(channels, channels, block % 2 == 0 ? 1024 : 333, NULL);
            }
            // Every command counted before the block began went to the
            // plug-in in it.
            taken = ready;
        }
        sender.join();
        EXPECT_EQ(sAllocations.load() - allocations, 0);
        EXPECT_EQ(sLocks.load() - locks, 0);

        // The notes and the parameter values did reach the plug-in
        // meanwhile.
        ASSERT_LT(log.Mark(), kTILogCapacity) << "the log filled up";
        int blocks = 0;
        for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch))
            blocks += call.opcode == effProcessEvents;
        EXPECT_GT(blocks, 0);
        EXPECT_GT(log.Calls(mark, kTICallSetParameter).size(), 0u);
    }
#endif
}

// A plug-in that asks its sample rate or block size from inside its render
// call gets its answer without the rendering thread taking a lock.
TEST(Allocation, QuestionsAskedWhileRenderingTakeNoLock)
{
#ifndef COUNTING
    GTEST_SKIP() << "the sanitizers interpose the lock calls themselves";
#else
    Watchdog watchdog(60);
    TestInstrumentLog log("ti_synth");
    VSTInstrumentPlugin instrument(test_instrument_path("ti_synth").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    std::vector<float> left(1024), right(1024);
    float* channels[2] = {left.data(), right.data()};
    instrument.FilterFloat(channels, channels, 1024, NULL);

    int32 mark = log.Mark();
    int locks = sLocks.load();
    for (int32 opcode : {audioMasterGetBlockSize, audioMasterGetSampleRate}) {
        log.SetProcessHook(instrument.fEffect, opcode);
        Armed armed;
        instrument.FilterFloat(channels, channels, 1024, NULL);
    }
    EXPECT_EQ(sLocks.load() - locks, 0);
    std::vector<TestInstrumentCall> asked = log.Calls(mark, kTICallHost);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].answer, 4096);
    EXPECT_EQ(asked[1].answer, 44100);
#endif
}
