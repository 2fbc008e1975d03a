// BMessenger: the address of a handler in a looper of this process. It
// names the looper by a token in the registry of live loopers, so a
// messenger whose looper has quit fails with B_BAD_PORT_ID instead of
// touching freed memory. Synchronous replies and other teams are not
// supported.
#ifndef _MESSENGER_H
#define _MESSENGER_H

#include <OS.h>

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
    // An invalid messenger.
    BMessenger();
    // The handler in its looper (looper may be given; it must then be the
    // handler's, else B_MISMATCHED_VALUES), or with handler NULL the
    // preferred handler of the looper. B_BAD_HANDLER for a handler in no
    // looper, B_BAD_VALUE when neither is given. result may be NULL.
    BMessenger(const BHandler* handler, const BLooper* looper = NULL, status_t* result = NULL);
    BMessenger(const BMessenger& other);
    ~BMessenger();

    BMessenger& operator=(const BMessenger& other);
    bool operator==(const BMessenger& other) const;
    bool operator!=(const BMessenger& other) const;

    // Every target is in this process.
    bool IsTargetLocal() const;
    // The handler (NULL for the preferred handler) and, through looper,
    // the looper, or NULL for both once the looper is gone.
    BHandler* Target(BLooper** looper) const;
    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    // Copies the message into the target's queue. timeout bounds the wait
    // for room in a full queue (0: B_WOULD_BLOCK at once; B_TIMED_OUT when
    // it passes). B_BAD_PORT_ID when the looper is gone or the messenger is
    // invalid. replyTo is accepted and not used: there are no replies.
    status_t SendMessage(uint32 command, BHandler* replyTo = NULL) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = NULL,
        bigtime_t timeout = B_INFINITE_TIMEOUT) const;

    // True while the target's looper exists.
    bool IsValid() const;

private:
    BHandler* fHandler;
    int32 fHandlerToken;
    int32 fLooperToken;
};

#endif // _MESSENGER_H
