// BLocker, BAutolock and the recursive lock both they and BLooper use: a
// mutex, a condition variable, the owning thread and a nesting count.
#include <Autolock.h>
#include <Locker.h>
#include <Looper.h>

#include "RecursiveLock.h"
#include "../kernel/KernelPrivate.h"

#include <cstdio>

namespace BPrivate {

// Gives each thread nested ownership of a lock that can be destroyed while others wait for it.
// Lock() records the caller as owner or sleeps on the condition variable until the owner is
// cleared or the lock is killed; Unlock() clears the owner once the nesting count is back at zero.
// All of this state is read and written under fMutex. BLocker supplies the calling thread's id and
// holds one reference, and BAutolock ties one successful Lock() to one Unlock() on a locker or
// looper.
status_t RecursiveLock::Lock(thread_id self, bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(fMutex);
    if (fDead)
        return B_BAD_SEM_ID;
    // A nested lock raises only fCount, so fRequests counts each holding or waiting thread once.
    if (fOwner == self) {
        fCount++;
        return B_OK;
    }
    fRequests++;
    auto free = [this] { return fDead || fOwner < 0; };
    bool obtained;
    // Timeouts from kForeverAfter upwards wait without a deadline, so they never reach the
    // addition below.
    if (timeout == B_INFINITE_TIMEOUT || timeout >= kForeverAfter) {
        fReleased.wait(lock, free);
        obtained = true;
    } else if (timeout <= 0) {
        // With no time to wait, the condition is tested once and the thread never sleeps.
        obtained = free();
    } else {
        obtained = fReleased.wait_until(lock,
            steady_from_system_time(system_time() + timeout), free);
    }
    // Must come before ownership is taken: a kill also satisfies the wait condition, even while
    // another thread still owns the lock.
    if (fDead) {
        fRequests--;
        return B_BAD_SEM_ID;
    }
    if (!obtained) {
        fRequests--;
        return timeout <= 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
    }
    fOwner = self;
    fCount = 1;
    return B_OK;
}

bool RecursiveLock::Unlock(thread_id self)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (fOwner != self || fCount <= 0)
        return false;
    // After three Lock() calls, the first two Unlock() calls only lower the count; the third frees
    // the lock and wakes one waiter.
    if (--fCount == 0) {
        fOwner = -1;
        fRequests--;
        fReleased.notify_one();
    }
    return true;
}

int32 RecursiveLock::UnlockFully(thread_id self)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (fOwner != self)
        return 0;
    const int32 count = fCount;
    fCount = 0;
    fOwner = -1;
    fRequests--;
    fReleased.notify_one();
    return count;
}

void RecursiveLock::Kill()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fDead = true;
    fReleased.notify_all();
}

bool RecursiveLock::IsLockedBy(thread_id thread) const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return !fDead && fOwner == thread;
}

thread_id RecursiveLock::Owner() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fOwner;
}

int32 RecursiveLock::CountLocks() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fCount;
}

int32 RecursiveLock::CountRequests() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fRequests;
}

} // namespace BPrivate

BLocker::BLocker()
    : fLock(new BPrivate::RecursiveLock)
{
}

BLocker::BLocker(const char* /*name*/)
    : fLock(new BPrivate::RecursiveLock)
{
}

BLocker::BLocker(bool /*benaphoreStyle*/)
    : fLock(new BPrivate::RecursiveLock)
{
}

BLocker::BLocker(const char* /*name*/, bool /*benaphoreStyle*/)
    : fLock(new BPrivate::RecursiveLock)
{
}

BLocker::~BLocker()
{
    // Killing comes first so that waiters wake and fail; each holds its own reference, and whoever
    // drops the last one deletes the lock.
    fLock->Kill();
    fLock->ReleaseReference();
}

status_t BLocker::InitCheck() const
{
    return B_OK;
}

bool BLocker::Lock()
{
    return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    const thread_id self = find_thread(NULL);
    BPrivate::RecursiveLock* lock = fLock;
    // The reference keeps the lock alive should this locker be deleted
    // while we wait; we do not touch the locker itself after this.
    lock->AcquireReference();
    const status_t result = lock->Lock(self, timeout);
    lock->ReleaseReference();
    return result;
}

void BLocker::Unlock()
{
    if (!fLock->Unlock(find_thread(NULL)))
        std::fprintf(stderr, "BLocker::Unlock: the calling thread does not hold the lock\n");
}

thread_id BLocker::LockingThread() const
{
    return fLock->Owner();
}

bool BLocker::IsLocked() const
{
    return fLock->IsLockedBy(find_thread(NULL));
}

int32 BLocker::CountLocks() const
{
    return fLock->CountLocks();
}

// Includes the holder: one owner and two waiters give 3, however deeply the owner has nested.
int32 BLocker::CountLockRequests() const
{
    return fLock->CountRequests();
}

BAutolock::BAutolock(BLocker* locker)
    : fLocker(locker),
      fLooper(NULL),
      fIsLocked(locker != NULL && locker->Lock())
{
}

BAutolock::BAutolock(BLocker& locker)
    : fLocker(&locker),
      fLooper(NULL),
      fIsLocked(locker.Lock())
{
}

BAutolock::BAutolock(BLooper* looper)
    : fLocker(NULL),
      fLooper(looper),
      fIsLocked(looper != NULL && looper->Lock())
{
}

BAutolock::~BAutolock()
{
    Unlock();
}

bool BAutolock::IsLocked()
{
    return fIsLocked;
}

void BAutolock::Unlock()
{
    if (!fIsLocked)
        return;
    // Cleared before releasing, so the destructor does nothing after an explicit Unlock().
    fIsLocked = false;
    if (fLooper != NULL)
        fLooper->Unlock();
    else
        fLocker->Unlock();
}
