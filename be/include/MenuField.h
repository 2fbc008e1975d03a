// BMenuField: a label and a pop-up menu side by side; the divider is the
// x coordinate where the label ends and the menu begins. The field owns its
// menu. Its default divider is the label's width plus 5 (0 without a label).
// When the field comes into a window, the menu's items without a valid
// target take the window as target, and the field takes its parent's view
// colour.
#ifndef _MENU_FIELD_H
#define _MENU_FIELD_H

#include <View.h>

#include <string>

class BMenu;

class BMenuField : public BView {
public:
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BMenuField();

    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();

    // The label left of the divider and, right of it, a box with the
    // marked item's label (the menu's name when none is marked). A click
    // on the box opens the menu in a pop-up window below it.
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);

    virtual void SetLabel(const char* label);
    const char* Label() const;
    BMenu* Menu() const { return fMenu; }

    virtual void SetDivider(float divider)
    {
        fDivider = divider;
        Invalidate();
    }
    float Divider() const { return fDivider; }

    virtual void SetAlignment(alignment label) { fAlignment = label; }
    alignment Alignment() const { return fAlignment; }

    virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }

private:
    std::string fLabel;
    bool fHasLabel;
    BMenu* fMenu;
    float fDivider;
    alignment fAlignment;
    bool fEnabled;
};

#endif // _MENU_FIELD_H
