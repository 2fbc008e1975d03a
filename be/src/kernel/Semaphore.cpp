// Semaphores of our own: each one a mutex, a condition variable, a count
// and a queue of waiters served in arrival order, behind a table of ids.
// A deleted semaphore leaves the table at once; threads still waiting on
// it hold the object until they have woken with B_BAD_SEM_ID.
#include <OS.h>

#include "KernelPrivate.h"

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

struct Semaphore {
    sem_id id = -1;
    char name[B_OS_NAME_LENGTH] = {};
    std::mutex lock;
    std::condition_variable changed;
    int32 count = 0;
    bool deleted = false;
    thread_id latestHolder = -1;
    // One entry per waiting thread: the units it asked for. Only the
    // front may take units, so a large request is not starved by small
    // ones behind it.
    std::list<int32> queue;
    int64 waitingUnits = 0;
};

struct SemaphoreTable {
    std::mutex lock;
    std::map<sem_id, std::shared_ptr<Semaphore>> semaphores;
    int32 nextId = 1;
};

// Never destroyed: threads that outlive main() may still use semaphores
// while static objects are being torn down.
SemaphoreTable& table()
{
    static SemaphoreTable* sTable = new SemaphoreTable;
    return *sTable;
}

std::shared_ptr<Semaphore> find_semaphore(sem_id id)
{
    SemaphoreTable& semaphores = table();
    std::lock_guard<std::mutex> lock(semaphores.lock);
    auto found = semaphores.semaphores.find(id);
    if (found == semaphores.semaphores.end())
        return nullptr;
    return found->second;
}

int32 visible_count(const Semaphore& semaphore)
{
    int64 count = int64(semaphore.count) - semaphore.waitingUnits;
    return count < INT32_MIN ? INT32_MIN : int32(count);
}

} // namespace

sem_id create_sem(int32 count, const char* name)
{
    if (count < 0)
        return B_BAD_VALUE;
    auto semaphore = std::make_shared<Semaphore>();
    semaphore->count = count;
    BPrivate::copy_os_name(semaphore->name, name);

    SemaphoreTable& semaphores = table();
    std::lock_guard<std::mutex> lock(semaphores.lock);
    semaphore->id = BPrivate::next_free_id(semaphores.semaphores, semaphores.nextId);
    semaphores.semaphores[semaphore->id] = semaphore;
    return semaphore->id;
}

status_t delete_sem(sem_id id)
{
    std::shared_ptr<Semaphore> semaphore;
    {
        SemaphoreTable& semaphores = table();
        std::lock_guard<std::mutex> lock(semaphores.lock);
        auto found = semaphores.semaphores.find(id);
        if (found == semaphores.semaphores.end())
            return B_BAD_SEM_ID;
        semaphore = found->second;
        semaphores.semaphores.erase(found);
    }
    std::lock_guard<std::mutex> lock(semaphore->lock);
    semaphore->deleted = true;
    semaphore->changed.notify_all();
    return B_OK;
}

status_t acquire_sem(sem_id id)
{
    return acquire_sem_etc(id, 1, 0, 0);
}

status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
    if (count < 1)
        return B_BAD_VALUE;
    const bool relative = (flags & B_RELATIVE_TIMEOUT) != 0;
    const bool absolute = (flags & B_ABSOLUTE_TIMEOUT) != 0;
    if (relative && absolute)
        return B_BAD_VALUE;

    std::shared_ptr<Semaphore> semaphore = find_semaphore(id);
    if (semaphore == nullptr)
        return B_BAD_SEM_ID;
    // Asked before taking the semaphore's lock: the first call from a
    // thread registers it in the thread table.
    const thread_id self = find_thread(NULL);

    // Work out the deadline, if any. mayWait false means: take the units
    // now or fail with timeoutResult.
    bool limited = false;
    bool mayWait = true;
    bigtime_t deadline = 0;
    status_t timeoutResult = B_TIMED_OUT;
    if ((relative || absolute) && timeout != B_INFINITE_TIMEOUT) {
        const bigtime_t now = system_time();
        if (relative) {
            if (timeout <= 0) {
                mayWait = false;
                timeoutResult = B_WOULD_BLOCK;
            } else if (timeout < BPrivate::kForeverAfter) {
                limited = true;
                deadline = now + timeout;
            }
        } else if (timeout <= now) {
            mayWait = false;
        } else if (timeout - now < BPrivate::kForeverAfter) {
            limited = true;
            deadline = timeout;
        }
    }

    std::unique_lock<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted)
        return B_BAD_SEM_ID;
    if (semaphore->queue.empty() && semaphore->count >= count) {
        semaphore->count -= count;
        semaphore->latestHolder = self;
        return B_OK;
    }
    if (!mayWait)
        return timeoutResult;

    auto place = semaphore->queue.insert(semaphore->queue.end(), count);
    semaphore->waitingUnits += count;
    auto ready = [&] {
        return semaphore->deleted
            || (place == semaphore->queue.begin() && semaphore->count >= count);
    };
    bool woken = true;
    if (limited) {
        woken = semaphore->changed.wait_until(lock,
            BPrivate::steady_from_system_time(deadline), ready);
    } else {
        semaphore->changed.wait(lock, ready);
    }
    semaphore->queue.erase(place);
    semaphore->waitingUnits -= count;

    status_t result;
    if (semaphore->deleted) {
        result = B_BAD_SEM_ID;
    } else if (!woken) {
        result = B_TIMED_OUT;
    } else {
        semaphore->count -= count;
        semaphore->latestHolder = self;
        result = B_OK;
    }
    // Whoever is now at the front of the queue may be able to go.
    if (!semaphore->queue.empty())
        semaphore->changed.notify_all();
    return result;
}

status_t release_sem(sem_id id)
{
    return release_sem_etc(id, 1, 0);
}

status_t release_sem_etc(sem_id id, int32 count, uint32 /*flags*/)
{
    // B_DO_NOT_RESCHEDULE is a scheduling hint; there is nothing to do for
    // it here.
    if (count < 1)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> semaphore = find_semaphore(id);
    if (semaphore == nullptr)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted)
        return B_BAD_SEM_ID;
    if (semaphore->count > INT32_MAX - count)
        return B_BAD_VALUE;
    semaphore->count += count;
    if (!semaphore->queue.empty())
        semaphore->changed.notify_all();
    return B_OK;
}

status_t get_sem_count(sem_id id, int32* threadCount)
{
    if (threadCount == NULL)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> semaphore = find_semaphore(id);
    if (semaphore == nullptr)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted)
        return B_BAD_SEM_ID;
    *threadCount = visible_count(*semaphore);
    return B_OK;
}

status_t get_sem_info(sem_id id, sem_info* info)
{
    if (info == NULL)
        return B_BAD_VALUE;
    std::shared_ptr<Semaphore> semaphore = find_semaphore(id);
    if (semaphore == nullptr)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> lock(semaphore->lock);
    if (semaphore->deleted)
        return B_BAD_SEM_ID;
    info->sem = semaphore->id;
    info->team = getpid();
    BPrivate::copy_os_name(info->name, semaphore->name);
    info->count = visible_count(*semaphore);
    info->latest_holder = semaphore->latestHolder;
    return B_OK;
}
