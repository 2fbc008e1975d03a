// Menus as data: items, ownership, layout geometry and the menu field, on
// the test's thread (windows here are never shown).
#include <Font.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Window.h>

#include <gtest/gtest.h>

namespace {

BMenuItem* Item(const char* label, uint32 what = 'Prog')
{
    return new BMenuItem(label, new BMessage(what));
}

TEST(Menu, ItemsKeepTheirOrderAndOwnership)
{
    BMenu menu("Standard", B_ITEMS_IN_COLUMN);
    EXPECT_STREQ(menu.Name(), "Standard");
    EXPECT_EQ(menu.Layout(), B_ITEMS_IN_COLUMN);
    BMenuItem* none = new BMenuItem("<none>", new BMessage('revs'));
    ASSERT_TRUE(menu.AddItem(none));
    ASSERT_TRUE(menu.AddItem(Item("Kars", 'stvs')));
    ASSERT_TRUE(menu.AddItem(Item("Nekobi", 'stvs'), 1));
    EXPECT_FALSE(menu.AddItem(none)) << "an item is in one menu only";
    BMenuItem* late = Item("late");
    EXPECT_FALSE(menu.AddItem(late, 9)) << "beyond the end";
    EXPECT_EQ(late->Menu(), nullptr) << "a refused item stays the caller's";
    delete late;
    EXPECT_FALSE(menu.AddItem(static_cast<BMenuItem*>(NULL)));

    ASSERT_EQ(menu.CountItems(), 3);
    EXPECT_STREQ(menu.ItemAt(0)->Label(), "<none>");
    EXPECT_STREQ(menu.ItemAt(1)->Label(), "Nekobi");
    EXPECT_STREQ(menu.ItemAt(2)->Label(), "Kars");
    EXPECT_EQ(menu.ItemAt(3), nullptr);
    EXPECT_EQ(menu.IndexOf(none), 0);
    EXPECT_EQ(none->Menu(), &menu);
    EXPECT_EQ(menu.FindItem("Kars"), menu.ItemAt(2));
    EXPECT_EQ(menu.FindItem(uint32('revs')), none);
    EXPECT_EQ(menu.FindItem("missing"), nullptr);

    BMenuItem* removed = menu.RemoveItem(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->Menu(), nullptr);
    EXPECT_EQ(menu.CountItems(), 2);
    EXPECT_EQ(menu.IndexOf(menu.FindItem("Kars")), 1);
    delete removed;
    // The leak checker of the sanitizer build sees whether the menu frees
    // the two items left.
}

// Item geometry for the headless metric: a label is 6 units a character in
// the 12-point plain font, an item adds 8 on each side and is 20 high.
TEST(Menu, ColumnItemsAreStackedAndEquallyWide)
{
    BMenu menu("Standard", B_ITEMS_IN_COLUMN);
    menu.AddItem(Item("Init"));
    menu.AddItem(Item("Longer one"));
    EXPECT_EQ(menu.ItemAt(0)->Frame(), BRect(0, 0, 76, 20));
    EXPECT_EQ(menu.ItemAt(1)->Frame(), BRect(0, 21, 76, 41));
    EXPECT_EQ(menu.Frame(), BRect(0, 0, 76, 41)) << "a menu resizes to fit its items";

    // The plain system font, all properties, as the program menu takes it.
    menu.SetFont(be_plain_font, B_FONT_ALL);
    menu.SetFontSize(10.0f);
    EXPECT_EQ(menu.ItemAt(1)->Frame(), BRect(0, 19, 66, 37)) << "a new font lays out again";
}

TEST(MenuBar, RowSpansItsWindowAndItemsStandSideBySide)
{
    BWindow* window = new BWindow(BRect(250, 30, 280, 60), "notset", B_FLOATING_WINDOW, 0x80040);
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 30, 20), "Bar", 0x1214, B_ITEMS_IN_ROW, true);
    window->AddChild(bar);
    EXPECT_EQ(bar->Frame(), BRect(0, 0, 30, 20));

    BMenuItem* name = new BMenuItem("mdaJX10", new BMessage('xwzo'));
    bar->AddItem(name);
    BMenu* programs = new BMenu("Standard", B_ITEMS_IN_COLUMN);
    programs->AddItem(Item("Init"));
    ASSERT_TRUE(bar->AddItem(programs));
    EXPECT_EQ(bar->SubmenuAt(1), programs);
    EXPECT_EQ(programs->Supermenu(), bar);
    EXPECT_STREQ(bar->ItemAt(1)->Label(), "Standard");
    EXPECT_FALSE(bar->AddItem(programs)) << "a menu opens from one item only";

    EXPECT_EQ(name->Frame(), BRect(0, 0, 58, 20));
    EXPECT_EQ(bar->ItemAt(1)->Frame(), BRect(59, 0, 123, 20));
    EXPECT_EQ(bar->Frame().Height(), 20);

    window->ResizeTo(299, 219);
    EXPECT_EQ(bar->Frame(), BRect(0, 0, 299, 20)) << "the bar follows the window's width";

    // Items of the bar that have no target take the window when they come
    // into it (the bar was already in it here).
    BLooper* looper = NULL;
    name->Target(&looper);
    EXPECT_EQ(looper, window);
    programs->ItemAt(0)->Target(&looper);
    EXPECT_EQ(looper, window);
    window->Quit();
}

TEST(MenuField, DividerAndOwnedMenu)
{
    BMenu* menu = new BMenu("", B_ITEMS_IN_COLUMN);
    menu->AddItem(new BMenuItem("<none>", new BMessage('revs')));
    BMenuField* field = new BMenuField(BRect(4, 4, 160, 28), "", "VST Instrument:", menu,
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    EXPECT_EQ(field->Menu(), menu);
    EXPECT_STREQ(field->Label(), "VST Instrument:");
    EXPECT_FLOAT_EQ(field->Divider(), 15 * 6 + 5) << "label width plus 5";
    field->SetDivider(field->Bounds().Width() - 25);
    EXPECT_FLOAT_EQ(field->Divider(), 131);

    BWindow* window = new BWindow(BRect(0, 0, 180, 230), "panel", B_TITLED_WINDOW, 0);
    window->AddChild(field);
    BLooper* looper = NULL;
    menu->ItemAt(0)->Target(&looper);
    EXPECT_EQ(looper, window) << "items without a target take the field's window";
    field->RemoveSelf();
    EXPECT_EQ(menu->ItemAt(0)->Target(&looper), nullptr);
    EXPECT_FALSE(menu->ItemAt(0)->Messenger().IsValid()) << "and lose it when it leaves";
    delete field;
    window->Quit();
}

TEST(MenuItem, InvokeWithoutMessageOrWhenDisabledSendsNothing)
{
    BMenu menu("m");
    BMenuItem* bare = new BMenuItem("bare", NULL);
    BMenuItem* off = Item("off");
    menu.AddItem(bare);
    menu.AddItem(off);
    EXPECT_EQ(bare->Invoke(), B_BAD_VALUE);
    off->SetEnabled(false);
    EXPECT_EQ(off->Invoke(), B_ERROR);
    // An enabled item with a message but no target fails in the messenger.
    off->SetEnabled(true);
    EXPECT_NE(off->Invoke(), B_OK);
}

} // namespace
