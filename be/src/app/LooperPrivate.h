// The parts of a looper that outlive it: its queue and its lock, and the
// registry of live loopers that messengers go through. Not a public header.
#ifndef _LOOPER_PRIVATE_H
#define _LOOPER_PRIVATE_H

#include <Looper.h>
#include <Message.h>

#include "../support/RecursiveLock.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace BPrivate {

struct QueuedMessage {
    // Owned by the queue entry; NULL for the request to end the loop.
    BMessage* message = nullptr;
    BHandler* handler = nullptr;
    int32 handlerToken = 0;
    // Target the preferred handler at the time the message is handled.
    bool preferred = false;
};

// What the platform keeps in a port: the queue, here with the looper's
// lock beside it. Messengers and lock waiters hold it by shared pointer;
// the looper closes it when it ends.
struct LooperPort {
    LooperPort(BLooper* owner, int32 capacity);
    ~LooperPort();

    // Queues the entry (taking the message) or gives an error and deletes
    // the message. The request to end the loop is never refused for want
    // of room.
    status_t Post(QueuedMessage entry, bigtime_t timeout);
    // Waits for the next entry; only the looper's thread calls this.
    QueuedMessage Next();
    // Refuses further messages and drops those queued.
    void Close();

    const int32 token;
    BLooper* const looper;
    RecursiveLock* const lock;
    // Set once by Run(); read by LooperForThread from any thread.
    std::atomic<thread_id> thread{-1};

private:
    std::mutex fMutex;
    std::condition_variable fArrived;
    std::condition_variable fRoom;
    std::deque<QueuedMessage> fQueue;
    const size_t fCapacity;
    bool fClosed = false;
};

// The registry of live loopers: by token for messengers (until the looper
// ends its loop), by address for locking (until the looper is destroyed).
void register_looper(const std::shared_ptr<LooperPort>& port);
void unregister_looper_messages(const LooperPort& port);
void unregister_looper(const BLooper* looper);
std::shared_ptr<LooperPort> port_for_token(int32 token);
std::shared_ptr<LooperPort> port_for_looper(const BLooper* looper);
BLooper* looper_for_thread(thread_id thread);

} // namespace BPrivate

#endif // _LOOPER_PRIVATE_H
