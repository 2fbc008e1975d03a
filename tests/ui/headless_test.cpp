// Without a display nothing of X11 or cairo comes into the process: not
// for making windows, views and the host's controls and skins, not for
// drawing calls outside Draw, pictures or invalidation, and not for showing
// a window where DISPLAY is not set. Its own program, so that no other test
// has loaded the drawing library first.
#include <BPot.h>
#include <HostImages.h>
#include <ParameterSlider.h>

#include <Autolock.h>
#include <Bitmap.h>
#include <Box.h>
#include <Display.h>
#include <Message.h>
#include <Picture.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "watchdog.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The lines of /proc/self/maps that name a library of the display.
std::string DisplayLibrariesMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line)) {
        for (const char* name : {"libX11", "libxcb", "libcairo", "libbe_x11"}) {
            if (line.find(name) != std::string::npos)
                found += line + "\n";
        }
    }
    return found;
}

TEST(Headless, NothingOfTheDisplayIsLoaded)
{
    Watchdog watchdog;
    unsetenv("DISPLAY");

    BWindow* hidden = new BWindow(BRect(0, 0, 199, 99), "never shown", B_TITLED_WINDOW, 0);
    BBox* box = new BBox(BRect(0, 0, 199, 99), "box");
    hidden->AddChild(box);
    BPot* knob = new BPot(BRect(20, 30, 44, 54), "", "", new BMessage(1978), NULL, 0, 128,
        MakeBitmapSkin("zppot"), NULL, 0, 0);
    box->AddChild(knob);
    box->SetViewBitmap(MakeBitmapSkin("ZPPanel"));
    box->AddChild(new ParameterSlider(BRect(0, 60, 190, 99), NULL, 0));
    // Drawing outside Draw has nothing to draw on; recording a picture
    // draws nothing; invalidating has nothing to redraw.
    box->FillRect(BRect(0, 0, 10, 10));
    box->DrawString("text", BPoint(5, 5));
    BPicture picture;
    box->BeginPicture(&picture);
    box->StrokeLine(BPoint(0, 0), BPoint(5, 5));
    box->EndPicture();
    box->DrawPicture(&picture);
    box->Invalidate();
    knob->SetValue(64);
    EXPECT_EQ(knob->NativeWindow(), nullptr);
    EXPECT_EQ(be_native_window_id(hidden), 0u);
    EXPECT_EQ(DisplayLibrariesMapped(), "") << "after making windows that are never shown";

    // Shown without a display, a window runs as it always has.
    BWindow* shown = new BWindow(BRect(0, 0, 99, 99), "shown", B_TITLED_WINDOW, 0);
    shown->Show();
    EXPECT_FALSE(be_display_open());
    {
        BAutolock lock(shown);
        EXPECT_EQ(be_native_window_id(shown), 0u);
    }
    EXPECT_EQ(DisplayLibrariesMapped(), "") << "after showing a window without DISPLAY";

    ASSERT_TRUE(shown->Lock());
    shown->Quit();
    hidden->Quit();
}

// The check above would see the library: drawing offscreen loads it.
TEST(Headless, ASnapshotLoadsTheDrawingLibrary)
{
    BWindow* window = new BWindow(BRect(0, 0, 9, 9), "drawn", B_TITLED_WINDOW, 0);
    std::string path = std::string(std::getenv("HOME")) + "/drawn.png";
    ASSERT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
    EXPECT_NE(DisplayLibrariesMapped().find("libbe_x11"), std::string::npos);
    window->Quit();
}

} // namespace
