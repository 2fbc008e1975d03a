// A menu that opens in a window of its own (a menu field's, a submenu of a
// menu bar): a borderless window below the control listing the menu's
// items. The menu stays where it is (its field or item owns it); the
// pop-up only shows it and invokes the item clicked.
//
// FIXME: the pop-up does not grab the pointer, so a click outside it does
// not close it; a choice, a click inside it off the items, or Escape does.
#include <Menu.h>
#include <MenuItem.h>
#include <Window.h>

#include "ControlLook.h"

#include <AppDefs.h>

namespace BPrivate {

namespace {

// Space around the items inside the pop-up.
const float kMargin = 2.0f;

class PopUpView : public BView {
public:
    PopUpView(BRect frame, BMenu* menu)
        : BView(frame, "pop-up", B_FOLLOW_ALL, B_WILL_DRAW), fMenu(menu)
    {
        BFont font;
        menu->GetFont(&font);
        SetFont(&font);
        SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
        SetLowColor(ui_color(B_MENU_BACKGROUND_COLOR));
    }

    void AttachedToWindow() override { MakeFocus(true); }

    void Draw(BRect) override
    {
        SetHighColor(kDarkEdge);
        StrokeRect(Bounds());
        for (int32 i = 0; BMenuItem* item = fMenu->ItemAt(i); i++) {
            BRect frame = _Frame(item);
            SetHighColor(item->IsEnabled() ? ui_color(B_MENU_ITEM_TEXT_COLOR) : kDisabledText);
            float baseLine = centred_base_line(this, frame);
            if (item->IsMarked()) {
                StrokeLine(BPoint(frame.left + 1, baseLine - 4), BPoint(frame.left + 3, baseLine - 1));
                StrokeLine(BPoint(frame.left + 3, baseLine - 1), BPoint(frame.left + 7, baseLine - 8));
            }
            DrawString(item->Label(), BPoint(frame.left + 8, baseLine));
        }
    }

    void MouseUp(BPoint where) override
    {
        for (int32 i = 0; BMenuItem* item = fMenu->ItemAt(i); i++) {
            if (_Frame(item).Contains(where)) {
                if (item->IsEnabled() && item->Submenu() == NULL)
                    item->Invoke();
                break;
            }
        }
        Window()->PostMessage(B_QUIT_REQUESTED);
    }

    void KeyDown(const char* bytes, int32 numBytes) override
    {
        if (numBytes == 1 && bytes[0] == 0x1b)
            Window()->PostMessage(B_QUIT_REQUESTED);
    }

private:
    BRect _Frame(BMenuItem* item) const
    {
        return item->Frame().OffsetByCopy(kMargin, kMargin);
    }

    BMenu* fMenu;
};

} // namespace

void open_pop_up_menu(BMenu* menu, BPoint where)
{
    if (menu == NULL)
        return;
    // The items are laid out in a column, whatever the menu's own layout.
    float width = 40.0f;
    float height = 0.0f;
    for (int32 i = 0; BMenuItem* item = menu->ItemAt(i); i++) {
        width = std::max(width, item->Frame().right);
        height = std::max(height, item->Frame().bottom);
    }
    BRect frame(where.x, where.y, where.x + width + 2 * kMargin, where.y + height + 2 * kMargin);
    BWindow* window = new BWindow(frame, menu->Name(), B_BORDERED_WINDOW,
        B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE);
    window->AddChild(new PopUpView(window->Bounds(), menu));
    window->Show();
}

} // namespace BPrivate
