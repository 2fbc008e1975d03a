// The instrument window's threads against the others that reach an
// instrument: the window's idle messages (the editor's idle calls), the
// instrument's own idle thread (effIdle) and rendering with notes on a
// thread of the host, all at once, while the user switches programs and
// folds the window and the host saves the window's placement and points
// the panel at the track. Meant for the thread-sanitizer build, which must
// report nothing in our code; the normal build checks that every thread
// reached the plug-in.
#include "HulmPanel.h"

#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>

#include <gtest/gtest.h>

#include "named_track.h"
#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

// Renders blocks with a note now and then until told to stop.
class Renderer {
public:
    explicit Renderer(VSTInstrumentPlugin* instrument)
        : fThread([this, instrument] { _Run(instrument); })
    {
    }

    ~Renderer() { Stop(); }

    void Stop()
    {
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
    }

    int32 Blocks() const { return fBlocks.load(); }

private:
    void _Run(VSTInstrumentPlugin* instrument)
    {
        float left[256], right[256];
        float* channels[2] = {left, right};
        for (int32 i = 0; !fStop.load(); i++) {
            if (i % 8 == 0)
                instrument->SendNote(48 + i % 24, 0.8f, true);
            std::fill(left, left + 256, 0.0f);
            std::fill(right, right + 256, 0.0f);
            instrument->FilterFloat(channels, channels, 256, NULL);
            fBlocks.fetch_add(1);
            snooze(500);
        }
    }

    std::atomic<bool> fStop{false};
    std::atomic<int32> fBlocks{0};
    std::thread fThread;
};

// The threads the plug-in was called on since mark, for one kind of call
// (and one opcode for dispatcher calls).
std::set<int64_t>
threads_of(const TestInstrumentLog& log, int32_t mark, int32_t kind, int32_t opcode = -1)
{
    std::set<int64_t> threads;
    for (const TestInstrumentCall& call : log.Calls(mark, kind)) {
        if (opcode < 0 || call.opcode == opcode)
            threads.insert(call.thread);
    }
    return threads;
}

TEST(UiThreads, EditorIdleInstrumentIdleAndRenderingRunTogether)
{
    Watchdog watchdog;
    GrantNativeWindows grant;
    ShownInstrument shown("ti_editor_idle");
    ASSERT_TRUE(shown.View()->HasNativeUI());
    int32_t mark = shown.log.Mark();
    Renderer renderer(shown.instrument);

    // The user plays with the window while the host saves it.
    BMenu* programs = shown.window->MenuBar()->SubmenuAt(1);
    std::thread host([&] {
        for (int i = 0; i < 20; i++) {
            BMessage settings;
            shown.window->SavePref(&settings);
            shown.window->LoadPref(&settings);
            snooze(2000);
        }
    });
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(simulated_user::Choose(shown.window, programs->ItemAt(i % 4)), B_OK);
        ASSERT_EQ(simulated_user::Choose(shown.window, shown.window->NameItem()), B_OK);
        ASSERT_EQ(simulated_user::Activate(shown.window, i % 2 == 0), B_OK);
        snooze(5000);
    }
    host.join();
    EXPECT_TRUE(eventually([&] {
        return count_dispatched(shown.log, mark, effEditIdle) >= 5
            && count_dispatched(shown.log, mark, effIdle) >= 5 && renderer.Blocks() >= 5;
    }));
    renderer.Stop();
    shown.QuitWindow();

    std::set<int64_t> editorIdle = threads_of(shown.log, mark, kTICallDispatch, effEditIdle);
    std::set<int64_t> idle = threads_of(shown.log, mark, kTICallDispatch, effIdle);
    std::set<int64_t> rendering = threads_of(shown.log, mark, kTICallProcess);
    ASSERT_EQ(editorIdle.size(), 1u);
    ASSERT_EQ(idle.size(), 1u);
    ASSERT_EQ(rendering.size(), 1u);
    EXPECT_NE(*editorIdle.begin(), *idle.begin());
    EXPECT_NE(*editorIdle.begin(), *rendering.begin());
    EXPECT_NE(*idle.begin(), *rendering.begin());
}

// The panel's Reset from the host's thread retitles the instrument window
// while that window's thread folds it and the view refreshes its sliders,
// and the instrument renders on a third thread.
TEST(UiThreads, PanelResetsWhileTheInstrumentWindowWorks)
{
    Watchdog watchdog;
    BList catalogue;
    HulmPanel* panel = new HulmPanel(&catalogue);
    BWindow* hostWindow = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    hostWindow->AddChild(panel);
    hostWindow->Show();
    {
        NamedTrack track("Drums");
        track.LoadVSTi(test_instrument_path("ti_idle").c_str());
        WPlugWindow* window = track.getWin();
        Renderer renderer(track.getHulm());
        BMenu* programs = window->MenuBar()->SubmenuAt(1);
        std::thread user([&] {
            for (int i = 0; i < 20; i++) {
                EXPECT_EQ(simulated_user::Choose(window, programs->ItemAt(i % 4)), B_OK);
                EXPECT_EQ(simulated_user::Choose(window, window->NameItem()), B_OK);
                EXPECT_EQ(simulated_user::Click(panel->windowButton), B_OK);
            }
        });
        for (int i = 0; i < 40; i++) {
            track.SetName(i % 2 == 0 ? "Drums" : "Toms");
            panel->Reset(&track);
            snooze(1000);
        }
        user.join();
        panel->Reset(NULL);
        ASSERT_TRUE(window->Lock());
        EXPECT_STREQ(window->Title(), "Toms");
        window->Unlock();
    }
    EXPECT_EQ(simulated_user::RunOnThread(hostWindow, [panel] { panel->RemoveSelf(); }), B_OK);
    ASSERT_TRUE(hostWindow->Lock());
    hostWindow->Quit();
    delete panel;
}

} // namespace
