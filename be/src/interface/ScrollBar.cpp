// BScrollBar: a range, a value and the view it scrolls; see ScrollBar.h.
#include <ScrollBar.h>

#include "ControlLook.h"

#include <cmath>

// Shows a value within a range as a thumb on a track and scrolls a target view to match. SetValue
// clamps the value and moves the target, while _SetValueFromTarget only stores and redraws. The
// bar and its target point at each other, so links are made and broken through SetTarget and
// _Unlink, which keep both ends in step. MouseDown either takes hold of the thumb, which
// MouseMoved then drags until MouseUp, or moves by a large step.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
    orientation direction)
    : BView(frame, name,
          direction == B_VERTICAL ? B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT
                                  : B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
          B_WILL_DRAW | B_FRAME_EVENTS),
      fTarget(NULL),
      fOrientation(direction),
      fMin(0.0f),
      fMax(0.0f),
      fValue(0.0f),
      fSmallStep(1.0f),
      fLargeStep(10.0f),
      fProportion(0.0f),
      fDragStart(-1.0f),
      fDragValue(0.0f)
{
    // fTarget is still NULL here, so a range without 0 in it, such as 5 to 20, moves the value to
    // 5 without scrolling a view.
    SetRange(min, max);
    SetTarget(target);
}

BScrollBar::~BScrollBar()
{
    _Unlink();
}

void BScrollBar::_Unlink()
{
    if (fTarget == NULL)
        return;
    // The view's pointer is cleared only if it still names this bar, so another bar's link is left
    // alone.
    if (fOrientation == B_VERTICAL && fTarget->fVerticalScrollBar == this)
        fTarget->fVerticalScrollBar = NULL;
    if (fOrientation == B_HORIZONTAL && fTarget->fHorizontalScrollBar == this)
        fTarget->fHorizontalScrollBar = NULL;
    fTarget = NULL;
}

void BScrollBar::SetTarget(BView* target)
{
    _Unlink();
    if (target == NULL)
        return;
    BScrollBar*& slot
        = fOrientation == B_VERTICAL ? target->fVerticalScrollBar : target->fHorizontalScrollBar;
    // A view holds one bar per orientation. The bar displaced here loses its target, or it would
    // go on scrolling a view that no longer knows it.
    if (slot != NULL && slot != this)
        slot->fTarget = NULL;
    slot = this;
    fTarget = target;
}

void BScrollBar::SetValue(float value)
{
    // NaN fails both comparisons below and would pass through the clamp.
    if (std::isnan(value))
        return;
    if (value < fMin)
        value = fMin;
    if (value > fMax)
        value = fMax;
    if (value != fValue)
        Invalidate();
    // Stored before the target scrolls: if the scroll reports the same value back,
    // _SetValueFromTarget sees no change and returns.
    fValue = value;
    if (fTarget == NULL)
        return;
    BRect bounds = fTarget->Bounds();
    if (fOrientation == B_VERTICAL) {
        if (bounds.top != value)
            fTarget->ScrollTo(bounds.left, value);
    } else if (bounds.left != value) {
        fTarget->ScrollTo(value, bounds.top);
    }
}

void BScrollBar::_SetValueFromTarget(float value)
{
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BScrollBar::SetRange(float min, float max)
{
    // A minimum that is not finite becomes 0, and an unusable maximum collapses onto the minimum:
    // SetRange(10, 5) gives 10 to 10, a range in which MouseDown does nothing.
    if (std::isnan(min) || std::isinf(min))
        min = 0.0f;
    if (std::isnan(max) || std::isinf(max) || max < min)
        max = min;
    fMin = min;
    fMax = max;
    // Passing the value its own content is not idle: SetValue clamps it to the new range and
    // scrolls the target along.
    if (fValue < fMin || fValue > fMax)
        SetValue(fValue);
}

void BScrollBar::GetRange(float* min, float* max) const
{
    if (min != NULL)
        *min = fMin;
    if (max != NULL)
        *max = fMax;
}

void BScrollBar::SetSteps(float smallStep, float largeStep)
{
    fSmallStep = smallStep;
    fLargeStep = largeStep;
}

void BScrollBar::GetSteps(float* smallStep, float* largeStep) const
{
    if (smallStep != NULL)
        *smallStep = fSmallStep;
    if (largeStep != NULL)
        *largeStep = fLargeStep;
}

void BScrollBar::SetProportion(float proportion)
{
    // Zero stands for no proportion given; ThumbFrame then picks a length itself.
    if (std::isnan(proportion) || proportion < 0.0f)
        proportion = 0.0f;
    if (proportion > 1.0f)
        proportion = 1.0f;
    fProportion = proportion;
}

namespace {

// The shortest thumb, so that it can always be taken.
const float kMinThumb = 12.0f;

} // namespace

BRect BScrollBar::ThumbFrame() const
{
    BRect bounds = Bounds();
    const bool vertical = fOrientation == B_VERTICAL;
    float length = vertical ? bounds.Height() : bounds.Width();
    float range = fMax - fMin;
    // Without a proportion the thumb takes a fifth of the bar, or all of it when there is nothing
    // to scroll.
    float proportion = fProportion > 0.0f ? fProportion : (range > 0.0f ? 0.2f : 1.0f);
    float thumb = std::max(kMinThumb, std::floor(length * proportion));
    // On a bar shorter than kMinThumb the thumb shrinks to fit.
    thumb = std::min(thumb, length);
    // The value is spread over the travel left beside the thumb, not the whole bar. At height 200,
    // proportion 0.25, range 0 to 100 and value 50, the thumb is 50 long and starts at 75.
    float start = range > 0.0f ? std::floor((fValue - fMin) / range * (length - thumb)) : 0.0f;
    if (vertical)
        return BRect(bounds.left + 1, bounds.top + start, bounds.right - 1, bounds.top + start + thumb);
    return BRect(bounds.left + start, bounds.top + 1, bounds.left + start + thumb, bounds.bottom - 1);
}

void BScrollBar::Draw(BRect)
{
    rgb_color high = HighColor();
    SetHighColor(BPrivate::kTrackColor);
    FillRect(Bounds());
    BRect thumb = ThumbFrame();
    SetHighColor(BPrivate::shade(ui_color(B_PANEL_BACKGROUND_COLOR), 20));
    FillRect(thumb);
    SetHighColor(BPrivate::kDarkEdge);
    StrokeRect(thumb);
    StrokeRect(Bounds());
    SetHighColor(high);
}

void BScrollBar::MouseDown(BPoint where)
{
    if (fMax <= fMin)
        return;
    BRect thumb = ThumbFrame();
    const bool vertical = fOrientation == B_VERTICAL;
    float along = vertical ? where.y : where.x;
    if (thumb.Contains(where)) {
        // Doubles as the dragging flag: a negative value means no drag.
        fDragStart = along;
        fDragValue = fValue;
        SetMouseEventMask(B_POINTER_EVENTS);
        return;
    }
    float before = vertical ? thumb.top : thumb.left;
    SetValue(fValue + (along < before ? -fLargeStep : fLargeStep));
    Invalidate();
}

void BScrollBar::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (fDragStart < 0.0f)
        return;
    BRect bounds = Bounds();
    BRect thumb = ThumbFrame();
    const bool vertical = fOrientation == B_VERTICAL;
    float free = vertical ? bounds.Height() - thumb.Height() : bounds.Width() - thumb.Width();
    // A thumb that fills the bar has no travel, and the division below needs some.
    if (free <= 0.0f)
        return;
    float moved = (vertical ? where.y : where.x) - fDragStart;
    // Reckoned from where the drag began, not from the last move, so rounding does not build up.
    // With 150 of travel and a range of 0 to 100, moving 30 adds 20.
    SetValue(fDragValue + moved / free * (fMax - fMin));
    Invalidate();
}

void BScrollBar::MouseUp(BPoint)
{
    fDragStart = -1.0f;
}
