// BView: a node of a window's view tree with a frame, bounds, a name, a
// resizing mode, flags, colours, a font and a view bitmap, and the
// platform's drawing calls and input hooks.
//
// Drawing happens only where there is something to draw on: while the kit
// draws a window (on a display, or offscreen for be_snapshot_window, see
// Display.h) it calls Draw() on every view that has B_WILL_DRAW, and the
// drawing calls made there reach the window's surface; while a picture is
// being recorded (BeginPicture) they are recorded into it. Anywhere else
// the drawing calls do nothing, so the headless kit draws nothing and
// loads nothing to draw with.
//
// Input reaches views only from a display: MouseDown, MouseMoved and
// MouseUp on the view under the pointer (or on the view that asked for
// B_POINTER_EVENTS while a button is down), KeyDown on the focus view, all
// on the window's thread with the window locked.
//
// Rules this implementation keeps, as the platform does:
// - A parent owns its children: deleting a view deletes its children.
//   Deleting a view that is still in a parent or a window is a programming
//   error; debug builds stop on it, release builds take the view out of its
//   parent first and say so on standard error.
// - Adding a view to a parent that is in a window attaches the whole
//   subtree: every view becomes a handler of the window's looper, then
//   AttachedToWindow() runs on each view, parents before children (so a
//   view sees its Parent() and Window() there). Removing it calls
//   DetachedFromWindow() in the same order, while Parent() and Window() are
//   still set, and only then takes the views out of the looper.
// - A view in a window is changed only with that window locked (on its own
//   thread, inside a hook or a handler, the window is already locked).
// - Frames are in the parent's coordinates, bounds in the view's own; when a
//   parent is resized, each child's edges follow the parent's edges that its
//   resizing mode names (B_FOLLOW_NONE keeps the left and top edges).
#ifndef _VIEW_H
#define _VIEW_H

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

class BBitmap;
class BMessage;
class BPicture;
class BScrollBar;
class BWindow;

namespace BPrivate {
class Painter;
class RecordingPainter;
struct ViewDrawing;
}

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    virtual ~BView();

    // Hooks, called as described at the top of this file.
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void MessageReceived(BMessage* message);
    // Called on the window's thread when the window becomes active or
    // stops being active; every view of the window gets it.
    virtual void WindowActivated(bool active);

    // Drawing and input hooks; see the top of this file. updateRect is in
    // the view's own coordinates.
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void MouseUp(BPoint where);
    virtual void KeyDown(const char* bytes, int32 numBytes);

    // The pointer in the view's coordinates and the buttons held, as the
    // display last reported them; (0, 0) and no buttons without one. The
    // queue is not looked at (checkMessageQueue is accepted and unused).
    void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
    // With B_POINTER_EVENTS, asked from MouseDown, this view gets every
    // pointer event until the buttons are released. B_ERROR outside a
    // window.
    status_t SetMouseEventMask(uint32 mask, uint32 options = 0);
    uint32 EventMask() const { return fEventMask; }
    // The focus view gets the window's key presses.
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;

    // The pen, the drawing mode and the drawing calls. Colours come from
    // the pattern: B_SOLID_HIGH the high colour, B_SOLID_LOW the low one.
    void SetPenSize(float size);
    float PenSize() const { return fPenSize; }
    void MovePenTo(BPoint where) { fPenLocation = where; }
    void MovePenTo(float x, float y) { fPenLocation = BPoint(x, y); }
    void MovePenBy(float dx, float dy);
    BPoint PenLocation() const { return fPenLocation; }
    void SetDrawingMode(drawing_mode mode) { fDrawingMode = mode; }
    drawing_mode DrawingMode() const { return fDrawingMode; }

    void StrokeLine(BPoint toPoint, ::pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint start, BPoint end, ::pattern p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, ::pattern p = B_SOLID_HIGH);
    void FillRect(BRect rect, ::pattern p = B_SOLID_HIGH);
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
    void StrokeEllipse(BPoint center, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, ::pattern p = B_SOLID_HIGH);
    void FillEllipse(BPoint center, float xRadius, float yRadius, ::pattern p = B_SOLID_HIGH);
    void StrokeArc(BRect rect, float startAngle, float arcAngle, ::pattern p = B_SOLID_HIGH);
    void FillArc(BRect rect, float startAngle, float arcAngle, ::pattern p = B_SOLID_HIGH);
    // In the view's font and high colour, the base line starting at the
    // point (or at the pen, which then moves to the string's end).
    void DrawString(const char* string, BPoint where);
    void DrawString(const char* string);
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
    void DrawBitmap(const BBitmap* bitmap, BRect destination);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap);
    // Plays picture back with its origin at where (or at the pen).
    void DrawPicture(const BPicture* picture, BPoint where);
    void DrawPicture(const BPicture* picture);
    // Records the drawing calls that follow into picture (emptied first),
    // until EndPicture returns it. Unlike the platform, the view need not
    // be in a window: recording draws nothing.
    void BeginPicture(BPicture* picture);
    BPicture* EndPicture();

    // The tree. AddChild fails loudly (and does nothing) for a view that
    // already has a parent; before, if not NULL, must be a child of this
    // view, and the new child goes in front of it.
    void AddChild(BView* child, BView* before = NULL);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* NextSibling() const;
    BView* PreviousSibling() const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    // The first view of that name in the subtree below this view, searched
    // depth first, or NULL.
    BView* FindView(const char* name) const;

    // Geometry.
    BRect Frame() const { return fFrame; }
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    // Moves the bounds' left-top corner: what the view shows scrolls. The
    // view's scroll bars follow.
    void ScrollTo(BPoint where);
    void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
    void ScrollBy(float dx, float dy);
    // The scroll bar that targets this view in that direction, or NULL.
    BScrollBar* ScrollBar(orientation direction) const;

    // A native window in which a plug-in can draw for this view, or NULL
    // when the kit has no display: where the view's window is on an open
    // display, the X11 id of a child window made for the view at its place
    // (the same one at every call, gone when the view leaves the window).
    // A source that a test installs (NativeWindow.h) comes first.
    void* NativeWindow() const;

    uint32 ResizingMode() const { return fResizingMode; }
    void SetResizingMode(uint32 mode) { fResizingMode = mode; }
    uint32 Flags() const { return fFlags; }
    void SetFlags(uint32 flags) { fFlags = flags; }

    // Hidden views keep their place in the tree; Hide and Show nest.
    void Hide();
    void Show();
    bool IsHidden() const;

    // Colours. New views draw black (high colour) on white (low and view
    // colour).
    void SetViewColor(rgb_color color) { fViewColor = color; }
    void SetViewColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
    rgb_color ViewColor() const { return fViewColor; }
    void SetLowColor(rgb_color color) { fLowColor = color; }
    void SetLowColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
    rgb_color LowColor() const { return fLowColor; }
    void SetHighColor(rgb_color color) { fHighColor = color; }
    void SetHighColor(uchar red, uchar green, uchar blue, uchar alpha = 255);
    rgb_color HighColor() const { return fHighColor; }

    // The background bitmap. The view does not own it (the platform copies
    // the pixels to its server; here the caller keeps the bitmap alive).
    void SetViewBitmap(const BBitmap* bitmap, uint32 followFlags = B_FOLLOW_TOP | B_FOLLOW_LEFT,
        uint32 options = B_TILE_BITMAP);
    void ClearViewBitmap();
    // Headless read-back of what SetViewBitmap recorded, for tests.
    const BBitmap* ViewBitmap() const { return fViewBitmap; }
    uint32 ViewBitmapFollowFlags() const { return fViewBitmapFollow; }
    uint32 ViewBitmapOptions() const { return fViewBitmapOptions; }

    // Fonts: a new view has the plain system font.
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont* font) const;
    void SetFontSize(float size);
    float StringWidth(const char* string) const;

    // Asks for the view (or rect of it, in the view's coordinates) to be
    // drawn again: on a display, Draw runs soon on the window's thread.
    // Headless, nothing is drawn, so nothing happens.
    void Invalidate();
    void Invalidate(BRect rect);

    // Conversions between this view's coordinates and its window's.
    BPoint ConvertToWindow(BPoint point) const;
    BRect ConvertToWindow(BRect rect) const;
    BPoint ConvertFromWindow(BPoint point) const;

private:
    friend class BScrollBar;
    friend class BWindow;
    friend struct BPrivate::ViewDrawing;

    // Sets the painter's colour from the pattern and the drawing mode, and
    // answers the painter to draw with (NULL: nothing to draw on).
    BPrivate::Painter* _Paint(const ::pattern& p);

    void _Attach(BWindow* window);
    void _SetWindow(BWindow* window);
    void _CallAttached();
    void _Detach();
    void _CallDetached();
    void _ClearWindow();
    void _ResizeBy(float dx, float dy);
    void _ParentResized(float dx, float dy);
    void _Activated(bool active);
    void _CheckLocked(const char* operation) const;
    void _InvalidateFrame(BRect before);

    BRect fFrame;
    // Left-top corner of the bounds (scrolling).
    BPoint fOrigin;
    uint32 fResizingMode;
    uint32 fFlags;
    int32 fHideLevel;

    BView* fParent;
    BWindow* fWindow;
    // True between AttachedToWindow and DetachedFromWindow.
    bool fAttached;
    BView* fFirstChild;
    BView* fNextSibling;
    BView* fPreviousSibling;

    rgb_color fViewColor;
    rgb_color fLowColor;
    rgb_color fHighColor;
    BFont fFont;
    const BBitmap* fViewBitmap;
    uint32 fViewBitmapFollow;
    uint32 fViewBitmapOptions;

    BScrollBar* fVerticalScrollBar;
    BScrollBar* fHorizontalScrollBar;

    // Drawing state: the surface while the kit draws this view (NULL
    // otherwise), the picture being recorded, the pen and the mode.
    BPrivate::Painter* fPainter;
    BPrivate::RecordingPainter* fRecorder;
    BPoint fPenLocation;
    float fPenSize;
    drawing_mode fDrawingMode;
    uint32 fEventMask;
};

#endif // _VIEW_H
