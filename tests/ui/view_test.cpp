// The view tree, its hooks and its geometry, in a window that is never
// shown: everything here runs on the test's thread, which holds the new
// window's lock from its construction (as on the platform).
#include <Box.h>
#include <Rect.h>
#include <ScrollBar.h>
#include <StringView.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// A view that writes its hooks into a shared journal, with what it could
// see at that moment.
class JournalView : public BView {
public:
    // The journal is borrowed and must outlive the view, because the detach hook still writes to
    // it while the window is being torn down.
    JournalView(const char* name, std::vector<std::string>* journal,
        BRect frame = BRect(0, 0, 10, 10), uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP)
        : BView(frame, name, mode, B_WILL_DRAW), fJournal(journal)
    {
    }

    void AttachedToWindow() override
    {
        // Records whether the window and looper are already set when the hook runs, since real
        // views use both from here.
        fJournal->push_back(std::string("attach ") + Name()
            + (Window() != NULL && Looper() == Window() ? " in window" : " NO WINDOW"));
    }

    void DetachedFromWindow() override
    {
        // The window must still be reachable during detach; clearing it before the hook would put
        // NO WINDOW in the journal and fail the comparisons.
        fJournal->push_back(std::string("detach ") + Name()
            + (Window() != NULL ? " in window" : " NO WINDOW"));
    }

private:
    std::vector<std::string>* fJournal;
};

// Gives each test a fresh, unshown window and an empty journal. TearDown quits the window before
// the members are destroyed, so views still attached can write their last entries.
class ViewTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fWindow = new BWindow(BRect(100, 100, 300, 250), "tree", B_TITLED_WINDOW, 0);
    }

    void TearDown() override
    {
        // Never shown: Quit deletes the window here, on this thread.
        if (fWindow != NULL)
            fWindow->Quit();
    }

    // A test that quits the window itself must set this to NULL, or TearDown would quit a deleted
    // window.
    BWindow* fWindow = NULL;
    std::vector<std::string> fJournal;
};

TEST_F(ViewTreeTest, AttachRunsTopDownAndDetachLikewise)
{
    JournalView* a = new JournalView("a", &fJournal);
    JournalView* b = new JournalView("b", &fJournal);
    JournalView* c = new JournalView("c", &fJournal);
    JournalView* d = new JournalView("d", &fJournal);
    // The tree is a with children b and c, and d below b. Hooks run parent first and finish one
    // branch before the next, which gives a, b, d, c.
    a->AddChild(b);
    b->AddChild(d);
    a->AddChild(c);
    EXPECT_TRUE(fJournal.empty()) << "no hook runs outside a window";

    fWindow->AddChild(a);
    EXPECT_EQ(fJournal, (std::vector<std::string>{"attach a in window", "attach b in window",
                            "attach d in window", "attach c in window"}));
    EXPECT_EQ(d->Window(), fWindow);
    EXPECT_EQ(d->Parent(), b);
    EXPECT_EQ(fWindow->FindView("d"), d);

    // Drops the attach entries so that the next comparison sees the detach hooks alone.
    fJournal.clear();
    EXPECT_TRUE(a->RemoveSelf());
    EXPECT_EQ(fJournal, (std::vector<std::string>{"detach a in window", "detach b in window",
                            "detach d in window", "detach c in window"}));
    EXPECT_EQ(d->Window(), nullptr);
    EXPECT_EQ(d->Looper(), nullptr);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(fWindow->CountChildren(), 0);

    // A removed tree belongs to the caller again.
    delete a;
}

TEST_F(ViewTreeTest, QuittingDetachesEveryView)
{
    JournalView* a = new JournalView("a", &fJournal);
    a->AddChild(new JournalView("b", &fJournal));
    fWindow->AddChild(a);
    fJournal.clear();

    fWindow->Quit();
    // Quit has deleted the window and its views. The journal belongs to the fixture, so it can
    // still be read.
    fWindow = NULL;
    EXPECT_EQ(fJournal,
        (std::vector<std::string>{"detach a in window", "detach b in window"}));
}

// A view that adds a child of its own when it is attached: the child is
// attached by AddChild, exactly once, after its parent.
class GrowingView : public JournalView {
public:
    // Keeps its own pointer to the journal because the base class holds its copy privately.
    GrowingView(const char* name, std::vector<std::string>* journal)
        : JournalView(name, journal), fShared(journal)
    {
    }

    void AttachedToWindow() override
    {
        // The base hook goes first so that the parent's entry comes before that of the child added
        // below.
        JournalView::AttachedToWindow();
        // The window is in the middle of attaching this view. AddChild attaches the new child at
        // once, so the walk over the children that follows must not attach it again.
        AddChild(new JournalView("late", fShared));
    }

private:
    std::vector<std::string>* fShared;
};

TEST_F(ViewTreeTest, ChildAddedDuringAttachIsAttachedOnce)
{
    GrowingView* view = new GrowingView("grow", &fJournal);
    fWindow->AddChild(view);
    EXPECT_EQ(fJournal,
        (std::vector<std::string>{"attach grow in window", "attach late in window"}));
    EXPECT_EQ(view->CountChildren(), 1);
}

TEST_F(ViewTreeTest, ChildrenKeepTheirOrderAndBeforeInserts)
{
    BView* parent = new BView(BRect(0, 0, 50, 50), "parent", B_FOLLOW_NONE, 0);
    // The empty rectangles are deliberate: only the order of the children matters here.
    BView* first = new BView(BRect(), "first", B_FOLLOW_NONE, 0);
    BView* third = new BView(BRect(), "third", B_FOLLOW_NONE, 0);
    BView* second = new BView(BRect(), "second", B_FOLLOW_NONE, 0);
    parent->AddChild(first);
    parent->AddChild(third);
    // The second argument names the sibling to insert before, so the order becomes first, second,
    // third although second was added last.
    parent->AddChild(second, third);
    ASSERT_EQ(parent->CountChildren(), 3);
    EXPECT_EQ(parent->ChildAt(0), first);
    EXPECT_EQ(parent->ChildAt(1), second);
    EXPECT_EQ(parent->ChildAt(2), third);
    EXPECT_EQ(parent->ChildAt(3), nullptr);
    EXPECT_EQ(parent->ChildAt(-1), nullptr);
    EXPECT_EQ(second->NextSibling(), third);
    EXPECT_EQ(second->PreviousSibling(), first);

    EXPECT_TRUE(parent->RemoveChild(second));
    // The view is no longer a child, so a second removal is refused.
    EXPECT_FALSE(parent->RemoveChild(second));
    EXPECT_EQ(parent->ChildAt(1), third);
    // Removal gave the view back to the caller, so the parent's destructor will not reach it.
    delete second;
    // Deleting the parent deletes the children it still has.
    delete parent;
}

// How a child's frame follows a parent that grows by (20, 10), for each
// resizing mode.
struct FollowCase {
    // Used in failure messages and, stripped to letters and digits, as the test's name, so it must
    // stay unique after stripping.
    const char* name;
    uint32 mode;
    // The frame expected after the growth, starting from (10, 20, 30, 40).
    BRect expected;
};

class FollowTest : public ::testing::TestWithParam<FollowCase> {};

TEST_P(FollowTest, ChildFollowsTheNamedEdges)
{
    BView parent(BRect(0, 0, 100, 100), "parent", B_FOLLOW_NONE, 0);
    BView* child = new BView(BRect(10, 20, 30, 40), "child", GetParam().mode, 0);
    parent.AddChild(child);
    // Grows the parent from 100 by 100 to 120 by 110, which makes the child's layout follow its
    // mode.
    parent.ResizeBy(20, 10);
    EXPECT_EQ(parent.Bounds(), BRect(0, 0, 120, 110));
    EXPECT_EQ(child->Frame(), GetParam().expected) << GetParam().name;
    // Following changes the size of the child's own coordinates but not their origin, which stays
    // at (0, 0).
    EXPECT_EQ(child->Bounds(), BRect(0, 0, GetParam().expected.Width(),
                                   GetParam().expected.Height()));
}

// The growth is 20 across and 10 down. Following right and bottom moves the whole child by that
// much, to (30, 30, 50, 50). Following both sides moves just the far edge, so 30 becomes 50.
// Centring moves the child by half the growth, 10 and 5, to (20, 25, 40, 45).
INSTANTIATE_TEST_SUITE_P(ResizingModes, FollowTest,
    ::testing::Values(FollowCase{"none", B_FOLLOW_NONE, BRect(10, 20, 30, 40)},
        FollowCase{"left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 20, 30, 40)},
        FollowCase{"right bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(30, 30, 50, 50)},
        FollowCase{"all", B_FOLLOW_ALL, BRect(10, 20, 50, 50)},
        FollowCase{"left right, top", 0x1214, BRect(10, 20, 50, 40)},
        FollowCase{"centres", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(20, 25, 40, 45)},
        FollowCase{"top bottom, right", B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT,
            BRect(30, 20, 50, 50)}),
    [](const ::testing::TestParamInfo<FollowCase>& info) {
        std::string name;
        for (const char* c = info.param.name; *c != '\0'; c++) {
            // Test names may not hold blanks or commas, so "left right, top" becomes
            // "leftrighttop". The cast is needed because isalnum is undefined for negative char
            // values.
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        }
        return name;
    });

TEST(ViewGeometry, WindowResizeReachesGrandchildren)
{
    BWindow* window = new BWindow(BRect(250, 30, 280, 60), "w", B_FLOATING_WINDOW, 0x80040);
    EXPECT_EQ(window->Frame(), BRect(250, 30, 280, 60));
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 30, 30));
    BView* all = new BView(BRect(0, 0, 30, 30), "all", B_FOLLOW_ALL, 0);
    BView* inner = new BView(BRect(5, 5, 25, 25), "inner", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
    all->AddChild(inner);
    window->AddChild(all);

    // The window grows by 100 across and 50 down. The middle view takes all of it, and the inner
    // one, tied to the right edge, moves from 5..25 to 105..125 and keeps its top.
    window->ResizeTo(130, 80);
    EXPECT_EQ(window->Frame(), BRect(250, 30, 380, 110));
    EXPECT_EQ(all->Frame(), BRect(0, 0, 130, 80));
    EXPECT_EQ(inner->Frame(), BRect(105, 5, 125, 25));

    window->MoveTo(100, 50);
    EXPECT_EQ(window->Frame(), BRect(100, 50, 230, 130));
    EXPECT_EQ(all->Frame(), BRect(0, 0, 130, 80)) << "views are in window coordinates";
    window->Quit();
}

TEST(ViewGeometry, MovingAndScrolling)
{
    BView view(BRect(10, 10, 60, 40), "v", B_FOLLOW_NONE, 0);
    // Moving keeps the size of 50 by 30, so the far corner becomes (50, 35).
    view.MoveTo(0, 5);
    EXPECT_EQ(view.Frame(), BRect(0, 5, 50, 35));
    // The arguments are a width and a height, not a corner: from a top of 5, a height of 125 puts
    // the bottom at 130.
    view.ResizeTo(275, 125);
    EXPECT_EQ(view.Frame(), BRect(0, 5, 275, 130));
    // Scrolling shifts the origin of the bounds: the top becomes 30 and the bottom 30 + 125 = 155.
    view.ScrollTo(0, 30);
    EXPECT_EQ(view.Bounds(), BRect(0, 30, 275, 155));
    EXPECT_EQ(view.Frame(), BRect(0, 5, 275, 130)) << "scrolling does not move the frame";
}

TEST(ScrollBar, ScrollsItsTargetWithinTheRange)
{
    BView parent(BRect(0, 0, 300, 300), "parent", B_FOLLOW_NONE, 0);
    BView* target = new BView(BRect(0, 0, 275, 605), "target", B_FOLLOW_NONE, 0);
    parent.AddChild(target);
    // The maximum is the part of the target that does not fit: 605 + 20 - 300 = 325. Giving the
    // target here links both ways, so the view can find its bar as well.
    BScrollBar* bar = new BScrollBar(BRect(276, 20, 290, 300), "scoller", target, 0, 325,
        B_VERTICAL);
    parent.AddChild(bar);
    EXPECT_EQ(target->ScrollBar(B_VERTICAL), bar);
    EXPECT_EQ(bar->Target(), target);

    bar->SetValue(100);
    EXPECT_EQ(bar->Value(), 100);
    EXPECT_EQ(target->Bounds().top, 100);
    bar->SetValue(1000);
    // The bar limits the value first and then scrolls, so the target stops at 325 too.
    EXPECT_EQ(bar->Value(), 325);
    EXPECT_EQ(target->Bounds().top, 325);
    bar->SetValue(-5);
    EXPECT_EQ(target->Bounds().top, 0);

    // The bar follows the target when the target scrolls.
    target->ScrollTo(0, 40);
    // The link must not run in circles: the target moves the bar, and the bar in turn sets the
    // target's position.
    EXPECT_EQ(bar->Value(), 40);

    // Deleting the target leaves the bar without one.
    parent.RemoveChild(target);
    delete target;
    // A deleted view has to clear the bar's pointer to it, or the SetValue below would scroll
    // freed memory.
    EXPECT_EQ(bar->Target(), nullptr);
    bar->SetValue(10);
    EXPECT_EQ(bar->Value(), 10);
}

TEST(ScrollBar, RangeBelowItsMinimumDoesNotScroll)
{
    // A view shorter than its window: H + M - 300 is negative.
    BView target(BRect(0, 0, 275, 125), "target", B_FOLLOW_NONE, 0);
    // 125 + 20 - 300 is -155, below the minimum of 0. The range then closes to 0..0, and every
    // value set ends up at 0.
    BScrollBar bar(BRect(276, 20, 290, 300), "scoller", &target, 0, 125 + 20 - 300, B_VERTICAL);
    // Started at -1 so that the zeros below prove GetRange filled them in.
    float min = -1, max = -1;
    bar.GetRange(&min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    bar.SetValue(50);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_EQ(target.Bounds().top, 0);
    // Detach the bar from the stack object before either goes.
    bar.SetTarget(NULL);
}

TEST(Views, BoxAndStringViewData)
{
    BBox box(BRect(8, 18, 172, 50), "toolbar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    EXPECT_STREQ(box.Name(), "toolbar");
    EXPECT_EQ(box.ResizingMode(), uint32(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
    EXPECT_EQ(box.Flags(), 0x2C000000u);
    EXPECT_EQ(box.Border(), B_FANCY_BORDER);
    // The box is 164 by 32, and its bounds start at (0, 0) wherever its frame lies. An inset of 4
    // on each side therefore gives (4, 4, 160, 28).
    EXPECT_EQ(box.Bounds().InsetByCopy(4, 4), BRect(4, 4, 160, 28));
    EXPECT_EQ(box.Label(), nullptr);
    box.SetLabel("Tools");
    EXPECT_STREQ(box.Label(), "Tools");

    BStringView status(BRect(12, 104, 120, 128), "", "Not Set!");
    EXPECT_STREQ(status.Text(), "Not Set!");
    EXPECT_EQ(status.Flags(), uint32(B_WILL_DRAW));
    status.SetText("Kars");
    EXPECT_STREQ(status.Text(), "Kars");
    // NULL clears the text; it neither keeps the old one nor leaves an empty string.
    status.SetText(NULL);
    EXPECT_EQ(status.Text(), nullptr);
}

TEST(Views, ColoursFontAndBitmapAreData)
{
    BView view(BRect(0, 0, 192, 204), "ZP140", B_FOLLOW_NONE, 0x24000000);
    EXPECT_EQ(view.ViewColor(), make_color(255, 255, 255));
    EXPECT_EQ(view.HighColor(), make_color(0, 0, 0));
    // The form with three numbers leaves alpha at 255, as the comparison below shows.
    view.SetViewColor(0, 0, 156);
    view.SetLowColor(make_color(0, 0, 156, 255));
    // The alpha of 181 must come back unchanged, not forced to opaque.
    view.SetHighColor(247, 255, 146, 181);
    EXPECT_EQ(view.ViewColor(), make_color(0, 0, 156, 255));
    EXPECT_EQ(view.LowColor(), make_color(0, 0, 156, 255));
    EXPECT_EQ(view.HighColor(), make_color(247, 255, 146, 181));

    BFont font;
    view.GetFont(&font);
    EXPECT_EQ(font, *be_plain_font);
    view.SetFontSize(9.0f);
    view.GetFont(&font);
    EXPECT_FLOAT_EQ(font.Size(), 9.0f);
    // In this metric a character is half the font size wide, so four characters at size 9 take 4 *
    // 4.5 = 18 units.
    EXPECT_FLOAT_EQ(view.StringWidth("knob"), 4 * 4.5f);

    EXPECT_EQ(view.ViewBitmap(), nullptr);
}

TEST(Rect, WidthIsRightMinusLeft)
{
    // Width is 275 - 0 and height 44 - 5 = 39, one less than the pixels covered, because both
    // edges belong to the rectangle.
    BRect rect(0, 5, 275, 44);
    EXPECT_EQ(rect.Width(), 275);
    EXPECT_EQ(rect.Height(), 39);
    EXPECT_TRUE(rect.IsValid());
    EXPECT_FALSE(BRect().IsValid());
    EXPECT_EQ(rect.OffsetByCopy(0, 40), BRect(0, 45, 275, 84));
    // The far corner counts as inside; one unit further right does not.
    EXPECT_TRUE(rect.Contains(BPoint(275, 44)));
    EXPECT_FALSE(rect.Contains(BPoint(276, 44)));
    EXPECT_TRUE(rect.Intersects(BRect(270, 40, 300, 50)));
    // The first rectangle ends at 275 and this one starts at 276, so they touch as pixels but
    // share none.
    EXPECT_FALSE(rect.Intersects(BRect(276, 40, 300, 50)));
}

} // namespace
