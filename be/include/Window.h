// BWindow: a looper with a view tree, a title, a frame in screen
// coordinates, a type, flags and workspaces. Headless, nothing is drawn and
// no input arrives except the messages that code (or a test playing the
// user) posts. Where DISPLAY is set, the first Show opens the display
// (Display.h) and the window becomes a window of it: title, frame, moves,
// resizes, showing and hiding reach it, its views are drawn there on the
// window's thread, and the pointer, the keys and the close box (a
// B_QUIT_REQUESTED, so QuitRequested decides) come back as messages
// handled on the window's thread. The frame the user gives the window on
// the display comes back too.
//
// How it follows the platform:
// - The window's thread starts at its first Show(), which must come from
//   the thread that constructed the window (a new window is locked by that
//   thread until then; see Looper.h).
// - Show() and Hide() nest: a new window is hidden, each Hide() needs a
//   Show() to undo it. Show() does not activate the window.
// - One window of the process is active at a time. Activate(true) makes
//   this window the active one (a hidden window cannot become active) and
//   the one that was active stops being so; Activate(false) and Hide() end
//   the activation. Each change reaches the window as a B_WINDOW_ACTIVATED
//   message with the bool "active", handled on its thread:
//   WindowActivated() runs on the window, then on every view, parents first.
// - Quit() (with the window locked) ends the thread; the window's
//   destructor, on the window's own thread when it ran, detaches the view
//   tree (DetachedFromWindow on every view) and deletes it. A
//   B_QUIT_REQUESTED message asks QuitRequested() first.
// - Title, frame, type, flags, workspaces and the hidden state may be read
//   from any thread; they are kept under a small lock of their own. The
//   views are changed only with the window locked.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>

#include <mutex>
#include <string>

class BView;
class BWindow;

namespace BPrivate {
class DisplayWindow;
class Painter;
struct WindowDisplay;
void draw_window(BWindow* window, Painter* painter, BRect update);
bool grab_pointer(BWindow* window);
}

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
        uint32 workspace = B_CURRENT_WORKSPACE);
    virtual ~BWindow();

    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    virtual void MessageReceived(BMessage* message);
    virtual void WindowActivated(bool active);
    virtual bool QuitRequested();
    virtual void Quit();

    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;
    void Activate(bool active = true);
    bool IsActive() const;

    void SetTitle(const char* title);
    const char* Title() const;

    // The frame in screen coordinates; the bounds are the frame moved to
    // (0, 0). The root view always has the window's bounds.
    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);

    uint32 Flags() const;
    status_t SetFlags(uint32 flags);
    window_type Type() const;
    status_t SetType(window_type type);
    uint32 Workspaces() const;
    void SetWorkspaces(uint32 workspaces);

    // The view tree, below the window's root view.
    void AddChild(BView* child, BView* before = NULL);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;

private:
    BWindow(const BWindow&) = delete;
    BWindow& operator=(const BWindow&) = delete;

    friend class BView;
    friend struct BPrivate::WindowDisplay;
    friend void BPrivate::draw_window(BWindow*, BPrivate::Painter*, BRect);
    friend bool BPrivate::grab_pointer(BWindow*);

    void _PostActivation(bool active);
    // The display's window for this one, made at the first Show where a
    // display is open (or earlier, when a view asks for a native window
    // and the display is open already); NULL headless.
    BPrivate::DisplayWindow* _DisplayWindow(bool create);
    void _Invalidate(BRect rect);
    void _DrawPending();
    void _GetPointer(BPoint* where, uint32* buttons) const;
    void _ViewLeaving(BView* view);
    void _MouseEvent(BMessage* message);
    void _KeyEvent(BMessage* message);
    void _FrameChanged(BMessage* message);
    BView* _ViewAt(BView* view, BPoint where) const;

    BView* fTopView;
    // True once WindowActivated(true) ran, until WindowActivated(false);
    // changed on the window's thread.
    bool fActive;

    mutable std::mutex fStateLock;
    std::string fTitle;
    BRect fFrame;
    window_type fType;
    uint32 fFlags;
    uint32 fWorkspaces;
    int32 fShowLevel;
    bool fShown;

    // The display's side, touched on the window's thread (or with the
    // window locked): its window, the focus view, the view that holds the
    // pointer while a button is down, and the view last under the pointer.
    BPrivate::DisplayWindow* fDisplayWindow;
    BView* fFocus;
    BView* fMouseView;
    BView* fPointerView;
    uint32 fButtons;
    // Parts waiting to be drawn again, under fStateLock: Invalidate may be
    // called with the window locked from any thread, and one update
    // message covers all of them.
    BRect fPendingUpdate;
    bool fUpdatePosted;
};

#endif // _WINDOW_H
