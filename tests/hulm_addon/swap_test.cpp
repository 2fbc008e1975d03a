// Swapping a wrapper track's instrument from its panel while the track
// renders in a loop on one thread and receives notes on another, both
// inside the host's audio hold-off as the host calls them. Each swap is a
// pointer change between host messages 3 and 4; the sanitizer builds see
// to it that no render or note reaches an instrument that is being built
// or has been deleted.

#include <gtest/gtest.h>

#include <List.h>
#include <Note.h>
#include <TrelkHost.h>
#include <Window.h>

#include "HulmPanel.h"
#include "TestInstrumentAccess.h"
#include "simulated_user.h"
#include "watchdog.h"
#include "wrapper_support.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Optional: it joins the choices only where the file can be read, and the test works with the
// three test instruments alone.
const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
const int kSwaps = 300;

struct Choice {
    const char* label;
    std::string path;
};

TEST(WrapperSwap, ThePanelSwapsInstrumentsWhileTheTrackRendersAndPlays)
{
    Watchdog watchdog(240);
    std::vector<Choice> choices = {
        {"Test Synth", test_instrument_path("ti_synth")},
        {"ti_gated.so", test_instrument_path("ti_gated")},
        {"Test Synth R", test_instrument_path("ti_synth_replacing")},
    };
    if (access(kNekobi, R_OK) == 0)
        choices.push_back({"Nekobi", kNekobi});
    BList catalogue;
    // Sized once and never grown, since the catalogue holds pointers to the elements and growth
    // would move them.
    std::vector<PlugInEntry> entries(choices.size());
    for (size_t i = 0; i < choices.size(); i++) {
        entries[i].name = choices[i].label;
        entries[i].ref.set_name(choices[i].path.c_str());
        catalogue.AddItem(&entries[i]);
    }

    HulmPanel* panel = new HulmPanel(&catalogue);
    BWindow* window = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    window->AddChild(panel);
    window->Show();
    {
        // The inner scope ends the track's life after both threads are joined and the panel has
        // let go of it, but before the window goes.
        SpecialTrack track("VSTi");
        track.SetName("Swapped");
        track.gainA = track.gainB = 1.0f;
        panel->Reset(&track);

        std::atomic<bool> stop(false);
        std::atomic<int64> blocks(0), badSamples(0);
        std::thread renderer([&] {
            std::vector<float> left(256), right(256);
            float* buffers[2] = {left.data(), right.data()};
            while (!stop.load()) {
                // Process adds to what the buffers hold. Without clearing, the sum would grow from
                // block to block and pass the limit of 8.
                std::fill(left.begin(), left.end(), 0.0f);
                std::fill(right.begin(), right.end(), 0.0f);
                process_block(&track, buffers, 256, 0);
                for (size_t i = 0; i < left.size(); i++) {
                    // The isfinite tests are needed besides the limit: a comparison with NaN is
                    // false, so NaN would pass as a good sample.
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i])
                        || std::fabs(left[i]) > 8 || std::fabs(right[i]) > 8)
                        badSamples++;
                }
                blocks++;
            }
        });
        std::thread player([&] {
            Note notes[4] = {Note(48, 1.0f), Note(55, 0.7f), Note(60, 0.5f), Note(67, 0.9f)};
            TrelkHost* host = TrelkHost::Get();
            for (int i = 0; !stop.load(); i++) {
                // The hold-off is left between start and stop, so a swap can fall in between and
                // the stop can meet another instrument or none.
                host->EnterAudio();
                track.newVoice(&notes[i % 4], 0);
                host->LeaveAudio();
                usleep(200);
                host->EnterAudio();
                if (i % 3 == 0)
                    track.Message(SM_NOTES_OFF, 0);
                else
                    track.stopVoice(notes[i % 4].getNote());
                host->LeaveAudio();
            }
        });

        BMenu* menu = panel->menu;
        testing::internal::CaptureStdout();
        for (int i = 0; i < kSwaps; i++) {
            const char* label = i % 7 == 6 ? "<none>" : choices[i % choices.size()].label;
            ASSERT_EQ(simulated_user::Choose(window, menu, label), B_OK) << i;
        }
        std::string printed = testing::internal::GetCapturedStdout();
        stop.store(true);
        renderer.join();
        player.join();
        // Every choice but "<none>" loaded an instrument.
        size_t loads = 0;
        for (size_t at = printed.find("loadin VSTI: "); at != std::string::npos;
             at = printed.find("loadin VSTI: ", at + 1))
            loads++;
        EXPECT_EQ(loads, size_t(kSwaps - kSwaps / 7));
        // More blocks than swaps shows that the renderer kept running and was not held off for
        // good.
        EXPECT_GT(blocks.load(), kSwaps);
        EXPECT_EQ(badSamples.load(), 0);
        EXPECT_FALSE(TrelkHost::Get()->IsHeld());
        ASSERT_NE(track.getHulm(), nullptr);
        // The panel must forget the track before the closing brace destroys it.
        panel->Reset(NULL);
    }
    // A window deletes the views still attached to it when it quits. The panel is taken out first,
    // on the window's thread, so that the delete below is the only one.
    EXPECT_EQ(simulated_user::RunOnThread(window, [panel] { panel->RemoveSelf(); }), B_OK);
    ASSERT_TRUE(window->Lock());
    // Quit needs the lock and destroys the window, so no Unlock follows.
    window->Quit();
    delete panel;
}

} // namespace
