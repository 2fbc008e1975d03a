// The trelk program's play and live commands against a JACK server of the
// test's own (dummy backend), with a test client that listens to trelk's
// outputs and plays into its MIDI input: what is heard is what `render
// --block-size` writes, notes sound at their pitches, knobs turned by
// control changes sound as the panel's do, the recording is what went out,
// and Ctrl-C ends with every note released. Where the rate matters, the
// cases run on servers at 44100 and at 48000 Hz, and the tracks are shown
// to be made for the server's rate.
#include <AddOns.h>
#include <BPot.h>
#include <ExitCodes.h>
#include <PlugPanel.h>
#include <Song.h>
#include <SynthMessage.h>
#include <Track.h>
#include <TrackBoost.h>
#include <Tracks.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "JackProbe.h"
#include "JackServer.h"
#include "ProcessAddOns.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "simulated_user.h"
#include "watchdog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

namespace {

constexpr int kPeriod = 256;

// The program with the build's add-ons, unless the case names a folder.
RunResult trelk(std::vector<std::string> args, std::function<void(pid_t)> whileRunning = nullptr)
{
    if (std::find(args.begin(), args.end(), "--add-ons") == args.end())
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    RunOptions options;
    options.timeoutSeconds = 60;
    options.whileRunning = std::move(whileRunning);
    return run_program(TRELK_PROGRAM, args, options);
}

double zp140_frequency(int note)
{
    return 55.0 * std::pow(2.0, (note - 57) / 12.0);
}

// A short song of one Zp140 track with its knobs open, so that every note
// is heard: at 150 BPM, a bar of silence (the test client connects to
// trelk in it), two bars of notes, a silent bar and one more of notes, and
// half a second of tail.
const char* kSong = R"({
  "format": "trelk-song", "version": 1, "tempo": 150, "tail": 0.5,
  "tracks": [{"name": "bass", "kind": "Zp140",
    "settings": {"fields": {"ZP_cutoff": {"float": 0.5}, "ZP_resonance": {"float": 0.6},
      "ZP_envmod": {"float": 0.5}, "ZP_decay": {"float": 0.4}, "ZP_delay": {"float": 0.3},
      "ZP_feedback": {"float": 0.4}}},
    "patterns": {"a": "C4 C4 C5~ C4 | . D#4 C4 - | G3 . C4~ A#3 | C4 - . G4"}}],
  "arrangement": [{"length": 16}, {"play": {"bass": "a"}, "repeat": 2}, {"length": 16},
    {"play": {"bass": "a"}}]
})";

// The first frame of either channel above silence.
int64_t first_sound(const std::vector<float>& left, const std::vector<float>& right)
{
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] != 0.0f || right[i] != 0.0f)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// Where the frames [at, at + length) of needle first appear in haystack, or
// -1: the place a capture that began late starts in a recording.
int64_t locate(const std::vector<float>& haystack, const std::vector<float>& needle, int64_t at,
    int64_t length)
{
    for (int64_t k = 0; k + length <= static_cast<int64_t>(haystack.size()); k++) {
        if (std::equal(needle.begin() + at, needle.begin() + at + length, haystack.begin() + k))
            return k;
    }
    return -1;
}

// Frames from each one's first sound on that differ, over count frames.
int64_t differences(const std::vector<float>& a, int64_t aStart, const std::vector<float>& b,
    int64_t bStart, int64_t count)
{
    int64_t differ = 0;
    for (int64_t i = 0; i < count; i++)
        differ += a[aStart + i] != b[bStart + i];
    return differ;
}

class LiveProgram : public ::testing::Test {
protected:
    JackServer server{kPeriod};
    TestFolder folder;
    // Generous: the sanitizer builds run trelk several times slower.
    Watchdog watchdog{120};
};

// The same on a server at the rate of the case.
class LiveProgramAt : public ::testing::TestWithParam<int> {
protected:
    const int rate = GetParam();
    JackServer server{kPeriod, rate};
    TestFolder folder;
    Watchdog watchdog{120};
};

INSTANTIATE_TEST_SUITE_P(Rates, LiveProgramAt, ::testing::Values(44100, 48000),
    [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST_P(LiveProgramAt, PlayIsHeardAsRenderWritesIt)
{
    ASSERT_TRUE(server.Ready());
    const std::string song = folder.Write("song.json", kSong);
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    bool connected = false, playbackConnected = false;
    RunResult played = trelk({"play", song}, [&](pid_t) {
        if (!probe.WaitForPort("trelk:out_2"))
            return;
        connected = probe.ConnectTo("trelk", false);
        // trelk connects its outputs once it runs, just after making them.
        jack_port_t* out = jack_port_by_name(probe.Client(), "trelk:out_1");
        for (int i = 0; i < 500 && out != nullptr && !playbackConnected; i++) {
            playbackConnected = jack_port_connected_to(out, "system:playback_1");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ASSERT_EQ(played.exitCode, kExitOK) << played.err;
    ASSERT_TRUE(connected);
    EXPECT_TRUE(playbackConnected);
    EXPECT_NE(played.out.find(" at " + std::to_string(rate) + " Hz in 256-frame blocks, "),
        std::string::npos)
        << played.out;

    const std::string rateText = std::to_string(rate);
    RunResult rendered = trelk({"render", song, "-o", folder / "song.wav", "--block-size",
        std::to_string(kPeriod), "-b", "float", "-q", "--rate", rateText});
    ASSERT_EQ(rendered.exitCode, kExitOK) << rendered.err;
    Audio reference = read_audio(folder / "song.wav");
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(reference.sampleRate, rate);

    const std::vector<float> left = probe.Left(), right = probe.Right();
    const int64_t heard = first_sound(left, right);
    const int64_t written = first_sound(reference.left, reference.right);
    ASSERT_GE(heard, 0);
    ASSERT_GE(written, 0);
    // The whole song was heard, tail included.
    const int64_t count = reference.frames - written;
    ASSERT_GE(static_cast<int64_t>(left.size()) - heard, count);
    EXPECT_EQ(differences(left, heard, reference.left, written, count), 0);
    EXPECT_EQ(differences(right, heard, reference.right, written, count), 0);

    // Rendered in other blocks, the synth sounds otherwise: the equality
    // above is that of the blocks, not of any two renders.
    rendered = trelk(
        {"render", song, "-o", folder / "other.wav", "-b", "float", "-q", "--rate", rateText});
    Audio other = read_audio(folder / "other.wav");
    ASSERT_TRUE(other.ok);
    EXPECT_GT(differences(other.left, first_sound(other.left, other.right), reference.left,
                  written, count),
        0);
}

TEST_F(LiveProgram, PlayFromABarStartsThereAndTheRecordingIsWhatWentOut)
{
    ASSERT_TRUE(server.Ready());
    const std::string song = folder.Write("song.json", kSong);
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    bool connected = false;
    RunResult played = trelk({"play", song, "--from", "4", "--no-connect", "--record",
                                 folder / "take.wav"},
        [&](pid_t) {
            connected = probe.WaitForPort("trelk:out_2") && probe.ConnectTo("trelk", false);
        });
    ASSERT_EQ(played.exitCode, kExitOK) << played.err;
    ASSERT_TRUE(connected);
    Audio take = read_audio(folder / "take.wav");
    ASSERT_TRUE(take.ok);
    // Bars 4 and 5 of 5 and the tail: 32 steps of 4410 frames and 22050
    // frames, in whole blocks.
    const int64_t expected = 32 * 4410 + 22050;
    EXPECT_GE(take.frames, expected);
    EXPECT_LT(take.frames, expected + kPeriod);

    // Bar 4 rings with the echoes of bar 3, so the take sounds from its
    // first frame, before the test client could listen: the capture is
    // found in the take. The test client connects to the two outputs one
    // after the other while trelk plays, so on a busy machine a block may
    // pass between them: the capture counts from where both are heard.
    const std::vector<float> left = probe.Left(), right = probe.Right();
    const int64_t heard = std::max(first_sound(left, left), first_sound(right, right));
    ASSERT_GE(heard, 0);
    ASSERT_GE(static_cast<int64_t>(left.size()), heard + 1024);
    const int64_t recorded = locate(take.left, left, heard, 1024);
    ASSERT_GE(recorded, 0);
    const int64_t count = take.frames - recorded;
    ASSERT_GE(static_cast<int64_t>(left.size()) - heard, count);
    EXPECT_EQ(differences(left, heard, take.left, recorded, count), 0);
    EXPECT_EQ(differences(right, heard, take.right, recorded, count), 0);

    // A bar the song does not have is refused before anything plays.
    RunResult beyond = trelk({"play", song, "--from", "6"});
    EXPECT_EQ(beyond.exitCode, kExitUsage);
    EXPECT_NE(beyond.err.find("has 5 bars"), std::string::npos) << beyond.err;
}

TEST_P(LiveProgramAt, LiveNotesSoundAtTheirPitchesAndCtrlCReleasesTheLast)
{
    ASSERT_TRUE(server.Ready());
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    // The last is high, so that a short window holds a whole period of it.
    const int notes[] = {57, 69, 105};
    RunResult live = trelk({"live", "--track", "Zp140", "--no-connect", "--record",
                               folder / "take.wav", "--cc", "74=cutoff"},
        [&](pid_t pid) {
            if (!probe.WaitForPort("trelk:midi_in") || !probe.ConnectTo("trelk", true))
                return;
            // The panel's knobs start closed: open the filter first.
            probe.Send(0xB0, 74, 100);
            probe.Send(0xB0, 71, 40);
            probe.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int note : notes) {
                probe.Send(0x90, static_cast<unsigned char>(note), 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            // The last note is still held when Ctrl-C comes.
            probe.Flush();
            kill(pid, SIGINT);
        });
    ASSERT_EQ(live.exitCode, kExitOK) << live.err;
    EXPECT_NE(live.out.find(" xrun"), std::string::npos) << live.out;

    Audio take = read_audio(folder / "take.wav");
    ASSERT_TRUE(take.ok);
    EXPECT_EQ(take.sampleRate, rate);
    const int64_t start = first_sound(take.left, take.right);
    ASSERT_GE(start, 0);
    // Each note sounds for about 400 ms; its middle 200 ms give its pitch.
    const int64_t noteFrames = rate * 4 / 10;
    for (size_t i = 0; i < std::size(notes); i++) {
        const int64_t from = start + static_cast<int64_t>(i) * noteFrames + rate / 10;
        ASSERT_LT(from + rate / 5, take.frames);
        EXPECT_NEAR(fundamental(take.left, from, rate / 5, 25, 2000, rate),
            zp140_frequency(notes[i]), zp140_frequency(notes[i]) * 0.02)
            << "note " << notes[i];
    }

    // The last block went out with the note released: its level falls
    // within it, where a held note keeps its level from block to block.
    const int64_t last = take.frames - kPeriod;
    auto peak = [&](int64_t from, int64_t length) {
        float level = 0;
        for (int64_t i = from; i < from + length; i++)
            level = std::max(level, std::fabs(take.left[i]));
        return level;
    };
    constexpr int64_t kWindow = 64;
    const float before = peak(last - kWindow, kWindow);
    const float held = peak(last - kPeriod - kWindow, kWindow);
    EXPECT_GT(before, 0.0f);
    EXPECT_NEAR(before, held, held * 0.05f);
    EXPECT_LT(peak(take.frames - kWindow, kWindow), 0.9f * before);

    // What was heard is what was recorded.
    const std::vector<float> left = probe.Left(), right = probe.Right();
    const int64_t heard = first_sound(left, right);
    ASSERT_GE(heard, 0);
    const int64_t count = std::min<int64_t>(take.frames - start,
        static_cast<int64_t>(left.size()) - heard);
    EXPECT_GT(count, 3 * noteFrames);
    EXPECT_EQ(differences(left, heard, take.left, start, count), 0);
    EXPECT_EQ(differences(right, heard, take.right, start, count), 0);
}

// The reference: the same synth, made by this process from the same
// add-on, its knob turned on its panel by a simulated hand, then played
// as trelk live plays it.
struct KnobTurn {
    int index; // in the panel's order
    int value;
};

std::vector<float> turned_on_the_panel(const std::vector<KnobTurn>& turns, int note,
    int velocity, int64_t frames)
{
    AddOns& addOns = process_add_ons();
    TrackBoost* factory = addOns.Find("Zp140");
    if (factory == nullptr)
        return {};
    TrackSet tracks;
    EXPECT_TRUE(tracks.Add(factory, "reference", 1.0f, 0.0f));
    Track* track = tracks.Tracks().front();
    PlugPanel* panel = factory->getPanel();
    BWindow* window = new BWindow(panel->Frame(), "TrackInfo", B_TITLED_WINDOW, 0);
    window->AddChild(panel);
    window->Show();
    panel->Reset(track);
    std::vector<BPot*> knobs;
    std::function<void(BView*)> collect = [&](BView* view) {
        for (int32 i = 0; i < view->CountChildren(); i++) {
            if (BPot* knob = dynamic_cast<BPot*>(view->ChildAt(i)))
                knobs.push_back(knob);
            collect(view->ChildAt(i));
        }
    };
    collect(panel);
    EXPECT_EQ(knobs.size(), 8u);
    for (const KnobTurn& turn : turns) {
        if (turn.index < static_cast<int>(knobs.size())) {
            EXPECT_EQ(simulated_user::Turn(knobs[turn.index], turn.value), B_OK);
        }
    }
    simulated_user::WaitUntilIdle(window);

    track->Message(SM_STEP_LENGTH, static_cast<float>(trelk_step_length(120, 4)));
    Note played(note, velocity / 127.0f, Note::kHeld);
    track->newVoice(&played, 0);
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    for (int64_t at = 0; at < frames; at += kPeriod) {
        float* buffers[2] = {left.data() + at, right.data() + at};
        track->Process(buffers, kPeriod, 0);
    }
    window->Lock();
    panel->Reset(nullptr);
    window->RemoveChild(panel);
    window->Quit();
    tracks.Clear();
    return left;
}

TEST_F(LiveProgram, AControlChangeSoundsAsTurningTheKnobOnThePanel)
{
    ASSERT_TRUE(server.Ready());
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    // cutoff (the panel's second knob) by its default CC 74, and reso (the
    // third) moved from its default CC 71 to CC 20: CC 71 turns nothing.
    RunResult live = trelk({"live", "--track", "Zp140", "--no-connect", "--cc", "20=reso"},
        [&](pid_t pid) {
            if (!probe.WaitForPort("trelk:midi_in") || !probe.ConnectTo("trelk", true))
                return;
            probe.Send(0xB0, 74, 90);
            probe.Send(0xB0, 20, 127);
            probe.Send(0xB0, 71, 0);
            probe.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            probe.Send(0x90, 60, 90);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            probe.Flush();
            kill(pid, SIGINT);
        });
    ASSERT_EQ(live.exitCode, kExitOK) << live.err;
    const std::vector<float> left = probe.Left(), right = probe.Right();
    const int64_t heard = first_sound(left, right);
    ASSERT_GE(heard, 0);
    const int64_t frames = 8192;
    ASSERT_GE(static_cast<int64_t>(left.size()) - heard, frames);

    // CC value 90 is cutoff knob step 91 of 128 (90 x 128 / 127, rounded),
    // 127 the reso knob's top, 128.
    const std::vector<float> both = turned_on_the_panel({{1, 91}, {2, 128}}, 60, 90, frames);
    const std::vector<float> cutoffOnly = turned_on_the_panel({{1, 91}}, 60, 90, frames);
    ASSERT_EQ(static_cast<int64_t>(both.size()), frames);
    ASSERT_EQ(static_cast<int64_t>(cutoffOnly.size()), frames);
    const int64_t start = first_sound(both, both);
    ASSERT_GE(start, 0);
    EXPECT_EQ(differences(left, heard, both, start, frames - start), 0);
    // The knobs make a difference that the comparison sees.
    const int64_t cutoffStart = first_sound(cutoffOnly, cutoffOnly);
    ASSERT_GE(cutoffStart, 0);
    EXPECT_GT(differences(both, start, cutoffOnly, cutoffStart,
                  frames - std::max(start, cutoffStart)),
        frames / 4);
}

TEST_F(LiveProgram, AVstInstrumentPlaysTheNotesOfTheKeyboard)
{
    const char* const kNekobi = "/usr/lib/vst/Nekobi-vst.so";
    if (access(kNekobi, R_OK) != 0)
        GTEST_SKIP() << "Nekobi is not installed";
    ASSERT_TRUE(server.Ready());
    // The wrapper's catalogue: a VSTi folder of the one instrument, and
    // data and cache folders of the test's own.
    ASSERT_EQ(mkdir((folder / "vsti").c_str(), 0755), 0);
    ASSERT_EQ(symlink(kNekobi, (folder / "vsti/Nekobi-vst.so").c_str()), 0);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    JackProbe probe;
    ASSERT_TRUE(probe.Ok());
    const int notes[] = {57, 64};
    // Isolated, as live plays by default, with a deadline longer than one
    // period: a machine busy with other tests may keep the bridge from one.
    RunResult live = trelk({"--vsti", folder / "vsti", "live", "--track", "VSTi Wrap",
                               "--instrument", "Nekobi-vst.so", "--no-connect", "--record",
                               folder / "take.wav", "--isolate-timeout", "100"},
        [&](pid_t pid) {
            if (!probe.WaitForPort("trelk:midi_in") || !probe.ConnectTo("trelk", true))
                return;
            for (int note : notes) {
                probe.Send(0x90, static_cast<unsigned char>(note), 110);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            probe.Flush();
            kill(pid, SIGINT);
        });
    ASSERT_EQ(live.exitCode, kExitOK) << live.err;
    Audio take = read_audio(folder / "take.wav");
    ASSERT_TRUE(take.ok);
    const int64_t start = first_sound(take.left, take.right);
    ASSERT_GE(start, 0);
    for (size_t i = 0; i < std::size(notes); i++) {
        const int64_t from = start + static_cast<int64_t>(i) * 17640 + 4410;
        ASSERT_LT(from + 8820, take.frames);
        const double expected = 440.0 * std::pow(2.0, (notes[i] - 69) / 12.0);
        EXPECT_NEAR(fundamental(take.left, from, 8820), expected, expected * 0.02)
            << "note " << notes[i];
    }
    // An instrument is for the wrapper's tracks only, and the wrapper needs one.
    RunResult other = trelk({"live", "--track", "Zp140", "--instrument", "Nekobi-vst.so"});
    EXPECT_EQ(other.exitCode, kExitUsage);
    RunResult none = trelk({"live", "--track", "VSTi Wrap"});
    EXPECT_EQ(none.exitCode, kExitUsage);
    EXPECT_NE(none.err.find("give --instrument"), std::string::npos) << none.err;
}

TEST(AlsaProgram, PlayThroughAnAlsaDeviceIsWhatRenderWritesInItsPeriods)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", kSong);
    // ALSA's "null" device takes everything and plays nothing, at once.
    RunResult played = trelk({"play", song, "--alsa", "--alsa-device", "null", "--record",
        folder / "take.wav"});
    ASSERT_EQ(played.exitCode, kExitOK) << played.err;
    // "at RATE Hz in PERIOD-frame blocks": the device takes the rate asked
    // for, 44100 Hz, or gives its own.
    const size_t at = played.out.find(" at ");
    ASSERT_NE(at, std::string::npos) << played.out;
    const int rate = atoi(played.out.c_str() + at + 4);
    const size_t in = played.out.find(" in ", at);
    ASSERT_NE(in, std::string::npos) << played.out;
    const int period = atoi(played.out.c_str() + in + 4);
    ASSERT_GT(period, 0) << played.out;
    EXPECT_EQ(rate, 44100) << played.out; // the null device takes any rate

    RunResult rendered = trelk({"render", song, "-o", folder / "song.wav", "--block-size",
        std::to_string(period), "-b", "float", "-q", "--rate", std::to_string(rate)});
    ASSERT_EQ(rendered.exitCode, kExitOK) << rendered.err;
    Audio take = read_audio(folder / "take.wav"), reference = read_audio(folder / "song.wav");
    ASSERT_TRUE(take.ok && reference.ok);
    EXPECT_EQ(take.sampleRate, rate);
    // The take is the song in whole periods.
    ASSERT_GE(take.frames, reference.frames);
    ASSERT_LT(take.frames, reference.frames + period);
    EXPECT_EQ(differences(take.left, 0, reference.left, 0, reference.frames), 0);
    EXPECT_EQ(differences(take.right, 0, reference.right, 0, reference.frames), 0);

    RunResult missing = trelk({"play", song, "--alsa", "--alsa-device", "no-such-device"});
    EXPECT_EQ(missing.exitCode, kExitSound);
    EXPECT_NE(missing.err.find("trelk: cannot open the ALSA device \"no-such-device\""),
        std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find("ALSA lib"), std::string::npos) << missing.err;
}

// The tracks are made once the server's rate is known, for that rate and
// for the longest step the run sends: the song's slowest tempo for play,
// the slowest tempo a clock may give for live. The test add-on says what it
// was told as its track was made.
TEST_P(LiveProgramAt, TracksAreMadeForTheServersRate)
{
    ASSERT_TRUE(server.Ready());
    setenv("TRELK_TONE_SAYS_FORMAT", "1", 1);
    const std::string song = folder.Write("song.json", R"({"format": "trelk-song",
      "version": 1, "tempo": 130, "steps-per-beat": 2,
      "tracks": [{"name": "sine", "kind": "Tone", "patterns": {"a": "A4 - C5 ."}}],
      "arrangement": [{"play": {"sine": "a"}}, {"play": {"sine": "a"}, "tempo": 97}]})");
    RunResult played = trelk({"--add-ons", TRELK_TONE_ADDON_DIR, "play", song, "--no-connect"});
    RunResult live = trelk({"--add-ons", TRELK_TONE_ADDON_DIR, "live", "--track", "Tone",
                               "--no-connect", "--steps-per-beat", "2"},
        [&](pid_t pid) {
            // Once trelk takes connections it plays, and Ctrl-C stops it.
            JackProbe probe;
            if (probe.Ok() && probe.WaitForPort("trelk:midi_in"))
                probe.ConnectTo("trelk", true);
            kill(pid, SIGINT);
        });
    unsetenv("TRELK_TONE_SAYS_FORMAT");
    ASSERT_EQ(played.exitCode, kExitOK) << played.err;
    ASSERT_EQ(live.exitCode, kExitOK) << live.err;
    const struct {
        const RunResult& run;
        double longest; // the step length of this tempo at 2 steps a beat
    } kRuns[] = {{played, 97}, {live, 20}};
    for (const auto& r : kRuns) {
        char line[128];
        snprintf(line, sizeof(line), "tone: a track made at %d Hz for steps of at most %.2f",
            rate, static_cast<double>(static_cast<float>(rate * 60.0 / (r.longest * 2))));
        EXPECT_NE(r.run.err.find(line), std::string::npos) << r.run.err;
    }
    EXPECT_NE(played.out.find(" at " + std::to_string(rate) + " Hz in "), std::string::npos)
        << played.out;
}

// A server at a rate the tracks are not made for is refused before
// anything is loaded, saying which rates trelk plays at.
TEST(LiveRates, AServerAtARateTrelkDoesNotPlayAtIsRefused)
{
    Watchdog watchdog{120};
    JackServer server{kPeriod, 16000};
    ASSERT_TRUE(server.Ready());
    TestFolder folder;
    const std::string song = folder.Write("song.json", kSong);
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{"play", song}, {"live", "--track", "Zp140"}}) {
        RunResult result = trelk(args);
        EXPECT_EQ(result.exitCode, kExitSound);
        EXPECT_NE(result.err.find("trelk: the JACK server runs at 16000 Hz; trelk plays at 22050"
                                  " to 192000 Hz"),
            std::string::npos)
            << result.err;
    }
}

TEST_F(LiveProgram, WithoutAServerItSaysHowToStartOne)
{
    // A server name no one runs.
    setenv("JACK_DEFAULT_SERVER", (server.Name() + "-none").c_str(), 1);
    const std::string song = folder.Write("song.json", kSong);
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{"play", song}, {"live", "--track", "Zp140"}}) {
        RunResult result = trelk(args);
        EXPECT_EQ(result.exitCode, kExitSound);
        EXPECT_NE(result.err.find("trelk: no JACK server is running. Start one, such as"),
            std::string::npos)
            << result.err;
        // The library's own lines are not shown.
        EXPECT_EQ(result.err.find("Cannot connect"), std::string::npos) << result.err;
    }
}

} // namespace
