// BMenuField: a label, a divider and the menu it owns; see MenuField.h.
#include <MenuField.h>

#include <Menu.h>

// Space between the end of the label and the default divider.
static const float kLabelSpace = 5.0f;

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
    fHasLabel = label != NULL;
    fLabel = label != NULL ? label : "";
}

const char* BMenuField::Label() const
{
    return fHasLabel ? fLabel.c_str() : NULL;
}
