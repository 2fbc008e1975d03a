// BView: the view tree as plain data over BHandler. See View.h for the
// rules of ownership, attachment and locking.
#include <View.h>

#include <Bitmap.h>
#include <ScrollBar.h>
#include <Window.h>

#include "PictureRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A fault that the platform reports with its debugger: debug builds stop
// so that the fault is seen where it happens; release builds report it and
// carry on with the safe choice the caller made.
void ProgrammingError(const char* what)
{
    std::fprintf(stderr, "BView: %s\n", what);
    // The text is flushed before abort(), which need not write out what a stream still holds in
    // its buffer.
    std::fflush(stderr);
#ifndef NDEBUG
    std::abort();
#endif
}

// How far an edge moves when the parent grows by delta, for one edge rule
// of a resizing mode (see _rule_ in InterfaceDefs.h).
float EdgeShift(uint32 rule, float delta)
{
    // One function serves both axes: the caller passes the change in width with a left or right
    // rule and the change in height with a top or bottom rule. For a growth of 20, an edge moves
    // by 20, by 10 if it follows the centre, and otherwise stays.
    switch (rule) {
        case _VIEW_RIGHT_:
        case _VIEW_BOTTOM_:
            return delta;
        case _VIEW_CENTER_:
            return delta / 2.0f;
        default:
            return 0.0f;
    }
}

} // namespace

// A new view has no parent and no window, and its hide level of 0 means visible. The font is
// initialised from *be_plain_font, so that pointer must be set before the first view is made.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name),
      fFrame(frame),
      fOrigin(0.0f, 0.0f),
      fResizingMode(resizingMode),
      fFlags(flags),
      fHideLevel(0),
      fParent(NULL),
      fWindow(NULL),
      fAttached(false),
      fFirstChild(NULL),
      fNextSibling(NULL),
      fPreviousSibling(NULL),
      fViewColor(make_color(255, 255, 255)),
      fLowColor(make_color(255, 255, 255)),
      fHighColor(make_color(0, 0, 0)),
      fFont(*be_plain_font),
      fViewBitmap(NULL),
      fViewBitmapFollow(0),
      fViewBitmapOptions(0),
      fVerticalScrollBar(NULL),
      fHorizontalScrollBar(NULL),
      fPainter(NULL),
      fRecorder(NULL),
      fPenLocation(0.0f, 0.0f),
      fPenSize(1.0f),
      fDrawingMode(B_OP_COPY),
      fEventMask(0)
{
}

BView::~BView()
{
    // By now the derived part of the object is gone, so an override of DetachedFromWindow can no
    // longer run from here. The owner must therefore take the view out before deleting it.
    if (fParent != NULL || fWindow != NULL) {
        ProgrammingError("deleting a view that is still in a parent or a window;"
                         " call RemoveSelf() first");
        if (fParent != NULL)
            fParent->RemoveChild(this);
    }

    // The view owns its children. Each is unlinked before its delete, so that its own destructor
    // finds no parent; RemoveChild also moves fFirstChild on, which ends the loop.
    while (fFirstChild != NULL) {
        BView* child = fFirstChild;
        RemoveChild(child);
        delete child;
    }

    // A scroll bar may outlive its target, so its pointer back to this view is cleared.
    if (fVerticalScrollBar != NULL)
        fVerticalScrollBar->fTarget = NULL;
    if (fHorizontalScrollBar != NULL)
        fHorizontalScrollBar->fTarget = NULL;
    // Frees the recorder if a BeginPicture was left open.
    EndPicture();
}

void BView::AttachedToWindow()
{
}

void BView::DetachedFromWindow()
{
}

void BView::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

void BView::WindowActivated(bool)
{
}

// The tree.

void BView::AddChild(BView* child, BView* before)
{
    if (child == NULL)
        return;
    // The window test catches a window's root view, which is attached without having a parent.
    if (child->fParent != NULL || child->fWindow != NULL) {
        ProgrammingError("AddChild: the view already has a parent");
        return;
    }
    if (child == this) {
        ProgrammingError("AddChild: a view cannot be its own child");
        return;
    }
    if (before != NULL && before->fParent != this) {
        ProgrammingError("AddChild: 'before' is not a child of this view");
        return;
    }
    _CheckLocked("AddChild");

    child->fParent = this;
    if (before == NULL) {
        // Append after the last child.
        BView* last = fFirstChild;
        while (last != NULL && last->fNextSibling != NULL)
            last = last->fNextSibling;
        child->fPreviousSibling = last;
        child->fNextSibling = NULL;
        if (last != NULL)
            last->fNextSibling = child;
        else
            fFirstChild = child;
    } else {
        // The child takes over the previous link of 'before', so that link must be read before it
        // is overwritten at the end of this branch. With children A and C, adding B before C gives
        // A, B, C.
        child->fNextSibling = before;
        child->fPreviousSibling = before->fPreviousSibling;
        if (before->fPreviousSibling != NULL)
            before->fPreviousSibling->fNextSibling = child;
        else
            fFirstChild = child;
        before->fPreviousSibling = child;
    }

    // The links are complete by now, because _SetWindow reads fParent and the hooks may walk the
    // tree.
    if (fWindow != NULL)
        child->_Attach(fWindow);
}

// Unlinks a direct child without deleting it: the caller then owns it and may add it elsewhere.
// NULL or a view that is not a direct child gives false and changes nothing.
bool BView::RemoveChild(BView* child)
{
    if (child == NULL || child->fParent != this)
        return false;
    _CheckLocked("RemoveChild");

    // Detaching comes before unlinking, so that DetachedFromWindow can still reach the parent and
    // the siblings.
    if (child->fWindow != NULL)
        child->_Detach();

    if (child->fPreviousSibling != NULL)
        child->fPreviousSibling->fNextSibling = child->fNextSibling;
    else
        fFirstChild = child->fNextSibling;
    if (child->fNextSibling != NULL)
        child->fNextSibling->fPreviousSibling = child->fPreviousSibling;
    // AddChild refuses a view with a parent, so this is what allows the view to be added again.
    child->fParent = NULL;
    child->fNextSibling = NULL;
    child->fPreviousSibling = NULL;
    return true;
}

bool BView::RemoveSelf()
{
    if (fParent == NULL)
        return false;
    return fParent->RemoveChild(this);
}

int32 BView::CountChildren() const
{
    int32 count = 0;
    for (BView* child = fFirstChild; child != NULL; child = child->fNextSibling)
        count++;
    return count;
}

// An index past the end gives NULL, which ends the hook walks below. They look up each child by
// index, because a hook may change the list and a sibling pointer kept across the call could be
// stale.
BView* BView::ChildAt(int32 index) const
{
    if (index < 0)
        return NULL;
    BView* child = fFirstChild;
    while (child != NULL && index-- > 0)
        child = child->fNextSibling;
    return child;
}

BView* BView::NextSibling() const
{
    return fNextSibling;
}

BView* BView::PreviousSibling() const
{
    return fPreviousSibling;
}

// Searches depth first: a child is tested, then everything below it, then the next sibling. The
// view itself is not tested, and children without a name are passed over but still searched.
BView* BView::FindView(const char* name) const
{
    if (name == NULL)
        return NULL;
    for (BView* child = fFirstChild; child != NULL; child = child->fNextSibling) {
        if (child->Name() != NULL && std::strcmp(child->Name(), name) == 0)
            return child;
        if (BView* found = child->FindView(name))
            return found;
    }
    return NULL;
}

// Attaching and detaching. Owners are set on the whole subtree before any
// hook runs, so every hook sees a complete tree; hooks then run parents
// first. A hook may add or remove children: views added during the walk
// are attached by AddChild itself and skipped here (fAttached).

void BView::_Attach(BWindow* window)
{
    _SetWindow(window);
    _CallAttached();
}

void BView::_SetWindow(BWindow* window)
{
    fWindow = window;
    // A view joins the window before its children do, so the parent named as next handler below
    // already belongs to the same window.
    window->AddHandler(this);
    // As on the platform, a message a view does not take goes on to its
    // parent, and from the root view to the window.
    if (fParent != NULL)
        SetNextHandler(fParent);
    for (BView* child = fFirstChild; child != NULL; child = child->fNextSibling)
        child->_SetWindow(window);
}

void BView::_CallAttached()
{
    // If a parent's hook took the subtree out of the window again, the views below it have no
    // window and stop here.
    if (fWindow == NULL || fAttached)
        return;
    // Set before the hook, so that a view removed by its own AttachedToWindow still gets the
    // matching DetachedFromWindow.
    fAttached = true;
    AttachedToWindow();
    for (int32 i = 0; BView* child = ChildAt(i); i++)
        child->_CallAttached();
}

void BView::_Detach()
{
    _CallDetached();
    _ClearWindow();
}

void BView::_CallDetached()
{
    if (!fAttached)
        return;
    // Cleared before the hook, so that a nested removal cannot call the hook a second time.
    fAttached = false;
    DetachedFromWindow();
    for (int32 i = 0; BView* child = ChildAt(i); i++)
        child->_CallDetached();
}

void BView::_ClearWindow()
{
    // Children leave before their parent, the reverse of _SetWindow. fWindow is cleared last
    // because the two calls on the window need it.
    for (BView* child = fFirstChild; child != NULL; child = child->fNextSibling)
        child->_ClearWindow();
    if (fWindow != NULL) {
        fWindow->_ViewLeaving(this);
        fWindow->RemoveHandler(this);
        fWindow = NULL;
    }
}

void BView::_Activated(bool active)
{
    WindowActivated(active);
    for (int32 i = 0; BView* child = ChildAt(i); i++)
        child->_Activated(active);
}

void BView::_CheckLocked(const char* operation) const
{
    // A view outside a window has no lock to hold, so its tree and geometry may be changed freely
    // by its owner.
    if (fWindow != NULL && !fWindow->IsLocked()) {
        char text[128];
        std::snprintf(text, sizeof(text), "%s on a view whose window is not locked", operation);
        ProgrammingError(text);
    }
}

// Geometry.

BRect BView::Bounds() const
{
    // The size comes from the frame and the left-top corner from the scroll position. A frame of
    // (10, 20, 110, 70) scrolled to (0, 30) has the bounds (0, 30, 100, 80).
    return BRect(fOrigin.x, fOrigin.y, fOrigin.x + fFrame.Width(), fOrigin.y + fFrame.Height());
}

void BView::MoveTo(BPoint where)
{
    MoveTo(where.x, where.y);
}

void BView::MoveTo(float x, float y)
{
    _CheckLocked("MoveTo");
    BRect before = fFrame;
    fFrame.OffsetTo(x, y);
    _InvalidateFrame(before);
}

void BView::MoveBy(float dx, float dy)
{
    _CheckLocked("MoveBy");
    BRect before = fFrame;
    fFrame.OffsetBy(dx, dy);
    _InvalidateFrame(before);
}

void BView::_InvalidateFrame(BRect before)
{
    // Where the view was and where it is now are drawn again, from the
    // parent down (a window resizes its root view itself).
    if (fParent != NULL && fWindow != NULL && before != fFrame)
        fParent->Invalidate(before | fFrame);
}

void BView::ResizeTo(float width, float height)
{
    ResizeBy(width - fFrame.Width(), height - fFrame.Height());
}

void BView::ResizeBy(float dx, float dy)
{
    _CheckLocked("ResizeBy");
    // The old frame is kept because a view that shrinks uncovers part of its parent, which must be
    // drawn again too.
    BRect before = fFrame;
    _ResizeBy(dx, dy);
    _InvalidateFrame(before);
}

void BView::_ResizeBy(float dx, float dy)
{
    // A child whose size did not change ends the recursion here, since its own children have
    // nothing to follow.
    if (dx == 0.0f && dy == 0.0f)
        return;
    fFrame.right += dx;
    fFrame.bottom += dy;
    for (BView* child = fFirstChild; child != NULL; child = child->fNextSibling)
        child->_ParentResized(dx, dy);
}

void BView::_ParentResized(float dx, float dy)
{
    // The mode packs one rule of four bits for each edge: top, left, bottom and right, from high
    // to low. Say the parent grows by 20 and the view spans 10 to 110: following left and right it
    // becomes 10 to 130, following right with both edges 30 to 130, and following the centre with
    // both 20 to 120.
    uint32 topRule = (fResizingMode >> 12) & 0xF;
    uint32 leftRule = (fResizingMode >> 8) & 0xF;
    uint32 bottomRule = (fResizingMode >> 4) & 0xF;
    uint32 rightRule = fResizingMode & 0xF;

    float left = fFrame.left + EdgeShift(leftRule, dx);
    float right = fFrame.right + EdgeShift(rightRule, dx);
    float top = fFrame.top + EdgeShift(topRule, dy);
    float bottom = fFrame.bottom + EdgeShift(bottomRule, dy);
    float growX = (right - left) - fFrame.Width();
    float growY = (bottom - top) - fFrame.Height();
    // The move keeps the size, and _ResizeBy then adds the growth and passes it on to the
    // children. Nothing is invalidated here, since the ResizeBy that started the walk does that
    // for the outermost view.
    fFrame.OffsetTo(left, top);
    _ResizeBy(growX, growY);
}

void BView::ScrollTo(BPoint where)
{
    _CheckLocked("ScrollTo");
    // An unchanged position is not drawn again, but the scroll bars are still told, which brings a
    // bar with another value back into line.
    if (where != fOrigin) {
        fOrigin = where;
        Invalidate();
    }
    if (fVerticalScrollBar != NULL)
        fVerticalScrollBar->_SetValueFromTarget(where.y);
    if (fHorizontalScrollBar != NULL)
        fHorizontalScrollBar->_SetValueFromTarget(where.x);
}

void BView::ScrollBy(float dx, float dy)
{
    ScrollTo(BPoint(fOrigin.x + dx, fOrigin.y + dy));
}

BScrollBar* BView::ScrollBar(orientation direction) const
{
    return direction == B_VERTICAL ? fVerticalScrollBar : fHorizontalScrollBar;
}

void BView::Hide()
{
    // Calls nest, so two Hide() calls need two Show() calls. The area is invalidated through the
    // parent, in whose coordinates fFrame is, because Invalidate() on a hidden view does nothing.
    fHideLevel++;
    if (fHideLevel == 1 && fParent != NULL)
        fParent->Invalidate(fFrame);
}

void BView::Show()
{
    fHideLevel--;
    if (fHideLevel == 0)
        Invalidate();
}

bool BView::IsHidden() const
{
    // Looks at this view's own level and not at its parents; a hidden parent keeps its children
    // off the screen because DrawTree stops at it.
    return fHideLevel > 0;
}

// Colours, bitmap and font.

void BView::SetViewColor(uchar red, uchar green, uchar blue, uchar alpha)
{
    SetViewColor(make_color(red, green, blue, alpha));
}

void BView::SetLowColor(uchar red, uchar green, uchar blue, uchar alpha)
{
    SetLowColor(make_color(red, green, blue, alpha));
}

void BView::SetHighColor(uchar red, uchar green, uchar blue, uchar alpha)
{
    SetHighColor(make_color(red, green, blue, alpha));
}

void BView::SetViewBitmap(const BBitmap* bitmap, uint32 followFlags, uint32 options)
{
    // The pointer is kept, not a copy, so the bitmap must stay alive until it is replaced or
    // cleared. Nothing is invalidated here.
    fViewBitmap = bitmap;
    fViewBitmapFollow = bitmap != NULL ? followFlags : 0;
    fViewBitmapOptions = bitmap != NULL ? options : 0;
}

void BView::ClearViewBitmap()
{
    SetViewBitmap(NULL);
}

void BView::SetFont(const BFont* font, uint32 mask)
{
    if (font == NULL)
        return;
    fFont.CopyFrom(*font, mask);
}

void BView::GetFont(BFont* font) const
{
    if (font != NULL)
        *font = fFont;
}

void BView::SetFontSize(float size)
{
    BFont font;
    font.SetSize(size);
    // The mask limits the change to the size, so the other attributes of the temporary font do not
    // reach fFont.
    SetFont(&font, B_FONT_SIZE);
}

float BView::StringWidth(const char* string) const
{
    return fFont.StringWidth(string);
}
