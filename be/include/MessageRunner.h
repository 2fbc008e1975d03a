// BMessageRunner: sends a copy of a message to a target at a fixed
// interval, a given number of times or until it is deleted. All runners of
// the process share one timer thread. A delivery that finds the target's
// queue full is skipped (and not counted); a runner whose target is gone
// stops. Once the destructor has returned no further message is sent
// (messages already queued at the target stay there). Replies are not
// supported.
#ifndef _MESSAGE_RUNNER_H
#define _MESSAGE_RUNNER_H

#include <Messenger.h>

class BMessage;

class BMessageRunner {
public:
    // The first message goes out one interval after construction. count
    // is the number of messages to send; a negative count means no limit.
    // InitCheck gives B_BAD_VALUE for a NULL message, an interval that is
    // not positive, a count of 0 or an invalid target.
    BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
        int32 count = -1);
    virtual ~BMessageRunner();

    status_t InitCheck() const;

    // The next message then goes out one new interval from now.
    status_t SetInterval(bigtime_t interval);
    // The number of messages still to send (negative: no limit).
    status_t SetCount(int32 count);
    // B_BAD_VALUE once the runner has sent its last message or stopped.
    status_t GetInfo(bigtime_t* interval, int32* count) const;

private:
    BMessageRunner(const BMessageRunner&) = delete;
    BMessageRunner& operator=(const BMessageRunner&) = delete;

    int32 fToken;
    status_t fInitStatus;
};

#endif // _MESSAGE_RUNNER_H
