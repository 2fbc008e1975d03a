// The host's controls and images, and the panel base that add-ons derive
// from: PlugPanel, BPot, ParameterSlider, GetPicture and MakeBitmapSkin.
#include <BPot.h>
#include <HostImages.h>
#include <ParameterSlider.h>
#include <PlugPanel.h>
#include <Track.h>

#include <Autolock.h>
#include <Bitmap.h>
#include <Message.h>
#include <Picture.h>
#include <PictureButton.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <cstring>

#include "simulated_user.h"
#include "watchdog.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Drives the host's controls as a panel or a user would and checks what they leave behind: values,
// window titles and writes into a fake plug-in record. Range and label checks work on bare
// controls on the test's thread. The two tests that turn a control show a window, go through
// simulated_user and also check on which thread the message or write arrived. FakeEffect holds the
// plug-in's state and must outlive the sliders that point at it. Skins and pictures stay with the
// host, so the tests compare their pointers and do not free them.
class QuietTrack : public Track {
public:
    void goOn() override {}
    void goOff() override {}
    void Reset() override {}
    void Message(SynthMessage, float) override {}
    void Process(float**, long, int) override {}
    int getModel() override { return 0; }
    int newVoice(Note*, int) override { return 0; }
    void stopVoice(int) override {}
    const char* getPreferredName() override { return "quiet"; }
};

TEST(PlugPanel, IsTheBoxTheContractDescribes)
{
    PlugPanel panel(BRect(0, 0, 180, 230));
    EXPECT_EQ(panel.Frame(), BRect(0, 0, 180, 230));
    EXPECT_STREQ(panel.Name(), "");
    EXPECT_EQ(panel.ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
    EXPECT_EQ(panel.Flags(), uint32(B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP));
    EXPECT_EQ(panel.Border(), B_FANCY_BORDER);
    EXPECT_EQ(panel.track, nullptr);
    EXPECT_NE(dynamic_cast<BBox*>(&panel), nullptr);
}

TEST(PlugPanel, ResetStoresTheTrackAndNull)
{
    // The panel lives on the stack and is never put in a window, so storing the track must not
    // depend on being attached.
    PlugPanel panel(BRect(0, 0, 180, 230));
    QuietTrack track;
    panel.Reset(&track);
    EXPECT_EQ(panel.track, &track);
    panel.Reset(NULL);
    EXPECT_EQ(panel.track, nullptr);
}

TEST(PlugPanel, SetTitleOnlyInAWindow)
{
    PlugPanel* panel = new PlugPanel(BRect(0, 0, 180, 230));
    // Outside a window there is nothing to change; once in one, the earlier
    // call has left no trace.
    panel->SetTitle("Bass");
    BWindow* window = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    window->AddChild(panel);
    EXPECT_STREQ(window->Title(), "host");

    panel->SetTitle("Bass");
    EXPECT_STREQ(window->Title(), "TrackInfo - Bass");
    panel->SetTitle(NULL);
    EXPECT_STREQ(window->Title(), "TrackInfo - ");

    // And back out of the window, the title stays as it is.
    panel->RemoveSelf();
    panel->SetTitle("Lead");
    EXPECT_STREQ(window->Title(), "TrackInfo - ");
    // After RemoveSelf the window no longer owns the panel, so Quit would not free it.
    delete panel;
    window->Quit();
}

TEST(PlugPanel, SetTitleFromTheHostThreadOfARunningWindow)
{
    Watchdog watchdog;
    PlugPanel* panel = new PlugPanel(BRect(0, 0, 180, 230));
    BWindow* window = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    window->AddChild(panel);
    window->Show();
    {
        // Show has started the window's own thread, so another thread must hold the window's lock
        // while it changes the title. The scope ends before the title is read back.
        BAutolock lock(window);
        panel->SetTitle("Track 1");
    }
    EXPECT_STREQ(window->Title(), "TrackInfo - Track 1");
    // Quit has to be called with the window locked, and the lock above is already released. The
    // panel is still a child here and goes with the window.
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// Builds a knob outside any view; the caller deletes it or hands it to a parent. The message code
// 1978 is the one KnobView::MessageReceived looks for, so the two must change together.
BPot* MakePot(long min, long max, BBitmap* skin = NULL)
{
    return new BPot(BRect(20, 30, 44, 54), "", "", new BMessage(1978), NULL, min, max, skin, NULL,
        0x1214, 0x2C000000);
}

// One knob range, the value set and the value expected back. min and max go to the constructor in
// the order given, which may be backwards.
struct ClampCase {
    long min;
    long max;
    int32 set;
    int32 shown;
};

TEST(BPot, ClampsToItsRange)
{
    const ClampCase cases[] = {
        {-12, 12, -12, -12},
        {-12, 12, 7, 7},
        {-12, 12, 13, 12},
        {-12, 12, -100, -12},
        {0, 128, 128, 128},
        {0, 128, 129, 128},
        {0, 128, -1, 0},
        {0, 128, std::numeric_limits<int32>::min(), 0},
        {0, 128, std::numeric_limits<int32>::max(), 128},
        // A range given backwards is the same range.
        {128, 0, 200, 128},
    };
    for (const ClampCase& c : cases) {
        // A new knob for each case, so no value or range carries over from the case before.
        BPot* pot = MakePot(c.min, c.max);
        // With the range 0..128, setting 129 must read back as 128 and setting -1 as 0. The int32
        // extremes catch arithmetic that would overflow before the value is limited.
        pot->SetValue(c.set);
        EXPECT_EQ(pot->Value(), c.shown) << c.min << ".." << c.max << " set " << c.set;
        delete pot;
    }

    BPot* pot = MakePot(10, 20);
    EXPECT_EQ(pot->Value(), 10) << "the start value 0 is brought into the range";
    EXPECT_EQ(pot->Min(), 10);
    EXPECT_EQ(pot->Max(), 20);
    delete pot;
}

TEST(BPot, KeepsTheHostsSkinsWithoutOwningThem)
{
    BBitmap* skin = MakeBitmapSkin("zppot");
    BPot* pot = MakePot(0, 128, skin);
    EXPECT_EQ(pot->Skin(), skin);
    EXPECT_EQ(pot->PressedSkin(), nullptr);
    EXPECT_EQ(pot->Frame(), BRect(20, 30, 44, 54));
    EXPECT_EQ(pot->ResizingMode(), 0x1214u);
    EXPECT_EQ(pot->Flags(), 0x2C000000u);
    // If the knob freed its skin here, the lookup by name below would hand out a dead bitmap.
    delete pot;
    // Still the host's, and still valid.
    EXPECT_EQ(MakeBitmapSkin("zppot"), skin);
    EXPECT_EQ(skin->InitCheck(), B_OK);
}

// A knob view in the shape of a panel's: it takes the knob's messages on
// its window's thread and reads the knob's value there.
class KnobView : public BView {
public:
    KnobView() : BView(BRect(0, 0, 192, 204), "ZP140", B_FOLLOW_NONE, 0x24000000)
    {
        // The knob becomes a child of this view and is deleted with it; fPot is just a shortcut to
        // it.
        fPot = MakePot(0, 128);
        // The view is in no looper yet: the target is not valid until the
        // view is attached (see AttachedToWindow).
        EXPECT_NE(fPot->SetTarget(this), B_OK);
        AddChild(fPot);
    }

    // By now the view has a looper, so the same call that failed in the constructor gives the knob
    // a valid target. Without it, turning the knob would not reach MessageReceived.
    void AttachedToWindow() override { fPot->SetTarget(this); }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != 1978) {
            BView::MessageReceived(message);
            return;
        }
        // The window's thread fills the list while the test's thread reads it, so both take this
        // lock.
        std::lock_guard<std::mutex> lock(fLock);
        // The value comes from the knob, not from the message, so it is the knob's value at the
        // time of handling. Two turns handled late would both record the last one.
        fValues.push_back(fPot->Value());
        // find_thread(NULL) gives the calling thread, so this is true when the hook runs on the
        // window's own thread.
        fOnThread = find_thread(NULL) == Window()->Thread();
    }

    BPot* fPot;
    std::mutex fLock;
    std::vector<int32> fValues;
    bool fOnThread = false;
};

TEST(BPot, TurningSendsItsMessageToItsTarget)
{
    Watchdog watchdog;
    KnobView* view = new KnobView();
    BWindow* window = new BWindow(BRect(0, 0, 200, 250), "host", B_TITLED_WINDOW, 0);
    window->AddChild(view);
    window->Show();

    ASSERT_EQ(simulated_user::Turn(view->fPot, 64), B_OK);
    // 500 lies beyond the knob's maximum of 128, so the second message must find 128. The test has
    // no wait of its own and relies on both messages having been handled when Turn returns.
    ASSERT_EQ(simulated_user::Turn(view->fPot, 500), B_OK);
    {
        std::lock_guard<std::mutex> lock(view->fLock);
        EXPECT_EQ(view->fValues, (std::vector<int32>{64, 128}));
        EXPECT_TRUE(view->fOnThread);
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// A plug-in record with parameters in an array and a journal of writes.
struct FakeEffect {
    // Zeroed, so the dispatcher stays null unless a test sets one. A slider must therefore cope
    // with a plug-in that cannot be asked for a name.
    AEffect effect = {};
    float parameters[4] = {0.25f, 0.0f, 1.0f, 0.5f};
    std::vector<std::pair<int, float>> writes;
    int reads = 0;
    thread_id lastWriter = -1;

    FakeEffect()
    {
        effect.magic = 0x56737450;
        effect.numParams = 4;
        // The callbacks capture nothing and find their way back through this pointer. A copied
        // FakeEffect would still point at the original, so pass it by address.
        effect.object = this;
        effect.getParameter = [](AEffect* e, VstInt32 index) {
            FakeEffect* self = static_cast<FakeEffect*>(e->object);
            // Counted before the array is touched. The index is not checked here; it must lie in
            // 0..3, and the slider has to see to that.
            self->reads++;
            return self->parameters[index];
        };
        effect.setParameter = [](AEffect* e, VstInt32 index, float value) {
            FakeEffect* self = static_cast<FakeEffect*>(e->object);
            // Each write is logged as well as stored, so a test can tell a write of an unchanged
            // value from no write at all.
            self->writes.emplace_back(index, value);
            self->parameters[index] = value;
            self->lastWriter = find_thread(NULL);
        };
    }
};

// The label is the plug-in's own name for the parameter, as a user reads
// it: blanks trimmed, control bytes as blanks, cut to a whole character;
// the number where the plug-in names nothing.
TEST(ParameterSlider, IsLabelledWithThePlugInsNameForTheParameter)
{
    static const char* const kNames[] = {
        " Cutoff\t ",
        "",
        "Re\x01so",
        // 62 bytes, then a two-byte character that the 63-byte limit cuts.
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA9z",
    };
    FakeEffect fake;
    fake.effect.dispatcher = [](AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                                 float) -> VstIntPtr {
        if (opcode != 8 || ptr == nullptr)
            return 0;
        // The longest name is 62 + 2 + 1 = 65 bytes, so the caller's buffer needs at least 66 with
        // the terminator.
        strcpy(static_cast<char*>(ptr), kNames[index]);
        // Returns 1 for the empty name too, so the slider has to look at the text itself to fall
        // back on the number.
        return 1;
    };
    // Index 1 has an empty name and becomes "Parameter 2", since the number shown counts from 1.
    // In the last name a cut at 63 bytes would split the two-byte character, so all of it is
    // dropped and 62 bytes remain.
    const char* const expected[] = {
        "Cutoff", "Parameter 2", "Re so",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    for (int index = 0; index < 4; index++) {
        ParameterSlider slider(BRect(0, 5, 275, 44), &fake.effect, index);
        EXPECT_STREQ(slider.Label(), expected[index]) << index;
        EXPECT_STREQ(slider.Name(), expected[index]) << index;
    }
}

TEST(ParameterSlider, ShowsTheParameterAndWritesItWhenTurned)
{
    FakeEffect fake;
    ParameterSlider slider(BRect(0, 5, 275, 44), &fake.effect, 0);
    EXPECT_EQ(slider.Frame(), BRect(0, 5, 275, 44));
    EXPECT_NE(dynamic_cast<BSlider*>(&slider), nullptr);
    EXPECT_EQ(slider.Value(), 250) << "read at construction";
    EXPECT_STREQ(slider.Label(), "Parameter 1");

    // Changes the plug-in behind the slider's back; the slider shows it only after LoadParameter.
    fake.parameters[0] = 0.7f;
    slider.LoadParameter();
    EXPECT_EQ(slider.Value(), 700);
    EXPECT_TRUE(fake.writes.empty()) << "showing a value writes nothing";

    // Setting the value (as a view does for a refresh) moves only the slider.
    slider.SetValue(0);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_FLOAT_EQ(fake.parameters[0], 0.7f);

    slider.SetValue(750);
    // Invoke is what carries the value to the plug-in: 750 of 1000 steps is written as 0.75.
    // SetValue alone must not do so, or a refresh would write back what it had just read.
    EXPECT_EQ(slider.Invoke(), B_OK);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0].first, 0);
    EXPECT_FLOAT_EQ(fake.writes[0].second, 0.75f);
}

TEST(ParameterSlider, OddValuesShowWithinTheRange)
{
    // Values are scaled by 1000 and rounded to the nearest step: 0.0004 gives 0.4 and shows 0,
    // 0.0006 gives 0.6 and shows 1. Anything outside 0..1 goes to the nearer end, and NaN, which
    // has no nearer end, shows 0.
    const struct {
        float parameter;
        int32 shown;
    } cases[] = {
        {0.0f, 0},
        {1.0f, ParameterSlider::kSteps},
        {0.0004f, 0},
        {0.0006f, 1},
        {1.5f, ParameterSlider::kSteps},
        {-0.2f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), ParameterSlider::kSteps},
    };
    for (const auto& c : cases) {
        FakeEffect fake;
        // Set before the slider is built, because the constructor does the reading.
        fake.parameters[2] = c.parameter;
        ParameterSlider slider(BRect(0, 85, 275, 124), &fake.effect, 2);
        EXPECT_EQ(slider.Value(), c.shown) << c.parameter;
    }
}

TEST(ParameterSlider, NeverCallsThePlugInOutsideItsParameters)
{
    FakeEffect fake;
    // One below the first index, the first past the end (numParams is 4) and one far out. Invoke
    // still reports B_OK, so the counters below are what prove that no callback ran.
    for (int index : {-1, 4, 1000}) {
        ParameterSlider slider(BRect(0, 0, 275, 39), &fake.effect, index);
        slider.LoadParameter();
        slider.SetValue(500);
        EXPECT_EQ(slider.Invoke(), B_OK);
    }
    EXPECT_EQ(fake.reads, 0);
    EXPECT_TRUE(fake.writes.empty());

    // With no plug-in record at all, the slider still works as a control and stays at 0.
    ParameterSlider orphan(BRect(0, 0, 275, 39), NULL, 0);
    orphan.LoadParameter();
    EXPECT_EQ(orphan.Invoke(), B_OK);
    EXPECT_EQ(orphan.Value(), 0);
}

TEST(ParameterSlider, TurningInAWindowWritesOnTheWindowsThread)
{
    Watchdog watchdog;
    FakeEffect fake;
    BView* view = new BView(BRect(0, 0, 275, 165), "", B_FOLLOW_NONE, B_WILL_DRAW);
    ParameterSlider* slider = new ParameterSlider(BRect(0, 45, 275, 84), &fake.effect, 1);
    view->AddChild(slider);
    BWindow* window = new BWindow(BRect(250, 30, 540, 330), "notset", B_FLOATING_WINDOW, 0x80040);
    window->AddChild(view);
    window->Show();
    // Taken after Show, when the window's thread is running, to compare with the thread that made
    // the write.
    const thread_id windowThread = window->Thread();

    ASSERT_EQ(simulated_user::Turn(slider, 300), B_OK);
    // FakeEffect has no lock of its own. Holding the window's lock keeps the window's thread from
    // writing while the record is read, and Quit below needs it as well.
    ASSERT_TRUE(window->Lock());
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0].first, 1);
    EXPECT_FLOAT_EQ(fake.writes[0].second, 0.3f);
    EXPECT_EQ(fake.lastWriter, windowThread);
    window->Quit();
}

TEST(HostImages, PicturesAreTheHostsAndStable)
{
    EXPECT_NE(GetPicture(4), nullptr);
    EXPECT_NE(GetPicture(5), nullptr);
    EXPECT_NE(GetPicture(4), GetPicture(5));
    EXPECT_EQ(GetPicture(4), GetPicture(4));
    EXPECT_EQ(GetPicture(-1), nullptr);
    // Valid indexes run from 0 to kHostPictureCount - 1; the first one past them gives null, as -1
    // does.
    EXPECT_EQ(GetPicture(kHostPictureCount), nullptr);

    // A button keeps copies, so the host's pictures outlive any button.
    BPictureButton* button = new BPictureButton(BRect(133, 109, 162, 129), "_winV",
        GetPicture(4), GetPicture(5), new BMessage('shwn'), B_ONE_STATE_BUTTON);
    EXPECT_NE(button->EnabledOff(), nullptr);
    EXPECT_NE(button->EnabledOff(), GetPicture(4));
    delete button;
    EXPECT_NE(GetPicture(4), nullptr);
}

TEST(HostImages, SkinsByName)
{
    BBitmap* pot = MakeBitmapSkin("zppot");
    BBitmap* panel = MakeBitmapSkin("ZPPanel");
    ASSERT_NE(pot, nullptr);
    ASSERT_NE(panel, nullptr);
    // Bounds include both edges, so 0..23 is 24 pixels each way. That gives the 24 * 24 * 4 = 2304
    // bytes checked below, at four bytes a pixel.
    EXPECT_EQ(pot->Bounds(), BRect(0, 0, 23, 23));
    EXPECT_EQ(panel->Bounds(), BRect(0, 0, 192, 204));
    EXPECT_EQ(MakeBitmapSkin("ZPPanel"), panel);
    EXPECT_EQ(pot->BitsLength(), 24 * 24 * 4) << "a skin carries its pixels";

    // Names the host does not know still give a valid bitmap.
    for (const char* name : {"unknown", "", static_cast<const char*>(NULL)}) {
        BBitmap* blank = MakeBitmapSkin(name);
        ASSERT_NE(blank, nullptr);
        EXPECT_EQ(blank->InitCheck(), B_OK);
        // An unknown, empty or null name must not fall back on a real skin.
        EXPECT_NE(blank, pot);
    }

    BView view(BRect(0, 0, 192, 204), "ZP140", B_FOLLOW_NONE, 0x24000000);
    view.SetViewBitmap(panel, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);
    EXPECT_EQ(view.ViewBitmap(), panel);
    // The options come back without the follow mode, which was passed as a separate argument.
    EXPECT_EQ(view.ViewBitmapOptions(), uint32(B_TILE_BITMAP));
}

} // namespace
