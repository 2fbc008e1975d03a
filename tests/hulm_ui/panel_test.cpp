// The track panel, played by a simulated user in a running window, pointed
// at wrapper tracks (named_track.h) that load real test instruments: what
// the panel holds, the instrument menu, Reset, the window button, and the
// choices that must do nothing.
#include "HulmPanel.h"

#include <Box.h>
#include <HostImages.h>
#include <List.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <PictureButton.h>
#include <StringView.h>

#include <gtest/gtest.h>

#include "named_track.h"
#include "simulated_user.h"
#include "ui_support.h"
#include "watchdog.h"

#include <memory>
#include <string>

namespace {

// A catalogue as the walk makes it: the product string (or file name) and
// the full path.
class Catalogue {
public:
    // The full path is stored as the name of the entry's ref, not split into directory and leaf,
    // and the tests expect that whole path back when a choice is loaded. Entries keep the order of
    // the calls, which gives each one its id.
    void Add(const char* name, const std::string& path)
    {
        PlugInEntry* entry = new PlugInEntry;
        entry->name = name;
        entry->ref.set_name(path.c_str());
        fList.AddItem(entry);
    }

    // The list holds plain pointers and does not free its items, so the entries are deleted here.
    // A panel only borrows the list, so the catalogue has to outlive the panel's use of it.
    ~Catalogue()
    {
        for (int32 i = 0; i < fList.CountItems(); i++)
            delete static_cast<PlugInEntry*>(fList.ItemAt(i));
    }

    BList* List() { return &fList; }

private:
    BList fList;
};

// The caller owns the result. The order matters, because a menu item's id is the index into this
// list: "Test Synth" is 0, "Test Long" is 1 and "ti_3params.so" is 2.
Catalogue*
three_instruments()
{
    Catalogue* catalogue = new Catalogue;
    catalogue->Add("Test Synth", test_instrument_path("ti_synth"));
    catalogue->Add("Test Long", test_instrument_path("ti_long_names"));
    catalogue->Add("ti_3params.so", test_instrument_path("ti_3params"));
    return catalogue;
}

TEST(TrackPanel, IsBuiltAsTheHostExpects)
{
    // Declared before the panel so that it is destroyed after it: the panel keeps a pointer to
    // this list. No window is involved here, so the checks see the panel as its constructor leaves
    // it, before anything is attached.
    std::unique_ptr<Catalogue> catalogue(three_instruments());
    std::unique_ptr<HulmPanel> panel(new HulmPanel(catalogue->List()));
    EXPECT_EQ(panel->Frame(), BRect(0, 0, 180, 230));
    EXPECT_EQ(panel->specialTrack, nullptr);
    EXPECT_EQ(panel->track, nullptr);
    EXPECT_EQ(panel->catalogue, catalogue->List());
    ASSERT_EQ(panel->CountChildren(), 3);

    // The cast gives null if the first child is of another class, and the assertion then ends the
    // test before the pointer is used.
    BBox* toolbar = dynamic_cast<BBox*>(panel->ChildAt(0));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_STREQ(toolbar->Name(), "toolbar");
    EXPECT_EQ(toolbar->Frame(), BRect(8, 18, 172, 50));
    EXPECT_EQ(toolbar->ResizingMode(), uint32(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
    EXPECT_EQ(toolbar->Flags(), uint32(B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP));
    EXPECT_EQ(toolbar->Border(), B_FANCY_BORDER);
    ASSERT_EQ(toolbar->CountChildren(), 1);
    EXPECT_EQ(toolbar->ChildAt(0), panel->menuField);
    EXPECT_EQ(panel->menuField->Frame(), BRect(4, 4, 160, 28));
    EXPECT_STREQ(panel->menuField->Label(), "VST Instrument:");
    EXPECT_EQ(panel->menuField->Menu(), panel->menu);
    EXPECT_EQ(panel->menuField->Flags(), uint32(B_WILL_DRAW | B_NAVIGABLE));

    EXPECT_EQ(panel->ChildAt(1), panel->status);
    EXPECT_EQ(panel->status->Frame(), BRect(12, 104, 120, 128));
    EXPECT_STREQ(panel->status->Text(), "Not Set!");
    EXPECT_EQ(panel->ChildAt(2), panel->windowButton);
    EXPECT_STREQ(panel->windowButton->Name(), "_winV");
    EXPECT_EQ(panel->windowButton->Frame(), BRect(133, 109, 162, 129));
    EXPECT_EQ(panel->windowButton->Behavior(), uint32(B_ONE_STATE_BUTTON));
    EXPECT_EQ(panel->windowButton->Command(), uint32(HulmPanel::kShowWindow));
    EXPECT_NE(panel->windowButton->EnabledOff(), nullptr);
    EXPECT_NE(panel->windowButton->EnabledOn(), nullptr);
}

TEST(TrackPanel, TheMenuHoldsNoneThenTheCatalogueInOrder)
{
    std::unique_ptr<Catalogue> catalogue(three_instruments());
    Catalogue empty;
    const struct {
        Catalogue* catalogue;
        std::vector<std::string> labels;
    } cases[] = {
        {&empty, {"<none>"}},
        {catalogue.get(), {"<none>", "Test Synth", "Test Long", "ti_3params.so"}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<HulmPanel> panel(new HulmPanel(c.catalogue->List()));
        BMenu* menu = panel->menu;
        EXPECT_STREQ(menu->Name(), "");
        EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN);
        ASSERT_EQ(menu->CountItems(), int32(c.labels.size()));
        EXPECT_EQ(menu->FindMarked(), nullptr);
        for (int32 i = 0; i < menu->CountItems(); i++) {
            SCOPED_TRACE(i);
            BMenuItem* item = menu->ItemAt(i);
            EXPECT_EQ(item->Label(), c.labels[i]);
            // Starts at 1 so that the zero checked below must have been written by Shortcut.
            uint32 modifiers = 1;
            EXPECT_EQ(item->Shortcut(&modifiers), 0);
            EXPECT_EQ(modifiers, 0u);
            // The first item is no catalogue entry: it has its own command and carries no id, so
            // the id check below is skipped for it.
            if (i == 0) {
                EXPECT_EQ(item->Command(), uint32(HulmPanel::kRemoveInstrument));
                EXPECT_TRUE(item->Message()->IsEmpty());
                continue;
            }
            EXPECT_EQ(item->Command(), uint32(HulmPanel::kChooseInstrument));
            int16 id = -1;
            EXPECT_EQ(item->Message()->FindInt16("id", &id), B_OK);
            EXPECT_EQ(id, i - 1);
        }
    }
}

class PanelInWindow : public ::testing::Test {
protected:
    // The panel is complete before it joins the window, and Show comes last because it starts the
    // window's own thread. From then on the window's views are shared with that thread, which is
    // why the helpers below go through it.
    void SetUp() override
    {
        fCatalogue.reset(three_instruments());
        fPanel = new HulmPanel(fCatalogue->List());
        fWindow = new BWindow(BRect(100, 100, 300, 350), "host", B_TITLED_WINDOW, 0);
        fWindow->AddChild(fPanel);
        fWindow->Show();
    }

    void TearDown() override
    {
        // The host takes its panel out of the window before the window goes;
        // the panel is never deleted by the add-on.
        EXPECT_EQ(simulated_user::RunOnThread(fWindow, [this] { fPanel->RemoveSelf(); }), B_OK);
        // Quit has to be called with the window locked, and it deletes the window along with any
        // views still attached. The panel was removed above, so it survives Quit and is deleted
        // separately; deleting it while still attached would free it twice.
        ASSERT_TRUE(fWindow->Lock());
        fWindow->Quit();
        delete fPanel;
    }

    // Copies the text while on the window's thread, so the result does not depend on the view's
    // own buffer, which a later command may change.
    std::string Status()
    {
        std::string text;
        EXPECT_EQ(simulated_user::RunOnThread(fWindow, [&] { text = fPanel->status->Text(); }),
            B_OK);
        return text;
    }

    status_t Choose(const char* label) { return simulated_user::Choose(fWindow, fPanel->menu, label); }

    Watchdog fWatchdog;
    std::unique_ptr<Catalogue> fCatalogue;
    HulmPanel* fPanel = NULL;
    BWindow* fWindow = NULL;
};

TEST_F(PanelInWindow, AttachingTargetsThePanelAndSetsTheDivider)
{
    ASSERT_TRUE(fWindow->Lock());
    // The field runs from 4 to 160, so it is 156 wide, and 156 - 25 gives the 131 checked next.
    EXPECT_FLOAT_EQ(fPanel->menuField->Divider(), fPanel->menuField->Bounds().Width() - 25);
    EXPECT_FLOAT_EQ(fPanel->menuField->Divider(), 131);
    for (int32 i = 0; i < fPanel->menu->CountItems(); i++)
        EXPECT_EQ(fPanel->menu->ItemAt(i)->Target(), fPanel) << i;
    EXPECT_EQ(fPanel->windowButton->Target(), fPanel);
    fWindow->Unlock();
}

TEST_F(PanelInWindow, ResetShowsTheTrackAndItsInstrument)
{
    NamedTrack empty("Bass");
    fPanel->Reset(&empty);
    EXPECT_STREQ(fWindow->Title(), "TrackInfo - Bass");
    EXPECT_EQ(fPanel->track, &empty);
    EXPECT_EQ(Status(), "Not Set!");

    // The file name shows, not the product name of the menu; the
    // instrument window takes the track's name.
    NamedTrack loaded("Lead");
    loaded.LoadVSTi(test_instrument_path("ti_synth").c_str());
    // The title is spoiled first, since loading may already have set it to the track's name. Only
    // Reset can then account for "Lead" below.
    ASSERT_TRUE(loaded.getWin()->Lock());
    loaded.getWin()->SetTitle("renamed");
    loaded.getWin()->Unlock();
    fPanel->Reset(&loaded);
    EXPECT_STREQ(fWindow->Title(), "TrackInfo - Lead");
    EXPECT_EQ(Status(), "ti_synth.so");
    EXPECT_STREQ(loaded.getWin()->Title(), "Lead");
    // The tracks are locals that end with the test body, before TearDown runs, so the panel must
    // let go of them here.
    fPanel->Reset(NULL);
}

TEST_F(PanelInWindow, ChoosingAnInstrumentLoadsItIntoTheTrack)
{
    NamedTrack track("Keys");
    fPanel->Reset(&track);
    // Capturing starts before the choice because the load prints its path while the choice is
    // handled.
    testing::internal::CaptureStdout();
    ASSERT_EQ(Choose("Test Long"), B_OK);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string path = test_instrument_path("ti_long_names");
    EXPECT_EQ(printed, "loadin VSTI: " + path + "\n");
    ASSERT_NE(track.getHulm(), nullptr);
    EXPECT_NE(track.getHulm()->fEffect, nullptr);
    EXPECT_EQ(Status(), "ti_long_names.so");
    ASSERT_NE(track.getWin(), nullptr);
    EXPECT_STREQ(track.getWin()->Title(), "Keys");

    // "<none>" removes it.
    ASSERT_EQ(Choose("<none>"), B_OK);
    EXPECT_EQ(track.getHulm(), nullptr);
    EXPECT_EQ(track.getWin(), nullptr);
    EXPECT_EQ(Status(), "Not Set!");

    // An add-on that does not load leaves an instrument with no name.
    Catalogue broken;
    broken.Add("Broken", test_instrument_path("ti_bad_magic"));
    // Only the catalogue is swapped; the menu keeps its old labels. "Test Synth" carries id 0, so
    // it now picks entry 0 of the new list, the one that cannot load. The swap runs on the
    // window's thread, where choices are handled.
    ASSERT_EQ(simulated_user::RunOnThread(fWindow, [&] { fPanel->catalogue = broken.List(); }),
        B_OK);
    ASSERT_EQ(Choose("Test Synth"), B_OK);
    // An empty text differs from "Not Set!": the track does have an instrument object, but one
    // without a name.
    EXPECT_EQ(Status(), "");
    fPanel->Reset(NULL);
}

TEST_F(PanelInWindow, ChoicesOutsideTheCatalogueDoNothing)
{
    NamedTrack track("Keys");
    fPanel->Reset(&track);
    testing::internal::CaptureStdout();
    // The catalogue has three entries, so ids 0 to 2 are valid. These are the value just below,
    // the value just past the end, and one far outside.
    for (int32 id : {-1, 3, 1000}) {
        BMessage choice(HulmPanel::kChooseInstrument);
        choice.AddInt16("id", int16(id));
        ASSERT_EQ(simulated_user::Send(fWindow, &choice, fPanel), B_OK);
    }
    // A choice with no "id" field at all must not fall back to some entry, such as the first.
    BMessage missing(HulmPanel::kChooseInstrument);
    ASSERT_EQ(simulated_user::Send(fWindow, &missing, fPanel), B_OK);
    // A load prints a line, as the test above shows, so empty output means that none was started.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(track.getHulm(), nullptr);
    EXPECT_EQ(Status(), "Not Set!");
    fPanel->Reset(NULL);
}

// Without a track (never given one, or told the track is gone) every
// command does nothing, and the status keeps its text.
TEST_F(PanelInWindow, WithoutATrackTheCommandsDoNothing)
{
    NamedTrack track("Gone");
    fPanel->Reset(&track);
    ASSERT_EQ(Choose("Test Synth"), B_OK);
    fPanel->Reset(NULL);
    EXPECT_EQ(fPanel->track, nullptr);
    EXPECT_EQ(fPanel->specialTrack, nullptr);

    ASSERT_EQ(Choose("ti_3params.so"), B_OK);
    ASSERT_EQ(Choose("<none>"), B_OK);
    ASSERT_EQ(simulated_user::Click(fPanel->windowButton), B_OK);
    ASSERT_NE(track.getHulm(), nullptr);
    EXPECT_EQ(track.getHulm()->fName, "ti_synth.so") << "the first choice stays";
    EXPECT_EQ(Status(), "ti_synth.so");
}

TEST_F(PanelInWindow, TheWindowButtonShowsTheWindowOrBringsItToTheFront)
{
    NamedTrack track("Pad");
    fPanel->Reset(&track);
    ASSERT_EQ(Choose("ti_3params.so"), B_OK);
    WPlugWindow* window = track.getWin();
    ASSERT_NE(window, nullptr);

    // The window refuses to close and hides instead, which is the state the first click has to
    // undo.
    EXPECT_EQ(simulated_user::Close(window), B_CANCELED);
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(window->IsHidden());
    window->Unlock();
    ASSERT_EQ(simulated_user::Click(fPanel->windowButton), B_OK);
    // The click is handled on the panel's window, while the instrument window runs its own thread.
    // Waiting for that second window lets it finish what the click asked for before its state is
    // read.
    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
    ASSERT_TRUE(window->Lock());
    EXPECT_FALSE(window->IsHidden());
    // The first click only shows the window without making it active; it takes the second click,
    // on a visible window, to bring it to the front.
    EXPECT_FALSE(window->IsActive());
    EXPECT_NE(window->ConfigureView(), nullptr) << "the same controls";
    window->Unlock();

    ASSERT_EQ(simulated_user::Click(fPanel->windowButton), B_OK);
    ASSERT_EQ(simulated_user::WaitUntilIdle(window), B_OK);
    EXPECT_TRUE(window->IsActive());
    fPanel->Reset(NULL);
}

} // namespace
