// BMenu: a view holding menu items in a column, a row or a matrix. The menu
// owns its items (and through them their submenus). Menus that are not part
// of a window's view tree (pop-up menus, submenus, the menu of a menu field)
// are plain objects; their items still reach their targets when invoked.
//
// Layout, with the font's headless metric (Font.h; the menu font is the plain
// font): an item is its label's width plus 8 on each side wide and the line
// height plus 8 high. In a row the items stand side by side from x = 0, each
// one unit after the previous one's right edge, their tops at 0. In a column
// they are stacked from y = 0 the same way, all as wide as the widest. A
// menu that resizes to fit takes the size of its items; a menu bar that
// follows its parent's left and right edges spans its parent's width. So a
// menu bar in the plain 12-point font is 20 high, and an item labelled
// "Standard" is 64 wide.
#ifndef _MENU_H
#define _MENU_H

#include <Messenger.h>
#include <View.h>

class BMenuItem;

enum menu_layout {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN,
    B_ITEMS_IN_MATRIX
};

class BMenu : public BView {
public:
    BMenu(const char* title, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();

    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);

    // The items' labels at their frames (marked items with a check mark,
    // disabled ones greyed). A click on an item invokes it, or opens its
    // submenu in a pop-up window below it.
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    // The item whose frame holds the point, or NULL.
    BMenuItem* ItemAtPoint(BPoint where) const;

    // Items added are owned by the menu. Adding fails (false) for NULL, for
    // an item that is already in a menu, and for an index beyond the end.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    // Adds an item that opens submenu, labelled with its title.
    bool AddItem(BMenu* submenu);
    bool AddItem(BMenu* submenu, int32 index);
    // Removing hands the item back to the caller, who then owns it.
    bool RemoveItem(BMenuItem* item);
    BMenuItem* RemoveItem(int32 index);

    BMenuItem* ItemAt(int32 index) const;
    BMenu* SubmenuAt(int32 index) const;
    int32 CountItems() const;
    int32 IndexOf(BMenuItem* item) const;
    int32 IndexOf(BMenu* submenu) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;

    // The menu whose item opens this one, and that item.
    BMenu* Supermenu() const;
    BMenuItem* Superitem() const { return fSuperitem; }

    // Sets the target of every item of this menu (not of its submenus).
    virtual status_t SetTargetForItems(BHandler* target);
    virtual status_t SetTargetForItems(BMessenger messenger);

    menu_layout Layout() const { return fLayout; }

    virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }

protected:
    // For BMenuBar.
    BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout,
        bool resizeToFit);

    void _LayoutItems();

private:
    friend class BMenuItem;
    friend class BMenuField;

    void _Install(BWindow* window);
    void _Uninstall();

    BMenuItem** fItems;
    int32 fCount;
    int32 fCapacity;
    menu_layout fLayout;
    bool fResizeToFit;
    bool fEnabled;
    BMenuItem* fSuperitem;
};

#endif // _MENU_H
