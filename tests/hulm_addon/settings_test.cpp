// The wrapper's factory: the catalogue its first instance builds, finding
// instruments by file name, the three settings keys and what happens to
// settings the track cannot apply, and the legacy block.
//
// Each test builds a catalogue of its own from a folder of links to test
// instruments: the catalogue global is cleared first, as in a process that
// has made no factory yet. The probe program of the build tree probes the
// candidates; the user's cache is left alone.

#include <gtest/gtest.h>

#include <File.h>
#include <List.h>
#include <Message.h>
#include <Path.h>
#include <TrackManager.h>

#include "HulmPanel.h"
#include "HulmTrackBoost.h"
#include "TestFolder.h"
#include "WPlugWindow.h"
#include "wrapper_support.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives the message as its flattened bytes, so that two messages can be compared whole with one
// EXPECT_EQ: what code, field names, types and values. A failed Flatten marks the test as failed
// but still returns the buffer.
std::string
flat(const BMessage& message)
{
    // Flatten writes into the caller's buffer and does not grow it, so the string gets its full
    // size first.
    std::string bytes(size_t(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    return bytes;
}

// Lists the field names in index order. The loop ends at the first index GetInfo refuses, so an
// empty message gives an empty list. Callers compare the order too.
std::vector<std::string>
field_names(const BMessage& message)
{
    std::vector<std::string> names;
    char* name = NULL;
    type_code type;
    for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; i++)
        names.push_back(name);
    return names;
}

// Gives each test a folder with three instruments and no catalogue. The first Factory() call
// builds the catalogue from what the folder holds then, so a test that needs a further link must
// make it before that call.
class WrapperSettings : public testing::Test {
protected:
    void SetUp() override
    {
        // Both variables have to be in place before the first factory is constructed, since the
        // candidates are probed while it builds the catalogue. The last argument 1 replaces values
        // inherited from the environment.
        setenv("TRELK_VSTI_CACHE", "off", 1);
        setenv("TRELK_VSTI_PROBE", TRELK_BINARY_DIR "/trelk-vsti-probe", 1);
        // No catalogue yet, as in a fresh process.
        vst_list = NULL;
        Link("ti_3params", "ti_3params.so");
        Link("ti_chunks", "ti_chunks.so");
        // symlink does not create parent folders, so "more" must exist before the next link. The
        // instrument in it shows that the catalogue also takes in subfolders.
        ASSERT_EQ(mkdir((fFolder / "more").c_str(), 0755), 0);
        Link("ti_synth", "more/ti_synth.so");
        TrackManager::Get()->SetDirectoryOverride("VSTi", fFolder.Path().c_str());
    }

    // As the host would at its end: the panels and the catalogue go.
    void TearDown() override
    {
        // The panels are deleted by hand, while the factories that hold the pointers to them still
        // exist, and before the catalogue they point to.
        for (std::unique_ptr<HulmTrackBoost>& factory : fFactories)
            delete factory->panel;
        fFactories.clear();
        // BList holds bare pointers and does not delete what they point to, so the entries go
        // first, cast back to their type, then the list. The NULL check covers a test that ended
        // before it made a factory.
        for (int32 i = 0; vst_list != NULL && i < vst_list->CountItems(); i++)
            delete static_cast<PlugInEntry*>(vst_list->ItemAt(i));
        delete vst_list;
        vst_list = NULL;
    }

    // The link's name is free of the instrument's own, so a test can offer one instrument under
    // another file name. A failed ASSERT leaves only this helper; the caller carries on with the
    // test marked as failed.
    void Link(const char* instrument, const std::string& name)
    {
        ASSERT_EQ(symlink(test_instrument_path(instrument).c_str(), (fFolder / name).c_str()), 0);
    }

    // The fixture keeps ownership. The returned pointer stays valid when later calls grow the
    // vector, because the vector moves the unique_ptrs and not the factories.
    HulmTrackBoost* Factory()
    {
        fFactories.push_back(std::make_unique<HulmTrackBoost>());
        return fFactories.back().get();
    }

    std::unique_ptr<SpecialTrack> Track(HulmTrackBoost* factory, const char* name = "Lead")
    {
        // getTrack makes a new track on each call and the caller owns it; the unique_ptr deletes
        // it at the end of the test body, before TearDown removes panels and factories.
        std::unique_ptr<SpecialTrack> track(static_cast<SpecialTrack*>(factory->getTrack()));
        track->SetName(name);
        return track;
    }

    // A track given the instrument of that file name, as a song names it.
    std::unique_ptr<SpecialTrack> TrackPlaying(HulmTrackBoost* factory, const char* fileName)
    {
        std::unique_ptr<SpecialTrack> track = Track(factory);
        // The file name alone is enough to load an instrument; without a preset or window field
        // there is no saved sound or placement to restore.
        BMessage choice;
        choice.AddString("plugin_name", fileName);
        factory->LoadTrackSettings(track.get(), &choice);
        return track;
    }

    TestFolder fFolder;
    std::vector<std::unique_ptr<HulmTrackBoost>> fFactories;
};

TEST_F(WrapperSettings, TheFirstFactoryBuildsTheCatalogueAndTheNextShareIt)
{
    // The capture spans both constructors, and the exact comparison below allows the line once: a
    // second catalogue build would print it again.
    testing::internal::CaptureStdout();
    HulmTrackBoost* first = Factory();
    HulmTrackBoost* second = Factory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "__ creating VSTi list..\n");

    ASSERT_NE(vst_list, nullptr);
    // Two links at the top of the folder and one in "more".
    EXPECT_EQ(vst_list->CountItems(), 3);
    EXPECT_STREQ(BPath(&boost_ref).Path(), fFolder.Path().c_str());
    EXPECT_EQ(first->panel->catalogue, vst_list);
    EXPECT_EQ(second->panel->catalogue, vst_list);
    // The list is shared, but each factory has a panel of its own.
    EXPECT_NE(first->panel, second->panel);
    EXPECT_EQ(first->getPanel(), first->panel);
    EXPECT_EQ(first->getPanel(), first->getPanel());
    EXPECT_STREQ(first->name, "VSTi Wrap  ");
    EXPECT_EQ(first->model, 10);

    std::unique_ptr<SpecialTrack> a = Track(first);
    std::unique_ptr<SpecialTrack> b = Track(first);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->getHulm(), nullptr);
    EXPECT_EQ(a->getModel(), first->model);
}

TEST_F(WrapperSettings, FindVSTiMatchesWholeFileNamesFirstInCatalogueOrder)
{
    // Now two files are called ti_synth.so, this one and the one in "more", and the catalogue has
    // four entries.
    Link("ti_synth_replacing", "ti_synth.so");
    HulmTrackBoost* factory = Factory();
    ASSERT_EQ(vst_list->CountItems(), 4);
    // The expected index comes from walking the catalogue here, so the test does not depend on
    // which of the two files is listed first.
    int first = -1;
    for (int32 i = 0; i < vst_list->CountItems() && first < 0; i++) {
        if (strcmp(BPath(&static_cast<PlugInEntry*>(vst_list->ItemAt(i))->ref).Leaf(),
                "ti_synth.so") == 0)
            first = i;
    }
    EXPECT_EQ(factory->FindVSTi("ti_synth.so"), first);
    EXPECT_GE(factory->FindVSTi("ti_chunks.so"), 0);
    // None of these is a whole file name in the catalogue: other case, no suffix, a folder in
    // front, empty, and a label instead of a file name.
    for (const char* name : {"TI_SYNTH.SO", "ti_synth", "more/ti_synth.so", "", "Test Synth"})
        EXPECT_EQ(factory->FindVSTi(name), -1) << name;
    EXPECT_EQ(factory->FindVSTi(NULL), -1);
}

TEST_F(WrapperSettings, ATrackWithoutInstrumentSavesNothing)
{
    HulmTrackBoost* factory = Factory();
    std::unique_ptr<SpecialTrack> track = Track(factory);
    BMessage settings;
    factory->SaveTrackSettings(track.get(), &settings);
    // Not even an empty plugin_name is written. Loading this empty message next must leave the
    // track without instrument and window.
    EXPECT_EQ(settings.CountNames(B_ANY_TYPE), 0);
    factory->LoadTrackSettings(track.get(), &settings);
    EXPECT_EQ(track->getHulm(), nullptr);
    EXPECT_EQ(track->getWin(), nullptr);
}

TEST_F(WrapperSettings, SaveThenLoadRestoresInstrumentSoundAndWindowPlacement)
{
    HulmTrackBoost* factory = Factory();
    std::unique_ptr<SpecialTrack> track = TrackPlaying(factory, "ti_3params.so");
    ASSERT_NE(track->getHulm(), nullptr);
    AEffect* effect = track->getHulm()->fEffect;
    ASSERT_NE(effect, nullptr);
    // Set on the effect itself, so the saved preset has to be read from the instrument. 0.75 has
    // an exact binary form, which lets the restored value be compared with EXPECT_EQ.
    effect->setParameter(effect, 1, 0.75f);
    WPlugWindow* window = track->getWin();
    // The window runs in its own thread, so its lock is held while it is moved or its frame is
    // read.
    ASSERT_TRUE(window->Lock());
    window->MoveTo(140, 90);
    window->Unlock();

    BMessage settings;
    testing::internal::CaptureStdout();
    factory->SaveTrackSettings(track.get(), &settings);
    std::string printed = testing::internal::GetCapturedStdout();
    // Compares names and order, so an additional field fails the test as well.
    EXPECT_EQ(field_names(settings),
        (std::vector<std::string>{"plugin_name", "instrument_preset", "window_settings"}));
    BMessage preset;
    ASSERT_EQ(settings.FindMessage("instrument_preset", &preset), B_OK);
    EXPECT_GT(preset.CountNames(B_ANY_TYPE), 0);
    EXPECT_FALSE(printed.empty()) << "the preset is printed";
    EXPECT_NE(printed.find("floats"), std::string::npos) << printed;

    std::unique_ptr<SpecialTrack> again = Track(factory, "Copy");
    factory->LoadTrackSettings(again.get(), &settings);
    ASSERT_NE(again->getHulm(), nullptr);
    EXPECT_STREQ(again->getHulm()->fName.String(), "ti_3params.so");
    AEffect* restored = again->getHulm()->fEffect;
    EXPECT_EQ(restored->getParameter(restored, 1), 0.75f);
    // The track loaded from settings publishes its instrument's knobs.
    std::vector<std::string> knobs;
    for (const PublishedKnob& knob : TrelkHost::Get()->KnobsOf(again.get()))
        knobs.push_back(knob.name);
    // The second parameter has an empty name but still takes its place in the list, so a knob's
    // position matches its parameter number.
    EXPECT_EQ(knobs, (std::vector<std::string>{"P 0", "", "P 2"}));
    ASSERT_TRUE(again->getWin()->Lock());
    EXPECT_EQ(again->getWin()->Frame().LeftTop(), BPoint(140, 90));
    again->getWin()->Unlock();
    // Settings that could be applied are not kept on the track; the next save is made from the
    // instrument.
    EXPECT_EQ(again->KeptSettings(), nullptr);
}

// Settings naming an instrument the catalogue does not have change the
// track in nothing, the host is told, and a track without an instrument
// of its own writes them back as they came until it is given one.
TEST_F(WrapperSettings, AnUnknownInstrumentChangesNothingAndIsWrittenBackUnchanged)
{
    HulmTrackBoost* factory = Factory();
    // The what code is set so that the byte comparison further down also shows that it comes back.
    BMessage settings('Wrap');
    settings.AddString("plugin_name", "Missing-vst.so");
    BMessage preset;
    preset.AddFloat("floats", 0.5f);
    settings.AddMessage("instrument_preset", &preset);
    BMessage place;
    place.AddFloat("Xpos", 12);
    settings.AddMessage("window_settings", &place);

    std::unique_ptr<SpecialTrack> track = Track(factory, "Strings");
    // Records from here on. An empty list after the load means that no swap was begun, not even
    // one that was given up.
    HostMessages messages;
    testing::internal::CaptureStderr();
    factory->LoadTrackSettings(track.get(), &settings);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(track->getHulm(), nullptr);
    EXPECT_TRUE(messages.Sent().empty());
    EXPECT_NE(warning.find("\"Strings\""), std::string::npos) << warning;
    EXPECT_NE(warning.find("\"Missing-vst.so\""), std::string::npos) << warning;

    BMessage saved;
    factory->SaveTrackSettings(track.get(), &saved);
    EXPECT_EQ(flat(saved), flat(settings));

    // An instrument the user picks is the track's own from then on.
    BPath path(&static_cast<PlugInEntry*>(vst_list->ItemAt(factory->FindVSTi("ti_chunks.so")))->ref);
    // The loaded instrument takes the place of the kept settings, so the next save names
    // ti_chunks.so and no longer Missing-vst.so.
    track->LoadVSTi(path.Path());
    BMessage chosen;
    factory->SaveTrackSettings(track.get(), &chosen);
    BString name;
    ASSERT_EQ(chosen.FindString("plugin_name", &name), B_OK);
    EXPECT_EQ(name, "ti_chunks.so");

    // A track that plays an instrument keeps it, and saves it.
    testing::internal::CaptureStderr();
    // The same unknown settings again, but now the track has an instrument: they are not kept, and
    // the save matches the earlier one byte for byte.
    factory->LoadTrackSettings(track.get(), &settings);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(track->getHulm(), nullptr);
    EXPECT_STREQ(track->getHulm()->fName.String(), "ti_chunks.so");
    BMessage still;
    factory->SaveTrackSettings(track.get(), &still);
    EXPECT_EQ(flat(still), flat(chosen));
}

TEST_F(WrapperSettings, AnInstrumentThatDoesNotLoadKeepsTheSettings)
{
    HulmTrackBoost* factory = Factory();
    std::unique_ptr<SpecialTrack> source = TrackPlaying(factory, "ti_chunks.so");
    BMessage settings;
    factory->SaveTrackSettings(source.get(), &settings);

    // The add-on goes after the catalogue was made.
    ASSERT_EQ(unlink((fFolder / "ti_chunks.so").c_str()), 0);
    // The catalogue still lists the file, so the name is found and the failure comes later, when
    // the instrument is loaded. That is another path than the unknown name above.
    std::unique_ptr<SpecialTrack> track = Track(factory, "Pad");
    testing::internal::CaptureStderr();
    factory->LoadTrackSettings(track.get(), &settings);
    std::string warning = testing::internal::GetCapturedStderr();
    // The instrument object is installed even though loading failed; only its NULL fEffect tells.
    // Code that needs a working instrument has to check both.
    ASSERT_NE(track->getHulm(), nullptr);
    EXPECT_EQ(track->getHulm()->fEffect, nullptr);
    EXPECT_NE(warning.find("\"ti_chunks.so\""), std::string::npos) << warning;
    EXPECT_NE(warning.find("did not load"), std::string::npos) << warning;

    BMessage saved;
    factory->SaveTrackSettings(track.get(), &saved);
    EXPECT_EQ(flat(saved), flat(settings));
}

// A file holding a flattened configuration block, and its size.
std::string
legacy_block(const TestFolder& folder, const BMessage& config, off_t* size)
{
    // The text written behind the block shows where reading stops: a reader that took the whole
    // file would end at size + 5 instead of size.
    std::string bytes = flat(config);
    *size = off_t(bytes.size());
    return folder.Write("old-song", bytes + "after");
}

TEST_F(WrapperSettings, TheLegacyBlockIsReadOnlyForCode3000)
{
    HulmTrackBoost* factory = Factory();
    std::unique_ptr<SpecialTrack> track = Track(factory);
    BMessage config;
    config.AddInt32("current", 0);
    off_t size = 0;
    BFile file(legacy_block(fFolder, config, &size).c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);

    // The codes next to 3000 must be refused before anything is read. The position stays 0, which
    // the later call with code 3000 needs to find the block.
    for (long code : {0L, 2999L, 3001L}) {
        EXPECT_FALSE(factory->Load(track.get(), 0, &file, 0, code)) << code;
        EXPECT_EQ(file.Position(), 0) << code;
    }
    EXPECT_FALSE(factory->Load(track.get(), 0, NULL, 0, 3000));

    // No add-on called mdaJX10: refused, after the block was read.
    EXPECT_FALSE(factory->Load(track.get(), 0, &file, 0, 3000));
    // The block is consumed although the call returns false, so the file stands at the data that
    // follows it.
    EXPECT_EQ(file.Position(), size);
    EXPECT_EQ(track->getHulm(), nullptr);
}

TEST_F(WrapperSettings, TheLegacyBlockConfiguresTheOldInstrument)
{
    // The legacy block goes to the add-on with exactly this file name, without a suffix. The link
    // puts a test instrument there, and is made before the factory so that the catalogue has it.
    Link("ti_3params", "mdaJX10");
    HulmTrackBoost* factory = Factory();
    // An instrument outside any track, used only to produce a configuration with a known parameter
    // value.
    VSTInstrumentPlugin source(test_instrument_path("ti_3params").c_str());
    source.fEffect->setParameter(source.fEffect, 2, 0.125f);
    BMessage config;
    source.GetConfig(&config);
    off_t size = 0;
    BFile file(legacy_block(fFolder, config, &size).c_str(), B_READ_ONLY);

    std::unique_ptr<SpecialTrack> track = Track(factory);
    EXPECT_TRUE(factory->Load(track.get(), 0, &file, 0, 3000));
    EXPECT_EQ(file.Position(), size);
    ASSERT_NE(track->getHulm(), nullptr);
    // The name is that of the link, not of the file it leads to.
    EXPECT_STREQ(track->getHulm()->fName.String(), "mdaJX10");
    AEffect* effect = track->getHulm()->fEffect;
    EXPECT_EQ(effect->getParameter(effect, 2), 0.125f);
}

} // namespace
