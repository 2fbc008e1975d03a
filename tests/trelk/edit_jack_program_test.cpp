// trelk edit where a JACK server runs (one of the test's own, dummy
// backend) and on a virtual display: the edited track plays from JACK MIDI
// input as trelk live plays it, so a note sent to trelk:midi_in is heard
// on trelk's outputs while the window shows; closing the window stops the
// sound and saves the song. Skipped without Xvfb.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "JackProbe.h"
#include "JackServer.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "virtual_display.h"
#include "watchdog.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using virtual_display::Shell;
using virtual_display::WaitFor;

const char* const kSong = R"({
  "format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [{"name": "bass", "kind": "Zp140",
    "settings": {"fields": {"ZP_cutoff": {"float": 0.6}}},
    "patterns": {"a": "C3 . G3 ."}}],
  "arrangement": [{"play": {"bass": "a"}}]
})";

// Does what a window manager does for its close box: it asks the window to close by message, so
// the program can still save, instead of destroying the window. It opens a display connection of
// its own, and a failed assertion here returns from this function only, not from the test that
// called it.
void click_close_box(unsigned long id)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the event's data an array of longs, which is why both values below go into
    // data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// The largest absolute sample, so a swing to -0.5 counts as 0.5. No samples give 0, which reads as
// silence.
double peak(const std::vector<float>& samples)
{
    double level = 0;
    for (float sample : samples)
        level = std::max(level, double(std::fabs(sample)));
    return level;
}

TEST(EditWithJack, TheTrackPlaysFromMidiInputWhileItsWindowShows)
{
    REQUIRE_VIRTUAL_DISPLAY();
    if (!virtual_display::Installed("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    Watchdog watchdog(120);
    JackServer server;
    ASSERT_TRUE(server.Ready());
    TestFolder folder;
    ASSERT_TRUE(folder.BecomeHome());
    const std::string song = folder.Write("song.json", kSong);
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());

    // Below any real peak, so -1 means not measured: if the callback returns early, played fails
    // its check at the end.
    double silence = -1, played = -1;
    bool windowShown = false;
    RunOptions options;
    options.timeoutSeconds = 60;
    options.whileRunning = [&](pid_t) {
        if (!probe.WaitForPort("trelk:midi_in") || !probe.ConnectTo("trelk", true))
            return;
        std::string output;
        unsigned long id = 0;
        windowShown = WaitFor([&] {
            if (!Shell("xdotool search --onlyvisible --name '^TrackInfo - bass$'", &output))
                return false;
            // Only the first id printed is read. Text without a number gives 0, which keeps the
            // wait going.
            id = std::strtoul(output.c_str(), nullptr, 10);
            return id != 0;
        }, 60 * 1000 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Marks where the capture stood before the note, so that the later peak leaves out what
        // came earlier.
        const size_t before = probe.Captured();
        silence = peak(probe.Left());
        // Note on for key 48 at velocity 100 on the first MIDI channel; 0x80 below releases the
        // same key.
        probe.Send(0x90, 48, 100);
        probe.Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        probe.Send(0x80, 48, 0);
        probe.Flush();
        std::vector<float> left = probe.Left();
        // Drops the samples from before the note. The smaller count keeps the erase within the
        // vector: with 1000 counted but 800 returned, all 800 go and the peak is 0.
        left.erase(left.begin(), left.begin() + long(std::min(before, left.size())));
        played = peak(left);
        if (id != 0)
            click_close_box(id);
    };
    RunResult result = run_program(TRELK_PROGRAM,
        {"--add-ons", TRELK_BUILD_ADDON_DIR, "edit", song, "--track", "bass", "--no-connect"},
        options);
    EXPECT_TRUE(windowShown) << result.err;
    EXPECT_EQ(result.exitCode, kExitOK) << result.err;
    EXPECT_NE(result.err.find("playing track \"bass\" from trelk:midi_in"), std::string::npos)
        << result.err;
    EXPECT_LT(silence, 1e-6) << "nothing sounds before the note";
    EXPECT_GT(played, 0.01) << "the note is heard";
    EXPECT_NE(result.out.find("wrote " + song), std::string::npos) << result.out;
}

} // namespace
