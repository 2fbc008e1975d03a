// The host's knob control: a BControl whose value stays within [min, max].
// Turning the knob (the user drags it; a test sets the value and invokes it,
// see tests/support/simulated_user.h) sends the knob's message to its target.
//
// It draws its skin (the pressed skin while the mouse holds it, when there
// is one) and over it a pointer in its high colour at the value's angle:
// the range sweeps kSweep degrees clockwise, from the lower left at the
// minimum through the top to the lower right at the maximum. A knob
// without a skin draws a plain disc. With the mouse: dragging up raises
// the value and dragging down lowers it, the whole range over
// kDragPixels pixels (one step a pixel for a range of 128), and the knob
// sends its message at every change while it moves. The up and down arrow
// keys turn it by one step when it has the focus.
#ifndef TRELK_BPOT_H
#define TRELK_BPOT_H

#include <Control.h>

class BBitmap;

class BPot : public BControl {
public:
    // message (owned) is sent when the knob is turned. modificationMessage
    // (owned, may be NULL) is the one the host's knob would send while it is
    // dragged; it is kept for callers that read it. The two skins are the
    // host's (the knob does not own them; either may be NULL). A range given
    // with min above max is taken the other way round. The value starts at
    // 0, brought into the range.
    BPot(BRect frame, const char* name, const char* label, BMessage* message,
        BMessage* modificationMessage, long min, long max, BBitmap* skin, BBitmap* pressedSkin,
        uint32 resizingMode, uint32 flags);
    virtual ~BPot();

    static constexpr float kSweep = 300.0f;
    static constexpr float kDragPixels = 128.0f;

    // Keeps the value within [Min(), Max()].
    virtual void SetValue(int32 value);

    // Lets the parent show around the round face.
    virtual void AttachedToWindow();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void MouseUp(BPoint where);
    virtual void KeyDown(const char* bytes, int32 numBytes);

    // The pointer's angle for a value, in the platform's degrees
    // (counter-clockwise from three o'clock).
    float AngleFor(int32 value) const;

    long Min() const { return fMin; }
    long Max() const { return fMax; }
    BBitmap* Skin() const { return fSkin; }
    BBitmap* PressedSkin() const { return fPressedSkin; }
    BMessage* ModificationMessage() const { return fModificationMessage; }

private:
    long fMin;
    long fMax;
    BBitmap* fSkin;
    BBitmap* fPressedSkin;
    BMessage* fModificationMessage;
    // While the mouse turns the knob: where it was pressed and the value
    // then.
    bool fTracking;
    float fPressY;
    int32 fPressValue;
};

#endif // TRELK_BPOT_H
