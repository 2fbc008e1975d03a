// A window of the display: a top-level X window for one BWindow, drawn
// double-buffered (its views draw into a cairo image that is then put on
// the window with XPutImage), with child windows for views that ask for a
// native window. Its calls come from the BWindow's side, with the BWindow
// locked; what it hears from the display thread it posts to the BWindow.
#include "X11Private.h"

#include <Message.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>

namespace BPrivate {

X11Window::X11Window(X11Display* display, Window window, const BMessenger& target, BRect frame)
    : fDisplay(display),
      fWindow(window),
      fTarget(target),
      fGC(XCreateGC(display->Connection(), window, 0, NULL)),
      fWidth(Pixels(frame.Width())),
      fHeight(Pixels(frame.Height())),
      fReported(frame)
{
}

X11Window::~X11Window()
{
    Display* display = fDisplay->Connection();
    // Holding the display lock, the display thread is not handling an
    // event of this window; once forgotten, it never finds it again.
    XLockDisplay(display);
    fDisplay->Forget(fWindow);
    for (auto& child : fChildren)
        XDestroyWindow(display, child.second);
    XFreeGC(display, fGC);
    XDestroyWindow(display, fWindow);
    XFlush(display);
    XUnlockDisplay(display);
    delete fPainter;
    if (fBufferCairo != NULL)
        cairo_destroy(fBufferCairo);
    if (fBuffer != NULL)
        cairo_surface_destroy(fBuffer);
}

void X11Window::SetTitle(const char* title)
{
    Display* display = fDisplay->Connection();
    const char* text = title != NULL ? title : "";
    XStoreName(display, fWindow, text);
    XChangeProperty(display, fWindow, fDisplay->fNetName, fDisplay->fUtf8, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
    XFlush(display);
}

void X11Window::SetFrame(BRect frame)
{
    Display* display = fDisplay->Connection();
    XMoveResizeWindow(display, fWindow, static_cast<int>(frame.left),
        static_cast<int>(frame.top), Pixels(frame.Width()), Pixels(frame.Height()));
    XFlush(display);
}

void X11Window::Show()
{
    XMapRaised(fDisplay->Connection(), fWindow);
    XFlush(fDisplay->Connection());
}

void X11Window::Hide()
{
    XUnmapWindow(fDisplay->Connection(), fWindow);
    XFlush(fDisplay->Connection());
}

Painter* X11Window::BeginPaint(BRect update)
{
    fPaintLock.lock();
    XWindowAttributes attributes;
    int width = fWidth;
    int height = fHeight;
    if (XGetWindowAttributes(fDisplay->Connection(), fWindow, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
    }
    if (fBuffer == NULL || width != fWidth || height != fHeight) {
        delete fPainter;
        fPainter = NULL;
        if (fBufferCairo != NULL)
            cairo_destroy(fBufferCairo);
        if (fBuffer != NULL)
            cairo_surface_destroy(fBuffer);
        fWidth = width;
        fHeight = height;
        fBuffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, fWidth, fHeight);
        fBufferCairo = cairo_create(fBuffer);
        fPainter = new CairoPainter(fBufferCairo);
    }
    if (cairo_status(fBufferCairo) != CAIRO_STATUS_SUCCESS) {
        fPaintLock.unlock();
        return NULL;
    }
    fUpdate = update & BRect(0, 0, fWidth - 1, fHeight - 1);
    cairo_save(fBufferCairo);
    return fPainter;
}

void X11Window::EndPaint()
{
    cairo_restore(fBufferCairo);
    cairo_surface_flush(fBuffer);
    if (fUpdate.IsValid()) {
        Display* display = fDisplay->Connection();
        XImage* image = XCreateImage(display, fDisplay->fVisual, fDisplay->fDepth, ZPixmap, 0,
            reinterpret_cast<char*>(cairo_image_surface_get_data(fBuffer)), fWidth, fHeight, 32,
            cairo_image_surface_get_stride(fBuffer));
        if (image != NULL) {
            // The pixels are in this machine's byte order; Xlib converts
            // them for a server of the other.
            const uint16_t probe = 1;
            image->byte_order = *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
            int x = static_cast<int>(fUpdate.left);
            int y = static_cast<int>(fUpdate.top);
            XPutImage(display, fWindow, fGC, image, x, y, x, y, Pixels(fUpdate.Width()),
                Pixels(fUpdate.Height()));
            // The pixels are cairo's, not the image's.
            image->data = NULL;
            XDestroyImage(image);
            XFlush(display);
        }
    }
    fPaintLock.unlock();
}

void X11Window::GetPointer(BPoint* where, uint32* buttons) const
{
    *where = BPoint(fPointerX.load(), fPointerY.load());
    *buttons = fButtons.load();
}

unsigned long X11Window::ChildFor(const void* key, BRect frame)
{
    std::lock_guard<std::mutex> lock(fPaintLock);
    auto found = fChildren.find(key);
    if (found != fChildren.end())
        return found->second;
    Display* display = fDisplay->Connection();
    Window child = XCreateSimpleWindow(display, fWindow, static_cast<int>(frame.left),
        static_cast<int>(frame.top), Pixels(frame.Width()), Pixels(frame.Height()), 0, 0, 0);
    if (child == 0)
        return 0;
    XMapWindow(display, child);
    XFlush(display);
    fChildren[key] = child;
    return child;
}

void X11Window::ForgetChild(const void* key)
{
    std::lock_guard<std::mutex> lock(fPaintLock);
    auto found = fChildren.find(key);
    if (found == fChildren.end())
        return;
    XDestroyWindow(fDisplay->Connection(), found->second);
    XFlush(fDisplay->Connection());
    fChildren.erase(found);
}

bool X11Window::GrabPointer()
{
    Display* display = fDisplay->Connection();
    // Not the owner's events: a click on another window of this program
    // comes here too, outside this window's bounds.
    int result = XGrabPointer(display, fWindow, False,
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
        None, CurrentTime);
    XFlush(display);
    return result == GrabSuccess;
}

void X11Window::Post(BMessage* message, bool mayDrop)
{
    fTarget.SendMessage(message, NULL, mayDrop ? 0 : kPostTimeout);
}

void X11Window::Pointer(int x, int y, uint32 buttons)
{
    fPointerX.store(x);
    fPointerY.store(y);
    fButtons.store(buttons);
}

void X11Window::Exposed(BRect rect, bool last)
{
    fExposed = fHasExposed ? (fExposed | rect) : rect;
    fHasExposed = true;
    if (!last)
        return;
    BMessage message(kMsgUpdate);
    message.AddFloat("left", fExposed.left);
    message.AddFloat("top", fExposed.top);
    message.AddFloat("right", fExposed.right);
    message.AddFloat("bottom", fExposed.bottom);
    fHasExposed = false;
    Post(&message, false);
}

void X11Window::Configured(BRect frame)
{
    if (frame == fReported)
        return;
    fReported = frame;
    BMessage message(kMsgFrameChanged);
    message.AddFloat("left", frame.left);
    message.AddFloat("top", frame.top);
    message.AddFloat("right", frame.right);
    message.AddFloat("bottom", frame.bottom);
    Post(&message, false);
}

} // namespace BPrivate
