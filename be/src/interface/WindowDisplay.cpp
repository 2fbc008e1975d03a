// BWindow's side of the display (Window.h): its window on the display,
// drawing what was invalidated, and the pointer and key events the display
// posts, handed to the views as the platform does. Everything here runs
// with the window locked: on its thread while it handles a message, or on a
// thread that locked it.
#include <Window.h>

#include <AppDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>

#include "DisplaySeam.h"

#include <cstdlib>
#include <cstring>

// Ties a window to its counterpart on the display: creates it on request, paints into it and
// passes its events to views. Invalidated areas gather in fPendingUpdate under fStateLock, and one
// posted message stands for them until _DrawPending takes the sum. Pointer events go to fMouseView
// while a view holds the pointer, otherwise to the deepest visible view under it; keys go to
// fFocus. These are plain pointers, so _ViewLeaving must run before a view goes away.
BPrivate::DisplayWindow* BWindow::_DisplayWindow(bool mayLoad)
{
    if (fDisplayWindow != NULL)
        return fDisplayWindow;
    // An unset or empty DISPLAY ends the attempt here. fDisplayWindow stays NULL, so a later call
    // tries again.
    const char* display = std::getenv("DISPLAY");
    if (display == NULL || display[0] == '\0')
        return NULL;
    BPrivate::DrawingLibrary* library
        = mayLoad ? BPrivate::drawing_library() : BPrivate::loaded_drawing_library();
    if (library == NULL || !library->OpenDisplay())
        return NULL;
    // Bordered windows are the kit's pop-ups (menus).
    BPrivate::DisplayWindow* window = library->NewWindow(
        BMessenger(NULL, this), Frame(), Title(), Type() == B_BORDERED_WINDOW);
    std::lock_guard<std::mutex> lock(fStateLock);
    fDisplayWindow = window;
    return fDisplayWindow;
}

void BWindow::_Invalidate(BRect rect)
{
    std::lock_guard<std::mutex> lock(fStateLock);
    if (fDisplayWindow == NULL || !rect.IsValid())
        return;
    // While a message is under way, areas join into one enclosing rectangle: (0,0,9,9) and
    // (20,20,29,29) become (0,0,29,29). With none under way, the new area starts afresh.
    fPendingUpdate = fUpdatePosted ? (fPendingUpdate | rect) : rect;
    if (fUpdatePosted)
        return;
    // Set before posting and under the lock, so _DrawPending cannot clear it in between. A failed
    // post takes it back, and the next call posts again.
    fUpdatePosted = true;
    BMessage message(BPrivate::kMsgUpdate);
    if (PostMessage(&message) != B_OK)
        fUpdatePosted = false;
}

void BWindow::_DrawPending()
{
    BRect update;
    {
        // Area and flag are taken together, so whatever is invalidated from here on posts a new
        // message. A hidden window uses up the flag too, without painting.
        std::lock_guard<std::mutex> lock(fStateLock);
        update = fPendingUpdate;
        fUpdatePosted = false;
        if (fDisplayWindow == NULL || fShowLevel > 0)
            return;
    }
    BPrivate::Painter* painter = fDisplayWindow->BeginPaint(update);
    if (painter == NULL)
        return;
    // Runs without fStateLock, so that _Invalidate, which takes it, can be called while the views
    // draw.
    BPrivate::draw_window(this, painter, update);
    fDisplayWindow->EndPaint();
}

void BWindow::_GetPointer(BPoint* where, uint32* buttons) const
{
    if (fDisplayWindow != NULL) {
        fDisplayWindow->GetPointer(where, buttons);
        return;
    }
    *where = BPoint(0.0f, 0.0f);
    *buttons = 0;
}

void BWindow::_ViewLeaving(BView* view)
{
    if (fFocus == view)
        fFocus = NULL;
    if (fMouseView == view)
        fMouseView = NULL;
    if (fPointerView == view)
        fPointerView = NULL;
    if (fDisplayWindow != NULL)
        fDisplayWindow->ForgetChild(view);
}

// Descends until no visible child contains the point, so it returns at least the view it was
// given. The point stays in window coordinates at every level.
BView* BWindow::_ViewAt(BView* view, BPoint where) const
{
    // Later children are drawn over earlier ones, so they are asked first.
    for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
        BView* child = view->ChildAt(i);
        if (child->IsHidden())
            continue;
        BRect frame = child->ConvertToWindow(child->Bounds());
        if (frame.Contains(where))
            return _ViewAt(child, where);
    }
    return view;
}

void BWindow::_MouseEvent(BMessage* message)
{
    float x = 0.0f;
    float y = 0.0f;
    int32 buttons = 0;
    message->FindFloat("be:x", &x);
    message->FindFloat("be:y", &y);
    message->FindInt32("buttons", &buttons);
    const BPoint where(x, y);
    fButtons = static_cast<uint32>(buttons);
    BView* under = _ViewAt(fTopView, where);

    switch (message->what) {
        case B_MOUSE_DOWN:
            // A view asks for the pointer anew at each press.
            if (fMouseView != NULL)
                fMouseView->fEventMask = 0;
            // Cleared before MouseDown, because the view may claim the pointer during that call.
            fMouseView = NULL;
            under->MouseDown(under->ConvertFromWindow(where));
            break;
        case B_MOUSE_MOVED:
            // fPointerView is left alone while a view holds the pointer, so a change of view is
            // reported at the first motion afterwards.
            if (fMouseView != NULL) {
                fMouseView->MouseMoved(fMouseView->ConvertFromWindow(where),
                    under == fMouseView ? B_INSIDE_VIEW : B_OUTSIDE_VIEW, NULL);
                break;
            }
            if (under != fPointerView && fPointerView != NULL)
                fPointerView->MouseMoved(fPointerView->ConvertFromWindow(where), B_EXITED_VIEW,
                    NULL);
            under->MouseMoved(under->ConvertFromWindow(where),
                under != fPointerView ? B_ENTERED_VIEW : B_INSIDE_VIEW, NULL);
            fPointerView = under;
            break;
        case B_MOUSE_UP: {
            // Chosen before the holder is cleared below, so the final release still reaches it.
            // With two buttons down, releasing one leaves buttons nonzero and the holder in place.
            BView* target = fMouseView != NULL ? fMouseView : under;
            if (buttons == 0 && fMouseView != NULL) {
                fMouseView->fEventMask = 0;
                fMouseView = NULL;
            }
            target->MouseUp(target->ConvertFromWindow(where));
            break;
        }
    }
}

void BWindow::_KeyEvent(BMessage* message)
{
    const char* bytes = NULL;
    if (fFocus == NULL || message->FindString("bytes", &bytes) != B_OK)
        return;
    fFocus->KeyDown(bytes, static_cast<int32>(std::strlen(bytes)));
}

void BWindow::_FrameChanged(BMessage* message)
{
    BRect frame;
    // A message lacking any edge changes nothing.
    if (message->FindFloat("left", &frame.left) != B_OK
        || message->FindFloat("top", &frame.top) != B_OK
        || message->FindFloat("right", &frame.right) != B_OK
        || message->FindFloat("bottom", &frame.bottom) != B_OK)
        return;
    bool resized;
    {
        std::lock_guard<std::mutex> lock(fStateLock);
        resized = frame.Width() != fFrame.Width() || frame.Height() != fFrame.Height();
        fFrame = frame;
    }
    // Outside the lock's block, because _Invalidate locks fStateLock itself. A pure move, such as
    // (0,0,99,49) to (10,10,109,59), only updates fFrame.
    if (resized) {
        fTopView->ResizeTo(frame.Width(), frame.Height());
        _Invalidate(Bounds());
    }
}

namespace BPrivate {

bool grab_pointer(BWindow* window)
{
    return window->fDisplayWindow != NULL && window->fDisplayWindow->GrabPointer();
}

} // namespace BPrivate
