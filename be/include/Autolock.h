// BAutolock: holds a BLocker or a BLooper locked for its own lifetime.
#ifndef _AUTOLOCK_H
#define _AUTOLOCK_H

#include <Locker.h>

class BLooper;

class BAutolock {
public:
    BAutolock(BLocker* locker);
    BAutolock(BLocker& locker);
    BAutolock(BLooper* looper);
    ~BAutolock();

    // Whether the lock was obtained (and not yet given back).
    bool IsLocked();
    // Gives the lock back before the end of the scope.
    void Unlock();

private:
    BAutolock(const BAutolock&) = delete;
    BAutolock& operator=(const BAutolock&) = delete;

    BLocker* fLocker;
    BLooper* fLooper;
    bool fIsLocked;
};

#endif // _AUTOLOCK_H
