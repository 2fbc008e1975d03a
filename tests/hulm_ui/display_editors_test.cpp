// The instrument window on a real display (a virtual one: Xvfb): the
// instrument's own editor of Debian's plug-ins (Nekobi, amsynth) opens
// inside our window, as Linux VST 2 hosts open it, the window takes the
// editor's size, the editor gets its idle calls and draws; Kars, which has
// no editor (dpf-plugins-vst builds it without one), shows its sliders on
// the display; and a click
// on a slider of the generic view (the three-parameter test instrument)
// sets the instrument's parameter. Skipped where Xvfb or a plug-in is not
// installed.
#include <Display.h>
#include <ParameterSlider.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "ui_support.h"
#include "virtual_display.h" // tests/display
#include "watchdog.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>

// In the address sanitizer's build: fontconfig's caches, which cairo's
// text keeps for the life of the process, and what the real plug-ins'
// editors allocate and never give back, are not leaks of ours. The test
// keeps each plug-in mapped to the end (below), so that the leak check can
// name its library.
extern "C" const char*
__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:Nekobi-vst.so\nleak:amsynth_vst.so\nleak:Kars-vst.so\n";
}

namespace {

bool
installed(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The test's own connection to the display, to look at our windows as a
// user's tools do.
class Looker {
public:
    Looker() : fDisplay(XOpenDisplay(nullptr)) {}
    ~Looker()
    {
        if (fDisplay != nullptr)
            XCloseDisplay(fDisplay);
    }
    Display* X() const { return fDisplay; }

    std::vector<Window> Children(Window window) const
    {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree(fDisplay, window, &root, &parent, &children, &count) != 0) {
            found.assign(children, children + count);
            XFree(children);
        }
        return found;
    }

    XWindowAttributes Attributes(Window window) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes(fDisplay, window, &attributes);
        return attributes;
    }

    // How many colours the window shows: a window that nothing drew into
    // shows one.
    size_t Colours(Window window) const
    {
        const XWindowAttributes attributes = Attributes(window);
        XImage* image = XGetImage(fDisplay, window, 0, 0, unsigned(attributes.width),
            unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < attributes.height; y += 2) {
            for (int x = 0; x < attributes.width; x += 2)
                colours.insert(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
        return colours.size();
    }

private:
    Display* fDisplay;
};

struct PlugIn {
    const char* file;
    // Whether it has an editor of its own.
    bool editor;
    // Whether it runs threads of an uninstrumented library (GLib's, for
    // amsynth's GTK editor), whose own locking the thread sanitizer cannot
    // see: it would report races inside the library.
    bool foreignThreads = false;
    // Whether its editor draws through OpenGL, whose drivers are loaded and
    // unloaded under it and leave allocations the address sanitizer's leak
    // check can neither name nor tell from ours.
    bool openGl = false;
};

// Named in the tests' names by its file.
void PrintTo(const PlugIn& plugIn, std::ostream* out)
{
    *out << plugIn.file;
}

class DisplayEditors : public ::testing::TestWithParam<PlugIn> {
protected:
    Watchdog fWatchdog{60};
};

TEST_P(DisplayEditors, TheInstrumentsOwnEditorOpensInsideOurWindowGetsIdleCallsAndDraws)
{
    const std::string path = std::string("/usr/lib/vst/") + GetParam().file;
    if (!installed(path))
        GTEST_SKIP() << GetParam().file << " is not installed";
#ifdef __SANITIZE_THREAD__
    if (GetParam().foreignThreads)
        GTEST_SKIP() << GetParam().file
                     << " runs GLib's threads, which the thread sanitizer cannot see into";
#endif
#ifdef __SANITIZE_ADDRESS__
    if (GetParam().openGl)
        GTEST_SKIP() << GetParam().file
                     << " draws through OpenGL drivers, whose leaks the leak check cannot name";
#endif
    REQUIRE_VIRTUAL_DISPLAY();
    ASSERT_TRUE(be_display_open());
    // A reference of the test's own, never closed: the plug-in stays mapped
    // after the wrapper unloads it, so that the leak check sees whose
    // allocations it finds at the end.
    ASSERT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();

    std::unique_ptr<VSTInstrumentPlugin> instrument(new VSTInstrumentPlugin(path.c_str()));
    ASSERT_NE(instrument->fEffect, nullptr);
    WPlugWindow* window = new WPlugWindow(instrument.get(), true);
    window->Show();
    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
    ASSERT_TRUE(window->Lock());
    VSTConfigureView* view = window->ConfigureView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->HasNativeUI(), GetParam().editor);
    EXPECT_EQ(window->FindView("scoller") == nullptr, GetParam().editor);
    const BRect editor = view->Bounds();
    const BRect frame = window->Frame();
    const Window ours = be_native_window_id(window);
    window->Unlock();
    ASSERT_NE(ours, 0u);

    Looker looker;
    ASSERT_NE(looker.X(), nullptr);
    // Our window is as large on the display as the kit says, once the
    // display has taken the kit's last resize.
    EXPECT_TRUE(eventually([&] {
        const XWindowAttributes attributes = looker.Attributes(ours);
        return attributes.width == int(frame.Width()) + 1
            && attributes.height == int(frame.Height()) + 1;
    })) << "not " << frame.Width() + 1 << " by " << frame.Height() + 1;
    if (!GetParam().editor) {
        // The sliders, the menu bar and the scroll bar are drawn there.
        EXPECT_TRUE(eventually([&] { return looker.Colours(ours) > 4; }));
        snooze(100000);
        EXPECT_EQ(view->EditorIdleCalls(), 0);
        ASSERT_TRUE(window->Lock());
        window->Quit();
        return;
    }
    // Inside it, the window made for the editor's view holds the plug-in's
    // own window.
    Window host = 0;
    std::vector<Window> plugIn;
    EXPECT_TRUE(eventually([&] {
        for (Window child : looker.Children(ours)) {
            const XWindowAttributes a = looker.Attributes(child);
            if (a.width == int(editor.Width()) + 1 && a.height == int(editor.Height()) + 1)
                host = child;
        }
        plugIn = host != 0 ? looker.Children(host) : std::vector<Window>();
        return !plugIn.empty();
    }));
    ASSERT_NE(host, 0u) << "no window of the editor's size in ours";
    ASSERT_FALSE(plugIn.empty()) << "the plug-in made no window in the one it was given";

    EXPECT_TRUE(eventually([&] { return view->EditorIdleCalls() >= 20; }));
    EXPECT_TRUE(eventually([&] { return looker.Colours(plugIn.front()) > 8; }))
        << "the editor drew nothing";

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

INSTANTIATE_TEST_SUITE_P(RealPlugIns, DisplayEditors,
    ::testing::Values(PlugIn{"Nekobi-vst.so", true, false, true}, PlugIn{"amsynth_vst.so", true, true},
        PlugIn{"Kars-vst.so", false}),
    [](const ::testing::TestParamInfo<PlugIn>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find_first_of("-_"));
    });

// The three-parameter test instrument has no editor: its sliders show, and
// a click on the second slider's track, a quarter of the way along, sets
// its parameter there.
TEST(DisplaySliders, AClickOnASliderOfTheGenericViewSetsTheParameter)
{
    Watchdog watchdog;
    REQUIRE_VIRTUAL_DISPLAY();
    ASSERT_TRUE(be_display_open());
    ShownInstrument shown("ti_3params");
    AEffect* effect = shown.instrument->fEffect;
    ASSERT_NE(effect, nullptr);
    float before = -1;
    ASSERT_EQ(simulated_user::RunOnThread(shown.window,
                  [&] { before = effect->getParameter(effect, 1); }),
        B_OK);

    ParameterSlider* slider = nullptr;
    BRect track;
    BPoint origin;
    ASSERT_TRUE(shown.window->Lock());
    EXPECT_FALSE(shown.View()->HasNativeUI());
    slider = dynamic_cast<ParameterSlider*>(shown.View()->ChildAt(1));
    ASSERT_NE(slider, nullptr);
    track = slider->BarFrame();
    origin = slider->ConvertToWindow(BPoint(0, 0));
    const Window ours = be_native_window_id(shown.window);
    shown.window->Unlock();
    ASSERT_NE(ours, 0u);

    // The user's click, through the server (xdotool, with the XTEST
    // extension).
    const int x = int(origin.x + track.left + track.Width() / 4);
    const int y = int(origin.y + (track.top + track.bottom) / 2);
    const std::string click = "xdotool mousemove --window " + std::to_string(ours) + " "
        + std::to_string(x) + " " + std::to_string(y) + " click 1";
    if (!virtual_display::Installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(system(click.c_str()), 0) << click;
    // Read on the window's thread, which sets it.
    float now = before;
    EXPECT_TRUE(eventually([&] {
        EXPECT_EQ(simulated_user::RunOnThread(shown.window,
                      [&] { now = effect->getParameter(effect, 1); }),
            B_OK);
        return now != before;
    }));
    EXPECT_NEAR(now, 0.25f, 0.05f);
}

} // namespace
