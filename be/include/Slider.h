// BSlider: a control whose value lies between a minimum and a maximum.
// SetValue keeps the value in the range.
//
// Drawn as its label over a bar with a block thumb. With the mouse, as on
// the platform: a press on the slider moves the thumb under the pointer,
// dragging moves it further (the modification message, if any, is sent at
// each change), and releasing the button invokes the slider. Horizontal
// sliders only take the mouse along their bar; a vertical one is drawn and
// driven the same way turned upright, its minimum at the bottom.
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

    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void MouseUp(BPoint where);

    // The bar in the slider's coordinates, and the value at a point along
    // it.
    BRect BarFrame() const;
    int32 ValueForPoint(BPoint where) const;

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
    bool fTracking;
};

#endif // _SLIDER_H
