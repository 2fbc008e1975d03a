// BView's drawing calls, input hooks and invalidation, and the walk that
// draws a window's view tree onto a painter. The calls reach a painter only
// while the kit draws the view or a picture records it; otherwise they do
// nothing (View.h).
#include <View.h>

#include <Bitmap.h>
#include <Picture.h>
#include <Window.h>

#include "DisplaySeam.h"
#include "PictureRecorder.h"

#include <cmath>
#include <cstring>

namespace BPrivate {

// The kit's side of the walk, a friend of BView.
struct ViewDrawing {
    static void DrawTree(BView* view, Painter* painter, BRect clip, BPoint frameLeftTop);
    static void DrawViewBitmap(BView* view, Painter* painter);
};

void ViewDrawing::DrawViewBitmap(BView* view, Painter* painter)
{
    const BBitmap* bitmap = view->fViewBitmap;
    if (bitmap == NULL || bitmap->Bits() == NULL)
        return;
    BRect bounds = view->Bounds();
    BRect source = bitmap->Bounds();
    // A BRect includes its last pixel: a bitmap 32 pixels wide has bounds from 0 to 31 and a
    // Width() of 31, so the step from one copy to the next is Width() + 1.
    float width = source.Width() + 1.0f;
    float height = source.Height() + 1.0f;
    // The bitmap is fixed to the view's left-top corner and repeats along
    // the directions its options tile.
    const bool tileX = (view->fViewBitmapOptions & B_TILE_BITMAP_X) != 0;
    const bool tileY = (view->fViewBitmapOptions & B_TILE_BITMAP_Y) != 0;
    // Starting at the bounds' corner keeps the bitmap still while the view's contents scroll. With
    // a step of 32 and bounds from 0 to 100, copies start at 0, 32, 64 and 96; the clip set by
    // DrawTree cuts off what reaches past the edge.
    for (float y = bounds.top; y <= bounds.bottom; y += height) {
        for (float x = bounds.left; x <= bounds.right; x += width) {
            BRect destination(x, y, x + width - 1.0f, y + height - 1.0f);
            painter->DrawBitmap(bitmap, source, destination);
            if (!tileX)
                break;
        }
        if (!tileY)
            break;
    }
}

// Draws a view and then its children. Both clip and frameLeftTop are in window coordinates, and
// the painter must be in them too when this is called.
void ViewDrawing::DrawTree(BView* view, Painter* painter, BRect clip, BPoint frameLeftTop)
{
    if (view->IsHidden())
        return;
    BRect frame = view->Frame();
    BRect frameInWindow(frameLeftTop.x, frameLeftTop.y, frameLeftTop.x + frame.Width(),
        frameLeftTop.y + frame.Height());
    // The narrowed clip is handed down, so a child cannot paint outside any of its ancestors. An
    // empty one ends the walk for the whole subtree.
    clip = clip & frameInWindow;
    if (!clip.IsValid())
        return;

    BRect bounds = view->Bounds();
    // This is where the view's own point (0, 0) falls in the window. With the frame's corner at
    // (50, 40) and the view scrolled to (0, 30) it is (50, 10), so a child at (5, 35) lands at
    // (55, 45).
    BPoint origin = frameLeftTop - bounds.LeftTop();
    painter->Save();
    painter->Translate(origin.x, origin.y);
    BRect local = clip.OffsetByCopy(-origin.x, -origin.y);
    painter->ClipTo(local);
    // A transparent view colour leaves what the parent has painted in place.
    if (view->fViewColor != B_TRANSPARENT_COLOR) {
        painter->SetColor(view->fViewColor, false);
        painter->FillRect(bounds);
    }
    DrawViewBitmap(view, painter);
    if ((view->Flags() & B_WILL_DRAW) != 0) {
        // The painter is lent just for the length of Draw(), so a drawing call made at another
        // time finds NULL and paints nothing, unless a picture is recording.
        view->fPainter = painter;
        view->Draw(local);
        view->fPainter = NULL;
    }
    // Back to window coordinates before the children, which compute their own translation from
    // there.
    painter->Restore();

    // Children are painted over their parent, and later siblings over earlier ones, so the order
    // in AddChild is also the stacking order.
    for (BView* child = view->fFirstChild; child != NULL; child = child->fNextSibling)
        DrawTree(child, painter, clip, origin + child->Frame().LeftTop());
}

} // namespace BPrivate

// Hooks: the platform's defaults do nothing.

void BView::Draw(BRect)
{
}

void BView::MouseDown(BPoint)
{
}

void BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}

void BView::MouseUp(BPoint)
{
}

void BView::KeyDown(const char*, int32)
{
}

// The pen and the drawing calls.

BPrivate::Painter* BView::_Paint(const ::pattern& p)
{
    // A recorder takes precedence, so calls made between BeginPicture and EndPicture go into the
    // picture even during Draw().
    BPrivate::Painter* painter = fRecorder != NULL ? static_cast<BPrivate::Painter*>(fRecorder)
                                                   : fPainter;
    if (painter == NULL)
        return NULL;
    rgb_color color;
    if (std::memcmp(&p, &B_SOLID_HIGH, sizeof(p)) == 0) {
        color = fHighColor;
    } else if (std::memcmp(&p, &B_SOLID_LOW, sizeof(p)) == 0) {
        color = fLowColor;
    } else {
        // Any other pattern is painted as one flat colour, the mean of the high and low colours: 0
        // and 255 give 127 by integer division.
        color = make_color((fHighColor.red + fLowColor.red) / 2,
            (fHighColor.green + fLowColor.green) / 2, (fHighColor.blue + fLowColor.blue) / 2,
            (fHighColor.alpha + fLowColor.alpha) / 2);
    }
    // Colour and pen size are passed on at each call, which is why the setters need only store
    // their values.
    painter->SetColor(color, fDrawingMode == B_OP_ALPHA);
    painter->SetPenSize(fPenSize);
    return painter;
}

void BView::SetPenSize(float size)
{
    // Zero is kept, while a negative, infinite or NaN size becomes 1; NaN already fails the first
    // comparison.
    fPenSize = size >= 0.0f && std::isfinite(size) ? size : 1.0f;
}

void BView::MovePenBy(float dx, float dy)
{
    fPenLocation += BPoint(dx, dy);
}

void BView::StrokeLine(BPoint toPoint, ::pattern p)
{
    StrokeLine(fPenLocation, toPoint, p);
}

void BView::StrokeLine(BPoint start, BPoint end, ::pattern p)
{
    // The pen moves even when there is no painter. 'start' is a copy, so the overload that passes
    // fPenLocation still draws from the old position.
    fPenLocation = end;
    if (BPrivate::Painter* painter = _Paint(p))
        painter->StrokeLine(start, end);
}

void BView::StrokeRect(BRect rect, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->StrokeRect(rect);
}

void BView::FillRect(BRect rect, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->FillRect(rect);
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->StrokeRoundRect(rect, xRadius, yRadius);
}

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->FillRoundRect(rect, xRadius, yRadius);
}

void BView::StrokeEllipse(BRect rect, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->StrokeEllipse(rect);
}

void BView::StrokeEllipse(BPoint center, float xRadius, float yRadius, ::pattern p)
{
    // The radii reach out from the centre on both sides: centre (50, 50) with radii 20 and 10
    // gives the rectangle (30, 40, 70, 60).
    StrokeEllipse(BRect(center.x - xRadius, center.y - yRadius, center.x + xRadius,
                      center.y + yRadius),
        p);
}

void BView::FillEllipse(BRect rect, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->FillEllipse(rect);
}

void BView::FillEllipse(BPoint center, float xRadius, float yRadius, ::pattern p)
{
    FillEllipse(BRect(center.x - xRadius, center.y - yRadius, center.x + xRadius,
                    center.y + yRadius),
        p);
}

void BView::StrokeArc(BRect rect, float startAngle, float arcAngle, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->StrokeArc(rect, startAngle, arcAngle);
}

void BView::FillArc(BRect rect, float startAngle, float arcAngle, ::pattern p)
{
    if (BPrivate::Painter* painter = _Paint(p))
        painter->FillArc(rect, startAngle, arcAngle);
}

void BView::DrawString(const char* string, BPoint where)
{
    if (string == NULL)
        return;
    // The pen moves to the end of the text, painter or not, so a following DrawString without a
    // position continues on the same line.
    fPenLocation = BPoint(where.x + StringWidth(string), where.y);
    if (BPrivate::Painter* painter = _Paint(B_SOLID_HIGH))
        painter->DrawString(string, where, fFont);
}

void BView::DrawString(const char* string)
{
    DrawString(string, fPenLocation);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    if (bitmap == NULL || !bitmap->IsValid())
        return;
    // The painter is chosen as in _Paint, but a bitmap needs neither the colour nor the pen size
    // that _Paint sets.
    BPrivate::Painter* painter = fRecorder != NULL ? static_cast<BPrivate::Painter*>(fRecorder)
                                                   : fPainter;
    if (painter != NULL)
        painter->DrawBitmap(bitmap, source, destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
    if (bitmap != NULL)
        DrawBitmap(bitmap, bitmap->Bounds(), destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    // The destination has the bitmap's own size, so it is drawn unscaled with its left-top corner
    // at 'where'.
    if (bitmap != NULL)
        DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds().OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap)
{
    DrawBitmap(bitmap, fPenLocation);
}

void BView::DrawPicture(const BPicture* picture, BPoint where)
{
    BPrivate::Painter* painter = fRecorder != NULL ? static_cast<BPrivate::Painter*>(fRecorder)
                                                   : fPainter;
    if (picture == NULL || painter == NULL)
        return;
    // Save and Restore keep the shift to 'where' from affecting later drawing. While this view
    // records, the picture is played into the recorder.
    painter->Save();
    painter->Translate(where.x, where.y);
    BPrivate::play_picture(picture, painter);
    painter->Restore();
}

void BView::DrawPicture(const BPicture* picture)
{
    DrawPicture(picture, fPenLocation);
}

void BView::BeginPicture(BPicture* picture)
{
    // Recordings do not nest: a second call drops the recorder in use and starts a new one, and
    // NULL just stops recording.
    delete fRecorder;
    fRecorder = picture != NULL ? new BPrivate::RecordingPainter(picture) : NULL;
}

BPicture* BView::EndPicture()
{
    if (fRecorder == NULL)
        return NULL;
    // The picture is fetched first because the recorder that knows it is deleted next.
    BPicture* picture = fRecorder->Picture();
    delete fRecorder;
    fRecorder = NULL;
    return picture;
}

// Coordinates.

BPoint BView::ConvertToWindow(BPoint point) const
{
    // Each step turns a point in a view into one in its parent by adding the frame's corner and
    // taking off the scroll position. In a view at (50, 40) scrolled to (0, 30), the point (5, 35)
    // becomes (55, 45), the same place DrawTree computes.
    for (const BView* view = this; view != NULL; view = view->fParent)
        point += view->fFrame.LeftTop() - view->Bounds().LeftTop();
    return point;
}

BRect BView::ConvertToWindow(BRect rect) const
{
    // Views are shifted but not scaled, so the window position of (0, 0) is the offset for every
    // point, and subtracting it converts back.
    BPoint offset = ConvertToWindow(BPoint(0.0f, 0.0f));
    return rect.OffsetByCopy(offset.x, offset.y);
}

BPoint BView::ConvertFromWindow(BPoint point) const
{
    return point - ConvertToWindow(BPoint(0.0f, 0.0f));
}

// Invalidation and input state, which live in the window.

void BView::Invalidate()
{
    Invalidate(Bounds());
}

void BView::Invalidate(BRect rect)
{
    // The rectangle arrives in the view's coordinates, while the window collects its updates in
    // its own.
    if (fWindow != NULL && !IsHidden())
        fWindow->_Invalidate(ConvertToWindow(rect));
}

void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
    BPoint where(0.0f, 0.0f);
    uint32 held = 0;
    // Without a window the pointer counts as at (0, 0) with no button held, so both results are
    // still filled in.
    if (fWindow != NULL)
        fWindow->_GetPointer(&where, &held);
    if (location != NULL)
        *location = ConvertFromWindow(where);
    if (buttons != NULL)
        *buttons = held;
}

status_t BView::SetMouseEventMask(uint32 mask, uint32)
{
    if (fWindow == NULL)
        return B_ERROR;
    fEventMask = mask;
    if ((mask & B_POINTER_EVENTS) != 0)
        fWindow->fMouseView = this;
    return B_OK;
}

void BView::MakeFocus(bool focus)
{
    if (fWindow == NULL)
        return;
    // A window has one focus view, so taking the focus replaces the former one. Giving it up has
    // an effect only for the view that holds it, so another view's focus is not lost.
    if (focus)
        fWindow->fFocus = this;
    else if (fWindow->fFocus == this)
        fWindow->fFocus = NULL;
}

bool BView::IsFocus() const
{
    return fWindow != NULL && fWindow->fFocus == this;
}

namespace BPrivate {

void draw_window(BWindow* window, Painter* painter, BRect update)
{
    BView* top = window->fTopView;
    // The root view is placed at the window's (0, 0), and the update area is cut to the window
    // before the walk starts.
    ViewDrawing::DrawTree(top, painter, update & window->Bounds(), BPoint(0.0f, 0.0f));
}

} // namespace BPrivate
