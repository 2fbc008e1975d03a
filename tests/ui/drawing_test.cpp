// Drawing: the platform's drawing calls as the kit draws a window offscreen
// (be_snapshot_window), the walk over the view tree (colours, bitmaps,
// order, clipping), pictures, and the fixtures the snapshots are compared
// with.
#include <Bitmap.h>
#include <Display.h>
#include <Picture.h>
#include <View.h>
#include <Window.h>

#include <gtest/gtest.h>

#include "png_image.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

// A view that draws whatever the test gives it.
class Sketch : public BView {
public:
    // Passing 0 for the flags leaves out B_WILL_DRAW, which the view-order test uses to show that
    // Draw is then skipped. The function runs when the window is drawn, not here, so locals it
    // captures by reference must live until the snapshot is taken.
    Sketch(BRect frame, std::function<void(BView*)> draw, uint32 flags = B_WILL_DRAW)
        : BView(frame, "sketch", B_FOLLOW_NONE, flags), fDraw(std::move(draw))
    {
    }

    // The update rectangle is ignored and the whole sketch is drawn; cutting it to the view's
    // bounds is left to the kit, which the clipping test relies on.
    void Draw(BRect) override
    {
        // Calling an empty std::function would throw std::bad_function_call.
        if (fDraw)
            fDraw(this);
    }

private:
    std::function<void(BView*)> fDraw;
};

// HOME must be set, since a std::string cannot be built from the null that getenv gives otherwise.
std::string OutputPath(const char* name)
{
    return std::string(std::getenv("HOME")) + "/" + name;
}

// The window drawn offscreen and read back.
pixels::Image Snapshot(BWindow* window, const char* name = "snapshot.png")
{
    std::string path = OutputPath(name);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, so it does not compile in a
    // function that returns an image.
    EXPECT_EQ(be_snapshot_window(window, path.c_str()), B_OK);
    return pixels::Read(path);
}

// Red, green and blue of a pixel as one number, 0xRRGGBB.
uint32 Rgb(const pixels::Image& image, int x, int y)
{
    // The bytes are widened before shifting and packed with red highest: 255, 255, 0 becomes
    // 0xffff00.
    const uint8_t* p = image.At(x, y);
    return (uint32(p[0]) << 16) | (uint32(p[1]) << 8) | p[2];
}

const uint32 kWhite = 0xffffff;
const uint32 kBlack = 0x000000;

BWindow* NewWindow(float width, float height)
{
    // A BRect includes its right and bottom edges, hence the minus one: a width of 40 gives 100 to
    // 139, which is 40 pixels. The caller ends the window with Quit, which deletes its views too.
    return new BWindow(BRect(100, 100, 100 + width - 1, 100 + height - 1), "drawing",
        B_TITLED_WINDOW, 0);
}

struct PixelCase {
    const char* what;
    int x;
    int y;
    uint32 rgb;
};

void ExpectPixels(const pixels::Image& image, const std::vector<PixelCase>& cases)
{
    // A mismatch does not stop the loop, so one run reports the wrong pixels together, named by
    // their case.
    for (const PixelCase& c : cases)
        EXPECT_EQ(Rgb(image, c.x, c.y), c.rgb) << c.what << " at " << c.x << ", " << c.y;
}

TEST(Drawing, ShapesCoverThePixelsThePlatformsRulesSay)
{
    BWindow* window = NewWindow(40, 40);
    window->AddChild(new Sketch(BRect(0, 0, 39, 39), [](BView* view) {
        // No colour is set yet, so this and the next two shapes come out in the default high
        // colour, black. Both edges count: 2 to 5 is four pixels each way.
        view->FillRect(BRect(2, 2, 5, 5));
        view->StrokeLine(BPoint(0, 10), BPoint(9, 10));
        view->StrokeRect(BRect(10, 10, 19, 19));
        view->SetHighColor(255, 0, 0);
        view->FillRect(BRect(30, 30, 30, 30));
        view->SetLowColor(0, 0, 255);
        // The high colour is still red here, so blue pixels prove that the pattern picked the low
        // colour.
        view->FillRect(BRect(32, 30, 33, 31), B_SOLID_LOW);
    }));
    pixels::Image image = Snapshot(window);
    // The size is checked first, and fatally, because the cases below read pixels as far out as
    // 33, 31.
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 40);
    ExpectPixels(image, {
        {"a filled rectangle's corner", 2, 2, kBlack},
        {"its right and bottom pixels are inside", 5, 5, kBlack},
        {"left of it", 1, 3, kWhite},
        {"right of it", 6, 3, kWhite},
        {"below it", 3, 6, kWhite},
        {"a line's first pixel", 0, 10, kBlack},
        {"a line's last pixel", 9, 10, kBlack},
        {"past the line's end", 10, 9, kWhite},
        {"above the line", 4, 9, kWhite},
        {"a stroked rectangle's edge", 10, 14, kBlack},
        {"its far edge", 19, 14, kBlack},
        {"its bottom edge", 14, 19, kBlack},
        {"inside it", 14, 14, kWhite},
        {"outside it", 20, 14, kWhite},
        {"a one-pixel rectangle in the high colour", 30, 30, 0xff0000},
        {"beside it", 31, 30, kWhite},
        {"the low colour's pattern", 33, 31, 0x0000ff},
    });
    window->Quit();
}

TEST(Drawing, ViewsAreDrawnInOrderEachClippedToItsBounds)
{
    BWindow* window = NewWindow(60, 30);
    BView* root = new BView(BRect(0, 0, 59, 29), "root", B_FOLLOW_NONE, 0);
    root->SetViewColor(0, 0, 255);
    window->AddChild(root);

    // Draws far beyond its own bounds: only its 10 by 10 pixels may show.
    BView* spill = new Sketch(BRect(5, 5, 14, 14), [](BView* view) {
        view->SetHighColor(255, 0, 0);
        // These are the view's own coordinates. With its origin at 5, 5 the rectangle would reach
        // from -45 to 55 in the root, covering it on every side if it were not clipped.
        view->FillRect(BRect(-50, -50, 50, 50));
    });
    root->AddChild(spill);
    // A later sibling lies over an earlier one.
    BView* under = new BView(BRect(20, 5, 34, 19), "under", B_FOLLOW_NONE, 0);
    under->SetViewColor(0, 255, 0);
    root->AddChild(under);
    // Shares columns 25 to 34 with the earlier sibling, so x = 22 shows green alone and x = 30
    // shows which of the two was drawn last.
    BView* over = new BView(BRect(25, 5, 39, 19), "over", B_FOLLOW_NONE, 0);
    over->SetViewColor(255, 255, 0);
    root->AddChild(over);
    // A child is clipped to its parent, and its frame is in the parent's
    // scrolled coordinates.
    BView* scrolled = new BView(BRect(42, 2, 57, 27), "scrolled", B_FOLLOW_NONE, 0);
    scrolled->SetViewColor(255, 255, 255);
    root->AddChild(scrolled);
    // Scrolling by 10 takes 10 off a child's y: the inner view's top, 10, lands on the parent's
    // first row, window row 2. Its bottom would land at 92, but the parent ends at row 27, so row
    // 28 is the root's blue again.
    scrolled->ScrollTo(0, 10);
    BView* inner = new BView(BRect(0, 10, 3, 100), "inner", B_FOLLOW_NONE, 0);
    inner->SetViewColor(0, 0, 0);
    scrolled->AddChild(inner);
    // Hidden views are not drawn, nor their children.
    BView* hidden = new BView(BRect(0, 22, 9, 29), "hidden", B_FOLLOW_NONE, 0);
    hidden->SetViewColor(255, 0, 255);
    root->AddChild(hidden);
    hidden->Hide();
    // A view without B_WILL_DRAW gets its colour, not its Draw.
    root->AddChild(new Sketch(
        BRect(12, 22, 17, 27), [](BView* view) { view->FillRect(view->Bounds()); }, 0));

    pixels::Image image = Snapshot(window);
    // The view without B_WILL_DRAW is expected white, the default view colour; had its Draw run,
    // it would be black.
    ExpectPixels(image, {
        {"the root's colour", 0, 0, 0x0000ff},
        {"the spilling view's first pixel", 5, 5, 0xff0000},
        {"its last", 14, 14, 0xff0000},
        {"left of it", 4, 10, 0x0000ff},
        {"right of it", 15, 10, 0x0000ff},
        {"the earlier sibling alone", 22, 10, 0x00ff00},
        {"where the later one covers it", 30, 10, 0xffff00},
        {"the scrolled view", 50, 5, kWhite},
        {"its child, where the scrolling put it", 42, 2, kBlack},
        {"the child's own right edge", 45, 20, kBlack},
        {"past it", 46, 20, kWhite},
        {"below the parent: clipped", 43, 28, 0x0000ff},
        {"the hidden view", 5, 25, 0x0000ff},
        {"a view that does not draw", 14, 24, kWhite},
    });
    window->Quit();
}

// A 4 by 2 bitmap: opaque red, half-transparent green, clear, opaque blue on
// the first row, black on the second.
BBitmap* SmallBitmap()
{
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 3, 1), B_RGBA32);
    uint8* bits = static_cast<uint8*>(bitmap->Bits());
    // B_RGBA32 keeps its bytes as blue, green, red, alpha, so 0, 0, 255, 255 is opaque red.
    const uint8 row[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 128}, {0, 0, 0, 0}, {255, 0, 0, 255}};
    for (int x = 0; x < 4; x++) {
        for (int c = 0; c < 4; c++)
            bits[x * 4 + c] = row[x][c];
        // The second row begins BytesPerRow() bytes in. Its alpha has to be set, or the row would
        // be clear and let the view's white through.
        bits[bitmap->BytesPerRow() + x * 4 + 3] = 255;
    }
    // The caller owns the bitmap and deletes it.
    return bitmap;
}

TEST(Drawing, BitmapsAreBlendedByTheirAlphaAndViewBitmapsTile)
{
    BBitmap* bitmap = SmallBitmap();
    // Two rows of four 4-byte pixels: 32 bytes means the rows have no padding.
    ASSERT_EQ(bitmap->BitsLength(), 32);
    BWindow* window = NewWindow(30, 20);
    window->AddChild(new Sketch(BRect(0, 0, 29, 9), [bitmap](BView* view) {
        view->DrawBitmap(bitmap, BPoint(2, 3));
        // Scaled to twice its size.
        view->DrawBitmap(bitmap, BRect(10, 2, 17, 5));
    }));
    BView* tiled = new BView(BRect(0, 10, 29, 19), "tiled", B_FOLLOW_NONE, 0);
    tiled->SetViewBitmap(bitmap, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);
    window->AddChild(tiled);

    pixels::Image image = Snapshot(window);
    EXPECT_EQ(Rgb(image, 2, 3), 0xff0000u);
    EXPECT_NEAR(image.At(3, 3)[1], 255, 1) << "green over white stays full green";
    // Alpha 128 of 255 leaves 127/255 of the white beneath, so red is about 127; the tolerance
    // allows for rounding.
    EXPECT_NEAR(image.At(3, 3)[0], 127, 2) << "and half the white's red";
    EXPECT_EQ(Rgb(image, 4, 3), kWhite) << "a clear pixel shows the view's colour";
    EXPECT_EQ(Rgb(image, 5, 3), 0x0000ffu);
    EXPECT_EQ(Rgb(image, 2, 4), kBlack);
    EXPECT_EQ(Rgb(image, 6, 3), kWhite) << "nothing past the bitmap";
    EXPECT_EQ(Rgb(image, 10, 2), 0xff0000u);
    EXPECT_EQ(Rgb(image, 17, 3), 0x0000ffu) << "the scaled copy reaches its rectangle's end";
    EXPECT_EQ(Rgb(image, 0, 10), 0xff0000u);
    EXPECT_EQ(Rgb(image, 4, 10), 0xff0000u) << "the view bitmap repeats across";
    EXPECT_EQ(Rgb(image, 0, 12), 0xff0000u) << "and down";
    // The tiled view starts at window row 10, so row 19 is its row 9, an odd one and therefore the
    // bitmap's black second row.
    EXPECT_EQ(Rgb(image, 28, 19), kBlack);
    window->Quit();
    // Deleted after the window, whose sketch still holds the pointer.
    delete bitmap;
}

TEST(Drawing, PicturesPlayBackWhatWasRecordedWhereTheyAreDrawn)
{
    BPicture picture;
    {
        // Recording needs no window, and draws nothing while it records.
        BView recorder(BRect(0, 0, 9, 9), "recorder", B_FOLLOW_NONE, 0);
        recorder.BeginPicture(&picture);
        recorder.SetHighColor(255, 0, 0);
        recorder.FillRect(BRect(0, 0, 1, 1));
        recorder.SetHighColor(0, 0, 255);
        recorder.StrokeLine(BPoint(0, 3), BPoint(3, 3));
        EXPECT_EQ(recorder.EndPicture(), &picture);
    }
    EXPECT_GT(picture.CountInstructions(), 0);
    // The copy is what gets drawn, so the test also covers copying a picture's instructions.
    BPicture copy(picture);

    BWindow* window = NewWindow(20, 10);
    window->AddChild(new Sketch(BRect(0, 0, 19, 9), [&copy](BView* view) {
        // Recorded points move by 5, 2: the line from 0, 3 to 3, 3 ends at 8, 5.
        view->DrawPicture(&copy, BPoint(5, 2));
        // The picture's colours stay its own.
        view->FillRect(BRect(15, 0, 15, 0));
    }));
    pixels::Image image = Snapshot(window);
    ExpectPixels(image, {
        {"the picture's first rectangle, moved", 5, 2, 0xff0000},
        {"its last pixel", 6, 3, 0xff0000},
        {"not where it was recorded", 0, 0, kWhite},
        {"the picture's line", 8, 5, 0x0000ff},
        {"the view's own colour after it", 15, 0, kBlack},
    });
    window->Quit();
}

TEST(Drawing, TextCoversWhatStringWidthMeasures)
{
    BWindow* window = NewWindow(120, 20);
    float width = 0;
    // Draw runs inside Snapshot, so width is still 0 until that call returns.
    window->AddChild(new Sketch(BRect(0, 0, 119, 19), [&width](BView* view) {
        width = view->StringWidth("Mmmm Mmmm");
        view->DrawString("Mmmm Mmmm", BPoint(10, 14));
        EXPECT_EQ(view->PenLocation(), BPoint(10 + width, 14)) << "the pen moves to the end";
    }));
    pixels::Image image = Snapshot(window);
    ASSERT_EQ(width, 54.0f) << "nine characters of half the 12-point em";
    // Starting values that no pixel can give: if no text is drawn, first stays at 120 and fails
    // the upper limit below.
    int first = image.width;
    int last = -1;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            // Faint antialiased edge pixels do not count as text, which is why the limits below
            // leave a few pixels of slack.
            if (image.At(x, y)[0] < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 12);
    EXPECT_LE(last, 10 + int(width));
    EXPECT_GE(last, 10 + int(width) - 3) << "the text spans what was measured";
    window->Quit();
}

TEST(Drawing, SnapshotErrorsLeaveNothingWritten)
{
    BWindow* window = NewWindow(10, 10);
    EXPECT_EQ(be_snapshot_window(NULL, OutputPath("none.png").c_str()), B_BAD_VALUE);
    EXPECT_EQ(be_snapshot_window(window, NULL), B_BAD_VALUE);
    std::string folder = OutputPath("no-such-folder");
    EXPECT_EQ(be_snapshot_window(window, (folder + "/snapshot.png").c_str()), B_ERROR);
    struct stat info;
    EXPECT_NE(stat(folder.c_str(), &info), 0);
    // A directory where the file should go cannot be replaced.
    std::string directory = OutputPath("a-directory.png");
    // This must create the directory itself, so HOME has to be without one of that name when the
    // test starts.
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    EXPECT_EQ(be_snapshot_window(window, directory.c_str()), B_ERROR);
    EXPECT_NE(stat((directory + ".part").c_str(), &info), 0) << "no temporary file is left";
    window->Quit();
}

} // namespace

#include "snapshot_fixture.h"

#include <Box.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <ScrollBar.h>
#include <Slider.h>
#include <StringView.h>

namespace {

TEST(Snapshot, TheKitsControlsDrawThemselves)
{
    BWindow* window = NewWindow(220, 150);
    BBox* box = new BBox(BRect(0, 0, 219, 149), "box");
    box->SetLabel("Controls");
    window->AddChild(box);
    box->AddChild(new BStringView(BRect(10, 18, 120, 34), "text", "Not Set!"));
    BSlider* slider = new BSlider(BRect(10, 38, 190, 74), "slider", "Parameter 1", NULL, 0, 1000);
    slider->SetValue(250);
    box->AddChild(slider);
    BMenu* menu = new BMenu("<none>");
    menu->AddItem(new BMenuItem("<none>", NULL));
    menu->AddItem(new BMenuItem("Nekobi", NULL));
    // Items count from zero, so this marks "Nekobi".
    menu->ItemAt(1)->SetMarked(true);
    BMenuField* field = new BMenuField(BRect(10, 80, 190, 100), "", "VST Instrument:", menu);
    box->AddChild(field);
    field->SetDivider(100);
    // Gives the scroll bar something to scroll. It is hidden because it would otherwise lie over
    // the other controls in the picture.
    BView* target = new BView(BRect(0, 0, 100, 400), "target", B_FOLLOW_NONE, 0);
    box->AddChild(target);
    target->Hide();
    BScrollBar* bar = new BScrollBar(BRect(200, 10, 214, 140), "bar", target, 0, 300, B_VERTICAL);
    bar->SetProportion(0.3f);
    // A third of the range 0 to 300, which puts the thumb away from both ends.
    bar->SetValue(100);
    box->AddChild(bar);
    // The stored picture fixes the look of all these controls at once, so a change to any frame,
    // label or value above needs a matching picture.
    ExpectSnapshotMatches(window, TRELK_SOURCE_DIR "/tests/ui/snapshots/controls.png");
    window->Quit();
}

} // namespace
