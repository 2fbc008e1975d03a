// BBox: a view that groups others under a border and an optional text
// label.
#ifndef _BOX_H
#define _BOX_H

#include <View.h>

#include <string>

class BBox : public BView {
public:
    // A box takes the panel background colour as its view and low colour.
    BBox(BRect frame, const char* name = NULL, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
        border_style border = B_FANCY_BORDER);
    virtual ~BBox();

    // The border (a light and a dark line for B_FANCY_BORDER, one dark line
    // for B_PLAIN_BORDER) with the label over its top edge.
    virtual void Draw(BRect updateRect);

    virtual void SetBorder(border_style border) { fBorder = border; }
    border_style Border() const { return fBorder; }

    // NULL removes the label.
    void SetLabel(const char* label);
    const char* Label() const;

private:
    border_style fBorder;
    std::string fLabel;
    bool fHasLabel;
};

#endif // _BOX_H
