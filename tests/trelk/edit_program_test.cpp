// trelk edit, the real program: without a display it stops before anything
// is loaded (exit code 9); on a virtual display (Xvfb, skipped without it)
// the track's window appears with its title and size (xwininfo), a click
// on a slider of the wrapper's slider view (xdotool) turns the instrument's
// parameter, and the close box ends the edit with the song written as
// trelk resave writes it but for that track's new settings; a stop signal
// saves too, and --no-save leaves the song byte for byte. No JACK server
// runs for these: the track is edited without sound, and says so.
#include <ExitCodes.h>
#include <Message.h>
#include <MessageJson.h>
#include <SongFile.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TestFolder.h"
#include "png_image.h"
#include "virtual_display.h"
#include "watchdog.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using virtual_display::Shell;
using virtual_display::WaitFor;
using virtual_display::WindowInfo;

const char* const kSong = R"({
  "format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [
    {"name": "bass", "kind": "Zp140",
     "settings": {"fields": {"ZP_cutoff": {"float": 0.5}, "ZP_resonance": {"float": 0.75}}},
     "patterns": {"a": "C3 . G3 ."}},
    {"name": "keys", "kind": "VSTi Wrap",
     "settings": {"fields": {"plugin_name": {"string": "ti_3params.so"},
       "instrument_preset": {"message": {"fields": {
         "floats": {"raw": "AACAPgAAAD8AAEA/"}}}}}},
     "patterns": {"a": "C5 - . ."}}
  ],
  "arrangement": [{"play": {"bass": "a", "keys": "a"}}]
})";

class Edit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fFolder.BecomeHome());
        ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_3params.so",
                      (fFolder / "vsti/ti_3params.so").c_str()),
            0);
        fSong = fFolder.Write("song.json", kSong);
        // No JACK server of the user's or another test's is found.
        setenv("JACK_DEFAULT_SERVER", "trelk-edit-test-none", 1);
    }

    RunResult Trelk(std::vector<std::string> args, const RunOptions& options = RunOptions())
    {
        args.insert(args.begin(),
            {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args, options);
    }

    // The song as trelk resave writes it, with the settings of track index
    // taken from edited; it is edited's text when nothing else changed.
    std::string ResavedWithSettingsOf(const std::string& edited, size_t index)
    {
        const std::string resaved = fFolder / "resaved.json";
        RunResult result = Trelk({"resave", fSong, "-o", resaved});
        EXPECT_EQ(result.exitCode, kExitOK) << result.err;
        ordered_json json = ordered_json::parse(slurp(resaved));
        json["tracks"][index]["settings"] = ordered_json::parse(edited)["tracks"][index]["settings"];
        return json.dump(2) + "\n";
    }

    TestFolder fFolder;
    std::string fSong;
};

// The id of the window with that title once it is on the display, or 0.
// The bound is generous: a sanitizer build loads the add-ons slowly.
unsigned long window_named(const std::string& title)
{
    unsigned long id = 0;
    WaitFor(
        [&] {
        std::string output;
        if (!Shell("xdotool search --onlyvisible --name '^" + title + "$'", &output))
            return false;
        id = std::strtoul(output.c_str(), nullptr, 10);
        return id != 0;
        },
        60 * 1000 * 1000);
    return id;
}

// A window manager's close box: WM_DELETE_WINDOW.
void click_close_box(unsigned long id)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

float parameter_of(const std::string& songText, size_t track, int32 index)
{
    Song song;
    SongDocument document;
    SongError error;
    EXPECT_TRUE(parse_song(songText, "song.json", &song, &document, &error)) << error.Text();
    BMessage preset;
    const void* data = nullptr;
    ssize_t size = 0;
    if (song.tracks[track].settings.FindMessage("instrument_preset", &preset) != B_OK
        || preset.FindData("floats", B_RAW_TYPE, &data, &size) != B_OK
        || size < ssize_t((index + 1) * sizeof(float)))
        return -1;
    float value;
    memcpy(&value, static_cast<const char*>(data) + index * sizeof(float), sizeof(value));
    return value;
}

TEST_F(Edit, WithoutADisplayItStopsAndLeavesTheSong)
{
    const char* display = getenv("DISPLAY");
    const std::string previous = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    RunResult result = Trelk({"edit", fSong, "--track", "keys"});
    if (!previous.empty())
        setenv("DISPLAY", previous.c_str(), 1);
    EXPECT_EQ(result.exitCode, kExitDisplay);
    EXPECT_NE(result.err.find("needs a display: DISPLAY is not set"), std::string::npos)
        << result.err;
    EXPECT_EQ(slurp(fSong), kSong);
}

TEST_F(Edit, ASliderClickedInTheInstrumentWindowIsSavedWhenItsCloseBoxIsClicked)
{
    REQUIRE_VIRTUAL_DISPLAY();
    if (!virtual_display::Installed("xdotool") || !virtual_display::Installed("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    Watchdog watchdog(120);
    // Where the second slider's bar lies: the window drawn offscreen is
    // what the display shows, so its picture tells.
    const std::string picture = fFolder / "keys.png";
    ASSERT_EQ(Trelk({"snapshot", fSong, "--track", "keys", "-o", picture}).exitCode, kExitOK);
    pixels::Image image = pixels::Read(picture);
    ASSERT_FALSE(image.Empty());
    const int x = 40;
    int bar = -1;
    // The second slider is the view's units 45 to 84, below the menu bar
    // and the box's line; its bar is filled (blue) left of the thumb.
    for (int y = 66; y < 106 && bar < 0; y++) {
        const uint8_t* p = image.At(x, y);
        if (p[2] > p[0] + 40)
            bar = y;
    }
    ASSERT_GE(bar, 0) << "no bar in " << picture;

    RunOptions options;
    unsigned long id = 0;
    long width = -1, height = -1;
    options.whileRunning = [&](pid_t) {
        id = window_named("keys");
        if (id == 0)
            return;
        width = WindowInfo(id, "Width: ");
        height = WindowInfo(id, "Height: ");
        const std::string click = "xdotool mousemove --window " + std::to_string(id) + " "
            + std::to_string(x) + " " + std::to_string(bar + 1) + " click 1";
        Shell(click);
        // The click is handled before the close: both go through the
        // window's queue in order.
        click_close_box(id);
    };
    RunResult result = Trelk({"edit", fSong, "--track", "keys"}, options);
    ASSERT_NE(id, 0u) << "no window titled keys appeared: " << result.err;
    EXPECT_EQ(width, image.width);
    EXPECT_EQ(height, image.height);
    EXPECT_EQ(result.exitCode, kExitOK) << result.err;
    EXPECT_NE(result.err.find("warning: editing track \"keys\" without sound"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("wrote " + fSong + " with the settings of track \"keys\""),
        std::string::npos)
        << result.out;

    const std::string saved = slurp(fSong);
    const float turned = parameter_of(saved, 1, 1);
    EXPECT_LT(turned, 0.4f) << "the click left of the thumb turns it down from 0.5";
    EXPECT_GE(turned, 0.0f);
    EXPECT_FLOAT_EQ(parameter_of(saved, 1, 0), 0.25f);
    EXPECT_FLOAT_EQ(parameter_of(saved, 1, 2), 0.75f);
    EXPECT_EQ(saved, ResavedWithSettingsOf(saved, 1));
    EXPECT_EQ(fFolder.Entries(), (std::vector<std::string>{"cache", "data", "keys.png",
                                     "resaved.json", "song.json", "vsti"}))
        << "no temporary file is left";
}

// The Zp140's knob panel, bound to the track: the cutoff knob (24 pixels
// at 100, 80) dragged up 32 pixels turns it 32 of its 128 steps, and the
// close box right after saves that turn.
TEST_F(Edit, AKnobDraggedOnThePanelIsSavedWhenItsCloseBoxIsClicked)
{
    REQUIRE_VIRTUAL_DISPLAY();
    if (!virtual_display::Installed("xdotool") || !virtual_display::Installed("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    Watchdog watchdog(120);
    RunOptions options;
    unsigned long id = 0;
    options.whileRunning = [&](pid_t) {
        id = window_named("TrackInfo - bass");
        if (id == 0)
            return;
        const std::string window = "--window " + std::to_string(id);
        Shell("xdotool mousemove " + window + " 112 92 mousedown 1 mousemove " + window
            + " 112 76 mousemove " + window + " 112 60 mouseup 1");
        click_close_box(id);
    };
    RunResult result = Trelk({"edit", fSong, "--track", "bass"}, options);
    ASSERT_NE(id, 0u) << "no window titled \"TrackInfo - bass\" appeared: " << result.err;
    EXPECT_EQ(WindowInfo(id, "Width: "), -1) << "the window went with the program";
    EXPECT_EQ(result.exitCode, kExitOK) << result.err;
    const std::string saved = slurp(fSong);
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(saved, "song.json", &song, &document, &error)) << error.Text();
    float cutoff = 0, resonance = 0;
    ASSERT_EQ(song.tracks[0].settings.FindFloat("ZP_cutoff", &cutoff), B_OK);
    ASSERT_EQ(song.tracks[0].settings.FindFloat("ZP_resonance", &resonance), B_OK);
    EXPECT_FLOAT_EQ(cutoff, 96.0f / 128.0f);
    EXPECT_FLOAT_EQ(resonance, 0.75f) << "the other knobs stay";
    EXPECT_EQ(saved, ResavedWithSettingsOf(saved, 0));
}

// The knob panel shows for a Zp140 track; SIGTERM ends the edit and saves,
// and with --no-save the song keeps every byte.
TEST_F(Edit, AStopSignalSavesThePanelsTrackAndNoSaveLeavesTheSong)
{
    REQUIRE_VIRTUAL_DISPLAY();
    if (!virtual_display::Installed("xdotool") || !virtual_display::Installed("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    Watchdog watchdog(120);
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "--no-save");
        RunOptions options;
        unsigned long id = 0;
        options.whileRunning = [&](pid_t pid) {
            id = window_named("TrackInfo - bass");
            kill(pid, SIGTERM);
        };
        std::vector<std::string> args = {"edit", fSong, "--track", "bass"};
        if (!save)
            args.push_back("--no-save");
        RunResult result = Trelk(args, options);
        EXPECT_NE(id, 0u) << "no window titled \"TrackInfo - bass\" appeared: " << result.err;
        EXPECT_EQ(result.exitCode, kExitOK) << result.err;
        const std::string text = slurp(fSong);
        if (!save) {
            EXPECT_EQ(text, kSong);
            EXPECT_EQ(result.out.find("wrote"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(text, ResavedWithSettingsOf(text, 0));
            EXPECT_NE(text, kSong) << "written as resave writes it";
        }
    }
}

} // namespace
