// BControl: label, value and invoker; see Control.h.
#include <Control.h>

#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "ControlLook.h"

#include <cmath>

// Keeps a control's label, value and enabled state and turns an invocation into a message that
// reports them. Label changes and real value changes ask for a redraw, and Draw then paints the
// label. Attaching supplies the window as target where none is set, and Invoke sends a completed
// copy of the message there.
BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      BInvoker(message, NULL, NULL),
      fLabel(label != NULL ? label : ""),
      fHasLabel(label != NULL),
      fValue(B_CONTROL_OFF),
      fEnabled(true)
{
}

BControl::~BControl()
{
}

void BControl::AttachedToWindow()
{
    // A target chosen before attaching is kept; the window is just the fallback.
    if (!Messenger().IsValid())
        SetTarget(Window());
    if (Parent() != NULL) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    BView::AttachedToWindow();
}

void BControl::SetLabel(const char* label)
{
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
    Invalidate();
}

const char* BControl::Label() const
{
    return fHasLabel ? fLabel.c_str() : NULL;
}

void BControl::SetValue(int32 value)
{
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BControl::Draw(BRect)
{
    if (!fHasLabel || fLabel.empty())
        return;
    // The view's high colour is put back after drawing, so the disabled grey does not leak into
    // later drawing.
    rgb_color high = HighColor();
    if (!fEnabled)
        SetHighColor(BPrivate::kDisabledText);
    DrawString(fLabel.c_str(), BPoint(Bounds().left, BPrivate::centred_base_line(this, Bounds())));
    SetHighColor(high);
}

void BControl::SetEnabled(bool enabled)
{
    if (enabled != fEnabled)
        Invalidate();
    fEnabled = enabled;
}

status_t BControl::Invoke(BMessage* message)
{
    if (message == NULL)
        message = Message();
    if (message == NULL)
        return B_BAD_VALUE;

    // Working on a copy leaves the original message unchanged, so fields do not pile up over
    // repeated invocations. Fields the message already has win over the ones added here.
    BMessage clone(*message);
    if (!clone.HasInt64("when"))
        clone.AddInt64("when", system_time());
    if (!clone.HasPointer("source"))
        clone.AddPointer("source", this);
    if (!clone.HasInt32("be:value"))
        clone.AddInt32("be:value", fValue);
    return BInvoker::Invoke(&clone);
}
