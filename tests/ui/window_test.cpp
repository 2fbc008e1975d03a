// Windows with their own threads: quitting, refusing to quit, delivery of
// control and menu messages to their targets' threads, locking from other
// threads and activation. Every test has a watchdog, since a fault here
// shows as a hang.
#include <AppDefs.h>
#include <Autolock.h>
#include <Control.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <OS.h>
#include <PictureButton.h>
#include <Slider.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "watchdog.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What a view saw when it was detached and destroyed. Written on the
// window's thread, read by the test after the window is gone (the window's
// thread has ended by then, which orders the two).
struct Fate {
    std::mutex lock;
    // The entries follow the order of the calls across all views that share this Fate, so a test
    // can compare the whole teardown of a tree with one list.
    std::vector<std::string> events;
    // -1 stands for "never happened", as no running thread has a negative id. Each view overwrites
    // the value, so with several views it tells only about the last one.
    thread_id detachedOn = -1;
    thread_id destroyedOn = -1;
};

// Reports its own end to a Fate it does not own. The Fate has to outlive the view, so the tests
// keep it as a local and quit the window before they return.
class MortalView : public BView {
public:
    MortalView(const char* name, Fate* fate)
        : BView(BRect(0, 0, 20, 20), name, B_FOLLOW_NONE, 0), fFate(fate)
    {
    }

    ~MortalView() override
    {
        std::lock_guard<std::mutex> lock(fFate->lock);
        // Name() still works here, because the BView part of the object is destroyed only after
        // this body has run.
        fFate->events.push_back(std::string("destroy ") + Name());
        fFate->destroyedOn = find_thread(NULL);
    }

    void DetachedFromWindow() override
    {
        std::lock_guard<std::mutex> lock(fFate->lock);
        fFate->events.push_back(std::string("detach ") + Name());
        fFate->detachedOn = find_thread(NULL);
    }

private:
    Fate* fFate;
};

// The window starts hidden and without a running thread. The caller must not delete it: Quit,
// called with the window locked, destroys it together with its views.
BWindow* NewWindow(const char* title = "test")
{
    return new BWindow(BRect(50, 50, 250, 200), title, B_TITLED_WINDOW, 0);
}

TEST(Window, QuitDestroysTheViewsOnTheWindowThread)
{
    Watchdog watchdog;
    Fate fate;
    BWindow* window = NewWindow();
    MortalView* outer = new MortalView("outer", &fate);
    outer->AddChild(new MortalView("inner", &fate));
    window->AddChild(outer);
    window->Show();
    // Taken now because the window is gone after Quit and its pointer may no longer be used, while
    // the id is still needed for the comparisons at the end.
    const thread_id windowThread = window->Thread();
    ASSERT_GE(windowThread, 0);
    ASSERT_NE(windowThread, find_thread(NULL));
    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);

    // Quit must be called with the window locked. There is no Unlock to match, since the lock goes
    // away with the window.
    ASSERT_TRUE(window->Lock());
    // From another thread Quit returns once the window is gone.
    window->Quit();

    std::lock_guard<std::mutex> lock(fate.lock);
    // The whole tree is detached, parent first, before anything is destroyed. "destroy outer"
    // comes before "destroy inner" because the derived destructor's body runs before the BView
    // destructor, which deletes the children.
    EXPECT_EQ(fate.events, (std::vector<std::string>{"detach outer", "detach inner",
                               "destroy outer", "destroy inner"}));
    EXPECT_EQ(fate.detachedOn, windowThread);
    EXPECT_EQ(fate.destroyedOn, windowThread);
}

// A window that refuses to close, as the instrument window does (it hides
// instead).
class StubbornWindow : public BWindow {
public:
    StubbornWindow() : BWindow(BRect(0, 0, 100, 100), "stubborn", B_FLOATING_WINDOW, 0) {}

    // Runs on the window's thread when the window is asked to close. The false answer is what
    // Close reports as B_CANCELED. Hides nest, so two refusals leave the window hidden two levels
    // deep.
    bool QuitRequested() override
    {
        fAsked++;
        Hide();
        return false;
    }

    int fAsked = 0;
};

TEST(Window, QuitRequestedFalseKeepsTheWindowAlive)
{
    Watchdog watchdog;
    StubbornWindow* window = new StubbornWindow();
    Fate fate;
    window->AddChild(new MortalView("kept", &fate));
    window->Show();

    EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
    EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
    {
        // The scope ends the lock before WaitUntilIdle below, which answers B_NOT_ALLOWED to a
        // thread that holds the window's lock.
        BAutolock lock(window);
        ASSERT_TRUE(lock.IsLocked());
        EXPECT_EQ(window->fAsked, 2);
        EXPECT_TRUE(window->IsHidden());
        EXPECT_EQ(window->CountChildren(), 1);
    }
    {
        // This guard must be released before Quit. The view takes the same mutex on the window's
        // thread while it is detached and destroyed, and Quit waits for that, so holding it here
        // would hang both threads.
        std::lock_guard<std::mutex> lock(fate.lock);
        EXPECT_TRUE(fate.events.empty());
    }
    // It still handles messages.
    EXPECT_EQ(simulated_user::WaitUntilIdle(window), B_OK);

    ASSERT_TRUE(window->Lock());
    window->Quit();
    std::lock_guard<std::mutex> lock(fate.lock);
    EXPECT_EQ(fate.events, (std::vector<std::string>{"detach kept", "destroy kept"}));
}

TEST(Window, CloseBoxQuitsAWindowThatAgrees)
{
    Watchdog watchdog;
    Fate fate;
    BWindow* window = NewWindow();
    window->AddChild(new MortalView("view", &fate));
    window->Show();
    const thread_id windowThread = window->Thread();

    // After a B_OK the window has deleted itself, so the test neither locks nor quits it and uses
    // only the thread id saved above.
    EXPECT_EQ(simulated_user::Close(window), B_OK);
    std::lock_guard<std::mutex> lock(fate.lock);
    EXPECT_EQ(fate.events, (std::vector<std::string>{"detach view", "destroy view"}));
    EXPECT_EQ(fate.destroyedOn, windowThread);
}

// A handler that records, for every message it gets, the thread it ran on
// and a copy of the message.
class Recorder : public BView {
public:
    Recorder() : BView(BRect(0, 0, 10, 10), "recorder", B_FOLLOW_NONE, 0) {}

    // Passes nothing on to BView, so whatever reaches the view is counted. The message is copied
    // because the looper deletes the original after dispatch, and both vectors grow under one lock
    // so that equal indexes belong together.
    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        fMessages.push_back(*message);
        fThreads.push_back(find_thread(NULL));
    }

    // Hands out a copy made under the lock, so the test can examine it while the window's thread
    // goes on recording.
    std::vector<BMessage> Messages()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fMessages;
    }

    std::vector<thread_id> Threads()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fThreads;
    }

private:
    std::mutex fLock;
    std::vector<BMessage> fMessages;
    std::vector<thread_id> fThreads;
};

// Keeps the senders and the receiver in two windows with a thread each, so a message handled on
// the sender's thread would show up. The recorder belongs to fTargets once it is added and goes
// away with it.
class TwoWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fControls = NewWindow("controls");
        fTargets = NewWindow("targets");
        fRecorder = new Recorder();
        fTargets->AddChild(fRecorder);
    }

    // Both shown after the test added its views, as a program would.
    void ShowBoth()
    {
        fControls->Show();
        fTargets->Show();
    }

    void TearDown() override
    {
        // fControls goes first, so the controls and menu items aimed at fRecorder are gone before
        // the recorder is.
        for (BWindow* window : {fControls, fTargets}) {
            if (window->Lock())
                window->Quit();
        }
    }

    BWindow* fControls;
    BWindow* fTargets;
    Recorder* fRecorder;
};

TEST_F(TwoWindowsTest, ControlsDeliverOnTheTargetsThread)
{
    Watchdog watchdog;
    BSlider* slider = new BSlider(BRect(0, 5, 275, 44), "slider", "Cutoff",
        new BMessage('sldr'), 0, 128);
    BPictureButton* button = new BPictureButton(BRect(133, 109, 162, 129), "_winV", NULL, NULL,
        new BMessage('shwn'), B_TWO_STATE_BUTTON);
    fControls->AddChild(slider);
    fControls->AddChild(button);
    // The recorder has been a child of fTargets since SetUp, which gives it a looper. A handler
    // without one could not be made a target.
    EXPECT_EQ(slider->SetTarget(fRecorder), B_OK);
    EXPECT_EQ(button->SetTarget(fRecorder), B_OK);
    ShowBoth();

    ASSERT_EQ(simulated_user::Turn(slider, 500), B_OK);
    ASSERT_EQ(simulated_user::Click(button), B_OK);
    ASSERT_EQ(simulated_user::Click(button), B_OK);

    // Read without any further wait: the test depends on Turn and Click returning only after the
    // target's thread has handled the message.
    std::vector<BMessage> messages = fRecorder->Messages();
    std::vector<thread_id> threads = fRecorder->Threads();
    ASSERT_EQ(messages.size(), 3u);
    for (thread_id thread : threads)
        EXPECT_EQ(thread, fTargets->Thread());
    EXPECT_EQ(messages[0].what, uint32('sldr'));
    int32 value = -1;
    EXPECT_EQ(messages[0].FindInt32("be:value", &value), B_OK);
    EXPECT_EQ(value, 128) << "the slider keeps its value in its range";
    void* source = NULL;
    EXPECT_EQ(messages[0].FindPointer("source", &source), B_OK);
    // The message carries an untyped pointer, so it is compared with the address of the BControl
    // part, which is what a control puts in "source".
    EXPECT_EQ(source, static_cast<BControl*>(slider));
    EXPECT_TRUE(messages[0].HasInt64("when"));
    EXPECT_EQ(messages[1].what, uint32('shwn'));
    messages[1].FindInt32("be:value", &value);
    EXPECT_EQ(value, B_CONTROL_ON) << "a two-state button toggles";
    messages[2].FindInt32("be:value", &value);
    EXPECT_EQ(value, B_CONTROL_OFF);
}

// A window that keeps what reaches it.
class RecordingWindow : public BWindow {
public:
    RecordingWindow() : BWindow(BRect(250, 30, 280, 60), "notset", B_FLOATING_WINDOW, 0x80040) {}

    // Keeps 'xwzo' for itself and leaves everything else to BWindow, which needs its own messages
    // to work. fOnThread describes the latest click only.
    void MessageReceived(BMessage* message) override
    {
        if (message->what == 'xwzo') {
            fNameItemClicks++;
            fOnThread = find_thread(NULL) == Thread();
            return;
        }
        BWindow::MessageReceived(message);
    }

    // Read by the test with the window locked.
    int fNameItemClicks = 0;
    bool fOnThread = false;
};

TEST(Window, ControlWithoutTargetSendsToItsWindow)
{
    Watchdog watchdog;
    RecordingWindow* window = new RecordingWindow();
    // SetTarget is not called on purpose of the test: a control that has no target when it is
    // attached takes its window as the target.
    BControl* control = new BSlider(BRect(0, 0, 50, 10), "s", NULL, new BMessage('xwzo'), 0, 1);
    window->AddChild(control);
    window->Show();
    ASSERT_EQ(simulated_user::Click(control), B_OK);
    {
        BAutolock lock(window);
        EXPECT_EQ(window->fNameItemClicks, 1);
        EXPECT_TRUE(window->fOnThread);
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST_F(TwoWindowsTest, MenuItemsCarryTheirIndex)
{
    Watchdog watchdog;
    BMenu* menu = new BMenu("Standard", B_ITEMS_IN_COLUMN);
    for (const char* name : {"Init", "Bass", "Lead"})
        menu->AddItem(new BMenuItem(name, new BMessage('Prog')));
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 30, 20), "Bar");
    bar->AddItem(menu);
    fControls->AddChild(bar);
    // Reaches only the items already in the menu, so it has to come after the loop that adds them.
    EXPECT_EQ(menu->SetTargetForItems(fRecorder), B_OK);
    ShowBoth();

    ASSERT_EQ(simulated_user::Choose(fControls, menu, "Lead"), B_OK);
    ASSERT_EQ(simulated_user::Choose(fControls, menu->ItemAt(0)), B_OK);
    // The failed choice must send nothing, which the count of two messages below confirms.
    EXPECT_EQ(simulated_user::Choose(fControls, menu, "Missing"), B_NAME_NOT_FOUND);

    std::vector<BMessage> messages = fRecorder->Messages();
    ASSERT_EQ(messages.size(), 2u);
    int32 index = -1;
    EXPECT_EQ(messages[0].what, uint32('Prog'));
    EXPECT_EQ(messages[0].FindInt32("index", &index), B_OK);
    // All three items send the same code, so only the index tells them apart: "Lead" was added
    // third and gives 2, and the item at 0 gives 0.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(messages[1].FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(fRecorder->Threads()[0], fTargets->Thread());
}

TEST(Window, MenuBarItemWithoutTargetReachesTheWindow)
{
    Watchdog watchdog;
    RecordingWindow* window = new RecordingWindow();
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 30, 20), "Bar", 0x1214, B_ITEMS_IN_ROW, true);
    window->AddChild(bar);
    // The item sits directly in the bar, with no menu between, and joins it after the bar is in
    // the window. It gets no target of its own.
    BMenuItem* name = new BMenuItem("Kars", new BMessage('xwzo'));
    bar->AddItem(name);
    window->Show();

    ASSERT_EQ(simulated_user::Choose(window, name), B_OK);
    {
        BAutolock lock(window);
        EXPECT_EQ(window->fNameItemClicks, 1);
        EXPECT_TRUE(window->fOnThread);
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// A view that checks, on every message, that nobody else holds the window
// while it runs, and counts in a plain integer that the test reads with the
// window locked: the thread sanitizer sees any access the lock fails to
// order.
class CountingView : public BView {
public:
    CountingView() : BView(BRect(0, 0, 10, 10), "counter", B_FOLLOW_NONE, 0) {}

    void MessageReceived(BMessage* message) override
    {
        if (message->what != 'tick') {
            BView::MessageReceived(message);
            return;
        }
        // The looper locks itself before it dispatches a message, so the lock's holder must be the
        // thread running this code. Any other answer counts as an overlap.
        if (Window()->LockingThread() != find_thread(NULL))
            fOverlaps++;
        fHandled++;
    }

    int fHandled = 0;
    int fOverlaps = 0;
};

TEST(Window, LockFromAnotherThreadHoldsOffTheWindowsHandling)
{
    Watchdog watchdog;
    BWindow* window = NewWindow();
    CountingView* counter = new CountingView();
    window->AddChild(counter);
    window->Show();

    const int kTicks = 50;
    // Taken before the first post. Otherwise the window's thread could handle some ticks early and
    // the zero expected below would depend on timing.
    ASSERT_TRUE(window->Lock());
    for (int i = 0; i < kTicks; i++)
        ASSERT_EQ(window->PostMessage('tick', counter), B_OK);
    // The window's thread has its messages and is free to run; while this
    // thread holds the lock it must not handle any of them.
    snooze(50000);
    EXPECT_EQ(counter->fHandled, 0);
    // Leaves the value as it was if the expectation held, but it is a write from this thread,
    // which the lock has to order against the increments in the handler.
    counter->fHandled = 0;
    window->Unlock();

    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
    // This one lock covers both the reading of the counters and the Quit that follows.
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(counter->fHandled, kTicks);
    EXPECT_EQ(counter->fOverlaps, 0);
    window->Quit();
}

// Views that note when their window's activation changes.
class ActivationView : public BView {
public:
    explicit ActivationView(const char* name)
        : BView(BRect(0, 0, 10, 10), name, B_FOLLOW_NONE, 0)
    {
    }

    // Appends every change instead of keeping the latest state, so a repeated or missing notice
    // shows up in the comparison.
    void WindowActivated(bool active) override
    {
        fChanges.push_back(active);
        fOnThread = find_thread(NULL) == Window()->Thread();
    }

    // Read with the window locked.
    std::vector<bool> fChanges;
    bool fOnThread = false;
};

TEST(Window, ActivationReachesEveryViewAndMovesBetweenWindows)
{
    Watchdog watchdog;
    BWindow* first = NewWindow("first");
    BWindow* second = NewWindow("second");
    ActivationView* parent = new ActivationView("parent");
    ActivationView* child = new ActivationView("child");
    parent->AddChild(child);
    first->AddChild(parent);
    ActivationView* other = new ActivationView("other");
    second->AddChild(other);

    // Hidden windows cannot become active.
    first->Activate(true);
    EXPECT_FALSE(first->IsActive());

    first->Show();
    second->Show();
    ASSERT_EQ(simulated_user::Activate(first), B_OK);
    EXPECT_TRUE(first->IsActive());
    ASSERT_EQ(simulated_user::Activate(second), B_OK);
    // The first window learns of its loss on its own thread, so waiting for the second alone would
    // not be enough before looking at it.
    ASSERT_EQ(simulated_user::WaitUntilIdle(first), B_OK);
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
    {
        BAutolock lock(first);
        // Exactly one gain and one loss: the Activate call made while the window was hidden must
        // have left no entry.
        EXPECT_EQ(parent->fChanges, (std::vector<bool>{true, false}));
        EXPECT_EQ(child->fChanges, (std::vector<bool>{true, false}));
        EXPECT_TRUE(child->fOnThread);
    }
    // Hiding the active window ends its activation.
    second->Hide();
    ASSERT_EQ(simulated_user::WaitUntilIdle(second), B_OK);
    {
        BAutolock lock(second);
        EXPECT_EQ(other->fChanges, (std::vector<bool>{true, false}));
    }
    for (BWindow* window : {first, second}) {
        ASSERT_TRUE(window->Lock());
        window->Quit();
    }
}

TEST(Window, ShowAndHideNestAndDataIsReadableFromAnyThread)
{
    Watchdog watchdog;
    BWindow* window = new BWindow(BRect(250, 30, 280, 60), "notset", B_FLOATING_WINDOW, 0x80040,
        B_CURRENT_WORKSPACE);
    EXPECT_TRUE(window->IsHidden());
    EXPECT_LT(window->Thread(), 0) << "no thread before the first Show";
    EXPECT_EQ(window->Type(), B_FLOATING_WINDOW);
    EXPECT_EQ(window->Flags(), 0x80040u);
    EXPECT_EQ(window->Workspaces(), uint32(B_CURRENT_WORKSPACE));
    window->Show();
    EXPECT_FALSE(window->IsHidden());
    EXPECT_GE(window->Thread(), 0);

    // Counting hides, the window goes from 0 to 2 here. The next Show brings it to 1, still
    // hidden, and the one after that to 0, visible.
    window->Hide();
    window->Hide();
    window->Show();
    EXPECT_TRUE(window->IsHidden());
    window->Show();
    EXPECT_FALSE(window->IsHidden());

    window->SetFlags(window->Flags() | 0x83012);
    // 0x80040 | 0x83012 is 0x83052, as the two values share only the bit 0x80000.
    EXPECT_EQ(window->Flags(), 0x83052u);
    window->SetTitle("Kars");
    EXPECT_STREQ(window->Title(), "Kars");
    {
        BAutolock lock(window);
        window->MoveTo(100, 50);
        window->ResizeTo(299, 219);
    }
    // A BRect's width is right minus left, so resizing to 299 by 219 from the corner (100, 50)
    // gives 100 + 299 = 399 and 50 + 219 = 269.
    EXPECT_EQ(window->Frame(), BRect(100, 50, 399, 269));
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST(SimulatedUser, ReportsLoopersItCannotWaitFor)
{
    Watchdog watchdog;
    BWindow* window = NewWindow();
    // Built on this thread and not shown: this thread holds its lock.
    EXPECT_EQ(simulated_user::WaitUntilIdle(window), B_NOT_ALLOWED);
    EXPECT_EQ(simulated_user::Click(NULL), B_BAD_VALUE);
    BSlider* loose = new BSlider(BRect(0, 0, 10, 10), "loose", NULL, new BMessage('x'), 0, 1);
    EXPECT_EQ(simulated_user::Click(loose), B_BAD_VALUE) << "a control in no window";
    // No window ever owned this slider, so the test deletes it itself.
    delete loose;
    window->Show();
    // The first Show starts the window's thread and gives up the lock held since construction, so
    // the same window now accepts the call.
    EXPECT_EQ(simulated_user::RunOnThread(window, [] {}), B_OK);
    ASSERT_TRUE(window->Lock());
    // The thread is running this time, so the refusal comes from the lock alone.
    EXPECT_EQ(simulated_user::WaitUntilIdle(window), B_NOT_ALLOWED);
    window->Quit();
}

} // namespace
