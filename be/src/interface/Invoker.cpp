// BInvoker over BMessenger: the message is copied at every Invoke and
// posted to the target's looper.
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

// Pairs a message, which the invoker owns and deletes, with a messenger that names the target.
// Invoke sends the stored message, or one passed in its place, through that messenger.
BInvoker::BInvoker() : fMessage(NULL)
{
}

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message)
{
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fMessenger(target)
{
}

BInvoker::~BInvoker()
{
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
    // Passing the message already held must stop here, or the delete below would free it while
    // fMessage still points to it.
    if (message == fMessage)
        return B_OK;
    delete fMessage;
    fMessage = message;
    return B_OK;
}

uint32 BInvoker::Command() const
{
    return fMessage != NULL ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
    // Cleared first, so two NULLs leave no target and still return B_OK; an error below doesn't
    // bring the old target back.
    fMessenger = BMessenger();
    if (handler == NULL && looper == NULL)
        return B_OK;
    status_t result = B_OK;
    fMessenger = BMessenger(handler, looper, &result);
    return result;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
    fMessenger = messenger;
    return B_OK;
}

bool BInvoker::IsTargetLocal() const
{
    return fMessenger.IsTargetLocal();
}

BHandler* BInvoker::Target(BLooper** looper) const
{
    return fMessenger.Target(looper);
}

status_t BInvoker::Invoke(BMessage* message)
{
    // A message passed in is used for this call alone and isn't deleted here.
    if (message == NULL)
        message = fMessage;
    if (message == NULL)
        return B_BAD_VALUE;
    return fMessenger.SendMessage(message);
}
