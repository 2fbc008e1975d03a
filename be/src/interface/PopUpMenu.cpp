// A menu that opens in a window of its own (a menu field's, a submenu of a
// menu bar): a borderless window below the control listing the menu's
// items. The menu stays where it is (its field or item owns it); the
// pop-up only shows it and invokes the item clicked.
//
// On a display the pop-up takes the pointer while it shows, so a click
// anywhere closes it: on an item, choosing it. As on the platform, the
// button that opened the menu may also be held, dragged to an item and
// released there to choose it; released anywhere else it leaves the menu
// open. Escape closes it too.
//
// FIXME: the pop-up refers to the menu it shows; a menu deleted while its
// pop-up is open (its window quit) must not be shown, which nothing checks.
#include <Menu.h>
#include <MenuItem.h>
#include <Window.h>

#include "ControlLook.h"

#include <AppDefs.h>
#include <Message.h>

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

    void MouseDown(BPoint) override { fPressed = true; }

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
        BMenuItem* chosen = NULL;
        for (int32 i = 0; BMenuItem* item = fMenu->ItemAt(i); i++) {
            if (_Frame(item).Contains(where))
                chosen = item;
        }
        // The release of the press that opened the menu, off the items.
        if (!fPressed && chosen == NULL)
            return;
        if (chosen != NULL && chosen->IsEnabled() && chosen->Submenu() == NULL)
            chosen->Invoke();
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
    // Whether a press began in the pop-up (else the button that opened it
    // is still the one held).
    bool fPressed = false;
};

// The pop-up's window: a press outside it (it holds the pointer, so it
// hears of presses anywhere) closes it.
class PopUpWindow : public BWindow {
public:
    PopUpWindow(BRect frame, const char* title)
        : BWindow(frame, title, B_BORDERED_WINDOW,
              B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE)
    {
    }

    void DispatchMessage(BMessage* message, BHandler* handler) override
    {
        float x = 0.0f;
        float y = 0.0f;
        if (message->what == B_MOUSE_DOWN && message->FindFloat("be:x", &x) == B_OK
            && message->FindFloat("be:y", &y) == B_OK && !Bounds().Contains(BPoint(x, y))) {
            PostMessage(B_QUIT_REQUESTED);
            return;
        }
        BWindow::DispatchMessage(message, handler);
    }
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
    BWindow* window = new PopUpWindow(frame, menu->Name());
    window->AddChild(new PopUpView(window->Bounds(), menu));
    window->Show();
    if (window->Lock()) {
        grab_pointer(window);
        window->Unlock();
    }
}

} // namespace BPrivate
