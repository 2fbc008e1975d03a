// Instrument windows that a host without a screen leaves unshown: tracks
// whose windows nothing shows add no thread to the process and no idle
// timer, and such a window, shown later from another thread (the panel's
// window button in the host's window), behaves as a window shown at once.
#include "HulmPanel.h"

#include <PictureButton.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "named_track.h"
#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

#include <dirent.h>
#include <memory>
#include <vector>

namespace {

int
process_threads()
{
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// The host says, for the test's scope, that it has no screen.
class NoScreen {
public:
    NoScreen() { TrelkHost::Get()->SetShowsTrackWindows(false); }
    ~NoScreen() { TrelkHost::Get()->SetShowsTrackWindows(true); }
};

TEST(UnseenWindows, TracksWhoseWindowsNothingShowsAddNoThreadAndNoTimer)
{
    Watchdog watchdog;
    NoScreen noScreen;
    const int before = process_threads();
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<NamedTrack>> tracks;
    for (int i = 0; i < 8; i++) {
        tracks.push_back(std::make_unique<NamedTrack>("Keys"));
        tracks.back()->LoadVSTi(test_instrument_path(i % 2 ? "ti_synth" : "ti_3params").c_str());
        ASSERT_NE(tracks.back()->getWin(), nullptr);
    }
    // The message runner's timer thread would come with the first timer,
    // and each window's thread with its Show: neither is there.
    EXPECT_EQ(process_threads(), before);
    for (auto& track : tracks) {
        WPlugWindow* window = track->getWin();
        ASSERT_TRUE(window->Lock());
        EXPECT_TRUE(window->IsHidden());
        EXPECT_LT(window->Thread(), 0);
        EXPECT_FALSE(window->ConfigureView()->HasIdleRunner());
        EXPECT_STREQ(window->Title(), "Keys");
        window->Unlock();
    }
    // Replacing and removing instruments quits unshown windows cleanly.
    tracks[0]->LoadVSTi(test_instrument_path("ti_synth").c_str());
    tracks[1]->LoadVSTi(NULL);
    tracks.clear();
    EXPECT_EQ(process_threads(), before);
}

// Made on the test's thread and shown from the host window's thread by the
// panel's window button, the window gets its thread and its timer, hides
// on its close box and shows again; saving its placement from the test's
// thread works whether it was shown or not.
TEST(UnseenWindows, AWindowLeftUnshownShowsFromAnotherThreadAsBefore)
{
    Watchdog watchdog;
    NoScreen noScreen;
    BList catalogue;
    HulmPanel* panel = new HulmPanel(&catalogue);
    BWindow* host = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    host->AddChild(panel);
    host->Show();
    {
        NamedTrack track("Lead");
        TestInstrumentLog log("ti_editor");
        GrantNativeWindows grant;
        track.LoadVSTi(test_instrument_path("ti_editor").c_str());
        WPlugWindow* window = track.getWin();
        ASSERT_NE(window, nullptr);
        BMessage unshown;
        window->SavePref(&unshown);
        EXPECT_TRUE(unshown.HasFloat("Xpos"));
        const int32 mark = log.Mark();
        snooze(50000);
        EXPECT_EQ(count_dispatched(log, mark, effEditIdle), 0u) << "no idle before it shows";

        panel->Reset(&track);
        ASSERT_EQ(simulated_user::Click(panel->windowButton), B_OK);
        ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
        ASSERT_TRUE(window->Lock());
        EXPECT_FALSE(window->IsHidden());
        EXPECT_GE(window->Thread(), 0);
        EXPECT_TRUE(window->ConfigureView()->HasIdleRunner());
        window->Unlock();
        EXPECT_TRUE(eventually([&] { return count_dispatched(log, mark, effEditIdle) >= 3; }));

        EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
        ASSERT_TRUE(window->Lock());
        EXPECT_TRUE(window->IsHidden());
        window->Unlock();
        ASSERT_EQ(simulated_user::Click(panel->windowButton), B_OK);
        ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
        ASSERT_TRUE(window->Lock());
        EXPECT_FALSE(window->IsHidden());
        window->Unlock();
        BMessage shown;
        window->SavePref(&shown);
        EXPECT_TRUE(shown.HasFloat("Xpos"));
        panel->Reset(NULL);
    }
    EXPECT_EQ(simulated_user::RunOnThread(host, [panel] { panel->RemoveSelf(); }), B_OK);
    ASSERT_TRUE(host->Lock());
    host->Quit();
    delete panel;
}

} // namespace
