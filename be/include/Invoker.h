// BInvoker: a message and the target it is sent to, the mix-in of every
// control and menu item. The invoker owns its message; Invoke sends a copy
// through a BMessenger, so the message reaches the target's looper and is
// handled on that looper's thread.
#ifndef _INVOKER_H
#define _INVOKER_H

#include <Messenger.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = NULL);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    // Takes ownership of message and deletes the one held before.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const { return fMessage; }
    // The what of the message, 0 without one.
    uint32 Command() const;

    // A handler that is in no looper and no looper given leave the invoker
    // without a valid target and answer B_BAD_VALUE, as on the platform;
    // Invoke then fails until another target is set.
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = NULL);
    virtual status_t SetTarget(BMessenger messenger);
    bool IsTargetLocal() const;
    BHandler* Target(BLooper** looper = NULL) const;
    BMessenger Messenger() const { return fMessenger; }

    // Sends message, or the invoker's own message when message is NULL, to
    // the target. B_BAD_VALUE when there is no message; the messenger's
    // error when the target is not valid.
    virtual status_t Invoke(BMessage* message = NULL);

private:
    BMessage* fMessage;
    BMessenger fMessenger;
};

#endif // _INVOKER_H
