// BMenuField: a label, a divider and the menu it owns; see MenuField.h.
#include <MenuField.h>

#include <Menu.h>
#include <MenuItem.h>
#include <Window.h>

#include "ControlLook.h"

#include <cmath>

// Space between the end of the label and the default divider.
static const float kLabelSpace = 5.0f;

// Draws a label and, right of the divider, a box with the current choice, and opens the menu below
// that box on a press. ChoiceBox derives the box from the bounds and the divider for both Draw and
// MouseDown, so the area painted is the area that responds. Attaching and detaching are passed on
// to the menu, which the field deletes at its own end.
BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
    uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      fLabel(label != NULL ? label : ""),
      fHasLabel(label != NULL),
      fMenu(menu),
      fDivider(0.0f),
      fAlignment(B_ALIGN_LEFT),
      fEnabled(true)
{
    // A label 40 wide puts the divider at 45. With no label or an empty one it stays 0 and the box
    // starts at the left edge.
    if (label != NULL && label[0] != '\0')
        fDivider = StringWidth(label) + kLabelSpace;
}

BMenuField::~BMenuField()
{
    delete fMenu;
}

void BMenuField::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (Parent() != NULL) {
        SetViewColor(Parent()->ViewColor());
        SetLowColor(Parent()->ViewColor());
    }
    if (fMenu != NULL)
        fMenu->_Install(Window());
}

void BMenuField::DetachedFromWindow()
{
    if (fMenu != NULL)
        fMenu->_Uninstall();
    BView::DetachedFromWindow();
}

void BMenuField::SetLabel(const char* label)
{
    // Kept beside the text because fLabel stores NULL and "" alike, while Label() must still tell
    // them apart.
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
    Invalidate();
}

const char* BMenuField::Label() const
{
    return fHasLabel ? fLabel.c_str() : NULL;
}

namespace {

// The box that shows the choice, right of the divider.
BRect ChoiceBox(const BMenuField* field)
{
    BRect bounds = field->Bounds();
    return BRect(bounds.left + field->Divider(), bounds.top + 1, bounds.right - 1, bounds.bottom - 1);
}

} // namespace

void BMenuField::Draw(BRect)
{
    BRect bounds = Bounds();
    rgb_color high = HighColor();
    if (!fEnabled)
        SetHighColor(BPrivate::kDisabledText);
    float baseLine = BPrivate::centred_base_line(this, bounds);
    if (fHasLabel && !fLabel.empty())
        DrawString(fLabel.c_str(), BPoint(bounds.left, baseLine));

    BRect box = ChoiceBox(this);
    // A divider past the right edge leaves no box. The colour may already be the disabled one, so
    // it is put back before leaving.
    if (!box.IsValid()) {
        SetHighColor(high);
        return;
    }
    SetHighColor(ui_color(B_CONTROL_BACKGROUND_COLOR));
    FillRect(box);
    SetHighColor(BPrivate::kDarkEdge);
    StrokeRect(box);
    const char* choice = NULL;
    if (fMenu != NULL) {
        BMenuItem* marked = fMenu->FindMarked();
        // With nothing marked, the menu's own name stands in for the choice.
        choice = marked != NULL ? marked->Label() : fMenu->Name();
    }
    SetHighColor(fEnabled ? high : BPrivate::kDisabledText);
    if (choice != NULL)
        DrawString(choice, BPoint(box.left + 5, baseLine));
    // A small arrow at the right says the box opens a menu.
    float x = box.right - 10;
    float y = std::floor((box.top + box.bottom) / 2) - 2;
    // Each row is one pixel shorter at both ends: 7, 5, 3, then 1 pixel wide.
    for (int row = 0; row < 4; row++)
        StrokeLine(BPoint(x + row, y + row), BPoint(x + 6 - row, y + row));
    SetHighColor(high);
}

void BMenuField::MouseDown(BPoint where)
{
    BRect box = ChoiceBox(this);
    if (!fEnabled || fMenu == NULL || Window() == NULL || !box.Contains(where))
        return;
    // Just below the box.
    BPoint corner = ConvertToWindow(box.LeftBottom()) + Window()->Frame().LeftTop();
    BPrivate::open_pop_up_menu(fMenu, corner + BPoint(0, 1));
}
