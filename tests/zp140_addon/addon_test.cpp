// The synth add-on as the host meets it: the built module loaded at run
// time, entered through main_plugin, and driven only through the contract's
// virtual operations, with a simulated user at the panel.
//
// This program defines a SpecialTrack of its own and exports it, as a host
// process that has another add-on's track class in its global scope would:
// the module must keep using its own class.
#include <BPot.h>
#include <Message.h>
#include <Note.h>
#include <PlugPanel.h>
#include <Track.h>
#include <TrackBoost.h>
#include <Window.h>
#include <image.h>

#include <gtest/gtest.h>

#include "exported_symbols.h"
#include "simulated_user.h"
#include "sound.h"
#include "watchdog.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Another add-on's track class under the same name. Were the module's
// references to its SpecialTrack resolved through the process's global
// symbols, they would land here.
int gImpostorTracks = 0;

class SpecialTrack : public Track {
public:
    SpecialTrack();
    ~SpecialTrack() override;
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 10; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override;
};

SpecialTrack::SpecialTrack()
{
    gImpostorTracks++;
    ResetName();
}

SpecialTrack::~SpecialTrack()
{
}

const char* SpecialTrack::getPreferredName()
{
    return "impostor";
}

namespace {

const char* const kModulePath = TRELK_BUILD_ADDON_DIR "/Zp140.so";

// The module loaded as the host loads it.
class AddOn {
public:
    AddOn()
    {
        fImage = load_add_on(kModulePath);
        if (fImage <= 0)
            return;
        void* symbol = NULL;
        if (get_image_symbol(fImage, "main_plugin", B_SYMBOL_TYPE_TEXT, &symbol) == B_OK)
            fEntry = reinterpret_cast<main_plugin_func>(symbol);
    }

    ~AddOn()
    {
        if (fImage > 0) {
            EXPECT_EQ(unload_add_on(fImage), B_OK);
        }
    }

    image_id Image() const { return fImage; }
    main_plugin_func Entry() const { return fEntry; }

private:
    image_id fImage = -1;
    main_plugin_func fEntry = NULL;
};

// A host window showing one add-on's panel; it takes the panel out again
// before it goes, since the panel is the add-on's.
class PanelWindow {
public:
    explicit PanelWindow(PlugPanel* panel) : fPanel(panel)
    {
        fWindow = new BWindow(BRect(100, 100, 300, 350), "host", B_TITLED_WINDOW, 0);
        fWindow->AddChild(panel);
        fWindow->Show();
    }

    ~PanelWindow()
    {
        EXPECT_EQ(simulated_user::RunOnThread(fWindow, [this] { fPanel->RemoveSelf(); }), B_OK);
        if (fWindow->Lock())
            fWindow->Quit();
    }

    BWindow* Window() const { return fWindow; }

    // The knobs as a user finds them: the view inside the panel, in the
    // order they sit in it.
    std::vector<BPot*> Knobs() const
    {
        std::vector<BPot*> knobs;
        EXPECT_EQ(simulated_user::RunOnThread(fWindow,
                      [&] {
                          BView* view = fPanel->ChildAt(0);
                          for (int32 i = 0; view != NULL && i < view->CountChildren(); i++) {
                              if (BPot* knob = dynamic_cast<BPot*>(view->ChildAt(i)))
                                  knobs.push_back(knob);
                          }
                      }),
            B_OK);
        return knobs;
    }

    std::vector<int32> Shown() const
    {
        std::vector<int32> values;
        std::vector<BPot*> knobs = Knobs();
        EXPECT_EQ(simulated_user::RunOnThread(fWindow,
                      [&] {
                          for (BPot* knob : knobs)
                              values.push_back(knob->Value());
                      }),
            B_OK);
        return values;
    }

private:
    PlugPanel* fPanel;
    BWindow* fWindow;
};

Sound Settings(TrackBoost* factory, Track* track)
{
    BMessage settings;
    factory->SaveTrackSettings(track, &settings);
    return SoundFromSettings(settings);
}

// A few blocks of one note, the host's way: step length, note, blocks.
std::vector<float> Render(Track* track)
{
    track->Message(SM_STEP_LENGTH, 8820.0f);
    Note note(45, 1.0f);
    track->newVoice(&note, 0);
    std::vector<float> left(256 * 16, 0.0f), right(256 * 16, 0.0f);
    for (int block = 0; block < 16; block++) {
        float* buffers[2] = {left.data(), right.data()};
        track->Process(buffers, 256, block * 256);
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(Zp140Module, ExportsTheEntryPointAlone)
{
    std::string output;
    bool ok = false;
    std::map<std::string, std::string> exported = exported_symbols(kModulePath, &output, &ok);
    ASSERT_TRUE(ok) << output;
    EXPECT_EQ(exported, (std::map<std::string, std::string>{{"main_plugin", "T"}})) << output;

    // The loader agrees: the factory's and the track's symbols are not to
    // be found from outside.
    AddOn addOn;
    ASSERT_GT(addOn.Image(), 0);
    ASSERT_NE(addOn.Entry(), nullptr);
    for (const char* hidden : {"_ZN12ZPTrackBoostC1Ev", "_ZN12SpecialTrackC1Ev",
             "_ZTV12SpecialTrack", "_ZTV8TBWindow", "yellow"}) {
        void* symbol = NULL;
        EXPECT_EQ(get_image_symbol(addOn.Image(), hidden, B_SYMBOL_TYPE_ANY, &symbol),
            B_MISSING_SYMBOL)
            << hidden;
    }
}

TEST(Zp140Module, TheHostDrivesItEndToEnd)
{
    Watchdog watchdog;
    AddOn addOn;
    ASSERT_GT(addOn.Image(), 0) << kModulePath;
    ASSERT_NE(addOn.Entry(), nullptr);

    TrackBoost* factory = addOn.Entry()();
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->name, "Zp140");
    EXPECT_EQ(factory->model, 1);

    Track* track = factory->getTrack();
    Track* copy = factory->getTrack();
    Track* fresh = factory->getTrack();
    ASSERT_NE(track, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(track->getPreferredName(), "Zp140");
    EXPECT_EQ(track->getModel(), 1);
    EXPECT_EQ(gImpostorTracks, 0) << "the module built this program's SpecialTrack";

    PlugPanel* panel = factory->getPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(factory->getPanel(), panel);
    {
        PanelWindow window(panel);
        track->SetName("Acid");
        panel->Reset(track);
        EXPECT_STREQ(window.Window()->Title(), "TrackInfo - Acid");
        EXPECT_EQ(panel->track, track);
        EXPECT_EQ(window.Shown(), (std::vector<int32>{0, 0, 0, 0, 0, 0, 0, 0}));

        // The user turns every knob: tune, cutoff, reso, EnvMod, decay,
        // delay, feedback, dist.
        const std::vector<BPot*> knobs = window.Knobs();
        ASSERT_EQ(knobs.size(), 8u);
        const int32 turns[8] = {-5, 100, 120, 90, 40, 64, 32, 50};
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(simulated_user::Turn(knobs[i], turns[i]), B_OK);
        EXPECT_EQ(Settings(factory, track),
            (Sound{0.78125f, 0.9375f, 0.703125f, 0.3125f, 0.5f, 0.25f, 19200.0f, -5}));

        // What the knobs set is what the song keeps: a track given the
        // saved settings sounds exactly like the one the user tuned, and
        // both unlike a new track.
        BMessage settings;
        factory->SaveTrackSettings(track, &settings);
        factory->LoadTrackSettings(copy, &settings);
        const std::vector<float> tuned = Render(track);
        float peak = 0.0f;
        for (float sample : tuned)
            peak = std::max(peak, std::fabs(sample));
        EXPECT_GT(peak, 0.01f) << "the tuned track must sound";
        EXPECT_EQ(Render(copy), tuned);
        EXPECT_NE(Render(fresh), tuned);

        // Bound to the loaded copy, the panel shows the same knobs.
        panel->Reset(copy);
        EXPECT_EQ(window.Shown(), (std::vector<int32>{-5, 100, 120, 90, 40, 64, 32, 50}));
        panel->Reset(NULL);
    }

    // The host's order: its tracks, then the panel and the factory, which
    // the add-on leaves to it, and the image last.
    delete track;
    delete copy;
    delete fresh;
    delete panel;
    delete factory;
    EXPECT_EQ(gImpostorTracks, 0);
}

TEST(Zp140Module, TwoFactoriesShareNothing)
{
    Watchdog watchdog;
    AddOn addOn;
    ASSERT_NE(addOn.Entry(), nullptr);
    TrackBoost* first = addOn.Entry()();
    TrackBoost* second = addOn.Entry()();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    PlugPanel* firstPanel = first->getPanel();
    PlugPanel* secondPanel = second->getPanel();
    ASSERT_NE(firstPanel, secondPanel) << "one panel per factory";

    Track* firstTrack = first->getTrack();
    Track* secondTrack = second->getTrack();
    {
        PanelWindow firstWindow(firstPanel);
        PanelWindow secondWindow(secondPanel);
        firstPanel->Reset(firstTrack);
        secondPanel->Reset(secondTrack);

        ASSERT_EQ(simulated_user::Turn(firstWindow.Knobs()[1], 64), B_OK);
        ASSERT_EQ(simulated_user::Turn(secondWindow.Knobs()[7], 128), B_OK);
        Sound firstSound;
        firstSound.cutoff = 0.5f;
        Sound secondSound;
        secondSound.distDepth = 49152.0f;
        EXPECT_EQ(Settings(first, firstTrack), firstSound);
        EXPECT_EQ(Settings(second, secondTrack), secondSound);
        EXPECT_EQ(firstWindow.Shown(), (std::vector<int32>{0, 64, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(secondWindow.Shown(), (std::vector<int32>{0, 0, 0, 0, 0, 0, 0, 128}));

        // Either factory reads what the other wrote.
        BMessage settings;
        first->SaveTrackSettings(firstTrack, &settings);
        second->LoadTrackSettings(secondTrack, &settings);
        EXPECT_EQ(Settings(second, secondTrack), firstSound);

        firstPanel->Reset(NULL);
        secondPanel->Reset(NULL);
    }
    delete firstTrack;
    delete secondTrack;
    delete firstPanel;
    delete secondPanel;
    delete first;
    delete second;
}

} // namespace
