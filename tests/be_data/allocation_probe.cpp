// Replacement operator new/delete that note the largest request while an
// AllocationProbe is alive. Plain malloc underneath, so the sanitizers
// still see every block.
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A count, not a flag, so that recording goes on until the last of several overlapping probes is
// gone.
std::atomic<int> gProbes{0};
std::atomic<size_t> gLargest{0};

void* allocate(size_t size)
{
    if (gProbes.load(std::memory_order_relaxed) > 0) {
        size_t seen = gLargest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen with the value now stored, so the loop ends either with
        // size written or with a record at least as large: against a record of 100, a request for
        // 80 writes nothing.
        while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which the next check would take for exhaustion; asking for 1 byte
    // gives operator new the non-null pointer it owes its caller.
    void* block = malloc(size > 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

AllocationProbe::AllocationProbe()
{
    gLargest = 0;
    gProbes++;
}

AllocationProbe::~AllocationProbe()
{
    gProbes--;
}

size_t AllocationProbe::Largest() const
{
    return gLargest.load();
}

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    free(block);
}

void operator delete[](void* block) noexcept
{
    free(block);
}

void operator delete(void* block, size_t) noexcept
{
    free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    free(block);
}
