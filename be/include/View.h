// BView, headless: a node of a window's view tree with a frame, bounds, a
// name, a resizing mode, flags, colours, a font and a view bitmap, all as
// plain data. Nothing is drawn.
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
class BScrollBar;
class BWindow;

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
    // when the kit has no display (the headless kit never has one; see
    // NativeWindow.h for the source that a display, or a test, installs).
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

    // Nothing is drawn, so there is nothing to redraw; kept so that code
    // written for the platform builds unchanged.
    void Invalidate() {}
    void Invalidate(BRect) {}

private:
    friend class BScrollBar;
    friend class BWindow;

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
};

#endif // _VIEW_H
