// The seam between the interface kit and whatever draws it. The kit itself
// knows only these two interfaces; the one implementation lives in
// libbe_x11.so (be/src/interface/x11/), which the kit loads with dlopen the
// first time something must really be drawn: a window shown where DISPLAY
// is set, or an offscreen snapshot. A program that does neither maps
// nothing of X11 or cairo.
//
// Coordinates handed to a Painter are the platform's: a pixel (x, y) covers
// the square from (x, y) to (x + 1, y + 1), so BRect(0, 0, 9, 9) is ten
// pixels wide and a one-pixel line from (0, 0) to (9, 0) covers the same
// ten pixels.
//
// This header is private to the kit and its drawing library; views never
// see it, they draw with BView's calls.
#ifndef _BE_DISPLAY_SEAM_H
#define _BE_DISPLAY_SEAM_H

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>

class BBitmap;
class BMessenger;
class BWindow;

namespace BPrivate {

// One drawing surface: a window's back buffer or an offscreen image.
class Painter {
public:
    virtual ~Painter() {}

    // State, kept on a stack by Save and Restore (colour, pen, clipping,
    // origin).
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Moves the origin by (dx, dy) and clips to rect, given in the
    // coordinates after the move; clips only ever shrink.
    virtual void Translate(float dx, float dy) = 0;
    virtual void ClipTo(BRect rect) = 0;

    // Alpha is used (blended) only when blend is true, as in the
    // platform's B_OP_ALPHA; otherwise the colour is drawn opaque.
    virtual void SetColor(rgb_color color, bool blend) = 0;
    virtual void SetPenSize(float size) = 0;

    virtual void StrokeLine(BPoint from, BPoint to) = 0;
    virtual void StrokeRect(BRect rect) = 0;
    virtual void FillRect(BRect rect) = 0;
    virtual void StrokeRoundRect(BRect rect, float xRadius, float yRadius) = 0;
    virtual void FillRoundRect(BRect rect, float xRadius, float yRadius) = 0;
    virtual void StrokeEllipse(BRect rect) = 0;
    virtual void FillEllipse(BRect rect) = 0;
    // Angles in degrees, counter-clockwise from three o'clock, as on the
    // platform.
    virtual void StrokeArc(BRect rect, float start, float span) = 0;
    virtual void FillArc(BRect rect, float start, float span) = 0;
    // The base line's left end is at where.
    virtual void DrawString(const char* text, BPoint where, const BFont& font) = 0;
    // Draws the part source of bitmap (bitmap coordinates) into
    // destination, scaled to fit. B_RGBA32 bitmaps are blended by their
    // alpha; B_RGB32 bitmaps are opaque.
    virtual void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) = 0;
};

// A window of the display, owned by the kit's BWindow. Its calls come from
// any thread that holds the BWindow's lock; events arrive as messages
// posted to the BWindow through the messenger it was made with.
class DisplayWindow {
public:
    virtual ~DisplayWindow() {}

    virtual unsigned long Id() const = 0;
    virtual void SetTitle(const char* title) = 0;
    // frame in screen coordinates, the platform's way (right and bottom are
    // the last pixel).
    virtual void SetFrame(BRect frame) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // A painter over the back buffer, clipped to update (window
    // coordinates). EndPaint copies the buffer to the screen; the painter
    // is not used after it.
    virtual Painter* BeginPaint(BRect update) = 0;
    virtual void EndPaint() = 0;
    // The pointer as the display last reported it, in window coordinates,
    // and its buttons (B_PRIMARY_MOUSE_BUTTON and so on).
    virtual void GetPointer(BPoint* where, uint32* buttons) const = 0;
    // A child window of this one for a view, at frame (window
    // coordinates), made on first call for key and kept until
    // ForgetChild(key); its id, 0 on failure.
    virtual unsigned long ChildFor(const void* key, BRect frame) = 0;
    virtual void ForgetChild(const void* key) = 0;
    // Every pointer event goes to this window until it is hidden or
    // deleted, wherever the pointer is (a pop-up menu closes on a click
    // outside it). False when the display refuses.
    virtual bool GrabPointer() = 0;
};

// What libbe_x11.so offers, found by the symbol be_drawing_library.
class DrawingLibrary {
public:
    virtual ~DrawingLibrary() {}

    // An offscreen surface width by height pixels, initially transparent
    // black; NULL when cairo cannot make one.
    virtual Painter* NewImage(int width, int height) = 0;
    // Writes the image of a painter made by NewImage as a PNG file: B_OK
    // or B_ERROR, with nothing left behind on failure.
    virtual status_t WritePng(Painter* image, const char* path) = 0;
    virtual void DeleteImage(Painter* image) = 0;

    // Opens the display named by DISPLAY once; true when it is open.
    virtual bool OpenDisplay() = 0;
    // A new top-level window, hidden, or NULL without a display. Events for
    // it are posted to target. A pop-up (a menu) is placed by the kit
    // alone, without a window manager's frame.
    virtual DisplayWindow* NewWindow(const BMessenger& target, BRect frame, const char* title,
        bool popUp) = 0;
};

typedef DrawingLibrary* (*drawing_library_entry)();

// The library, loaded on the first call; NULL (and said once on standard
// error) when it cannot be loaded.
DrawingLibrary* drawing_library();
// The library if something has loaded it already, else NULL: never loads.
DrawingLibrary* loaded_drawing_library();

// Messages the display posts to windows (private codes of the kit).
enum {
    // "rect" (BRect, window coordinates): that part must be drawn again.
    kMsgUpdate = '_UPD',
    // "frame" (BRect, screen coordinates): the user moved or resized it.
    kMsgFrameChanged = '_FRC'
};

// Makes window, which must be shown, get every pointer event while it is
// (see DisplayWindow::GrabPointer); false without a display.
bool grab_pointer(BWindow* window);

// Draws the window's views into painter: view colours, view bitmaps, Draw
// hooks, children in order, each clipped to its own bounds and its
// parents'. The caller holds the window's lock.
void draw_window(BWindow* window, Painter* painter, BRect update);

} // namespace BPrivate

#endif // _BE_DISPLAY_SEAM_H
