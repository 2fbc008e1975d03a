// BScrollBar: a view that scrolls its target between a minimum and a
// maximum. Setting the value scrolls the target (its bounds move, the
// vertical bar moving the top, the horizontal bar the left edge), and
// scrolling the target moves the bar.
//
// A range whose maximum lies below its minimum cannot scroll: the bar keeps
// the maximum at the minimum, so the value stays at the minimum and the
// target does not move.
#ifndef _SCROLL_BAR_H
#define _SCROLL_BAR_H

#include <View.h>

#define B_V_SCROLL_BAR_WIDTH 14.0f
#define B_H_SCROLL_BAR_HEIGHT 14.0f

class BScrollBar : public BView {
public:
    BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
        orientation direction);
    virtual ~BScrollBar();

    // Clamps the value into the range, then scrolls the target to it.
    void SetValue(float value);
    float Value() const { return fValue; }

    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;

    void SetSteps(float smallStep, float largeStep);
    void GetSteps(float* smallStep, float* largeStep) const;

    // The visible share of the target, 0 to 1.
    void SetProportion(float proportion);
    float Proportion() const { return fProportion; }

    // A target that another bar of this direction already scrolls is taken
    // from that bar.
    void SetTarget(BView* target);
    BView* Target() const { return fTarget; }

    orientation Orientation() const { return fOrientation; }

    // A track with a thumb as long as the proportion says. A press on the
    // track before or after the thumb moves by a large step; dragging the
    // thumb scrolls with it.
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void MouseUp(BPoint where);
    // The thumb in the bar's coordinates.
    BRect ThumbFrame() const;

private:
    friend class BView;

    // The target scrolled: take its position without scrolling it back.
    void _SetValueFromTarget(float value);
    void _Unlink();

    BView* fTarget;
    orientation fOrientation;
    float fMin;
    float fMax;
    float fValue;
    float fSmallStep;
    float fLargeStep;
    float fProportion;
    // While the thumb is dragged: where along the bar it was taken, and
    // the value then; negative when not dragging.
    float fDragStart;
    float fDragValue;
};

#endif // _SCROLL_BAR_H
