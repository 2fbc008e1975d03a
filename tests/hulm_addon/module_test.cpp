// The wrapper add-on as the host meets it: the built module loaded at run
// time beside the synth's, entered through main_plugin and driven only
// through the contract's virtual operations, with a simulated user at its
// panel.
//
// This program defines a SpecialTrack of its own and exports it, as a host
// process with another add-on's track class in its global scope would: the
// modules must keep using their own classes.
#include <Message.h>
#include <MenuField.h>
#include <Note.h>
#include <PlugPanel.h>
#include <String.h>
#include <Track.h>
#include <TrackBoost.h>
#include <TrackManager.h>
#include <TrelkHost.h>
#include <Window.h>
#include <image.h>

#include <gtest/gtest.h>

#include "TestFolder.h"
#include "TestInstrumentAccess.h"
#include "exported_symbols.h"
#include "simulated_user.h"
#include "watchdog.h"

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

int gImpostorTracks = 0;

class SpecialTrack : public Track {
public:
    SpecialTrack(const char*)
    {
        gImpostorTracks++;
        ResetName();
    }
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 99; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "impostor"; }
};

// Keeps the impostor's constructor in the program's exported symbols.
SpecialTrack* (*gMakeImpostor)(const char*) = [](const char* text) {
    return new SpecialTrack(text);
};

// The factories of the process, kept until it ends as the host keeps them.
TrackBoost* gFactories[3];

namespace {

const std::string kWrapperModule = TRELK_BUILD_ADDON_DIR "/Hulm.so";
const std::string kSynthModule = TRELK_BUILD_ADDON_DIR "/Zp140.so";

class AddOn {
public:
    explicit AddOn(const std::string& path)
    {
        fImage = load_add_on(path.c_str());
        void* symbol = NULL;
        if (fImage > 0
            && get_image_symbol(fImage, "main_plugin", B_SYMBOL_TYPE_TEXT, &symbol) == B_OK)
            fEntry = reinterpret_cast<main_plugin_func>(symbol);
    }
    // Kept loaded: the factories and their panels live until the process
    // ends, as on the host.

    image_id Image() const { return fImage; }
    main_plugin_func Entry() const { return fEntry; }

private:
    image_id fImage = -1;
    main_plugin_func fEntry = NULL;
};

TEST(WrapperModule, ExportsTheEntryPointAlone)
{
    std::string output;
    bool ok = false;
    std::map<std::string, std::string> exported = exported_symbols(kWrapperModule, &output, &ok);
    ASSERT_TRUE(ok) << output;
    EXPECT_EQ(exported, (std::map<std::string, std::string>{{"main_plugin", "T"}})) << output;

    AddOn addOn(kWrapperModule);
    ASSERT_GT(addOn.Image(), 0);
    ASSERT_NE(addOn.Entry(), nullptr);
    for (const char* hidden : {"_ZN14HulmTrackBoostC1Ev", "_ZN12SpecialTrackC1EPKc",
             "_ZTV12SpecialTrack", "vst_list", "boost_ref", "_Z11audioMasterP7AEffectiillPvf"}) {
        void* symbol = NULL;
        EXPECT_EQ(get_image_symbol(addOn.Image(), hidden, B_SYMBOL_TYPE_ANY, &symbol),
            B_MISSING_SYMBOL)
            << hidden;
    }
}

// The user's choice in the panel's instrument menu.
BMenu*
instrument_menu(PlugPanel* panel)
{
    BMenu* menu = NULL;
    BView* toolbar = panel->ChildAt(0);
    for (int32 i = 0; toolbar != NULL && i < toolbar->CountChildren() && menu == NULL; i++) {
        if (BMenuField* field = dynamic_cast<BMenuField*>(toolbar->ChildAt(i)))
            menu = field->Menu();
    }
    return menu;
}

TEST(WrapperModule, LoadsBesideTheSynthAndPlaysBothKinds)
{
    Watchdog watchdog;
    TestFolder folder;
    ASSERT_EQ(symlink(test_instrument_path("ti_synth").c_str(), (folder / "ti_synth.so").c_str()),
        0);
    setenv("TRELK_VSTI_CACHE", "off", 1);
    TrackManager::Get()->SetDirectoryOverride("VSTi", folder.Path().c_str());

    AddOn synth(kSynthModule);
    AddOn wrapper(kWrapperModule);
    ASSERT_NE(synth.Entry(), nullptr);
    ASSERT_NE(wrapper.Entry(), nullptr);
    // The factories stay for the life of the process, as the host keeps
    // them.
    TrackBoost* synthFactory = synth.Entry()();
    testing::internal::CaptureStdout();
    TrackBoost* wrapperFactory = wrapper.Entry()();
    TrackBoost* secondWrapper = wrapper.Entry()();
    gFactories[0] = synthFactory;
    gFactories[1] = wrapperFactory;
    gFactories[2] = secondWrapper;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "__ creating VSTi list..\n");
    ASSERT_NE(wrapperFactory, nullptr);
    EXPECT_NE(secondWrapper, wrapperFactory);
    EXPECT_STREQ(wrapperFactory->name, "VSTi Wrap  ");
    EXPECT_EQ(wrapperFactory->model, 10);
    EXPECT_STREQ(synthFactory->name, "Zp140");

    Track* lead = wrapperFactory->getTrack();
    Track* bass = synthFactory->getTrack();
    EXPECT_EQ(gImpostorTracks, 0) << "a module built this program's SpecialTrack";
    EXPECT_STREQ(lead->getPreferredName(), "VSTi Wrap");
    EXPECT_EQ(lead->getModel(), 10);
    EXPECT_STREQ(bass->getPreferredName(), "Zp140");
    lead->SetName("Lead");

    // The user picks the instrument in the wrapper's panel.
    PlugPanel* panel = wrapperFactory->getPanel();
    BWindow* window = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    window->AddChild(panel);
    window->Show();
    panel->Reset(lead);
    EXPECT_STREQ(window->Title(), "TrackInfo - Lead");
    BMenu* menu = instrument_menu(panel);
    ASSERT_NE(menu, nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(simulated_user::Choose(window, menu, "Test Synth"), B_OK);
    testing::internal::GetCapturedStdout();

    BMessage settings;
    testing::internal::CaptureStdout();
    wrapperFactory->SaveTrackSettings(lead, &settings);
    testing::internal::GetCapturedStdout();
    BString name;
    ASSERT_EQ(settings.FindString("plugin_name", &name), B_OK);
    EXPECT_EQ(name, "ti_synth.so");

    // Both tracks render into the same host buffers.
    const long frames = 512;
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    float* buffers[2] = {left.data(), right.data()};
    lead->gainA = lead->gainB = 1.0f;
    bass->Message(SM_STEP_LENGTH, 5512.0f);
    Note note(45, 1.0f);
    bass->newVoice(&note, 0);
    TrelkHost::Get()->EnterAudio();
    lead->Process(buffers, frames, 0);
    std::vector<float> wrapperOnly = left;
    bass->Process(buffers, frames, 0);
    TrelkHost::Get()->LeaveAudio();
    EXPECT_EQ(wrapperOnly, std::vector<float>(frames, 1.0f / 64));
    EXPECT_NE(left, wrapperOnly) << "the synth added its note";

    panel->Reset(NULL);
    EXPECT_EQ(simulated_user::RunOnThread(window, [panel] { panel->RemoveSelf(); }), B_OK);
    ASSERT_TRUE(window->Lock());
    window->Quit();
    delete lead;
    delete bass;
}

} // namespace
