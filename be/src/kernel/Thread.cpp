// Threads over POSIX threads. A thread is recorded by spawn_thread and
// started, detached, by resume_thread or wait_for_thread; its result is
// handed to waiters through its record, which stays in the table until its
// end has been waited for. Priorities are recorded and reported, not
// applied to the scheduler.
#include <OS.h>

#include "KernelPrivate.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

enum class ThreadState { kSuspended, kRunning, kExited };

struct ThreadRecord {
    thread_id id = -1;
    char name[B_OS_NAME_LENGTH] = {};
    int32 priority = B_NORMAL_PRIORITY;
    thread_func function = nullptr;
    void* data = nullptr;
    ThreadState state = ThreadState::kSuspended;
    status_t exitValue = B_OK;
    int32 waiters = 0;
    // Signalled, under the table's lock, when the thread ends.
    std::condition_variable ended;
};

// Records of threads that ended with nobody waiting are kept so that a
// later wait_for_thread still gets the result; beyond this many the oldest
// are forgotten, as the platform also forgets dead threads eventually.
constexpr size_t kMaxUnclaimedEnds = 1024;

struct ThreadTable {
    // One lock for the table and every record in it: thread calls are
    // rare, and it keeps the state changes simple to follow.
    std::mutex lock;
    std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
    std::deque<thread_id> unclaimedEnds;
    int32 nextId = 1;
};

// Never destroyed: detached threads may still end while static objects
// are being torn down at exit.
ThreadTable& table()
{
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}

thread_local thread_id sCurrentThread = 0;

int32 clamp_priority(int32 priority)
{
    if (priority < B_LOWEST_ACTIVE_PRIORITY)
        return B_LOWEST_ACTIVE_PRIORITY;
    if (priority > B_REAL_TIME_PRIORITY)
        return B_REAL_TIME_PRIORITY;
    return priority;
}

// Called with the table's lock held.
void record_end(ThreadTable& threads, ThreadRecord& record, status_t exitValue)
{
    record.state = ThreadState::kExited;
    record.exitValue = exitValue;
    if (record.waiters > 0) {
        record.ended.notify_all();
        return;
    }
    threads.unclaimedEnds.push_back(record.id);
    while (threads.unclaimedEnds.size() > kMaxUnclaimedEnds) {
        auto found = threads.threads.find(threads.unclaimedEnds.front());
        if (found != threads.threads.end() && found->second->state == ThreadState::kExited
            && found->second->waiters == 0)
            threads.threads.erase(found);
        threads.unclaimedEnds.pop_front();
    }
}

void* thread_entry(void* argument)
{
    std::shared_ptr<ThreadRecord> record;
    {
        auto handOver = static_cast<std::shared_ptr<ThreadRecord>*>(argument);
        record = std::move(*handOver);
        delete handOver;
    }
    sCurrentThread = record->id;
    // The system keeps 15 bytes of a thread name; it shows in debuggers.
    char systemName[16];
    const size_t length = strnlen(record->name, sizeof(systemName) - 1);
    std::memcpy(systemName, record->name, length);
    systemName[length] = '\0';
    pthread_setname_np(pthread_self(), systemName);

    const status_t exitValue = record->function(record->data);

    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    record_end(threads, *record, exitValue);
    return nullptr;
}

// Called with the table's lock held, for a suspended thread.
status_t start_thread(const std::shared_ptr<ThreadRecord>& record)
{
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0)
        return be_error_from_errno(error);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto handOver = new std::shared_ptr<ThreadRecord>(record);
    record->state = ThreadState::kRunning;
    pthread_t thread;
    error = pthread_create(&thread, &attributes, thread_entry, handOver);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        record->state = ThreadState::kSuspended;
        delete handOver;
        return be_error_from_errno(error);
    }
    return B_OK;
}

// A thread that this layer did not start (the main thread, or one of the
// standard library's) is entered in the table on its first find_thread();
// this object, one per such thread, marks its end when the thread exits.
struct ForeignThread {
    std::shared_ptr<ThreadRecord> record;

    ~ForeignThread()
    {
        if (record == nullptr)
            return;
        ThreadTable& threads = table();
        std::lock_guard<std::mutex> lock(threads.lock);
        record_end(threads, *record, B_OK);
    }
};

thread_id register_foreign_thread()
{
    static thread_local ForeignThread sForeign;
    auto record = std::make_shared<ThreadRecord>();
    record->state = ThreadState::kRunning;
    char systemName[16] = {};
    if (pthread_getname_np(pthread_self(), systemName, sizeof(systemName)) == 0)
        BPrivate::copy_os_name(record->name, systemName);

    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    record->id = BPrivate::next_free_id(threads.threads, threads.nextId);
    threads.threads[record->id] = record;
    sForeign.record = record;
    return record->id;
}

} // namespace

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data)
{
    if (function == NULL)
        return B_BAD_VALUE;
    auto record = std::make_shared<ThreadRecord>();
    BPrivate::copy_os_name(record->name, name);
    record->priority = clamp_priority(priority);
    record->function = function;
    record->data = data;

    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    record->id = BPrivate::next_free_id(threads.threads, threads.nextId);
    threads.threads[record->id] = record;
    return record->id;
}

status_t resume_thread(thread_id thread)
{
    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    auto found = threads.threads.find(thread);
    if (found == threads.threads.end() || found->second->state == ThreadState::kExited)
        return B_BAD_THREAD_ID;
    if (found->second->state != ThreadState::kSuspended)
        return B_BAD_THREAD_STATE;
    return start_thread(found->second);
}

status_t wait_for_thread(thread_id thread, status_t* exitValue)
{
    if (thread == find_thread(NULL))
        return B_NOT_ALLOWED;
    ThreadTable& threads = table();
    std::unique_lock<std::mutex> lock(threads.lock);
    auto found = threads.threads.find(thread);
    if (found == threads.threads.end())
        return B_BAD_THREAD_ID;
    std::shared_ptr<ThreadRecord> record = found->second;
    if (record->state == ThreadState::kSuspended) {
        status_t error = start_thread(record);
        if (error != B_OK)
            return error;
    }
    record->waiters++;
    record->ended.wait(lock, [&] { return record->state == ThreadState::kExited; });
    record->waiters--;
    if (exitValue != NULL)
        *exitValue = record->exitValue;
    // The end has been seen: the id is done with. Other waiters hold the
    // record itself.
    found = threads.threads.find(thread);
    if (found != threads.threads.end() && found->second == record)
        threads.threads.erase(found);
    return B_OK;
}

thread_id find_thread(const char* name)
{
    if (name == NULL) {
        if (sCurrentThread <= 0)
            sCurrentThread = register_foreign_thread();
        return sCurrentThread;
    }
    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    for (const auto& [id, record] : threads.threads) {
        if (record->state != ThreadState::kExited && std::strcmp(record->name, name) == 0)
            return id;
    }
    return B_NAME_NOT_FOUND;
}

status_t get_thread_info(thread_id thread, thread_info* info)
{
    if (info == NULL)
        return B_BAD_VALUE;
    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    auto found = threads.threads.find(thread);
    if (found == threads.threads.end() || found->second->state == ThreadState::kExited)
        return B_BAD_THREAD_ID;
    const ThreadRecord& record = *found->second;
    info->thread = record.id;
    info->team = getpid();
    BPrivate::copy_os_name(info->name, record.name);
    info->state = record.state == ThreadState::kSuspended ? B_THREAD_SUSPENDED
                                                          : B_THREAD_RUNNING;
    info->priority = record.priority;
    return B_OK;
}

status_t set_thread_priority(thread_id thread, int32 newPriority)
{
    ThreadTable& threads = table();
    std::lock_guard<std::mutex> lock(threads.lock);
    auto found = threads.threads.find(thread);
    if (found == threads.threads.end() || found->second->state == ThreadState::kExited)
        return B_BAD_THREAD_ID;
    const int32 previous = found->second->priority;
    found->second->priority = clamp_priority(newPriority);
    return previous;
}
