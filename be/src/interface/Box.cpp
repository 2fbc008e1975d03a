// BBox and BStringView: views whose content is data.
#include <Box.h>
#include <StringView.h>

#include "ControlLook.h"

#include <cmath>

// The low colour has to match the view colour, because Draw uses it to blank the edge behind the
// label.
BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), fBorder(border), fHasLabel(false)
{
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    SetLowColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}

BBox::~BBox()
{
}

void BBox::SetLabel(const char* label)
{
    // Kept apart from the text so that Label() can return NULL for no label but an empty string
    // for an empty one. Draw treats both alike.
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
    Invalidate();
}

const char* BBox::Label() const
{
    return fHasLabel ? fLabel.c_str() : NULL;
}

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
    uint32 flags)
    : BView(frame, name, resizingMode, flags),
      fText(text != NULL ? text : ""),
      fHasText(text != NULL),
      fAlignment(B_ALIGN_LEFT)
{
}

BStringView::~BStringView()
{
}

void BStringView::SetText(const char* text)
{
    fHasText = text != NULL;
    fText = text != NULL ? text : "";
    Invalidate();
}

const char* BStringView::Text() const
{
    return fHasText ? fText.c_str() : NULL;
}

void BBox::Draw(BRect)
{
    BRect bounds = Bounds();
    float top = bounds.top;
    font_height height;
    BFont font;
    GetFont(&font);
    font.GetHeight(&height);
    // With a label, the top edge runs through the middle of its text.
    if (fHasLabel && !fLabel.empty())
        top = std::floor(bounds.top + (height.ascent + height.descent) / 2.0f);
    // With ascent 9.5 and descent 2.5 the edge starts 6 below bounds.top; without a label it
    // starts at bounds.top.
    BRect edge(bounds.left, top, bounds.right, bounds.bottom);
    rgb_color high = HighColor();
    if (fBorder == B_FANCY_BORDER) {
        // Two outlines one pixel apart make the groove. The dark one comes second, so it wins
        // where they cross.
        SetHighColor(BPrivate::kLightEdge);
        StrokeRect(BRect(edge.left + 1, edge.top + 1, edge.right, edge.bottom));
        SetHighColor(BPrivate::kDarkEdge);
        StrokeRect(BRect(edge.left, edge.top, edge.right - 1, edge.bottom - 1));
    } else if (fBorder == B_PLAIN_BORDER) {
        SetHighColor(BPrivate::kDarkEdge);
        StrokeRect(edge);
    }
    // Put back before the label is drawn, so that the text has the view's own colour and not the
    // edge's.
    SetHighColor(high);
    if (fHasLabel && !fLabel.empty()) {
        float width = StringWidth(fLabel.c_str());
        // Must follow the edge and precede the text. A label 40 wide clears from 6 to 53 and is
        // drawn from 10 to 50.
        FillRect(BRect(bounds.left + 6, bounds.top, bounds.left + 13 + width,
                     bounds.top + height.ascent + height.descent),
            B_SOLID_LOW);
        DrawString(fLabel.c_str(), BPoint(bounds.left + 10, bounds.top + height.ascent));
    }
}

void BStringView::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (Parent() != NULL) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
}

void BStringView::Draw(BRect)
{
    if (!fHasText)
        return;
    BRect bounds = Bounds();
    float width = StringWidth(fText.c_str());
    float x = bounds.left;
    // Width() is one less than the columns covered, hence the + 1. In bounds 0 to 99, text 40 wide
    // starts at 60 when right-aligned and at 30 when centred.
    if (fAlignment == B_ALIGN_RIGHT)
        x = bounds.right + 1 - width;
    else if (fAlignment == B_ALIGN_CENTER)
        x = std::floor(bounds.left + (bounds.Width() + 1 - width) / 2);
    DrawString(fText.c_str(), BPoint(x, BPrivate::centred_base_line(this, bounds)));
}
