// BLooper over our threads: one thread per looper taking messages from a
// queue guarded by a mutex and a condition variable, and handling each with
// the looper's recursive lock held. The registry of live loopers lets
// messengers and Lock() detect a looper that is gone.
#include <Looper.h>

#include <AppDefs.h>
#include <Message.h>

#include "LooperPrivate.h"
#include "../kernel/KernelPrivate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace BPrivate {

namespace {

struct LooperRegistry {
    std::mutex lock;
    std::map<int32, std::shared_ptr<LooperPort>> byToken;
    std::map<const BLooper*, std::shared_ptr<LooperPort>> byLooper;
    int32 nextToken = 1;
};

// Never destroyed: looper threads may still end while static objects are
// torn down at exit.
LooperRegistry& registry()
{
    static LooperRegistry* sRegistry = new LooperRegistry;
    return *sRegistry;
}

int32 new_port_token()
{
    // Tokens are handed out under the registry's lock, skipping live ones.
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    return next_free_id(loopers.byToken, loopers.nextToken);
}

} // namespace

LooperPort::LooperPort(BLooper* owner, int32 capacity)
    : token(new_port_token()),
      looper(owner),
      lock(new RecursiveLock),
      fCapacity(capacity > 0 ? size_t(capacity) : B_LOOPER_PORT_DEFAULT_CAPACITY)
{
}

LooperPort::~LooperPort()
{
    for (QueuedMessage& entry : fQueue)
        delete entry.message;
    lock->ReleaseReference();
}

status_t LooperPort::Post(QueuedMessage entry, bigtime_t timeout)
{
    std::unique_ptr<BMessage> message(entry.message);
    std::unique_lock<std::mutex> guard(fMutex);
    if (fClosed)
        return B_BAD_PORT_ID;
    if (message != nullptr && fQueue.size() >= fCapacity) {
        if (timeout <= 0)
            return B_WOULD_BLOCK;
        auto room = [this] { return fClosed || fQueue.size() < fCapacity; };
        if (timeout == B_INFINITE_TIMEOUT || timeout >= kForeverAfter) {
            fRoom.wait(guard, room);
        } else if (!fRoom.wait_until(guard,
                       steady_from_system_time(system_time() + timeout), room)) {
            return B_TIMED_OUT;
        }
        if (fClosed)
            return B_BAD_PORT_ID;
    }
    entry.message = message.release();
    fQueue.push_back(entry);
    fArrived.notify_one();
    return B_OK;
}

QueuedMessage LooperPort::Next()
{
    std::unique_lock<std::mutex> guard(fMutex);
    fArrived.wait(guard, [this] { return !fQueue.empty(); });
    QueuedMessage entry = fQueue.front();
    fQueue.pop_front();
    fRoom.notify_all();
    return entry;
}

void LooperPort::Close()
{
    std::deque<QueuedMessage> dropped;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fClosed = true;
        dropped.swap(fQueue);
        fRoom.notify_all();
    }
    for (QueuedMessage& entry : dropped)
        delete entry.message;
}

void register_looper(const std::shared_ptr<LooperPort>& port)
{
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    loopers.byToken[port->token] = port;
    loopers.byLooper[port->looper] = port;
}

void unregister_looper_messages(const LooperPort& port)
{
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    loopers.byToken.erase(port.token);
}

void unregister_looper(const BLooper* looper)
{
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    auto found = loopers.byLooper.find(looper);
    if (found == loopers.byLooper.end())
        return;
    loopers.byToken.erase(found->second->token);
    loopers.byLooper.erase(found);
}

std::shared_ptr<LooperPort> port_for_token(int32 token)
{
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    auto found = loopers.byToken.find(token);
    return found != loopers.byToken.end() ? found->second : nullptr;
}

std::shared_ptr<LooperPort> port_for_looper(const BLooper* looper)
{
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    auto found = loopers.byLooper.find(looper);
    return found != loopers.byLooper.end() ? found->second : nullptr;
}

BLooper* looper_for_thread(thread_id thread)
{
    if (thread < 0)
        return NULL;
    LooperRegistry& loopers = registry();
    std::lock_guard<std::mutex> lock(loopers.lock);
    for (const auto& [looper, port] : loopers.byLooper) {
        if (port->thread.load() == thread)
            return port->looper;
    }
    return NULL;
}

} // namespace BPrivate

using BPrivate::LooperPort;
using BPrivate::QueuedMessage;

BLooper::BLooper(const char* name, int32 priority, int32 portCapacity)
    : BHandler(name),
      fPort(std::make_shared<LooperPort>(this, portCapacity)),
      fPreferred(NULL),
      fCurrentMessage(NULL),
      fThread(B_ERROR),
      fInitPriority(priority),
      fRunCalled(false),
      fTerminating(false)
{
    fHandlers.push_back(this);
    fLooper.store(this);
    // As on the platform, a new looper is locked by its creator until Run().
    fPort->lock->Lock(find_thread(NULL), B_INFINITE_TIMEOUT);
    BPrivate::register_looper(fPort);
}

BLooper::~BLooper()
{
    if (fRunCalled && !fTerminating) {
        std::fprintf(stderr,
            "BLooper \"%s\": a running looper must be ended with Quit(), not deleted\n",
            Name() != NULL ? Name() : "");
        std::abort();
    }
    _CloseQueue();
    BPrivate::unregister_looper(this);
    delete fCurrentMessage;
    fCurrentMessage = NULL;
    for (BHandler* handler : fHandlers) {
        handler->fLooper.store(NULL);
        if (handler != this && handler->fNextHandler == this)
            handler->fNextHandler = NULL;
    }
    fHandlers.clear();
    // Threads still waiting to lock this looper wake with a failure.
    fPort->lock->Kill();
}

status_t BLooper::PostMessage(uint32 command)
{
    BMessage message(command);
    return _Post(&message, this, false);
}

status_t BLooper::PostMessage(BMessage* message)
{
    return _Post(message, this, false);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* /*replyTo*/)
{
    BMessage message(command);
    return _Post(&message, handler, handler == NULL);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* /*replyTo*/)
{
    return _Post(message, handler, handler == NULL);
}

status_t BLooper::_Post(BMessage* message, BHandler* handler, bool preferred)
{
    if (message == NULL)
        return B_BAD_VALUE;
    if (handler != NULL && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    QueuedMessage entry;
    entry.message = new BMessage(*message);
    entry.handler = handler;
    entry.handlerToken = handler != NULL ? handler->fToken : 0;
    entry.preferred = preferred;
    // Like the platform's, posting never waits for room in the queue.
    return fPort->Post(entry, 0);
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

BMessage* BLooper::CurrentMessage() const
{
    return fCurrentMessage;
}

BMessage* BLooper::DetachCurrentMessage()
{
    BMessage* message = fCurrentMessage;
    fCurrentMessage = NULL;
    return message;
}

void BLooper::AddHandler(BHandler* handler)
{
    if (handler == NULL || handler->Looper() != NULL)
        return;
    fHandlers.push_back(handler);
    handler->fLooper.store(this);
    handler->SetNextHandler(this);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (handler == NULL || handler == this || handler->Looper() != this)
        return false;
    auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
    if (found == fHandlers.end())
        return false;
    fHandlers.erase(found);
    if (fPreferred == handler)
        fPreferred = NULL;
    handler->fLooper.store(NULL);
    handler->SetNextHandler(NULL);
    return true;
}

int32 BLooper::CountHandlers() const
{
    return int32(fHandlers.size());
}

BHandler* BLooper::HandlerAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fHandlers.size())
        return NULL;
    return fHandlers[index];
}

int32 BLooper::IndexOf(BHandler* handler) const
{
    auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
    return found != fHandlers.end() ? int32(found - fHandlers.begin()) : -1;
}

BHandler* BLooper::PreferredHandler() const
{
    return fPreferred;
}

void BLooper::SetPreferredHandler(BHandler* handler)
{
    fPreferred = handler != NULL && _HasHandler(handler) ? handler : NULL;
}

thread_id BLooper::Run()
{
    if (fRunCalled)
        return B_ALREADY_RUNNING;
    const thread_id self = find_thread(NULL);
    const bool locked = fPort->lock->IsLockedBy(self);
    if (!locked) {
        std::fprintf(stderr,
            "BLooper::Run: \"%s\" must be locked by the calling thread; "
            "its thread will wait for the lock\n",
            Name() != NULL ? Name() : "");
    }
    const thread_id thread = spawn_thread(_LoopThread, Name(), fInitPriority, this);
    if (thread < 0)
        return thread;
    fThread = thread;
    fPort->thread.store(thread);
    fRunCalled = true;
    // The new thread waits for the lock that the caller still holds.
    const status_t error = resume_thread(thread);
    if (error != B_OK) {
        fRunCalled = false;
        fThread = B_ERROR;
        fPort->thread.store(-1);
        return error;
    }
    if (locked)
        fPort->lock->Unlock(self);
    return thread;
}

void BLooper::Quit()
{
    const thread_id self = find_thread(NULL);
    if (!fPort->lock->IsLockedBy(self)) {
        std::fprintf(stderr, "BLooper::Quit: \"%s\" must be locked by the calling thread\n",
            Name() != NULL ? Name() : "");
        if (!Lock())
            return;
    }
    if (!fRunCalled) {
        delete this;
        return;
    }
    if (self == fThread) {
        // The loop deletes the looper once the current dispatch returns.
        fTerminating = true;
        return;
    }
    // Everything used below is copied first: the looper may be deleted
    // as soon as the lock is released.
    const thread_id thread = fThread;
    std::shared_ptr<LooperPort> port = fPort;
    port->lock->UnlockFully(self);
    // Queued after everything already posted, so the queue is handled
    // first. It fails only when the looper is already ending.
    port->Post(QueuedMessage(), 0);
    status_t ignored;
    wait_for_thread(thread, &ignored);
}

bool BLooper::QuitRequested()
{
    return true;
}

bool BLooper::Lock()
{
    return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

void BLooper::Unlock()
{
    if (!fPort->lock->Unlock(find_thread(NULL))) {
        std::fprintf(stderr, "BLooper::Unlock: \"%s\" is not locked by the calling thread\n",
            Name() != NULL ? Name() : "");
    }
}

status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
    // `this` may name a looper that is gone: look it up by address before
    // touching it, and wait on the shared lock, not on the object.
    std::shared_ptr<LooperPort> port = BPrivate::port_for_looper(this);
    if (port == nullptr)
        return B_BAD_VALUE;
    const status_t result = port->lock->Lock(find_thread(NULL), timeout);
    return result == B_BAD_SEM_ID ? B_BAD_VALUE : result;
}

bool BLooper::IsLocked() const
{
    std::shared_ptr<LooperPort> port = BPrivate::port_for_looper(this);
    return port != nullptr && port->lock->IsLockedBy(find_thread(NULL));
}

thread_id BLooper::LockingThread() const
{
    return fPort->lock->Owner();
}

int32 BLooper::CountLocks() const
{
    return fPort->lock->CountLocks();
}

int32 BLooper::CountLockRequests() const
{
    return fPort->lock->CountRequests();
}

thread_id BLooper::Thread() const
{
    return fThread;
}

BLooper* BLooper::LooperForThread(thread_id thread)
{
    return BPrivate::looper_for_thread(thread);
}

void BLooper::LoopStarted()
{
}

void BLooper::LoopEnded()
{
}

int32 BLooper::_LoopThread(void* looper)
{
    static_cast<BLooper*>(looper)->_Loop();
    return 0;
}

void BLooper::_Loop()
{
    // Held here so that the queue and the lock stay valid up to the last
    // line, after the looper itself has been deleted.
    std::shared_ptr<LooperPort> port = fPort;
    BPrivate::RecursiveLock* lock = port->lock;
    const thread_id self = find_thread(NULL);

    lock->Lock(self, B_INFINITE_TIMEOUT);
    LoopStarted();
    while (!fTerminating) {
        lock->Unlock(self);
        QueuedMessage entry = port->Next();
        lock->Lock(self, B_INFINITE_TIMEOUT);
        if (entry.message == nullptr) {
            fTerminating = true;
            break;
        }
        BHandler* handler = _TargetOf(entry.handler, entry.handlerToken, entry.preferred);
        if (handler == NULL) {
            // The target handler left the looper after the message was sent.
            delete entry.message;
            continue;
        }
        fCurrentMessage = entry.message;
        DispatchMessage(entry.message, handler);
        delete fCurrentMessage;
        fCurrentMessage = NULL;
    }

    // Still locked: the subclass's hook and all destructors run on this
    // thread with the lock held, and nobody else can lock the looper until
    // it is gone.
    LoopEnded();
    _CloseQueue();
    delete this;
}

BHandler* BLooper::_TargetOf(BHandler* handler, int32 handlerToken, bool preferred) const
{
    if (preferred)
        return fPreferred != NULL ? fPreferred : const_cast<BLooper*>(this);
    // The handler may have been removed or deleted since the message was
    // queued: only a handler still in the list is looked at.
    if (!_HasHandler(handler) || handler->fToken != handlerToken)
        return NULL;
    return handler;
}

void BLooper::_CloseQueue()
{
    BPrivate::unregister_looper_messages(*fPort);
    fPort->Close();
}

bool BLooper::_HasHandler(const BHandler* handler) const
{
    return std::find(fHandlers.begin(), fHandlers.end(), handler) != fHandlers.end();
}
