// The host's skins and knob drawn: the synth's knob panel in a window, as
// the host shows it, compared with its fixture; the knob at its angles; the
// window button's faces.
#include "SpecialTrack.h"
#include "TBWndow.h"
#include "knob303.h"

#include <BPot.h>
#include <HostImages.h>

#include <Autolock.h>
#include <Bitmap.h>
#include <Display.h>
#include <Message.h>
#include <Picture.h>
#include <PictureButton.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "png_image.h"
#include "snapshot_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

std::string Fixture(const char* name)
{
    return std::string(TRELK_SOURCE_DIR "/tests/ui/snapshots/") + name;
}

TEST(Snapshot, TheKnobPanelShowsItsSkinKnobsAndNames)
{
    BWindow* window = new BWindow(BRect(0, 0, 180, 230), "TrackInfo - Bass", B_TITLED_WINDOW, 0);
    TBWindow* panel = new TBWindow();
    window->AddChild(panel);
    // Knobs at their ends and between, so every angle shows.
    const struct {
        uint32 code;
        int32 value;
    } values[] = {
        {TB303Knobs::kTuneCode, 0}, {TB303Knobs::kCutoffCode, 64}, {TB303Knobs::kResoCode, 128},
        {TB303Knobs::kEnvModCode, 0}, {TB303Knobs::kDecayCode, 32}, {TB303Knobs::kDelayCode, 96},
        {TB303Knobs::kFeedbackCode, 16}, {TB303Knobs::kDistCode, 112},
    };
    for (const auto& v : values)
        panel->Knobs()->KnobFor(v.code)->SetValue(v.value);
    ExpectSnapshotMatches(window, Fixture("knob-panel.png"));
    window->RemoveChild(panel);
    delete panel;
    window->Quit();
}

TEST(BPot, PointsAtItsValueOverA300DegreeSweep)
{
    BPot knob(BRect(0, 0, 24, 24), "", "", new BMessage(1), NULL, -12, 12, NULL, NULL, 0, 0);
    EXPECT_FLOAT_EQ(knob.AngleFor(-12), 240.0f) << "the minimum at the lower left";
    EXPECT_FLOAT_EQ(knob.AngleFor(0), 90.0f) << "the middle straight up";
    EXPECT_FLOAT_EQ(knob.AngleFor(12), -60.0f) << "the maximum at the lower right";
}

// The colour at the tip of the knob's pointer for each value: the pointer
// is drawn where AngleFor says, over the skin.
TEST(BPot, DrawsItsPointerWhereItsAngleSays)
{
    for (int32 value : {0, 64, 128}) {
        SCOPED_TRACE(value);
        BWindow* window = new BWindow(BRect(0, 0, 24, 24), "knob", B_TITLED_WINDOW, 0);
        BPot* knob = new BPot(BRect(0, 0, 24, 24), "", "", new BMessage(1), NULL, 0, 128,
            MakeBitmapSkin("zppot"), NULL, 0, B_WILL_DRAW);
        knob->SetHighColor(255, 0, 0);
        window->AddChild(knob);
        knob->SetValue(value);
        std::string path = std::string(std::getenv("HOME")) + "/knob.png";
        ASSERT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
        pixels::Image image = pixels::Read(path);
        double angle = knob->AngleFor(value) * M_PI / 180.0;
        int x = int(std::lround(12 + std::cos(angle) * 7));
        int y = int(std::lround(12 - std::sin(angle) * 7));
        const uint8_t* tip = image.At(x, y);
        EXPECT_GT(tip[0], 200) << "red at " << x << ", " << y;
        EXPECT_LT(tip[1], 100);
        // Across the knob from the tip there is no pointer.
        const uint8_t* opposite = image.At(24 - x, 24 - y);
        EXPECT_LT(opposite[0] - opposite[1], 40);
        window->Quit();
    }
}

TEST(Snapshot, TheWindowButtonShowsItsPictures)
{
    BWindow* window = new BWindow(BRect(0, 0, 69, 24), "button", B_TITLED_WINDOW, 0);
    BPictureButton* off = new BPictureButton(BRect(2, 2, 31, 22), "off", GetPicture(4),
        GetPicture(5), new BMessage('shwn'), B_TWO_STATE_BUTTON);
    BPictureButton* on = new BPictureButton(BRect(36, 2, 65, 22), "on", GetPicture(4),
        GetPicture(5), new BMessage('shwn'), B_TWO_STATE_BUTTON);
    window->AddChild(off);
    window->AddChild(on);
    on->SetValue(B_CONTROL_ON);
    EXPECT_GT(GetPicture(4)->CountInstructions(), 0);
    EXPECT_EQ(GetPicture(0)->CountInstructions(), 0) << "the other pictures are empty";
    ExpectSnapshotMatches(window, Fixture("window-button.png"));
    window->Quit();
}

} // namespace
