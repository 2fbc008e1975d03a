// BHandler: a name, the looper it belongs to and the next handler.
#include <Handler.h>
#include <Looper.h>

#include <cstdlib>
#include <cstring>

namespace {

int32 next_handler_token()
{
    static std::atomic<int32> sNext{1};
    int32 token = sNext.fetch_add(1, std::memory_order_relaxed);
    // Tokens only need to differ between handlers alive at one address in
    // turn; after a wrap they start again from 1.
    return token > 0 ? token : 1;
}

char* copy_name(const char* name)
{
    return name != NULL ? strdup(name) : NULL;
}

} // namespace

BHandler::BHandler(const char* name)
    : fName(copy_name(name)),
      fLooper(NULL),
      fNextHandler(NULL),
      fToken(next_handler_token())
{
}

BHandler::~BHandler()
{
    // A looper clears this for itself and its handlers when it goes, so a
    // looper is never seen here as its own looper.
    BLooper* looper = fLooper.load();
    if (looper != NULL && looper != this && LockLooper()) {
        looper->RemoveHandler(this);
        looper->Unlock();
    }
    free(fName);
}

void BHandler::MessageReceived(BMessage* message)
{
    if (fNextHandler != NULL)
        fNextHandler->MessageReceived(message);
}

BLooper* BHandler::Looper() const
{
    return fLooper.load();
}

void BHandler::SetName(const char* name)
{
    free(fName);
    fName = copy_name(name);
}

const char* BHandler::Name() const
{
    return fName;
}

void BHandler::SetNextHandler(BHandler* handler)
{
    fNextHandler = handler;
}

BHandler* BHandler::NextHandler() const
{
    return fNextHandler;
}

bool BHandler::LockLooper()
{
    return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
    BLooper* looper = fLooper.load();
    if (looper == NULL)
        return B_BAD_VALUE;
    status_t result = looper->LockWithTimeout(timeout);
    if (result != B_OK)
        return result;
    // The handler may have moved while we waited.
    if (fLooper.load() != looper) {
        looper->Unlock();
        return B_MISMATCHED_VALUES;
    }
    return B_OK;
}

void BHandler::UnlockLooper()
{
    BLooper* looper = fLooper.load();
    if (looper != NULL)
        looper->Unlock();
}
