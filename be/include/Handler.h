// BHandler: a named receiver of messages inside a looper, as on the
// platform. Scripting, observers and message filters are not supported.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <SupportDefs.h>

#include <atomic>

class BLooper;
class BMessage;

class BHandler {
public:
    BHandler(const char* name = NULL);
    // A handler that still belongs to a looper removes itself from it
    // (locking the looper to do so).
    virtual ~BHandler();

    // The default hands the message to the next handler, if there is one;
    // a message nobody takes is dropped (this layer has no replies).
    virtual void MessageReceived(BMessage* message);

    // The looper that the handler was added to, or NULL. Safe to ask from
    // any thread.
    BLooper* Looper() const;

    void SetName(const char* name);
    const char* Name() const;

    // BLooper::AddHandler makes the looper the next handler of every
    // handler but itself; views and other chains may set their own.
    virtual void SetNextHandler(BHandler* handler);
    BHandler* NextHandler() const;

    // Lock the handler's looper, checking that the handler still belongs
    // to it once the lock is held. False (or an error) when the handler is
    // in no looper.
    bool LockLooper();
    status_t LockLooperWithTimeout(bigtime_t timeout);
    void UnlockLooper();

private:
    friend class BLooper;
    friend class BMessenger;

    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    char* fName;
    std::atomic<BLooper*> fLooper;
    BHandler* fNextHandler;
    // Tells this handler from a later one at the same address, so that a
    // message queued for a deleted handler is dropped, not misdelivered.
    int32 fToken;
};

#endif // _HANDLER_H
