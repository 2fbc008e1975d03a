// BPictureButton: keeps copies of its two pictures; see PictureButton.h.
#include <PictureButton.h>

#include <Picture.h>

#include "ControlLook.h"

namespace {

// A control shown as one of two pictures: a two-state button picks by its value, other behaviours
// by whether it is pressed. CopyOf gives the button pictures of its own, which it deletes, while
// the caller keeps the ones passed in. MouseDown starts a press and MouseUp ends it.
BPicture* CopyOf(const BPicture* picture)
{
    return picture != NULL ? new BPicture(*picture) : NULL;
}

} // namespace

BPictureButton::BPictureButton(BRect frame, const char* name, BPicture* off, BPicture* on,
    BMessage* message, uint32 behavior, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, "", message, resizingMode, flags),
      fEnabledOff(CopyOf(off)),
      fEnabledOn(CopyOf(on)),
      fBehavior(behavior),
      fPressed(false)
{
}

BPictureButton::~BPictureButton()
{
    delete fEnabledOff;
    delete fEnabledOn;
}

void BPictureButton::SetEnabledOff(BPicture* picture)
{
    delete fEnabledOff;
    fEnabledOff = CopyOf(picture);
}

void BPictureButton::SetEnabledOn(BPicture* picture)
{
    delete fEnabledOn;
    fEnabledOn = CopyOf(picture);
}

void BPictureButton::Draw(BRect)
{
    bool on = fBehavior == B_TWO_STATE_BUTTON ? Value() == B_CONTROL_ON : fPressed;
    BPicture* picture = on ? fEnabledOn : fEnabledOff;
    if (picture != NULL)
        DrawPicture(picture, Bounds().LeftTop());
}

void BPictureButton::MouseDown(BPoint)
{
    if (!IsEnabled())
        return;
    fPressed = true;
    // Asks for pointer events beyond the bounds, so a release outside still reaches MouseUp and
    // ends the press.
    SetMouseEventMask(B_POINTER_EVENTS);
    Invalidate();
}

void BPictureButton::MouseUp(BPoint where)
{
    if (!fPressed)
        return;
    fPressed = false;
    Invalidate();
    // Letting go outside cancels the press: no value change and no message.
    if (!Bounds().Contains(where))
        return;
    // The value changes before Invoke, so whoever is told finds the new state.
    if (fBehavior == B_TWO_STATE_BUTTON)
        SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
    Invoke();
}
