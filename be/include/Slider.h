// BSlider: a control whose value lies between a minimum and a maximum.
// SetValue keeps the value in the range. The modification message is the
// one the platform sends while the knob is dragged; it is kept for code that
// sets it, but nothing drags here.
#ifndef _SLIDER_H
#define _SLIDER_H

#include <Control.h>

enum thumb_style {
    B_BLOCK_THUMB,
    B_TRIANGLE_THUMB
};

enum hash_mark_location {
    B_HASH_MARKS_NONE = 0,
    B_HASH_MARKS_TOP = 1,
    B_HASH_MARKS_LEFT = 1,
    B_HASH_MARKS_BOTTOM = 2,
    B_HASH_MARKS_RIGHT = 2,
    B_HASH_MARKS_BOTH = 3
};

class BSlider : public BControl {
public:
    // A range given with minValue above maxValue is taken the other way
    // round. The value starts at minValue.
    BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
        int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
    virtual ~BSlider();

    virtual void SetValue(int32 value);

    void GetLimits(int32* minimum, int32* maximum) const;
    // Same ordering rule as the constructor; the value is brought into the
    // new range.
    virtual void SetLimits(int32 minimum, int32 maximum);

    // Takes ownership of message.
    virtual void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return fModificationMessage; }

    void SetOrientation(orientation direction) { fOrientation = direction; }
    orientation Orientation() const { return fOrientation; }
    thumb_style Style() const { return fStyle; }
    void SetHashMarks(hash_mark_location where) { fHashMarks = where; }
    hash_mark_location HashMarks() const { return fHashMarks; }
    void SetHashMarkCount(int32 count) { fHashMarkCount = count; }
    int32 HashMarkCount() const { return fHashMarkCount; }

private:
    int32 fMinValue;
    int32 fMaxValue;
    BMessage* fModificationMessage;
    orientation fOrientation;
    thumb_style fStyle;
    hash_mark_location fHashMarks;
    int32 fHashMarkCount;
};

#endif // _SLIDER_H
