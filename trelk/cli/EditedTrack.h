// One track of a song and the window that shows it, for `trelk edit` and
// `trelk snapshot`. Every track of the song is made, as `trelk resave`
// makes them, so that the song can be written back with the one track's
// new settings and the others as resave writes them. The window is the one
// the track's add-on names for it (TrelkHost::TrackWindow: the wrapper's
// instrument window), else the add-on's panel bound to the track in a
// window of ours, titled as the host titles it ("TrackInfo - NAME"). Both
// hide on their close box; nothing is shown until Show().
//
// Threads: everything here is called on one thread, the one that opened
// it; IsClosed may be asked from any.
#ifndef TRELK_CLI_EDITED_TRACK_H
#define TRELK_CLI_EDITED_TRACK_H

#include <AddOns.h>
#include <Song.h>
#include <SongFile.h>
#include <Tracks.h>

#include <string>

class BWindow;
class PlugPanel;
class Track;

class EditedTrack {
public:
    EditedTrack() = default;
    ~EditedTrack(); // Close()
    EditedTrack(const EditedTrack&) = delete;
    EditedTrack& operator=(const EditedTrack&) = delete;

    // Makes the song's tracks for the track format set before
    // (trelk_set_track_format) and the window of the track named name. An
    // exit code, after a line (trelk_fail) saying what is wrong: a name
    // that is no track of the song (kExitUsage, with the song's track
    // names), a kind no add-on makes (kExitAddOn), or a track with neither
    // a window nor a panel (kExitAddOn).
    int Open(const Song& song, const SongDocument& document, const std::string& file,
        const AddOns& addOns, const std::string& name);

    Track* TheTrack() const { return fTrack; }
    const std::string& TrackName() const { return fName; }
    const std::string& Kind() const { return fKind; }
    // The window, not shown until Show(); NULL before Open.
    BWindow* Window() const { return fWindow; }
    // Whether that is the panel in a window of ours (else the add-on's own
    // window for the track).
    bool ShowsPanel() const { return fPanel != nullptr; }

    // Puts the window on the screen (a window of the headless kit shows
    // nowhere, but runs as a shown window does).
    void Show();
    // Shown, then closed by the user: its close box hid it.
    bool IsClosed() const;

    // The song as `trelk resave` writes it, with the track's settings as
    // they are now: once what the window had queued (a knob's last turn
    // before its close box) has been handled.
    std::string SongText() const;

    // Takes the panel out of our window (the factory owns it) and quits
    // that window, then ends the tracks, and with them the add-on's window.
    void Close();

private:
    // Returns once the window's thread has handled the messages queued
    // before the call, and those they queued in turn; at most a few
    // seconds for a window that is stuck.
    void _Settle() const;

    SongDocument fDocument;
    TrackSet fTracks;
    Track* fTrack = nullptr;
    std::string fName;
    std::string fKind;
    PlugPanel* fPanel = nullptr;
    BWindow* fWindow = nullptr;
    bool fShown = false;
};

#endif
