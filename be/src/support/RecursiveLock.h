// The recursive lock behind BLocker and BLooper; not a public header.
// It is reference counted so that threads waiting in Lock() keep it alive
// while its owner (a locker or a looper) is deleted: Kill() wakes them with
// a failure instead of leaving them on a destroyed condition variable.
#ifndef _RECURSIVE_LOCK_H
#define _RECURSIVE_LOCK_H

#include <OS.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace BPrivate {

class RecursiveLock {
public:
    RecursiveLock() = default;

    void AcquireReference() { fReferences.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseReference()
    {
        if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // timeout is relative, or B_INFINITE_TIMEOUT. B_OK, B_WOULD_BLOCK (0
    // and held elsewhere), B_TIMED_OUT, or B_BAD_SEM_ID once killed.
    status_t Lock(thread_id self, bigtime_t timeout);
    // False when self does not hold the lock.
    bool Unlock(thread_id self);
    // Gives up every nested lock of self; returns how many there were.
    int32 UnlockFully(thread_id self);
    // Marks the lock dead and wakes every waiter.
    void Kill();

    bool IsLockedBy(thread_id thread) const;
    thread_id Owner() const;
    int32 CountLocks() const;
    int32 CountRequests() const;

private:
    ~RecursiveLock() = default;

    mutable std::mutex fMutex;
    std::condition_variable fReleased;
    thread_id fOwner = -1;
    int32 fCount = 0;
    int32 fRequests = 0;
    bool fDead = false;
    std::atomic<int32> fReferences{1};
};

} // namespace BPrivate

#endif // _RECURSIVE_LOCK_H
