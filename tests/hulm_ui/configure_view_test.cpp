// The instrument's view: which instruments get their own editor and which
// the generic parameter view, the geometry of both, the program menu, a
// program chosen as a user would, the refresh rule of one instrument, and
// the view's life in its window (idle messages, activation, detaching).
#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <ParameterSlider.h>

#include <gtest/gtest.h>

#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

// The opcodes a host sends to an editor that is already there. effEditGetRect and effEditOpen are
// left out: they belong to the decision whether to open one, and the tests above the window tests
// count them by name.
const int32_t kEditorOpcodes[] = {effEditClose, effEditIdle, effEditTop, effEditSleep};

// What a test instrument's parameter i holds in program p (TestInstrument.cpp),
// as a ParameterSlider shows it.
int32
shown_parameter(int32 params, int32 p, int32 i)
{
    // The first parameter holds 1 / (params + 1), so neither 0 nor 1 occurs in program 0, and each
    // program adds 1/64 to all of them. With 4 parameters, parameter 1 in program 2 holds 2/5 +
    // 2/64 = 0.43125.
    float value = float(i + 1) / float(params + 1) + float(p) / 64.0f;
    // Rounded to the nearest step, not cut: the tests compare whole slider values for equality, so
    // a truncating slider would be one step off for many parameters.
    return int32(std::lround(value * ParameterSlider::kSteps));
}

BMenu*
program_menu(WPlugWindow* window)
{
    // The second entry of the menu bar, counted from 0. SubmenuAt gives NULL when that entry is
    // missing or is a plain item.
    return window->MenuBar()->SubmenuAt(1);
}

TEST(ConfigureView, OpensTheEditorWithTheNativeWindowTheKitGrants)
{
    // Has to stand before Configure(), where the view decides between the editor and the sliders,
    // and lives until the test ends.
    GrantNativeWindows grant;
    TestInstrumentLog log("ti_editor");
    // Marked before the instrument is built, so that effOpen falls into the recorded range checked
    // at the end.
    int32_t mark = log.Mark();
    VSTInstrumentPlugin instrument(test_instrument_path("ti_editor").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    // No window takes this view, so the test owns it. Declared after the instrument, it is
    // destroyed first, while the effect it refers to is still loaded.
    std::unique_ptr<VSTConfigureView> view(instrument.Configure());

    EXPECT_TRUE(view->HasNativeUI());
    // The rectangle (0, 0, 200, 300) covers 300 by 200 pixels.
    EXPECT_FLOAT_EQ(view->Bounds().Width(), 299);
    // A BRect's width and height are the distance between its outermost pixels, one less than the
    // number of pixels: 200 rows run from 0 to 199.
    EXPECT_FLOAT_EQ(view->Bounds().Height(), 199);
    // The only child is the holder of the native window. It is no slider, and it fills the view
    // exactly.
    ASSERT_EQ(view->CountChildren(), 1);
    EXPECT_EQ(dynamic_cast<ParameterSlider*>(view->ChildAt(0)), nullptr);
    EXPECT_EQ(view->ChildAt(0)->Bounds(), view->Bounds());

    std::vector<TestInstrumentCall> opens = dispatched(log, mark, effEditOpen);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].ptr, StandInDisplay::Handle());
    // After the instrument's own start: effOpen, the rectangle, the editor.
    std::vector<int32_t> opcodes = log.Opcodes(mark);
    // Only the last three opcodes are compared, as the start of the log depends on how the wrapper
    // probes a plug-in. It also shows that Configure() dispatches nothing after effEditOpen.
    std::vector<int32_t> tail(opcodes.end() - 3, opcodes.end());
    EXPECT_EQ(tail, (std::vector<int32_t>{effOpen, effEditGetRect, effEditOpen}));
}

TEST(ConfigureView, WithoutADisplayTheEditorIsNeverAskedFor)
{
    TestInstrumentLog log("ti_editor");
    int32_t mark = log.Mark();
    VSTInstrumentPlugin instrument(test_instrument_path("ti_editor").c_str());
    std::unique_ptr<VSTConfigureView> view(instrument.Configure());

    EXPECT_FALSE(view->HasNativeUI());
    EXPECT_EQ(view->CountChildren(), 4);
    // The same plug-in as in the test above, without the grant: not even the rectangle is
    // requested, so the display is a condition checked before the plug-in is asked anything.
    EXPECT_EQ(count_dispatched(log, mark, effEditGetRect), 0u);
    EXPECT_EQ(count_dispatched(log, mark, effEditOpen), 0u);
}

// With a display granted, none of these is an editor: the generic view is
// built and the editor is not opened.
TEST(ConfigureView, NoEditorForAMissingOrEmptyRectangleOrAnUnflaggedPlugIn)
{
    GrantNativeWindows grant;
    const struct {
        const char* name;
        // Tells the two reasons for refusal apart: 1 means the rectangle was requested and turned
        // down, 0 means the flags ended the matter before the request.
        size_t rectangleAsked;
    } cases[] = {
        {"ti_editor_null_rect", 1},
        {"ti_editor_empty_rect", 1},
        {"ti_editor_negative_rect", 1},
        // The rectangle is there, but the flags announce no editor.
        {"ti_editor_unflagged", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstrumentLog log(c.name);
        int32_t mark = log.Mark();
        VSTInstrumentPlugin instrument(test_instrument_path(c.name).c_str());
        ASSERT_NE(instrument.fEffect, nullptr);
        std::unique_ptr<VSTConfigureView> view(instrument.Configure());
        EXPECT_FALSE(view->HasNativeUI());
        EXPECT_FLOAT_EQ(view->Bounds().Width(), 275);
        // Four sliders of 40 pixels each and the 5 above them: 4 * 40 + 5 = 165.
        EXPECT_FLOAT_EQ(view->Bounds().Height(), 165);
        EXPECT_EQ(view->CountChildren(), 4);
        EXPECT_EQ(count_dispatched(log, mark, effEditGetRect), c.rectangleAsked);
        EXPECT_EQ(count_dispatched(log, mark, effEditOpen), 0u);
    }
}

TEST(ConfigureView, GenericViewHasOneSliderPerParameter)
{
    VSTInstrumentPlugin instrument(test_instrument_path("ti_3params").c_str());
    std::unique_ptr<VSTConfigureView> view(instrument.Configure());
    EXPECT_FALSE(view->HasNativeUI());
    EXPECT_FLOAT_EQ(view->Bounds().Width(), 275);
    // 3 * 40 + 5 = 125, by the same rule as for four sliders.
    EXPECT_FLOAT_EQ(view->Bounds().Height(), 125);
    EXPECT_EQ(view->Frame().LeftTop(), BPoint(0, 0));
    EXPECT_EQ(view->ResizingMode(), uint32(B_FOLLOW_NONE));
    EXPECT_EQ(view->Flags(), uint32(B_WILL_DRAW));
    ASSERT_EQ(view->CountChildren(), 3);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ParameterSlider* slider = dynamic_cast<ParameterSlider*>(view->ChildAt(i));
        ASSERT_NE(slider, nullptr);
        // Rows follow each other without gap or overlap: slider 0 covers 5 to 44, slider 1 covers
        // 45 to 84, slider 2 covers 85 to 124. Each is 40 pixels high, which a BRect reports as
        // 39.
        EXPECT_EQ(slider->Frame(), BRect(0, 5 + 40 * i, 275, 44 + 40 * i));
        EXPECT_FLOAT_EQ(slider->Frame().Height(), 39);
        EXPECT_EQ(slider->Index(), i);
        // The slider holds the effect's own pointer, so an instrument has to outlive the view made
        // from it.
        EXPECT_EQ(slider->Effect(), instrument.fEffect);
        EXPECT_EQ(slider->Value(), shown_parameter(3, 0, i));
    }

    VSTInstrumentPlugin none(test_instrument_path("ti_noparams").c_str());
    std::unique_ptr<VSTConfigureView> empty(none.Configure());
    // Without parameters there is still a view, not NULL, and only the 5 pixels of the top margin
    // remain of its height.
    EXPECT_EQ(empty->CountChildren(), 0);
    EXPECT_FLOAT_EQ(empty->Bounds().Width(), 275);
    EXPECT_FLOAT_EQ(empty->Bounds().Height(), 5);
}

// A plug-in that claims a billion parameters and as many programs gets a
// slider for each of the first kMaxParameters, a menu item for each of the
// first kMaxPrograms, and its sound is saved as that many values.
TEST(ConfigureView, ClaimedCountsBeyondTheCapsAreCut)
{
    // Stands first so that it covers loading, building and saving: a loop over the claimed counts,
    // about 1.07 billion each, would run on for very long.
    Watchdog watchdog;
    const int32 parameters = VSTInstrumentPlugin::kMaxParameters;
    const int32 programs = VSTInstrumentPlugin::kMaxPrograms;
    VSTInstrumentPlugin instrument(test_instrument_path("ti_huge_counts").c_str());
    ASSERT_NE(instrument.fEffect, nullptr);
    // The effect still reports what it claimed after loading. The caps therefore have to be
    // applied wherever the counts are used, and code that reads numParams or numPrograms directly
    // gets the uncut number.
    ASSERT_EQ(instrument.fEffect->numParams, 1 << 30);
    ASSERT_EQ(instrument.fEffect->numPrograms, 1 << 30);

    std::unique_ptr<VSTConfigureView> view(instrument.Configure());
    ASSERT_EQ(view->CountChildren(), parameters);
    EXPECT_FLOAT_EQ(view->Bounds().Height(), 40.0f * parameters + 5);
    // In parameter order, each in its place.
    int32 index = 0;
    // Together with the count above, consecutive indices show that no parameter is left out or
    // doubled. The checks inside are ASSERTs, so one wrong row ends the test instead of repeating
    // the failure for each row after it.
    for (BView* child = view->ChildAt(0); child != nullptr; child = child->NextSibling()) {
        ParameterSlider* slider = dynamic_cast<ParameterSlider*>(child);
        ASSERT_NE(slider, nullptr);
        ASSERT_EQ(slider->Index(), index);
        ASSERT_EQ(slider->Frame().top, 5.0f + 40.0f * index);
        index++;
    }
    std::unique_ptr<BMenu> menu(view->GetMenu());
    EXPECT_EQ(menu->CountItems(), programs);

    BMessage preset;
    instrument.SavePreset(&preset);
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(preset.FindData("floats", B_RAW_TYPE, 0, &data, &size), B_OK);
    // The blob is the bare float values with no header, so its size alone gives the number of
    // parameters saved.
    EXPECT_EQ(size, ssize_t(sizeof(float)) * parameters);
}

TEST(ConfigureView, ProgramMenuNamesEveryProgramAndKeepsTheCurrentOne)
{
    TestInstrumentLog log("ti_synth");
    VSTInstrumentPlugin instrument(test_instrument_path("ti_synth").c_str());
    AEffect* effect = instrument.fEffect;
    // A program other than 0, set before the view is made: a menu that merely went back to the
    // first program would otherwise pass for one that restores the current program.
    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0);
    std::unique_ptr<VSTConfigureView> view(instrument.Configure());

    // Taken after the program was set and the view built, so that only the switches made by
    // GetMenu() are counted.
    int32_t mark = log.Mark();
    std::unique_ptr<BMenu> menu(view->GetMenu());
    EXPECT_STREQ(menu->Name(), "Standard");
    EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN);
    ASSERT_EQ(menu->CountItems(), 4);
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu->ItemAt(i)->Label(), "Program " + std::to_string(i));
        EXPECT_EQ(menu->ItemAt(i)->Command(), uint32(VSTConfigureView::kProgramMessage));
        // The item's message carries no field of its own. The kit's BMenuItem adds "index" when it
        // is invoked, and that is the field by which the view learns the program.
        EXPECT_TRUE(menu->ItemAt(i)->Message()->IsEmpty());
    }
    std::vector<TestInstrumentCall> switches = dispatched(log, mark, effSetProgram);
    // One switch for each of the four programs, to read its name, and one back to program 2.
    ASSERT_EQ(switches.size(), 5u);
    EXPECT_EQ(switches.back().value, 2) << "the instrument ends on the program it had";
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0), 2);
}

// A long name must come through whole, and a missing one still gets an item with an empty label,
// so that an item's place in the menu stays equal to its program number. No programs at all give
// an empty menu, not NULL.
TEST(ConfigureView, ProgramNamesLongerThanTheInterfaceAllowsOrMissing)
{
    const struct {
        const char* name;
        int32 items;
        std::string first;
    } cases[] = {
        {"ti_long_names", 4, "Program 0 with a name longer than any buffer"},
        {"ti_unnamed_programs", 4, ""},
        {"ti_noprograms", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VSTInstrumentPlugin instrument(test_instrument_path(c.name).c_str());
        std::unique_ptr<VSTConfigureView> view(instrument.Configure());
        std::unique_ptr<BMenu> menu(view->GetMenu());
        ASSERT_EQ(menu->CountItems(), c.items);
        if (c.items > 0) {
            EXPECT_EQ(menu->ItemAt(0)->Label(), c.first);
        }
    }
}

// These tests wait for a window's thread, where a deadlock would otherwise hang the whole run. The
// test framework builds a new fixture, and so a new watchdog, for each test.
class ViewInWindow : public ::testing::Test {
protected:
    Watchdog fWatchdog;
};

TEST_F(ViewInWindow, ChoosingAProgramSwitchesRefreshesAndSilences)
{
    ShownInstrument shown("ti_synth");
    BMenu* programs = program_menu(shown.window);
    ASSERT_NE(programs, nullptr);
    // Building the program menu switches programs too, so the mark has to come after the window is
    // up; otherwise the single switch expected below would be lost among those.
    int32_t mark = shown.log.Mark();
    ASSERT_EQ(simulated_user::Choose(shown.window, programs->ItemAt(2)), B_OK);

    std::vector<TestInstrumentCall> switches = dispatched(shown.log, mark, effSetProgram);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].value, 2);
    std::vector<int32> expected;
    for (int32 i = 0; i < 4; i++)
        expected.push_back(shown_parameter(4, 2, i));
    std::vector<int32> values;
    // The sliders belong to the window's thread, so they are read there. The lambda writes to a
    // local of this function, which relies on RunOnThread returning only after it has run.
    ASSERT_EQ(simulated_user::RunOnThread(shown.window,
                  [&] { values = slider_values(shown.View()); }),
        B_OK);
    EXPECT_EQ(values, expected);

    // All notes off reaches the plug-in with the next block rendered.
    float left[64] = {}, right[64] = {};
    float* channels[2] = {left, right};
    shown.instrument->FilterFloat(channels, channels, 64, NULL);
    std::vector<TestInstrumentCall> events = dispatched(shown.log, mark, effProcessEvents);
    ASSERT_FALSE(events.empty());
    // A control change on the first MIDI channel (0xB0), controller 123 (All Notes Off), value 0.
    // It has to be the first event of the block, ahead of anything played in it.
    EXPECT_EQ(midi_bytes(events[0], 0), (std::vector<int>{0xB0, 123, 0}));
}

TEST_F(ViewInWindow, AProgramOutsideTheInstrumentsDoesNothing)
{
    ShownInstrument shown("ti_synth");
    // Just below the first program, just past the last (the programs are 0 to 3), and far outside.
    for (int32 index : {-1, 4, 1000}) {
        SCOPED_TRACE(index);
        int32_t mark = shown.log.Mark();
        BMessage choice(VSTConfigureView::kProgramMessage);
        choice.AddInt32("index", index);
        ASSERT_EQ(simulated_user::Send(shown.window, &choice, shown.View()), B_OK);
        EXPECT_EQ(count_dispatched(shown.log, mark, effSetProgram), 0u);
        // The sliders are not refreshed either: a refused choice stops before any parameter is
        // read.
        EXPECT_TRUE(shown.log.Calls(mark, kTICallGetParameter).empty());
    }
    // Without "index" the first program is meant.
    int32_t mark = shown.log.Mark();
    BMessage bare(VSTConfigureView::kProgramMessage);
    ASSERT_EQ(simulated_user::Send(shown.window, &bare, shown.View()), B_OK);
    std::vector<TestInstrumentCall> switches = dispatched(shown.log, mark, effSetProgram);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].value, 0);
}

TEST_F(ViewInWindow, TheFourthSliderOfThatInstrumentShowsZeroAfterEveryRefresh)
{
    ShownInstrument shown("mdaJX10_test");
    ASSERT_STREQ(shown.instrument->fName.String(), "mdaJX10_test.so");
    ASSERT_EQ(simulated_user::Choose(shown.window, program_menu(shown.window)->ItemAt(1)), B_OK);
    std::vector<int32> values;
    ASSERT_EQ(simulated_user::RunOnThread(shown.window,
                  [&] { values = slider_values(shown.View()); }),
        B_OK);
    ASSERT_EQ(values.size(), 5u);
    // By the formula slider 3 would show 4/6 + 1/64, about 0.68 of the range, so a zero cannot
    // come from the instrument's own value. Its neighbours follow the formula.
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(values[i], i == 3 ? 0 : shown_parameter(5, 1, i)) << i;

    // The same after the window's settings are loaded; another instrument
    // keeps its fourth value.
    BMessage settings;
    shown.window->LoadPref(&settings);
    // Reading the views from the test's thread needs the window's lock, and each Lock() needs its
    // Unlock(), or the window's thread stays blocked.
    ASSERT_TRUE(shown.window->Lock());
    EXPECT_EQ(slider_values(shown.View())[3], 0);
    shown.window->Unlock();

    ShownInstrument other("ti_synth");
    ASSERT_EQ(simulated_user::Choose(other.window, program_menu(other.window)->ItemAt(1)), B_OK);
    ASSERT_TRUE(other.window->Lock());
    EXPECT_EQ(slider_values(other.View())[3], shown_parameter(4, 1, 3));
    other.window->Unlock();
}

TEST_F(ViewInWindow, AnEditorGetsIdleTopSleepAndCloseAndARunnerPerAttachment)
{
    GrantNativeWindows grant;
    ShownInstrument shown("ti_editor");
    VSTConfigureView* view = shown.View();
    ASSERT_TRUE(view->HasNativeUI());
    int32_t mark = shown.log.Mark();
    // Idle calls come from a timer, so the test waits for a minimum number instead of expecting an
    // exact one.
    EXPECT_TRUE(eventually([&] { return count_dispatched(shown.log, mark, effEditIdle) >= 3; }));

    ASSERT_EQ(simulated_user::Activate(shown.window, true), B_OK);
    ASSERT_EQ(simulated_user::Activate(shown.window, false), B_OK);
    EXPECT_EQ(count_dispatched(shown.log, mark, effEditTop), 1u);
    EXPECT_EQ(count_dispatched(shown.log, mark, effEditSleep), 1u);

    // Kept before the view is removed: a detached view has no parent, and the box is needed to
    // attach it again.
    BView* box = view->Parent();
    bool runner = true;
    ASSERT_EQ(simulated_user::RunOnThread(shown.window,
                  [&] {
                      // RemoveChild() detaches the view without deleting it, so the pointer stays
                      // valid until AddChild() hands the view back to the box.
                      box->RemoveChild(view);
                      runner = view->HasIdleRunner();
                  }),
        B_OK);
    EXPECT_FALSE(runner);
    EXPECT_EQ(count_dispatched(shown.log, mark, effEditClose), 1u);

    // Attached again, the view ticks again.
    ASSERT_EQ(simulated_user::RunOnThread(shown.window, [&] { box->AddChild(view); }), B_OK);
    ASSERT_TRUE(shown.window->Lock());
    EXPECT_TRUE(view->HasIdleRunner());
    shown.window->Unlock();
    // A new mark, so that idle calls from the first attachment cannot satisfy the wait.
    int32_t again = shown.log.Mark();
    EXPECT_TRUE(eventually([&] { return count_dispatched(shown.log, again, effEditIdle) >= 1; }));

    // Quitting the window closes the editor.
    int32_t end = shown.log.Mark();
    // The window deletes its attached views when it quits, so view must not be used from here on.
    // The close counted is that of the second attachment; the first lies before the mark.
    shown.QuitWindow();
    EXPECT_EQ(count_dispatched(shown.log, end, effEditClose), 1u);
}

// A plug-in without an editor of its own gets none of the editor's
// opcodes (amsynth answers them with assertions), though its view ticks.
TEST_F(ViewInWindow, TheGenericViewSendsNoEditorOpcodes)
{
    ShownInstrument shown("ti_synth");
    int32_t mark = shown.log.Mark();
    ASSERT_TRUE(shown.window->Lock());
    EXPECT_TRUE(shown.View()->HasIdleRunner());
    shown.window->Unlock();
    ASSERT_EQ(simulated_user::Activate(shown.window, true), B_OK);
    ASSERT_EQ(simulated_user::Activate(shown.window, false), B_OK);
    // 50 milliseconds for the view's ticks to arrive: a check that something is not sent proves
    // nothing if it had no time to happen.
    snooze(50000);
    // Quit before counting, so that an effEditClose sent while the view is taken down would be
    // seen as well.
    shown.QuitWindow();
    for (int32_t opcode : kEditorOpcodes)
        EXPECT_EQ(count_dispatched(shown.log, mark, opcode), 0u) << opcode;
}

TEST_F(ViewInWindow, AttachingAddsTheWindowFlagsAndTakesTheBoxColour)
{
    ShownInstrument shown("ti_synth");
    ASSERT_TRUE(shown.window->Lock());
    // The flags are combined bit by bit, not added: the two values share the bit 0x80000, and the
    // result is 0x83052.
    EXPECT_EQ(shown.window->Flags(), 0x80040u | 0x83012u);
    EXPECT_EQ(shown.View()->ViewColor(), shown.View()->Parent()->ViewColor());
    shown.window->Unlock();
}

} // namespace
