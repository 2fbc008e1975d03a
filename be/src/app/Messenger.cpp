// BMessenger: a looper token and a handler, resolved through the registry
// of live loopers at every use.
#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "LooperPrivate.h"

using BPrivate::LooperPort;
using BPrivate::QueuedMessage;

BMessenger::BMessenger()
    : fHandler(NULL),
      fHandlerToken(0),
      fLooperToken(-1)
{
}

// Starts from the default messenger, so on any error the object stays equal to BMessenger() and
// the reason reaches the caller only through result, which may be NULL.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
    : BMessenger()
{
    status_t error = B_OK;
    // A handler settles the looper by itself: looper may then be NULL or must be the handler's
    // own. Without a handler, the looper alone is the target, stored as a NULL handler with token
    // 0.
    if (handler != NULL) {
        BLooper* handlerLooper = handler->Looper();
        if (handlerLooper == NULL)
            error = B_BAD_HANDLER;
        else if (looper != NULL && looper != handlerLooper)
            error = B_MISMATCHED_VALUES;
        else
            looper = handlerLooper;
    } else if (looper == NULL) {
        error = B_BAD_VALUE;
    }
    if (error == B_OK) {
        std::shared_ptr<LooperPort> port = BPrivate::port_for_looper(looper);
        if (port == nullptr) {
            error = B_BAD_VALUE;
        } else {
            fLooperToken = port->token;
            fHandler = const_cast<BHandler*>(handler);
            fHandlerToken = handler != NULL ? handler->fToken : 0;
        }
    }
    if (result != NULL)
        *result = error;
}

BMessenger::BMessenger(const BMessenger& other) = default;

BMessenger::~BMessenger() = default;

BMessenger& BMessenger::operator=(const BMessenger& other) = default;

bool BMessenger::operator==(const BMessenger& other) const
{
    return fLooperToken == other.fLooperToken && fHandler == other.fHandler
        && fHandlerToken == other.fHandlerToken;
}

bool BMessenger::operator!=(const BMessenger& other) const
{
    return !(*this == other);
}

bool BMessenger::IsTargetLocal() const
{
    return true;
}

// NULL can mean that the looper is gone or that the messenger names no handler. The looper
// argument tells them apart, as it is set to NULL when no port is found.
BHandler* BMessenger::Target(BLooper** looper) const
{
    std::shared_ptr<LooperPort> port = BPrivate::port_for_token(fLooperToken);
    if (looper != NULL)
        *looper = port != nullptr ? port->looper : NULL;
    return port != nullptr ? fHandler : NULL;
}

bool BMessenger::LockTarget() const
{
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
    std::shared_ptr<LooperPort> port = BPrivate::port_for_token(fLooperToken);
    if (port == nullptr)
        return B_BAD_PORT_ID;
    // Waiting on the shared lock is safe even if the looper goes meanwhile:
    // it kills the lock, and the wait fails.
    const status_t result = port->lock->Lock(find_thread(NULL), timeout);
    // A looper that goes during the wait gives the same error as one already gone before it.
    return result == B_BAD_SEM_ID ? B_BAD_PORT_ID : result;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
    BMessage message(command);
    return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* /*replyTo*/,
    bigtime_t timeout) const
{
    if (message == NULL)
        return B_BAD_VALUE;
    std::shared_ptr<LooperPort> port = BPrivate::port_for_token(fLooperToken);
    if (port == nullptr)
        return B_BAD_PORT_ID;
    QueuedMessage entry;
    // The queue gets its own copy, so the caller may change or destroy its message once this
    // returns; the overload taking a command relies on that with its local message.
    entry.message = new BMessage(*message);
    entry.handler = fHandler;
    entry.handlerToken = fHandlerToken;
    entry.preferred = fHandler == NULL;
    return port->Post(entry, timeout);
}

bool BMessenger::IsValid() const
{
    // True only at this moment: the looper may go right afterwards, so callers must still check
    // what SendMessage or LockTarget returns.
    return BPrivate::port_for_token(fLooperToken) != nullptr;
}
