// BMenuBar: the menu across the top of a window, items in a row by default.
// See Menu.h for the layout.
#ifndef _MENU_BAR_H
#define _MENU_BAR_H

#include <Menu.h>

class BMenuBar : public BMenu {
public:
    BMenuBar(BRect frame, const char* name,
        uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
        menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    virtual ~BMenuBar();

    // Items of the bar and of its submenus take the window as target.
    virtual void AttachedToWindow();
};

#endif // _MENU_BAR_H
