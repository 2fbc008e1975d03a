// The base of every add-on's track panel: a box that the host shows for the
// selected track. Everything here is inline, so each add-on carries these
// defaults itself. The slot order of the virtual operations is part of the
// contract: BBox's, then Reset.
#ifndef TRELK_PLUG_PANEL_H
#define TRELK_PLUG_PANEL_H

#include <Box.h>
#include <Window.h>

#include <string>

class Track;

class PlugPanel : public BBox {
public:
    // A derived panel supplies only the frame.
    PlugPanel(BRect frame)
        : BBox(frame, "", B_FOLLOW_LEFT | B_FOLLOW_TOP,
              B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER),
          track(NULL)
    {
    }

    virtual ~PlugPanel() {}

    // The host points the panel at a track (or at none with NULL).
    virtual void Reset(Track* newTrack) { track = newTrack; }

    // The panel's window, if it is in one, takes the title "TrackInfo - "
    // followed by text (a NULL text counts as empty). A panel in no window
    // changes nothing.
    void SetTitle(const char* text)
    {
        BWindow* window = Window();
        if (window == NULL)
            return;
        std::string title("TrackInfo - ");
        if (text != NULL)
            title += text;
        window->SetTitle(title.c_str());
    }

    // The track the panel shows; NULL until the first Reset.
    Track* track;
};

#endif // TRELK_PLUG_PANEL_H
