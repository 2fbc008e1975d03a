// A lock-free ring of items between exactly one producer thread and one
// consumer thread, of a fixed capacity given at construction. Neither side
// ever waits or allocates: a producer that finds the ring full is told so
// (and drops what did not fit), a consumer that finds it empty gets
// nothing. The real-time audio thread is always the side that must not
// wait; the other side polls.
#ifndef TRELK_SPSC_RING_H
#define TRELK_SPSC_RING_H

#include <atomic>
#include <cstddef>
#include <memory>

template <typename T>
class SpscRing {
public:
    // Holds capacity items (at least 1).
    explicit SpscRing(size_t capacity)
        : fCapacity(capacity < 1 ? 1 : capacity), fItems(new T[fCapacity + 1])
    {
    }

    size_t Capacity() const { return fCapacity; }

    // Producer: appends up to count items; returns how many fit.
    size_t Push(const T* items, size_t count)
    {
        const size_t write = fWrite.load(std::memory_order_relaxed);
        const size_t read = fRead.load(std::memory_order_acquire);
        const size_t room = fCapacity - _Used(read, write);
        if (count > room)
            count = room;
        size_t at = write;
        for (size_t i = 0; i < count; i++) {
            fItems[at] = items[i];
            at = at == fCapacity ? 0 : at + 1;
        }
        fWrite.store(at, std::memory_order_release);
        return count;
    }

    bool Push(const T& item) { return Push(&item, 1) == 1; }

    // Consumer: takes up to count items into items; returns how many.
    size_t Pop(T* items, size_t count)
    {
        const size_t read = fRead.load(std::memory_order_relaxed);
        const size_t write = fWrite.load(std::memory_order_acquire);
        const size_t used = _Used(read, write);
        if (count > used)
            count = used;
        size_t at = read;
        for (size_t i = 0; i < count; i++) {
            items[i] = fItems[at];
            at = at == fCapacity ? 0 : at + 1;
        }
        fRead.store(at, std::memory_order_release);
        return count;
    }

    bool Pop(T* item) { return Pop(item, 1) == 1; }

    // Either side: the items waiting (exact for the consumer, a lower bound
    // for the producer's room).
    size_t Size() const
    {
        return _Used(fRead.load(std::memory_order_acquire),
            fWrite.load(std::memory_order_acquire));
    }

private:
    // One slot stays empty, so that a full ring and an empty one differ.
    size_t _Used(size_t read, size_t write) const
    {
        return write >= read ? write - read : write + fCapacity + 1 - read;
    }

    const size_t fCapacity;
    std::unique_ptr<T[]> fItems;
    // Each index is written by one side only.
    alignas(64) std::atomic<size_t> fWrite{0};
    alignas(64) std::atomic<size_t> fRead{0};
};

#endif
