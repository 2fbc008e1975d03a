// BSlider: a control with a range; see Slider.h.
#include <Slider.h>

#include <Message.h>

#include "ControlLook.h"

#include <cmath>

#include <utility>

// Maps an integer range onto a bar and back: Draw turns the value into a thumb position along
// BarFrame, and ValueForPoint turns a pointer position into a value. MouseDown starts tracking,
// and both it and MouseUp go through MouseMoved, so one path sets the value and sends the
// modification message during a drag. The release then invokes the control's own message. The
// limits are kept in order, and SetValue clamps to them.
BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
    int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMinValue(minValue),
      fMaxValue(maxValue),
      fModificationMessage(NULL),
      fOrientation(B_HORIZONTAL),
      fStyle(thumbType),
      fHashMarks(B_HASH_MARKS_NONE),
      fHashMarkCount(0),
      fTracking(false)
{
    if (fMinValue > fMaxValue)
        std::swap(fMinValue, fMaxValue);
    // The starting value is the lower limit, already in range, so the base class's setter is
    // enough.
    BControl::SetValue(fMinValue);
}

BSlider::~BSlider()
{
    delete fModificationMessage;
}

void BSlider::SetValue(int32 value)
{
    if (value < fMinValue)
        value = fMinValue;
    if (value > fMaxValue)
        value = fMaxValue;
    BControl::SetValue(value);
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
    if (minimum != NULL)
        *minimum = fMinValue;
    if (maximum != NULL)
        *maximum = fMaxValue;
}

void BSlider::SetLimits(int32 minimum, int32 maximum)
{
    if (minimum > maximum)
        std::swap(minimum, maximum);
    fMinValue = minimum;
    fMaxValue = maximum;
    // Clamps the present value to the new limits: 80 becomes 50 when they change to 0 and 50.
    SetValue(Value());
}

void BSlider::SetModificationMessage(BMessage* message)
{
    // The slider owns this message, so setting the same one again must not delete it.
    if (message == fModificationMessage)
        return;
    delete fModificationMessage;
    fModificationMessage = message;
}

namespace {

// The thumb's size along and across the bar, and the bar's thickness.
const float kThumbLength = 9.0f;
const float kThumbThickness = 14.0f;
const float kBarThickness = 6.0f;

} // namespace

BRect BSlider::BarFrame() const
{
    BRect bounds = Bounds();
    // Below the label, with room for half a thumb at each end.
    float top = bounds.top;
    const char* label = Label();
    if (label != NULL && label[0] != '\0') {
        font_height height;
        BFont font;
        GetFont(&font);
        font.GetHeight(&height);
        top += std::ceil(height.ascent + height.descent) + 2.0f;
    }
    float middle = std::floor(top + (bounds.bottom - top) / 2.0f);
    // Half of 9 rounds down to 4, the same reach Draw gives the thumb on each side of its
    // position.
    float half = std::floor(kThumbLength / 2.0f);
    if (fOrientation == B_VERTICAL) {
        float centre = std::floor((bounds.left + bounds.right) / 2.0f);
        // A BRect includes both its edges, so 6 pixels run from centre - 3 to centre + 2; hence
        // the 1 taken off.
        return BRect(centre - kBarThickness / 2, top + half, centre + kBarThickness / 2 - 1,
            bounds.bottom - half);
    }
    return BRect(bounds.left + half, middle - kBarThickness / 2, bounds.right - half,
        middle + kBarThickness / 2 - 1);
}

int32 BSlider::ValueForPoint(BPoint where) const
{
    BRect bar = BarFrame();
    double share;
    // Measured from the bottom, so a vertical slider grows upwards, as Draw fills it.
    if (fOrientation == B_VERTICAL)
        share = bar.Height() > 0 ? (bar.bottom - where.y) / bar.Height() : 0.0;
    else
        share = bar.Width() > 0 ? (where.x - bar.left) / bar.Width() : 0.0;
    // A drag may leave the bar; beyond either end it holds at that limit.
    share = std::min(1.0, std::max(0.0, share));
    // The span is taken in double because the difference of two int32 limits may not fit an int32.
    // With limits 0 and 100 and a bar 200 wide, a point 50 from its left gives 0.25 and so 25.
    return static_cast<int32>(std::lround(fMinValue + share * (double(fMaxValue) - fMinValue)));
}

void BSlider::Draw(BRect)
{
    BRect bounds = Bounds();
    const char* label = Label();
    if (label != NULL && label[0] != '\0') {
        // The label at the top, not centred as a plain control's.
        font_height height;
        BFont font;
        GetFont(&font);
        font.GetHeight(&height);
        DrawString(label, BPoint(bounds.left, bounds.top + std::ceil(height.ascent)));
    }
    BRect bar = BarFrame();
    // Equal limits would divide zero by zero; the thumb then rests at the low end.
    double share = fMaxValue > fMinValue
        ? (double(Value()) - fMinValue) / (double(fMaxValue) - fMinValue)
        : 0.0;
    rgb_color high = HighColor();
    SetHighColor(BPrivate::kTrackColor);
    FillRect(bar);
    SetHighColor(IsEnabled() ? BPrivate::kBarColor : BPrivate::kDisabledText);
    BRect thumb;
    if (fOrientation == B_VERTICAL) {
        float y = std::floor(bar.bottom - share * bar.Height());
        FillRect(BRect(bar.left, y, bar.right, bar.bottom));
        float centre = std::floor((bar.left + bar.right) / 2.0f);
        thumb = BRect(centre - kThumbThickness / 2, y - std::floor(kThumbLength / 2),
            centre + kThumbThickness / 2 - 1, y + std::floor(kThumbLength / 2));
    } else {
        float x = std::floor(bar.left + share * bar.Width());
        FillRect(BRect(bar.left, bar.top, x, bar.bottom));
        float middle = std::floor((bar.top + bar.bottom) / 2.0f);
        // The bar covers m - 3 to m + 2 for a whole m, so middle comes out as m - 1. The added 1
        // makes the thumb m - 7 to m + 6, standing out 4 pixels on both sides.
        thumb = BRect(x - std::floor(kThumbLength / 2), middle - kThumbThickness / 2 + 1,
            x + std::floor(kThumbLength / 2), middle + kThumbThickness / 2);
    }
    SetHighColor(BPrivate::shade(ui_color(B_PANEL_BACKGROUND_COLOR), 20));
    FillRect(thumb);
    SetHighColor(BPrivate::kDarkEdge);
    StrokeRect(thumb);
    SetHighColor(high);
}

void BSlider::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    fTracking = true;
    SetMouseEventMask(B_POINTER_EVENTS, B_NO_POINTER_HISTORY);
    // The thumb jumps to the pointer at once, without waiting for a move.
    MouseMoved(where, B_INSIDE_VIEW, NULL);
}

void BSlider::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fTracking)
        return;
    int32 value = ValueForPoint(where);
    // Moves that stay within one value send no modification message.
    if (value == Value())
        return;
    SetValue(value);
    if (fModificationMessage != NULL)
        Invoke(fModificationMessage);
}

void BSlider::MouseUp(BPoint where)
{
    if (!fTracking)
        return;
    // Takes in the release point. It must come before fTracking is cleared, or MouseMoved would
    // return at once.
    MouseMoved(where, B_INSIDE_VIEW, NULL);
    fTracking = false;
    // Sent once per release, even if the value is the one the press began with.
    Invoke();
}
