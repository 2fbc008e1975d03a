// The synth's knob panel, played by a simulated user in a running window:
// what a fresh panel shows, what each knob writes into the bound track, how
// binding moves the knobs, which messages the knob view keeps, and the
// panel changing a track while another thread renders it.
#include "SpecialTrack.h"
#include "TBWndow.h"
#include "knob303.h"

#include <BPot.h>
#include <HostImages.h>
#include <Message.h>
#include <Note.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "sound.h"
#include "watchdog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Knobs = std::array<int32, 8>;

// The codes in the order the knobs are made: tune, cutoff, reso, EnvMod,
// decay, delay, feedback, dist.
const uint32 kCodes[8] = {TB303Knobs::kTuneCode, TB303Knobs::kCutoffCode,
    TB303Knobs::kResoCode, TB303Knobs::kEnvModCode, TB303Knobs::kDecayCode,
    TB303Knobs::kDelayCode, TB303Knobs::kFeedbackCode, TB303Knobs::kDistCode};

// A window that records what reaches it: a message a view passes on ends
// up here.
class HostWindow : public BWindow {
public:
    HostWindow() : BWindow(BRect(100, 100, 300, 350), "host", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage* message) override
    {
        {
            std::lock_guard<std::mutex> lock(fLock);
            fReached.push_back(message->what);
        }
        BWindow::MessageReceived(message);
    }

    std::vector<uint32> Reached()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fReached;
    }

private:
    std::mutex fLock;
    std::vector<uint32> fReached;
};

// A sound in which every value differs from a new track's and from each
// knob case below, so that a knob that writes the wrong field shows.
Sound Baseline()
{
    Sound s;
    s.cutoff = 0.3f;
    s.resonance = 0.6f;
    s.envmod = 0.45f;
    s.decay = 0.2f;
    s.delaySend = 0.1f;
    s.feedback = 0.35f;
    s.distDepth = 1234.0f;
    s.tune = 3;
    return s;
}

class PanelInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPanel = new TBWindow();
        fWindow = new HostWindow();
        fWindow->AddChild(fPanel);
        fWindow->Show();
    }

    void TearDown() override
    {
        // The panel belongs to the add-on, which never deletes it: the host
        // takes it out of its window before the window goes.
        if (fPanel->Window() != NULL) {
            EXPECT_EQ(simulated_user::RunOnThread(fWindow, [this] { fPanel->RemoveSelf(); }),
                B_OK);
        }
        ASSERT_TRUE(fWindow->Lock());
        fWindow->Quit();
        delete fPanel;
    }

    BPot* Knob(uint32 code) { return fPanel->Knobs()->KnobFor(code); }

    // What the knobs show, read on the window's thread.
    Knobs Shown()
    {
        Knobs values = {};
        EXPECT_EQ(simulated_user::RunOnThread(fWindow,
                      [&] {
                          for (int i = 0; i < 8; i++)
                              values[i] = Knob(kCodes[i])->Value();
                      }),
            B_OK);
        return values;
    }

    std::string Title() { return fWindow->Title(); }

    Watchdog fWatchdog;
    TBWindow* fPanel = NULL;
    HostWindow* fWindow = NULL;
};

TEST(KnobPanel, IsBuiltAsTheHostExpects)
{
    TBWindow* panel = new TBWindow();
    EXPECT_EQ(panel->Frame(), BRect(0, 0, 180, 230));
    EXPECT_EQ(panel->track, nullptr);
    EXPECT_EQ(panel->BoundTrack(), nullptr);
    ASSERT_EQ(panel->CountChildren(), 1);

    TB303Knobs* knobs = panel->Knobs();
    EXPECT_EQ(panel->ChildAt(0), knobs);
    EXPECT_EQ(knobs->Frame(), BRect(0, 0, 192, 204));
    EXPECT_STREQ(knobs->Name(), "ZP140");
    EXPECT_EQ(knobs->ResizingMode(), 0u);
    EXPECT_EQ(knobs->Flags(), 0x24000000u);
    EXPECT_EQ(knobs->ViewColor(), make_color(0, 0, 156, 255));
    EXPECT_EQ(knobs->LowColor(), make_color(0, 0, 156, 255));
    EXPECT_EQ(knobs->HighColor(), make_color(255, 255, 255, 255));
    EXPECT_EQ(knobs->BoundTrack(), nullptr);
    EXPECT_EQ(knobs->ViewBitmap(), nullptr) << "the skin comes with the window";

    const struct {
        uint32 code;
        float left, top;
        long min, max;
    } layout[8] = {
        {1978, 20, 30, -12, 12},
        {1979, 100, 80, 0, 128},
        {1980, 140, 80, 0, 128},
        {1981, 20, 80, 0, 128},
        {1982, 60, 80, 0, 128},
        {1984, 20, 130, 0, 128},
        {1985, 60, 130, 0, 128},
        {1986, 140, 130, 0, 128},
    };
    ASSERT_EQ(knobs->CountChildren(), 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(layout[i].code);
        BPot* knob = dynamic_cast<BPot*>(knobs->ChildAt(i));
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob, knobs->KnobFor(layout[i].code)) << "knobs are made in order";
        EXPECT_EQ(knob->Frame(),
            BRect(layout[i].left, layout[i].top, layout[i].left + 24, layout[i].top + 24));
        EXPECT_EQ(knob->Min(), layout[i].min);
        EXPECT_EQ(knob->Max(), layout[i].max);
        // A fresh panel: tune centred rather than at its minimum, the
        // others at 0.
        EXPECT_EQ(knob->Value(), 0);
        ASSERT_NE(knob->Message(), nullptr);
        EXPECT_EQ(knob->Message()->what, layout[i].code);
        EXPECT_STREQ(knob->Name(), "");
        EXPECT_STREQ(knob->Label(), "");
        EXPECT_EQ(knob->ResizingMode(), 0x1214u);
        EXPECT_EQ(knob->Flags(), 0x2C000000u);
        EXPECT_EQ(knob->HighColor(), yellow);
        EXPECT_EQ(knob->HighColor(), make_color(247, 255, 146, 181));
        BFont font;
        knob->GetFont(&font);
        EXPECT_EQ(font.Size(), 9.0f);
        EXPECT_EQ(knob->Skin(), MakeBitmapSkin("zppot"));
        EXPECT_EQ(knob->PressedSkin(), nullptr);
        EXPECT_EQ(knob->ModificationMessage(), nullptr);
    }
    EXPECT_EQ(knobs->KnobFor(TB303Knobs::kUnusedCode), nullptr);
    delete panel;
}

TEST_F(PanelInWindow, AttachingTargetsTheKnobViewAndSkinsIt)
{
    TB303Knobs* knobs = fPanel->Knobs();
    ASSERT_EQ(simulated_user::RunOnThread(fWindow,
                  [&] {
                      EXPECT_EQ(knobs->ViewBitmap(), MakeBitmapSkin("ZPPanel"));
                      EXPECT_EQ(knobs->ViewBitmapFollowFlags(),
                          uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
                      EXPECT_EQ(knobs->ViewBitmapOptions(), uint32(B_TILE_BITMAP));
                      EXPECT_EQ(fPanel->ViewBitmap(), nullptr) << "not the box's";
                      for (uint32 code : kCodes) {
                          BLooper* looper = NULL;
                          EXPECT_EQ(Knob(code)->Target(&looper), knobs) << code;
                          EXPECT_EQ(looper, fWindow);
                      }
                  }),
        B_OK);
}

TEST_F(PanelInWindow, KnobsBeforeAnyTrackChangeNothing)
{
    SpecialTrack track;
    const Sound fresh = SoundOf(track);
    const int32 turns[8] = {-12, 128, 100, 64, 32, 16, 8, 128};
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(simulated_user::Turn(Knob(kCodes[i]), turns[i]), B_OK);

    // The knobs moved, but no track was bound: nothing was written and no
    // knob message went on to the window.
    EXPECT_EQ(Shown(), (Knobs{-12, 128, 100, 64, 32, 16, 8, 128}));
    EXPECT_EQ(fWindow->Reached(), std::vector<uint32>());

    // Binding afterwards shows the track's own values and leaves it as it
    // was: the earlier turns were dropped, not kept for later.
    fPanel->Reset(&track);
    EXPECT_EQ(Shown(), (Knobs{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SoundOf(track), fresh);
}

TEST_F(PanelInWindow, EachKnobWritesItsOneValue)
{
    const struct {
        uint32 code;
        int32 value;
        std::function<void(Sound&)> change;
    } cases[] = {
        {1978, -12, [](Sound& s) { s.tune = -12; }},
        {1978, 7, [](Sound& s) { s.tune = 7; }},
        {1978, 40, [](Sound& s) { s.tune = 12; }}, // the knob keeps its range
        {1979, 64, [](Sound& s) { s.cutoff = 0.5f; }},
        {1979, 127, [](Sound& s) { s.cutoff = 0.9921875f; }},
        {1980, 128, [](Sound& s) { s.resonance = 1.0f; }},
        {1980, 0, [](Sound& s) { s.resonance = 0.0f; }},
        {1981, 1, [](Sound& s) { s.envmod = 0.0078125f; }},
        {1982, 100, [](Sound& s) { s.decay = 0.78125f; }},
        {1984, 32, [](Sound& s) { s.delaySend = 0.25f; }},
        {1985, 96, [](Sound& s) { s.feedback = 0.75f; }},
        {1986, 128, [](Sound& s) { s.distDepth = 3 * 16384.0f; }},
        {1986, 1, [](Sound& s) { s.distDepth = 384.0f; }},
        {1986, -5, [](Sound& s) { s.distDepth = 0.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " at " << c.value);
        SpecialTrack track;
        SetSound(track, Baseline());
        fPanel->Reset(&track);
        ASSERT_EQ(simulated_user::Turn(Knob(c.code), c.value), B_OK);

        Sound expected = Baseline();
        c.change(expected);
        EXPECT_EQ(SoundOf(track), expected);

        // The filter's knobs go through its setters, so the values derived
        // from the controls follow at once.
        VCF303 reference;
        reference.Cutoff(expected.cutoff);
        reference.Resonance(expected.resonance);
        reference.Envmod(expected.envmod);
        reference.Decay(expected.decay);
        EXPECT_EQ(float(track.vcf.envBase), float(reference.envBase));
        EXPECT_EQ(float(track.vcf.envDepth), float(reference.envDepth));
        EXPECT_EQ(float(track.vcf.decayMul), float(reference.decayMul));
    }
    EXPECT_EQ(fWindow->Reached(), std::vector<uint32>()) << "knob messages are kept";
}

TEST_F(PanelInWindow, BindingShowsTheTracksValuesTruncated)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Sound sound;
        Knobs shown; // tune, cutoff, reso, EnvMod, decay, delay, feedback, dist
    } cases[] = {
        {{0.5f, 0.999f, 0.0078125f, 1.0f, 0.25f, 0.75f, 383.0f, 7}, {7, 64, 127, 1, 128, 32, 96, 0}},
        {{0.999f, 0.0f, 0.5f, 0.25f, 1.0f, 0.0f, 384.0f, -12},
            {-12, 127, 0, 64, 32, 128, 0, 1}},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3 * 16384.0f, 0}, {0, 0, 0, 0, 0, 0, 0, 128}},
        // Values no knob gives, as settings may hold them: each knob keeps
        // its range and nothing is undefined on the way.
        {{1e30f, -0.5f, nan, 2.0f, inf, -inf, 1e9f, 40000}, {12, 128, 0, 0, 128, 128, 0, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sound);
        SpecialTrack track;
        // Written straight into the fields, as loaded settings would be.
        track.vcf.cutoff = c.sound.cutoff;
        track.vcf.resonance = c.sound.resonance;
        track.vcf.envmod = c.sound.envmod;
        track.vcf.decay = c.sound.decay;
        track.deverb.delaySend = c.sound.delaySend;
        track.deverb.feedback = c.sound.feedback;
        track.deverb.distDepth = c.sound.distDepth;
        track.tune = c.sound.tune;
        fPanel->Reset(&track);
        EXPECT_EQ(Shown(), c.shown);
        // Moving the knobs writes nothing back.
        EXPECT_EQ(SoundOf(track), c.sound);
        fPanel->Reset(NULL);
    }
}

TEST_F(PanelInWindow, KnobViewKeepsItsCodesAndPassesOthersOn)
{
    TB303Knobs* knobs = fPanel->Knobs();
    // Unbound, nothing gets past the knob view, whatever the code.
    for (uint32 what : {1977u, 1983u, 1987u, uint32('abcd')}) {
        BMessage message(what);
        ASSERT_EQ(simulated_user::Send(fWindow, &message, knobs), B_OK);
    }
    EXPECT_EQ(fWindow->Reached(), std::vector<uint32>());

    SpecialTrack track;
    SetSound(track, Baseline());
    fPanel->Reset(&track);
    for (uint32 what : {1977u, 1983u, 1987u, uint32('abcd')}) {
        BMessage message(what);
        ASSERT_EQ(simulated_user::Send(fWindow, &message, knobs), B_OK);
    }
    // 1983 belongs to no knob and is swallowed; the others are the base
    // class's, which hands them up to the window.
    EXPECT_EQ(fWindow->Reached(), (std::vector<uint32>{1977u, 1987u, uint32('abcd')}));
    EXPECT_EQ(SoundOf(track), Baseline());
}

TEST_F(PanelInWindow, RebindingMovesTheKnobsAndRetargetsThem)
{
    SpecialTrack first;
    SetSound(first, Baseline());
    first.SetName("Bass one");
    SpecialTrack second;
    Sound other = {0.75f, 0.25f, 1.0f, 0.5f, 0.125f, 0.625f, 3840.0f, -5};
    SetSound(second, other);
    second.SetName("Bass two");

    fPanel->Reset(&first);
    EXPECT_EQ(Title(), "TrackInfo - Bass one");
    EXPECT_EQ(Shown(), (Knobs{3, 38, 76, 57, 25, 12, 44, 3}));
    EXPECT_EQ(fPanel->track, &first);

    fPanel->Reset(&second);
    EXPECT_EQ(Title(), "TrackInfo - Bass two");
    EXPECT_EQ(Shown(), (Knobs{-5, 96, 32, 128, 64, 16, 80, 10}));
    EXPECT_EQ(fPanel->track, &second);
    EXPECT_EQ(fPanel->Knobs()->BoundTrack(), &second);

    ASSERT_EQ(simulated_user::Turn(Knob(TB303Knobs::kCutoffCode), 8), B_OK);
    other.cutoff = 0.0625f;
    EXPECT_EQ(SoundOf(second), other);
    EXPECT_EQ(SoundOf(first), Baseline());
}

TEST_F(PanelInWindow, BindingInNoWindowOnlyRecordsTheTrack)
{
    SpecialTrack first;
    SetSound(first, Baseline());
    first.SetName("Bass one");
    SpecialTrack second;
    SetSound(second, {0.75f, 0.25f, 1.0f, 0.5f, 0.125f, 0.625f, 3840.0f, -5});
    second.SetName("Bass two");

    fPanel->Reset(&first);
    ASSERT_EQ(simulated_user::RunOnThread(fWindow, [this] { fPanel->RemoveSelf(); }), B_OK);

    // Out of the window: the panel records the track, the title and the
    // knobs stay, and the knob view stays with the track it had.
    fPanel->Reset(&second);
    EXPECT_EQ(fPanel->track, &second);
    EXPECT_EQ(fPanel->BoundTrack(), &second);
    EXPECT_EQ(fPanel->Knobs()->BoundTrack(), &first);
    EXPECT_EQ(Title(), "TrackInfo - Bass one");

    ASSERT_EQ(simulated_user::RunOnThread(fWindow, [this] { fWindow->AddChild(fPanel); }), B_OK);
    EXPECT_EQ(Shown(), (Knobs{3, 38, 76, 57, 25, 12, 44, 3}));
    ASSERT_EQ(simulated_user::Turn(Knob(TB303Knobs::kResoCode), 128), B_OK);
    Sound expected = Baseline();
    expected.resonance = 1.0f;
    EXPECT_EQ(SoundOf(first), expected);
    EXPECT_EQ(SoundOf(second), (Sound{0.75f, 0.25f, 1.0f, 0.5f, 0.125f, 0.625f, 3840.0f, -5}));
}

TEST(KnobPanel, APanelNeverInAWindowStaysUnbound)
{
    Watchdog watchdog;
    TBWindow* panel = new TBWindow();
    SpecialTrack track;
    SetSound(track, Baseline());
    panel->Reset(&track);
    EXPECT_EQ(panel->track, &track);
    EXPECT_EQ(panel->Knobs()->BoundTrack(), nullptr);
    EXPECT_EQ(panel->Knobs()->KnobFor(TB303Knobs::kCutoffCode)->Value(), 0);

    // Put in a window later without a new Reset, its knobs still write
    // nowhere.
    HostWindow* window = new HostWindow();
    window->AddChild(panel);
    window->Show();
    ASSERT_EQ(simulated_user::Turn(panel->Knobs()->KnobFor(TB303Knobs::kCutoffCode), 100), B_OK);
    EXPECT_EQ(SoundOf(track), Baseline());
    ASSERT_EQ(simulated_user::RunOnThread(window, [panel] { panel->RemoveSelf(); }), B_OK);
    ASSERT_TRUE(window->Lock());
    window->Quit();
    delete panel;
}

TEST_F(PanelInWindow, ResetWithNoTrackUnbinds)
{
    SpecialTrack track;
    SetSound(track, Baseline());
    track.SetName("Bass one");
    fPanel->Reset(&track);
    const Knobs shown = Shown();

    fPanel->Reset(NULL);
    EXPECT_EQ(fPanel->track, nullptr);
    EXPECT_EQ(fPanel->Knobs()->BoundTrack(), nullptr);
    EXPECT_EQ(Title(), "TrackInfo - Bass one");
    EXPECT_EQ(Shown(), shown);
    ASSERT_EQ(simulated_user::Turn(Knob(TB303Knobs::kDistCode), 128), B_OK);
    ASSERT_EQ(simulated_user::Turn(Knob(TB303Knobs::kTuneCode), -12), B_OK);
    EXPECT_EQ(SoundOf(track), Baseline());
}

TEST_F(PanelInWindow, DirectSettersUseTheKnobConversions)
{
    TB303Knobs* knobs = fPanel->Knobs();
    SpecialTrack track;
    SetSound(track, Baseline());
    // Unbound, the setters write nowhere.
    ASSERT_EQ(simulated_user::RunOnThread(fWindow,
                  [&] {
                      knobs->do_cutoff(1.0f);
                      knobs->do_tune(5.0f);
                  }),
        B_OK);
    EXPECT_EQ(SoundOf(track), Baseline());

    fPanel->Reset(&track);
    ASSERT_EQ(simulated_user::RunOnThread(fWindow,
                  [&] {
                      knobs->do_tune(-7.9f);
                      knobs->do_cutoff(0.125f);
                      knobs->do_reso(0.5f);
                      knobs->do_envmod(0.875f);
                      knobs->do_decay(0.0625f);
                      knobs->do_delay(0.375f);
                      knobs->do_feedbk(0.5625f);
                      // 0.7 x 16384 = 11468.8, truncated to 11468.
                      knobs->do_dist(0.7f);
                  }),
        B_OK);
    EXPECT_EQ(SoundOf(track),
        (Sound{0.125f, 0.5f, 0.875f, 0.0625f, 0.375f, 0.5625f, 3 * 11468.0f, -7}));
}

// A rendering thread plays the bound track the whole time while the user
// turns every knob and the host rebinds the panel between two tracks. The
// knobs write the track from the window's thread without a lock; the
// thread-sanitizer build checks that every such write is race-free, and
// the end values show that every turn arrived.
TEST_F(PanelInWindow, TurningWhileTheTrackRenders)
{
    SpecialTrack first;
    SpecialTrack second;
    SetSound(second, Baseline());
    for (SpecialTrack* track : {&first, &second})
        track->Message(SM_STEP_LENGTH, 5512.0f);

    std::atomic<bool> stop(false);
    std::atomic<int> blocks(0);
    std::thread renderer([&] {
        Note note(45, 1.0f);
        std::vector<float> left(256), right(256);
        float* buffers[2] = {left.data(), right.data()};
        int played = 0;
        while (!stop.load()) {
            for (SpecialTrack* track : {&first, &second}) {
                if (played % 40 == 0)
                    track->newVoice(&note, 0);
                track->Process(buffers, 256, 0);
            }
            played++;
            blocks.fetch_add(1);
        }
    });

    for (int round = 0; round < 20; round++) {
        fPanel->Reset(round % 2 == 0 ? &first : &second);
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(simulated_user::Turn(Knob(kCodes[i]), (round * 7 + i * 13) % 129 - 12),
                B_OK);
    }
    stop.store(true);
    renderer.join();
    EXPECT_GT(blocks.load(), 0);

    // The last round was on the second track, the one before on the first.
    auto expected = [](int round) {
        Sound s;
        const int32 v[8] = {(round * 7 + 0) % 129 - 12, (round * 7 + 13) % 129 - 12,
            (round * 7 + 26) % 129 - 12, (round * 7 + 39) % 129 - 12,
            (round * 7 + 52) % 129 - 12, (round * 7 + 65) % 129 - 12,
            (round * 7 + 78) % 129 - 12, (round * 7 + 91) % 129 - 12};
        auto p = [](int32 value) { return value < 0 ? 0.0f : float(value / 128.0); };
        s.tune = std::clamp(v[0], -12, 12);
        s.cutoff = p(v[1]);
        s.resonance = p(v[2]);
        s.envmod = p(v[3]);
        s.decay = p(v[4]);
        s.delaySend = p(v[5]);
        s.feedback = p(v[6]);
        s.distDepth = 384.0f * (v[7] < 0 ? 0 : v[7]);
        return s;
    };
    EXPECT_EQ(SoundOf(second), expected(19));
    EXPECT_EQ(SoundOf(first), expected(18));
}

} // namespace
