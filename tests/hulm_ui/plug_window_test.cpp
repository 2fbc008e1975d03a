// The instrument window: how it is built around each kind of view, folding
// and opening from its name item, the close box, its saved placement, the
// bare window of an instrument that did not load, and the scroll bar.
#include <Box.h>
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <ScrollBar.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

namespace {

// The headless metric: six units a character in the plain font, eight on
// each side of an item's label.
float
item_width(const char* label)
{
    // For "ti_3params.so", 13 characters, this gives 6 * 13 + 16 = 94, the width of the folded
    // window in the tests below.
    return 6.0f * float(strlen(label)) + 16.0f;
}

// Reads the frame on the window's own thread, so a running window is not caught halfway through a
// move or resize. It must not be called with the window locked by the test, since that thread
// could then not run the request.
BRect
frame_of(BWindow* window)
{
    BRect frame;
    EXPECT_EQ(simulated_user::RunOnThread(window, [&] { frame = window->Frame(); }), B_OK);
    return frame;
}

// GetState is true while the window is open and false while it is folded to its menu bar.
bool
state_of(WPlugWindow* window)
{
    bool open = false;
    EXPECT_EQ(simulated_user::RunOnThread(window, [&] { open = window->GetState(); }), B_OK);
    return open;
}

class PlugWindow : public ::testing::Test {
protected:
    Watchdog fWatchdog;
};

TEST_F(PlugWindow, IsBuiltAroundTheGenericView)
{
    // The second argument leaves the window unshown, so these are the values set by building it,
    // before any message has been handled.
    ShownInstrument shown("ti_3params", false);
    WPlugWindow* window = shown.window;
    EXPECT_STREQ(window->Title(), "notset");
    EXPECT_EQ(window->Type(), B_FLOATING_WINDOW);
    EXPECT_EQ(window->Frame().LeftTop(), BPoint(250, 30));
    // 15 wider than the 275 by 125 view, and 300 high.
    EXPECT_FLOAT_EQ(window->Frame().Width(), 290);
    EXPECT_FLOAT_EQ(window->Frame().Height(), 300);

    BMenuBar* bar = window->MenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->Name(), "Bar");
    EXPECT_EQ(bar->ResizingMode(), 0x1214u);
    EXPECT_FLOAT_EQ(bar->Frame().Height(), 20);
    ASSERT_EQ(bar->CountItems(), 2);
    // The name item comes first and the program menu second. Folding relies on the name item, both
    // for its command and for its width.
    EXPECT_EQ(bar->ItemAt(0), window->NameItem());
    EXPECT_STREQ(window->NameItem()->Label(), "ti_3params.so");
    EXPECT_EQ(window->NameItem()->Command(), uint32(WPlugWindow::kToggleSize));
    EXPECT_STREQ(bar->ItemAt(1)->Label(), "Standard");

    BView* box = window->FindView("Boxer");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Frame(), BRect(0, 21, 275, 145));
    EXPECT_EQ(box->ResizingMode(), 0u);
    EXPECT_EQ(box->Flags(), 0x2C000000u);
    EXPECT_EQ(shown.View()->Parent(), box);

    BScrollBar* scroller = dynamic_cast<BScrollBar*>(window->FindView("scoller"));
    ASSERT_NE(scroller, nullptr);
    // The bar fills the strip of 15 added to the right of the view, from just under the menu bar,
    // at 20, to the bottom of the window, at 300.
    EXPECT_EQ(scroller->Frame(), BRect(276, 20, 290, 300));
    EXPECT_EQ(scroller->Target(), shown.View());
    EXPECT_EQ(scroller->Orientation(), B_VERTICAL);
}

TEST_F(PlugWindow, AViewShorterThanTheWindowDoesNotScrollATallerOneDoes)
{
    ShownInstrument shortView("ti_3params");
    BScrollBar* bar = dynamic_cast<BScrollBar*>(shortView.window->FindView("scoller"));
    float value = -1, top = -1;
    ASSERT_EQ(simulated_user::RunOnThread(shortView.window,
                  [&] {
                      // The view is 125 high and the window leaves 300 - 20 = 280 below the menu
                      // bar, so there is nothing to scroll and 50 is cut back to 0. Starting value
                      // and top at -1 shows that both were really read.
                      bar->SetValue(50);
                      value = bar->Value();
                      top = shortView.View()->Bounds().top;
                  }),
        B_OK);
    EXPECT_FLOAT_EQ(value, 0);
    EXPECT_FLOAT_EQ(top, 0);

    // 12 parameters: a view 485 high under a window 300 high with a menu
    // bar of 20 scrolls by 205.
    ShownInstrument tall("ti_many_params");
    BScrollBar* tallBar = dynamic_cast<BScrollBar*>(tall.window->FindView("scoller"));
    float min = -1, max = -1;
    ASSERT_EQ(simulated_user::RunOnThread(tall.window,
                  [&] {
                      tallBar->GetRange(&min, &max);
                      // Far past the end on purpose: the bar stops at its maximum, and the view's
                      // top has to follow it to the same 205.
                      tallBar->SetValue(1000);
                      top = tall.View()->Bounds().top;
                  }),
        B_OK);
    EXPECT_FLOAT_EQ(min, 0);
    EXPECT_FLOAT_EQ(max, 205);
    EXPECT_FLOAT_EQ(top, 205);
}

TEST_F(PlugWindow, WithTheEditorItIsExactlyTheEditorAndTheMenuBar)
{
    // Declared before the instrument so that native windows are already granted when the window is
    // built, and stay granted until the instrument is gone.
    GrantNativeWindows grant;
    ShownInstrument shown("ti_editor", false);
    WPlugWindow* window = shown.window;
    EXPECT_FLOAT_EQ(window->Frame().Width(), 299);
    // The editor's height plus the menu bar's 20. Unlike the sliders, the editor gets no extra
    // width, because there is no scroll bar beside it.
    EXPECT_FLOAT_EQ(window->Frame().Height(), 199 + 20);
    EXPECT_EQ(window->FindView("scoller"), nullptr);
}

// A display gives native windows only to views of a shown window (as the
// kit's X11 display does): the window is built with the sliders, and its
// first Show puts the editor in their place, opened with the native
// window on the window's thread, the window fitted to it, and idle calls
// from that thread.
class ShownWindowsOnly : public BNativeWindowSource {
public:
    // Answers null while the view has no window or its window is still hidden, so a request made
    // during building fails and the sliders are used. The same request succeeds once the window is
    // shown.
    void* NativeWindowFor(const BView* view) override
    {
        BWindow* window = view->Window();
        return window != nullptr && !window->IsHidden() ? StandInDisplay::Handle() : nullptr;
    }
};

TEST_F(PlugWindow, AnEditorThatNeedsAShownWindowTakesThePlaceOfTheSlidersAtTheFirstShow)
{
    ShownWindowsOnly display;
    // The previous source is kept and put back only after the inner block ends. The instrument and
    // its window are then gone, so nothing asks this local display for a window after it is
    // destroyed.
    BNativeWindowSource* previous = set_native_window_source(&display);
    {
        ShownInstrument shown("ti_editor", false);
        WPlugWindow* window = shown.window;
        VSTConfigureView* view = shown.View();
        EXPECT_FALSE(view->HasNativeUI());
        EXPECT_EQ(view->CountChildren(), 4);
        EXPECT_NE(window->FindView("scoller"), nullptr);
        int32_t mark = shown.log.Mark();
        EXPECT_EQ(count_dispatched(shown.log, mark, effEditGetRect), 0u);

        window->Show();
        // Opened on the window's thread, as the window's first message.
        ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
        ASSERT_TRUE(window->Lock());
        EXPECT_TRUE(view->HasNativeUI());
        // The slider view held four children; now a single one is left, and the next check makes
        // sure that it is not a slider.
        ASSERT_EQ(view->CountChildren(), 1);
        EXPECT_EQ(dynamic_cast<ParameterSlider*>(view->ChildAt(0)), nullptr);
        EXPECT_FLOAT_EQ(view->Bounds().Width(), 299);
        EXPECT_FLOAT_EQ(view->Bounds().Height(), 199);
        EXPECT_FLOAT_EQ(window->Frame().Width(), 299);
        EXPECT_FLOAT_EQ(window->Frame().Height(), 199 + 20);
        EXPECT_EQ(window->FindView("scoller"), nullptr);
        window->Unlock();
        // Exactly one open since the mark, with the display's handle, shows that the editor was
        // opened once and with the native window, not earlier without one.
        std::vector<TestInstrumentCall> opens = dispatched(shown.log, mark, effEditOpen);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].ptr, StandInDisplay::Handle());
        // Idle calls keep coming while the window runs, so the test waits for several of them
        // instead of counting at one moment.
        EXPECT_TRUE(eventually([&] { return count_dispatched(shown.log, mark, effEditIdle) >= 3; }));

        // Folding and opening keep the editor's size.
        ASSERT_EQ(simulated_user::Choose(window, window->NameItem()), B_OK);
        ASSERT_EQ(simulated_user::Choose(window, window->NameItem()), B_OK);
        EXPECT_FLOAT_EQ(frame_of(window).Height(), 199 + 20);
        // A new mark just before quitting, so that the single close counted below is the one made
        // by quitting and not one caused by folding.
        const int32_t end = shown.log.Mark();
        shown.QuitWindow();
        EXPECT_EQ(count_dispatched(shown.log, end, effEditClose), 1u);
    }
    set_native_window_source(previous);
}

TEST_F(PlugWindow, TheNameItemFoldsAndOpensToTheBuiltSize)
{
    ShownInstrument shown("ti_3params");
    WPlugWindow* window = shown.window;
    BRect built = frame_of(window);

    ASSERT_EQ(simulated_user::Choose(window, window->NameItem()), B_OK);
    BRect folded = frame_of(window);
    EXPECT_FALSE(state_of(window));
    // Folded, the window is just the name item wide, 94 here, and the menu bar high, 20. The top
    // left corner stays where it was, so opening can restore the exact frame.
    EXPECT_FLOAT_EQ(folded.Width(), item_width("ti_3params.so"));
    EXPECT_FLOAT_EQ(folded.Height(), 20);
    EXPECT_EQ(folded.LeftTop(), built.LeftTop());

    ASSERT_EQ(simulated_user::Choose(window, window->NameItem()), B_OK);
    EXPECT_EQ(frame_of(window), built);
    EXPECT_TRUE(state_of(window));
}

TEST_F(PlugWindow, TheCloseBoxOnlyHides)
{
    ShownInstrument shown("ti_synth");
    EXPECT_EQ(simulated_user::Close(shown.window), B_CANCELED);
    ASSERT_TRUE(shown.window->Lock());
    EXPECT_TRUE(shown.window->IsHidden());
    EXPECT_NE(shown.View(), nullptr);
    // Hide and Show calls nest, so one Show is enough only if the close box hid the window once.
    shown.window->Show();
    EXPECT_FALSE(shown.window->IsHidden());
    shown.window->Unlock();
}

TEST_F(PlugWindow, SavesItsPlacementAndComesBackFolded)
{
    ShownInstrument first("ti_3params");
    // Folded before saving, so that the saved state differs from that of a newly built window and
    // loading it has something to change.
    ASSERT_EQ(simulated_user::Choose(first.window, first.window->NameItem()), B_OK);
    ASSERT_EQ(simulated_user::RunOnThread(first.window, [&] { first.window->MoveTo(70, 80); }),
        B_OK);
    BMessage settings;
    first.window->SavePref(&settings);
    // Each variable starts with a value the settings should not give back, true for big included,
    // so a key that is missing cannot pass for a saved one.
    float x = -1, y = -1, folded = -1;
    bool big = true;
    EXPECT_EQ(settings.FindFloat("Xpos", &x), B_OK);
    EXPECT_EQ(settings.FindFloat("Ypos", &y), B_OK);
    EXPECT_EQ(settings.FindFloat("Ysize", &folded), B_OK);
    EXPECT_EQ(settings.FindBool("big", &big), B_OK);
    EXPECT_FLOAT_EQ(x, 70);
    EXPECT_FLOAT_EQ(y, 80);
    // Despite its key, "Ysize" holds the width of the folded window, not a height.
    EXPECT_FLOAT_EQ(folded, item_width("ti_3params.so"));
    EXPECT_FALSE(big);

    // Another folded width survives as saved.
    settings.ReplaceFloat("Ysize", 150);
    ShownInstrument second("ti_3params");
    second.window->LoadPref(&settings);
    BRect frame = frame_of(second.window);
    EXPECT_EQ(frame.LeftTop(), BPoint(70, 80));
    EXPECT_FLOAT_EQ(frame.Width(), 150);
    EXPECT_FLOAT_EQ(frame.Height(), 20);
    EXPECT_FALSE(state_of(second.window));
}

TEST_F(PlugWindow, LoadedSettingsPlaceAndOpenIt)
{
    // A missing "Ypos" counts as 0, and a missing "big" means folded, though the window was open
    // before loading. In the last row the value of big is never added to the message.
    const struct {
        const char* what;
        bool withY, withBig, big;
        BPoint where;
        bool open;
    } cases[] = {
        {"all keys", true, true, true, BPoint(100, 50), true},
        {"no Ypos", false, true, true, BPoint(100, 0), true},
        {"no big", true, false, false, BPoint(100, 50), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownInstrument shown("ti_3params");
        BRect built = frame_of(shown.window);
        BMessage settings;
        settings.AddFloat("Xpos", 100);
        if (c.withY)
            settings.AddFloat("Ypos", 50);
        if (c.withBig)
            settings.AddBool("big", c.big);
        // Marked after building, because the sliders read the parameters then too and those reads
        // must not be counted.
        int32_t mark = shown.log.Mark();
        shown.window->LoadPref(&settings);
        BRect frame = frame_of(shown.window);
        EXPECT_EQ(frame.LeftTop(), c.where);
        EXPECT_EQ(state_of(shown.window), c.open);
        if (c.open) {
            EXPECT_FLOAT_EQ(frame.Width(), built.Width());
            EXPECT_FLOAT_EQ(frame.Height(), built.Height());
        } else {
            // These settings have no "Ysize", so the folded width comes from the name item itself.
            EXPECT_FLOAT_EQ(frame.Width(), item_width("ti_3params.so"));
        }
        // The sliders were refreshed from the instrument.
        EXPECT_EQ(shown.log.Calls(mark, kTICallGetParameter).size(), 3u);
    }

    // Without "Xpos" nothing moves, and the sliders are still refreshed.
    ShownInstrument shown("ti_3params");
    BRect built = frame_of(shown.window);
    int32_t mark = shown.log.Mark();
    BMessage empty;
    shown.window->LoadPref(&empty);
    EXPECT_EQ(frame_of(shown.window), built);
    EXPECT_EQ(shown.log.Calls(mark, kTICallGetParameter).size(), 3u);
}

TEST_F(PlugWindow, AnInstrumentThatDidNotLoadGetsABareWindow)
{
    VSTInstrumentPlugin unloaded(test_instrument_path("ti_bad_magic").c_str());
    ASSERT_EQ(unloaded.fEffect, nullptr);
    // An instrument that failed to load and no instrument at all must give the same window. The
    // cast gives both elements of the list one type, which the loop needs.
    for (VSTInstrumentPlugin* instrument : {&unloaded, (VSTInstrumentPlugin*)NULL}) {
        WPlugWindow* window = new WPlugWindow(instrument, true);
        EXPECT_EQ(window->CountChildren(), 0);
        EXPECT_EQ(window->ConfigureView(), nullptr);
        EXPECT_EQ(window->MenuBar(), nullptr);
        EXPECT_STREQ(window->Title(), "notset");
        // Without controls to fit around, the window keeps its starting size of 30 by 30, with its
        // corner at (250, 30).
        EXPECT_EQ(window->Frame(), BRect(250, 30, 280, 60));
        window->Show();

        BMessage settings;
        window->SavePref(&settings);
        float folded = -1;
        bool big = false;
        EXPECT_EQ(settings.FindFloat("Ysize", &folded), B_OK);
        EXPECT_EQ(settings.FindBool("big", &big), B_OK);
        // There is no name item to measure, so the folded width is 0, while the window still
        // counts as open.
        EXPECT_FLOAT_EQ(folded, 0);
        EXPECT_TRUE(big);

        BMessage placed;
        placed.AddFloat("Xpos", 10);
        placed.AddFloat("Ypos", 20);
        placed.AddBool("big", true);
        window->LoadPref(&placed);
        // Opening has no built size to return to, so only the position changes: the 30 by 30
        // window moves to (10, 20) and ends at (40, 50).
        EXPECT_EQ(frame_of(window), BRect(10, 20, 40, 50));
        // Sent as a message because a bare window has no name item to choose. The state flips all
        // the same, and handling it must not depend on a menu bar being there.
        ASSERT_EQ(simulated_user::Send(window, WPlugWindow::kToggleSize), B_OK);
        EXPECT_FALSE(state_of(window));
        // Quit needs the lock and deletes the window. This happens inside the loop, so each window
        // is gone before the instrument declared above it.
        ASSERT_TRUE(window->Lock());
        window->Quit();
    }
}

TEST_F(PlugWindow, ANullProgramMenuAddsNothingAfterTheName)
{
    WPlugWindow* window = new WPlugWindow(NULL, true);
    // With no instrument behind the window, the controls are handed to it directly; a plain view
    // of 99 by 49 makes the fitted size easy to check.
    window->SetControls(new BView(BRect(0, 0, 99, 49), "plain", B_FOLLOW_NONE, 0), false);
    window->SetPrograms("plain", NULL);
    ASSERT_NE(window->MenuBar(), nullptr);
    // Only the name item is there: a null program menu is left out, where an empty one, as below,
    // is still added.
    EXPECT_EQ(window->MenuBar()->CountItems(), 1);
    EXPECT_FLOAT_EQ(window->Frame().Width(), 99);
    EXPECT_FLOAT_EQ(window->Frame().Height(), 49 + 20);
    window->Quit();

    // An instrument without programs has a program menu with no items.
    ShownInstrument shown("ti_noprograms", false);
    // Index 1 is the place after the name item, where the program menu goes.
    BMenu* programs = shown.window->MenuBar()->SubmenuAt(1);
    ASSERT_NE(programs, nullptr);
    EXPECT_EQ(programs->CountItems(), 0);
}

} // namespace
