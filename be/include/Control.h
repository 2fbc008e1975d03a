// BControl: a view with a label, an int32 value and an invoker. Invoke sends
// a copy of the control's message with the fields the platform adds:
// "when" (int64, system_time()), "source" (pointer, the control) and
// "be:value" (int32, the value), each only if the message does not carry it
// already. Without a display a test plays the user by setting the value and
// invoking, on the window's thread (tests/support/simulated_user.h); on a
// display the controls that take the mouse (BSlider, BPictureButton) do
// the same from their mouse hooks.
#ifndef _CONTROL_H
#define _CONTROL_H

#include <Invoker.h>
#include <View.h>

#include <string>

enum {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1
};

class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode, uint32 flags);
    virtual ~BControl();

    // A control that has no valid target when it is attached takes its
    // window as target, and its parent's view colour as its view and low
    // colour, as on the platform.
    virtual void AttachedToWindow();
    // Draws the label at the left; controls that look otherwise draw
    // themselves.
    virtual void Draw(BRect updateRect);

    virtual void SetLabel(const char* label);
    const char* Label() const;

    // Sets the value without sending anything; subclasses may keep it in a
    // range.
    // Draws it again on a display when it changes.
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }

    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }

    virtual status_t Invoke(BMessage* message = NULL);

private:
    std::string fLabel;
    bool fHasLabel;
    int32 fValue;
    bool fEnabled;
};

#endif // _CONTROL_H
