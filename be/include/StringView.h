// BStringView: a view that shows one line of text.
#ifndef _STRING_VIEW_H
#define _STRING_VIEW_H

#include <View.h>

#include <string>

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
    virtual ~BStringView();

    // Takes its parent's view colour as its view and low colour.
    virtual void AttachedToWindow();
    // The text in the high colour, aligned, its line centred vertically.
    virtual void Draw(BRect updateRect);

    // NULL shows no text; Text() then answers NULL, as on the platform.
    void SetText(const char* text);
    const char* Text() const;

    void SetAlignment(alignment flag) { fAlignment = flag; }
    alignment Alignment() const { return fAlignment; }

private:
    std::string fText;
    bool fHasText;
    alignment fAlignment;
};

#endif // _STRING_VIEW_H
