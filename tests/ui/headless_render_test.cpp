// Rendering a song headless, through the add-ons as trelk loads them (the
// synth builds its knob panel and skins, the wrapper its panel), maps
// nothing of X11 or cairo. Its own program, so that no other test has
// loaded the drawing library first.
#include <AddOns.h>
#include <SongEngine.h>
#include <SongFile.h>
#include <Timeline.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool DisplayLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* name : {"libX11", "libxcb", "libcairo", "libbe_x11"}) {
            if (line.find(name) != std::string::npos)
                return true;
        }
    }
    return false;
}

TEST(HeadlessRender, MapsNothingOfTheDisplay)
{
    unsetenv("DISPLAY");
    // The wrapper looks at a VSTi folder of this test's own, empty.
    std::string vsti = std::string(std::getenv("HOME")) + "/VSTi";
    ASSERT_EQ(mkdir(vsti.c_str(), 0700), 0);
    setenv("TRELK_VSTI", vsti.c_str(), 1);

    // Kept loaded until the process ends, as trelk keeps them: add-ons
    // never delete their factories.
    static AddOns* sAddOns = new AddOns;
    AddOns& addOns = *sAddOns;
    ASSERT_EQ(addOns.LoadFolder(TRELK_BUILD_ADDON_DIR), B_OK);
    ASSERT_NE(addOns.Find("Zp140"), nullptr);
    const char* const kSong = R"({"format": "trelk-song", "version": 1, "tempo": 140,
        "tracks": [{"name": "bass", "kind": "Zp140", "patterns": {"x": "C2 D2 E2~ . G2"}}],
        "arrangement": [{"play": {"bass": "x"}, "repeat": 2}]})";
    Song song;
    SongDocument document;
    SongError error;
    ASSERT_TRUE(parse_song(kSong, "song.json", &song, &document, &error)) << error.Text();
    trelk_set_track_format(kTrelkDefaultSampleRate, song.LongestStepLength(kTrelkDefaultSampleRate));
    TrackSet tracks;
    int32 failed = -1;
    std::string why;
    ASSERT_TRUE(tracks.MakeSong(song, addOns, &failed, &why)) << why;
    Timeline timeline;
    compile_song(song, &timeline);
    SongEngine engine(timeline, tracks.Tracks());
    std::vector<float> left(1024), right(1024);
    int64_t rendered = 0;
    while (int64_t frames = engine.Render(left.data(), right.data(), 1024))
        rendered += frames;
    EXPECT_GT(rendered, 0);
    EXPECT_FALSE(DisplayLibraryMapped());
}

} // namespace
