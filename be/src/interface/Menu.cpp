// BMenu, BMenuBar and BMenuItem: items as data with the layout described
// in Menu.h; invoking an item adds its position as "index".
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>

#include <Message.h>
#include <OS.h>
#include <Window.h>

#include "ControlLook.h"

#include <cmath>

#include <cstring>

namespace {

// Space on each side of an item's label.
const float kItemPadding = 8.0f;
// Height an item adds to the font's line height.
const float kItemExtraHeight = 8.0f;
// Space between the edge of one item and the next.
const float kItemGap = 1.0f;

} // namespace

// BMenuItem.

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, NULL, NULL),
      fLabel(label != NULL ? label : ""),
      fSubmenu(NULL),
      fMenu(NULL),
      fShortcut(shortcut),
      fModifiers(modifiers),
      fEnabled(true),
      fMarked(false),
      fInstalledTarget(NULL)
{
}

// The item takes its label from the submenu's name and becomes its owner: deleting the item
// deletes the submenu. The link back through fSuperitem lets the submenu find its parent menu.
BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, NULL, NULL),
      fSubmenu(submenu),
      fMenu(NULL),
      fShortcut(0),
      fModifiers(0),
      fEnabled(true),
      fMarked(false),
      fInstalledTarget(NULL)
{
    if (submenu != NULL) {
        fLabel = submenu->Name() != NULL ? submenu->Name() : "";
        submenu->fSuperitem = this;
    }
}

BMenuItem::~BMenuItem()
{
    // Leaves the menu first, so that the menu does not keep a pointer to a deleted item.
    if (fMenu != NULL)
        fMenu->RemoveItem(this);
    if (fSubmenu != NULL) {
        // Cut before the delete, so that the submenu's destructor does not write back into this
        // item.
        fSubmenu->fSuperitem = NULL;
        delete fSubmenu;
    }
}

// The label decides the item's width, so the whole menu is laid out again; in a row the later
// items move too.
void BMenuItem::SetLabel(const char* label)
{
    fLabel = label != NULL ? label : "";
    if (fMenu != NULL)
        fMenu->_LayoutItems();
}

const char* BMenuItem::Label() const
{
    return fLabel.c_str();
}

// The submenu is switched along with the item, and its items then count as disabled because
// IsEnabled also asks the menu they are in.
void BMenuItem::SetEnabled(bool enabled)
{
    fEnabled = enabled;
    if (fSubmenu != NULL)
        fSubmenu->SetEnabled(enabled);
}

bool BMenuItem::IsEnabled() const
{
    if (!fEnabled)
        return false;
    return fMenu == NULL || fMenu->IsEnabled();
}

void BMenuItem::SetMarked(bool marked)
{
    fMarked = marked;
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
    fShortcut = shortcut;
    fModifiers = modifiers;
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
    if (modifiers != NULL)
        *modifiers = fModifiers;
    return fShortcut;
}

// A disabled item refuses with B_ERROR before any message is looked at. Without an argument the
// item's own message is used, and if there is none either, the result is B_BAD_VALUE.
status_t BMenuItem::Invoke(BMessage* message)
{
    if (!IsEnabled())
        return B_ERROR;
    if (message == NULL)
        message = Message();
    if (message == NULL)
        return B_BAD_VALUE;

    // The position, time and source go into a copy, so the item's own message does not gather them
    // with each invocation.
    BMessage clone(*message);
    if (fMenu != NULL)
        clone.AddInt32("index", fMenu->IndexOf(this));
    clone.AddInt64("when", system_time());
    clone.AddPointer("source", this);
    return BInvoker::Invoke(&clone);
}

// Gives the window as target to items that have no valid one, submenus included. fInstalledTarget
// remembers that the menu made this choice, so that _Uninstall can undo it.
void BMenuItem::_Install(BWindow* window)
{
    if (fSubmenu != NULL)
        fSubmenu->_Install(window);
    if (window != NULL && !Messenger().IsValid()) {
        SetTarget(window);
        fInstalledTarget = window;
    }
}

void BMenuItem::_Uninstall()
{
    if (fSubmenu != NULL)
        fSubmenu->_Uninstall();
    if (fInstalledTarget != NULL) {
        // The target is cleared only if it is still the window set by _Install; one chosen since
        // then stays.
        BLooper* looper = NULL;
        Target(&looper);
        if (looper == fInstalledTarget)
            SetTarget(BMessenger());
        fInstalledTarget = NULL;
    }
}

// BMenu.

BMenu::BMenu(const char* title, menu_layout layout)
    : BView(BRect(0.0f, 0.0f, 0.0f, 0.0f), title, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
      fItems(NULL),
      fCount(0),
      fCapacity(0),
      fLayout(layout),
      fResizeToFit(true),
      fEnabled(true),
      fSuperitem(NULL)
{
    SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
    SetLowColor(ui_color(B_MENU_BACKGROUND_COLOR));
    _LayoutItems();
}

BMenu::BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags,
    menu_layout layout, bool resizeToFit)
    : BView(frame, name, resizingMode, flags),
      fItems(NULL),
      fCount(0),
      fCapacity(0),
      fLayout(layout),
      fResizeToFit(resizeToFit),
      fEnabled(true),
      fSuperitem(NULL)
{
    SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
    SetLowColor(ui_color(B_MENU_BACKGROUND_COLOR));
}

// Deletes the items and, through them, their submenus. Taking from the end avoids shifting the
// array, and RemoveItem clears fMenu so the item's destructor does not come back here.
BMenu::~BMenu()
{
    while (fCount > 0) {
        BMenuItem* item = RemoveItem(fCount - 1);
        delete item;
    }
    delete[] fItems;
    // The item that held this menu must forget it, or its own destructor would delete the menu a
    // second time.
    if (fSuperitem != NULL)
        fSuperitem->fSubmenu = NULL;
}

void BMenu::AttachedToWindow()
{
    BView::AttachedToWindow();
    // Targets are set once the view is in its window. The layout follows because a row that
    // follows both sides of its parent takes its width from there.
    _Install(Window());
    _LayoutItems();
}

void BMenu::DetachedFromWindow()
{
    _Uninstall();
    BView::DetachedFromWindow();
}

void BMenu::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    _LayoutItems();
}

bool BMenu::AddItem(BMenuItem* item)
{
    return AddItem(item, fCount);
}

// Takes an item that is in no menu yet and puts it before the one at index; an index equal to the
// count appends. On success the menu owns the item, on false the caller still does.
bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    if (item == NULL || item->fMenu != NULL || index < 0 || index > fCount)
        return false;
    // An item that opens this very menu would make the menu its own submenu, and the recursive
    // walks would not end.
    if (item->fSubmenu == this)
        return false;
    if (fCount == fCapacity) {
        // Room grows from 8 to 16 to 32 and so on, so that most additions need no copying.
        int32 capacity = fCapacity == 0 ? 8 : fCapacity * 2;
        BMenuItem** items = new BMenuItem*[capacity];
        for (int32 i = 0; i < fCount; i++)
            items[i] = fItems[i];
        delete[] fItems;
        fItems = items;
        fCapacity = capacity;
    }
    for (int32 i = fCount; i > index; i--)
        fItems[i] = fItems[i - 1];
    fItems[index] = item;
    fCount++;
    item->fMenu = this;

    // An item added to a menu that is already in a window is installed
    // there at once, as its siblings were.
    BWindow* window = Window();
    // A submenu is usually not in a window itself, so the search climbs through the parent menus
    // until one of them is.
    for (BMenu* menu = Supermenu(); window == NULL && menu != NULL; menu = menu->Supermenu())
        window = menu->Window();
    if (window != NULL)
        item->_Install(window);
    _LayoutItems();
    return true;
}

bool BMenu::AddItem(BMenu* submenu)
{
    return AddItem(submenu, fCount);
}

bool BMenu::AddItem(BMenu* submenu, int32 index)
{
    if (submenu == NULL || submenu->fSuperitem != NULL || index < 0 || index > fCount)
        return false;
    // The new item's constructor already links itself and the submenu to each other.
    BMenuItem* item = new BMenuItem(submenu);
    if (!AddItem(item, index)) {
        // Both links are cut before the delete; otherwise the item would take the caller's submenu
        // with it. This happens when a menu is added to itself.
        item->fSubmenu = NULL;
        submenu->fSuperitem = NULL;
        delete item;
        return false;
    }
    return true;
}

bool BMenu::RemoveItem(BMenuItem* item)
{
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    return RemoveItem(index) != NULL;
}

// Hands the item back to the caller, who then owns it; nothing is deleted. Clearing fMenu allows
// it to be added to another menu. An index out of range gives NULL.
BMenuItem* BMenu::RemoveItem(int32 index)
{
    if (index < 0 || index >= fCount)
        return NULL;
    BMenuItem* item = fItems[index];
    for (int32 i = index; i < fCount - 1; i++)
        fItems[i] = fItems[i + 1];
    fCount--;
    item->_Uninstall();
    item->fMenu = NULL;
    item->fFrame = BRect();
    _LayoutItems();
    return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    if (index < 0 || index >= fCount)
        return NULL;
    return fItems[index];
}

BMenu* BMenu::SubmenuAt(int32 index) const
{
    BMenuItem* item = ItemAt(index);
    return item != NULL ? item->Submenu() : NULL;
}

int32 BMenu::CountItems() const
{
    return fCount;
}

int32 BMenu::IndexOf(BMenuItem* item) const
{
    for (int32 i = 0; i < fCount; i++) {
        if (fItems[i] == item)
            return i;
    }
    return -1;
}

int32 BMenu::IndexOf(BMenu* submenu) const
{
    for (int32 i = 0; i < fCount; i++) {
        if (fItems[i]->Submenu() == submenu)
            return i;
    }
    return -1;
}

// Searches depth first: an item's submenu is gone through before the next item, so a match inside
// the first submenu wins over a later item at this level. The comparison is exact.
BMenuItem* BMenu::FindItem(const char* label) const
{
    if (label == NULL)
        return NULL;
    for (int32 i = 0; i < fCount; i++) {
        if (std::strcmp(fItems[i]->Label(), label) == 0)
            return fItems[i];
        if (BMenu* submenu = fItems[i]->Submenu()) {
            if (BMenuItem* found = submenu->FindItem(label))
                return found;
        }
    }
    return NULL;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
    for (int32 i = 0; i < fCount; i++) {
        // Items without a message are passed over here, but their submenus are still searched.
        if (fItems[i]->Message() != NULL && fItems[i]->Command() == command)
            return fItems[i];
        if (BMenu* submenu = fItems[i]->Submenu()) {
            if (BMenuItem* found = submenu->FindItem(command))
                return found;
        }
    }
    return NULL;
}

BMenuItem* BMenu::FindMarked() const
{
    for (int32 i = 0; i < fCount; i++) {
        if (fItems[i]->IsMarked())
            return fItems[i];
    }
    return NULL;
}

BMenu* BMenu::Supermenu() const
{
    return fSuperitem != NULL ? fSuperitem->Menu() : NULL;
}

status_t BMenu::SetTargetForItems(BHandler* target)
{
    status_t result = B_OK;
    for (int32 i = 0; i < fCount; i++) {
        status_t status = fItems[i]->SetTarget(target);
        // The target is now the caller's choice, so _Uninstall must leave it alone when the menu
        // leaves its window. Items of submenus are not reached. A failure does not stop the loop;
        // the last one is returned.
        fItems[i]->fInstalledTarget = NULL;
        if (status != B_OK)
            result = status;
    }
    return result;
}

status_t BMenu::SetTargetForItems(BMessenger messenger)
{
    for (int32 i = 0; i < fCount; i++) {
        fItems[i]->SetTarget(messenger);
        fItems[i]->fInstalledTarget = NULL;
    }
    return B_OK;
}

// Places every item and, if fResizeToFit is set, sizes the menu to them. It must run after any
// change of items, labels or font. At 12 points an item is 9 + 3 + 0 + 8 = 20 high, so a column's
// items lie at 0 to 20, 21 to 41 and so on.
void BMenu::_LayoutItems()
{
    BFont font;
    GetFont(&font);
    font_height height;
    font.GetHeight(&height);
    float itemHeight = height.ascent + height.descent + height.leading + kItemExtraHeight;

    // Column items all get the width of the widest, so this has to be known before the first one
    // is placed. "Open" at 12 points takes 24 + 2 * 8 = 40.
    float widest = 0.0f;
    for (int32 i = 0; i < fCount; i++) {
        float width = font.StringWidth(fItems[i]->Label()) + 2 * kItemPadding;
        if (width > widest)
            widest = width;
    }

    float width = 0.0f;
    float bottom = 0.0f;
    float position = 0.0f;
    for (int32 i = 0; i < fCount; i++) {
        float itemWidth = font.StringWidth(fItems[i]->Label()) + 2 * kItemPadding;
        if (fLayout == B_ITEMS_IN_COLUMN) {
            fItems[i]->fFrame = BRect(0.0f, position, widest, position + itemHeight);
            position += itemHeight + kItemGap;
            width = widest;
            bottom = fItems[i]->fFrame.bottom;
        } else {
            // Rows; a matrix has no coordinates of its own here, so its
            // items are laid out as a row.
            fItems[i]->fFrame = BRect(position, 0.0f, position + itemWidth, itemHeight);
            position += itemWidth + kItemGap;
            width = fItems[i]->fFrame.right;
            bottom = itemHeight;
        }
    }
    // An empty row keeps the height of one line, while an empty column shrinks to nothing.
    if (fCount == 0 && fLayout != B_ITEMS_IN_COLUMN)
        bottom = itemHeight;

    if (!fResizeToFit)
        return;
    // A row that follows its parent's left and right sides fills the parent from its own left edge
    // instead of ending at its last item. The mask leaves the other resizing bits out of the
    // comparison.
    if (fLayout != B_ITEMS_IN_COLUMN && Parent() != NULL
        && (ResizingMode() & 0x0F0F) == (B_FOLLOW_LEFT_RIGHT & 0x0F0F))
        width = Parent()->Bounds().Width() - Frame().left;
    BView::ResizeTo(width, bottom);
}

void BMenu::_Install(BWindow* window)
{
    for (int32 i = 0; i < fCount; i++)
        fItems[i]->_Install(window);
}

void BMenu::_Uninstall()
{
    for (int32 i = 0; i < fCount; i++)
        fItems[i]->_Uninstall();
}

// BMenuBar.

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
    bool resizeToFit)
    : BMenu(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS, layout, resizeToFit)
{
    // BMenu's constructor with a frame does not lay out, so this gives a new bar its one-line
    // height before it has items.
    _LayoutItems();
}

BMenuBar::~BMenuBar()
{
}

void BMenuBar::AttachedToWindow()
{
    BMenu::AttachedToWindow();
}

// Drawing and the mouse.

BMenuItem* BMenu::ItemAtPoint(BPoint where) const
{
    // Frames include their edges but are a unit apart: y = 20 hits the first column item, 21 the
    // second, and 20.5 neither.
    for (int32 i = 0; i < fCount; i++) {
        if (fItems[i]->Frame().Contains(where))
            return fItems[i];
    }
    return NULL;
}

void BMenu::Draw(BRect)
{
    rgb_color high = HighColor();
    for (int32 i = 0; i < fCount; i++) {
        BMenuItem* item = fItems[i];
        BRect frame = item->Frame();
        SetHighColor(item->IsEnabled() ? ui_color(B_MENU_ITEM_TEXT_COLOR) : BPrivate::kDisabledText);
        // For a frame from 0 to 20 at 12 points this is floor((20 + 1 + 9 - 3) / 2) = 13.
        float baseLine = BPrivate::centred_base_line(this, frame);
        if (item->IsMarked()) {
            // A check mark in the item's left padding.
            StrokeLine(BPoint(frame.left + 1, baseLine - 4), BPoint(frame.left + 3, baseLine - 1));
            StrokeLine(BPoint(frame.left + 3, baseLine - 1), BPoint(frame.left + 7, baseLine - 8));
        }
        DrawString(item->Label(), BPoint(frame.left + 8, baseLine));
    }
    SetHighColor(high);
}

void BMenu::MouseDown(BPoint where)
{
    BMenuItem* item = ItemAtPoint(where);
    if (item == NULL || !item->IsEnabled())
        return;
    // An item with a submenu opens it and does not send its own message.
    if (item->Submenu() != NULL) {
        if (Window() != NULL) {
            // Turns the item's lower left corner into screen coordinates; the extra 1 starts the
            // pop-up just below the item. With the bar at the window's origin, the window at (100,
            // 50) and an item 20 high, it opens at (100, 71).
            BPoint corner = ConvertToWindow(item->Frame().LeftBottom()) + Window()->Frame().LeftTop();
            BPrivate::open_pop_up_menu(item->Submenu(), corner + BPoint(0, 1));
        }
        return;
    }
    item->Invoke();
}
