// A keyboard's messages that are not notes reach a VST instrument played
// live: as trelk live sets it up, a wrapper track plays a test instrument,
// and the instrument's own log shows the MIDI events it was handed, in the
// order the keyboard sent them with the notes, on the notes' channel; a
// controller that --cc gives a parameter sets the parameter instead.
#include <AddOns.h>
#include <KeyboardSource.h>
#include <KnobControllers.h>
#include <Song.h>
#include <Message.h>
#include <TrackBoost.h>
#include <TrackManager.h>
#include <Tracks.h>
#include <TrelkHost.h>

#include <gtest/gtest.h>

#include "ProcessAddOns.h"
#include "TestFolder.h"
#include "TestInstrumentAccess.h"

#include <array>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The test instrument of two parameters, in a VSTi folder of the test's own
// with a cache of its own: the wrapper reads its folder as its factory is
// made, so this is set before any test loads the add-ons.
constexpr const char* kInstrument = "ti_2params";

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
    }
    void TearDown() override { fFolder.reset(); }

private:
    std::unique_ptr<TestFolder> fFolder;
};
::testing::Environment* const sInstruments
    = ::testing::AddGlobalTestEnvironment(new TestInstruments);

LiveMidiMessage message(int32 frame, uint8 status, uint8 data1, uint8 data2 = 0)
{
    const uint8 kind = status & 0xF0;
    return {frame, static_cast<uint8>(kind == 0xC0 || kind == 0xD0 ? 2 : 3),
        {status, data1, data2}};
}

TEST(VstKeyboard, TheKeyboardsMessagesReachTheInstrumentAsMidiEventsInOrderWithTheNotes)
{
    TestInstrumentLog log(kInstrument);
    ASSERT_TRUE(log.IsValid());
    TrackBoost* wrapper = process_add_ons().Find("VSTi Wrap");
    ASSERT_NE(wrapper, nullptr);
    TrackSet tracks;
    ASSERT_TRUE(tracks.Add(wrapper, "keys", 1.0f, 0.0f));
    Track* track = tracks.Tracks().front();
    BMessage settings;
    settings.AddString("plugin_name", (std::string(kInstrument) + ".so").c_str());
    wrapper->LoadTrackSettings(track, &settings);

    // --cc 20=param:1, read against the knobs the track published for its
    // instrument, as trelk live reads it.
    std::vector<ControllerKnob> parameters;
    std::string why;
    ASSERT_TRUE(controller_knobs("VSTi Wrap", TrelkHost::Get()->KnobsOf(track),
        {"20=param:1"}, &parameters, &why))
        << why;
    KeyboardSource keyboard(track, 120, 4, kTrelkDefaultSampleRate, nullptr);
    keyboard.PassMidi(parameters);

    const int32 mark = log.Mark();
    // From a keyboard on channel 3: bend, a note, sustain, pressure, a
    // program change (which selects the program instead of being passed
    // on), the mapped controller, and the note's release.
    const LiveMidiMessage kPlayed[] = {message(0, 0xE2, 0, 0x60), message(10, 0x92, 60, 100),
        message(20, 0xB2, 64, 127), message(30, 0xD2, 77), message(40, 0xC2, 2),
        message(50, 0xB2, 20, 127), message(60, 0x82, 60, 0)};
    std::vector<float> left(256), right(256);
    keyboard.Render(left.data(), right.data(), 256, 0, kPlayed,
        static_cast<int32>(std::size(kPlayed)));
    keyboard.Render(left.data(), right.data(), 256, 256, nullptr, 0);

    // What the instrument was handed, but what the wrapper adds of its
    // own: the all notes off it sends with a track's first note, the
    // velocity it gives a release, and the release of the last note it
    // repeats with the next note event.
    std::vector<std::array<uint8_t, 3>> received;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch)) {
        if (call.opcode != 25) // effProcessEvents
            continue;
        for (int32_t i = 0; i < call.numEvents && i < kTILoggedEvents; i++) {
            const uint8_t* bytes = call.midi[i];
            if (bytes[0] == 0xB0 && bytes[1] == 123)
                continue;
            const bool release = bytes[0] == 0x80;
            if (!release || received.empty() || received.back()[0] != 0x80)
                received.push_back({bytes[0], bytes[1], release ? uint8_t(0) : bytes[2]});
        }
    }
    const std::vector<std::array<uint8_t, 3>> expected = {{0xE0, 0, 0x60}, {0x90, 60, 100},
        {0xB0, 64, 127}, {0xD0, 77, 0}, {0x80, 60, 0}};
    EXPECT_EQ(received, expected);

    bool selected = false;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallDispatch))
        selected = selected || (call.opcode == 2 && call.value == 2); // effSetProgram
    EXPECT_TRUE(selected) << "the program change did not select program 2";

    bool set = false;
    for (const TestInstrumentCall& call : log.Calls(mark, kTICallSetParameter))
        set = set || (call.index == 1 && call.fvalue == 1.0f);
    EXPECT_TRUE(set) << "controller 20 did not set parameter 1 to 1";
    tracks.Clear();
}

} // namespace
