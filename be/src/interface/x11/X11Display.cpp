// The display: one Xlib connection for the process and one thread that
// reads its events and posts them as messages to the windows' loopers (the
// windows themselves are in X11Window.cpp).
//
// Xlib from several threads: XInitThreads is called before the connection
// is opened, so window threads may call Xlib while the display thread
// reads events. The display thread holds the display lock only while it
// drains the queue; it waits in poll() with a short time-out, because
// another thread's Xlib call may read events into the queue behind its back.
//
// Supported: titles (WM_NAME and _NET_WM_NAME), frame, move, resize, show,
// hide, the close box (WM_DELETE_WINDOW asks QuitRequested), exposure,
// pointer buttons 1 to 3 and motion, key presses as UTF-8 bytes (and the
// arrows, return, backspace, escape and tab as the platform's codes), and
// child windows for views (native editors). Needs a TrueColor visual of
// depth 24 or 32; another display opens no windows and says so.
#include "X11Display.h"
#include "X11Display.h"
#include "X11Private.h"

#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace BPrivate {

namespace {

// How long the display thread sleeps at most between looks at the queue.
const int kPollMilliseconds = 10;

} // namespace

X11Display* X11Display::Get()
{
    static X11Display* sDisplay = new X11Display;
    return sDisplay;
}

bool X11Display::Open()
{
    std::lock_guard<std::mutex> lock(fLock);
    if (fTried)
        return fDisplay != NULL;
    fTried = true;
    if (XInitThreads() == 0) {
        std::fprintf(stderr, "interface kit: Xlib cannot be used from several threads\n");
        return false;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "interface kit: cannot open the display %s\n", name ? name : "");
        return false;
    }
    XVisualInfo wanted;
    std::memset(&wanted, 0, sizeof(wanted));
    wanted.screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, wanted.screen);
    int depth = DefaultDepth(display, wanted.screen);
    if (visual->c_class != TrueColor || (depth != 24 && depth != 32)
        || visual->red_mask != 0xff0000 || visual->blue_mask != 0xff) {
        std::fprintf(stderr, "interface kit: the display needs a 24-bit TrueColor visual\n");
        XCloseDisplay(display);
        return false;
    }
    fVisual = visual;
    fDepth = depth;
    fDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    fProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    fNetName = XInternAtom(display, "_NET_WM_NAME", False);
    fUtf8 = XInternAtom(display, "UTF8_STRING", False);
    fDisplay = display;
    // The thread runs until the process ends, as the connection does.
    std::thread([this] { _Run(); }).detach();
    return true;
}

DisplayWindow* X11Display::NewWindow(const BMessenger& target, BRect frame, const char* title,
    bool popUp)
{
    if (fDisplay == NULL)
        return NULL;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask
        | PointerMotionMask | KeyPressMask | StructureNotifyMask;
    // A pop-up is mapped where the kit puts it, at once, so that it can
    // take the pointer as soon as it shows.
    attributes.override_redirect = popUp ? True : False;
    Window window = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay),
        static_cast<int>(frame.left), static_cast<int>(frame.top), Pixels(frame.Width()),
        Pixels(frame.Height()), 0, fDepth, InputOutput, fVisual,
        CWBackPixmap | CWBitGravity | CWEventMask | CWOverrideRedirect, &attributes);
    XSetWMProtocols(fDisplay, window, &fDeleteWindow, 1);
    // Window managers place a window where the program asks only when told
    // the place is the program's (or the user's) own.
    XSizeHints hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.flags = USPosition | USSize;
    hints.x = static_cast<int>(frame.left);
    hints.y = static_cast<int>(frame.top);
    hints.width = Pixels(frame.Width());
    hints.height = Pixels(frame.Height());
    XSetWMNormalHints(fDisplay, window, &hints);

    X11Window* result = new X11Window(this, window, target, frame);
    result->SetTitle(title);
    {
        std::lock_guard<std::mutex> lock(fLock);
        fWindows[window] = result;
    }
    XFlush(fDisplay);
    return result;
}

void X11Display::Forget(Window window)
{
    std::lock_guard<std::mutex> lock(fLock);
    fWindows.erase(window);
}

void X11Display::_Run()
{
    pthread_setname_np(pthread_self(), "display");
    pollfd descriptor;
    descriptor.fd = ConnectionNumber(fDisplay);
    descriptor.events = POLLIN;
    for (;;) {
        descriptor.revents = 0;
        poll(&descriptor, 1, kPollMilliseconds);
        XLockDisplay(fDisplay);
        while (XPending(fDisplay) > 0) {
            XEvent event;
            XNextEvent(fDisplay, &event);
            // Only the latest of a run of motions matters; a motion after
            // a press or a release must stay after it.
            while (event.type == MotionNotify && XPending(fDisplay) > 0) {
                XEvent next;
                XPeekEvent(fDisplay, &next);
                if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window)
                    break;
                XNextEvent(fDisplay, &event);
            }
            _Handle(event);
        }
        XUnlockDisplay(fDisplay);
    }
}

static uint32 ButtonBit(unsigned int button)
{
    switch (button) {
        case Button1:
            return B_PRIMARY_MOUSE_BUTTON;
        case Button2:
            return B_TERTIARY_MOUSE_BUTTON;
        case Button3:
            return B_SECONDARY_MOUSE_BUTTON;
        default:
            return 0;
    }
}

static uint32 ButtonsOf(unsigned int state)
{
    uint32 buttons = 0;
    if (state & Button1Mask)
        buttons |= B_PRIMARY_MOUSE_BUTTON;
    if (state & Button2Mask)
        buttons |= B_TERTIARY_MOUSE_BUTTON;
    if (state & Button3Mask)
        buttons |= B_SECONDARY_MOUSE_BUTTON;
    return buttons;
}

// The platform's codes for the keys that have no character.
static int KeyCode(KeySym symbol)
{
    switch (symbol) {
        case XK_Left: return 0x1c;
        case XK_Right: return 0x1d;
        case XK_Up: return 0x1e;
        case XK_Down: return 0x1f;
        case XK_Return:
        case XK_KP_Enter: return 0x0a;
        case XK_BackSpace: return 0x08;
        case XK_Escape: return 0x1b;
        case XK_Tab: return 0x09;
        case XK_Delete: return 0x7f;
        case XK_Home: return 0x01;
        case XK_End: return 0x04;
        case XK_Page_Up: return 0x0b;
        case XK_Page_Down: return 0x0c;
        default: return 0;
    }
}

void X11Display::_Handle(XEvent& event)
{
    X11Window* window = NULL;
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto found = fWindows.find(event.xany.window);
        if (found == fWindows.end())
            return;
        window = found->second;
    }
    // A window is deleted on its own thread, and its destructor takes the
    // display lock before it forgets the window. This thread holds that
    // lock while it handles events, so a window found here stays until the
    // event is handled.
    switch (event.type) {
        case Expose:
            window->Exposed(BRect(event.xexpose.x, event.xexpose.y,
                                event.xexpose.x + event.xexpose.width - 1,
                                event.xexpose.y + event.xexpose.height - 1),
                event.xexpose.count == 0);
            break;
        case ButtonPress:
        case ButtonRelease: {
            uint32 bit = ButtonBit(event.xbutton.button);
            if (bit == 0)
                break;
            uint32 buttons = ButtonsOf(event.xbutton.state);
            buttons = event.type == ButtonPress ? (buttons | bit) : (buttons & ~bit);
            window->Pointer(event.xbutton.x, event.xbutton.y, buttons);
            BMessage message(event.type == ButtonPress ? B_MOUSE_DOWN : B_MOUSE_UP);
            message.AddFloat("be:x", event.xbutton.x);
            message.AddFloat("be:y", event.xbutton.y);
            message.AddInt32("buttons", static_cast<int32>(buttons));
            message.AddInt64("when", system_time());
            if (event.type == ButtonPress)
                message.AddInt32("clicks", 1);
            window->Post(&message, false);
            break;
        }
        case MotionNotify: {
            uint32 buttons = ButtonsOf(event.xmotion.state);
            window->Pointer(event.xmotion.x, event.xmotion.y, buttons);
            BMessage message(B_MOUSE_MOVED);
            message.AddFloat("be:x", event.xmotion.x);
            message.AddFloat("be:y", event.xmotion.y);
            message.AddInt32("buttons", static_cast<int32>(buttons));
            message.AddInt64("when", system_time());
            window->Post(&message, true);
            break;
        }
        case KeyPress: {
            char bytes[16] = {0};
            KeySym symbol = 0;
            int length = XLookupString(&event.xkey, bytes, sizeof(bytes) - 1, &symbol, NULL);
            if (int code = KeyCode(symbol)) {
                bytes[0] = static_cast<char>(code);
                length = 1;
            }
            if (length <= 0)
                break;
            bytes[length] = '\0';
            BMessage message(B_KEY_DOWN);
            message.AddString("bytes", bytes);
            message.AddInt32("key", static_cast<int32>(event.xkey.keycode));
            message.AddInt32("modifiers", static_cast<int32>(event.xkey.state));
            message.AddInt64("when", system_time());
            window->Post(&message, false);
            break;
        }
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.message_type) == fProtocols
                && static_cast<Atom>(event.xclient.data.l[0]) == fDeleteWindow) {
                BMessage message(B_QUIT_REQUESTED);
                window->Post(&message, false);
            }
            break;
        case ConfigureNotify: {
            int x = event.xconfigure.x;
            int y = event.xconfigure.y;
            // A window manager's frame puts the window inside another;
            // where it is on the screen is then asked of the server.
            if (!event.xconfigure.send_event) {
                Window child;
                XTranslateCoordinates(fDisplay, event.xconfigure.window,
                    DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
            }
            window->Configured(BRect(x, y, x + event.xconfigure.width - 1,
                y + event.xconfigure.height - 1));
            break;
        }
        default:
            break;
    }
}

DisplayWindow* new_x11_window(const BMessenger& target, BRect frame, const char* title, bool popUp)
{
    return X11Display::Get()->NewWindow(target, frame, title, popUp);
}

bool open_x11_display()
{
    return X11Display::Get()->Open();
}

} // namespace BPrivate
