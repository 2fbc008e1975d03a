// BLooper: a thread, a message queue and a recursive lock, as on the
// platform; no ports and no app server. Messages posted to a looper are
// copied into its queue and handled one at a time, in order, on the
// looper's own thread, each with the looper locked.
//
// The platform's rules that this layer keeps:
// - A new looper is locked by the thread that constructs it; Run() starts
//   the looper's thread and releases that lock (so Run() is called by the
//   constructing thread, with the looper still locked).
// - Quit() must be called with the looper locked by the caller.
//   - On a looper that was never Run() it deletes the looper at once.
//   - From another thread it releases the caller's locks, lets the looper
//     handle what is already queued, ends the looper's thread, waits for
//     it and returns with the looper deleted (on the looper's thread).
//   - From the looper's own thread it ends the loop: the looper is deleted
//     on its thread as soon as the current DispatchMessage returns. On the
//     platform Quit() does not return there; here it returns, and the
//     caller must not use the looper afterwards (as if it had not).
// - A B_QUIT_REQUESTED message for the looper itself asks QuitRequested()
//   and calls Quit() when it answers true.
// - Deleting a running looper with `delete` is a programming error; Quit()
//   it. Doing so anyway aborts with a message.
// - Lock() and friends fail (false, or B_BAD_VALUE) on a looper that has
//   been deleted, and threads blocked in Lock() when a looper is deleted
//   wake with that failure. This is checked against a registry of live
//   loopers, by address, without touching the object.
// - The queue holds at most the port capacity given to the constructor
//   (B_LOOPER_PORT_DEFAULT_CAPACITY by default): PostMessage on a full
//   queue fails at once with B_WOULD_BLOCK, as the platform's does.
// - Replies are not supported: replyTo arguments are accepted and not used.
//
// Hooks for subclasses such as BWindow (a looper with a view tree whose
// thread starts at its first Show()):
// - DispatchMessage (public, virtual): every queued message passes through
//   it on the looper's thread, with the looper locked. A subclass handles
//   its own system messages there and calls BLooper::DispatchMessage for
//   the rest (which does B_QUIT_REQUESTED and calls the target's
//   MessageReceived).
// - Quit and QuitRequested are virtual; Run may be called by a subclass
//   when it first needs its thread (BWindow::Show).
// - LoopStarted() and LoopEnded() (protected, virtual, empty by default)
//   run on the looper's thread with the looper locked: the first before
//   any message is handled, the second after the loop has ended and just
//   before the looper deletes itself there. The destructors of the
//   subclasses then also run on the looper's thread, still locked by it,
//   so views can be detached and deleted there.
// - Thread() is negative until Run() was called.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <Handler.h>
#include <OS.h>

#include <memory>
#include <vector>

class BMessage;

namespace BPrivate {
struct LooperPort;
}

#define B_LOOPER_PORT_DEFAULT_CAPACITY 200

class BLooper : public BHandler {
public:
    BLooper(const char* name = NULL, int32 priority = B_NORMAL_PRIORITY,
        int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
    virtual ~BLooper();

    // Posting. Each call copies the message into the queue (the caller
    // keeps its message). The forms without a handler target the looper
    // itself; with a handler the target is that handler, which must belong
    // to this looper (B_MISMATCHED_VALUES), and NULL means the preferred
    // handler at the time the message is handled (the looper itself when
    // there is none). B_WOULD_BLOCK when the queue is full, B_BAD_PORT_ID
    // once the looper has quit.
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message);
    status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = NULL);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = NULL);

    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    virtual void MessageReceived(BMessage* message);

    // The message being handled, on the looper's thread; NULL elsewhere
    // and between messages. Detaching hands it to the caller, who must
    // delete it.
    BMessage* CurrentMessage() const;
    BMessage* DetachCurrentMessage();

    // Handlers. The looper must be locked. A handler belongs to at most one
    // looper; the looper itself is its own first handler.
    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    int32 IndexOf(BHandler* handler) const;
    BHandler* PreferredHandler() const;
    void SetPreferredHandler(BHandler* handler);

    // Starts the looper's thread and returns its id; B_ALREADY_RUNNING
    // when called a second time.
    virtual thread_id Run();
    virtual void Quit();
    // Answers whether the looper may quit on a B_QUIT_REQUESTED; true by
    // default.
    virtual bool QuitRequested();

    // The recursive lock. LockWithTimeout takes a relative time-out:
    // B_TIMED_OUT when it passes, B_WOULD_BLOCK for 0 when the lock is held
    // elsewhere, B_BAD_VALUE for a looper that no longer exists.
    bool Lock();
    void Unlock();
    status_t LockWithTimeout(bigtime_t timeout);
    // True when the calling thread holds the lock.
    bool IsLocked() const;
    // The thread holding the lock, or -1.
    thread_id LockingThread() const;
    // How many times the holder has locked it.
    int32 CountLocks() const;
    // Threads holding or waiting for the lock.
    int32 CountLockRequests() const;

    thread_id Thread() const;

    // The looper whose thread that is, or NULL.
    static BLooper* LooperForThread(thread_id thread);

protected:
    virtual void LoopStarted();
    virtual void LoopEnded();

private:
    friend class BHandler;
    friend class BMessenger;

    BLooper(const BLooper&) = delete;
    BLooper& operator=(const BLooper&) = delete;

    static int32 _LoopThread(void* looper);
    void _Loop();
    status_t _Post(BMessage* message, BHandler* handler, bool preferred);
    BHandler* _TargetOf(BHandler* handler, int32 handlerToken, bool preferred) const;
    void _CloseQueue();
    bool _HasHandler(const BHandler* handler) const;

    // The queue and the lock, shared with messengers and with threads
    // waiting for the lock, so that both outlive the looper safely.
    std::shared_ptr<BPrivate::LooperPort> fPort;
    std::vector<BHandler*> fHandlers;
    BHandler* fPreferred;
    BMessage* fCurrentMessage;
    thread_id fThread;
    int32 fInitPriority;
    bool fRunCalled;
    bool fTerminating;
};

#endif // _LOOPER_H
