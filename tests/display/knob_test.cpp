// The synth's knob panel on a display: a pointer dragged on a knob turns
// it (up raises, down lowers, the whole range over 128 pixels) and the
// panel's code writes the turned value into the bound track, as it does for
// a knob turned any other way.
#include "SpecialTrack.h"
#include "TBWndow.h"
#include "knob303.h"

#include <BPot.h>

#include <Autolock.h>
#include <Display.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "virtual_display.h"
#include "watchdog.h"

#include <string>

namespace {

using virtual_display::Shell;
using virtual_display::WaitFor;

TEST(DisplayKnobs, ADragOnAKnobTurnsItAndTheTrack)
{
    REQUIRE_VIRTUAL_DISPLAY();
    Watchdog watchdog;
    BWindow* window = new BWindow(BRect(30, 30, 210, 260), "TrackInfo", B_TITLED_WINDOW, 0);
    TBWindow* panel = new TBWindow();
    window->AddChild(panel);
    SpecialTrack track;
    panel->Reset(&track);
    window->Show();
    unsigned long id = 0;
    ASSERT_TRUE(WaitFor([&] {
        BAutolock lock(window);
        id = be_native_window_id(window);
        return id != 0;
    }));
    std::string w = std::to_string(id);

    // Each drag starts at the knob's centre (the knob view sits at the
    // window's left-top corner) and moves by dy pixels, in two steps.
    const struct {
        const char* knob;
        uint32 code;
        int left, top;
        int dy;
        int32 value;
    } drags[] = {
        {"cutoff up 40", TB303Knobs::kCutoffCode, 100, 80, -40, 40},
        {"cutoff down 10", TB303Knobs::kCutoffCode, 100, 80, 10, 30},
        {"dist past its top", TB303Knobs::kDistCode, 140, 130, -150, 128},
        {"tune a whole range's drag up", TB303Knobs::kTuneCode, 20, 30, -64, 12},
        {"tune back down", TB303Knobs::kTuneCode, 20, 30, 32, 6},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.knob);
        int x = d.left + 12;
        int y = d.top + 12;
        std::string output;
        ASSERT_TRUE(Shell("xdotool mousemove --window " + w + " " + std::to_string(x) + " "
                + std::to_string(y) + " mousedown 1 mousemove --window " + w + " "
                + std::to_string(x) + " " + std::to_string(y + d.dy / 2) + " mousemove --window "
                + w + " " + std::to_string(x) + " " + std::to_string(y + d.dy) + " mouseup 1",
            &output))
            << output;
        BPot* knob = panel->Knobs()->KnobFor(d.code);
        EXPECT_TRUE(WaitFor([&] {
            BAutolock lock(window);
            return knob->Value() == d.value;
        })) << "the knob shows " << knob->Value();
    }

    // What the panel's code made of the last value of each knob, once the
    // window has handled the messages the knobs sent.
    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
    ASSERT_TRUE(window->Lock());
    EXPECT_FLOAT_EQ(float(track.vcf.cutoff), 30.0f / 128.0f);
    EXPECT_FLOAT_EQ(float(track.deverb.distDepth), 384.0f * 128.0f);
    EXPECT_EQ(int32(track.tune), 6);
    panel->RemoveSelf();
    delete panel;
    window->Quit();
}

} // namespace
