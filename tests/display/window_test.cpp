// Windows on a real (virtual) display: they appear with their title and
// size, show what the offscreen snapshot shows, take clicks and drags as
// the platform delivers them, and ask QuitRequested when their close box is
// clicked.
#include <AppDefs.h>
#include <Autolock.h>
#include <Box.h>
#include <Display.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Picture.h>
#include <PictureButton.h>
#include <ScrollBar.h>
#include <Slider.h>
#include <StringView.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "png_image.h"
#include "virtual_display.h"
#include "watchdog.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using virtual_display::Hex;
using virtual_display::Shell;
using virtual_display::WaitFor;
using virtual_display::WindowInfo;

// The window's id once it is on the display (0 if it never gets there).
unsigned long ShownId(BWindow* window)
{
    // Stays 0 until the window has a native id. The lambda writes it by reference, so the last id
    // it read is what the function returns.
    unsigned long id = 0;
    WaitFor([&] {
        // The lock is taken anew for each try and released when the lambda returns, so the
        // window's own thread can work between two tries.
        BAutolock lock(window);
        id = be_native_window_id(window);
        // WindowInfo serves as a plain search here. It returns -1 when the text is missing or
        // xwininfo fails; when the text is found but no number follows, strtol gives 0, which
        // counts as found.
        return id != 0 && WindowInfo(id, "Map State: IsViewable") != -1;
    });
    return id;
}

// A single look with no waiting, so callers that expect a change wrap it in WaitFor. It is also
// false when xwininfo fails, as it does for an id that no longer exists.
bool Viewable(unsigned long id)
{
    std::string output;
    return Shell("xwininfo -id " + Hex(id), &output)
        && output.find("IsViewable") != std::string::npos;
}

TEST(DisplayWindow, AppearsWithItsTitleAndSizeAndFollowsMovesAndHides)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    // A BRect includes both its edges: 299 - 100 + 1 makes 200 pixels across and 179 - 80 + 1
    // makes 100 down, the sizes xwininfo has to report below.
    BWindow* window = new BWindow(BRect(100, 80, 299, 179), "Bass: Zp140", B_TITLED_WINDOW, 0);
    window->Show();
    EXPECT_TRUE(be_display_open());
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);

    std::string info;
    ASSERT_TRUE(Shell("xwininfo -id " + Hex(id), &info)) << info;
    EXPECT_NE(info.find("\"Bass: Zp140\""), std::string::npos) << info;
    EXPECT_EQ(WindowInfo(id, "Width: "), 200);
    EXPECT_EQ(WindowInfo(id, "Height: "), 100);
    EXPECT_EQ(WindowInfo(id, "Absolute upper-left X: "), 100);
    EXPECT_EQ(WindowInfo(id, "Absolute upper-left Y: "), 80);
    std::string name;
    // The title must also be in _NET_WM_NAME, the UTF-8 property that current window managers
    // read, so it is asked for separately with xprop.
    Shell("xprop -id " + Hex(id) + " _NET_WM_NAME", &name);
    EXPECT_NE(name.find("\"Bass: Zp140\""), std::string::npos) << name;

    {
        BAutolock lock(window);
        // ResizeTo takes the distance between the edges, one less than the pixel count: 249 by 149
        // shows up in xwininfo as 250 by 150.
        window->ResizeTo(249, 149);
        window->MoveTo(40, 30);
        window->SetTitle("Lead");
    }
    EXPECT_TRUE(WaitFor([&] { return WindowInfo(id, "Width: ") == 250; }));
    EXPECT_EQ(WindowInfo(id, "Height: "), 150);
    EXPECT_EQ(WindowInfo(id, "Absolute upper-left X: "), 40);
    ASSERT_TRUE(Shell("xwininfo -id " + Hex(id), &info));
    EXPECT_NE(info.find("\"Lead\""), std::string::npos) << info;

    // The user resizing it on the display: the window and its root view
    // follow.
    std::string output;
    // xdotool counts pixels while Frame() gives edge distances, so 300 by 120 here must come back
    // as 299 by 119.
    ASSERT_TRUE(Shell("xdotool windowsize " + Hex(id) + " 300 120", &output)) << output;
    EXPECT_TRUE(WaitFor([&] { return window->Frame().Width() == 299.0f; }))
        << window->Frame().Width();
    EXPECT_EQ(window->Frame().Height(), 119.0f);

    // Hiding has to keep the X window itself: the same id is asked about after the second Show and
    // must be viewable again.
    window->Hide();
    EXPECT_TRUE(WaitFor([&] { return !Viewable(id); })) << "a hidden window leaves the screen";
    window->Show();
    EXPECT_TRUE(WaitFor([&] { return Viewable(id); }));

    // Quit is called with the lock held, and it disposes of the window together with its views, so
    // neither may be touched afterwards.
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// The window's pixels as the display has them, in the fixtures' layout.
pixels::Image Screenshot(unsigned long id)
{
    // Returned as constructed if the display can't be opened, the window has no attributes to give
    // or the capture fails.
    pixels::Image image;
    // A connection of its own, opened and closed for each screenshot, which leaves the kit's
    // connection alone. NULL selects the server named in DISPLAY, the one the test environment
    // set.
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
        return image;
    XWindowAttributes attributes;
    // Nonzero means success. The size is read fresh each time because XGetImage fails if asked for
    // an area beyond the window.
    if (XGetWindowAttributes(display, id, &attributes) != 0) {
        XImage* shot = XGetImage(display, id, 0, 0, attributes.width, attributes.height,
            AllPlanes, ZPixmap);
        if (shot != NULL) {
            image.width = attributes.width;
            image.height = attributes.height;
            // Four bytes a pixel, rows from the top without padding. The cast comes first so that
            // the whole product is computed as size_t.
            image.pixels.resize(size_t(image.width) * image.height * 4);
            for (int y = 0; y < image.height; y++) {
                for (int x = 0; x < image.width; x++) {
                    unsigned long pixel = XGetPixel(shot, x, y);
                    uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                    // Red, green and blue are taken from a 24-bit pixel, highest byte first:
                    // 0x336699 is stored as 0x33, 0x66, 0x99. This relies on the screen's depth of
                    // 24.
                    p[0] = (pixel >> 16) & 0xff;
                    p[1] = (pixel >> 8) & 0xff;
                    p[2] = pixel & 0xff;
                    // A screen pixel carries no alpha, so it is stored as fully opaque.
                    p[3] = 255;
                }
            }
            XDestroyImage(shot);
        }
    }
    XCloseDisplay(display);
    return image;
}

// Renders the same window twice, offscreen into a PNG and on the X server, and compares the
// pixels. It does so once for the first drawing and once after changes, so both the initial paint
// and the later updates are covered.
TEST(DisplayWindow, ShowsWhatItsSnapshotShows)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    BWindow* window = new BWindow(BRect(50, 50, 229, 149), "panel", B_TITLED_WINDOW, 0);
    BBox* box = new BBox(window->Bounds(), "box");
    box->SetLabel("Panel");
    window->AddChild(box);
    BStringView* status = new BStringView(BRect(10, 20, 150, 36), "status", "Not Set!");
    box->AddChild(status);
    BSlider* slider = new BSlider(BRect(10, 44, 170, 90), "slider", "Parameter 1", NULL, 0, 100);
    slider->SetValue(70);
    box->AddChild(slider);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);

    std::string path = std::string(std::getenv("HOME")) + "/panel.png";
    {
        BAutolock lock(window);
        // Taken under the lock so that no view changes or draws while the snapshot walks the
        // window.
        ASSERT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
    }
    pixels::Image snapshot = pixels::Read(path);
    // Without pixels to compare with, the polling below would prove nothing, so the test ends
    // here.
    ASSERT_FALSE(snapshot.Empty());
    long different = 0;
    // The window draws soon after it is mapped; wait until it has.
    EXPECT_TRUE(WaitFor([&] {
        different = pixels::CountDifferent(Screenshot(id), snapshot, 2);
        return different == 0;
    })) << different << " pixels differ from the snapshot";

    // Changes drawn again: what they invalidate reaches the screen.
    {
        BAutolock lock(window);
        slider->SetValue(20);
        status->SetText("Nekobi");
        // A move touches two areas: the slider's new place, and the strip it leaves, which the box
        // behind it has to paint again.
        slider->MoveBy(0, 4);
        // Writes over the first PNG, which is no longer needed since its pixels are already in
        // snapshot.
        ASSERT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
    }
    pixels::Image changed = pixels::Read(path);
    // Makes sure the changes are visible at all. If both snapshots were equal, a screen that was
    // never redrawn would pass the next check.
    EXPECT_GT(pixels::CountDifferent(changed, snapshot, 2), 0);
    EXPECT_TRUE(WaitFor([&] {
        different = pixels::CountDifferent(Screenshot(id), changed, 2);
        return different == 0;
    })) << different << " pixels differ from the changed snapshot";

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// Counts the messages of one kind that reach it, with the slider's value.
class Counter : public BLooper {
public:
    // The looper starts its thread inside the constructor. That works because the fields are
    // initialised before the body runs, so a message handled at once finds them ready. It ends
    // with Lock and Quit, not with delete.
    explicit Counter(uint32 what) : BLooper("counter"), fWhat(what) { Run(); }

    void MessageReceived(BMessage* message) override
    {
        // Messages of another kind go on to BLooper, which handles the looper's own system
        // messages.
        if (message->what != fWhat)
            return BLooper::MessageReceived(message);
        // A control puts its value in "be:value" and a menu item its position in "index". Both are
        // looked up in each message so that one class serves the sliders, buttons and menus.
        int32 value = -1;
        message->FindInt32("be:value", &value);
        fLast.store(value);
        int32 index = -1;
        message->FindInt32("index", &index);
        fIndex.store(index);
        // Raised last, after the values are stored: a test that sees the new count can then read
        // the fLast and fIndex that belong to it.
        fCount.fetch_add(1);
    }

    // These are atomic because the test thread reads them without taking the looper's lock.
    std::atomic<int32> fLast{-1};
    std::atomic<int32> fIndex{-1};
    std::atomic<int> fCount{0};

private:
    // Set in the constructor and not changed afterwards, so the looper's thread can read it
    // without a lock.
    uint32 fWhat;
};

TEST(DisplayWindow, AClickOnASliderSetsItAndADragMovesIt)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    Counter* counter = new Counter('sldr');
    BWindow* window = new BWindow(BRect(10, 10, 229, 69), "slider", B_TITLED_WINDOW, 0);
    BSlider* slider = new BSlider(BRect(10, 10, 209, 49), "slider", NULL, new BMessage('sldr'), 0, 1000);
    window->AddChild(slider);
    // Without this the slider would send its message to its own window, the default target of a
    // control.
    slider->SetTarget(counter);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);

    BRect bar;
    {
        BAutolock lock(window);
        // The bar's frame is in the slider's coordinates, hence the 10 added to each position sent
        // to xdotool, which counts from the window's corner.
        bar = slider->BarFrame();
    }
    // Window coordinates of three-quarters along the bar (the slider's
    // left-top corner is at (10, 10)).
    int x = 10 + int(bar.left + bar.Width() * 0.75f);
    int y = 10 + int((bar.top + bar.bottom) / 2);
    int32 expected;
    {
        BAutolock lock(window);
        // Asks the slider about the very pixel that will be clicked, with the 10 taken off again.
        // Rounding to whole pixels is thus already part of the expected value.
        expected = slider->ValueForPoint(BPoint(x - 10, y - 10));
    }
    std::string output;
    ASSERT_TRUE(Shell("xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(x) + " "
                    + std::to_string(y) + " click 1", &output)) << output;
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 1; }));
    // Checks the slider's own arithmetic against the plain one, three-quarters of 1000. The slider
    // is 200 pixels wide, so a pixel is worth about 5 or more, and 10 allows for the rounding.
    EXPECT_NEAR(expected, 750, 10);
    EXPECT_EQ(counter->fLast.load(), expected) << "the click invoked with the value under it";
    {
        BAutolock lock(window);
        EXPECT_EQ(slider->Value(), expected);
    }

    // A drag from there to the bar's start ends at the minimum, and invokes
    // once, when the button is released.
    int left = 10 + int(bar.left) - 5;
    // The button is held through two moves, first 60 pixels left and then to 5 pixels before the
    // bar's start, so the value also has to be held at the minimum of 0.
    ASSERT_TRUE(Shell("xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(x) + " "
                    + std::to_string(y) + " mousedown 1 mousemove --window " + std::to_string(id) + " "
                    + std::to_string(x - 60) + " " + std::to_string(y) + " mousemove --window "
                    + std::to_string(id) + " " + std::to_string(left) + " " + std::to_string(y)
                    + " mouseup 1", &output)) << output;
    // Two in all: one from the click before and one from this drag, whose moves on the way must
    // not add to it.
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 2; }));
    EXPECT_EQ(counter->fLast.load(), 0);

    // The window goes first, as its slider targets the counter; after that nothing in it can send
    // to a looper that is gone.
    ASSERT_TRUE(window->Lock());
    window->Quit();
    counter->Lock();
    counter->Quit();
}

// The display's id of the top-level window of that title, 0 if there is
// none.
unsigned long WindowNamed(const std::string& title)
{
    std::string output;
    // The title is put into a regular expression, and ^ and $ make it match whole titles only. It
    // should therefore be a plain word. xdotool fails when nothing matches, which gives 0.
    if (!Shell("xdotool search --name '^" + title + "$'", &output))
        return 0;
    // xdotool prints decimal ids, one to a line; strtoul stops at the first line's end, so the
    // first match is taken.
    return std::strtoul(output.c_str(), NULL, 10);
}

// Opens the menu twice: once to dismiss it with a click elsewhere, which must send nothing, and
// once to choose an item. The menu's window is found by its title, which is the menu's name.
TEST(DisplayWindow, AMenuFieldOpensItsMenuAndAClickChoosesAnItem)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    Counter* counter = new Counter('pick');
    BWindow* window = new BWindow(BRect(100, 100, 349, 139), "field", B_TITLED_WINDOW, 0);
    BMenu* menu = new BMenu("instruments");
    for (const char* name : {"<none>", "Nekobi", "Kars"})
        menu->AddItem(new BMenuItem(name, new BMessage('pick')));
    BMenuField* field = new BMenuField(BRect(10, 10, 239, 30), "", "VST Instrument:", menu);
    window->AddChild(field);
    // Comes after the loop because it sets the target of the items the menu holds at that moment.
    menu->SetTargetForItems(counter);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WindowNamed("instruments"), 0u) << "no menu before the click";

    float divider;
    {
        BAutolock lock(window);
        // The divider is where the label ends and the menu's box begins, measured from the field's
        // left edge.
        divider = field->Divider();
    }
    std::string output;
    // Across: the field's left edge at 10, plus the divider, plus 20 to land inside the box. Down:
    // 20 is the middle of a field that reaches from 10 to 30.
    const std::string openMenu = "xdotool mousemove --window " + std::to_string(id) + " "
        + std::to_string(10 + int(divider) + 20) + " 20 click 1";
    ASSERT_TRUE(Shell(openMenu, &output)) << output;
    unsigned long popUp = 0;
    // The assignment inside the condition keeps the id that ended the wait, for the checks and
    // clicks that follow.
    ASSERT_TRUE(WaitFor([&] { return (popUp = WindowNamed("instruments")) != 0; }))
        << "the menu opens in a window of its own";
    // A window can be found by name before it is mapped, and a click sent that early would miss
    // it.
    ASSERT_TRUE(WaitFor([&] { return WindowInfo(popUp, "Map State: IsViewable") != -1; }));
    // A click elsewhere, even on the field's own window, closes it and
    // chooses nothing.
    snooze(100000);
    ASSERT_TRUE(Shell("xdotool mousemove --window " + std::to_string(id) + " 3 3 click 1", &output))
        << output;
    // The click went to (3, 3), outside the field, which starts at (10, 10).
    EXPECT_TRUE(WaitFor([&] { return WindowNamed("instruments") == 0; }));
    EXPECT_EQ(counter->fCount.load(), 0);

    ASSERT_TRUE(Shell(openMenu, &output)) << output;
    // Looked up again, since the first menu window has left the display and its id can't be relied
    // on.
    ASSERT_TRUE(WaitFor([&] { return (popUp = WindowNamed("instruments")) != 0; }));
    ASSERT_TRUE(WaitFor([&] { return WindowInfo(popUp, "Map State: IsViewable") != -1; }));
    // Below the field's box, its left edge at the divider.
    EXPECT_EQ(WindowInfo(popUp, "Absolute upper-left X: "), 100 + 10 + long(divider));
    // The window's top at 100 plus the field's bottom edge at 30 within it.
    EXPECT_EQ(WindowInfo(popUp, "Absolute upper-left Y: "), 100 + 30);

    // The second item: items are 20 high with a pixel between them, inside
    // a margin of 2.
    ASSERT_TRUE(Shell("xdotool mousemove --window " + std::to_string(popUp) + " 20 33 click 1",
        &output)) << output;
    // The click was at y 33. With the margin of 2, the first item covers 2 to 21, the gap is at 22
    // and the second item covers 23 to 42.
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 1; }));
    EXPECT_EQ(counter->fIndex.load(), 1) << "Nekobi was chosen";
    EXPECT_TRUE(WaitFor([&] { return WindowNamed("instruments") == 0; })) << "and the menu closed";

    ASSERT_TRUE(window->Lock());
    window->Quit();
    counter->Lock();
    counter->Quit();
}

TEST(DisplayWindow, PictureButtonsAndScrollBarsTakeClicks)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    Counter* counter = new Counter('push');
    BWindow* window = new BWindow(BRect(300, 300, 419, 419), "clicks", B_TITLED_WINDOW, 0);
    // The pictures stay empty, as this test looks at what clicks do and not at how the button is
    // drawn.
    BPicture off;
    BPicture on;
    BPictureButton* button = new BPictureButton(BRect(10, 10, 39, 30), "button", &off, &on,
        new BMessage('push'), B_TWO_STATE_BUTTON);
    window->AddChild(button);
    button->SetTarget(counter);
    BView* target = new BView(BRect(0, 50, 79, 119), "target", B_FOLLOW_NONE, 0);
    window->AddChild(target);
    BScrollBar* bar = new BScrollBar(BRect(100, 0, 114, 119), "bar", target, 0, 200, B_VERTICAL);
    // A small step of 5 and a large one of 40; the second is what a click beside the thumb moves
    // by.
    bar->SetSteps(5, 40);
    // The thumb takes a quarter of the track, which leaves free track below it for the click and
    // the drag.
    bar->SetProportion(0.25f);
    window->AddChild(bar);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    std::string w = std::to_string(id);
    std::string output;

    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " 20 20 click 1", &output)) << output;
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 1; }));
    EXPECT_EQ(counter->fLast.load(), B_CONTROL_ON) << "a two-state button toggles, then invokes";

    // Below the thumb (at the top): one large step down.
    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " 107 110 click 1", &output)) << output;
    // The click was at (107, 110), inside the bar, which is 15 pixels wide from x 100 and ends at
    // y 119. The value goes from 0 to 40, one large step.
    EXPECT_TRUE(WaitFor([&] {
        BAutolock lock(window);
        return bar->Value() == 40.0f;
    }));
    {
        BAutolock lock(window);
        EXPECT_EQ(target->Bounds().top, 40.0f) << "the bar scrolls its target";
    }
    // Dragging the thumb down by the track's free length reaches the end.
    BRect thumb;
    {
        BAutolock lock(window);
        // Read only now, because the step just made has moved the thumb and the drag must begin on
        // it.
        thumb = bar->ThumbFrame();
    }
    int y = int((thumb.top + thumb.bottom) / 2);
    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " 107 " + std::to_string(y)
            + " mousedown 1 mousemove --window " + w + " 107 119 mouseup 1", &output)) << output;
    // Accepts anything above 150 out of 200, so the test does not depend on the exact pixel where
    // the thumb was taken hold of.
    EXPECT_TRUE(WaitFor([&] {
        BAutolock lock(window);
        return bar->Value() > 150.0f;
    }));

    ASSERT_TRUE(window->Lock());
    window->Quit();
    counter->Lock();
    counter->Quit();
}

TEST(DisplayWindow, AMenuBarInvokesItsItemsAndOpensItsSubmenus)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    Counter* counter = new Counter('menu');
    BWindow* window = new BWindow(BRect(200, 200, 399, 299), "bar", B_TITLED_WINDOW, 0);
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 30, 20), "Bar");
    window->AddChild(bar);
    BMenuItem* name = new BMenuItem("Nekobi", new BMessage('menu'));
    bar->AddItem(name);
    // Set on the item itself; the submenu's items get their target separately below, as each menu
    // sets it for its own items.
    name->SetTarget(counter);
    BMenu* programs = new BMenu("Standard");
    for (const char* program : {"Bass", "Lead"})
        programs->AddItem(new BMenuItem(program, new BMessage('menu')));
    // Adding a menu to the bar wraps it in an item of its own, which is why ItemAt(1) finds one
    // below.
    bar->AddItem(programs);
    programs->SetTargetForItems(counter);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    BRect nameFrame;
    BRect programsFrame;
    {
        BAutolock lock(window);
        // The frames are in the bar's coordinates. The bar sits at the window's (0, 0), so they
        // serve as window coordinates unchanged.
        nameFrame = name->Frame();
        programsFrame = bar->ItemAt(1)->Frame();
    }
    std::string w = std::to_string(id);
    std::string output;
    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " " + std::to_string(int(nameFrame.left) + 5)
            + " 10 click 1", &output)) << output;
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 1; }));
    EXPECT_EQ(counter->fIndex.load(), 0) << "an item of the bar is invoked";

    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " "
            + std::to_string(int(programsFrame.left) + 5) + " 10 click 1", &output)) << output;
    unsigned long popUp = 0;
    // The submenu's window carries the menu's name as its title, just as a menu field's does.
    ASSERT_TRUE(WaitFor([&] { return (popUp = WindowNamed("Standard")) != 0; }));
    ASSERT_TRUE(WaitFor([&] { return WindowInfo(popUp, "Map State: IsViewable") != -1; }));
    EXPECT_EQ(counter->fCount.load(), 1) << "a submenu's item only opens it";
    ASSERT_TRUE(Shell("xdotool mousemove --window " + std::to_string(popUp) + " 20 33 click 1",
        &output)) << output;
    // Counts on from the bar item's click. The layout is the same as for a menu field, so y 33
    // again falls in the second item, 23 to 42.
    EXPECT_TRUE(WaitFor([&] { return counter->fCount.load() == 2; }));
    EXPECT_EQ(counter->fIndex.load(), 1) << "Lead, the submenu's second item";

    ASSERT_TRUE(window->Lock());
    window->Quit();
    counter->Lock();
    counter->Quit();
}

// A window that refuses to close and counts how often it was asked.
class StubbornWindow : public BWindow {
public:
    StubbornWindow() : BWindow(BRect(20, 20, 119, 69), "stubborn", B_TITLED_WINDOW, 0) {}

    // Runs on the window's thread. Returning false keeps the window open; returning true lets it
    // quit and delete itself.
    bool QuitRequested() override
    {
        fAsked.fetch_add(1);
        return fMayQuit.load();
    }

    // Both are atomic because the test thread reads one and sets the other while the window's
    // thread is running.
    std::atomic<int> fAsked{0};
    std::atomic<bool> fMayQuit{false};
};

// What a window manager does when the close box is clicked.
void ClickCloseBox(unsigned long id)
{
    Display* display = XOpenDisplay(NULL);
    // A fatal assertion leaves only this helper, not the test that called it; the test then fails
    // at its own wait.
    ASSERT_NE(display, nullptr);
    XEvent event;
    // Clears the parts of the event that are not set below, so that no stray bytes are sent.
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    // False asks the server to create the atom if it does not exist yet, so a usable atom comes
    // back either way.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 says that the data is read as the longs in data.l: first the protocol's atom, then
    // a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the X server delivers the event to the client that created the
    // window, here the kit.
    XSendEvent(display, id, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

TEST(DisplayWindow, TheCloseBoxAsksQuitRequested)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    StubbornWindow* window = new StubbornWindow;
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    // Kept now because the window deletes itself once it agrees to quit, and the pointer can't be
    // asked afterwards.
    thread_id thread = window->Thread();

    ClickCloseBox(id);
    EXPECT_TRUE(WaitFor([&] { return window->fAsked.load() == 1; }));
    EXPECT_TRUE(Viewable(id)) << "a window that refuses stays";

    // Must be set before the second click, as the window's thread reads it while answering that
    // click.
    window->fMayQuit.store(true);
    ClickCloseBox(id);
    status_t result;
    // Waits for the window's thread to end. From here on the window pointer is dead, which is why
    // this test has no Lock and Quit at its end.
    EXPECT_EQ(wait_for_thread(thread, &result), B_OK) << "the window quit";
    // xwininfo fails for an id that no longer exists, and WindowInfo turns that into -1.
    EXPECT_TRUE(WaitFor([&] { return WindowInfo(id, "Width: ") == -1; }))
        << "and its X window went with it";
}

// A view that records the pointer events it gets.
class Pad : public BView {
public:
    Pad(BRect frame) : BView(frame, "pad", B_FOLLOW_NONE, B_WILL_DRAW) {}

    void MouseDown(BPoint where) override
    {
        fLog += "down " + Point(where) + ";";
        // Asks for the pointer's events until the button is released. Without it, the moves and
        // the release outside the view's frame would not reach it.
        SetMouseEventMask(B_POINTER_EVENTS);
    }
    void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
    {
        // Moves inside the view are left out of the log, so it does not depend on how many of them
        // the display delivers.
        if (transit == B_OUTSIDE_VIEW)
            fLog += "outside " + Point(where) + ";";
    }
    void MouseUp(BPoint where) override { fLog += "up " + Point(where) + ";"; }
    void KeyDown(const char* bytes, int32) override { fLog += std::string("key ") + bytes + ";"; }

    static std::string Point(BPoint where)
    {
        return std::to_string(int(where.x)) + "," + std::to_string(int(where.y));
    }

    // A plain string without a lock of its own: the window's thread appends to it with the window
    // locked, so the test must hold that lock to read it.
    std::string fLog;
};

TEST(DisplayWindow, AViewThatTakesThePointerFollowsItOutsideAndGetsKeysWithFocus)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    BWindow* window = new BWindow(BRect(0, 0, 199, 99), "pad", B_TITLED_WINDOW, 0);
    Pad* pad = new Pad(BRect(50, 20, 99, 69));
    window->AddChild(pad);
    // Keys go to the window's focus view, so without this the key below would not be logged.
    pad->MakeFocus(true);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    std::string w = std::to_string(id);
    std::string output;
    // Pressed at (60, 30), which is (10, 10) in the pad, and released at (150, 90), which is (100,
    // 70) and beyond its 50 by 50 pixels.
    ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " 60 30 mousedown 1 mousemove --window " + w
                    + " 150 90 mouseup 1", &output)) << output;
    ASSERT_TRUE(Shell("xdotool key --window " + w + " a", &output)) << output;
    // The key was sent last, so once it is in the log the pointer events before it should be there
    // as well.
    EXPECT_TRUE(WaitFor([&] {
        BAutolock lock(window);
        return pad->fLog.find("key") != std::string::npos;
    }));
    ASSERT_TRUE(window->Lock());
    // View coordinates: the pad's left-top corner is at (50, 20).
    EXPECT_EQ(pad->fLog, "down 10,10;outside 100,70;up 100,70;key a;");
    window->Quit();
}

TEST(DisplayWindow, AViewGetsAChildWindowForANativeEditor)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    BWindow* window = new BWindow(BRect(0, 0, 299, 199), "editor", B_TITLED_WINDOW, 0);
    BView* holder = new BView(BRect(10, 20, 209, 119), "holder", B_FOLLOW_NONE, 0);
    window->AddChild(holder);
    window->Show();
    unsigned long id = ShownId(window);
    ASSERT_NE(id, 0u);
    unsigned long child = 0;
    {
        BAutolock lock(window);
        // NativeWindow hands out the X window's id as a pointer; the cast turns it back into the
        // number the X tools take.
        child = reinterpret_cast<unsigned long>(holder->NativeWindow());
        EXPECT_EQ(reinterpret_cast<unsigned long>(holder->NativeWindow()), child)
            << "the same window every time";
    }
    ASSERT_NE(child, 0u);
    std::string output;
    // Lists the windows below this one, to show that the new window really is a child of it and
    // not a top-level window.
    ASSERT_TRUE(Shell("xwininfo -children -id " + Hex(id), &output));
    EXPECT_NE(output.find(Hex(child)), std::string::npos) << output;
    // The child has the holder's size, 209 - 10 + 1 by 119 - 20 + 1 pixels, and its position
    // within the parent is the holder's left-top corner.
    EXPECT_EQ(WindowInfo(child, "Width: "), 200);
    EXPECT_EQ(WindowInfo(child, "Height: "), 100);
    EXPECT_EQ(WindowInfo(child, "Relative upper-left X: "), 10);
    EXPECT_EQ(WindowInfo(child, "Relative upper-left Y: "), 20);

    // Taken out of the window, the view's child window goes.
    {
        BAutolock lock(window);
        // A view that has been removed belongs to the caller again, so it is deleted here; the
        // window's Quit would no longer do it.
        holder->RemoveSelf();
        delete holder;
    }
    EXPECT_TRUE(WaitFor([&] { return WindowInfo(child, "Width: ") == -1; }));
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

} // namespace
