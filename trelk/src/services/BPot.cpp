// The host's knob: a clamping BControl; see BPot.h.
#include <BPot.h>

#include <Bitmap.h>
#include <Message.h>
#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// Maps vertical drags and single key steps onto a value within a fixed range and draws it as a
// pointer on a round face. Every change goes through SetValue, which clamps it, and Draw turns the
// stored value into an angle with AngleFor. MouseDown records the starting point, MouseMoved works
// from it while fTracking is set, and MouseUp ends the drag.
BPot::BPot(BRect frame, const char* name, const char* label, BMessage* message,
    BMessage* modificationMessage, long min, long max, BBitmap* skin, BBitmap* pressedSkin,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMin(min),
      fMax(max),
      fSkin(skin),
      fPressedSkin(pressedSkin),
      fModificationMessage(modificationMessage),
      fTracking(false),
      fPressY(0.0f),
      fPressValue(0)
{
    if (fMin > fMax)
        std::swap(fMin, fMax);
    // A value is an int32: a range wider than that is cut to it.
    fMin = std::max(fMin, static_cast<long>(INT32_MIN));
    fMax = std::min(fMax, static_cast<long>(INT32_MAX));
    // Runs after the range is settled, since it clamps: a range of 10 to 20 starts at 10.
    SetValue(0);
}

BPot::~BPot()
{
    // The skins are not deleted here; they stay the caller's and must outlive the view.
    delete fModificationMessage;
}

void BPot::SetValue(int32 value)
{
    // The range is given as long; compare in long so that a range beyond
    // int32 cannot wrap.
    long clamped = value;
    if (clamped < fMin)
        clamped = fMin;
    if (clamped > fMax)
        clamped = fMax;
    BControl::SetValue(static_cast<int32>(clamped));
}

void BPot::AttachedToWindow()
{
    BControl::AttachedToWindow();
    SetViewColor(B_TRANSPARENT_COLOR);
}

float BPot::AngleFor(int32 value) const
{
    // The minimum lies kSweep / 2 left of twelve o'clock, the middle at 90 degrees, the maximum as
    // far right. An empty range counts as the minimum, avoiding a division by zero.
    double share = fMax > fMin ? (double(value) - fMin) / (double(fMax) - fMin) : 0.0;
    // The sweep is centred on twelve o'clock (90 degrees).
    return static_cast<float>(90.0 + kSweep / 2.0 - share * kSweep);
}

void BPot::Draw(BRect)
{
    BRect bounds = Bounds();
    BBitmap* skin = fTracking && fPressedSkin != NULL ? fPressedSkin : fSkin;
    // Kept because the fallback face below changes the high colour; the pointer then gets it back.
    const rgb_color pointer = HighColor();
    if (skin != NULL && skin->Bits() != NULL) {
        DrawBitmap(skin, skin->Bounds(), skin->Bounds().OffsetToCopy(bounds.left, bounds.top));
    } else {
        SetHighColor(200, 200, 205);
        FillEllipse(bounds);
        SetHighColor(40, 40, 48);
        StrokeEllipse(bounds);
    }
    // The pointer, from near the centre to near the edge of the face.
    float radius = std::min(bounds.Width(), bounds.Height()) / 2.0f;
    BPoint centre((bounds.left + bounds.right) / 2.0f, (bounds.top + bounds.bottom) / 2.0f);
    double angle = AngleFor(Value()) * M_PI / 180.0;
    // The sine is negated because y grows downwards in a view.
    BPoint direction(static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle)));
    BPoint inner(centre.x + direction.x * radius * 0.2f, centre.y + direction.y * radius * 0.2f);
    BPoint outer(centre.x + direction.x * radius * 0.8f, centre.y + direction.y * radius * 0.8f);
    drawing_mode mode = DrawingMode();
    SetDrawingMode(B_OP_ALPHA);
    SetHighColor(pointer);
    float pen = PenSize();
    SetPenSize(2.0f);
    StrokeLine(inner, outer);
    SetPenSize(pen);
    SetDrawingMode(mode);
}

void BPot::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    fTracking = true;
    fPressY = where.y;
    fPressValue = Value();
    // Keeps moves and the release coming when the pointer leaves the knob.
    SetMouseEventMask(B_POINTER_EVENTS);
    MakeFocus(true);
    if (fPressedSkin != NULL)
        Invalidate();
}

void BPot::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fTracking)
        return;
    // Counted from the press, so rounding never adds up. With a range of 0 to 100, half of
    // kDragPixels upwards adds 50.
    double steps = (fPressY - where.y) * (double(fMax) - fMin) / kDragPixels;
    long target = std::lround(fPressValue + steps);
    target = std::clamp(target, fMin, fMax);
    if (target == Value())
        return;
    SetValue(static_cast<int32>(target));
    Invoke();
}

void BPot::MouseUp(BPoint where)
{
    if (!fTracking)
        return;
    // Must precede clearing fTracking, or the release position would be ignored.
    MouseMoved(where, B_INSIDE_VIEW, NULL);
    fTracking = false;
    if (fPressedSkin != NULL)
        Invalidate();
}

void BPot::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes != 1 || !IsEnabled())
        return BControl::KeyDown(bytes, numBytes);
    int32 step = bytes[0] == 0x1e ? 1 : bytes[0] == 0x1f ? -1 : 0;
    if (step == 0)
        return BControl::KeyDown(bytes, numBytes);
    int32 before = Value();
    SetValue(before + step);
    // At an end of the range the clamp leaves the value unchanged, so nothing is sent.
    if (Value() != before)
        Invoke();
}
