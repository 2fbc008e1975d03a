// HulmPanel; see HulmPanel.h.

#include "HulmPanel.h"

#include "SpecialTrack.h"
#include "VSTInstrument.h"
#include "WPlugWindow.h"

#include <Autolock.h>
#include <Box.h>
#include <HostImages.h>
#include <List.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <Path.h>
#include <PictureButton.h>
#include <StringView.h>
#include <Track.h>

#include <cstdio>

namespace {

const char* const kNotSet = "Not Set!";
// The menu field's divider lies this far before its right edge.
const float kDividerInset = 25.0f;
// The host's pictures of the window button.
const long kButtonOffPicture = 4;
const long kButtonOnPicture = 5;

} // namespace

// The menu is built here once, and each item carries only its entry's position in the list. The
// panel keeps the same list pointer for looking entries up later, so the list must outlive the
// panel and keep its order.
HulmPanel::HulmPanel(BList* list)
    : PlugPanel(BRect(0, 0, 180, 230)),
      specialTrack(NULL),
      menu(NULL),
      menuField(NULL),
      catalogue(NULL),
      status(NULL),
      windowButton(NULL)
{
    BBox* toolbar = new BBox(BRect(8, 18, 172, 50), "toolbar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);

    menu = new BMenu("", B_ITEMS_IN_COLUMN);
    menu->AddItem(new BMenuItem("<none>", new BMessage(kRemoveInstrument)));
    int32 count = list != NULL ? list->CountItems() : 0;
    for (int32 i = 0; i < count; i++) {
        PlugInEntry* entry = static_cast<PlugInEntry*>(list->ItemAt(i));
        BMessage* message = new BMessage(kChooseInstrument);
        message->AddInt16("id", int16(i));
        menu->AddItem(new BMenuItem(entry->name.String(), message));
    }

    BRect fieldFrame = toolbar->Bounds();
    // The toolbar's own bounds run from (0, 0) to (164, 32), so the field gets (4, 4) to (160,
    // 28).
    fieldFrame.InsetBy(4, 4);
    menuField = new BMenuField(fieldFrame, "", "VST Instrument:", menu,
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    toolbar->AddChild(menuField);
    AddChild(toolbar);

    status = new BStringView(BRect(12, 104, 120, 128), "", kNotSet, B_FOLLOW_LEFT | B_FOLLOW_TOP,
        B_WILL_DRAW);
    AddChild(status);
    windowButton = new BPictureButton(BRect(133, 109, 162, 129), "_winV",
        GetPicture(kButtonOffPicture), GetPicture(kButtonOnPicture), new BMessage(kShowWindow),
        B_ONE_STATE_BUTTON, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    AddChild(windowButton);

    catalogue = list;
}

void
HulmPanel::AttachedToWindow()
{
    BBox::AttachedToWindow();
    // The targets are set here because a handler can be messaged only once it belongs to a window.
    // Left alone, the items and the button would send to the window and not to MessageReceived
    // below.
    menu->SetTargetForItems(this);
    menuField->SetDivider(menuField->Bounds().Width() - kDividerInset);
    windowButton->SetTarget(this);
}

// Shows the track's instrument by its file name; called with the panel's
// window locked.
void
HulmPanel::_ShowInstrument()
{
    VSTInstrumentPlugin* instrument = specialTrack != NULL ? specialTrack->getHulm() : NULL;
    status->SetText(instrument != NULL ? instrument->fName.String() : kNotSet);
}

void
HulmPanel::Reset(Track* track)
{
    BWindow* window = Window();
    if (track != NULL) {
        SetTitle(track->getName());
        if (window != NULL && window->Lock()) {
            // A track of another kind gives NULL here, which the message handlers and
            // _ShowInstrument take as no instrument. The pointer changes under the window's lock
            // because MessageReceived reads it with that lock held.
            specialTrack = dynamic_cast<SpecialTrack*>(track);
            WPlugWindow* instrumentWindow = specialTrack != NULL ? specialTrack->getWin() : NULL;
            // The instrument's window has a lock of its own, taken while the panel's is held.
            // kShowWindow takes them in the same order; the reverse order elsewhere could
            // deadlock.
            if (instrumentWindow != NULL && instrumentWindow->Lock()) {
                instrumentWindow->SetTitle(track->getName());
                instrumentWindow->Unlock();
            }
            _ShowInstrument();
            window->Unlock();
        }
    } else {
        // The host may delete the track after this; the status keeps its
        // text, as the panel shows no track now.
        bool locked = window != NULL && window->Lock();
        // This happens even if the lock could not be had, so that no pointer to the track is left
        // behind.
        specialTrack = NULL;
        if (locked)
            window->Unlock();
    }
    PlugPanel::Reset(track);
}

void
HulmPanel::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case kChooseInstrument: {
            int16 id = -1;
            // With three entries, ids 0 to 2 pass. A missing id, or a panel without a track,
            // leaves the current instrument as it is.
            if (specialTrack == NULL || catalogue == NULL
                || message->FindInt16("id", &id) != B_OK || id < 0
                || id >= catalogue->CountItems())
                break;
            PlugInEntry* entry = static_cast<PlugInEntry*>(catalogue->ItemAt(id));
            BPath path(&entry->ref);
            if (path.InitCheck() != B_OK)
                break;
            printf("loadin VSTI: %s\n", path.Path());
            fflush(stdout);
            specialTrack->LoadVSTi(path.Path());
            // The name is read back from the track, not taken from the entry, so the status shows
            // what the track holds after the load.
            _ShowInstrument();
            break;
        }

        case kRemoveInstrument:
            if (specialTrack == NULL)
                break;
            specialTrack->LoadVSTi(NULL);
            status->SetText(kNotSet);
            break;

        case kShowWindow: {
            WPlugWindow* window = specialTrack != NULL ? specialTrack->getWin() : NULL;
            if (window == NULL || !window->Lock())
                break;
            // A window already on screen is brought to the front; the button never hides it.
            if (window->IsHidden())
                window->Show();
            else
                window->Activate(true);
            window->Unlock();
            break;
        }

        default:
            BBox::MessageReceived(message);
            break;
    }
}
