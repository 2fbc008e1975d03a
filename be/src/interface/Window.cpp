// BWindow: a BLooper with a root view; see Window.h. The window's thread,
// queue and lock are BLooper's; this file adds the view tree, the window's
// data and activation (its side of the display is WindowDisplay.cpp).
#include <Window.h>

#include <AppDefs.h>
#include <Message.h>
#include <View.h>

#include "DisplaySeam.h"

namespace {

// The one active window of the process (there is no desktop to keep it),
// guarded by its own mutex. Windows clear it when they go.
std::mutex sActiveLock;
BWindow* sActiveWindow = NULL;

} // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
    uint32 workspace)
    : BLooper(title),
      fTopView(NULL),
      fActive(false),
      fTitle(title != NULL ? title : ""),
      fFrame(frame),
      fType(type),
      fFlags(flags),
      fWorkspaces(workspace),
      fShowLevel(1),
      fShown(false),
      fDisplayWindow(NULL),
      fFocus(NULL),
      fMouseView(NULL),
      fPointerView(NULL),
      fButtons(0),
      fUpdatePosted(false)
{
    // The constructing thread holds the new looper's lock (Looper.h), so the
    // root view can be attached here.
    fTopView = new BView(Bounds(), NULL, B_FOLLOW_ALL, 0);
    fTopView->_Attach(this);
}

BWindow::~BWindow()
{
    {
        std::lock_guard<std::mutex> lock(sActiveLock);
        if (sActiveWindow == this)
            sActiveWindow = NULL;
    }
    // Runs on the window's thread (or, for a window that never ran, on the
    // thread that quit it), with the window locked.
    // The views go first: an editor that drew into a native child window
    // closes in its view's DetachedFromWindow, while the window is there.
    fTopView->_Detach();
    delete fTopView;
    fTopView = NULL;
    delete fDisplayWindow;
    fDisplayWindow = NULL;
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_WINDOW_ACTIVATED && handler == this) {
        bool active = true;
        message->FindBool("active", &active);
        if (active != fActive) {
            fActive = active;
            WindowActivated(active);
            fTopView->_Activated(active);
        }
        return;
    }
    switch (message->what) {
        case BPrivate::kMsgUpdate:
            _DrawPending();
            return;
        case BPrivate::kMsgFrameChanged:
            _FrameChanged(message);
            return;
        case B_MOUSE_DOWN:
        case B_MOUSE_MOVED:
        case B_MOUSE_UP:
            if (message->HasFloat("be:x")) {
                _MouseEvent(message);
                return;
            }
            break;
        case B_KEY_DOWN:
            if (message->HasString("bytes") && handler == this) {
                _KeyEvent(message);
                return;
            }
            break;
    }
    BLooper::DispatchMessage(message, handler);
}

void BWindow::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BWindow::WindowActivated(bool)
{
}

bool BWindow::QuitRequested()
{
    return BLooper::QuitRequested();
}

void BWindow::Quit()
{
    BLooper::Quit();
}

void BWindow::Show()
{
    if (!Lock())
        return;
    bool first;
    {
        std::lock_guard<std::mutex> lock(fStateLock);
        fShowLevel--;
        first = !fShown;
        fShown = true;
    }
    // Run() hands the constructor's lock to the new thread; ours is still
    // held until Unlock below.
    if (first)
        Run();
    if (!IsHidden()) {
        if (BPrivate::DisplayWindow* display = _DisplayWindow(true)) {
            display->Show();
            _Invalidate(Bounds());
        }
    }
    Unlock();
}

void BWindow::Hide()
{
    if (!Lock())
        return;
    bool hides;
    {
        std::lock_guard<std::mutex> lock(fStateLock);
        fShowLevel++;
        hides = fShowLevel == 1;
    }
    if (hides && fDisplayWindow != NULL)
        fDisplayWindow->Hide();
    {
        std::lock_guard<std::mutex> lock(sActiveLock);
        if (sActiveWindow == this) {
            sActiveWindow = NULL;
            _PostActivation(false);
        }
    }
    Unlock();
}

bool BWindow::IsHidden() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fShowLevel > 0;
}

void BWindow::Activate(bool active)
{
    if (active && IsHidden())
        return;
    std::lock_guard<std::mutex> lock(sActiveLock);
    if (active) {
        if (sActiveWindow == this)
            return;
        // Posting takes no lock of the other window and never waits, so
        // holding sActiveLock here cannot deadlock with it; the other
        // window clears sActiveWindow under this lock before it goes.
        if (sActiveWindow != NULL)
            sActiveWindow->_PostActivation(false);
        sActiveWindow = this;
        _PostActivation(true);
    } else if (sActiveWindow == this) {
        sActiveWindow = NULL;
        _PostActivation(false);
    }
}

bool BWindow::IsActive() const
{
    std::lock_guard<std::mutex> lock(sActiveLock);
    return sActiveWindow == this;
}

void BWindow::_PostActivation(bool active)
{
    BMessage message(B_WINDOW_ACTIVATED);
    message.AddBool("active", active);
    PostMessage(&message);
}

void BWindow::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fTitle = title != NULL ? title : "";
    if (fDisplayWindow != NULL)
        fDisplayWindow->SetTitle(fTitle.c_str());
}

const char* BWindow::Title() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fTitle.c_str();
}

BRect BWindow::Frame() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fFrame;
}

BRect BWindow::Bounds() const
{
    BRect frame = Frame();
    return BRect(0.0f, 0.0f, frame.Width(), frame.Height());
}

void BWindow::MoveTo(BPoint where)
{
    MoveTo(where.x, where.y);
}

void BWindow::MoveTo(float x, float y)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fFrame.OffsetTo(x, y);
    if (fDisplayWindow != NULL)
        fDisplayWindow->SetFrame(fFrame);
}

void BWindow::MoveBy(float dx, float dy)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fFrame.OffsetBy(dx, dy);
    if (fDisplayWindow != NULL)
        fDisplayWindow->SetFrame(fFrame);
}

void BWindow::ResizeTo(float width, float height)
{
    {
        std::lock_guard<std::mutex> lock(fStateLock);
        fFrame.right = fFrame.left + width;
        fFrame.bottom = fFrame.top + height;
        if (fDisplayWindow != NULL)
            fDisplayWindow->SetFrame(fFrame);
    }
    fTopView->ResizeTo(width, height);
    _Invalidate(Bounds());
}

void BWindow::ResizeBy(float dx, float dy)
{
    BRect frame = Frame();
    ResizeTo(frame.Width() + dx, frame.Height() + dy);
}

uint32 BWindow::Flags() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fFlags;
}

status_t BWindow::SetFlags(uint32 flags)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fFlags = flags;
    return B_OK;
}

window_type BWindow::Type() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fType;
}

status_t BWindow::SetType(window_type type)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fType = type;
    return B_OK;
}

uint32 BWindow::Workspaces() const
{
    std::lock_guard<std::mutex> lock(fStateLock);
    return fWorkspaces;
}

void BWindow::SetWorkspaces(uint32 workspaces)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    fWorkspaces = workspaces;
}

void BWindow::AddChild(BView* child, BView* before)
{
    fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
    return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
    return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
    return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
    return fTopView->FindView(name);
}
