// The track that trelk edit and trelk snapshot show, headless, in this
// process with the real add-ons: a Zp140 track's panel in a window of its
// own, a VSTi Wrap track's instrument window (the three-parameter test
// instrument's slider view). A simulated user turns a knob or a slider and
// clicks the close box; the song then comes back as resave writes it, with
// that track's new settings and nothing else changed.
#include "EditedTrack.h"

#include <BPot.h>
#include <ExitCodes.h>
#include <Message.h>
#include <MessageJson.h>
#include <ParameterSlider.h>
#include <SongFile.h>
#include <TrackManager.h>
#include <TrelkHost.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "ProcessAddOns.h"
#include "TestFolder.h"
#include "TestInstrumentAccess.h"
#include "simulated_user.h"
#include "watchdog.h"

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kInstrument = "ti_3params";

// The wrapper reads its folder as its factory is made: a VSTi folder of the
// test's own with the test instrument, set before any test loads the
// add-ons. Like trelk, the process shows no track's window as it makes it.
class TestInstruments : public ::testing::Environment {
public:
    void SetUp() override
    {
        fFolder = std::make_unique<TestFolder>();
        const std::string vsti = *fFolder / "vsti";
        ASSERT_EQ(mkdir(vsti.c_str(), 0755), 0);
        ASSERT_EQ(symlink(test_instrument_path(kInstrument).c_str(),
                      (vsti + "/" + kInstrument + ".so").c_str()),
            0);
        setenv("XDG_CACHE_HOME", (*fFolder / "cache").c_str(), 1);
        TrackManager::Get()->SetDirectoryOverride("VSTi", vsti.c_str());
        TrelkHost::Get()->SetShowsTrackWindows(false);
    }
    void TearDown() override { fFolder.reset(); }

private:
    std::unique_ptr<TestFolder> fFolder;
};
::testing::Environment* const sInstruments
    = ::testing::AddGlobalTestEnvironment(new TestInstruments);

const char* const kSong = R"({
  "format": "trelk-song", "version": 2, "title": "two tracks", "tempo": 128,
  "tracks": [
    {"name": "bass", "kind": "Zp140", "gain": 0.8,
     "settings": {"fields": {"ZP_cutoff": {"float": 0.25}, "ZP_resonance": {"float": 0.5}}},
     "patterns": {"a": "C3 . G3 ."}},
    {"name": "keys", "kind": "VSTi Wrap", "pan": -0.5,
     "settings": {"fields": {"plugin_name": {"string": "ti_3params.so"}}},
     "patterns": {"a": "C5 - . ."}}
  ],
  "arrangement": [{"play": {"bass": "a", "keys": "a"}}]
})";

struct LoadedSong {
    Song song;
    SongDocument document;
};

std::unique_ptr<LoadedSong> parsed(const std::string& text)
{
    auto loaded = std::make_unique<LoadedSong>();
    SongError error;
    EXPECT_TRUE(parse_song(text, "song.json", &loaded->song, &loaded->document, &error))
        << error.Text();
    return loaded;
}

// Every view of the window of the given type, in tree order.
template <typename View>
std::vector<View*> views_of(BWindow* window)
{
    std::vector<View*> found;
    std::function<void(BView*)> walk = [&](BView* view) {
        for (BView* child = view->ChildAt(0); child != nullptr; child = child->NextSibling()) {
            if (View* typed = dynamic_cast<View*>(child))
                found.push_back(typed);
            walk(child);
        }
    };
    for (int32 i = 0; i < window->CountChildren(); i++) {
        if (View* typed = dynamic_cast<View*>(window->ChildAt(i)))
            found.push_back(typed);
        walk(window->ChildAt(i));
    }
    return found;
}

// The edited song's JSON and the song as resave writes it from the start,
// with the settings of track `edited` taken from the first: equal when
// nothing but that track's settings changed. (The track edited before must
// be closed: the panel it showed is the factory's one.)
void expect_only_settings_of(const std::string& editedText, size_t edited)
{
    EditedTrack untouched;
    std::unique_ptr<LoadedSong> original = parsed(kSong);
    ASSERT_EQ(untouched.Open(original->song, original->document, "song.json", process_add_ons(),
                  original->song.tracks[edited].name),
        kExitOK);
    ordered_json resaved = ordered_json::parse(untouched.SongText());
    const ordered_json editedJson = ordered_json::parse(editedText);
    EXPECT_NE(resaved["tracks"][edited]["settings"], editedJson["tracks"][edited]["settings"])
        << "the track's settings changed";
    resaved["tracks"][edited]["settings"] = editedJson["tracks"][edited]["settings"];
    EXPECT_EQ(resaved.dump(2) + "\n", editedText) << "and nothing else";
}

TEST(EditedTrack, AKnobTurnedOnTheZp140PanelIsWhatTheSongSavesOnceTheWindowCloses)
{
    Watchdog watchdog;
    std::unique_ptr<LoadedSong> loaded = parsed(kSong);
    EditedTrack edited;
    ASSERT_EQ(edited.Open(loaded->song, loaded->document, "song.json", process_add_ons(), "bass"),
        kExitOK);
    ASSERT_TRUE(edited.ShowsPanel());
    BWindow* window = edited.Window();
    EXPECT_STREQ(window->Title(), "TrackInfo - bass");
    EXPECT_FALSE(edited.IsClosed()) << "not shown yet";
    edited.Show();
    std::vector<BPot*> knobs = views_of<BPot>(window);
    ASSERT_EQ(knobs.size(), 8u);
    // The panel moved its knobs to the track's settings when it was bound.
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(knobs[1]->Value(), 32) << "cutoff 0.25";
    window->Unlock();
    // The second knob is the cutoff, 0 to 128.
    ASSERT_EQ(simulated_user::Turn(knobs[1], 96), B_OK);
    EXPECT_FALSE(edited.IsClosed());
    EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
    EXPECT_TRUE(edited.IsClosed());

    const std::string text = edited.SongText();
    edited.Close();
    std::unique_ptr<LoadedSong> saved = parsed(text);
    float cutoff = 0;
    ASSERT_EQ(saved->song.tracks[0].settings.FindFloat("ZP_cutoff", &cutoff), B_OK);
    EXPECT_FLOAT_EQ(cutoff, 0.75f);
    expect_only_settings_of(text, 0);
}

TEST(EditedTrack, ASliderOfTheInstrumentWindowSetsTheParameterThatTheSongSaves)
{
    Watchdog watchdog;
    std::unique_ptr<LoadedSong> loaded = parsed(kSong);
    EditedTrack edited;
    ASSERT_EQ(edited.Open(loaded->song, loaded->document, "song.json", process_add_ons(), "keys"),
        kExitOK);
    EXPECT_FALSE(edited.ShowsPanel());
    BWindow* window = edited.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Title(), "keys");
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(window->IsHidden()) << "made unshown, as trelk makes it";
    window->Unlock();
    edited.Show();
    std::vector<ParameterSlider*> sliders = views_of<ParameterSlider>(window);
    ASSERT_EQ(sliders.size(), 3u);
    ASSERT_EQ(simulated_user::Turn(sliders[1], 250), B_OK);
    EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
    EXPECT_TRUE(edited.IsClosed());

    const std::string text = edited.SongText();
    edited.Close();
    std::unique_ptr<LoadedSong> saved = parsed(text);
    BMessage preset;
    ASSERT_EQ(saved->song.tracks[1].settings.FindMessage("instrument_preset", &preset), B_OK);
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(preset.FindData("floats", B_RAW_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, ssize_t(3 * sizeof(float)));
    float values[3];
    memcpy(values, data, sizeof(values));
    EXPECT_FLOAT_EQ(values[1], 0.25f);
    expect_only_settings_of(text, 1);
}

TEST(EditedTrack, ANameThatIsNoTrackOfTheSongIsAUsageErrorNamingTheTracks)
{
    std::unique_ptr<LoadedSong> loaded = parsed(kSong);
    EditedTrack edited;
    testing::internal::CaptureStderr();
    EXPECT_EQ(edited.Open(loaded->song, loaded->document, "song.json", process_add_ons(), "Bass"),
        kExitUsage);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("song.json: no track \"Bass\" in the song (its tracks: \"bass\", \"keys\")"),
        std::string::npos)
        << said;
    EXPECT_EQ(edited.Window(), nullptr);
}

} // namespace
