// The host's knob control: a BControl whose value stays within [min, max].
// Turning the knob (the user drags it; a test sets the value and invokes it,
// see tests/support/simulated_user.h) sends the knob's message to its target.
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

    // Keeps the value within [Min(), Max()].
    virtual void SetValue(int32 value);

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
};

#endif // TRELK_BPOT_H
