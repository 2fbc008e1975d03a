// BMessageRunner: every runner of the process is an entry in one table
// served by one timer thread. The thread sends without the table's lock, one
// runner at a time, and takes the lock back between sends; a runner being
// removed waits until its own send, if one is under way, has ended. So a
// pass over many runners that takes longer than their interval (hundreds
// of instrument windows) never keeps Add, Remove or the others out.
#include <MessageRunner.h>

#include <Message.h>

#include "../kernel/KernelPrivate.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

struct Runner {
    BMessenger target;
    BMessage message;
    bigtime_t interval = 0;
    // Messages still to send; negative: no limit.
    int32 count = -1;
    bigtime_t next = 0;
    // Its destructor waits for the send under way to end: nothing more is
    // sent for it.
    bool removed = false;
};

class RunnerTable {
public:
    status_t Add(const BMessenger& target, const BMessage& message, bigtime_t interval,
        int32 count, int32* token);
    void Remove(int32 token);
    status_t SetInterval(int32 token, bigtime_t interval);
    status_t SetCount(int32 token, int32 count);
    status_t GetInfo(int32 token, bigtime_t* interval, int32* count);

private:
    // The table's lock as the callers take it: counted while they wait for
    // it, so that the timer thread can let them in between two sends (a
    // plain mutex, taken back at once, could keep them out for good).
    class CallerLock {
    public:
        explicit CallerLock(RunnerTable& table);
        std::unique_lock<std::mutex>& Lock() { return fLock; }

    private:
        RunnerTable& fTable;
        std::unique_lock<std::mutex> fLock;
    };

    static int32 _TimerThread(void* table);
    void _Serve();
    // Called and returns with the lock held, which it releases for each
    // send: sends every message that is due at now, once.
    void _SendDue(std::unique_lock<std::mutex>& lock, bigtime_t now);

    std::mutex fLock;
    std::condition_variable fChanged;
    // A send has ended, or a caller has got the lock.
    std::condition_variable fProgress;
    std::map<int32, Runner> fRunners;
    int32 fNextToken = 1;
    thread_id fThread = -1;
    // The runner whose message is being sent without the lock; 0 for none.
    // Its entry stays in the table until the send has ended.
    int32 fSending = 0;
    std::atomic<int32> fCallersWaiting{0};
};

RunnerTable::CallerLock::CallerLock(RunnerTable& table)
    : fTable(table),
      fLock(table.fLock, std::defer_lock)
{
    fTable.fCallersWaiting.fetch_add(1);
    fLock.lock();
    if (fTable.fCallersWaiting.fetch_sub(1) == 1)
        fTable.fProgress.notify_all();
}

// Never destroyed: the timer thread runs until the process ends.
RunnerTable& table()
{
    static RunnerTable* sTable = new RunnerTable;
    return *sTable;
}

status_t RunnerTable::Add(const BMessenger& target, const BMessage& message,
    bigtime_t interval, int32 count, int32* token)
{
    CallerLock lock(*this);
    if (fThread < 0) {
        thread_id thread = spawn_thread(_TimerThread, "message runner", B_URGENT_DISPLAY_PRIORITY,
            this);
        if (thread < 0)
            return thread;
        status_t error = resume_thread(thread);
        if (error != B_OK)
            return error;
        fThread = thread;
    }
    *token = BPrivate::next_free_id(fRunners, fNextToken);
    Runner& runner = fRunners[*token];
    runner.target = target;
    runner.message = message;
    runner.interval = interval;
    runner.count = count;
    runner.next = system_time() + interval;
    fChanged.notify_all();
    return B_OK;
}

void RunnerTable::Remove(int32 token)
{
    CallerLock lock(*this);
    auto found = fRunners.find(token);
    if (found == fRunners.end())
        return;
    if (fSending == token) {
        // Once this returns no message of the runner goes out: the send
        // under way ends first, and no other starts. Counted as waiting,
        // so that the timer thread lets this in as soon as it has ended.
        found->second.removed = true;
        fCallersWaiting.fetch_add(1);
        fProgress.wait(lock.Lock(), [&] { return fSending != token; });
        if (fCallersWaiting.fetch_sub(1) == 1)
            fProgress.notify_all();
    }
    fRunners.erase(token);
}

status_t RunnerTable::SetInterval(int32 token, bigtime_t interval)
{
    if (interval <= 0)
        return B_BAD_VALUE;
    CallerLock lock(*this);
    auto found = fRunners.find(token);
    if (found == fRunners.end())
        return B_BAD_VALUE;
    found->second.interval = interval;
    found->second.next = system_time() + interval;
    fChanged.notify_all();
    return B_OK;
}

status_t RunnerTable::SetCount(int32 token, int32 count)
{
    if (count == 0)
        return B_BAD_VALUE;
    CallerLock lock(*this);
    auto found = fRunners.find(token);
    if (found == fRunners.end())
        return B_BAD_VALUE;
    found->second.count = count < 0 ? -1 : count;
    return B_OK;
}

status_t RunnerTable::GetInfo(int32 token, bigtime_t* interval, int32* count)
{
    CallerLock lock(*this);
    auto found = fRunners.find(token);
    if (found == fRunners.end())
        return B_BAD_VALUE;
    if (interval != NULL)
        *interval = found->second.interval;
    if (count != NULL)
        *count = found->second.count;
    return B_OK;
}

int32 RunnerTable::_TimerThread(void* table)
{
    static_cast<RunnerTable*>(table)->_Serve();
    return 0;
}

void RunnerTable::_Serve()
{
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
        if (fRunners.empty()) {
            fChanged.wait(lock);
            continue;
        }
        bigtime_t earliest = INT64_MAX;
        for (const auto& [token, runner] : fRunners) {
            if (!runner.removed)
                earliest = std::min(earliest, runner.next);
        }
        if (earliest == INT64_MAX) {
            // Only runners on their way out: nothing to send until one is
            // added.
            fChanged.wait(lock);
            continue;
        }
        const bigtime_t now = system_time();
        if (earliest > now) {
            fChanged.wait_until(lock, BPrivate::steady_from_system_time(earliest));
            continue;
        }
        _SendDue(lock, now);
    }
}

void RunnerTable::_SendDue(std::unique_lock<std::mutex>& lock, bigtime_t now)
{
    // In token order from the last runner served: the table may change
    // while a message is out, so the place is kept by token, not iterator.
    int32 served = 0;
    for (;;) {
        auto it = fRunners.upper_bound(served);
        while (it != fRunners.end() && (it->second.next > now || it->second.removed))
            ++it;
        if (it == fRunners.end())
            return;
        const int32 token = it->first;
        served = token;
        // The entry stays while fSending names it, and nothing else
        // changes its target or message: both can be read unlocked.
        Runner& sending = it->second;
        fSending = token;
        lock.unlock();
        // Never waits: a target whose queue is full misses this message.
        const status_t result = sending.target.SendMessage(&sending.message, NULL, 0);
        lock.lock();
        fSending = 0;
        fProgress.notify_all();

        it = fRunners.find(token);
        if (it == fRunners.end() || it->second.removed) {
            // Its destructor erases it.
            fProgress.wait(lock, [&] { return fCallersWaiting.load() == 0; });
            continue;
        }
        Runner& runner = it->second;
        if (result == B_BAD_PORT_ID) {
            // The target is gone for good.
            fRunners.erase(it);
        } else if (result == B_OK && runner.count > 0 && --runner.count == 0) {
            fRunners.erase(it);
        } else {
            // Keep to the schedule, but after a delay do not send a burst
            // to catch up: the next message goes one interval from now.
            // SetInterval during the send has already set it anew.
            if (runner.next <= now) {
                runner.next += runner.interval;
                if (runner.next <= now)
                    runner.next = now + runner.interval;
            }
        }
        // Callers waiting for the lock go first.
        fProgress.wait(lock, [&] { return fCallersWaiting.load() == 0; });
    }
}

} // namespace

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
    int32 count)
    : fToken(-1),
      fInitStatus(B_BAD_VALUE)
{
    if (message == NULL || interval <= 0 || count == 0 || !target.IsValid())
        return;
    fInitStatus = table().Add(target, *message, interval, count < 0 ? -1 : count, &fToken);
}

BMessageRunner::~BMessageRunner()
{
    if (fInitStatus == B_OK)
        table().Remove(fToken);
}

status_t BMessageRunner::InitCheck() const
{
    return fInitStatus;
}

status_t BMessageRunner::SetInterval(bigtime_t interval)
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    return table().SetInterval(fToken, interval);
}

status_t BMessageRunner::SetCount(int32 count)
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    return table().SetCount(fToken, count);
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    return table().GetInfo(fToken, interval, count);
}
