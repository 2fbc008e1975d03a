// The classes of the drawing library's display (X11Display.cpp) and its
// windows (X11Window.cpp); private to the library.
#ifndef _BE_X11_PRIVATE_H
#define _BE_X11_PRIVATE_H

#include "../DisplaySeam.h"

#include "CairoPainter.h"

#include <Messenger.h>
#include <OS.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

class BMessage;

namespace BPrivate {

// How long the display thread waits for room in a window's full queue for
// a button or key event before it drops it (motion is dropped at once).
const bigtime_t kPostTimeout = 100000;

// Pixels covered by a length of the platform's (whose rectangles include
// their last pixel), at least one.
inline int Pixels(float length)
{
    return std::max(1, static_cast<int>(std::floor(length)) + 1);
}

class X11Window;

class X11Display {
public:
    static X11Display* Get();

    bool Open();
    Display* Connection() const { return fDisplay; }
    DisplayWindow* NewWindow(const BMessenger& target, BRect frame, const char* title, bool popUp);
    void Forget(Window window);

    Atom fDeleteWindow = 0;
    Atom fProtocols = 0;
    Atom fNetName = 0;
    Atom fUtf8 = 0;
    Visual* fVisual = NULL;
    int fDepth = 0;

private:
    void _Run();
    void _Handle(XEvent& event);

    std::mutex fLock;
    bool fTried = false;
    Display* fDisplay = NULL;
    std::map<Window, X11Window*> fWindows;
};

class X11Window : public DisplayWindow {
public:
    X11Window(X11Display* display, Window window, const BMessenger& target, BRect frame);
    ~X11Window() override;

    unsigned long Id() const override { return fWindow; }
    void SetTitle(const char* title) override;
    void SetFrame(BRect frame) override;
    void Show() override;
    void Hide() override;
    Painter* BeginPaint(BRect update) override;
    void EndPaint() override;
    void GetPointer(BPoint* where, uint32* buttons) const override;
    unsigned long ChildFor(const void* key, BRect frame) override;
    void ForgetChild(const void* key) override;
    bool GrabPointer() override;

    // On the display thread.
    void Post(BMessage* message, bool mayDrop);
    void Pointer(int x, int y, uint32 buttons);
    void Exposed(BRect rect, bool last);
    void Configured(BRect frame);

private:
    X11Display* fDisplay;
    Window fWindow;
    BMessenger fTarget;
    GC fGC;

    std::mutex fPaintLock;
    cairo_surface_t* fBuffer = NULL;
    cairo_t* fBufferCairo = NULL;
    CairoPainter* fPainter = NULL;
    BRect fUpdate;
    int fWidth;
    int fHeight;

    std::map<const void*, Window> fChildren;

    std::atomic<int> fPointerX{0};
    std::atomic<int> fPointerY{0};
    std::atomic<uint32> fButtons{0};

    // The display thread's own: exposures gathered until the last of a
    // series, and the frame last reported.
    BRect fExposed;
    bool fHasExposed = false;
    BRect fReported;
};

} // namespace BPrivate

#endif // _BE_X11_PRIVATE_H
