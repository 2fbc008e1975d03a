// BMenuItem: one item of a menu, an invoker with a label, or the holder of
// a submenu (which it owns). Invoking an item sends a copy of its message
// with the fields the platform adds: "index" (int32, the item's position
// in its menu, 0 for the first), "when" (int64, system_time()) and
// "source" (pointer, the item).
//
// Items that have no valid target when their menu comes into a window (a
// menu bar added to a window, a menu field attached) take that window as
// target, as on the platform; they lose it again when the menu leaves the
// window.
#ifndef _MENU_ITEM_H
#define _MENU_ITEM_H

#include <Invoker.h>
#include <Rect.h>

#include <string>

class BMenu;
class BWindow;

class BMenuItem : public BInvoker {
public:
    // Takes ownership of message. shortcut and modifiers are recorded only:
    // there is no keyboard here.
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    // An item that opens submenu; its label is the submenu's title. Takes
    // ownership of both.
    BMenuItem(BMenu* submenu, BMessage* message = NULL);
    virtual ~BMenuItem();

    // NULL is taken as "".
    virtual void SetLabel(const char* label);
    const char* Label() const;

    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    virtual void SetShortcut(char shortcut, uint32 modifiers);
    char Shortcut(uint32* modifiers = NULL) const;

    BMenu* Submenu() const { return fSubmenu; }
    // The menu the item is in, or NULL.
    BMenu* Menu() const { return fMenu; }
    // The item's rectangle in its menu's coordinates, as its menu lays it out
    // (see Menu.h); invalid while the item is in no menu.
    BRect Frame() const { return fFrame; }

    // A disabled item sends nothing and answers B_ERROR; an item without a
    // message answers B_BAD_VALUE.
    virtual status_t Invoke(BMessage* message = NULL);

private:
    friend class BMenu;

    void _Install(BWindow* window);
    void _Uninstall();

    std::string fLabel;
    BMenu* fSubmenu;
    BMenu* fMenu;
    BRect fFrame;
    char fShortcut;
    uint32 fModifiers;
    bool fEnabled;
    bool fMarked;
    // The window this item took as target when its menu came into it.
    BWindow* fInstalledTarget;
};

#endif // _MENU_ITEM_H
