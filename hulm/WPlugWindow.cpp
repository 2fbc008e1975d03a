// WPlugWindow; see WPlugWindow.h.

#include "WPlugWindow.h"

#include "VSTConfigureView.h"
#include "VSTInstrument.h"

#include <Autolock.h>
#include <Box.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <Message.h>
#include <ScrollBar.h>

namespace {

const BRect kInitialFrame(250, 30, 280, 60);
const uint32 kWindowFlags = B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS;
// The menu bar spans the window and stays at its top.
const uint32 kMenuBarResizing = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP;
const uint32 kBoxFlags = B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS;
// The scroll bar and the unit between it and the view.
const float kScrollBarSpace = B_V_SCROLL_BAR_WIDTH + 1;

} // namespace

WPlugWindow::WPlugWindow(VSTInstrumentPlugin* instrument, bool)
    : BWindow(kInitialFrame, "notset", B_FLOATING_WINDOW, kWindowFlags, B_CURRENT_WORKSPACE),
      fMenuBar(NULL),
      fNameItem(NULL),
      fOpen(true),
      fInstrument(instrument),
      fView(NULL),
      fFoldedWidth(0),
      fFoldedHeight(0),
      fOpenWidth(kInitialFrame.Width()),
      fOpenHeight(kInitialFrame.Height()),
      fLeftUnshown(false)
{
    // An instrument that did not load has no effect to call: the window
    // stays bare.
    if (fInstrument == NULL || fInstrument->fEffect == NULL)
        return;
    VSTConfigureView* view = fInstrument->Configure();
    SetControls(view, !view->HasNativeUI());
    SetPrograms(fInstrument->fName.String(), view->GetMenu());
}

WPlugWindow::~WPlugWindow()
{
}

bool
WPlugWindow::QuitRequested()
{
    Hide();
    return false;
}

void
WPlugWindow::Show()
{
    // The thread that the first Show() starts takes over the lock that the
    // constructor left with its thread (BLooper::Run); a window left
    // unshown gave that lock up, so it is taken again for the hand-over.
    if (fLeftUnshown.exchange(false))
        Lock();
    bool first = false;
    if (Lock()) {
        first = Thread() < 0;
        if (first && fView != NULL)
            fView->StartIdling();
        Unlock();
    }
    BWindow::Show();
    // Where the window now shows on a display, the instrument's own editor
    // takes the place of the sliders: the native window it draws into is
    // there only now. It is opened on the window's thread, which gives it
    // its idle calls and closes it: editors built on a toolkit that is not
    // thread-safe (amsynth's GTK) must see all of these on one thread.
    if (first && fView != NULL)
        PostMessage(kOpenEditor);
}

// The window around a view that now holds the instrument's editor: no
// scroll bar, the box and the window as large as the editor and the menu
// bar, as SetControls makes them for an editor.
void
WPlugWindow::_FitView()
{
    if (BView* bar = FindView("scoller")) {
        RemoveChild(bar);
        delete bar;
    }
    const float menuHeight = fMenuBar != NULL ? fMenuBar->Frame().Height() : 0;
    const float width = fView->Bounds().Width();
    const float height = fView->Bounds().Height();
    if (BView* box = fView->Parent())
        box->ResizeTo(width, height - 1);
    fOpenWidth = width;
    fOpenHeight = height + menuHeight;
    if (fOpen)
        ResizeTo(fOpenWidth, fOpenHeight);
}

void
WPlugWindow::LeaveUnshown()
{
    if (Thread() >= 0 || fLeftUnshown.exchange(true))
        return;
    Unlock();
}

void
WPlugWindow::MessageReceived(BMessage* message)
{
    if (message->what == kToggleSize) {
        SetState(!fOpen, -1.0f);
        return;
    }
    if (message->what == kOpenEditor) {
        if (fView != NULL && fView->OpenEditorInPlace())
            _FitView();
        return;
    }
    BWindow::MessageReceived(message);
}

void
WPlugWindow::SetControls(BView* view, bool scroll)
{
    BAutolock lock(this);
    if (!lock.IsLocked() || view == NULL)
        return;

    fView = dynamic_cast<VSTConfigureView*>(view);
    fMenuBar = new BMenuBar(BRect(0, 0, 30, 20), "Bar", kMenuBarResizing, B_ITEMS_IN_ROW, true);
    AddChild(fMenuBar);
    const float menuHeight = fMenuBar->Frame().Height();
    const float width = view->Bounds().Width();
    const float height = view->Bounds().Height();

    BBox* box = new BBox(BRect(0, menuHeight + 1, width, height + menuHeight), "Boxer",
        B_FOLLOW_NONE, kBoxFlags, B_FANCY_BORDER);
    ResizeTo(width, height + menuHeight);
    box->AddChild(view);

    if (scroll) {
        ResizeTo(width + kScrollBarSpace, kScrolledHeight);
        // A view shorter than the window has nothing to scroll: the range
        // is then empty instead of running backwards.
        float maximum = height + menuHeight - kScrolledHeight;
        if (maximum < 0)
            maximum = 0;
        BScrollBar* bar = new BScrollBar(
            BRect(width + 1, menuHeight, width + kScrollBarSpace, kScrolledHeight), "scoller",
            view, 0, maximum, B_VERTICAL);
        AddChild(bar);
    }

    // Attaches the view, which adds its window flags.
    AddChild(box);
    fOpenWidth = Frame().Width();
    fOpenHeight = Frame().Height();
}

void
WPlugWindow::SetPrograms(const char* name, BMenu* programs)
{
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    if (fMenuBar == NULL) {
        // Nothing to put them in.
        delete programs;
        return;
    }
    fNameItem = new BMenuItem(name, new BMessage(kToggleSize));
    fMenuBar->AddItem(fNameItem);
    fNameItem->SetTarget(this);
    if (programs != NULL)
        fMenuBar->AddItem(programs);
}

void
WPlugWindow::SetState(bool open, float width)
{
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    if (open) {
        ResizeTo(fOpenWidth, fOpenHeight);
        fOpen = true;
        return;
    }
    fFoldedHeight = fMenuBar != NULL ? fMenuBar->Frame().Height() : 0;
    if (width >= 0)
        fFoldedWidth = width;
    else
        fFoldedWidth = fNameItem != NULL ? fNameItem->Frame().Width() : 0;
    ResizeTo(fFoldedWidth, fFoldedHeight);
    fOpen = false;
}

void
WPlugWindow::SavePref(BMessage* settings)
{
    if (settings == NULL)
        return;
    // The window's thread may be resizing the window.
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    BRect frame = Frame();
    settings->AddFloat("Xpos", frame.left);
    settings->AddFloat("Ypos", frame.top);
    settings->AddFloat("Ysize", fNameItem != NULL ? fNameItem->Frame().Width() : 0);
    settings->AddBool("big", GetState());
}

void
WPlugWindow::LoadPref(BMessage* settings)
{
    BAutolock lock(this);
    if (!lock.IsLocked())
        return;
    float x;
    if (settings != NULL && settings->FindFloat("Xpos", &x) == B_OK) {
        float y = 0;
        settings->FindFloat("Ypos", &y);
        float folded;
        if (settings->FindFloat("Ysize", &folded) != B_OK)
            folded = fNameItem != NULL ? fNameItem->Frame().Width() : 0;
        bool big = false;
        settings->FindBool("big", &big);
        MoveTo(x, y);
        SetState(big, folded);
    }
    // The preset loaded just before has changed the parameters.
    if (fView != NULL)
        fView->ResetUI();
}
