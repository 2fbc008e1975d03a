// The wrapper's track panel: the box the host shows for the selected
// wrapper track. A menu of the catalogue's instruments (and "<none>")
// loads one into the track, a text shows the track's instrument, and a
// button brings up the instrument's window. One panel serves all wrapper
// tracks; the host points it at one with Reset.
//
// Threads. The commands run on the panel's window thread; Reset comes from
// the host's thread and changes the panel's track and text under the
// window's lock. Instrument windows are locked after the panel's window,
// never the other way round.
#ifndef HULM_HULM_PANEL_H
#define HULM_HULM_PANEL_H

#include <PlugPanel.h>

class BList;
class BMenu;
class BMenuField;
class BPictureButton;
class BStringView;
class SpecialTrack;

class HulmPanel : public PlugPanel {
public:
    enum {
        // An instrument item: int16 "id", the entry's index in the catalogue.
        kChooseInstrument = 'stvs',
        // The "<none>" item.
        kRemoveInstrument = 'revs',
        // The window button.
        kShowWindow = 'shwn'
    };

    // catalogue: a list of PlugInEntry*, kept (not owned).
    HulmPanel(BList* catalogue);

    virtual void AttachedToWindow();
    virtual void MessageReceived(BMessage* message);
    // NULL also makes the panel forget its track, so that it never acts on
    // a track the host has deleted.
    virtual void Reset(Track* track);

    // The wrapper track the panel acts on, NULL until a Reset with one.
    SpecialTrack* specialTrack;
    BMenu* menu;
    BMenuField* menuField;
    BList* catalogue;
    BStringView* status;
    BPictureButton* windowButton;

private:
    void _ShowInstrument();
};

#endif // HULM_HULM_PANEL_H
