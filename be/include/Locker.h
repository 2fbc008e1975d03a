// BLocker: a recursive lock, as on the platform: the thread that holds it
// may lock it again and must unlock it as many times. It is built on a
// mutex and a condition variable, not on a semaphore, so Sem() is absent.
// Deleting a BLocker wakes the threads waiting for it with a failure.
#ifndef _LOCKER_H
#define _LOCKER_H

#include <OS.h>

namespace BPrivate {
class RecursiveLock;
}

class BLocker {
public:
    // benaphoreStyle is a performance choice of the platform; it is
    // accepted and has no effect here.
    BLocker();
    BLocker(const char* name);
    BLocker(bool benaphoreStyle);
    BLocker(const char* name, bool benaphoreStyle);
    virtual ~BLocker();

    status_t InitCheck() const;

    // False only when the locker is deleted while the caller waits.
    bool Lock();
    // A relative time-out: B_TIMED_OUT when it passes, B_WOULD_BLOCK for a
    // time-out of 0 when another thread holds the lock; B_INFINITE_TIMEOUT
    // waits for ever.
    status_t LockWithTimeout(bigtime_t timeout);
    // Only the holder may unlock; from any other thread this does nothing
    // but print a warning on standard error.
    void Unlock();

    // The thread holding the lock, or -1.
    thread_id LockingThread() const;
    // True when the calling thread holds the lock.
    bool IsLocked() const;
    // How many times the holder has locked it.
    int32 CountLocks() const;
    // Threads holding or waiting for the lock.
    int32 CountLockRequests() const;

private:
    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;

    // Shared with the threads waiting in Lock(), so that deleting the
    // locker under them is safe.
    BPrivate::RecursiveLock* fLock;
};

#endif // _LOCKER_H
