// BBox and BStringView: views whose content is data.
#include <Box.h>
#include <StringView.h>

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
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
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
}

const char* BStringView::Text() const
{
    return fHasText ? fText.c_str() : NULL;
}
