// BPictureButton: a control shown by two pictures, off and on. As on the
// platform, the button keeps copies of the pictures it is given (the
// caller keeps its own). A one-state button is on only while pressed; a
// two-state button toggles its value on every click.
#ifndef _PICTURE_BUTTON_H
#define _PICTURE_BUTTON_H

#include <Control.h>

class BPicture;

enum {
    B_ONE_STATE_BUTTON,
    B_TWO_STATE_BUTTON
};

class BPictureButton : public BControl {
public:
    // off and on may be NULL: the button then shows nothing in that state.
    BPictureButton(BRect frame, const char* name, BPicture* off, BPicture* on,
        BMessage* message, uint32 behavior = B_ONE_STATE_BUTTON,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BPictureButton();

    virtual void SetEnabledOff(BPicture* picture);
    virtual void SetEnabledOn(BPicture* picture);
    BPicture* EnabledOff() const { return fEnabledOff; }
    BPicture* EnabledOn() const { return fEnabledOn; }

    virtual void SetBehavior(uint32 behavior) { fBehavior = behavior; }

    // Draws the picture of the state it is in (on while a one-state button
    // is held down). A click (press and release over the button) toggles
    // a two-state button, then invokes.
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    uint32 Behavior() const { return fBehavior; }

private:
    BPicture* fEnabledOff;
    BPicture* fEnabledOn;
    uint32 fBehavior;
    bool fPressed;
};

#endif // _PICTURE_BUTTON_H
