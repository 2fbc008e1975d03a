// A simulated user for tests of windows and panels: it plays a person at the
// screen from the test's own thread. A real click is handled on the window's
// thread with the window locked; these helpers do the same by running the
// click on the window's thread, then wait until every looper involved has
// handled what the click sent, so the test can look at the result at once.
//
// All functions block until done or until the time-out (kDefaultTimeout
// unless given) and return a status:
//   B_OK            done, and the loopers involved have handled it;
//   B_TIMED_OUT     the looper did not get to it in time (it is stuck);
//   B_BAD_PORT_ID   the looper ended before it handled it (it quit);
//   B_BAD_VALUE     no looper (a control in no window), or the looper was
//                   deleted before or while the helper waited for its lock;
//   B_NOT_ALLOWED   the calling thread holds the looper's lock (waiting
//                   would deadlock), e.g. a window that was built on this
//                   thread and not shown yet;
//   B_NO_INIT       the looper has no thread yet (call Show() first);
//   or the error of the control's or item's Invoke.
// Called on the looper's own thread (inside a handler), the actions run
// directly and nothing is waited for.
//
//   RunOnThread(looper, action)  runs action on the looper's thread, locked
//   WaitUntilIdle(looper)        returns once everything queued before is handled
//   Send(looper, message[, handler])  posts a copy and waits until it is handled
//   Click(control)               presses a button (a two-state picture
//                                button toggles first), then invokes it
//   Turn(control, value)         drags a slider or knob to value (the
//                                control keeps it in its range), then invokes it
//   Choose(window, item)         picks a menu item; window is the window the
//                                menu shows in (a menu field's menu is in no
//                                view tree, so it is named here)
//   Choose(window, menu, label)  the same, finding the item by its label
//   Activate(window, active)     the window comes to the front (or leaves it)
//   Close(window)                clicks the close box: B_QUIT_REQUESTED. B_OK
//                                when the window quit (it is deleted by then,
//                                views included), B_CANCELED when its
//                                QuitRequested() refused
//
// Example:
//
//     BWindow* window = new BWindow(...);
//     window->AddChild(panel);
//     window->Show();
//     ASSERT_EQ(simulated_user::Choose(window, menu, "<none>"), B_OK);
//     BAutolock lock(window);
//     EXPECT_STREQ(status->Text(), "Not Set!");
//
// A test that uses these needs a Watchdog as well (watchdog.h); the
// time-outs here only turn a stuck looper into a failed status.
#ifndef TRELK_TEST_SIMULATED_USER_H
#define TRELK_TEST_SIMULATED_USER_H

#include <AppDefs.h>
#include <Control.h>
#include <Handler.h>
#include <Looper.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <PictureButton.h>
#include <Window.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace simulated_user {

// Generous, since sanitizer builds are slow: this bounds a hang, it does not
// time anything.
constexpr bigtime_t kDefaultTimeout = 20 * 1000 * 1000;

namespace detail {

// The message that runs an action; private to these helpers.
constexpr uint32 kRunAction = 'sUrn';

// A handler added to the looper for one action. It runs the action when its
// message arrives, takes itself out of the looper and then says so, so the
// waiting thread may delete it.
class Hand : public BHandler {
public:
    explicit Hand(std::function<void()> action)
        : BHandler("simulated user"), fAction(std::move(action))
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != kRunAction) {
            BHandler::MessageReceived(message);
            return;
        }
        fAction();
        Looper()->RemoveHandler(this);
        std::lock_guard<std::mutex> lock(fMutex);
        fDone = true;
        // Notified with the mutex held: the waiter deletes this object as
        // soon as it can take the mutex.
        fCondition.notify_all();
    }

    // True once the action ran; false after slice microseconds.
    bool WaitFor(bigtime_t slice)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        return fCondition.wait_for(lock, std::chrono::microseconds(slice), [this] { return fDone; });
    }

private:
    std::function<void()> fAction;
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fDone = false;
};

// Hands whose message never ran (the looper quit or is stuck) may still be
// touched by their looper; they are kept here, reachable, and never deleted.
inline void Abandon(Hand* hand)
{
    static std::mutex sLock;
    static std::vector<Hand*>* sAbandoned = new std::vector<Hand*>;
    std::lock_guard<std::mutex> lock(sLock);
    sAbandoned->push_back(hand);
}

inline bool OnThreadOf(BLooper* looper)
{
    return BLooper::LooperForThread(find_thread(NULL)) == looper;
}

} // namespace detail

inline status_t RunOnThread(BLooper* looper, std::function<void()> action,
    bigtime_t timeout = kDefaultTimeout)
{
    if (looper == NULL)
        return B_BAD_VALUE;
    if (detail::OnThreadOf(looper)) {
        action();
        return B_OK;
    }
    // The looper may be gone already, or go at any moment until it is
    // locked (a window that was just asked to close deletes itself on its
    // own thread). So it is first reached only through a messenger, which
    // names it by its token and never touches the object; once locked it
    // stays, since a looper is deleted with its lock held.
    BMessenger messenger(NULL, looper);
    if (!messenger.IsValid() || !messenger.LockTarget())
        return B_BAD_VALUE;
    if (looper->CountLocks() > 1) {
        // The calling thread held the lock before: waiting would deadlock.
        looper->Unlock();
        return B_NOT_ALLOWED;
    }
    if (looper->Thread() < 0) {
        looper->Unlock();
        return B_NO_INIT;
    }
    detail::Hand* hand = new detail::Hand(std::move(action));
    looper->AddHandler(hand);
    // Once unlocked, the looper may quit and be deleted at any moment (a
    // window that was just asked to close): from here on it is reached only
    // through a messenger made while it was locked, which names it by its
    // token and fails once it is gone.
    const BMessenger target(hand, looper);
    looper->Unlock();

    BMessage message(detail::kRunAction);
    status_t status = target.SendMessage(&message);
    if (status != B_OK) {
        detail::Abandon(hand);
        return status;
    }

    // Waits in short slices so that a looper that quits before it gets to
    // the message is noticed at once.
    const bigtime_t slice = 2000;
    const bigtime_t deadline = system_time() + timeout;
    while (!hand->WaitFor(slice)) {
        if (!messenger.IsValid()) {
            detail::Abandon(hand);
            return B_BAD_PORT_ID;
        }
        if (system_time() >= deadline) {
            detail::Abandon(hand);
            return B_TIMED_OUT;
        }
    }
    delete hand;
    return B_OK;
}

inline status_t WaitUntilIdle(BLooper* looper, bigtime_t timeout = kDefaultTimeout)
{
    return RunOnThread(looper, [] {}, timeout);
}

inline status_t Send(BLooper* looper, BMessage* message, BHandler* handler = NULL,
    bigtime_t timeout = kDefaultTimeout)
{
    if (looper == NULL || message == NULL)
        return B_BAD_VALUE;
    BMessenger messenger(NULL, looper);
    if (!messenger.IsValid())
        return B_BAD_VALUE;
    status_t status = handler != NULL ? looper->PostMessage(message, handler)
                                      : looper->PostMessage(message);
    if (status != B_OK)
        return status;
    if (detail::OnThreadOf(looper))
        return B_OK;
    return WaitUntilIdle(looper, timeout);
}

inline status_t Send(BLooper* looper, uint32 what, bigtime_t timeout = kDefaultTimeout)
{
    BMessage message(what);
    return Send(looper, &message, NULL, timeout);
}

namespace detail {

// Runs press on the window's thread, then waits for the looper that the
// invoker's target lives in (it may be another window).
inline status_t Press(BWindow* window, BInvoker* invoker, std::function<status_t()> press,
    bigtime_t timeout)
{
    if (window == NULL || invoker == NULL)
        return B_BAD_VALUE;
    status_t result = B_ERROR;
    BMessenger target;
    status_t status = RunOnThread(
        window,
        [&] {
            result = press();
            target = invoker->Messenger();
        },
        timeout);
    if (status != B_OK)
        return status;
    if (result != B_OK)
        return result;
    BLooper* looper = NULL;
    target.Target(&looper);
    if (looper == NULL)
        return B_BAD_PORT_ID;
    if (OnThreadOf(looper))
        return B_OK;
    return WaitUntilIdle(looper, timeout);
}

} // namespace detail

inline status_t Click(BControl* control, bigtime_t timeout = kDefaultTimeout)
{
    if (control == NULL)
        return B_BAD_VALUE;
    return detail::Press(
        control->Window(), control,
        [control] {
            BPictureButton* button = dynamic_cast<BPictureButton*>(control);
            if (button != NULL && button->Behavior() == B_TWO_STATE_BUTTON)
                control->SetValue(control->Value() == B_CONTROL_OFF ? B_CONTROL_ON
                                                                    : B_CONTROL_OFF);
            return control->Invoke();
        },
        timeout);
}

inline status_t Turn(BControl* control, int32 value, bigtime_t timeout = kDefaultTimeout)
{
    if (control == NULL)
        return B_BAD_VALUE;
    return detail::Press(
        control->Window(), control,
        [control, value] {
            control->SetValue(value);
            return control->Invoke();
        },
        timeout);
}

inline status_t Choose(BWindow* window, BMenuItem* item, bigtime_t timeout = kDefaultTimeout)
{
    if (item == NULL)
        return B_BAD_VALUE;
    return detail::Press(window, item, [item] { return item->Invoke(); }, timeout);
}

inline status_t Choose(BWindow* window, BMenu* menu, const char* label,
    bigtime_t timeout = kDefaultTimeout)
{
    if (window == NULL || menu == NULL)
        return B_BAD_VALUE;
    BMenuItem* item = NULL;
    status_t status = RunOnThread(window, [&] { item = menu->FindItem(label); }, timeout);
    if (status != B_OK)
        return status;
    if (item == NULL)
        return B_NAME_NOT_FOUND;
    return Choose(window, item, timeout);
}

inline status_t Activate(BWindow* window, bool active = true, bigtime_t timeout = kDefaultTimeout)
{
    if (window == NULL)
        return B_BAD_VALUE;
    BMessenger messenger(NULL, window);
    if (!messenger.IsValid())
        return B_BAD_VALUE;
    window->Activate(active);
    return WaitUntilIdle(window, timeout);
}

inline status_t Close(BWindow* window, bigtime_t timeout = kDefaultTimeout)
{
    if (window == NULL)
        return B_BAD_VALUE;
    BMessenger messenger(NULL, window);
    if (!messenger.IsValid())
        return B_BAD_VALUE;
    if (window->IsLocked())
        return B_NOT_ALLOWED;
    const thread_id thread = window->Thread();
    if (thread < 0)
        return B_NO_INIT;
    status_t status = window->PostMessage(B_QUIT_REQUESTED);
    if (status != B_OK)
        return status;
    status = WaitUntilIdle(window, timeout);
    if (status == B_OK)
        return B_CANCELED;
    // B_BAD_PORT_ID: the queue closed before our message ran; B_BAD_VALUE:
    // the window was deleted while we waited for its lock. Either way it
    // quit. Its queue closes before its destructor runs, so wait for its
    // thread, which ends only once the window and its views are deleted.
    if (status != B_BAD_PORT_ID && status != B_BAD_VALUE)
        return status;
    status_t ignored;
    wait_for_thread(thread, &ignored);
    return B_OK;
}

} // namespace simulated_user

#endif // TRELK_TEST_SIMULATED_USER_H
