// A looper for tests: it records the messages it handles, answers a sync
// message so that a test can wait until everything posted before it was
// handled, and reports its own deletion to an outside record.
#ifndef BE_THREADS_LOOPER_FIXTURE_H
#define BE_THREADS_LOOPER_FIXTURE_H

#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include <atomic>
#include <mutex>
#include <vector>

// What a test needs to know about a looper that may be gone.
struct LooperEnd {
    std::atomic<bool> deleted{false};
    std::atomic<thread_id> deletedOn{-1};
    sem_id deletedSem = create_sem(0, "looper deleted");

    ~LooperEnd() { delete_sem(deletedSem); }
    // Blocks until the looper's destructor has run.
    void Wait() { acquire_sem(deletedSem); }
};

class TestLooper : public BLooper {
public:
    static constexpr uint32 kSync = 'sync';
    static constexpr uint32 kRecord = 'rcrd';

    struct Handled {
        uint32 what;
        int32 index;
        thread_id thread;
        bool locked;
        bool current;
    };

    explicit TestLooper(LooperEnd* end = nullptr, const char* name = "test looper",
        int32 capacity = B_LOOPER_PORT_DEFAULT_CAPACITY)
        : BLooper(name, B_NORMAL_PRIORITY, capacity),
          fEnd(end)
    {
    }

    ~TestLooper() override
    {
        if (fEnd != nullptr) {
            fEnd->deletedOn = find_thread(NULL);
            fEnd->deleted = true;
            release_sem(fEnd->deletedSem);
        }
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kSync) {
            int32 sem = -1;
            message->FindInt32("sem", &sem);
            release_sem(sem);
            return;
        }
        Handled handled;
        handled.what = message->what;
        handled.index = -1;
        message->FindInt32("index", &handled.index);
        handled.thread = find_thread(NULL);
        handled.locked = IsLocked();
        handled.current = CurrentMessage() == message;
        {
            std::lock_guard<std::mutex> lock(fRecordLock);
            fHandled.push_back(handled);
        }
        fCount++;
        Received(message);
    }

    // For tests that need more than recording.
    virtual void Received(BMessage*) {}

    // Waits until every message posted before this call was handled.
    void Sync()
    {
        sem_id sem = create_sem(0, "sync");
        BMessage sync(kSync);
        sync.AddInt32("sem", sem);
        while (PostMessage(&sync) == B_WOULD_BLOCK)
            snooze(1000);
        acquire_sem(sem);
        delete_sem(sem);
    }

    std::vector<Handled> HandledSoFar()
    {
        std::lock_guard<std::mutex> lock(fRecordLock);
        return fHandled;
    }

    int32 Count() const { return fCount; }

private:
    LooperEnd* fEnd;
    std::mutex fRecordLock;
    std::vector<Handled> fHandled;
    std::atomic<int32> fCount{0};
};

// Posts a numbered message.
inline status_t post_numbered(BLooper* looper, uint32 what, int32 index)
{
    BMessage message(what);
    message.AddInt32("index", index);
    return looper->PostMessage(&message);
}

#endif // BE_THREADS_LOOPER_FIXTURE_H
