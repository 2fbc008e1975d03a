// BControl: label, value and invoker; see Control.h.
#include <Control.h>

#include <Message.h>
#include <OS.h>
#include <Window.h>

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
    if (!Messenger().IsValid())
        SetTarget(Window());
    BView::AttachedToWindow();
}

void BControl::SetLabel(const char* label)
{
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
}

const char* BControl::Label() const
{
    return fHasLabel ? fLabel.c_str() : NULL;
}

void BControl::SetValue(int32 value)
{
    fValue = value;
}

void BControl::SetEnabled(bool enabled)
{
    fEnabled = enabled;
}

status_t BControl::Invoke(BMessage* message)
{
    if (message == NULL)
        message = Message();
    if (message == NULL)
        return B_BAD_VALUE;

    BMessage clone(*message);
    if (!clone.HasInt64("when"))
        clone.AddInt64("when", system_time());
    if (!clone.HasPointer("source"))
        clone.AddPointer("source", this);
    if (!clone.HasInt32("be:value"))
        clone.AddInt32("be:value", fValue);
    return BInvoker::Invoke(&clone);
}
