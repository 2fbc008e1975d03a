// BMessageRunner: every runner of the process is an entry in one table
// served by one timer thread. The thread sends with the table's lock held,
// so a runner removed under that lock is never in the middle of a send.
#include <MessageRunner.h>

#include <Message.h>

#include "../kernel/KernelPrivate.h"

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
    static int32 _TimerThread(void* table);
    void _Serve();
    // With the lock held: sends every message that is due.
    void _SendDue(bigtime_t now);

    std::mutex fLock;
    std::condition_variable fChanged;
    std::map<int32, Runner> fRunners;
    int32 fNextToken = 1;
    thread_id fThread = -1;
};

// Never destroyed: the timer thread runs until the process ends.
RunnerTable& table()
{
    static RunnerTable* sTable = new RunnerTable;
    return *sTable;
}

status_t RunnerTable::Add(const BMessenger& target, const BMessage& message,
    bigtime_t interval, int32 count, int32* token)
{
    std::lock_guard<std::mutex> lock(fLock);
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
    std::lock_guard<std::mutex> lock(fLock);
    fRunners.erase(token);
}

status_t RunnerTable::SetInterval(int32 token, bigtime_t interval)
{
    if (interval <= 0)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> lock(fLock);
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
    std::lock_guard<std::mutex> lock(fLock);
    auto found = fRunners.find(token);
    if (found == fRunners.end())
        return B_BAD_VALUE;
    found->second.count = count < 0 ? -1 : count;
    return B_OK;
}

status_t RunnerTable::GetInfo(int32 token, bigtime_t* interval, int32* count)
{
    std::lock_guard<std::mutex> lock(fLock);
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
        for (const auto& [token, runner] : fRunners)
            earliest = std::min(earliest, runner.next);
        const bigtime_t now = system_time();
        if (earliest > now) {
            fChanged.wait_until(lock, BPrivate::steady_from_system_time(earliest));
            continue;
        }
        _SendDue(now);
    }
}

void RunnerTable::_SendDue(bigtime_t now)
{
    for (auto it = fRunners.begin(); it != fRunners.end();) {
        Runner& runner = it->second;
        if (runner.next > now) {
            ++it;
            continue;
        }
        // Never waits: a target whose queue is full misses this message.
        const status_t result = runner.target.SendMessage(&runner.message, NULL, 0);
        if (result == B_BAD_PORT_ID) {
            // The target is gone for good.
            it = fRunners.erase(it);
            continue;
        }
        if (result == B_OK && runner.count > 0 && --runner.count == 0) {
            it = fRunners.erase(it);
            continue;
        }
        // Keep to the schedule, but after a delay do not send a burst to
        // catch up: the next message goes one interval from now.
        runner.next += runner.interval;
        if (runner.next <= now)
            runner.next = now + runner.interval;
        ++it;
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
